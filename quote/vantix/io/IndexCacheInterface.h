// IIndexCache: indicator values in memory, keyed by (date, stock,
// indicator), in front of an indicator store; the catalogue of indicators
// (ids and upper-case names) and, per indicator and stock, the descriptor
// that says through which date values are stored. Values are written back
// lazily (flush) and evicted oldest first when the cache outgrows its
// capacity. Operation order is slot order.
//
// Returned arrays belong to the cache and stay valid until the next call of
// the operation that filled them, or clear_All. A value pointer stays valid
// until that value is replaced or leaves the cache: never keep one across a
// call that may trim (the value reads and writes, set_Capacity).
// Operations that need the reader raise CNullPointerException
// "IndexReader 还没有赋值" when none is set.
#pragma once

#include <cstdint>
#include <string>

#include "quote/vantix/io/IndexInterfaces.h"
#include "quote/vantix/io/QuoteCacheInterface.h"
#include "quote/vantix/util/InterfaceHandle.h"

namespace VKN::Vantix::IO {

using IndexReaderHandle = Util::InterfaceHandle<IIndexReader>;
using IndexWriterHandle = Util::InterfaceHandle<IIndexWriter>;
using QuoteCacheHandle = Util::InterfaceHandle<IQuoteCache>;

struct IIndexCache : public virtual BaseInterface::IUnknown {
  virtual IndexReaderHandle get_IndexReader() = 0;
  virtual IndexReaderHandle set_IndexReader(IndexReaderHandle reader) = 0;
  virtual IndexWriterHandle get_IndexWriter() = 0;
  virtual IndexWriterHandle set_IndexWriter(IndexWriterHandle writer) = 0;
  virtual QuoteCacheHandle get_QuoteCache() = 0;
  virtual QuoteCacheHandle set_QuoteCache(QuoteCacheHandle cache) = 0;
  // Reads the catalogue and the descriptors from the store and registers
  // the built-in indicator names.
  virtual void load() = 0;
  // Empties catalogue, descriptors, values and pending keys.
  virtual void clear_All() = 0;
  virtual const IndexInfo* get_IndexInfo(const std::string& name) = 0;
  virtual const IndexInfo* get_IndexInfoById(std::int32_t id) = 0;
  // The entry of info's name, registered under the next id when new (the
  // given id is ignored).
  virtual const IndexInfo* add_IndexInfo(const IndexInfo* info) = 0;
  virtual IndexDescriptor* get_Latest(std::uint32_t stockId, std::uint32_t indexId) = 0;
  virtual IndexDescriptor* const* get_LatestList(std::uint32_t* count) = 0;
  virtual const IndexInfo* const* get_IndexInfoList(std::uint32_t* count) = 0;
  // Creates the descriptor, or overwrites it unless (without force) it is
  // later and of at least the version given.
  virtual IndexDescriptor* set_Latest(std::uint32_t stockId, std::uint32_t indexId, std::uint32_t latestDate,
                                      std::uint32_t version, bool force) = 0;
  virtual void set_LatestRecord(const IndexDescriptor* record, bool force) = 0;
  // Caches the value (its first byte becomes the value tag), marks it
  // pending and moves the descriptor forward to the date.
  virtual void put_Value(std::uint32_t stockId, std::uint32_t date, std::uint32_t indexId, const std::uint8_t* data,
                         std::uint32_t len) = 0;
  // The cached value, or on a miss the values of up to `prefetch` trade
  // dates from `date` on, read from the store in one call.
  virtual const std::uint8_t* get_Value(std::uint32_t stockId, std::uint32_t date, std::uint32_t indexId,
                                        std::uint32_t* len, std::int32_t spare, std::uint32_t prefetch) = 0;
  // The values of every trade date from the stock's listing on / of every
  // stock on one date (null entries where none is stored), with the dates /
  // stock ids through the last argument.
  virtual const std::uint8_t* const* get_ValuesOfStock(std::uint32_t stockId, std::uint32_t indexId,
                                                       std::uint32_t* count, const std::int32_t** dates) = 0;
  virtual const std::uint8_t* const* get_ValuesOfDate(std::uint32_t date, std::uint32_t indexId, std::uint32_t* count,
                                                      const std::int32_t** stockIds) = 0;
  // Marks a cached value changed in place; a key the cache does not hold is
  // passed over.
  virtual void mark_Pending(const IndexKey* key) = 0;
  virtual const IndexKey* get_PendingKeys(std::uint32_t* count) = 0;
  // Writes the changed catalogue, the pending values and the changed
  // descriptors; 0.
  virtual std::int32_t flush() = 0;
  // Drops every value and pending mark unless another clear or trim runs.
  // The descriptors of dropped pending values go back before the earliest
  // of them (so are those of a trim with write-back off).
  virtual void clear() = 0;
  virtual std::int32_t get_WriteBack() = 0;
  virtual std::int32_t set_WriteBack(std::int32_t writeBack) = 0;
  // Values under a quarter code (year x 10 + quarter), never evicted.
  virtual const std::uint8_t* get_QuarterValue(std::uint32_t stockId, std::uint32_t quarter, std::uint32_t indexId,
                                               std::uint32_t* len) = 0;
  virtual void put_QuarterValue(std::uint32_t stockId, std::uint32_t quarter, std::uint32_t indexId,
                                const std::uint8_t* data, std::uint32_t len) = 0;
  virtual std::uint32_t get_Capacity() = 0;
  virtual std::uint32_t set_Capacity(std::uint32_t capacity) = 0;
  virtual void get_Statistics(std::uint32_t* requests, std::uint32_t* misses, double* hit) = 0;
  virtual void get_Times(std::int64_t* first, std::int64_t* second) = 0;
  // Moves the stock's descriptors (and the composite packs' of every
  // stock) back to `date` where they are later.
  virtual void reset_Stock(std::uint32_t stockId, std::uint32_t date) = 0;
  virtual std::int32_t remove_Values(const IndexKey* keys, std::uint32_t count) = 0;
  virtual std::int32_t enter_Use() = 0;
  virtual std::int32_t leave_Use() = 0;

 protected:
  ~IIndexCache() = default;
};

// A face of an indicator cache for the engine's range forms, which put the
// values of each (stock, indicator) in ascending date order: while range
// writes are on, the cache may keep such values back to back instead of one
// map entry each. Nothing the cache shows changes with it.
struct IIndexRangeWrites {
  virtual void setRangeWrites(bool on) = 0;

 protected:
  ~IIndexRangeWrites() = default;
};

}  // namespace VKN::Vantix::IO
