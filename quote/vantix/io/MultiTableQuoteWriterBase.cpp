/*
 * Writes whole values into the named table (the empty name) of the database map. put stores one
 * pair with no transaction or cursor of its own. putAll writes all its pairs through one cursor
 * inside a transaction begun on the table's handle. beginTransaction and commitTransaction ignore
 * their flags and answer 0.
 */
#include "quote/vantix/io/MultiTableQuoteWriterBase.h"

#include "quote/db/DbFlags.h"
#include "quote/vantix/util/Raise.h"

namespace VKN::Vantix::IO {

using Util::DBPtrHost;
using Util::ScopedCursor;
using VKN::Util::CArgumentException;
using VKN::Util::Handle;
using VKN::VKNChunk::CVKNClientDB;
namespace DbFlags = VKN::VKNChunk::DbFlags;

namespace {

constexpr const char* kSource = "io\\MultiTableQuoteWriterBase";

// Raises CArgumentException with the given message when the key or the value is empty.
void checkPair(const ByteVector& key, const ByteVector& value, const char* message) {
  if (key.empty() || value.empty()) VANTIX_RAISE(CArgumentException, kSource, "%s", message);
}

}  // namespace

std::int32_t MultiTableQuoteWriterBase::putAll(const std::vector<ByteVector>& keys,
                                               const std::vector<ByteVector>& values) {
  // Mismatched sizes raise before the table is opened, so nothing is written.
  if (keys.size() != values.size()) VANTIX_RAISE(CArgumentException, kSource, "输入参数错误");
  Handle<CVKNClientDB> table = getDBMap()->get("");
  std::int32_t total = 0;
  try {
    if (const int result = table->beginTransaction(DbFlags::kTxnNoSync))
      Util::raiseWriteFailure(kSource, __LINE__, result);
    ScopedCursor cursor;
    try {
      if (const int result = table->cursor(table->getTransaction(), cursor.out(), 0))
        Util::raiseWriteFailure(kSource, __LINE__, result);
      for (std::size_t i = 0; i < keys.size(); ++i) {
        // Checked inside the loop: an empty pair at index 2 raises after pairs 0 and 1 are stored,
        // and the handler below commits those two.
        checkPair(keys[i], values[i], "写入参数错误");
        Dbt key = Util::itemOf(keys[i].data(), keys[i].size());
        Dbt value = Util::itemOf(values[i].data(), values[i].size());
        DBPtrHost::put(table.get(), cursor.get(), &key, &value);
        total += static_cast<std::int32_t>(values[i].size());
      }
    } catch (...) {
      // What was stored before the failure stays.
      cursor.close();
      try {
        table->commitTransaction(DbFlags::kTxnNoSync);
      } catch (const DbException&) {}
      throw;
    }
    cursor.close();
    table->commitTransaction(DbFlags::kTxnNoSync);
  } catch (const DbException& e) {
    // A DbException from the loop or from either commit is turned into a DBIOException carrying
    // its text.
    VANTIX_RAISE(DBIOException, kSource, "写入数据失败：%s", e.what());
  }
  return total;
}

std::int32_t MultiTableQuoteWriterBase::put(const ByteVector& key, const ByteVector& value) {
  checkPair(key, value, "输入参数错误");
  Handle<CVKNClientDB> table = getDBMap()->get("");
  Dbt keyItem = Util::itemOf(key.data(), key.size());
  Dbt valueItem = Util::itemOf(value.data(), value.size());
  DBPtrHost::put(table.get(), nullptr, &keyItem, &valueItem);
  return static_cast<std::int32_t>(value.size());
}

std::int32_t MultiTableQuoteWriterBase::beginTransaction(std::uint32_t) { return 0; }

std::int32_t MultiTableQuoteWriterBase::commitTransaction(std::uint32_t) { return 0; }

}  // namespace VKN::Vantix::IO
