/*
 * Keeps a capacity-bounded, in-memory cache of daily quote records in front of a quote reader and
 * writer, along with the stock list, the trade calendar, fast-cache slots and the ex-rights and
 * share-capital tables. create wires one shared database map into a reader and a writer, then
 * calls load. load clears everything, reloads the lists and tables, and warms the cache with the
 * composite index's history. Queries look in records_ first, read missing records from the reader,
 * adjust each record they take in with the rights and capital tables, and hand out pointers
 * gathered in result_. Each query resets result_ through beginResult, so the next query replaces
 * the array returned.
 */
#include "quote/vantix/io/DefaultQuoteCache.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "quote/chunkfile/Misc.h"
#include "quote/db/DbFlags.h"
#include "quote/db/SharedDB.h"
#include "quote/pub/Diagnostics.h"
#include "quote/pub/RecordBytes.h"
#include "quote/vantix/io/MultiTableQuoteReader.h"
#include "quote/vantix/io/MultiTableQuoteWriter.h"
#include "quote/vantix/io/StockList.h"
#include "quote/vantix/util/Raise.h"

namespace VKN::Vantix::IO {

using VKN::Util::CArgumentNullException;
using VKN::Util::CInternalZipUtil;
using VKN::Util::CNullPointerException;
using VKN::Util::Handle;
using VKN::VKNChunk::CSharedDBMap;
namespace DbFlags = VKN::VKNChunk::DbFlags;

namespace {

constexpr const char* kSource = "io\\DefaultQuoteCache";
constexpr std::int32_t kFirstListedDate = 19960101;  // listing dates before it count from the start
// Trade dates at or below this value are dropped when the calendar loads.
constexpr std::int32_t kEarliestTradeDate = 19000000;

// walk_Quotes skips days in these states, so the count it returns covers only the other states.
bool passedOverByWalks(std::uint8_t state) {
  return state == kDaySuspended || state == kDayNoTrading || state == kDayNone;
}

// Parses records of (u32 stock id, u32 date, 50-byte day value) into day records.
void parseDayRecords(const ByteVector& bytes, std::int32_t records, std::vector<DayQuote>& out) {
  out.clear();
  // Only whole records are parsed, and never more than the reader's count. For example, bytes
  // holding four whole records and part of a fifth, with records = 5, give 4. A negative count
  // gives 0.
  const std::size_t whole =
      std::min<std::size_t>(static_cast<std::size_t>(std::max(records, 0)), bytes.size() / DayQuote::kSize);
  out.reserve(whole);
  for (std::size_t i = 0; i < whole; ++i) out.push_back(DayQuote::load(bytes.data() + i * DayQuote::kSize));
}

// Counts clear_Quotes calls across every cache in the process; it only feeds the diagnostic line.
std::atomic<std::uint32_t> quoteCacheClears{0};

}  // namespace

// Searches of consecutive records of one stock go on from where the previous
// record's search ended, as long as the dates do not go back.
struct DefaultQuoteCache::AdjustRun {
  bool active = false;
  std::int32_t id = 0;
  std::uint32_t date = 0;
  const RightInfoTable::Dated* rights = nullptr;
  const CapitalInfoTable::Dated* capital = nullptr;
  // -1 means no position has been found yet. Each search starts one past the saved position, so
  // the first search starts at 0.
  std::int64_t rightAt = -1;
  std::int64_t capitalAt = -1;
};

Util::InterfaceHandle<IQuoteCache> DefaultQuoteCache::create(const std::string& sharingName,
                                                             const std::string& databaseId) {
  // An empty name falls back to the default. The reader and the writer share one CSharedDBMap, and
  // load runs before the cache is returned, so a reader failure surfaces from create.
  Handle<CSharedDBMap> map = new CSharedDBMap(sharingName.empty() ? kDefaultSharingName : sharingName,
                                              databaseId.empty() ? kDefaultQuoteDatabaseId : databaseId);
  Util::InterfaceHandle<MultiTableQuoteReader> reader = new MultiTableQuoteReader;
  reader->setDBMap(map);
  Util::InterfaceHandle<MultiTableQuoteWriter> writer = new MultiTableQuoteWriter;
  writer->setDBMap(map);
  Util::InterfaceHandle<DefaultQuoteCache> cache = new DefaultQuoteCache;
  cache->set_QuoteReader(reader.get());
  cache->set_QuoteWriter(writer.get());
  cache->load();
  return cache.get();
}

// ---- records -------------------------------------------------------------

void DefaultQuoteCache::requireReader() const {
  if (!reader_) VANTIX_RAISE(NullReaderException, kSource);
}

void DefaultQuoteCache::requireWriter() const {
  if (!writer_) VANTIX_RAISE(CNullPointerException, kSource, "QuoteWriter 还没有赋值");
}

IQuoteReader& DefaultQuoteCache::reader() {
  requireReader();
  return *reader_;
}

IQuoteWriter& DefaultQuoteCache::writer() {
  requireWriter();
  return *writer_;
}

const StockEntry* DefaultQuoteCache::stockOf(std::int32_t stockId) const {
  const auto found = stockIndex_.find(stockId);
  // stockIndex_ holds each id's position in stocks_ and is built in loadStocks. The returned
  // pointer points into stocks_ and lasts until the list is loaded again.
  return found == stockIndex_.end() ? nullptr : &stocks_[found->second];
}

void DefaultQuoteCache::beginResult() {
  result_.clear();
  // Each query starts with an empty result and releases what the previous query handed out.
  records_.releaseHandedOut();
}

DayQuote* const* DefaultQuoteCache::answer(std::uint32_t* count) {
  // count is written even when there are no results, and then the return is nullptr, not an empty
  // array.
  if (count) *count = static_cast<std::uint32_t>(result_.size());
  return result_.empty() ? nullptr : result_.data();
}

void DefaultQuoteCache::adjust(DayQuote& record, AdjustRun& run) const {
  const std::int32_t id = record.id;
  const auto date = static_cast<std::uint32_t>(record.date);
  // A run restarts when the stock changes or the date goes back, because the saved positions only
  // carry forward over dates that do not decrease. Records of one stock in rising date order reuse
  // one run.
  if (!run.active || run.id != id || date < run.date) {
    run = AdjustRun{true, id, date, rights_.ofStock(id), capital_.ofStock(id), -1, -1};
  }
  run.date = date;
  if (run.rights) {
    run.rightAt = RightInfoTable::lastOnOrBefore(*run.rights, record.date, static_cast<std::int32_t>(run.rightAt + 1));
    if (run.rightAt >= 0) {
      const RightInfo& r = *(*run.rights)[static_cast<std::size_t>(run.rightAt)];
      const std::int32_t eventDate = r.date;
      // DR applies only to the first record on or after the event: the event's own date, or, when
      // the event fell between trading days, the record whose previous date is before it. For
      // example, with an event on 20240106, a record for 20240108 with prevDate 20240105 gets
      // r.DR, while 20240109 with prevDate 20240108 gets 1.0. TotalDR always comes from the latest
      // event found.
      const bool dayOfEvent = eventDate == record.date || (eventDate < record.date && eventDate > record.prevDate);
      record.DR = dayOfEvent ? r.DR : 1.0f;
      record.TotalDR = r.TotalDR;
    } else {
      // No event on or before the record's date sets both factors to 1. When the stock has no
      // rights table at all, the record keeps the factors it came with.
      record.DR = record.TotalDR = 1.0f;
    }
  }
  if (run.capital) {
    run.capitalAt =
        CapitalInfoTable::lastOnOrBefore(*run.capital, record.date, static_cast<std::int32_t>(run.capitalAt + 1));
    if (run.capitalAt >= 0) {
      const double floatShares = (*run.capital)[static_cast<std::size_t>(run.capitalAt)]->floatShares;
      // TQ is replaced only by a positive float share count; otherwise it keeps its incoming
      // value.
      if (floatShares > 0) record.TQ = static_cast<float>(floatShares);
    }
  }
}

void DefaultQuoteCache::takeIn(const DayQuote* records, std::size_t n, std::vector<Entry*>* taken) {
  AdjustRun run;
  for (std::size_t i = 0; i < n; ++i) {
    // Each record is copied before it is adjusted, so the caller's array is left unchanged. One
    // AdjustRun spans the whole batch.
    DayQuote record = records[i];
    adjust(record, run);
    Entry& entry = records_.take(record);
    if (taken) taken->push_back(&entry);
  }
}

DefaultQuoteCache::Entry& DefaultQuoteCache::takeIn(const DayQuote& record) {
  // A single record gets a fresh run, so its searches start from the beginning of its tables.
  AdjustRun run;
  DayQuote adjusted = record;
  adjust(adjusted, run);
  return records_.take(adjusted);
}

void DefaultQuoteCache::readStockDates(std::int32_t stockId, const std::int32_t* dates, std::size_t n,
                                       std::vector<Entry*>* taken) {
  const std::int32_t records =
      reader().readByTradeDates(static_cast<std::uint32_t>(stockId), dates, static_cast<std::int32_t>(n), readBuffer_);
  // readBuffer_ and dayRecords_ are members reused by every read, so the records are taken in
  // before any other read can overwrite them.
  parseDayRecords(readBuffer_, records, dayRecords_);
  takeIn(dayRecords_.data(), dayRecords_.size(), taken);
}

std::size_t DefaultQuoteCache::takeInFastCache(std::int32_t date, bool keep, std::vector<Entry*>* taken) {
  const auto slot = slotOfDate_.find(static_cast<std::uint32_t>(date));
  if (slot == slotOfDate_.end()) return 0;
  dayRecords_.clear();
  reader_->readFastCache(slot->second->slot, dayRecords_, kFastCachePrefix);
  // When the slot's first record is not for this date, the slot's content counts as no data and
  // nothing is taken in. With keep set, no room is made, so the cache may grow past capacity.
  if (dayRecords_.empty() || dayRecords_.front().date != date) return 0;
  if (!keep) makeRoom(dayRecords_.size());
  takeIn(dayRecords_.data(), dayRecords_.size(), taken);
  return dayRecords_.size();
}

// With prefetch 0 the call only looks in the cache. With 1 it tries the date's fast cache once and
// then reads one date. A larger value reads up to that many trade dates from date onward for this
// stock. For example, prefetch 5 at position 98 of 100 dates reads 2.
DayQuote* DefaultQuoteCache::quoteOf(std::int32_t stockId, std::int32_t date, bool keep, std::uint32_t prefetch) {
  ++requests_;
  // The date's fast cache comes in whole once; a stock it lacks is read from
  // its own table, not the whole day again.
  if (prefetch == 1 && !records_.contains(stockId, date) && !fastCacheTaken_.count(date)) {
    if (!keep) makeRoom(1);
    takeInFastCache(date, keep, nullptr);
    // The date is marked even when its fast cache held nothing, so later misses go straight to the
    // stock's table. Eviction clears the mark again through makeRoom.
    fastCacheTaken_.insert(date);
  }
  if (prefetch != 0 && !records_.contains(stockId, date)) {
    ++misses_;
    if (!keep) makeRoom(1);
    requireReader();
    // A date not in the calendar reads nothing, so the result is null unless the record was
    // already cached.
    if (const auto position = dateIndex_.find(date); position != dateIndex_.end()) {
      const std::size_t from = static_cast<std::size_t>(position->second);
      const std::size_t n = std::min<std::size_t>(prefetch, dates_.size() - from);
      readStockDates(stockId, dates_.data() + from, n, nullptr);
    }
  }
  Entry* entry = records_.find(stockId, date);
  if (!entry) return nullptr;
  records_.touch(*entry);
  // On the stock's listing date the state is set to kDayFirstRecord each time the record is
  // returned, replacing whatever the record held.
  if (const StockEntry* stock = stockOf(stockId); stock && stock->listingDate == date)
    entry->quote.state = kDayFirstRecord;
  return &entry->quote;
}

DayQuote* DefaultQuoteCache::get_Quote(std::int32_t stockId, std::int32_t date, std::uint8_t keep,
                                       std::uint32_t prefetch) {
  return quoteOf(stockId, date, keep != 0, prefetch);
}

DayQuote* const* DefaultQuoteCache::get_QuotesOfDate(std::int32_t date, std::uint32_t* count) {
  beginResult();
  // An unknown date or an empty stock list gives an empty result with count 0.
  if (dateIndex_.count(date) == 0 || stocks_.empty()) return answer(count);
  ++requests_;
  // Room for one record per stock is made up front, which is why the fast-cache step below passes
  // keep as true.
  makeRoom(stocks_.size());
  found_.clear();
  missing_.clear();
  // found_ gets one slot, possibly null, for each stock listed on or before date. Stocks with no
  // listing date or a later one are left out.
  auto collect = [&] {
    bool anyMissing = false;
    found_.clear();
    for (const StockEntry& stock : stocks_) {
      if (stock.listingDate <= 0 || stock.listingDate > date) continue;
      Entry* entry = records_.find(stock.id, date);
      found_.push_back(entry);
      anyMissing |= entry == nullptr;
    }
    return anyMissing;
  };
  // Three steps run in turn: the cache, the date's fast cache, and then the stock tables for those
  // still missing. collect runs again after each step so found_ stays current.
  if (collect()) {
    takeInFastCache(date, true, nullptr);
    if (collect()) {
      for (const StockEntry& stock : stocks_) {
        if (stock.listingDate <= 0 || stock.listingDate > date) continue;
        if (!records_.contains(stock.id, date)) missing_.push_back(stock.id);
      }
      ++misses_;
      const std::int32_t records = reader().readByStockIds(static_cast<std::uint32_t>(date), missing_.data(),
                                                           static_cast<std::int32_t>(missing_.size()), readBuffer_);
      parseDayRecords(readBuffer_, records, dayRecords_);
      takeIn(dayRecords_.data(), dayRecords_.size(), nullptr);
      collect();
    }
  }
  for (Entry* entry : found_)
    if (entry) result_.push_back(records_.handOut(*entry));
  return answer(count);
}

DayQuote* const* DefaultQuoteCache::get_QuotesOfStockOnDates(std::int32_t stockId, std::uint32_t* count,
                                                             const std::int32_t* dates, std::uint32_t n) {
  beginResult();
  ++requests_;
  // A null date array is treated as an empty one.
  if (!dates) n = 0;
  found_.clear();
  missing_.clear();
  for (std::uint32_t i = 0; i < n; ++i) {
    Entry* entry = records_.find(stockId, dates[i]);
    found_.push_back(entry);
    if (!entry) missing_.push_back(dates[i]);
  }
  taken_.clear();
  if (!missing_.empty()) {
    ++misses_;
    readStockDates(stockId, missing_.data(), missing_.size(), &taken_);
  }
  handOutInOrder(dates, n);
  return answer(count);
}

DayQuote* const* DefaultQuoteCache::walk_Quotes(std::int32_t stockId, std::int32_t date, std::uint32_t* count,
                                                std::uint32_t largest, std::uint8_t forward) {
  beginResult();
  if (count) *count = 0;
  ++requests_;
  const StockEntry* stock = stockOf(stockId);
  if ((!stock && stockId != kShanghaiCompositeId) || dates_.empty()) return nullptr;
  std::int32_t position = -1;
  if (stock) {
    if (stock->listingDate < 1) return nullptr;
    // A walk starts at date when the stock listed before it, and otherwise at the listing date. A
    // listing before kFirstListedDate starts at the first calendar entry. If the start date is not
    // in the calendar, the position is -1 and the call returns null.
    if (stock->listingDate < date)
      position = get_TradeDateIndex(date);
    else
      position = stock->listingDate < kFirstListedDate ? 0 : get_TradeDateIndex(stock->listingDate);
  } else {
    position = get_TradeDateIndex(date);
  }
  if (position < 0) return nullptr;
  const std::int32_t step = forward ? 1 : -1;
  // largest caps the number of records handed out, so 0 returns nothing. The walk stops at either
  // end of the calendar.
  for (; position >= 0 && static_cast<std::size_t>(position) < dates_.size() && result_.size() < largest;
       position += step) {
    // Each day goes through quoteOf with prefetch 1 and keep false, so a long walk can evict other
    // records.
    DayQuote* quote = quoteOf(stockId, dates_[static_cast<std::size_t>(position)], false, 1);
    if (!quote || passedOverByWalks(quote->state)) continue;
    // The found record is taken in again through takeIn, which adjusts it afresh with a new run.
    // The entry that returns is what is handed out.
    result_.push_back(records_.handOut(takeIn(*quote)));
  }
  return answer(count);
}

DayQuote* const* DefaultQuoteCache::get_QuotesOfStock(std::int32_t stockId, std::uint32_t* count, std::int32_t first,
                                                      std::int32_t last) {
  beginResult();
  if (count) *count = 0;
  const StockEntry* stock = stockOf(stockId);
  if ((!stock && stockId != kShanghaiCompositeId) || dates_.empty()) return nullptr;
  std::size_t start = 0;
  if (stock) {
    // A negative listing date returns null, while 0 keeps start at the first calendar date.
    // walk_Quotes, by contrast, rejects any listing date below 1.
    if (stock->listingDate < 0) return nullptr;
    // The stock's records start at its listing date, or at the first trade
    // date after it when the calendar does not hold it (a built-in composite
    // index "listed" before a store's first trade date has records from that
    // date on, as get_QuotesOfStockOnDates finds them).
    if (stock->listingDate >= kFirstListedDate)
      start = static_cast<std::size_t>(
          std::find_if(dates_.begin(), dates_.end(), [&](std::int32_t date) { return date >= stock->listingDate; }) -
          dates_.begin());
  }
  ++requests_;
  // Room is made for every date from start onward, even when first and last narrow the range.
  makeRoom(dates_.size() - start);
  found_.clear();
  missing_.clear();
  wanted_.clear();
  for (std::size_t i = start; i < dates_.size(); ++i) {
    const std::int32_t date = dates_[i];
    // first and last are both inclusive, so the default call from load, 0 to 99999999, takes every
    // date from start on.
    if (date < first || date > last) continue;
    Entry* entry = records_.find(stockId, date);
    wanted_.push_back(date);
    found_.push_back(entry);
    if (!entry) missing_.push_back(date);
  }
  taken_.clear();
  if (!missing_.empty()) {
    ++misses_;
    readStockDates(stockId, missing_.data(), missing_.size(), &taken_);
  }
  handOutInOrder(wanted_.data(), wanted_.size());
  return answer(count);
}

void DefaultQuoteCache::handOutInOrder(const std::int32_t* dates, std::size_t n) {
  // The records read come in the order of the missing dates, absent ones skipped.
  std::size_t next = 0;
  for (std::size_t i = 0; i < n; ++i) {
    Entry* entry = found_[i];
    // A taken record matches only when its date equals the wanted date, so a date the reader
    // lacked is skipped. For example, with missing dates 3, 5 and 7 and records read for 3 and 7:
    // at 5, taken_[1] is dated 7 and does not match; at 7 it does.
    if (!entry && next < taken_.size() && taken_[next]->quote.date == dates[i]) entry = taken_[next++];
    if (entry) result_.push_back(records_.handOut(*entry));
  }
}

DayQuote* DefaultQuoteCache::put_Quote(const DayQuote* idate_quote) {
  if (!idate_quote) VANTIX_RAISE(CArgumentNullException, kSource, "idate_quote参数不能为空");
  requireWriter();
  // Room is made only for a key not yet cached; a replaced record needs none.
  if (!records_.contains(idate_quote->id, idate_quote->date)) makeRoom(1);
  // A writer is required, but the record is only adjusted and cached, not written to the store.
  return &takeIn(*idate_quote).quote;
}

std::uint32_t DefaultQuoteCache::set_Capacity(std::uint32_t capacity) {
  // Capacity is clamped to 1 through kMaxCapacity. The previous value is returned when it changes,
  // or the current one when it does not. A shrink evicts at once through makeRoom(0).
  const std::uint32_t clamped = std::clamp<std::uint32_t>(capacity, 1, kMaxCapacity);
  if (clamped == capacity_) return capacity_;
  const std::uint32_t previous = std::exchange(capacity_, clamped);
  makeRoom(0);
  return previous;
}

void DefaultQuoteCache::makeRoom(std::size_t n) {
  // Each date that loses records through eviction is unmarked, so its fast cache can be taken in
  // again.
  records_.makeRoom(n, capacity_, [this](std::int32_t date) { fastCacheTaken_.erase(date); });
}

void DefaultQuoteCache::clear_Quotes() {
  result_.clear();
  records_.clear();
  fastCacheTaken_.clear();
  VKN::Util::diag("quote cache cleared(%u)\n", ++quoteCacheClears);
}

void DefaultQuoteCache::get_Statistics(std::uint32_t* requests, std::uint32_t* misses, double* hit) {
  if (requests) *requests = requests_;
  if (misses) *misses = misses_;
  // The hit rate is a percentage. For example, 1000 requests with 250 misses give 75.0, and no
  // requests give 0. A miss is counted once per query that read, not once per record read.
  if (hit) *hit = requests_ == 0 ? 0.0 : 100.0 - static_cast<double>(misses_) * 100.0 / requests_;
}

// ---- stocks and trade dates ----------------------------------------------

const StockEntry* DefaultQuoteCache::get_Stocks(std::uint32_t* count) {
  if (count) *count = static_cast<std::uint32_t>(stocks_.size());
  return stocks_.empty() ? nullptr : stocks_.data();
}

const StockEntry* DefaultQuoteCache::get_Stock(std::int32_t stockId) { return stockOf(stockId); }

const std::int32_t* DefaultQuoteCache::get_TradeDates(std::uint32_t* count) {
  if (count) *count = static_cast<std::uint32_t>(dates_.size());
  return dates_.empty() ? nullptr : dates_.data();
}

std::int32_t DefaultQuoteCache::get_TradeDateIndex(std::int32_t date) {
  const auto found = dateIndex_.find(date);
  return found == dateIndex_.end() ? -1 : found->second;
}

std::int32_t DefaultQuoteCache::get_TradeDateAt(std::int32_t position) {
  // A position outside the calendar gives -1.
  if (position < 0 || static_cast<std::size_t>(position) >= dates_.size()) return -1;
  return dates_[static_cast<std::size_t>(position)];
}

// ---- fast cache ----------------------------------------------------------

DayQuote* const* DefaultQuoteCache::read_FastCache(std::int32_t date, std::uint32_t* count, std::uint8_t keep) {
  beginResult();
  if (count) *count = 0;
  taken_.clear();
  takeInFastCache(date, keep != 0, &taken_);
  // Only the records just taken in from the slot are handed out, in the slot's order.
  for (Entry* entry : taken_) result_.push_back(records_.handOut(*entry));
  return answer(count);
}

std::uint32_t DefaultQuoteCache::chooseSlot(std::uint32_t date) {
  // A date keeps its slot. New dates take fresh slot numbers until there are kFastCacheSlots of
  // them, and after that reuse the slot of the oldest date added. slotOfDate_ maps each date to
  // its place in slots_.
  if (const auto own = slotOfDate_.find(date); own != slotOfDate_.end()) return own->second->slot;
  std::uint32_t slot = 0;
  if (slots_.size() < kFastCacheSlots) {
    slot = nextSlot_++;
  } else {
    slot = slots_.front().slot;
    slotOfDate_.erase(slots_.front().date);
    slots_.pop_front();
  }
  slotOfDate_[date] = slots_.insert(slots_.end(), DateSlot{slot, date});
  return slot;
}

std::int32_t DefaultQuoteCache::write_FastCache(std::int32_t date, const DayQuote* records, std::uint32_t n) {
  if (!records || n == 0) return -1;
  for (std::uint32_t i = 0; i < n; ++i)
    if (records[i].date != date) return -1;
  IQuoteWriter& store = *writer_;  // an empty handle raises before anything changes
  const std::uint32_t slot = chooseSlot(static_cast<std::uint32_t>(date));
  // The mark is cleared so the next quoteOf for this date reads the rewritten slot.
  fastCacheTaken_.erase(date);
  store.beginTransaction(DbFlags::kTxnNoSync);
  // The whole slot table and the slot's records are written in one transaction.
  store.writeDateSlots(std::vector<DateSlot>(slots_.begin(), slots_.end()), kDateSlotsKey);
  store.writeFastCache(slot, records, n, kFastCachePrefix);
  store.commitTransaction(DbFlags::kTxnNoSync);
  return static_cast<std::int32_t>(slot);
}

// ---- load and clear ------------------------------------------------------

void DefaultQuoteCache::clear() {
  stocks_.clear();
  stockIndex_.clear();
  dates_.clear();
  dateIndex_.clear();
  result_.clear();
  records_.clear();
  fastCacheTaken_.clear();
  slots_.clear();
  slotOfDate_.clear();
  nextSlot_ = 0;
  sectors_.clear();
  rights_.clear();
  capital_.clear();
}

void DefaultQuoteCache::load(std::uint32_t mask) {
  requireReader();
  // The reader is checked before anything is cleared. The tables load in this order, and the last
  // step caches the composite index's full history. mask is passed to decodeStockList to filter
  // the list.
  clear();
  loadStocks(mask);
  loadTradeDates();
  loadDateSlots();
  loadActionTables();
  load_SectorTrees("", "");
  get_QuotesOfStock(kShanghaiCompositeId, nullptr, 0, 99999999);
}

void DefaultQuoteCache::loadStocks(std::uint32_t mask) {
  ByteVector list;
  reader_->readStockList(list);
  stocks_ = decodeStockList(list, mask);
  // For a duplicate id, emplace keeps the first position.
  for (std::size_t i = 0; i < stocks_.size(); ++i) stockIndex_.emplace(stocks_[i].id, i);
}

void DefaultQuoteCache::loadTradeDates() {
  ByteVector list;
  reader_->readTradeDates(list);
  const std::size_t n = list.size() / 4;
  dates_.reserve(n);
  std::int32_t previous = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const auto date = VKN::VKNChunk::loadLE<std::int32_t>(list.data() + 4 * i);
    // Each date is compared with the entry just before it in the stored list.
    if ((i == 0 || date > previous) && date > kEarliestTradeDate) {
      dateIndex_.try_emplace(date, static_cast<std::int32_t>(dates_.size()));
      dates_.push_back(date);
    }
    previous = date;
  }
}

