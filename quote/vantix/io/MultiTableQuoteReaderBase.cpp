/*
 * Reads day records from per-stock tables, either for one stock over a list of dates or for a list
 * of stocks on one date. Each public overload checks its list, picks a RecordSink for its output
 * form and hands it to readDates or readStocks. Those find the records and call take with the
 * stock, the date and the number of lookups still to do. The handler sink passes on every value it
 * finds. The buffer, vector and stream sinks keep only day values, each written after an 8-byte
 * header of stock id and date. The return values come from the sink's counters.
 */
#include "quote/vantix/io/MultiTableQuoteReaderBase.h"

#include "quote/db/DbFlags.h"
#include "quote/pub/RecordBytes.h"
#include "quote/vantix/io/DayKey.h"
#include "quote/vantix/util/Raise.h"

namespace VKN::Vantix::IO {

namespace DbFlags = VKN::VKNChunk::DbFlags;

using Util::DBPtrHost;
using Util::DbValue;
using Util::ScopedCursor;
using VKN::Util::CArgumentException;
using VKN::Util::CArgumentNullException;
using VKN::Util::Handle;
using VKN::VKNChunk::CSharedDBMap;
using VKN::VKNChunk::CVKNClientDB;

namespace {

constexpr const char* kSource = "io\\MultiTableQuoteReaderBase";

// A null list raises, and so does a length of zero or less, before any table is touched; an empty
// list is an error, not an empty result.
void checkList(const std::int32_t* list, std::int32_t length, const char* listName) {
  if (!list) VANTIX_RAISE(CArgumentNullException, kSource, "parameter \"%s\" cannot be null", listName);
  if (length <= 0) VANTIX_RAISE(CArgumentException, kSource, "parameter \"%s_len\" must be positive number", listName);
}

void checkCallback(const ICallBackHandler* callback) {
  if (!callback) VANTIX_RAISE(CArgumentNullException, kSource, "parameter \"callback\" cannot be null");
}

// Writes 8 bytes: the stock id and then the date, each little-endian.
void writeRecordHeader(std::uint8_t* out, std::uint32_t stockId, std::uint32_t date) {
  VKNChunk::storeLE(out, stockId);
  VKNChunk::storeLE(out + 4, date);
}

// Where the records of a read go. `remaining` counts the lookups still to
// do, this one included.
class RecordSink {
 public:
  virtual ~RecordSink() = default;
  virtual void take(const Dbt& key, const DbValue& value, std::uint32_t stockId, std::uint32_t date,
                    std::int32_t remaining) = 0;

  std::int32_t records = 0;     // records delivered
  std::int32_t valueBytes = 0;  // their value lengths
};

class HandlerSink final : public RecordSink {
 public:
  explicit HandlerSink(ICallBackHandler& handler) : handler_(handler) {}
  // Every value found is passed on, whatever its shape, so this sink's counts include values that
  // the day-record sinks drop.
  void take(const Dbt& key, const DbValue& value, std::uint32_t, std::uint32_t, std::int32_t) override {
    ++records;
    valueBytes += static_cast<std::int32_t>(value.size());
    handler_.onRecord(&key, &value);
  }

 private:
  ICallBackHandler& handler_;
};

// The forms that deliver whole day records only: a stored value is taken
// when it is a day value (50 bytes, the day tag first). Values of any other
// shape (an indicator value of the shared tables, a damaged record) would
// shift every later record for callers that step through 58-byte records.
class DayRecordSink : public RecordSink {
 public:
  void take(const Dbt&, const DbValue& value, std::uint32_t stockId, std::uint32_t date, std::int32_t remaining) final {
    // The counters move only for accepted values, so a returned count never includes a dropped
    // one.
    if (value.size() != kDayValueSize || value.bytes()[0] != kDayQuoteTag) return;
    ++records;
    valueBytes += static_cast<std::int32_t>(value.size());
    write(value, stockId, date, remaining);
  }

 protected:
  virtual void write(const DbValue& value, std::uint32_t stockId, std::uint32_t date, std::int32_t remaining) = 0;
};

class BufferSink final : public DayRecordSink {
 public:
  BufferSink(std::uint8_t* buffer, std::uint32_t length) : buffer_(buffer), length_(length) {}

