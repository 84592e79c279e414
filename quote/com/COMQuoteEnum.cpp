/*
 * Serves day quotes and quote-cache lookups over COM. PrepareByDate or PrepareByID copies records
 * from the quote cache into records_, and the indexed getters read fields of those copies. The
 * IQuoteEnum2 methods mostly pass straight through to the cache. cache() creates a default cache
 * on first use unless Set_QuoteCache has supplied one, while existingCache() only dereferences
 * cache_. positionOfStock_ is rebuilt only by PrepareByDate, and packKeys_ is filled only by
 * LoadSectorPacks for Get_SectorPackAt.
 */
#include "quote/com/COMQuoteEnum.h"

#include "quote/com/COMHandOut.h"
#include "quote/com/COMListAccess.h"
#include "quote/com/COMStoreAddresses.h"
#include "quote/db/AutomationConvert.h"
#include "quote/vantix/io/DefaultQuoteCache.h"

namespace VKN::COM {

namespace {

constexpr const char* kSourceName = "CQuoteEnum1_2";
// Used as the upper date bound with 0 as the lower one, so every dated record of a stock falls in
// range.
constexpr std::int32_t kLastDate = 99999999;

using Vantix::IO::DayQuote;
using Vantix::IO::IQuoteCache;

// A null text becomes an empty string, so the cache never receives a null pointer.
std::string textOf(const char* text) { return text ? std::string(text) : std::string(); }

template <class T>
void clearOut(T** out) {
  if (out) *out = nullptr;
}

// A null Result gives E_POINTER; otherwise the values are converted into a VARIANT array.
HRESULT answerList(const std::vector<std::int32_t>& values, VARIANT* Result) {
  if (!Result) return E_POINTER;
  Util::vectorToVariantArray(values, *Result);
  return S_OK;
}

// The last record of a dated table on or before `date`, only one of that
// date when `exact` is set.
template <class Record>
const QxQuoteRecord* onOrBefore(Record* found, std::int32_t date, std::int32_t exact) {
  // A null lookup gives null. With exact set, a record from an earlier date also gives null:
  // asking for date 5 and finding the record of date 3 answers null.
  if (!found || (exact != 0 && found->date != date)) return nullptr;
  return recordAddress(found);
}

template <class Record>
intptr_t datedRange(Record* const* records, std::uint32_t count, std::int32_t* out) {
  if (out) *out = static_cast<std::int32_t>(count);
  return count == 0 ? 0 : reinterpret_cast<intptr_t>(records);
}

}  // namespace

IQuoteCache& CQuoteEnum1_2::cache() {
  // Created with two empty texts on first use; later calls reuse whatever cache_ holds, including
  // one set by Set_QuoteCache.
  if (!cache_) cache_ = Vantix::IO::DefaultQuoteCache::create("", "");
  return *cache_;
}

// Unlike cache(), this never creates a cache, so callers rely on an earlier call or Set_QuoteCache
// having set cache_.
IQuoteCache& CQuoteEnum1_2::existingCache() const { return *cache_; }

// Each record is copied by value, so records_ keeps its own rows apart from the cache's pointer
// array; a count of 0 empties it.
void CQuoteEnum1_2::takeRecords(DayQuote* const* records, std::uint32_t count) {
  records_.clear();
  records_.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) records_.push_back(*records[i]);
}

template <class Out, class Field>
HRESULT CQuoteEnum1_2::field(int32_t Index, Out* Result, Field&& read) noexcept {
  return answerAt(QX_COM_HERE(kSourceName), records_, Index, Result, std::forward<Field>(read));
}

// ---- IQuoteEnum ----------------------------------------------------------------

HRESULT CQuoteEnum1_2::PrepareByDate(int32_t Date) {
  // Replaces records_ and rebuilds the stock-to-position map; a stock that appears twice keeps its
  // last position.
  return guardedCall(QX_COM_HERE(kSourceName), [&] {
    std::uint32_t count = 0;
    DayQuote* const* records = cache().get_QuotesOfDate(Date, &count);
    takeRecords(records, count);
    positionOfStock_.clear();
    for (std::size_t i = 0; i < records_.size(); ++i) {
      const std::int32_t id = records_[i].id;  // a packed field: read by value
      positionOfStock_[id] = static_cast<std::int32_t>(i);
    }
  });
}