void DefaultQuoteCache::loadDateSlots() {
  std::vector<DateSlot> stored;
  reader_->readDateSlots(stored, kDateSlotsKey);
  std::uint32_t largest = 0;
  bool any = false;
  for (const DateSlot& pair : stored) {
    // At most kFastCacheSlots pairs are loaded. A slot number seen again takes the later date, and
    // its earlier date's mapping is removed if it still pointed at that slot.
    if (slots_.size() >= kFastCacheSlots) break;
    auto same = std::find_if(slots_.begin(), slots_.end(), [&](const DateSlot& s) { return s.slot == pair.slot; });
    if (same != slots_.end()) {
      if (auto mapped = slotOfDate_.find(same->date); mapped != slotOfDate_.end() && mapped->second == same)
        slotOfDate_.erase(mapped);
      same->date = pair.date;
    } else {
      same = slots_.insert(slots_.end(), pair);
    }
    slotOfDate_[pair.date] = same;
    largest = any ? std::max(largest, pair.slot) : pair.slot;
    any = true;
  }
  // New slots are numbered from one past the largest stored number, or from 0 when nothing was
  // stored.
  nextSlot_ = any ? largest + 1 : 0;
}

// ---- ex-rights and share capital -----------------------------------------

namespace {

// Every quote cache of a process unpacks the same stored tables (a start
// makes several caches): the last table unpacked under each key is kept with
// its packed bytes, and a cache that reads the same bytes takes the kept
// content instead of unpacking it again.
class UnpackedTables {
 public:
  // The blob is compared byte for byte. Equal bytes return the shared content without unpacking
  // again, and an empty blob gives empty content. The mutex is held through unpacking, since
  // several caches may call at once.
  std::shared_ptr<const ByteVector> unpack(const char* key, ByteVector blob) {
    std::lock_guard lock(mutex_);
    Entry& entry = entries_[key];
    if (!entry.content || entry.blob != blob) {
      auto content = std::make_shared<ByteVector>();
      if (!blob.empty()) CInternalZipUtil::decompressBlob(blob, *content);
      entry.blob = std::move(blob);
      entry.content = std::move(content);
    }
    return entry.content;
  }

