// Database handles: the identifier parser, the open with its retries and the
// removal of damaged databases, release, transactions and key order.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "DbTestSupport.h"
#include "quote/include/VKNChunk/DbFlags.h"

namespace {

using qxtest::DbThreadTest;
using VKN::Util::CArgumentException;
using VKN::Util::CVKNException;
using VKN::Util::Handle;
using VKN::VKNChunk::CClientDBEnv;
using VKN::VKNChunk::CVKNClientDB;
using VKN::VKNChunk::DatabaseIdentifier;
using VKN::VKNChunk::parseDatabaseIdentifier;
namespace DbFlags = VKN::VKNChunk::DbFlags;
namespace fs = std::filesystem;

// Each case starts from an identifier already holding "old", "kept" and DB_RECNO, so the
// expectations show which fields a parse overwrites. Three parts split at "::" set file, database
// and type. An empty middle part gives an empty database name. With only two parts, just the file
// changes: "a.db::quotes" leaves the database name as "kept" and the type as DB_RECNO.
TEST(DatabaseIdentifier, ParsesFileDatabaseAndAccessMethod) {
  struct Case {
    const char* text;
    const char* file;
    const char* database;
    DBTYPE type;
  };
  for (const Case& c : {Case{"a.db::quotes::DB_HASH", "a.db", "quotes", DB_HASH},
                        Case{"/data/vantix.bin::vantix::DB_BTREE", "/data/vantix.bin", "vantix", DB_BTREE},
                        Case{"a.db::::DB_BTREE", "a.db", "", DB_BTREE},
                        Case{"a.db::quotes", "a.db", "kept", DB_RECNO}}) {
    // Filled before every parse so that any field the parse leaves alone still shows its earlier
    // value.
    DatabaseIdentifier identifier{"old", "kept", DB_RECNO};
    parseDatabaseIdentifier(c.text, identifier);
    EXPECT_EQ(c.file, identifier.fileName) << c.text;
    EXPECT_EQ(c.database, identifier.databaseName) << c.text;
    EXPECT_EQ(c.type, identifier.type) << c.text;
  }
}

// Empty text has a fixed message of its own. A single part ("a.db") and a text full of format
// directives come back verbatim as the whole message. A lowercase type name and a fourth part are
// both refused as an invalid type, with the full text after the fixed prefix.
TEST(DatabaseIdentifier, RefusesWhatItCannotParseWithTheIdentifierInTheMessage) {
  struct Case {
    const char* text;
    std::string message;
  };
  for (const Case& c : {Case{"", "数据库标示字符串不能为空"},
                        Case{"a.db", "a.db"},
                        Case{"%s%n%x", "%s%n%x"},
                        Case{"a.db::quotes::db_hash", "不合法的数据库类型，a.db::quotes::db_hash"},
                        Case{"a.db::quotes::DB_HASH::x", "不合法的数据库类型，a.db::quotes::DB_HASH::x"}}) {
    DatabaseIdentifier identifier;
    try {
      parseDatabaseIdentifier(c.text, identifier);
      // Reached only if the parse returned instead of throwing CArgumentException.
      ADD_FAILURE() << "accepted " << c.text;
    } catch (const CArgumentException& e) {
      EXPECT_EQ(c.message, e.what());
    }
  }
}

// The environment is opened when the fixture is built, and every handle the test makes is bound to
// its DbEnv.
class VKNClientDBTest : public DbThreadTest {
protected:
  VKNClientDBTest() : environment_(openEnvironment()) {}

  // removeOnFailure decides whether a failed open offers the table for removal, which the
  // damaged-table test observes on stdout. Tests pass false only to watch for the absence of that
  // offer.
  std::unique_ptr<CVKNClientDB> handle(bool removeOnFailure = true) {
    return std::make_unique<CVKNClientDB>(environment_->getDbEnv(), removeOnFailure, 0);
  }

  // Three tables of f.db with a record each; answers f.db's path.
  std::string makeThreeTables() {
    // Each table gets one record under key 1 whose value is the table's own name. The handle is
    // released before the next table opens, so the tables are created one after another in the
    // same file.
    for (const char* table : {"a", "b", "c"}) {
      auto h = handle();
      EXPECT_EQ(0, h->open(nullptr, "f.db", table, DB_BTREE, DbFlags::kSharedDbOpen, 0));
      qxtest::putRecord(h->getDb(), nullptr, 1, table);
      h->release();
    }
    // The forced checkpoint writes the pages to f.db, so a test that edits the file's bytes
    // directly sees all three tables.
    environment_->getDbEnv()->txn_checkpoint(0, 0, DB_FORCE);
    return envPath() + "/f.db";
  }

