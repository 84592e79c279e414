/*
 * Reads indicator values out of per-stock tables, either for one stock over a list of dates or for
 * a list of stocks on one date. Each lookup builds a stored key from (date, stock, indicator) and
 * fetches it. Only values that start with the index tag byte and meet a minimum length are
 * appended to an IndexRecordOutput over the caller's vector, and its finish result is returned.
 * Database exceptions are raised again as DBIOException.
 */
#include "quote/vantix/io/MultiTableIndexReader.h"

#include "quote/db/DbFlags.h"
#include "quote/vantix/util/Raise.h"

namespace VKN::Vantix::IO {

using Util::DBPtrHost;
using Util::DbValue;
using Util::ScopedCursor;
using VKN::Util::Handle;
using VKN::VKNChunk::CVKNClientDB;
namespace DbFlags = VKN::VKNChunk::DbFlags;

namespace {

constexpr const char* kSource = "io\\MultiTableIndexReader";

// The size check runs first, so the tag byte is read only from a value at least shortest bytes
// long; with shortest 2, a value holding only the tag byte fails.
bool isIndexValue(const DbValue& value, std::uint32_t shortest) {
  return value.size() >= shortest && value.bytes()[0] == kIndexValueTag;
}

}  // namespace

Handle<CVKNClientDB> MultiTableIndexReader::catalogueTable() const { return getDBMap()->get(kIndexInfoTable); }

const char* MultiTableIndexReader::sourcePath() const { return kSource; }

std::int32_t MultiTableIndexReader::readByDates(std::uint32_t stockId, std::uint32_t indexId,
                                                const std::uint32_t* dates, std::uint32_t dates_len, ByteVector& out) {
  checkList(dates, dates_len, "dates");
  // A stock without a table has no values (a read creates no table).
  Handle<CVKNClientDB> table = getDBMap()->getStoredById(stockId, &compareDayKeys);
  IndexRecordOutput records(out);
  // With no table, the output is finished with nothing appended.
  if (!table) return records.finish();
  try {
    ScopedCursor cursor;
    // One read-committed cursor serves the lookup of every date; a nonzero open result is raised
    // as a read failure.
    if (const int result = table->cursor(nullptr, cursor.out(), DbFlags::kCursorReadCommitted))
      Util::raiseReadFailure(kSource, __LINE__, result);
    DbValue value;
    for (std::uint32_t i = 0; i < dates_len; ++i) {
      const DayKey key = storedKey({dates[i], stockId, indexId});
      Dbt keyItem = key.item();
      // A missing key skips that date and the loop goes on with the next one.
      if (DBPtrHost::get(table.get(), cursor.get(), &keyItem, &value) != 0) continue;
      if (!isIndexValue(value, 2)) continue;
      records.append(dates[i], value.bytes(), value.size());
    }
  } catch (const DbException& e) {
    VANTIX_RAISE(DBIOException, kSource, "读取数据失败：%s", e.what());
  }
  return records.finish();
}

std::int32_t MultiTableIndexReader::readByStocks(std::uint32_t date, std::uint32_t indexId,
                                                 const std::uint32_t* stockids, std::uint32_t stockids_len,
                                                 ByteVector& out) {
  checkList(stockids, stockids_len, "stockids");
  IndexRecordOutput records(out);
  try {
    DbValue value;
    for (std::uint32_t i = 0; i < stockids_len; ++i) {
      // Each stock gets its own table lookup without a cursor, so a stock with no table is skipped
      // on its own.
      Handle<CVKNClientDB> table = getDBMap()->getStoredById(stockids[i], &compareDayKeys);
      if (!table) continue;
      const DayKey key = storedKey({date, stockids[i], indexId});
      Dbt keyItem = key.item();
      if (DBPtrHost::get(table.get(), nullptr, &keyItem, &value) != 0) continue;
      if (!isIndexValue(value, 1)) continue;
      records.append(stockids[i], value.bytes(), value.size());
    }
  } catch (const DbException& e) {
    VANTIX_RAISE(DBIOException, kSource, "读取数据失败：%s", e.what());
  }
  return records.finish();
}

}  // namespace VKN::Vantix::IO