 private:
  struct Entry {
    ByteVector blob;
    std::shared_ptr<const ByteVector> content;
  };
  std::mutex mutex_;
  std::map<std::string, Entry, std::less<>> entries_;
};

// The unpacked content of a stored table; empty when absent or damaged.
std::shared_ptr<const ByteVector> readPackedTable(IQuoteReader& reader, const char* key) {
  static UnpackedTables tables;
  ByteVector blob;
  reader.read(ByteVector(key, key + std::strlen(key)), blob);
  return tables.unpack(key, std::move(blob));
}

void writePackedTable(IQuoteWriter& writer, const char* key, const ByteVector& content) {
  ByteVector blob;
  // Compression uses level 9, and a failure is raised as out of memory, with the content size in
  // the message.
  if (CInternalZipUtil::compressBlob(blob, content.data(), content.size(), 9) != CInternalZipUtil::kBlobOk)
    VANTIX_RAISE(VKN::Util::CNoEnoughMemoryException, kSource, "无法压缩数据(%zu)", content.size());
  writer.put(ByteVector(key, key + std::strlen(key)), blob);
}

}  // namespace

void DefaultQuoteCache::loadActionTables() {
  // Both tables were cleared by load just before, so mergeStored fills them from the stored
  // content alone.
  capital_.mergeStored(*readPackedTable(*reader_, kCapitalInfoKey));
  rights_.mergeStored(*readPackedTable(*reader_, kRightInfoKey));
}

