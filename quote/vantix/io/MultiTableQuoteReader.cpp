/*
 * Serves the stock list and the trade-date list as whole values of one table, and reads the fast
 * cache as DayQuote records or as date-slot pairs. The four overloads of each list read share
 * readNamedValue and differ only in the ValueSink that receives the value: a handler callback, a
 * caller buffer, a vector or a stream. A missing table is treated like a missing key. The length
 * returned is the stored value's size, whatever the sink did with it.
 */
#include "quote/vantix/io/MultiTableQuoteReader.h"

#include <algorithm>
#include <cstring>

#include "quote/pub/RecordBytes.h"
#include "quote/vantix/io/QuoteTables.h"
#include "quote/vantix/util/Raise.h"

namespace VKN::Vantix::IO {

using Util::DBPtrHost;
using Util::DbValue;
using VKN::Util::CArgumentException;
using VKN::Util::CArgumentNullException;
using VKN::Util::Handle;
using VKN::VKNChunk::CSharedDBMap;
using VKN::VKNChunk::CVKNClientDB;

namespace {

constexpr const char* kSource = "io\\MultiTableQuoteReader";

// Where a whole stored value goes when its key exists.
class ValueSink {
 public:
  virtual ~ValueSink() = default;
  // Called at most once per read, and only when the key was found.
  virtual void take(const Dbt& key, const DbValue& value) = 0;
};

class HandlerValueSink final : public ValueSink {
 public:
  explicit HandlerValueSink(ICallBackHandler& handler) : handler_(handler) {}
  void take(const Dbt& key, const DbValue& value) override { handler_.onRecord(&key, &value); }

 private:
  ICallBackHandler& handler_;
};

// A null buffer copies nothing: the answer tells how long a buffer must be.
class BufferValueSink final : public ValueSink {
 public:
  BufferValueSink(std::uint8_t* buffer, std::uint32_t length) : buffer_(buffer), length_(length) {}
  void take(const Dbt&, const DbValue& value) override {
    if (!buffer_) return;
    // The value must fit whole: a larger value raises MemoryOverflowException before any byte is
    // copied.
    if (value.size() > length_) VANTIX_RAISE(MemoryOverflowException, kSource, "output buffer too small");
    std::copy_n(value.bytes(), value.size(), buffer_);
  }

 private:
  std::uint8_t* buffer_;
  std::uint32_t length_;
};

class VectorValueSink final : public ValueSink {
 public:
  explicit VectorValueSink(ByteVector& out) : out_(out) {}
  // assign replaces the vector's contents, so whatever it held before is dropped.
  void take(const Dbt&, const DbValue& value) override { out_.assign(value.bytes(), value.bytes() + value.size()); }

 private:
  ByteVector& out_;
};

class StreamValueSink final : public ValueSink {
 public:
  explicit StreamValueSink(std::ostream& out) : out_(out) {}
  void take(const Dbt&, const DbValue& value) override {
    out_.write(static_cast<const char*>(value.get_data()), value.size());
  }

