// The single-database routines and writer base: reads of present and absent
// keys, replacing writes, the fixed failure texts, argument checks, the
// caller's transaction bracket, and a failed write that leaves nothing
// behind.
#include <gtest/gtest.h>

#include <cerrno>

#include "tests/quote/vantix/io/store_test_support.h"
#include "quote/db/DbFlags.h"
#include "quote/vantix/io/DefaultQuoteWriterBase.h"
#include "quote/vantix/util/BaseInterface.h"
#include "quote/vantix/util/InterfaceHandle.h"
#include "quote/vantix/util/dbptrhost.h"
#include "tests/quote/db/db_test_support.h"

namespace {

using qxtest::Bytes;
using qxtest::bytesOf;
using VKN::Util::CArgumentException;
using VKN::Util::CArgumentNullException;
using VKN::Util::CVKNException;
using VKN::Util::Handle;
using VKN::Vantix::IUnknownImpl;
using VKN::Vantix::IO::DBIOException;
using VKN::Vantix::IO::DefaultQuoteWriterBase;
using VKN::Vantix::Util::DBPtrHost;
using VKN::Vantix::Util::DbValue;
using VKN::Vantix::Util::InterfaceHandle;
using VKN::Vantix::Util::itemOf;
using VKN::VKNChunk::CSharedDB;
using VKN::VKNChunk::CVKNClientDB;
namespace DbFlags = VKN::VKNChunk::DbFlags;

// A complete writer over the base, as the single-database writers are.
class PlainWriter : public virtual DefaultQuoteWriterBase, public virtual IUnknownImpl<PlainWriter> {};

class DbPtrHostTest : public qxtest::DbThreadTest {
 protected:
  // A B-tree table "plain" in plain.bin, with the writer bound to that same database.
  DbPtrHostTest() : db_(new CSharedDB("dbptrhost-test", "plain.bin::plain::DB_BTREE")) {
    writer_ = new PlainWriter;
    writer_->setDB(db_);
  }

  // A null cursor, so the read goes straight to the database.
  int get(const std::string& key, DbValue* value) {
    Dbt keyItem = itemOf(key.data(), key.size());
    return DBPtrHost::get(db_, nullptr, &keyItem, value);
  }
  void put(const std::string& key, const std::string& value) {
    Dbt keyItem = itemOf(key.data(), key.size());
    Dbt valueItem = itemOf(value.data(), value.size());
    EXPECT_EQ(0, DBPtrHost::put(db_, nullptr, &keyItem, &valueItem));
  }
  // "<absent>" stands for any nonzero result, not only DB_NOTFOUND.
  std::string valueOf(const std::string& key) {
    DbValue value;
    if (get(key, &value) != 0) return "<absent>";
    return std::string(reinterpret_cast<const char*>(value.bytes()), value.size());
  }