 private:
  void write(const DbValue& value, std::uint32_t stockId, std::uint32_t date, std::int32_t) override {
    if (!buffer_) return;  // only counting
    const std::size_t recordSize = kDayRecordHeaderSize + value.size();
    // The header and the value are checked together. A record that would end past length_ raises,
    // and the records written before it stay in the buffer.
    if (length_ < offset_ + recordSize)
      VANTIX_RAISE(VKN::Vantix::IO::MemoryOverflowException, kSource, "output buffer too small");
    writeRecordHeader(buffer_ + offset_, stockId, date);
    std::copy_n(value.bytes(), value.size(), buffer_ + offset_ + kDayRecordHeaderSize);
    offset_ += recordSize;
  }

  std::uint8_t* buffer_;
  std::size_t length_;
  std::size_t offset_ = 0;
};

// Writes from the start of the vector and never shortens it. When a record
// does not fit, the vector grows by the estimate for all remaining lookups.
class VectorSink final : public DayRecordSink {
 public:
  enum class Estimate {
    HeaderPerRecord,  // remaining x (header + value)
    OneHeader,        // header + remaining x value
  };
  VectorSink(ByteVector& out, Estimate estimate) : out_(out), estimate_(estimate) {}

 private:
  void write(const DbValue& value, std::uint32_t stockId, std::uint32_t date, std::int32_t remaining) override {
    const std::size_t size = value.size();
    if (out_.size() < offset_ + size + kDayRecordHeaderSize) {
      const std::size_t lookups = static_cast<std::size_t>(remaining);
      // Example with an 8-byte header and 50-byte values, starting at offset 0 with 3 lookups
      // left. HeaderPerRecord grows the vector to 3 x 58 = 174 bytes. OneHeader grows it to 8 +
      // 150 = 158 bytes; the third record, at offset 116, needs 174 bytes, so the vector grows
      // again to 116 + 8 + 1 x 50 = 174.
      out_.resize(offset_ + (estimate_ == Estimate::HeaderPerRecord ? lookups * (size + kDayRecordHeaderSize)
                                                                    : kDayRecordHeaderSize + lookups * size));
    }
    writeRecordHeader(out_.data() + offset_, stockId, date);
    std::copy_n(value.bytes(), size, out_.data() + offset_ + kDayRecordHeaderSize);
    // Bytes of an estimate that stay unused past offset_ remain in the vector; the returned record
    // count tells how much of it holds records.
    offset_ += kDayRecordHeaderSize + size;
  }

  ByteVector& out_;
  const Estimate estimate_;
  std::size_t offset_ = 0;
};

class StreamSink final : public DayRecordSink {
 public:
  explicit StreamSink(std::ostream& out) : out_(out) {}

 private:
  void write(const DbValue& value, std::uint32_t stockId, std::uint32_t date, std::int32_t) override {
    // Each record goes to the stream as its header followed by its value, the same layout the
    // buffer and vector sinks use.
    std::uint8_t header[kDayRecordHeaderSize];
    writeRecordHeader(header, stockId, date);
    out_.write(reinterpret_cast<const char*>(header), sizeof header);
    out_.write(static_cast<const char*>(value.get_data()), value.size());
  }