 private:
  std::ostream& out_;
};

// A null handler raises CArgumentNullException before any table is opened.
ICallBackHandler& checkedHandler(ICallBackHandler* handler) {
  if (!handler) VANTIX_RAISE(CArgumentNullException, kSource, "call back handler cannot be null");
  return *handler;
}

// A whole value of the named table: its length, 0 when absent (or the table
// is: a read creates no table).
std::int32_t readNamedValue(const Handle<CSharedDBMap>& map, const char* key, ValueSink& sink) {
  Handle<CVKNClientDB> table = map->getStored("");
  if (!table) return 0;
  Dbt keyItem = Util::itemOf(key, std::strlen(key));
  DbValue value;
  if (DBPtrHost::get(table.get(), nullptr, &keyItem, &value) != 0) return 0;
  sink.take(keyItem, value);
  // This is the full stored size, even when the sink kept nothing.
  return static_cast<std::int32_t>(value.size());
}

// A value of the fast-cache table: its length, -1 when absent (or the table
// is).
std::int32_t readFastCacheValue(const Handle<CSharedDBMap>& map, const std::string& key, DbValue& value) {
  Handle<CVKNClientDB> table = map->getStored(kFastCacheTable);
  if (!table) return -1;
  Dbt keyItem = Util::itemOf(key.data(), key.size());
  // Absence gives -1 so that callers can tell a missing value from a stored empty one of length 0.
  if (DBPtrHost::get(table.get(), nullptr, &keyItem, &value) != 0) return -1;
  return static_cast<std::int32_t>(value.size());
}

}  // namespace

std::int32_t MultiTableQuoteReader::readStockList(ICallBackHandler* handler) {
  HandlerValueSink sink(checkedHandler(handler));
  return readNamedValue(getDBMap(), kStockListKey, sink);
}

std::int32_t MultiTableQuoteReader::readStockList(std::uint8_t* buffer, std::uint32_t bufferLength) {
  BufferValueSink sink(buffer, bufferLength);
  return readNamedValue(getDBMap(), kStockListKey, sink);
}

std::int32_t MultiTableQuoteReader::readStockList(ByteVector& out) {
  VectorValueSink sink(out);
  return readNamedValue(getDBMap(), kStockListKey, sink);
}

std::int32_t MultiTableQuoteReader::readStockList(std::ostream& out) {
  StreamValueSink sink(out);
  return readNamedValue(getDBMap(), kStockListKey, sink);
}

std::int32_t MultiTableQuoteReader::readTradeDates(ICallBackHandler* handler) {
  HandlerValueSink sink(checkedHandler(handler));
  return readNamedValue(getDBMap(), kTradeDatesKey, sink);
}

std::int32_t MultiTableQuoteReader::readTradeDates(std::uint8_t* buffer, std::uint32_t bufferLength) {
  BufferValueSink sink(buffer, bufferLength);
  return readNamedValue(getDBMap(), kTradeDatesKey, sink);
}

std::int32_t MultiTableQuoteReader::readTradeDates(ByteVector& out) {
  VectorValueSink sink(out);
  return readNamedValue(getDBMap(), kTradeDatesKey, sink);
}

std::int32_t MultiTableQuoteReader::readTradeDates(std::ostream& out) {
  StreamValueSink sink(out);
  return readNamedValue(getDBMap(), kTradeDatesKey, sink);
}

std::int32_t MultiTableQuoteReader::readFastCache(std::uint32_t slot, std::vector<DayQuote>& out,
                                                  const std::string& prefix) {
  // An empty prefix raises CArgumentException with no message.
  if (prefix.empty()) VANTIX_RAISE(CArgumentException, kSource);
  DbValue value;
  const std::int32_t length = readFastCacheValue(getDBMap(), fastCacheKey(prefix, slot), value);
  if (length < 0) return 0;
  // Whole records only: a shorter tail is left out.
  const std::size_t records = value.size() / DayQuote::kSize;
  // Records are appended after what out already holds. With a value 2.5 times DayQuote::kSize
  // long, 2 records are loaded, and the returned length still counts the half-record tail.
  out.reserve(out.size() + records);
  for (std::size_t i = 0; i < records; ++i) out.push_back(DayQuote::load(value.bytes() + i * DayQuote::kSize));
  return length;
}

std::int32_t MultiTableQuoteReader::readDateSlots(std::vector<DateSlot>& out, const std::string& key) {
  if (key.empty()) VANTIX_RAISE(CArgumentException, kSource);
  DbValue value;
  // A value shorter than the 4-byte count gives no slots, and so does an absent value (-1).
  if (readFastCacheValue(getDBMap(), key, value) < 4) return 0;
  const std::uint8_t* bytes = value.bytes();
  const std::uint32_t count = VKNChunk::loadLE<std::uint32_t>(bytes);
  // The layout is a little-endian uint32 count followed by 8-byte pairs of little-endian uint32s.
  // Only pairs that are both claimed and present are read: a 20-byte value with count 3 has room
  // for 2 pairs, so 2 are appended.
  const std::size_t stored = (value.size() - 4) / 8;
  for (std::size_t i = 0; i < std::min<std::size_t>(count, stored); ++i) {
    const std::uint8_t* pair = bytes + 4 + 8 * i;
    out.push_back({VKNChunk::loadLE<std::uint32_t>(pair), VKNChunk::loadLE<std::uint32_t>(pair + 4)});
  }
  return 0;
}

}  // namespace VKN::Vantix::IO