HRESULT CQuoteEnum1_2::PrepareByID(int32_t StockID) {
  // positionOfStock_ is left as the last PrepareByDate built it, so GetRecordValue keeps answering
  // for that date's list.
  return guardedCall(QX_COM_HERE(kSourceName), [&] {
    std::uint32_t count = 0;
    DayQuote* const* records = cache().get_QuotesOfStock(StockID, &count, 0, kLastDate);
    takeRecords(records, count);
  });
}

// Counts the records of the last prepare call.
HRESULT CQuoteEnum1_2::Get_Count(int32_t* Result) { return answerCount(records_, Result); }

HRESULT CQuoteEnum1_2::Get_StockIDAt(int32_t Index, int32_t* Result) {
  return field(Index, Result, [](const DayQuote& q) { return q.id; });
}

HRESULT CQuoteEnum1_2::Get_DateAt(int32_t Index, int32_t* Result) {
  return field(Index, Result, [](const DayQuote& q) { return q.date; });
}

HRESULT CQuoteEnum1_2::Get_OpenAt(int32_t Index, float* Result) {
  return field(Index, Result, [](const DayQuote& q) { return q.open; });
}

HRESULT CQuoteEnum1_2::Get_CloseAt(int32_t Index, float* Result) {
  return field(Index, Result, [](const DayQuote& q) { return q.close; });
}

HRESULT CQuoteEnum1_2::Get_HighAt(int32_t Index, float* Result) {
  return field(Index, Result, [](const DayQuote& q) { return q.high; });
}

HRESULT CQuoteEnum1_2::Get_LowAt(int32_t Index, float* Result) {
  return field(Index, Result, [](const DayQuote& q) { return q.low; });
}

HRESULT CQuoteEnum1_2::Get_VolumeAt(int32_t Index, float* Result) {
  return field(Index, Result, [](const DayQuote& q) { return q.volume; });
}

HRESULT CQuoteEnum1_2::Get_AmountAt(int32_t Index, float* Result) {
  return field(Index, Result, [](const DayQuote& q) { return q.amount; });
}

HRESULT CQuoteEnum1_2::Get_StateAt(int32_t Index, int32_t* Result) {
  // The state field is widened to int32_t for the interface.
  return field(Index, Result, [](const DayQuote& q) { return static_cast<int32_t>(q.state); });
}

HRESULT CQuoteEnum1_2::Get_LastCloseAt(int32_t Index, float* Result) {
  return field(Index, Result, [](const DayQuote& q) { return q.prevClose; });
}

HRESULT CQuoteEnum1_2::Get_DRAt(int32_t Index, float* Result) {
  return field(Index, Result, [](const DayQuote& q) { return q.DR; });
}

HRESULT CQuoteEnum1_2::Get_TQAt(int32_t Index, float* Result) {
  return field(Index, Result, [](const DayQuote& q) { return q.TQ; });
}

HRESULT CQuoteEnum1_2::Get_TotalDRAt(int32_t Index, float* Result) {
  return field(Index, Result, [](const DayQuote& q) { return q.TotalDR; });
}

HRESULT CQuoteEnum1_2::Get_LastTradeDateAt(int32_t Index, int32_t* Result) {
  return field(Index, Result, [](const DayQuote& q) { return q.prevDate; });
}

HRESULT CQuoteEnum1_2::Get_TradeDateList(VARIANT* Result) {
  return guardedCall(QX_COM_HERE(kSourceName), [&] {
    std::uint32_t count = 0;
    // The trade-date list is taken from the dates of kTradeDateStock's records over the full date
    // range, in the order the cache returns them.
    DayQuote* const* records = cache().get_QuotesOfStock(kTradeDateStock, &count, 0, kLastDate);
    std::vector<std::int32_t> dates;
    dates.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) dates.push_back(records[i]->date);
    return answerList(dates, Result);
  });
}

HRESULT CQuoteEnum1_2::Get_StockIDList(VARIANT* Result) {
  return guardedCall(QX_COM_HERE(kSourceName), [&] {
    std::uint32_t count = 0;
    const Vantix::IO::StockEntry* stocks = cache().get_Stocks(&count);
    std::vector<std::int32_t> ids;
    ids.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) ids.push_back(stocks[i].id);
    return answerList(ids, Result);
  });
}

