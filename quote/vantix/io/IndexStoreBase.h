// What the two indicator stores share: the catalogue reads and writes (the
// same records under the same keys; only the table differs), the record
// output of readByDates/readByStocks, and the catalogue encodings.
//
// Only bases: a complete store adds where its catalogue lies, its value
// reads and writes, and IUnknownImpl.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "quote/db/VKNClientDB.h"
#include "quote/pub/Handle.h"
#include "quote/vantix/io/DayKey.h"
#include "quote/vantix/io/IndexInterfaces.h"

namespace VKN::Vantix::IO {

// The stored form of an IndexKey: a day key whose third field is the
// indicator id.
inline DayKey storedKey(const IndexKey& key) { return DayKey(key.date, key.stockId, key.indexId); }

// The index name list: per entry u32 id, u32 name length, name bytes.
ByteVector encodeNameList(const std::vector<IndexInfo>& entries);
// Descriptors as 16-byte records back to back, after `head` bytes of room.
ByteVector encodeDescriptors(const std::vector<IndexDescriptor>& records, std::size_t head = 0);

// The cached value of a key as a writer takes it; raises `source`'s
// CArgumentException "写入参数错误,index_keys中的key在缓存中不存在" for a key
// the cache does not hold.
IndexValueRef cachedValue(const IndexKey& key, const IndexValueMap& cache, const char* source);

// The transaction putValueList puts in, and its renewal, which commits what
// was put and begins the next.
struct ValueTransactions {
  std::function<DbTxn*()> current;
  std::function<void()> renew;
};

// Puts `count` values (valueAt(i); an empty one is passed over) through one
// cursor per table (`tableOf` names a value's table), renewing the
// transaction after every kValuesPerTransaction values. Answers the number
// put. A put that fails raises `source`'s write failure; the caller ends the
// transaction in force.
std::int32_t putValueList(std::size_t count, const std::function<IndexValueRef(std::size_t)>& valueAt,
                          const std::function<VKNChunk::CVKNClientDB&(const IndexKey&)>& tableOf,
                          const ValueTransactions& transactions, const char* source);

// Builds the output of a record read from the start of `out`: records of
// (u32 head, u32 L, L bytes). While the vector is too short for the next
// record it grows by 100 records of that size; finish() cuts it to the
// records written.
class IndexRecordOutput {
 public:
  explicit IndexRecordOutput(ByteVector& out) : out_(out) {}

  void append(std::uint32_t head, const std::uint8_t* value, std::uint32_t length);
  std::int32_t finish();

 private:
  ByteVector& out_;
  std::size_t end_ = 0;
  std::int32_t records_ = 0;
};

class IndexReaderBase : public virtual IIndexReader {
 public:
  std::int32_t readNameList(ICallBackHandler* handler) override;
  std::int32_t readNameList(std::uint8_t* buffer, std::uint32_t capacity) override;
  std::int32_t readNameList(ByteVector& out) override;
  std::int32_t readNameList(std::ostream& out) override;
  std::int32_t readDescriptorList(ICallBackHandler* handler) override;
  std::int32_t readDescriptorList(std::uint8_t* buffer, std::uint32_t capacity) override;
  std::int32_t readDescriptorList(ByteVector& out) override;
  std::int32_t readDescriptorList(std::ostream& out) override;
  std::int32_t reserved10(std::int32_t, std::int32_t) override { return 0; }

 protected:
  IndexReaderBase() = default;

  // The database holding the catalogue records; the source path of the
  // complete reader's exceptions.
  virtual VKN::Util::Handle<VKNChunk::CVKNClientDB> catalogueTable() const = 0;
  virtual const char* sourcePath() const = 0;

  // Throws the reader's "%s不能为空" / "%s_len不能为0" for a missing list.
  void checkList(const std::uint32_t* list, std::uint32_t length, const char* name) const;
};

class IndexWriterBase : public virtual IIndexWriter {
 public:
  std::int32_t putNameList(const std::vector<IndexInfo>& entries) override;
  std::int32_t putNameListBytes(const std::uint8_t* input, std::uint32_t input_len) override;
  std::int32_t putDescriptorList(const std::vector<IndexDescriptor>& records) override;
  std::int32_t putDescriptorListBytes(const std::uint8_t* input, std::uint32_t input_len) override;

 protected:
  IndexWriterBase() = default;

  virtual VKN::Util::Handle<VKNChunk::CVKNClientDB> catalogueTable() const = 0;
  virtual const char* sourcePath() const = 0;

 private:
  void store(const char* key, const std::uint8_t* data, std::size_t length);
};

}  // namespace VKN::Vantix::IO
