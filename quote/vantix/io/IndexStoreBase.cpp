/*
 * Implements what the two indicator stores share: the catalogue reads and writes, the catalogue
 * encodings, putValueList and IndexRecordOutput. The reader and writer bases reach the catalogue
 * records through catalogueTable(), which the complete store supplies. Each read form fetches the
 * whole record with one get before handing out its bytes. The encoders produce the layouts that
 * IndexCatalogue and IndexDescriptorTable parse. putValueList writes a value list through one
 * cursor per table inside a transaction it renews, and IndexRecordOutput packs the results of the
 * by-date and by-stock reads.
 */
#include "quote/vantix/io/IndexStoreBase.h"

#include <algorithm>
#include <cstring>

#include "quote/db/DbFlags.h"
#include "quote/pub/RecordBytes.h"
#include "quote/vantix/util/Raise.h"
#include "quote/vantix/util/dbptrhost.h"

namespace VKN::Vantix::IO {

using Util::DBPtrHost;
using Util::DbValue;
using VKN::Util::CArgumentException;
using VKN::Util::CArgumentNullException;
using VKN::Util::Handle;
using VKN::VKNChunk::ByteAppender;
using VKN::VKNChunk::CVKNClientDB;
using VKN::VKNChunk::storeLE;

namespace {

// Exact resizes the vector to the stored length; GrowOnly enlarges only a shorter vector and
// leaves any bytes past the record untouched.
enum class VectorRule { Exact, GrowOnly };

// Reads one catalogue record; true (and the bytes in `value`) when stored.
bool readRecord(CVKNClientDB& table, const char* key, DbValue& value) {
  // The key is taken by strlen, so its terminator is not part of the stored key.
  Dbt keyItem = Util::itemOf(key, std::strlen(key));
  return DBPtrHost::get(&table, nullptr, &keyItem, &value) == 0;
}

std::int32_t lengthOf(const DbValue& value) { return static_cast<std::int32_t>(value.size()); }

void checkHandler(const ICallBackHandler* handler, const char* source) {
  if (!handler) VANTIX_RAISE(CArgumentNullException, source, "call back handler cannot be null");
}

// The handler receives the key and the value; the answer is the value's length.
std::int32_t toHandler(CVKNClientDB& table, const char* key, ICallBackHandler& handler) {
  DbValue value;
  if (!readRecord(table, key, value)) return 0;
  Dbt keyItem = Util::itemOf(key, std::strlen(key));
  handler.onRecord(&keyItem, &value);
  return lengthOf(value);
}

std::int32_t toBuffer(CVKNClientDB& table, const char* key, std::uint8_t* buffer, std::uint32_t capacity,
                      const char* source) {
  DbValue value;
  if (!readRecord(table, key, value)) return 0;
  if (buffer) {
    // A null buffer returns just the length, so a caller can size a buffer first. A buffer that is
    // too small raises before any byte is copied.
    if (capacity < value.size()) VANTIX_RAISE(MemoryOverflowException, source, "output buffer too small");
    std::copy_n(value.bytes(), value.size(), buffer);
  }
  return lengthOf(value);
}

std::int32_t toVector(CVKNClientDB& table, const char* key, ByteVector& out, VectorRule rule) {
  DbValue value;
  if (!readRecord(table, key, value)) return 0;
  // Example: with `out` at 40 bytes and a 32-byte record, Exact leaves 32 bytes, while GrowOnly
  // keeps 40 with the last 8 unchanged.
  if (rule == VectorRule::Exact || out.size() < value.size()) out.resize(value.size());
  std::copy_n(value.bytes(), value.size(), out.begin());
  return lengthOf(value);
}

std::int32_t toStream(CVKNClientDB& table, const char* key, std::ostream& out) {
  DbValue value;
  if (!readRecord(table, key, value)) return 0;
  out.write(reinterpret_cast<const char*>(value.bytes()), value.size());
  return lengthOf(value);
}

}  // namespace

// The size is the sum of 8 plus the name length per entry. Example: {3,"MA"} and {5,"KDJ"} give 10
// + 11 = 21 bytes.
ByteVector encodeNameList(const std::vector<IndexInfo>& entries) {
  std::size_t length = 0;
  for (const IndexInfo& entry : entries) length += 8 + entry.name.size();
  ByteAppender out(length);
  for (const IndexInfo& entry : entries) {
    out.field(entry.id);
    out.text(entry.name);
  }
  return out.take();
}

// The head bytes stay zero, as the vector is value-initialised, for the caller to fill. Example: 2
// records with head 1 give 33 bytes.
ByteVector encodeDescriptors(const std::vector<IndexDescriptor>& records, std::size_t head) {
  ByteVector out(head + IndexDescriptor::kSize * records.size());
  std::uint8_t* at = out.data() + head;
  for (const IndexDescriptor& record : records) {
    storeLE(at + TIndexDescriptorRecord::IndexId, record.indexId);
    storeLE(at + TIndexDescriptorRecord::StockId, record.stockId);
    storeLE(at + TIndexDescriptorRecord::LatestDate, record.latestDate);
    storeLE(at + TIndexDescriptorRecord::Version, record.version);
    at += IndexDescriptor::kSize;
  }
  return out;
}

// The returned reference borrows the cache's bytes, so it is usable only while that cache entry
// lives unchanged.
IndexValueRef cachedValue(const IndexKey& key, const IndexValueMap& cache, const char* source) {
  const auto cached = cache.find(key);
  if (cached == cache.end()) VANTIX_RAISE(CArgumentException, source, "写入参数错误,index_keys中的key在缓存中不存在");
  return {key, cached->second.data(), static_cast<std::uint32_t>(cached->second.size())};
}

std::int32_t putValueList(std::size_t count, const std::function<IndexValueRef(std::size_t)>& valueAt,
                          const std::function<CVKNClientDB&(const IndexKey&)>& tableOf,
                          const ValueTransactions& transactions, const char* source) {
  Util::ScopedCursor cursor;
  const CVKNClientDB* cursorTable = nullptr;
  std::size_t inTransaction = 0;
  std::int32_t written = 0;
  // Empty values are skipped before the transaction count is incremented, so each transaction
  // holds kValuesPerTransaction written values.
  for (std::size_t i = 0; i < count; ++i) {
    const IndexValueRef value = valueAt(i);
    if (value.length == 0) continue;
    // The renewal happens before the next value rather than after a full batch, so the last batch,
    // even a full one, is left for the caller's transaction. The cursor is closed first because a
    // cursor must not outlive its transaction, and clearing cursorTable forces a fresh cursor in
    // the new transaction.
    if (inTransaction == kValuesPerTransaction) {
      cursor.close();
      cursorTable = nullptr;
      transactions.renew();
      inTransaction = 0;
    }
    CVKNClientDB& table = tableOf(value.key);
    // A new cursor is opened only when the table changes, so consecutive values of the same table
    // share one cursor.
    if (&table != cursorTable) {
      cursor.close();
      cursorTable = &table;
      if (const int result = table.cursor(transactions.current(), cursor.out(), 0))
        Util::raiseWriteFailure(source, __LINE__, result);
    }
    const DayKey stored = storedKey(value.key);
    Dbt keyItem = stored.item();
    Dbt valueItem = Util::itemOf(value.data, value.length);
    if (const int result = cursor.get()->put(&keyItem, &valueItem, VKNChunk::DbFlags::kCursorPutReplace))
      Util::raiseWriteFailure(source, __LINE__, result);
    ++written;
    ++inTransaction;
  }
  return written;
}

// Example: on an empty vector a 12-byte value makes a 20-byte record, so the vector grows to 2000
// bytes and the next 99 records of that size fit without resizing.
void IndexRecordOutput::append(std::uint32_t head, const std::uint8_t* value, std::uint32_t length) {
  const std::size_t recordSize = std::size_t{8} + length;
  const std::size_t end = end_ + recordSize;
  while (out_.size() < end) out_.resize(out_.size() + 100 * recordSize);
  storeLE(out_.data() + end_, head);
  storeLE(out_.data() + end_ + 4, length);
  std::copy_n(value, length, out_.data() + end_ + 8);
  end_ = end;
  ++records_;
}

// Cuts off the unused growth and answers the number of records appended.
std::int32_t IndexRecordOutput::finish() {
  out_.resize(end_);
  return records_;
}

// A null handler raises before the table is read.
std::int32_t IndexReaderBase::readNameList(ICallBackHandler* handler) {
  checkHandler(handler, sourcePath());
  return toHandler(*catalogueTable(), kIndexNameListKey, *handler);
}

std::int32_t IndexReaderBase::readNameList(std::uint8_t* buffer, std::uint32_t capacity) {
  return toBuffer(*catalogueTable(), kIndexNameListKey, buffer, capacity, sourcePath());
}

std::int32_t IndexReaderBase::readNameList(ByteVector& out) {
  return toVector(*catalogueTable(), kIndexNameListKey, out, VectorRule::Exact);
}

std::int32_t IndexReaderBase::readNameList(std::ostream& out) {
  return toStream(*catalogueTable(), kIndexNameListKey, out);
}

std::int32_t IndexReaderBase::readDescriptorList(ICallBackHandler* handler) {
  checkHandler(handler, sourcePath());
  return toHandler(*catalogueTable(), kIndexDescriptorListKey, *handler);
}

std::int32_t IndexReaderBase::readDescriptorList(std::uint8_t* buffer, std::uint32_t capacity) {
  return toBuffer(*catalogueTable(), kIndexDescriptorListKey, buffer, capacity, sourcePath());
}

std::int32_t IndexReaderBase::readDescriptorList(ByteVector& out) {
  return toVector(*catalogueTable(), kIndexDescriptorListKey, out, VectorRule::GrowOnly);
}

std::int32_t IndexReaderBase::readDescriptorList(std::ostream& out) {
  return toStream(*catalogueTable(), kIndexDescriptorListKey, out);
}

void IndexReaderBase::checkList(const std::uint32_t* list, std::uint32_t length, const char* name) const {
  if (!list) VANTIX_RAISE(CArgumentNullException, sourcePath(), "%s不能为空", name);
  if (length == 0) VANTIX_RAISE(CArgumentException, sourcePath(), "%s_len不能为0", name);
}

std::int32_t IndexWriterBase::putNameList(const std::vector<IndexInfo>& entries) {
  const ByteVector bytes = encodeNameList(entries);
  store(kIndexNameListKey, bytes.data(), bytes.size());
  return static_cast<std::int32_t>(bytes.size());
}

std::int32_t IndexWriterBase::putDescriptorList(const std::vector<IndexDescriptor>& records) {
  const ByteVector bytes = encodeDescriptors(records);
  store(kIndexDescriptorListKey, bytes.data(), bytes.size());
  return static_cast<std::int32_t>(bytes.size());
}

// The bytes are stored as given, without any check of their layout.
std::int32_t IndexWriterBase::putNameListBytes(const std::uint8_t* input, std::uint32_t input_len) {
  if (!input) VANTIX_RAISE(CArgumentNullException, sourcePath(), "input cannot be null");
  if (input_len == 0) VANTIX_RAISE(CArgumentException, sourcePath(), "input_len must be positive number");
  store(kIndexNameListKey, input, input_len);
  return static_cast<std::int32_t>(input_len);
}

std::int32_t IndexWriterBase::putDescriptorListBytes(const std::uint8_t* input, std::uint32_t input_len) {
  if (!input) VANTIX_RAISE(CArgumentNullException, sourcePath(), "input cannot be null");
  if (input_len == 0) VANTIX_RAISE(CArgumentException, sourcePath(), "input_len must be positive number");
  store(kIndexDescriptorListKey, input, input_len);
  return static_cast<std::int32_t>(input_len);
}

// The put passes no transaction.
void IndexWriterBase::store(const char* key, const std::uint8_t* data, std::size_t length) {
  Handle<CVKNClientDB> table = catalogueTable();
  Dbt keyItem = Util::itemOf(key, std::strlen(key));
  Dbt valueItem = Util::itemOf(data, length);
  DBPtrHost::put(table.get(), nullptr, &keyItem, &valueItem);
}

}  // namespace VKN::Vantix::IO
