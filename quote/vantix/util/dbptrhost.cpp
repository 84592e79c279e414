/*
 * Funnels Berkeley DB reads and writes through one put and one get. When the caller passes no
 * cursor, they supply their own cursor, and for writes their own transaction. Failures come back
 * as DBIOException: result codes go through the two name tables, and a DbException goes through
 * its text. OwnTransaction and ScopedCursor end what they opened when a scope unwinds, and put
 * closes its cursor before committing.
 */
#include "quote/vantix/util/dbptrhost.h"

#include <cerrno>
#include <optional>
#include <utility>

#include "quote/db/DbFlags.h"
#include "quote/vantix/util/Raise.h"

namespace VKN::Vantix::Util {

using IO::DBIOException;
using VKN::Util::CArgumentNullException;
namespace DbFlags = VKN::VKNChunk::DbFlags;

namespace {

constexpr const char* kSource = "vkn\\vantix\\util\\dbptrhost";

const char* writeResultName(int result) {
  switch (result) {
    case EPERM:
      return "EPERM";
    case EACCES:
      return "EACCES";
    case EINVAL:
      return "EINVAL";
    case DB_REP_HANDLE_DEAD:
      return "DB_REP_HANDLE_DEAD";
    case DB_REP_LOCKOUT:
      return "DB_REP_LOCKOUT";
    default:
      return nullptr;
  }
}

const char* readResultName(int result) {
  switch (result) {
    case DB_SECONDARY_BAD:
      return "DB_SECONDARY_BAD";
    case DB_REP_HANDLE_DEAD:
      return "DB_REP_HANDLE_DEAD";
    case DB_REP_LOCKOUT:
      return "DB_REP_LOCKOUT";
    case EINVAL:
      return "EINVAL";
    default:
      return nullptr;
  }
}

// A transaction of one put, begun in the database's environment; aborted
// unless committed.
class OwnTransaction {
 public:
  // Begins a top-level transaction in the handle's environment; a missing environment raises
  // before anything is begun.
  explicit OwnTransaction(CVKNClientDB& db) {
    DbEnv* env = db.getDbEnv();
    if (!env) VANTIX_RAISE(CArgumentNullException, kSource, "db cannot be null");
    env->txn_begin(nullptr, &txn_, DbFlags::kTxnNoSync);
  }
  ~OwnTransaction() {
    // Runs only for a transaction that commit never took, as when put raises; abort failures are
    // dropped.
    if (txn_) try {
        txn_->abort();
      } catch (const DbException&) {}
  }
  OwnTransaction(const OwnTransaction&) = delete;
  OwnTransaction& operator=(const OwnTransaction&) = delete;

  DbTxn* get() const { return txn_; }
  void commit() {
    DbTxn* txn = std::exchange(txn_, nullptr);  // a failed commit ends the transaction too
    txn->commit(DbFlags::kTxnNoSync);
  }