void DefaultQuoteCache::saveRightInfo() { writePackedTable(writer(), kRightInfoKey, rights_.bytes()); }

void DefaultQuoteCache::saveCapitalInfo() { writePackedTable(writer(), kCapitalInfoKey, capital_.bytes()); }

void DefaultQuoteCache::clear_RightInfo() {
  requireWriter();
  rights_.clear();
  saveRightInfo();
}

void DefaultQuoteCache::add_RightInfo(const RightInfo* records, std::uint32_t n, std::uint8_t save) {
  // A null array adds nothing. With save at 0 the change stays in memory only.
  for (std::uint32_t i = 0; records && i < n; ++i) rights_.merge(records[i]);
  if (save) saveRightInfo();
}

RightInfo* DefaultQuoteCache::find_RightInfo(std::int32_t stockId, std::int32_t date, std::int32_t start,
                                             std::int32_t* position) {
  const RightInfoTable::Dated* dated = rights_.ofStock(stockId);
  if (!dated) return nullptr;
  // The search starts at start, and position receives the index found, -1 when there is none.
  const std::int64_t at = RightInfoTable::lastOnOrBefore(*dated, date, start);
  if (position) *position = static_cast<std::int32_t>(at);
  return at >= 0 && at < static_cast<std::int64_t>(dated->size()) ? (*dated)[static_cast<std::size_t>(at)] : nullptr;
}