  Handle<CClientDBEnv> environment_;
};

// DB_THREAD alone carries no create flag, so a missing file gives -2 and no file appears. The
// handle keeps the name it was asked for even though getDb throws.
TEST_F(VKNClientDBTest, MissingFileAnswersMinusTwoWithoutCreatingIt) {
  auto h = handle();
  EXPECT_EQ(-2, h->open(nullptr, "missing.db", "t", DB_BTREE, DB_THREAD, 0));
  EXPECT_FALSE(fs::exists(envPath() + "/missing.db"));
  EXPECT_FALSE(h->isOpen());
  EXPECT_THROW(h->getDb(), CVKNException);
  EXPECT_EQ("missing.db", h->getFileName());
}

// Opening a B-tree table as DB_HASH fails with -1 even though removal on failure is on. The second
// open proves table "a" and its record survived the mismatch.
TEST_F(VKNClientDBTest, DatabaseOfAnotherAccessMethodIsKeptNotRemoved) {
  makeThreeTables();
  auto h = handle();
  EXPECT_EQ(-1, h->open(nullptr, "f.db", "a", DB_HASH, DbFlags::kSharedDbOpen, 0));
  auto again = handle();
  ASSERT_EQ(0, again->open(nullptr, "f.db", "a", DB_BTREE, DB_THREAD, 0));
  EXPECT_EQ("a", qxtest::getRecord(again->getDb(), 1).value_or("removed"));
}

TEST_F(VKNClientDBTest, DamagedTableFailsToOpenAndLeavesItsNeighboursIntact) {
  const std::string file = makeThreeTables();
  // Overwrite the header of table "b" (its first page after the master
  // database's own pages): the third B-tree metadata page of the file.
  {
    // The scan steps through the file in 4096-byte pages and reads a 32-bit word at offset 12 of
    // each. The third page matching the magic value is table b's header, after the master database
    // and table a. The 64 bytes written from offset 8 cover that word.
    const int fd = ::open(file.c_str(), O_RDWR);
    ASSERT_NE(-1, fd);
    unsigned char page[4096];
    int metadataPages = 0;
    for (off_t at = 0; ::pread(fd, page, sizeof page, at) == sizeof page; at += sizeof page) {
      std::uint32_t magic = 0;
      std::memcpy(&magic, page + 12, sizeof magic);
      if (magic == 0x053162 && ++metadataPages == 3) {
        std::memset(page + 8, 0xAB, 64);
        ASSERT_EQ(static_cast<ssize_t>(sizeof page), ::pwrite(fd, page, sizeof page, at));
        break;
      }
    }
    ::close(fd);
    // Fails the test if fewer than three headers were found, since the damage would then never
    // have been applied.
    ASSERT_EQ(3, metadataPages);
  }
  // A fresh environment reads the file from disk.
  environment_.release();
  startDatabaseThread();
  environment_ = openEnvironment();

  auto withoutRemoval = handle(/*removeOnFailure=*/false);
  testing::internal::CaptureStdout();
  // Without removal, the open fails and the removal notice must not appear in stdout.
  EXPECT_EQ(-1, withoutRemoval->open(nullptr, "f.db", "b", DB_BTREE, DbFlags::kSharedDbOpen, 0));
  EXPECT_EQ(std::string::npos, testing::internal::GetCapturedStdout().find("try to remove"));

  // The damaged table is offered for removal; the library refuses to remove
  // a table it cannot read, so the open fails and nothing else is touched.
  testing::internal::CaptureStdout();
  auto withRemoval = handle();
  const int result = withRemoval->open(nullptr, "f.db", "b", DB_BTREE, DbFlags::kSharedDbOpen, 0);
  const std::string output = testing::internal::GetCapturedStdout();
  EXPECT_EQ(-1, result);
  // The notice names the table as file[table]; the failure line is searched only after it, so the
  // order of the two is checked too.
  const std::size_t offered = output.find("try to remove f.db[b] \n");
  ASSERT_NE(std::string::npos, offered) << output;
  EXPECT_NE(std::string::npos, output.find("remove failed!!!!!\n", offered)) << output;
  // Neighbours open with plain DB_THREAD and must still return their own names under key 1.
  for (const char* neighbour : {"a", "c"}) {
    auto h = handle();
    ASSERT_EQ(0, h->open(nullptr, "f.db", neighbour, DB_BTREE, DB_THREAD, 0));
    EXPECT_EQ(neighbour, qxtest::getRecord(h->getDb(), 1).value_or("lost"));
  }
}

// A file that is not a database at all fails to open with -1, and its bytes stay exactly as
// written, removal flag or not.
TEST_F(VKNClientDBTest, FileThatIsNoDatabaseIsLeftAlone) {
  const std::string garbage = "not a database, and not ours to delete";
  qxtest::writeFile(envPath() + "/notes.db", garbage);
  auto h = handle();
  EXPECT_EQ(-1, h->open(nullptr, "notes.db", "", DB_BTREE, DbFlags::kSharedDbOpen, 0));
  EXPECT_EQ(garbage, qxtest::readFile(envPath() + "/notes.db"));
}

// With no transaction open, commitTransaction returns 0. A second beginTransaction aborts the
// first, so key 1, written under the first transaction, is gone after the commit while key 2
// stays. After the commit no transaction is held.
TEST_F(VKNClientDBTest, BeginningATransactionAbortsTheOneStillOpen) {
  auto h = handle();
  ASSERT_EQ(0, h->open(nullptr, "t.db", "t", DB_BTREE, DbFlags::kSharedDbOpen, 0));
  EXPECT_EQ(0, h->commitTransaction(0)) << "nothing open";

  ASSERT_EQ(0, h->beginTransaction(DbFlags::kTxnNoSync));
  DbTxn* first = h->getTransaction();
  qxtest::putRecord(h->getDb(), first, 1, "aborted");
  // 64 bytes hold the longest line: 14 characters of prefix, at most 16 hex digits and 13 of
  // suffix make 43.
  char expected[64];
  std::snprintf(expected, sizeof expected, "Transaction 0x%08lx aborted(0).\n",
                reinterpret_cast<unsigned long>(first));
  testing::internal::CaptureStdout();
  ASSERT_EQ(0, h->beginTransaction(DbFlags::kTxnNoSync));
  EXPECT_EQ(expected, testing::internal::GetCapturedStdout());
  qxtest::putRecord(h->getDb(), h->getTransaction(), 2, "kept");
  EXPECT_EQ(0, h->commitTransaction(DbFlags::kTxnNoSync));
  EXPECT_EQ(nullptr, h->getTransaction());

  EXPECT_FALSE(qxtest::getRecord(h->getDb(), 1));
  EXPECT_EQ("kept", qxtest::getRecord(h->getDb(), 2).value_or(""));
}

// Reads the first four bytes of each key as an int32 and inverts the usual order. Left 42 against
// right 300 returns 1, so larger keys come first.
int descending(Db*, const Dbt* left, const Dbt* right) {
  std::int32_t a = 0, b = 0;
  std::memcpy(&a, left->get_data(), sizeof a);
  std::memcpy(&b, right->get_data(), sizeof b);
  return a < b ? 1 : (a > b ? -1 : 0);
}

TEST_F(VKNClientDBTest, KeyComparisonOrdersBTreeCursors) {
  auto h = handle();
  // The comparator is set before open, since Berkeley DB accepts a B-tree comparison function only
  // on a database that is not yet open.
  h->setKeyCompare(descending);
  ASSERT_EQ(0, h->open(nullptr, "k.db", "t", DB_BTREE, DbFlags::kSharedDbOpen, 0));
  for (std::int32_t key : {5, 1, 300, 42}) qxtest::putRecord(h->getDb(), nullptr, key, "v");
  Dbc* cursor = nullptr;
  ASSERT_EQ(0, h->cursor(nullptr, &cursor, 0));
  std::vector<std::int32_t> keys;
  Dbt key, value;
  while (cursor->get(&key, &value, DB_NEXT) == 0) {
    std::int32_t k = 0;
    std::memcpy(&k, key.get_data(), sizeof k);
    keys.push_back(k);
  }
  cursor->close();
  // Keys inserted as 5, 1, 300, 42 come back from DB_NEXT in descending order.
  EXPECT_EQ((std::vector<std::int32_t>{300, 42, 5, 1}), keys);

  // The Dbt starts on the vector's data and is then pointed at 7. Its size stays at four bytes, so
  // the delete looks up a key that was never stored.
  Dbt missing(keys.data(), sizeof(std::int32_t));
  std::int32_t absent = 7;
  missing.set_data(&absent);
  EXPECT_EQ(DB_NOTFOUND, h->del(nullptr, &missing, 0));
  EXPECT_EQ(0, h->sync(0));
}

}  // namespace
