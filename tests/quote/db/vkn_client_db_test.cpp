// Database handles: the identifier parser, the open with its retries and the
// removal of damaged databases, release, transactions and key order.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

#include "tests/quote/db/db_test_support.h"
#include "quote/db/DamagedFile.h"
#include "quote/db/DbFlags.h"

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

// The parser splits a text at each "::" into file name, database name and access method; the cases
// show an empty middle part accepted as an empty database name, and a text with only two parts
// changing the file name alone.
TEST(DatabaseIdentifier, ParsesFileDatabaseAndAccessMethod) {
  struct Case {
    const char* text;
    const char* file;
    const char* database;
    DBTYPE type;
  };
  for (const Case& c :
       {Case{"a.db::quotes::DB_HASH", "a.db", "quotes", DB_HASH},
        Case{"/data/vantix.bin::vantix::DB_BTREE", "/data/vantix.bin", "vantix", DB_BTREE},
        Case{"a.db::::DB_BTREE", "a.db", "", DB_BTREE}, Case{"a.db::quotes", "a.db", "kept", DB_RECNO}}) {
    // The identifier starts with values no case writes, so each case shows which fields the parser
    // leaves alone: "a.db::quotes" yields file "a.db" but keeps database "kept" and type DB_RECNO.
    DatabaseIdentifier identifier{"old", "kept", DB_RECNO};
    parseDatabaseIdentifier(c.text, identifier);
    EXPECT_EQ(c.file, identifier.fileName) << c.text;
    EXPECT_EQ(c.database, identifier.databaseName) << c.text;
    EXPECT_EQ(c.type, identifier.type) << c.text;
  }
}

// Empty text gets a fixed message; text without a separator, such as "a.db" or "%s%n%x", comes
// back word for word, so the text is not treated as a format; a lower-case method name or a fourth
// part gets a fixed prefix followed by the whole identifier.
TEST(DatabaseIdentifier, RefusesWhatItCannotParseWithTheIdentifierInTheMessage) {
  struct Case {
    const char* text;
    std::string message;
  };
  for (const Case& c : {Case{"", "数据库标示字符串不能为空"}, Case{"a.db", "a.db"}, Case{"%s%n%x", "%s%n%x"},
                        Case{"a.db::quotes::db_hash", "不合法的数据库类型，a.db::quotes::db_hash"},
                        Case{"a.db::quotes::DB_HASH::x", "不合法的数据库类型，a.db::quotes::DB_HASH::x"}}) {
    DatabaseIdentifier identifier;
    try {
      parseDatabaseIdentifier(c.text, identifier);
      ADD_FAILURE() << "accepted " << c.text;
    } catch (const CArgumentException& e) {
      // The message is compared as a whole, so the refusal must carry the identifier exactly as
      // given.
      EXPECT_EQ(c.message, e.what());
    }
  }
}

// Lower-case hexadecimal digits of every byte, as a byte-value dump writes them.
std::string hexOf(const std::string& bytes) {
  // The high four bits of a byte pick its first digit and the low four its second: byte 0x4f gives
  // "4f".
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const unsigned char byte : bytes) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

// Each test gets an environment opened through the base fixture; the handles below all share its
// database environment.
class VKNClientDBTest : public DbThreadTest {
 protected:
  VKNClientDBTest() : environment_(openEnvironment()) {}

  // The flag decides whether a handle whose open fails may keep the file aside, remove the
  // database and create it again, as the damage tests below show.
  std::unique_ptr<CVKNClientDB> handle(bool removeOnFailure = true) {
    return std::make_unique<CVKNClientDB>(environment_->getDbEnv(), removeOnFailure, 0);
  }

