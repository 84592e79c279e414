/*
 * Implements the indicator cache behind IIndexCache. create wires one shared database map into a
 * reader and a writer, attaches a quote cache, and loads the catalogue and descriptors from the
 * store. A read checks the values in memory first. On a miss it fetches a run of trade dates, or
 * all stocks of one date, in a single store call, and decodes the returned (head, length, bytes)
 * records into the cache. Writes land in memory, move descriptors forward and may be marked
 * pending; flush writes the catalogue, the pending values and the descriptors inside one
 * transaction. trim runs after most calls and evicts down to a share of the capacity, but only
 * when no other user holds the cache.
 */
#include "quote/vantix/io/DefaultIndexCache.h"

#include "quote/pub/DataSourceIds.h"

#include <algorithm>
#include <chrono>
#include <unordered_map>

#include "quote/db/DbFlags.h"
#include "quote/db/SharedDB.h"
#include "quote/pub/Diagnostics.h"
#include "quote/pub/RecordBytes.h"
#include "quote/vantix/io/DefaultIndexWriter.h"
#include "quote/vantix/io/DefaultQuoteCache.h"
#include "quote/vantix/io/MultiTableIndexReader.h"
#include "quote/vantix/io/MultiTableIndexWriter.h"
#include "quote/vantix/util/Raise.h"

namespace VKN::Vantix::IO {

using VKN::Util::CArgumentException;
using VKN::Util::CArgumentNullException;
using VKN::Util::CNullPointerException;
using VKN::Util::Handle;
using VKN::VKNChunk::CSharedDBMap;
using VKN::VKNChunk::loadLE;
namespace DbFlags = VKN::VKNChunk::DbFlags;

namespace {

constexpr const char* kSource = "io\\DefaultIndexCache";
// Room reserved for a catalogue record or a batch of read values.
constexpr std::size_t kReadReserve = 102400;
// The two composite packs whose descriptors a reset of any stock moves back.
constexpr const char* kEveryStockPacks[] = {kSectorCommonPackName.Utf8, kIndexCommonPackName.Utf8};

// Counts flushes across every DefaultIndexCache in the process. The count numbers the diagnostic
// lines, and every 1000th flush of a single-database writer also syncs that database.
std::atomic<std::uint32_t> flushes{0};

// Holds the usage count for one clear or trim; `alone` when nobody else does.
class UsageScope {
 public:
  // enter_Use returns the count after incrementing, so 1 means this scope is the only user. The
  // destructor always decrements, even when the guarded body throws.
  explicit UsageScope(IIndexCache& cache) : cache_(cache), alone(cache.enter_Use() == 1) {}
  ~UsageScope() { cache_.leave_Use(); }
  UsageScope(const UsageScope&) = delete;
  UsageScope& operator=(const UsageScope&) = delete;

 private:
  IIndexCache& cache_;