  std::ostream& out_;
};

// The stream form of readByStockIds returns this byte count: 3 day records of 50 bytes give 3 x 8
// + 150 = 174.
std::int32_t streamBytes(const RecordSink& sink) {
  return sink.records * static_cast<std::int32_t>(kDayRecordHeaderSize) + sink.valueBytes;
}

// Only strictly increasing dates count as ascending. A repeated date, or a negative date before
// positive ones (it is large as a uint32), sends the read to lookUpDates.
bool ascending(const std::int32_t* dates, std::int32_t n) {
  for (std::int32_t i = 1; i < n; ++i)
    if (static_cast<std::uint32_t>(dates[i]) <= static_cast<std::uint32_t>(dates[i - 1])) return false;
  return true;
}

// One key lookup per date.
void lookUpDates(CVKNClientDB& table, Dbc& cursor, std::uint32_t stockId, const std::int32_t* tradedates,
                 std::int32_t tradedates_len, RecordSink& sink) {
  DbValue value;
  for (std::int32_t i = 0; i < tradedates_len; ++i) {
    const auto date = static_cast<std::uint32_t>(tradedates[i]);
    const DayKey key(date, stockId);
    Dbt keyItem = key.item();
    if (DBPtrHost::get(&table, &cursor, &keyItem, &value) != 0) continue;
    // remaining counts this date and every later one: with 5 dates, the first lookup passes 5 and
    // the last passes 1.
    sink.take(keyItem, value, stockId, date, tradedates_len - i);
  }
}

// Ascending dates: the cursor walks forward through the table (its keys lie
// in date order) and seeks only when the next wanted key is more than a few
// records ahead; the same records as one lookup per date.
constexpr int kStepsBeforeSeek = 8;

void walkDates(Dbc& cursor, std::uint32_t stockId, const std::int32_t* tradedates, std::int32_t tradedates_len,
               RecordSink& sink) {
  DbValue key;
  DbValue value;
  bool positioned = false;
  for (std::int32_t i = 0; i < tradedates_len; ++i) {
    const auto date = static_cast<std::uint32_t>(tradedates[i]);
    const DayKey wanted(date, stockId);
    const Dbt wantedItem = wanted.item();
    for (int steps = 0;; ++steps) {
      int result = 0;
      // Seeks on the first date, and again whenever kStepsBeforeSeek steps have passed without
      // reaching the wanted key; each seek restarts the step count.
      if (!positioned || steps == kStepsBeforeSeek) {
        key.assign(wanted.data(), DayKey::kSize);
        result = cursor.get(&key, &value, DbFlags::kCursorGetAtOrAfter);
        positioned = true;
        steps = 0;
      } else if (compareDayKeys(nullptr, &key, &wantedItem) < 0) {
        // Steps forward only while the cursor lies before the wanted key. If the search for an
        // earlier date already left it at or past this key, the cursor stays put and its key is
        // compared as it is.
        result = cursor.get(&key, &value, DbFlags::kCursorGetNext);
      }
      if (result == DB_NOTFOUND) return;  // no key at or after this date: none for the later ones
      if (result != 0) Util::raiseReadFailure(kSource, __LINE__, result);
      const int order = compareDayKeys(nullptr, &key, &wantedItem);
      // When the keys are equal, the record is delivered. When the cursor's key is greater, the
      // date has no record, and the cursor stays on that later key for the next date to reuse.
      if (order == 0) sink.take(key, value, stockId, date, tradedates_len - i);
      if (order >= 0) break;
    }
  }
}

// One stock's records on the dates: one read-committed cursor on its table.
// A stock without a table has none (a read creates no table).
void readDates(const Handle<CSharedDBMap>& map, std::uint32_t stockId, const std::int32_t* tradedates,
               std::int32_t tradedates_len, RecordSink& sink) {
  // Looked up with getStoredById, so a stock with no table ends the read with nothing delivered.
  Handle<CVKNClientDB> table = map->getStoredById(stockId, &compareDayKeys);
  if (!table) return;
  try {
    ScopedCursor cursor;
    if (const int result = table->cursor(nullptr, cursor.out(), DbFlags::kCursorReadCommitted))
      Util::raiseReadFailure(kSource, __LINE__, result);
    if (ascending(tradedates, tradedates_len))
      walkDates(*cursor.get(), stockId, tradedates, tradedates_len, sink);
    else
      lookUpDates(*table, *cursor.get(), stockId, tradedates, tradedates_len, sink);
  } catch (const DbException& e) {
    VANTIX_RAISE(DBIOException, kSource, "读取数据失败：%s", e.what());
  }
}

// The stocks' records on one date: a table and a lookup of its own per stock;
// a stock without a table has no record (a read creates no table).
void readStocks(const Handle<CSharedDBMap>& map, std::uint32_t tradeDate, const std::int32_t* stockids,
                std::int32_t stockids_len, RecordSink& sink) {
  try {
    DbValue value;
    for (std::int32_t i = 0; i < stockids_len; ++i) {
      const auto stockId = static_cast<std::uint32_t>(stockids[i]);
      // Each stock is looked up in its own table without a cursor. A missing table or key skips
      // that stock, and the remaining count still falls with i.
      Handle<CVKNClientDB> table = map->getStoredById(stockId, &compareDayKeys);
      if (!table) continue;
      const DayKey key(tradeDate, stockId);
      Dbt keyItem = key.item();
      if (DBPtrHost::get(table.get(), nullptr, &keyItem, &value) != 0) continue;
      sink.take(keyItem, value, stockId, tradeDate, stockids_len - i);
    }
  } catch (const DbException& e) {
    VANTIX_RAISE(DBIOException, kSource, "读取数据失败：%s", e.what());
  }
}

}  // namespace

std::int32_t MultiTableQuoteReaderBase::readByTradeDates(std::uint32_t stockId, const std::int32_t* tradedates,
                                                         std::int32_t tradedates_len, ICallBackHandler* callback) {
  checkList(tradedates, tradedates_len, "tradedates");
  checkCallback(callback);
  HandlerSink sink(*callback);
  readDates(getDBMap(), stockId, tradedates, tradedates_len, sink);
  // This counts every value found, because the handler sink does not filter.
  return sink.records;
}

std::int32_t MultiTableQuoteReaderBase::readByTradeDates(std::uint32_t stockId, const std::int32_t* tradedates,
                                                         std::int32_t tradedates_len, std::uint8_t* buffer,
                                                         std::uint32_t bufferLength) {
  checkList(tradedates, tradedates_len, "tradedates");
  BufferSink sink(buffer, bufferLength);
  readDates(getDBMap(), stockId, tradedates, tradedates_len, sink);
  // With a null buffer nothing is copied, but the number of day records found is still returned.
  return sink.records;
}

std::int32_t MultiTableQuoteReaderBase::readByTradeDates(std::uint32_t stockId, const std::int32_t* tradedates,
                                                         std::int32_t tradedates_len, ByteVector& out) {
  checkList(tradedates, tradedates_len, "tradedates");
  VectorSink sink(out, VectorSink::Estimate::HeaderPerRecord);
  readDates(getDBMap(), stockId, tradedates, tradedates_len, sink);
  return sink.records;
}

std::int32_t MultiTableQuoteReaderBase::readByTradeDates(std::uint32_t stockId, const std::int32_t* tradedates,
                                                         std::int32_t tradedates_len, std::ostream& out) {
  checkList(tradedates, tradedates_len, "tradedates");
  StreamSink sink(out);
  readDates(getDBMap(), stockId, tradedates, tradedates_len, sink);
  return sink.records;
}

std::int32_t MultiTableQuoteReaderBase::readByStockIds(std::uint32_t tradeDate, const std::int32_t* stockids,
                                                       std::int32_t stockids_len, ICallBackHandler* callback) {
  checkList(stockids, stockids_len, "stockids");
  checkCallback(callback);
  HandlerSink sink(*callback);
  readStocks(getDBMap(), tradeDate, stockids, stockids_len, sink);
  // Returns the summed value lengths of the values delivered, not a count of records.
  return sink.valueBytes;
}

std::int32_t MultiTableQuoteReaderBase::readByStockIds(std::uint32_t tradeDate, const std::int32_t* stockids,
                                                       std::int32_t stockids_len, std::uint8_t* buffer,
                                                       std::uint32_t bufferLength) {
  checkList(stockids, stockids_len, "stockids");
  BufferSink sink(buffer, bufferLength);
  readStocks(getDBMap(), tradeDate, stockids, stockids_len, sink);
  return sink.records;
}

std::int32_t MultiTableQuoteReaderBase::readByStockIds(std::uint32_t tradeDate, const std::int32_t* stockids,
                                                       std::int32_t stockids_len, ByteVector& out) {
  checkList(stockids, stockids_len, "stockids");
  // The estimate holds one header: with 3 stocks left and 50-byte values, the vector grows to
  // offset + 8 + 150.
  VectorSink sink(out, VectorSink::Estimate::OneHeader);
  readStocks(getDBMap(), tradeDate, stockids, stockids_len, sink);
  return sink.records;
}

std::int32_t MultiTableQuoteReaderBase::readByStockIds(std::uint32_t tradeDate, const std::int32_t* stockids,
                                                       std::int32_t stockids_len, std::ostream& out) {
  checkList(stockids, stockids_len, "stockids");
  StreamSink sink(out);
  readStocks(getDBMap(), tradeDate, stockids, stockids_len, sink);
  // Returns the bytes written to the stream, headers included, not a count of records.
  return streamBytes(sink);
}

std::int32_t MultiTableQuoteReaderBase::read(const ByteVector& key, ByteVector& out) {
  if (key.empty()) VANTIX_RAISE(CArgumentNullException, kSource, "parameter \"key\" cannot be zero length");
  // out is cleared first, so a missing table or key leaves it empty and 0 is returned.
  out.clear();
  Handle<CVKNClientDB> table = getDBMap()->getStored("");
  if (!table) return 0;
  Dbt keyItem = Util::itemOf(key.data(), key.size());
  DbValue value;
  if (DBPtrHost::get(table.get(), nullptr, &keyItem, &value) != 0) return 0;
  out.assign(value.bytes(), value.bytes() + value.size());
  return static_cast<std::int32_t>(value.size());
}

}  // namespace VKN::Vantix::IO