HRESULT CQuoteEnum1_2::Get_GlobalTradeDateList(VARIANT* Result) {
  return guardedCall(QX_COM_HERE(kSourceName), [&] {
    std::uint32_t count = 0;
    const std::int32_t* dates = cache().get_TradeDates(&count);
    // A null dates array answers an empty list rather than copying from null.
    return answerList(dates ? std::vector<std::int32_t>(dates, dates + count) : std::vector<std::int32_t>{}, Result);
  });
}

HRESULT CQuoteEnum1_2::Get_iProgressHandler(IProgressEvent** /*Result*/) { return S_OK; }
HRESULT CQuoteEnum1_2::Set_iProgressHandler(IProgressEvent* /*Handler*/) { return S_OK; }
HRESULT CQuoteEnum1_2::CreateStockEnum(IStockEnum** /*Result*/) { return S_OK; }
HRESULT CQuoteEnum1_2::Get_CountSkipPause(int32_t* /*Result*/) { return S_OK; }
HRESULT CQuoteEnum1_2::GetDateIndexSkipPause(int32_t /*Date*/, int32_t* /*Result*/) { return S_OK; }
HRESULT CQuoteEnum1_2::Get_DateSkipPauseAt(int32_t /*Index*/, int32_t* /*Result*/) { return S_OK; }

HRESULT CQuoteEnum1_2::GetDateIndex(int32_t Date, int32_t* Result) {
  // The date's offset from the first prepared record in the global trade-date list. If Date's
  // global index is 30 and records_[0]'s date has index 25, the answer is 5. With records_ empty,
  // index 0 falls to answerAt's range handling.
  if (!Result) return E_POINTER;
  return guardedCall(QX_COM_HERE(kSourceName), [&] {
    IQuoteCache& quotes = existingCache();
    return answerAt(QX_COM_HERE(kSourceName), records_, 0, Result, [&](const DayQuote& first) {
      return quotes.get_TradeDateIndex(Date) - quotes.get_TradeDateIndex(first.date);
    });
  });
}

HRESULT CQuoteEnum1_2::GetDateGlobalIndex(int32_t Date, int32_t* Result) {
  // Reads from the existing cache only; none is created here.
  return answerValue(QX_COM_HERE(kSourceName), Result, [&] { return existingCache().get_TradeDateIndex(Date); });
}

// ---- IQuoteEnum2 ----------------------------------------------------------------

HRESULT CQuoteEnum1_2::Get_QuoteCache(QxQuoteCache** Result) {
  // Creates the cache if needed and answers its automation address.
  return answerValue(QX_COM_HERE(kSourceName), Result, [&] { return automationAddress(&cache()); });
}

HRESULT CQuoteEnum1_2::Set_QuoteCache(QxQuoteCache* Cache) {
  // Only the cache is swapped; records_, positionOfStock_ and packKeys_ still come from the
  // earlier cache.
  cache_ = quoteCacheAt(Cache);
  return S_OK;
}

int32_t CQuoteEnum1_2::GetRecordValue(int32_t StockID) {
  // Gives -1 for a stock that was not in the last PrepareByDate list, or before any PrepareByDate.
  const auto found = positionOfStock_.find(StockID);
  return found == positionOfStock_.end() ? -1 : found->second;
}

// A single ReadQuote with flag 0 and count 20, answering the found record's address.
intptr_t CQuoteEnum1_2::PrepareRecent(int32_t StockID, int32_t Date) { return ReadQuote(StockID, Date, 0, 20); }

const QxQuoteRecord* CQuoteEnum1_2::Get_ItemAt(int32_t Index) {
  // Negative or past-the-end indexes answer null without a report.
  if (Index < 0 || static_cast<std::size_t>(Index) >= records_.size()) return nullptr;
  return recordAddress(&records_[static_cast<std::size_t>(Index)]);
}

QxQuoteCache* CQuoteEnum1_2::Get_QuoteCachePtr() {
  return guardedValue(QX_COM_HERE(kSourceName), [&] { return automationAddress(&cache()); });
}

int32_t CQuoteEnum1_2::Get_CacheCount() {
  return guardedValue(QX_COM_HERE(kSourceName), [&] { return static_cast<int32_t>(cache().get_Capacity()); });
}

int32_t CQuoteEnum1_2::Set_CacheCount(int32_t Limit) {
  // Limit is cast to unsigned, so -1 becomes 4294967295; the cache's answer is cast back to
  // int32_t.
  return guardedValue(QX_COM_HERE(kSourceName),
                      [&] { return static_cast<int32_t>(cache().set_Capacity(static_cast<std::uint32_t>(Limit))); });
}