void DefaultQuoteCache::get_AdjustFactors(std::int32_t stockId, std::int32_t date, float* day, float* cumulative,
                                          std::int32_t start, std::int32_t* position) {
  // With no rights for the stock, the outputs are left untouched. Otherwise the day factor is used
  // only when the event date equals date exactly, unlike adjust, which also applies it after a
  // non-trading-day event.
  if (!rights_.ofStock(stockId)) return;
  float dayFactor = 1.0f;
  float cumulativeFactor = 1.0f;
  if (const RightInfo* r = find_RightInfo(stockId, date, start, position)) {
    if (r->date == date) dayFactor = r->DR;
    cumulativeFactor = r->TotalDR;
  }
  if (day) *day = dayFactor;
  if (cumulative) *cumulative = cumulativeFactor;
}

void DefaultQuoteCache::clear_CapitalInfo() {
  requireWriter();
  capital_.clear();
  saveCapitalInfo();
}

void DefaultQuoteCache::add_CapitalInfo(const CapitalInfo* records, std::uint32_t n, std::uint8_t save) {
  for (std::uint32_t i = 0; records && i < n; ++i) capital_.merge(records[i]);
  if (save) saveCapitalInfo();
}

CapitalInfo* DefaultQuoteCache::find_CapitalInfo(std::int32_t stockId, std::int32_t date, std::int32_t start,
                                                 std::int32_t* position) {
  // kNone lets a stock with no capital entries run through the same search and come back with
  // null.
  static const CapitalInfoTable::Dated kNone;
  const CapitalInfoTable::Dated* found = capital_.ofStock(stockId);
  const CapitalInfoTable::Dated& dated = found ? *found : kNone;
  const std::int64_t at = CapitalInfoTable::lastOnOrBefore(dated, date, start);
  // This table reports one less than the position it found.
  if (position) *position = static_cast<std::int32_t>(at - 1);
  return at >= 0 && at < static_cast<std::int64_t>(dated.size()) ? dated[static_cast<std::size_t>(at)] : nullptr;
}

CapitalInfo* DefaultQuoteCache::get_CapitalAt(std::int32_t stockId, std::int32_t date, double* first,
                                              double* floatShares, std::int32_t start, std::int32_t* position) {
  CapitalInfo* r = find_CapitalInfo(stockId, date, start, position);
  // When nothing is found, first and floatShares are left as the caller passed them.
  if (r) {
    if (first) *first = r->firstCount;
    if (floatShares) *floatShares = r->floatShares;
  }
  return r;
}

}  // namespace VKN::Vantix::IO