  // The copies of damaged files that the handles kept in the environment
  // folder, and their dumps.
  std::vector<std::string> keptAside() const {
    std::vector<std::string> names;
    // Only entries at the top of the environment folder are looked at, and only names containing
    // ".damaged-"; sorting puts a copy before its dump, since "x" sorts before "x.dump".
    for (const auto& entry : fs::directory_iterator(envPath())) {
      const std::string name = entry.path().filename().string();
      if (name.find(".damaged-") != std::string::npos) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Closes the environment and opens it again, so that files are read from disk.
  void reopenEnvironment() {
    // The environment is dropped before the database thread starts again, so no handle from the
    // old environment outlives it.
    environment_.reset();
    startDatabaseThread();
    environment_ = openEnvironment();
  }

  // Three tables of f.db with a record each; answers f.db's path.
  std::string makeThreeTables() {
    // Each table gets record 1 holding its own name, so later checks can tell which table a record
    // came from.
    for (const char* table : {"a", "b", "c"}) {
      auto h = handle();
      EXPECT_EQ(0, h->open(nullptr, "f.db", table, DB_BTREE, DbFlags::kSharedDbOpen, 0));
      qxtest::putRecord(h->getDb(), nullptr, 1, table);
      h->release();
    }
    // The forced checkpoint writes the tables into f.db, so damage done to the file's bytes
    // afterwards hits data that is really there.
    environment_->getDbEnv()->txn_checkpoint(0, 0, DB_FORCE);
    return envPath() + "/f.db";
  }

  Handle<CClientDBEnv> environment_;
};

// A missing file answers -2 and is not created; the handle stays closed, so asking for its
// database throws, yet it still reports the file name it was given.
TEST_F(VKNClientDBTest, MissingFileAnswersMinusTwoWithoutCreatingIt) {
  auto h = handle();
  EXPECT_EQ(-2, h->open(nullptr, "missing.db", "t", DB_BTREE, DB_THREAD, 0));
  EXPECT_FALSE(fs::exists(envPath() + "/missing.db"));
  EXPECT_FALSE(h->isOpen());
  EXPECT_THROW(h->getDb(), CVKNException);
  EXPECT_EQ("missing.db", h->getFileName());
}

// Opening a B-tree table as a hash answers -1, but the table is not removed even though removal is
// allowed: it still opens as a B-tree with its record.
TEST_F(VKNClientDBTest, DatabaseOfAnotherAccessMethodIsKeptNotRemoved) {
  makeThreeTables();
  auto h = handle();
  EXPECT_EQ(-1, h->open(nullptr, "f.db", "a", DB_HASH, DbFlags::kSharedDbOpen, 0));
  auto again = handle();
  ASSERT_EQ(0, again->open(nullptr, "f.db", "a", DB_BTREE, DB_THREAD, 0));
  EXPECT_EQ("a", qxtest::getRecord(again->getDb(), 1).value_or("removed"));
}

TEST_F(VKNClientDBTest, ATableTooDamagedToRemoveHasItsFileMadeAgainWithTheNeighbours) {
  const std::string file = makeThreeTables();
  // Overwrite the header of table "b" (its first page after the master
  // database's own pages).
  ASSERT_TRUE(qxtest::damageMetadataPage(file, 3));
  // The bytes as damaged are kept so the copy made aside can be compared with them later.
  const std::string damaged = qxtest::readFile(file);
  reopenEnvironment();

  // With removal off, the failed open neither offers removal nor keeps anything aside.
  auto withoutRemoval = handle(/*removeOnFailure=*/false);
  testing::internal::CaptureStdout();
  EXPECT_EQ(-1, withoutRemoval->open(nullptr, "f.db", "b", DB_BTREE, DbFlags::kSharedDbOpen, 0));
  EXPECT_EQ(std::string::npos, testing::internal::GetCapturedStdout().find("try to remove"));

  EXPECT_TRUE(keptAside().empty()) << "nothing is kept when nothing is removed";

  // The damaged table is offered for removal, after the file was kept aside;
  // the library refuses to remove a table it cannot read, so the whole file
  // is made again from its salvage: the neighbours whole, the damaged
  // table's records (salvaged without its name) under its name.
  testing::internal::CaptureStdout();
  auto withRemoval = handle();
  const int result = withRemoval->open(nullptr, "f.db", "b", DB_BTREE, DbFlags::kSharedDbOpen, 0);
  const std::string output = testing::internal::GetCapturedStdout();
  ASSERT_EQ(0, result) << output;
  EXPECT_EQ("b", qxtest::getRecord(withRemoval->getDb(), 1).value_or("lost"));
  withRemoval->release();
  // The copy is announced before removal is offered, so the file is kept aside before anything is
  // taken out of it.
  const std::size_t kept = output.find("damaged database f.db[b]: the file is kept as " + envPath() + "/f.db.damaged-");
  const std::size_t offered = output.find("try to remove f.db[b] \n");
  ASSERT_NE(std::string::npos, offered) << output;
  EXPECT_LT(kept, offered) << output;
  // The failure is looked for only after the offer, so it belongs to this removal attempt.
  EXPECT_NE(std::string::npos, output.find("remove failed!!!!!\n", offered)) << output;
  const std::vector<std::string> copies = keptAside();
  // Exactly two entries, the copy and its dump; the sort puts the copy first, which the two checks
  // below rely on.
  ASSERT_EQ(2u, copies.size());
  EXPECT_EQ(damaged, qxtest::readFile(envPath() + "/" + copies[0]));
  EXPECT_EQ(copies[0] + ".dump", copies[1]);
  EXPECT_NE(std::string::npos,
            output.find("damaged database file " + file + " is made again from " + envPath() + "/" + copies[1]))
      << output;
  for (const char* neighbour : {"a", "c"}) {
    auto h = handle();
    ASSERT_EQ(0, h->open(nullptr, "f.db", neighbour, DB_BTREE, DB_THREAD, 0));
    EXPECT_EQ(neighbour, qxtest::getRecord(h->getDb(), 1).value_or("lost"));
    h->release();
  }
  // The environment is closed and the thread stopped first, so the outside verifier reads a file
  // no handle is still using; exit code 0 means the rebuilt file passed.
  environment_.reset();
  stopDatabaseThread();
  const auto verified = qxtest::runCommand("db5.3_verify -h '" + envPath() + "' '" + file + "'");
  EXPECT_EQ(0, verified.exitCode) << verified.output;
}

// A neighbour table of the same file is held open, so the file may not be made again: the open
// answers -1, the neighbour still reads its record and the file's bytes stay as damaged.
TEST_F(VKNClientDBTest, ATableTooDamagedToRemoveStaysWhileItsFileIsInUse) {
  const std::string file = makeThreeTables();
  ASSERT_TRUE(qxtest::damageMetadataPage(file, 3));
  const std::string damaged = qxtest::readFile(file);
  reopenEnvironment();
  auto neighbour = handle();
  ASSERT_EQ(0, neighbour->open(nullptr, "f.db", "a", DB_BTREE, DB_THREAD, 0));
  testing::internal::CaptureStdout();
  EXPECT_EQ(-1, handle()->open(nullptr, "f.db", "b", DB_BTREE, DbFlags::kSharedDbOpen, 0));
  const std::string output = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, output.find("database file f.db is in use: it is not made again")) << output;
  EXPECT_EQ("a", qxtest::getRecord(neighbour->getDb(), 1).value_or("lost"));
  EXPECT_EQ(damaged, qxtest::readFile(file));
}

// The database fills its file alone (empty database name) and holds three records before its
// header is damaged.
TEST_F(VKNClientDBTest, DamagedDatabaseIsKeptAsideWithItsReadableRecordsBeforeItIsCreatedAgain) {
  {
    auto h = handle();
    ASSERT_EQ(0, h->open(nullptr, "whole.db", "", DB_BTREE, DbFlags::kSharedDbOpen, 0));
    for (std::int32_t key = 1; key <= 3; ++key)
      qxtest::putRecord(h->getDb(), nullptr, key, "saved login " + std::to_string(key));
    h->release();
    environment_->getDbEnv()->txn_checkpoint(0, 0, DB_FORCE);
  }
  const std::string file = envPath() + "/whole.db";
  ASSERT_TRUE(qxtest::damagePageSize(file, 1));
  const std::string damaged = qxtest::readFile(file);
  reopenEnvironment();

  testing::internal::CaptureStdout();
  auto h = handle();
  const int result = h->open(nullptr, "whole.db", "", DB_BTREE, DbFlags::kSharedDbOpen, 0);
  const std::string output = testing::internal::GetCapturedStdout();
  ASSERT_EQ(0, result) << output;
  // The open succeeds by creating the database again, so the old records are not in it.
  EXPECT_FALSE(qxtest::getRecord(h->getDb(), 1)) << "created again empty";
  h->release();

  const std::vector<std::string> copies = keptAside();
  ASSERT_EQ(2u, copies.size());
  const std::string copy = envPath() + "/" + copies[0];
  EXPECT_EQ(copies[0] + ".dump", copies[1]);
  EXPECT_NE(std::string::npos, output.find("damaged database whole.db[]: the file is kept as " + copy +
                                           ", its readable records are salvaged into " + copy + ".dump\n"))
      << output;
  // The copy's path is printed before removal succeeds, so the file was kept before it was
  // removed.
  EXPECT_LT(output.find(copy), output.find("remove succeeded")) << output;
  EXPECT_EQ(damaged, qxtest::readFile(copy)) << "the copy is the file as it was found";

  // The salvage found every record, though the file's header is lost (the
  // dump then has data lines only, in byte-value form).
  const std::string dump = qxtest::readFile(copy + ".dump");
  // Each value must appear as a whole dump line, its byte-value form after a space and before a
  // newline.
  for (const char* value : {"saved login 1", "saved login 2", "saved login 3"})
    EXPECT_NE(std::string::npos, dump.find(" " + hexOf(value) + "\n")) << value << "\n" << dump;

  // A second damage of the same file gets a copy of its own.
  h.reset();
  ASSERT_TRUE(qxtest::damagePageSize(file, 1));
  reopenEnvironment();
  testing::internal::CaptureStdout();
  EXPECT_EQ(0, handle()->open(nullptr, "whole.db", "", DB_BTREE, DbFlags::kSharedDbOpen, 0));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(4u, keptAside().size());
}

// A missing source throws and leaves the folder empty: neither a copy nor a dump is left behind.
TEST(DamagedFile, AMissingFileIsRefusedAndLeavesNothingBehind) {
  qxtest::TempFolder folder;
  EXPECT_THROW(VKN::VKNChunk::keepDamagedFileAside(folder / "missing.db"), VKN::Util::CCreateWritableFileFailException);
  EXPECT_TRUE(fs::is_empty(folder.path()));
}

// A file that is no database answers -1 and keeps its bytes, although the handle is allowed to
// remove.
TEST_F(VKNClientDBTest, FileThatIsNoDatabaseIsLeftAlone) {
  const std::string garbage = "not a database, and not ours to delete";
  qxtest::writeFile(envPath() + "/notes.db", garbage);
  auto h = handle();
  EXPECT_EQ(-1, h->open(nullptr, "notes.db", "", DB_BTREE, DbFlags::kSharedDbOpen, 0));
  EXPECT_EQ(garbage, qxtest::readFile(envPath() + "/notes.db"));
}

// Committing with no transaction open answers 0; beginning a second transaction aborts the first
// and prints one line, so record 1, written under the first, is gone while record 2 is committed.
TEST_F(VKNClientDBTest, BeginningATransactionAbortsTheOneStillOpen) {
  auto h = handle();
  ASSERT_EQ(0, h->open(nullptr, "t.db", "t", DB_BTREE, DbFlags::kSharedDbOpen, 0));
  EXPECT_EQ(0, h->commitTransaction(0)) << "nothing open";

  ASSERT_EQ(0, h->beginTransaction(DbFlags::kTxnNoSync));
  DbTxn* first = h->getTransaction();
  qxtest::putRecord(h->getDb(), first, 1, "aborted");
  char expected[64];
  // The expected line is built from the first transaction's address, written as eight or more
  // hexadecimal digits.
  std::snprintf(expected, sizeof expected, "Transaction 0x%08lx aborted(0).\n", reinterpret_cast<unsigned long>(first));
  testing::internal::CaptureStdout();
  ASSERT_EQ(0, h->beginTransaction(DbFlags::kTxnNoSync));
  EXPECT_EQ(expected, testing::internal::GetCapturedStdout());
  qxtest::putRecord(h->getDb(), h->getTransaction(), 2, "kept");
  EXPECT_EQ(0, h->commitTransaction(DbFlags::kTxnNoSync));
  EXPECT_EQ(nullptr, h->getTransaction());

  EXPECT_FALSE(qxtest::getRecord(h->getDb(), 1));
  EXPECT_EQ("kept", qxtest::getRecord(h->getDb(), 2).value_or(""));
}

// Each key's first four bytes are read as an int32; a smaller key compares as greater, so cursors
// walk from the largest key down: 300, 42, 5, 1.
int descending(Db*, const Dbt* left, const Dbt* right) {
  std::int32_t a = 0, b = 0;
  std::memcpy(&a, left->get_data(), sizeof a);
  std::memcpy(&b, right->get_data(), sizeof b);
  return a < b ? 1 : (a > b ? -1 : 0);
}

TEST_F(VKNClientDBTest, KeyComparisonOrdersBTreeCursors) {
  auto h = handle();
  // The comparison is set before the open, since Berkeley DB takes a B-tree comparison only before
  // the database is opened.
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
  EXPECT_EQ((std::vector<std::int32_t>{300, 42, 5, 1}), keys);

  Dbt missing(keys.data(), sizeof(std::int32_t));
  std::int32_t absent = 7;
  missing.set_data(&absent);
  // Deleting key 7, which was never stored, answers DB_NOTFOUND.
  EXPECT_EQ(DB_NOTFOUND, h->del(nullptr, &missing, 0));
  EXPECT_EQ(0, h->sync(0));
}

}  // namespace