 public:
  const bool alone;
};

// Walks the records of a record read: (u32 head, u32 L, L bytes).
template <class Take>
void forEachRecord(const ByteVector& records, Take take) {
  std::size_t at = 0;
  // The walk stops when fewer than 8 bytes remain, or at the first record whose length runs past
  // the buffer, so a truncated tail is never read. Example: 20 bytes holding a head, length 8 and
  // 8 bytes give one take call and leave 4 bytes unread.
  while (records.size() - at >= 8) {
    const auto head = loadLE<std::uint32_t>(records.data() + at);
    const auto length = loadLE<std::uint32_t>(records.data() + at + 4);
    at += 8;
    // length is checked against the bytes that remain, not by adding it to at, so a huge length
    // cannot overflow the sum.
    if (length > records.size() - at) break;
    take(head, records.data() + at, length);
    at += length;
  }
}

}  // namespace

Util::InterfaceHandle<IIndexCache> DefaultIndexCache::create(const std::string& sharingName,
                                                             const std::string& databaseId,
                                                             const std::string& quoteSharingName,
                                                             const std::string& quoteDatabaseId) {
  return create(sharingName, databaseId, DefaultQuoteCache::create(quoteSharingName, quoteDatabaseId));
}

Util::InterfaceHandle<IIndexCache> DefaultIndexCache::create(const std::string& sharingName,
                                                             const std::string& databaseId, QuoteCacheHandle quotes) {
  // Empty names select the defaults. The reader and the writer below are given the same map
  // handle.
  Handle<CSharedDBMap> map = new CSharedDBMap(sharingName.empty() ? kDefaultIndexSharingName : sharingName,
                                              databaseId.empty() ? kDefaultIndexDatabaseId : databaseId);
  Util::InterfaceHandle<MultiTableIndexReader> reader = new MultiTableIndexReader;
  reader->setDBMap(map);
  Util::InterfaceHandle<MultiTableIndexWriter> writer = new MultiTableIndexWriter;
  writer->setDBMap(map);
  Util::InterfaceHandle<DefaultIndexCache> cache = new DefaultIndexCache;
  cache->set_IndexReader(reader);
  cache->set_IndexWriter(writer);
  cache->set_QuoteCache(quotes);
  // load needs the reader set just above. It clears the cache and rereads everything from the
  // store.
  cache->load();
  return cache;
}

std::uint32_t DefaultIndexCache::flushCount() { return flushes.load(); }

void DefaultIndexCache::requireReader() const {
  if (!reader_) VANTIX_RAISE(CNullPointerException, kSource, "IndexReader 还没有赋值");
}

void DefaultIndexCache::requireQuoteCache() const {
  if (!quoteCache_) VANTIX_RAISE(CNullPointerException, kSource, "QuoteCache 还没有赋值");
}

void DefaultIndexCache::load() {
  requireReader();
  clear_All();
  ByteVector names;
  names.reserve(kReadReserve);
  if (const std::int32_t length = reader_->readNameList(names); length > 0)
    catalogue_.parse(names.data(), static_cast<std::size_t>(length));
  // The flag is reset after parsing, so that merely reading the stored names does not cause a
  // rewrite at the next flush.
  catalogue_.changed = false;

  ByteVector records;
  records.reserve(kReadReserve);
  if (const std::int32_t length = reader_->readDescriptorList(records); length > 0)
    catalogue_.reserveId(descriptors_.parse(records.data(), static_cast<std::size_t>(length)));

  // Every data-source identifier is registered, in table order.
  for (const std::string_view name : VKNChunk::kDataSourceIds) {
    // add_IndexInfo reads only the name, so the -1 id is never used. Built-ins go through the same
    // checks as a caller's addition.
    const IndexInfo builtIn{-1, std::string(name)};
    add_IndexInfo(&builtIn);
  }
}

// Empties the catalogue, descriptors and values without writing anything; pending values are
// dropped without being forgotten first. Arrays handed out earlier by the list getters must no
// longer be used.
void DefaultIndexCache::clear_All() {
  catalogue_.clear();
  descriptors_.clear();
  values_.clear();
  infoList_.clear();
  latestList_.clear();
  pendingList_.clear();
  valueList_.clear();
  headList_.clear();
}

const IndexInfo* DefaultIndexCache::get_IndexInfo(const std::string& name) {
  requireReader();
  if (name.empty()) VANTIX_RAISE(CArgumentException, kSource, "index_name不能为空字符串");
  // The name passes through upperCased before the lookup. An empty name raises rather than
  // returning null.
  return catalogue_.find(upperCased(name));
}

const IndexInfo* DefaultIndexCache::get_IndexInfoById(std::int32_t id) {
  requireReader();
  return catalogue_.findById(id);
}

const IndexInfo* DefaultIndexCache::add_IndexInfo(const IndexInfo* info) {
  requireReader();
  if (!info) VANTIX_RAISE(CArgumentNullException, kSource, "index_info 参数不能为空");
  if (info->name.empty()) VANTIX_RAISE(CArgumentException, kSource, "index_info->name不能为空");
  // An id that still has descriptors may still have values: never reused.
  return catalogue_.add(info->name,
                        [this](std::int32_t id) { return descriptors_.describes(static_cast<std::uint32_t>(id)); });
}

IndexDescriptor* DefaultIndexCache::get_Latest(std::uint32_t stockId, std::uint32_t indexId) {
  requireReader();
  // The arguments are in the order (stockId, indexId), but the table is keyed as (indexId,
  // stockId).
  return descriptors_.find(indexId, stockId);
}

IndexDescriptor* const* DefaultIndexCache::get_LatestList(std::uint32_t* count) {
  // The list is rebuilt on every call, so the returned array stays valid only until the next call
  // or clear_All. An empty table gives null and count 0.
  latestList_ = descriptors_.list();
  if (count) *count = static_cast<std::uint32_t>(latestList_.size());
  return latestList_.empty() ? nullptr : latestList_.data();
}

const IndexInfo* const* DefaultIndexCache::get_IndexInfoList(std::uint32_t* count) {
  infoList_.clear();
  for (const IndexInfo& entry : catalogue_.entries()) infoList_.push_back(&entry);
  if (count) *count = static_cast<std::uint32_t>(infoList_.size());
  return infoList_.empty() ? nullptr : infoList_.data();
}

IndexDescriptor* DefaultIndexCache::set_Latest(std::uint32_t stockId, std::uint32_t indexId, std::uint32_t latestDate,
                                               std::uint32_t version, bool force) {
  requireReader();
  // The record is built as {indexId, stockId, latestDate, version}, and force is passed through to
  // the table.
  return descriptors_.set({indexId, stockId, latestDate, version}, force);
}

void DefaultIndexCache::set_LatestRecord(const IndexDescriptor* record, bool force) {
  requireReader();
  if (!record) VANTIX_RAISE(CArgumentNullException, kSource, "index_descriptor 参数不能为空");
  descriptors_.set(*record, force);
}

void DefaultIndexCache::forgetPending() {
  for (const IndexKey& key : values_.forgetPending()) {
    IndexDescriptor* descriptor = descriptors_.find(key.indexId, key.stockId);
    // Only descriptors at or past the value's date move back, and date 0 stays 0 instead of
    // wrapping. Example: a pending value dated 20240105 moves latestDate 20240110 to 20240104. The
    // minus one is numeric, not a calendar step, which is enough for the comparison.
    if (!descriptor || descriptor->latestDate < key.date) continue;
    descriptor->latestDate = key.date > 0 ? key.date - 1 : 0;
    // Setting changed makes the next flush write the moved descriptor.
    descriptors_.changed = true;
  }
}

void DefaultIndexCache::put_Value(std::uint32_t stockId, std::uint32_t date, std::uint32_t indexId,
                                  const std::uint8_t* data, std::uint32_t len) {
  requireReader();
  if (!data) VANTIX_RAISE(CArgumentNullException, kSource, "index_value 不能为空");
  if (len == 0) VANTIX_RAISE(CArgumentException, kSource, "input_len 不能为0");
  if (indexId == 0) VANTIX_RAISE(CArgumentException, kSource, "指标id 不能为0");
  // The value is stored under kIndexValueTag, and the descriptor table is then given its date. The
  // trim that follows may flush or evict, so pointers from earlier reads may no longer hold.
  values_.put({date, stockId, indexId}, data, len, kIndexValueTag);
  descriptors_.advance(indexId, stockId, date);
  trim();
}

const std::uint8_t* DefaultIndexCache::get_Value(std::uint32_t stockId, std::uint32_t date, std::uint32_t indexId,
                                                 std::uint32_t* len, std::int32_t, std::uint32_t prefetch) {
  requireReader();
  requireQuoteCache();
  // Trimming before the lookup rather than after keeps the pointer returned below from being
  // evicted by this same call.
  trim();
  ++requests_;
  if (len) *len = 0;
  const IndexKey key{date, stockId, indexId};
  if (const auto cached = values_.find(key)) {
    // A cached entry without data is a known absence: it answers null without going to the store.
    if (!cached->data) return nullptr;
    if (len) *len = cached->length;
    return cached->data;
  }
  // prefetch 0 means cache only: a miss returns null and is not counted in misses_.
  if (prefetch == 0) return nullptr;
  ++misses_;
  std::uint32_t dateCount = 0;
  const std::int32_t* tradeDates = quoteCache_->get_TradeDates(&dateCount);
  const std::int32_t position = quoteCache_->get_TradeDateIndex(static_cast<std::int32_t>(date));
  if (position < 0 || static_cast<std::uint32_t>(position) >= dateCount) return nullptr;
  // The read covers up to prefetch trade dates, starting at this date's position. Example: with
  // 250 trade dates, a date at position 240 and prefetch 20, only the last 10 dates are read. A
  // date with no position is never read.
  const std::uint32_t n = std::min(dateCount - static_cast<std::uint32_t>(position), prefetch);
  const std::vector<std::uint32_t> dates(tradeDates + position, tradeDates + position + n);
  ByteVector records;
  records.reserve(kReadReserve);
  reader_->readByDates(stockId, indexId, dates.data(), n, records);
  forEachRecord(records, [&](std::uint32_t head, const std::uint8_t* data, std::uint32_t length) {
    // Zero-length records are skipped, so those dates stay uncached and are asked for again on the
    // next miss.
    if (length > 0) values_.takeStored({head, stockId, indexId}, data, length);
  });
  // The requested key is looked up again. If the store had no record for it, the result is null.
  const auto result = values_.find(key);
  if (!result || !result->data) return nullptr;
  if (len) *len = result->length;
  return result->data;
}

template <class KeyOf, class Fetch>
const std::uint8_t* const* DefaultIndexCache::collectValues(const std::vector<std::uint32_t>& heads, KeyOf keyOf,
                                                            Fetch fetch) {
  // valueList_ and headList_ are appended to, not cleared, so callers clear them first. The result
  // has one slot per head, in order, with nullptr where neither the cache nor the store holds a
  // value.
  std::vector<std::uint32_t> missing;
  std::unordered_map<std::uint32_t, std::size_t> positions;
  valueList_.reserve(heads.size());
  headList_.reserve(heads.size());
  for (const std::uint32_t head : heads) {
    headList_.push_back(static_cast<std::int32_t>(head));
    if (const auto cached = values_.find(keyOf(head))) {
      valueList_.push_back(cached->data);
    } else {
      missing.push_back(head);
      // emplace keeps the first position of a duplicate head, so a later duplicate's slot stays
      // null.
      positions.emplace(head, valueList_.size());
      valueList_.push_back(nullptr);
    }
  }
  if (!missing.empty()) {
    // One miss is counted per call, however many heads were missing, and all of them go to the
    // store in one fetch.
    ++misses_;
    ByteVector records;
    records.reserve(kReadReserve);
    fetch(missing, records);
    forEachRecord(records, [&](std::uint32_t head, const std::uint8_t* data, std::uint32_t length) {
      const auto at = positions.find(head);
      // Records that are empty, or whose head was not asked for, are ignored.
      if (length == 0 || at == positions.end()) return;
      valueList_[at->second] = values_.takeStored(keyOf(head), data, length).data;
    });
  }
  return valueList_.data();
}

const std::uint8_t* const* DefaultIndexCache::get_ValuesOfStock(std::uint32_t stockId, std::uint32_t indexId,
                                                                std::uint32_t* count, const std::int32_t** dates) {
  requireReader();
  requireQuoteCache();
  if (!count) VANTIX_RAISE(CArgumentException, kSource, "output_len 不能为NULL");
  std::uint32_t dateCount = 0;
  const std::int32_t* tradeDates = quoteCache_->get_TradeDates(&dateCount);
  std::int32_t start = 0;
  if (const StockEntry* stock = quoteCache_->get_Stock(static_cast<std::int32_t>(stockId))) {
    start = quoteCache_->get_TradeDateIndex(stock->listingDate);
    // A listing date earlier than the first trade date starts the walk at 0, as does a stock the
    // quote cache does not know.
    if (dateCount > 0 && stock->listingDate < tradeDates[0]) start = 0;
  }
  // The trim runs before the lists are cleared and refilled, so it cannot evict the values about
  // to be returned.
  trim();
  valueList_.clear();
  headList_.clear();
  *count = 0;
  if (dates) *dates = nullptr;
  ++requests_;
  // A listing date with no position, or an empty calendar, gives count 0 and null.
  if (start < 0 || dateCount == 0) return nullptr;

  const std::vector<std::uint32_t> walk(tradeDates + start, tradeDates + dateCount);
  const std::uint8_t* const* values = collectValues(
      walk,
      [&](std::uint32_t date) {
        return IndexKey{date, stockId, indexId};
      },
      [&](const std::vector<std::uint32_t>& missing, ByteVector& out) {
        reader_->readByDates(stockId, indexId, missing.data(), static_cast<std::uint32_t>(missing.size()), out);
      });
  *count = static_cast<std::uint32_t>(walk.size());
  if (dates) *dates = headList_.data();
  return values;
}

const std::uint8_t* const* DefaultIndexCache::get_ValuesOfDate(std::uint32_t date, std::uint32_t indexId,
                                                               std::uint32_t* count, const std::int32_t** stockIds) {
  requireReader();
  requireQuoteCache();
  if (!count) VANTIX_RAISE(CArgumentException, kSource, "output_len 不能为NULL");
  trim();
  std::uint32_t stockCount = 0;
  const StockEntry* stocks = quoteCache_->get_Stocks(&stockCount);
  valueList_.clear();
  headList_.clear();
  *count = 0;
  if (stockIds) *stockIds = nullptr;
  ++requests_;
  if (stockCount == 0 || !stocks) return nullptr;

  std::vector<std::uint32_t> walk;
  walk.reserve(stockCount);
  // Every stock of the quote cache is walked, in its order.
  for (std::uint32_t i = 0; i < stockCount; ++i) walk.push_back(static_cast<std::uint32_t>(stocks[i].id));
  const std::uint8_t* const* values = collectValues(
      walk,
      [&](std::uint32_t stockId) {
        return IndexKey{date, stockId, indexId};
      },
      [&](const std::vector<std::uint32_t>& missing, ByteVector& out) {
        reader_->readByStocks(date, indexId, missing.data(), static_cast<std::uint32_t>(missing.size()), out);
      });
  *count = stockCount;
  if (stockIds) *stockIds = headList_.data();
  return values;
}

void DefaultIndexCache::mark_Pending(const IndexKey* key) {
  requireReader();
  if (!key) VANTIX_RAISE(CArgumentNullException, kSource, "idx不能为空");
  // Only a value the cache holds can be written: a key without one would
  // make every later flush fail.
  values_.markPending(*key);
}

const IndexKey* DefaultIndexCache::get_PendingKeys(std::uint32_t* count) {
  requireReader();
  // The list is rebuilt on every call and is valid until the next one.
  pendingList_ = values_.pendingKeys();
  if (count) *count = static_cast<std::uint32_t>(pendingList_.size());
  return pendingList_.empty() ? nullptr : pendingList_.data();
}

std::int32_t DefaultIndexCache::flush() {
  requireReader();
  if (!writer_) VANTIX_RAISE(CArgumentNullException, kSource, "IndexWriter 还没有赋值");
  // The transaction opens before anything is written. The catalogue, then the pending values, then
  // the descriptors go in, in that order.
  writer_->beginTransaction(DbFlags::kTxnNoSync);
  // The item count is taken before writing, for the diagnostic line.
  const auto items = static_cast<std::uint32_t>(values_.pendingCount());
  const auto started = std::chrono::steady_clock::now();
  const std::uint32_t number = ++flushes;
  VKN::Util::diag("index cache flushing(%u)...", number);
  VKN::Util::diagFlush();

  if (catalogue_.changed) {
    const ByteVector names = catalogue_.encode();
    writer_->putNameListBytes(names.data(), static_cast<std::uint32_t>(names.size()));
  }
  if (values_.pendingCount() > 0) writer_->putSortedValues(values_.pendingValues());
  if (descriptors_.changed) {
    const ByteVector records = descriptors_.encode();
    if (!records.empty()) writer_->putDescriptorListBytes(records.data(), static_cast<std::uint32_t>(records.size()));
  }
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  VKN::Util::diag("ok(%u ms, %u items)\n", static_cast<std::uint32_t>(elapsed), items);
  VKN::Util::diagFlush();
  // On every 1000th flush in the process, and only when the writer is a DefaultIndexWriter, its
  // client database is synced before the commit.
  if (auto* single = dynamic_cast<DefaultIndexWriter*>(writer_.get()); single && number % 1000 == 0)
    single->getClientDB()->sync(0);
  writer_->commitTransaction(DbFlags::kTxnNoSync);

  // Only now is everything stored: with a single database the writes above
  // share the bracket, and a failure before the commit keeps none of them.
  catalogue_.changed = false;
  values_.clearPending();
  descriptors_.changed = false;
  // Always returns 0: failures come as exceptions, which skip the flag resets above.
  return 0;
}

// Acts only when this call is the sole user and more than capacity_ values are held. With
// write-back on, pending values are flushed only once they alone exceed the capacity; with it off
// they are forgotten and their descriptors moved back. Empty entries are then dropped, and the
// oldest are evicted down to 38.2% of capacity: a capacity of 200000 keeps 76400.
void DefaultIndexCache::trim() {
  UsageScope use(*this);
  if (!use.alone || values_.size() <= capacity_) return;
  if (writeBack_ != 0) {
    if (values_.pendingCount() > capacity_) flush();
  } else {
    forgetPending();
  }
  values_.dropEmpty();
  values_.evictOldest(static_cast<std::size_t>(static_cast<double>(capacity_) * kTrimRatio));
}

// With other users present, nothing is cleared. The catalogue and descriptors are kept either way,
// unlike with clear_All.
void DefaultIndexCache::clear() {
  VKN::Util::diag("IndexCache clear...");
  UsageScope use(*this);
  if (use.alone) {
    forgetPending();
    values_.clear();
    valueList_.clear();
    headList_.clear();
    VKN::Util::diag("done!\n");
  } else {
    VKN::Util::diag("later!\n");
  }
  VKN::Util::diagFlush();
}

// Returns the previous setting. Nonzero makes trim flush pending values; zero makes it forget
// them.
std::int32_t DefaultIndexCache::set_WriteBack(std::int32_t writeBack) { return std::exchange(writeBack_, writeBack); }

const std::uint8_t* DefaultIndexCache::get_QuarterValue(std::uint32_t stockId, std::uint32_t quarter,
                                                        std::uint32_t indexId, std::uint32_t* len) {
  requireReader();
  if (!len) VANTIX_RAISE(CArgumentException, kSource, "output_len 不能为0");
  // An unknown index id raises, but a code that isQuarterCode rejects only returns null. Quarter
  // reads are not counted in the statistics.
  if (!catalogue_.findById(static_cast<std::int32_t>(indexId)))
    VANTIX_RAISE(CArgumentException, kSource, "indexid(%d) 对应的指标不存在", static_cast<std::int32_t>(indexId));
  if (!isQuarterCode(quarter)) return nullptr;
  trim();
  const IndexKey key{quarter, stockId, indexId};
  if (const auto cached = values_.find(key)) {
    *len = cached->length;
    return cached->data;
  }
  ByteVector records;
  records.reserve(kReadReserve);
  // A single-code read returns at most one record. Its 8-byte head and length are skipped rather
  // than walked, and 8 bytes or fewer means no value.
  reader_->readByDates(stockId, indexId, &quarter, 1, records);
  if (records.size() <= 8) {
    *len = 0;
    return nullptr;
  }
  const auto value = values_.keepStored(key, records.data() + 8, static_cast<std::uint32_t>(records.size() - 8));
  *len = value.length;
  return value.data;
}

void DefaultIndexCache::put_QuarterValue(std::uint32_t stockId, std::uint32_t quarter, std::uint32_t indexId,
                                         const std::uint8_t* data, std::uint32_t len) {
  requireReader();
  if (!data) VANTIX_RAISE(CArgumentNullException, kSource, "input 不能为空");
  if (len == 0) VANTIX_RAISE(CArgumentException, kSource, "input_len 不能为0");
  if (!catalogue_.findById(static_cast<std::int32_t>(indexId)))
    VANTIX_RAISE(CArgumentException, kSource, "indexid(%d) 对应的指标不存在", static_cast<std::int32_t>(indexId));
  // Unlike the read, an invalid quarter code raises here.
  if (!isQuarterCode(quarter))
    VANTIX_RAISE(CArgumentException, kSource, "quarter(%d) 对应的季度不合理。", static_cast<std::int32_t>(quarter));
  values_.putKept({quarter, stockId, indexId}, data, len);
  // The descriptor table is given the quarter code where put_Value gives a date.
  descriptors_.advance(indexId, stockId, quarter);
  trim();
}

std::uint32_t DefaultIndexCache::set_Capacity(std::uint32_t capacity) {
  const std::uint32_t previous = std::exchange(capacity_, capacity);
  // A smaller capacity trims at once.
  trim();
  return previous;
}

void DefaultIndexCache::get_Statistics(std::uint32_t* requests, std::uint32_t* misses, double* hit) {
  if (requests) *requests = requests_;
  if (misses) *misses = misses_;
  // hit is a percentage: 1000 requests with 250 misses give 75.0, and no requests give 0.
  if (hit) *hit = requests_ == 0 ? 0.0 : 100.0 - static_cast<double>(misses_) * 100.0 / static_cast<double>(requests_);
}

void DefaultIndexCache::get_Times(std::int64_t* first, std::int64_t* second) {
  // Both times are always reported as zero.
  if (first) *first = 0;
  if (second) *second = 0;
}

void DefaultIndexCache::reset_Stock(std::uint32_t stockId, std::uint32_t date) {
  std::vector<std::uint32_t> everyStock;
  for (const char* name : kEveryStockPacks)
    if (const IndexInfo* pack = get_IndexInfo(name)) everyStock.push_back(static_cast<std::uint32_t>(pack->id));
  descriptors_.resetTo(stockId, date, everyStock);
}

std::int32_t DefaultIndexCache::remove_Values(const IndexKey* keys, std::uint32_t count) {
  // A count of 0 returns before keys are checked. Otherwise values leave memory first, then the
  // store inside its own transaction, and the writer's result is returned.
  if (count == 0) return 0;
  if (!keys) VANTIX_RAISE(CArgumentNullException, kSource, "keys cannot be null");
  for (std::uint32_t i = 0; i < count; ++i) values_.remove(keys[i]);
  writer_->beginTransaction(DbFlags::kTxnNoSync);
  const std::int32_t result = writer_->remove(keys, count);
  writer_->commitTransaction(DbFlags::kTxnNoSync);
  return result;
}

}  // namespace VKN::Vantix::IO