void CQuoteEnum1_2::Refresh() {
  guardedValue(QX_COM_HERE(kSourceName), [&] {
    // Clears the quotes of an existing cache only; it never creates one.
    if (cache_) cache_->clear_Quotes();
  });
}

int32_t CQuoteEnum1_2::OpenCache(const char* ShareName, const char* Database) {
  return guardedValue(QX_COM_HERE(kSourceName),
                      [&] { return cache().load_SectorTrees(textOf(ShareName), textOf(Database)); });
}

intptr_t CQuoteEnum1_2::ReadQuote(int32_t StockID, int32_t Date, int32_t Flag, int32_t Count) {
  return guardedValue(QX_COM_HERE(kSourceName), [&] {
    // Any non-zero Flag is passed on as 1.
    const DayQuote* record = cache().get_Quote(StockID, Date, Flag != 0 ? 1 : 0, static_cast<std::uint32_t>(Count));
    return reinterpret_cast<intptr_t>(record);
  });
}

int32_t CQuoteEnum1_2::Get_TradeDateCount() {
  return guardedValue(QX_COM_HERE(kSourceName), [&] {
    std::uint32_t count = 0;
    // Only the count is used; the dates pointer is dropped.
    cache().get_TradeDates(&count);
    return static_cast<int32_t>(count);
  });
}

int32_t CQuoteEnum1_2::Get_TradeDateAt(int32_t Index) {
  return guardedValue(QX_COM_HERE(kSourceName), [&]() -> int32_t {
    std::uint32_t count = 0;
    const std::int32_t* dates = cache().get_TradeDates(&count);
    // An out-of-range index is reported and answers -1, which cannot be told apart from a stored
    // -1.
    if (Index < 0 || static_cast<std::uint32_t>(Index) >= count) {
      reportBadPosition(QX_COM_HERE(kSourceName), Index, count);
      return -1;
    }
    return dates[Index];
  });
}

int32_t CQuoteEnum1_2::GetTradeDateIndex(int32_t Date) {
  return guardedValue(QX_COM_HERE(kSourceName), [&] { return cache().get_TradeDateIndex(Date); });
}

intptr_t CQuoteEnum1_2::LookupQuote(int32_t Date, int32_t* Count) {
  // Count is zeroed first, so it reads 0 even when the lookup throws before datedRange writes it.
  if (Count) *Count = 0;
  return guardedValue(QX_COM_HERE(kSourceName), [&] {
    std::uint32_t count = 0;
    DayQuote* const* records = cache().read_FastCache(Date, &count, 0);
    return datedRange(records, count, Count);
  });
}

void CQuoteEnum1_2::Flush() {
  guardedValue(QX_COM_HERE(kSourceName), [&] {
    // Clears the sector trees of an existing cache only.
    if (cache_) cache_->clear_SectorTrees();
  });
}

int32_t CQuoteEnum1_2::ReadRange(int32_t StockID, int32_t From, int32_t To) {
  return guardedValue(QX_COM_HERE(kSourceName), [&] {
    std::uint32_t count = 0;
    // The records are dropped; only their count is answered.
    cache().get_QuotesOfStock(StockID, &count, From, To);
    return static_cast<int32_t>(count);
  });
}

VARIANT_BOOL CQuoteEnum1_2::Get_Stock(int32_t StockID, Iqx2Stock** Result) {
  clearOut(Result);
  return guardedValue(QX_COM_HERE(kSourceName), [&] {
    const Vantix::IO::StockEntry* stock = cache().get_Stock(StockID);
    Iqx2Stock* object = nullptr;
    // The new stock object keeps its own copy of the entry; an unknown id leaves object null.
    if (stock) object = qxcom::ComPtr<Iqx2Stock>(new CInternalqx2Stock(*stock)).detach();
    return handBack(Result, object);
  });
}

VARIANT_BOOL CQuoteEnum1_2::Get_StockAt(int32_t Index, ISector** Result) {
  clearOut(Result);
  return guardedValue(QX_COM_HERE(kSourceName), [&] {
    const Vantix::IO::SectorNode* sector = cache().get_Sector(static_cast<std::uint32_t>(Index));
    // cache() has run by now, so cache_ is set when it is given to the new sector object.
    return handBack(Result, sector ? handOutSector(cache_, sector->key, nullptr) : nullptr);
  });
}

