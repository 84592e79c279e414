/*
 * Reads stored indicator values for a list of keys that differ in one part, the date or the stock,
 * and packs each value found into a record buffer. readByDates and readByStocks check the list,
 * then give readRecords a lambda that builds the IndexKey for each list element. readRecords turns
 * that key into the stored key, looks it up through one cursor, and appends the value with the
 * list element as the record head. A lookup that fails, or that returns an untagged value, adds
 * nothing, so the output can hold fewer records than the list has elements.
 */
#include "quote/vantix/io/DefaultIndexReader.h"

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
constexpr const char* kSource = "io\\DefaultIndexReader";
}  // namespace

const char* DefaultIndexReader::sourcePath() const { return kSource; }

template <class KeyOf>
std::int32_t DefaultIndexReader::readRecords(const std::uint32_t* heads, std::uint32_t count, KeyOf keyOf,
                                             ByteVector& out) {
  Handle<CVKNClientDB> db = getClientDB();
  IndexRecordOutput records(out);
  try {
    ScopedCursor cursor;
    // If opening the cursor returns a nonzero code, it is raised as a read failure, with this
    // source and line, before any lookup runs.
    if (const int result = db->cursor(nullptr, cursor.out(), DbFlags::kCursorReadCommitted))
      Util::raiseReadFailure(kSource, __LINE__, result);
    DbValue value;
    for (std::uint32_t i = 0; i < count; ++i) {
      const DayKey key = storedKey(keyOf(heads[i]));
      Dbt keyItem = key.item();
      // A nonzero return means the key was not read, and it is skipped instead of raised. A date
      // or stock with nothing stored only makes the output shorter.
      if (DBPtrHost::get(db.get(), cursor.get(), &keyItem, &value) != 0) continue;
      // Only values longer than one byte whose first byte is kIndexValueTag are kept. The whole
      // value, tag byte included, is handed to append.
      if (value.size() <= 1 || value.bytes()[0] != kIndexValueTag) continue;
      records.append(heads[i], value.bytes(), value.size());
    }
  } catch (const DbException& e) {
    // A database exception from the cursor or from a lookup becomes a DBIOException that carries
    // the database's message, so records appended before it are not returned.
    VANTIX_RAISE(DBIOException, kSource, "读取数据失败：%s", e.what());
  }
  return records.finish();
}

std::int32_t DefaultIndexReader::readByDates(std::uint32_t stockId, std::uint32_t indexId, const std::uint32_t* dates,
                                             std::uint32_t dates_len, ByteVector& out) {
  checkList(dates, dates_len, "dates");
  return readRecords(
      dates, dates_len,
      [&](std::uint32_t date) {
        return IndexKey{date, stockId, indexId};
      },
      out);
}

std::int32_t DefaultIndexReader::readByStocks(std::uint32_t date, std::uint32_t indexId, const std::uint32_t* stockids,
                                              std::uint32_t stockids_len, ByteVector& out) {
  checkList(stockids, stockids_len, "stockids");
  return readRecords(
      stockids, stockids_len,
      [&](std::uint32_t stockId) {
        return IndexKey{date, stockId, indexId};
      },
      out);
}

}  // namespace VKN::Vantix::IO
