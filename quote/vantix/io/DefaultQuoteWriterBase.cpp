/*
 * Writes key/value pairs into the database that DBPtrHost holds, and brackets those writes in its
 * transactions. putAll and put each open a cursor under the handle's current transaction (or none)
 * and store each pair with a replacing cursor put. A nonzero result from a cursor open or put goes
 * to raiseWriteFailure, and a DbException becomes a DBIOException carrying its text. The
 * transaction methods pass their flags straight to the client database.
 */
#include "quote/vantix/io/DefaultQuoteWriterBase.h"

#include "quote/db/DbFlags.h"
#include "quote/vantix/util/Raise.h"

namespace VKN::Vantix::IO {

namespace DbFlags = VKN::VKNChunk::DbFlags;

using Util::ScopedCursor;
using VKN::Util::CArgumentException;
using VKN::Util::Handle;
using VKN::VKNChunk::CVKNClientDB;

namespace {

constexpr const char* kSource = "io\\DefaultQuoteWriterBase";

// Stores one pair with replace semantics, so a key already present gets the new value; a nonzero
// result is raised with this unit's source and line.
void putThrough(Dbc& cursor, const ByteVector& key, const ByteVector& value) {
  Dbt keyItem = Util::itemOf(key.data(), key.size());
  Dbt valueItem = Util::itemOf(value.data(), value.size());
  if (const int result = cursor.put(&keyItem, &valueItem, DbFlags::kCursorPutReplace))
    Util::raiseWriteFailure(kSource, __LINE__, result);
}

// The cursor is opened inside the database's current transaction, so every write through it
// commits or aborts with that transaction.
void openCursor(CVKNClientDB& db, ScopedCursor& cursor) {
  if (const int result = db.cursor(db.getTransaction(), cursor.out(), 0))
    Util::raiseWriteFailure(kSource, __LINE__, result);
}

}  // namespace

std::int32_t DefaultQuoteWriterBase::putAll(const std::vector<ByteVector>& keys,
                                            const std::vector<ByteVector>& values) {
  // Empty input or mismatched lengths are rejected before the database is touched, so nothing is
  // written.
  if (keys.empty() || keys.size() != values.size()) VANTIX_RAISE(CArgumentException, kSource, "输入参数错误");
  Handle<CVKNClientDB> db = getClientDB();
  std::int32_t total = 0;
  try {
    ScopedCursor cursor;
    openCursor(*db, cursor);
    for (std::size_t i = 0; i < keys.size(); ++i) {
      // An empty pair found part-way raises after the earlier pairs are already written.
      if (keys[i].empty() || values[i].empty()) VANTIX_RAISE(CArgumentException, kSource, "写入参数错误");
      putThrough(*cursor.get(), keys[i], values[i]);
      // The total counts value bytes only, not keys; for example, values of 10 and 20 bytes give
      // 30.
      total += static_cast<std::int32_t>(values[i].size());
    }
  } catch (const DbException& e) {
    VANTIX_RAISE(DBIOException, kSource, "写入数据失败：%s", e.what());
  }
  return total;
}

std::int32_t DefaultQuoteWriterBase::put(const ByteVector& key, const ByteVector& value) {
  if (key.empty() || value.empty()) VANTIX_RAISE(CArgumentException, kSource, "输入参数错误");
  Handle<CVKNClientDB> db = getClientDB();
  try {
    ScopedCursor cursor;
    openCursor(*db, cursor);
    putThrough(*cursor.get(), key, value);
  } catch (const DbException& e) {
    VANTIX_RAISE(DBIOException, kSource, "写入数据失败：%s", e.what());
  }
  return static_cast<std::int32_t>(value.size());
}

std::int32_t DefaultQuoteWriterBase::beginTransaction(std::uint32_t flags) {
  return getClientDB()->beginTransaction(flags);
}

std::int32_t DefaultQuoteWriterBase::commitTransaction(std::uint32_t flags) {
  return getClientDB()->commitTransaction(flags);
}

}  // namespace VKN::Vantix::IO