 private:
  DbTxn* txn_ = nullptr;
};

void checkArguments(const CVKNClientDB* db, const Dbt* key) {
  if (!db) VANTIX_RAISE(CArgumentNullException, kSource, "db cannot be null");
  if (!key) VANTIX_RAISE(CArgumentNullException, kSource, "key cannot be null");
}

}  // namespace

Dbt itemOf(const void* data, std::size_t size) {
  // Dbt takes a non-const pointer, and DB_DBT_READONLY keeps Berkeley DB from writing into the
  // caller's bytes. The size is narrowed to 32 bits.
  Dbt item(const_cast<void*>(data), static_cast<std::uint32_t>(size));
  item.set_flags(DB_DBT_READONLY);
  return item;
}

void ScopedCursor::close() noexcept {
  Dbc* cursor = std::exchange(cursor_, nullptr);
  if (cursor) try {
      cursor->close();
    } catch (const DbException&) {}
}

void raiseWriteFailure(const char* source, int line, int result) {
  if (const char* name = writeResultName(result)) throw DBIOException(source, line, "写入数据错误：%s", name);
  throw DBIOException(source, line, "写入数据错误：%d", result);
}

void raiseReadFailure(const char* source, int line, int result) {
  if (const char* name = readResultName(result)) throw DBIOException(source, line, "读取数据错误：%s", name);
  throw DBIOException(source, line, "读取数据错误：%d", result);
}

void abortOpenTransaction(CVKNClientDB& db) noexcept {
  if (!db.getTransaction()) return;
  try {
    // A nonzero result means nothing new was begun, so there is nothing to commit.
    if (db.beginTransaction(DbFlags::kTxnNoSync) == 0) db.commitTransaction(DbFlags::kTxnNoSync);
  } catch (...) {}
}

Handle<CVKNClientDB> DBPtrHost::getClientDB() const {
  Handle<CVKNClientDB> db = db_->getDatabase();
  // Dereferencing raises CVKNException on an empty handle, so an empty database handle is never
  // returned.
  db.operator->();
  return db;
}

int DBPtrHost::put(const Handle<CSharedDB>& db, Dbc* cursor, Dbt* key, Dbt* value) {
  return put(db->getDatabase().get(), cursor, key, value);
}

int DBPtrHost::put(CVKNClientDB* db, Dbc* cursor, Dbt* key, Dbt* value) {
  checkArguments(db, key);
  try {
    int result = 0;
    if (cursor) {
      // With the caller's cursor, nothing is begun or committed here.
      result = cursor->put(key, value, DbFlags::kCursorPutReplace);
    } else {
      std::optional<OwnTransaction> own;
      DbTxn* txn = db->getTransaction();
      // An open transaction of the handle is joined and left uncommitted; a transaction is begun
      // here only when none is open.
      if (!txn) txn = own.emplace(*db).get();
      ScopedCursor ownCursor;
      result = db->cursor(txn, ownCursor.out(), 0);
      if (result == 0) result = ownCursor.get()->put(key, value, DbFlags::kCursorPutReplace);
      // A cursor must be closed before its transaction commits, which is why this explicit close
      // comes ahead of commit.
      ownCursor.close();
      if (result == 0 && own) own->commit();
    }
    // A failed put leaves own uncommitted, so raising here aborts it as the stack unwinds.
    if (result != 0) raiseWriteFailure(kSource, __LINE__, result);
    return 0;
  } catch (const DbException& e) {
    VANTIX_RAISE(DBIOException, kSource, "写入数据错误：%s", e.what());
  }
}

int DBPtrHost::get(const Handle<CSharedDB>& db, Dbc* cursor, Dbt* key, DbValue* value) {
  return get(db->getDatabase().get(), cursor, key, value);
}

int DBPtrHost::get(CVKNClientDB* db, Dbc* cursor, Dbt* key, DbValue* value) {
  checkArguments(db, key);
  // Without a value item only the presence is read: no bytes are copied.
  Dbt presence;
  // A partial read into user memory of zero length: Berkeley DB reports whether the key exists and
  // copies no bytes.
  presence.set_flags(DB_DBT_USERMEM | DB_DBT_PARTIAL);
  Dbt* target = value ? static_cast<Dbt*>(value) : &presence;
  int result = 0;
  try {
    if (cursor) {
      result = cursor->get(key, target, DbFlags::kCursorGetExact);
    } else {
      ScopedCursor ownCursor;
      // No transaction is passed, and ScopedCursor closes the cursor when the block ends.
      result = db->cursor(nullptr, ownCursor.out(), DbFlags::kCursorReadCommitted);
      if (result == 0) result = ownCursor.get()->get(key, target, DbFlags::kCursorGetExact);
    }
  } catch (const DbException& e) {
    VANTIX_RAISE(DBIOException, kSource, "读取数据失败：%s", e.what());
  }
  // DB_NOTFOUND is an answer rather than a failure and goes back to the caller.
  if (result != 0 && result != DB_NOTFOUND) raiseReadFailure(kSource, __LINE__, result);
  return result;
}

}  // namespace VKN::Vantix::Util
