// The indicator cache: indicator values in memory in front of an indicator
// store (IIndexReader/IIndexWriter), with the catalogue and the
// descriptors; reads ahead through the quote cache's trade dates.
//
// No lock: one cache serves one thread at a time; only the usage count is
// interlocked, so that clear and trimming never run twice at once. The
// last release drops the collaborators without flushing: callers flush.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "quote/vantix/io/CachedIndexValues.h"
#include "quote/vantix/io/IndexCacheInterface.h"
#include "quote/vantix/io/IndexCatalogue.h"
#include "qx2base/interfaces/IndicatorPackRecords.h"

namespace VKN::Vantix::IO {

class DefaultIndexCache : public virtual IIndexCache,
                          public IIndexRangeWrites,
                          public virtual IUnknownImpl<DefaultIndexCache> {
 public:
  static constexpr std::uint32_t kDefaultCapacity = 200000;
  // Share of the capacity that a trim keeps.
  static constexpr double kTrimRatio = 0.382;
  static constexpr const char* kDefaultIndexSharingName = kIndexDatabaseShareName;
  static constexpr const char* kDefaultIndexDatabaseId = "vantix.bin::vantix::DB_BTREE";

  // A loaded cache over the per-stock tables of the shared database map
  // (empty texts: the defaults) and a quote cache made from the last two
  // arguments.
  static Util::InterfaceHandle<IIndexCache> create(const std::string& sharingName, const std::string& databaseId,
                                                   const std::string& quoteSharingName,
                                                   const std::string& quoteDatabaseId);
  // The same over a quote cache the caller already has.
  static Util::InterfaceHandle<IIndexCache> create(const std::string& sharingName, const std::string& databaseId,
                                                   QuoteCacheHandle quotes);

  DefaultIndexCache() = default;

  IndexReaderHandle get_IndexReader() override { return reader_; }
  IndexReaderHandle set_IndexReader(IndexReaderHandle reader) override { return reader_.exchange(reader); }
  IndexWriterHandle get_IndexWriter() override { return writer_; }
  IndexWriterHandle set_IndexWriter(IndexWriterHandle writer) override { return writer_.exchange(writer); }
  QuoteCacheHandle get_QuoteCache() override { return quoteCache_; }
  QuoteCacheHandle set_QuoteCache(QuoteCacheHandle cache) override { return quoteCache_.exchange(cache); }
  void load() override;
  void clear_All() override;
  const IndexInfo* get_IndexInfo(const std::string& name) override;
  const IndexInfo* get_IndexInfoById(std::int32_t id) override;
  const IndexInfo* add_IndexInfo(const IndexInfo* info) override;
  IndexDescriptor* get_Latest(std::uint32_t stockId, std::uint32_t indexId) override;
  IndexDescriptor* const* get_LatestList(std::uint32_t* count) override;
  const IndexInfo* const* get_IndexInfoList(std::uint32_t* count) override;
  IndexDescriptor* set_Latest(std::uint32_t stockId, std::uint32_t indexId, std::uint32_t latestDate,
                              std::uint32_t version, bool force) override;
  void set_LatestRecord(const IndexDescriptor* record, bool force) override;
  void put_Value(std::uint32_t stockId, std::uint32_t date, std::uint32_t indexId, const std::uint8_t* data,
                 std::uint32_t len) override;
  const std::uint8_t* get_Value(std::uint32_t stockId, std::uint32_t date, std::uint32_t indexId, std::uint32_t* len,
                                std::int32_t spare, std::uint32_t prefetch) override;
  const std::uint8_t* const* get_ValuesOfStock(std::uint32_t stockId, std::uint32_t indexId, std::uint32_t* count,
                                               const std::int32_t** dates) override;
  const std::uint8_t* const* get_ValuesOfDate(std::uint32_t date, std::uint32_t indexId, std::uint32_t* count,
                                              const std::int32_t** stockIds) override;
  void mark_Pending(const IndexKey* key) override;
  const IndexKey* get_PendingKeys(std::uint32_t* count) override;
  std::int32_t flush() override;
  void clear() override;
  std::int32_t get_WriteBack() override { return writeBack_; }
  std::int32_t set_WriteBack(std::int32_t writeBack) override;
  const std::uint8_t* get_QuarterValue(std::uint32_t stockId, std::uint32_t quarter, std::uint32_t indexId,
                                       std::uint32_t* len) override;
  void put_QuarterValue(std::uint32_t stockId, std::uint32_t quarter, std::uint32_t indexId, const std::uint8_t* data,
                        std::uint32_t len) override;
  std::uint32_t get_Capacity() override { return capacity_; }
  std::uint32_t set_Capacity(std::uint32_t capacity) override;
  void get_Statistics(std::uint32_t* requests, std::uint32_t* misses, double* hit) override;
  void get_Times(std::int64_t* first, std::int64_t* second) override;
  void reset_Stock(std::uint32_t stockId, std::uint32_t date) override;
  std::int32_t remove_Values(const IndexKey* keys, std::uint32_t count) override;
  std::int32_t enter_Use() override { return usage_.fetch_add(1) + 1; }
  std::int32_t leave_Use() override { return usage_.fetch_sub(1) - 1; }

  void setRangeWrites(bool on) override { values_.setRangeWrites(on); }

  // Flushes of every indicator cache of the process so far.
  static std::uint32_t flushCount();

 private:
  void requireReader() const;
  void requireQuoteCache() const;
  // Drops the pending marks of values that will never be written; the
  // descriptors they moved forward go back before the earliest of them, so
  // that those values are calculated again.
  void forgetPending();
  void trim();
  // Looks up the keys of one walk (dates of a stock or stocks of a date),
  // fetching the missing ones in one store call.
  template <class KeyOf, class Fetch>
  const std::uint8_t* const* collectValues(const std::vector<std::uint32_t>& heads, KeyOf keyOf, Fetch fetch);

  IndexReaderHandle reader_;
  IndexWriterHandle writer_;
  QuoteCacheHandle quoteCache_;

  IndexCatalogue catalogue_;
  IndexDescriptorTable descriptors_;

  CachedIndexValues values_;  // with the eviction and the pending order (quarter values never evicted)

  std::vector<const IndexInfo*> infoList_;
  std::vector<IndexDescriptor*> latestList_;
  std::vector<IndexKey> pendingList_;
  std::vector<const std::uint8_t*> valueList_;
  std::vector<std::int32_t> headList_;  // dates or stock ids of valueList_

  std::uint32_t requests_ = 0;
  std::uint32_t misses_ = 0;
  std::atomic<std::int32_t> usage_{0};
  std::uint32_t capacity_ = kDefaultCapacity;
  std::int32_t writeBack_ = 1;
};

}  // namespace VKN::Vantix::IO