VARIANT_BOOL CQuoteEnum1_2::GetSectorPackByGuid(GUID Guid, ISectorPack** Pack) {
  clearOut(Pack);
  return guardedValue(QX_COM_HERE(kSourceName), [&] {
    const std::string key = sectorPackKey(Guid);
    // A pack is handed out only when the cache has tree information under the key made from Guid.
    return handBack(Pack, cache().get_SectorTreeInfo(key) ? handOutSectorPack(cache_, key) : nullptr);
  });
}

VARIANT_BOOL CQuoteEnum1_2::Get_SectorPackAt(int32_t Index, ISectorPack** Pack) {
  clearOut(Pack);
  return guardedValue(QX_COM_HERE(kSourceName), [&] {
    // Called for its effect: cache_ must be set before handOutSectorPack receives it.
    cache();
    if (Index < 0 || static_cast<std::size_t>(Index) >= packKeys_.size()) return handBack<ISectorPack>(Pack, nullptr);
    return handBack(Pack, handOutSectorPack(cache_, packKeys_[static_cast<std::size_t>(Index)]));
  });
}

int32_t CQuoteEnum1_2::LoadSectorPacks() {
  return guardedValue(QX_COM_HERE(kSourceName), [&] {
    std::uint32_t count = 0;
    Vantix::IO::SectorTreeInfo* const* packs = cache().get_SectorTrees(&count);
    packKeys_.clear();
    // The keys are copied, so Get_SectorPackAt indexes the list of this load until the next one; a
    // null array gives an empty list.
    for (std::uint32_t i = 0; packs && i < count; ++i) packKeys_.push_back(packs[i]->key);
    return static_cast<int32_t>(packKeys_.size());
  });
}

const QxQuoteRecord* CQuoteEnum1_2::FindRecord(int32_t StockID, int32_t Date, int32_t Exact) {
  return guardedValue(QX_COM_HERE(kSourceName), [&] {
    // Uses the existing cache only, and the same onOrBefore rule as FindRecordBefore.
    return onOrBefore(existingCache().find_RightInfo(StockID, Date, 0, nullptr), Date, Exact);
  });
}

intptr_t CQuoteEnum1_2::FindRecordIndex(int32_t* Out, int32_t Key, int32_t From, int32_t To) {
  return guardedValue(QX_COM_HERE(kSourceName), [&] {
    std::uint32_t count = 0;
    // The count of records between From and To goes to Out; the answer is the array's address, or
    // 0 when the range is empty.
    auto* const* records = existingCache().get_RightInfoBetween(&count, Key, From, To);
    return datedRange(records, count, Out);
  });
}

const QxQuoteRecord* CQuoteEnum1_2::FindRecordBefore(int32_t StockID, int32_t Date, int32_t Exact) {
  return guardedValue(QX_COM_HERE(kSourceName), [&] {
    return onOrBefore(existingCache().find_CapitalInfo(StockID, Date, 0, nullptr), Date, Exact);
  });
}

intptr_t CQuoteEnum1_2::FindRecordIndexBefore(int32_t* Out, int32_t Key, int32_t From, int32_t To) {
  return guardedValue(QX_COM_HERE(kSourceName), [&] {
    std::uint32_t count = 0;
    auto* const* records = existingCache().get_CapitalInfoBetween(&count, Key, From, To);
    return datedRange(records, count, Out);
  });
}

// ---- one stock -------------------------------------------------------------------

CInternalqx2Stock::CInternalqx2Stock(const Vantix::IO::StockEntry& stock) : stock_(stock) {}

int32_t CInternalqx2Stock::Get_StockID() { return stock_.id; }
int32_t CInternalqx2Stock::Get_Kind() { return stock_.listingDate; }
// The pointer stays valid while this stock object holds its copy of the entry.
const char* CInternalqx2Stock::Get_Code() { return stock_.code.c_str(); }
const char* CInternalqx2Stock::Get_Name() { return stock_.name.c_str(); }

IUnknown* makeQuoteEnum(const CInternalQX50Plugin3& /*plugin*/) {
  // The plug-in is not used; the enumerator has no cache until its first call creates one or
  // Set_QuoteCache supplies one.
  return qxcom::ComPtr<IQuoteEnum2>(new CQuoteEnum1_2()).detach();
}

}  // namespace VKN::COM