  Handle<CSharedDB> db_;
  InterfaceHandle<PlainWriter> writer_;
};

TEST_F(DbPtrHostTest, AbsentKeyIsNoFailure) {
  DbValue value;
  // An absent key returns DB_NOTFOUND rather than raising, and leaves the value empty. A null
  // value pointer is allowed for a check of presence alone.
  EXPECT_EQ(DB_NOTFOUND, get("missing", &value));
  EXPECT_EQ(0u, value.size());
  EXPECT_EQ(DB_NOTFOUND, get("missing", nullptr));

  put("k", "first");
  EXPECT_EQ(0, get("k", nullptr));  // presence only
  put("k", "second");               // replaces
  EXPECT_EQ("second", valueOf("k"));
}

TEST_F(DbPtrHostTest, ReadsThroughTheCallersCursor) {
  put("a", "1");
  put("b", "2");
  Handle<CVKNClientDB> table = db_->getDatabase();
  VKN::Vantix::Util::ScopedCursor cursor;
  // A read-committed cursor is opened with no transaction. It is repositioned by each of the three
  // lookups, so the value holds the last one, "b".
  ASSERT_EQ(0, table->cursor(nullptr, cursor.out(), DB_READ_COMMITTED));
  DbValue value;
  for (const char* key : {"b", "a", "b"}) {
    Dbt keyItem = itemOf(key, 1);
    ASSERT_EQ(0, DBPtrHost::get(table.get(), cursor.get(), &keyItem, &value));
  }
  EXPECT_EQ(Bytes{'2'}, Bytes(value.bytes(), value.bytes() + value.size()));
}

TEST_F(DbPtrHostTest, ArgumentChecksNameTheSource) {
  Dbt key = itemOf("k", 1);
  DbValue value;
  try {
    DBPtrHost::put(static_cast<CVKNClientDB*>(nullptr), nullptr, &key, &value);
    ADD_FAILURE();
  } catch (const CArgumentNullException& e) {
    EXPECT_STREQ("db cannot be null", e.what());
    EXPECT_EQ("vkn\\vantix\\util\\dbptrhost", e.file());
  }
  try {
    DBPtrHost::get(db_, nullptr, nullptr, &value);
    ADD_FAILURE();
  } catch (const CArgumentNullException& e) {
    EXPECT_STREQ("key cannot be null", e.what());
  }
  // An empty database handle raises the base exception rather than the argument-null one, and so
  // does a writer with no database bound.
  EXPECT_THROW(DBPtrHost::get(Handle<CSharedDB>(), nullptr, &key, &value), CVKNException);
  InterfaceHandle<PlainWriter> unbound = new PlainWriter;
  EXPECT_THROW(unbound->put(bytesOf("k"), bytesOf("v")), CVKNException);
}

TEST_F(DbPtrHostTest, FailureTextsNameTheResult) {
  struct Case {
    int result;
    const char* write;
    const char* read;
  };
  const std::string deadlock = std::to_string(DB_LOCK_DEADLOCK);
  // A null text means the fixed prefix followed by the decimal code. EPERM and EACCES are named
  // only in write texts, DB_SECONDARY_BAD only in read texts, and DB_LOCK_DEADLOCK and an unlisted
  // code like 5 appear as numbers in both.
  const Case cases[] = {
      {EPERM, "写入数据错误：EPERM", "读取数据错误：1"},
      {EACCES, "写入数据错误：EACCES", "读取数据错误：13"},
      {EINVAL, "写入数据错误：EINVAL", "读取数据错误：EINVAL"},
      {DB_REP_HANDLE_DEAD, "写入数据错误：DB_REP_HANDLE_DEAD", "读取数据错误：DB_REP_HANDLE_DEAD"},
      {DB_REP_LOCKOUT, "写入数据错误：DB_REP_LOCKOUT", "读取数据错误：DB_REP_LOCKOUT"},
      {DB_SECONDARY_BAD, nullptr, "读取数据错误：DB_SECONDARY_BAD"},
      {5, "写入数据错误：5", "读取数据错误：5"},
      {DB_LOCK_DEADLOCK, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    const std::string number = std::to_string(c.result);
    const std::string write = c.write ? c.write : "写入数据错误：" + number;
    const std::string read = c.read ? c.read : "读取数据错误：" + number;
    try {
      VKN::Vantix::Util::raiseWriteFailure("io\\Here", 12, c.result);
    } catch (const DBIOException& e) {
      EXPECT_EQ(write, e.what());
      // The source and line passed in lead the full message: "io\\Here(12):" followed by the text.
      EXPECT_EQ("io\\Here(12):" + write, e.fullMessage());
    }
    try {
      VKN::Vantix::Util::raiseReadFailure("io\\Here", 12, c.result);
    } catch (const DBIOException& e) {
      EXPECT_EQ(read, e.what());
    }
  }
}

TEST_F(DbPtrHostTest, FailedPutKeepsNothingAndHoldsNoLock) {
  put("k", "old");
  {
    Handle<CVKNClientDB> table = db_->getDatabase();
    // Inside this scope a write lock is held on the table through key "j", and the put to "k" is
    // expected to fail against it.
    qxtest::HeldWriteLock lock(*table, bytesOf("j"), bytesOf("held"));
    try {
      put("k", "new");
      ADD_FAILURE() << "the put went through a held lock";
    } catch (const DBIOException& e) {
      EXPECT_EQ(0u, std::string(e.what()).rfind("写入数据错误：", 0)) << e.what();
    }
  }
  // The failed put left "old" in place; "j" was never committed; no transaction is left open; and
  // once the lock is gone the same put succeeds.
  EXPECT_EQ("old", valueOf("k"));
  EXPECT_EQ("<absent>", valueOf("j"));
  EXPECT_EQ(nullptr, db_->getDatabase()->getTransaction());
  put("k", "new");
  EXPECT_EQ("new", valueOf("k"));
}

TEST_F(DbPtrHostTest, WriterBaseChecksItsLists) {
  const std::vector<Bytes> two{bytesOf("a"), bytesOf("b")};
  const std::vector<Bytes> three{bytesOf("1"), bytesOf("2"), bytesOf("3")};
  // Both a count mismatch (two keys, three values) and two empty lists are refused with the base's
  // source, and neither writes anything.
  for (const auto& [keys, values] : {std::pair{two, three}, std::pair{std::vector<Bytes>{}, std::vector<Bytes>{}}}) {
    try {
      writer_->putAll(keys, values);
      ADD_FAILURE();
    } catch (const CArgumentException& e) {
      EXPECT_STREQ("输入参数错误", e.what());
      EXPECT_EQ("io\\DefaultQuoteWriterBase", e.file());
    }
  }
  EXPECT_EQ("<absent>", valueOf("a"));
  EXPECT_THROW(writer_->put(Bytes{}, bytesOf("v")), CArgumentException);
  EXPECT_THROW(writer_->put(bytesOf("k"), Bytes{}), CArgumentException);
}

TEST_F(DbPtrHostTest, WriterBaseWritesInsideTheCallersTransaction) {
  // A commit with no transaction open returns 0 rather than failing.
  EXPECT_EQ(0, writer_->commitTransaction(DbFlags::kTxnNoSync));  // none open
  ASSERT_EQ(0, writer_->beginTransaction(DbFlags::kTxnNoSync));
  // In these calls the result equals the value bytes written: 2 + 2 for the list, 3 for "333".
  EXPECT_EQ(4, writer_->putAll({bytesOf("a"), bytesOf("b")}, {bytesOf("11"), bytesOf("22")}));
  EXPECT_EQ(3, writer_->put(bytesOf("c"), bytesOf("333")));
  try {
    // The empty third key raises a different text from the list check, yet "d" and "e" before it
    // are still written and committed.
    writer_->putAll({bytesOf("d"), bytesOf("e"), Bytes{}}, {bytesOf("4"), bytesOf("5"), bytesOf("6")});
    ADD_FAILURE();
  } catch (const CArgumentException& e) {
    EXPECT_STREQ("写入参数错误", e.what());
  }
  EXPECT_EQ(0, writer_->commitTransaction(DbFlags::kTxnNoSync));
  for (const auto& [key, value] : {std::pair{"a", "11"}, {"b", "22"}, {"c", "333"}, {"d", "4"}, {"e", "5"}})
    EXPECT_EQ(value, valueOf(key)) << key;

  // A begin while a transaction is open drops the earlier one's writes.
  ASSERT_EQ(0, writer_->beginTransaction(DbFlags::kTxnNoSync));
  writer_->put(bytesOf("f"), bytesOf("6"));
  // The second begin discards the first transaction, so "f" is never stored even though a commit
  // follows.
  ASSERT_EQ(0, writer_->beginTransaction(DbFlags::kTxnNoSync));
  EXPECT_EQ(0, writer_->commitTransaction(DbFlags::kTxnNoSync));
  EXPECT_EQ("<absent>", valueOf("f"));
}

TEST_F(DbPtrHostTest, WriterBaseOutsideATransactionReportsTheFailure) {
  // The database is transactional: a cursor write without a transaction is
  // refused, and the writer says so.
  try {
    // No transaction is open here, and the database is transactional.
    writer_->put(bytesOf("k"), bytesOf("v"));
    ADD_FAILURE();
  } catch (const DBIOException& e) {
    // The prefix here differs from the one DBPtrHost's own write failures carry.
    EXPECT_EQ(0u, std::string(e.what()).rfind("写入数据失败：", 0)) << e.what();
  }
  EXPECT_EQ("<absent>", valueOf("k"));
}

TEST_F(DbPtrHostTest, OutsideToolsSeeThePairs) {
  put("alpha", "one");
  put("beta", "two");
  // Every handle is released and the database thread stopped before the outside tool opens the
  // file.
  writer_.reset();
  db_.reset();
  stopDatabaseThread();
  const qxtest::CommandResult dump =
      qxtest::runCommand("db5.3_dump -h " + envPath() + " -p -s plain " + envPath() + "/plain.bin");
  ASSERT_EQ(0, dump.exitCode) << dump.output;
  // With -p and -s plain, each key and value is printed on its own line after a leading space, in
  // key order.
  EXPECT_NE(std::string::npos, dump.output.find(" alpha\n one\n beta\n two\n")) << dump.output;
}

}  // namespace
