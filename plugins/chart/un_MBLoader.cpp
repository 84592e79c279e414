/*
 * Fills each stock's data item for one browse date in two passes, reporting progress, honouring
 * cancellation and timing each pass. The first pass reads the day's packed quote through
 * TMBEnumSource and computes the rises with the walk. The second pass reads the COMMON, MAGIC and
 * cost-distribution pack values and the finance figures from the caches that WireQuoteObjects
 * connected. When a value is absent, the index factory is asked to calculate it, and the sticky
 * Missing flag is set. Prepare warms the quote cache before the first pass.
 */
#include "plugins/chart/un_MBLoader.h"

#include "qx2base/interfaces/IndicatorPackRecords.h"
#include "qx2base/routines/un_qxPublic.h"
#include "qxPublic/un_qxPublicTemp.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <thread>

namespace mb {

namespace {

// Only these kinds of stock have indicator values.
bool takesPackValues(int32_t stockID) {
  // The kind is bits 16 to 23 of the stock ID.
  const int32_t kind = (stockID >> 16) & 0xFF;
  return kind == 0x01 || kind == 0x02 || kind == 0x07 || kind == 0x0A || kind == 0x09;
}

using Clock = std::chrono::steady_clock;
double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::string timingLine(const char* format, double value, std::size_t count) {
  char line[160];
  // The format receives a double and an int; count is narrowed to int to match %d.
  std::snprintf(line, sizeof line, format, value, static_cast<int>(count));
  return line;
}
}  // namespace

std::optional<TMBDayQuote> TMBEnumSource::ReadQuote(int32_t stockID, int32_t date) {
  const auto* address = reinterpret_cast<const uint8_t*>(Quotes.ReadQuote(stockID, date, 1, 1));
  if (!address) return std::nullopt;
  const TMBDayQuote record = TMBDayQuote::load(address);
  // A record whose date differs from the one asked for counts as absent, so a neighbouring day is
  // never taken for the browse date.
  if (record.Date != date) return std::nullopt;
  return record;
}

std::optional<int32_t> TMBEnumSource::IndexOfDate(int32_t date) {
  // lower_bound needs TradeDates sorted ascending; a date that falls between two entries is
  // reported absent.
  const auto found = std::lower_bound(TradeDates.begin(), TradeDates.end(), date);
  if (found == TradeDates.end() || *found != date) return std::nullopt;
  return static_cast<int32_t>(found - TradeDates.begin());
}

void WireQuoteObjects(TMBQuoteObjects& objects) {
  if (!objects.Quotes) QXCompError(IID_IQuoteEnum2);
  Iqx2CacheFactory* caches = objects.Caches.get();
  if (!caches) QXCompError(IID_Iqx2CacheFactory);
  // The quote cache must be attached before the index cache takes Get_QuoteCachePtr as its source,
  // so this order is required.
  qxcom::check(objects.Quotes->Set_QuoteCache(caches->CreateQuoteCache("", "")));
  objects.Quotes->Set_CacheCount(INT_MAX);
  if (!objects.IndexCache) QXCompError(IID_Iqx2IndexCache);
  qxcom::check(objects.IndexCache->Set_QuoteSource(objects.Quotes->Get_QuoteCachePtr()));
  // The finance cache and the index factory are optional; each is wired only when it is present,
  // and the factory only after the index cache exists.
  objects.IndexCache->Set_ItemLimit(100000);
  if (objects.FinanceCache) {
    qxcom::check(objects.FinanceCache->Set_Cache(caches->CreateSharedQuoteCache(kFinanceDatabaseShareName, "")));
    objects.FinanceCache->Set_TrimFlag(0);
  }
  if (objects.IndexFactory) {
    QxIndexCache* cache = nullptr;
    qxcom::check(objects.IndexCache->Get_Cache(&cache));
    qxcom::check(objects.IndexFactory->Set_IndexCache(cache));
  }
}

TMBLoader::TMBLoader(TMBQuoteObjects objects) : Objects(std::move(objects)) {}

void TMBLoader::Prepare(TMBEnumSource& source, int32_t browseIndex) {
  // The dates the rises reach first, then the browse date, into the fast cache.
  int32_t count = 0;
  for (int32_t n : {20, 5, 3}) {
    // Offsets at or beyond browseIndex clamp to index 0. With browseIndex 4, the dates looked up
    // are indices 0 (n = 20), 0 (n = 5) and 1 (n = 3), each paired with index 4.
    Objects.Quotes->LookupQuote(source.DateAt(browseIndex > n ? browseIndex - n : 0), &count);
    Objects.Quotes->LookupQuote(source.DateAt(browseIndex), &count);
  }
  // One Refresh after queuing all lookups loads them together before the first pass reads any of
  // them.
  Objects.Quotes->Refresh();
}

void TMBLoader::ReadQuoteAndRises(TMBEnumSource& source, TMBDataItem& item, int32_t browseDate) {
  const std::optional<TMBDayQuote> record = source.ReadQuote(item.StockID, browseDate);
  // On a missing or non-trading record the item is left untouched, so it gets neither a day quote
  // nor rises.
  if (!record || !IsTradeDay(record->State)) return;
  item.SetDayQuote(*record);
  item.SetRises(RisesOf(source, *record));
}

std::span<const uint8_t> TMBLoader::PackValue(int32_t stockID, int32_t date, const char* pack) {
  const qxcom::WideString name = qxcom::WideString::fromUtf8(pack);
  int32_t length = 0;
  const void* values = nullptr;
  // A failed call, a zero or negative length, or a null block all count as absent and set Missing.
  // Missing is never reset afterwards.
  if (FAILED(Objects.IndexCache->GetValues(stockID, date, name.get(), &length, &values)) || length <= 0 || !values) {
    Missing = true;
    return {};
  }
  // The span points at the cache's memory; TMBDataItem::Set copies it into the item.
  return {static_cast<const uint8_t*>(values), static_cast<std::size_t>(length)};
}

void TMBLoader::Request(const char* pack, int32_t stockID, int32_t last, int32_t first) {
  if (Objects.IndexFactory) Objects.IndexFactory->CalculateRange(pack, stockID, last, first, VARIANT_TRUE);
}

void TMBLoader::RequestDay(const char* pack, int32_t stockID, int32_t date) {
  // No value is ever calculated for a day without trading (a suspended day,
  // or the missing day 0 before a first record): asked for, it would stay
  // queued and offer the calculation again at every load.
  const auto* address = reinterpret_cast<const uint8_t*>(Objects.Quotes->ReadQuote(stockID, date, 1, 1));
  if (!address) return;
  const TMBDayQuote record = TMBDayQuote::load(address);
  // The request is made only when the read record carries exactly this date and is a trading day.
  if (record.Date == date && IsTradeDay(record.State)) Request(pack, stockID, date, date);
}

void TMBLoader::ReadFinance(TMBDataItem& item, int32_t browseDate, float close) {
  // The finance slot is cleared first, so a rejected figure never leaves the previous load's
  // values behind.
  item.Set(TMBRecord::Finance, {});
  TFinanceFigures figures{};
  GetFinancePBROE(Objects.FinanceCache.get(), item.StockID, browseDate, Objects.Quotes.get(), figures, close);
  // States above 1 are not stored.
  if (figures.State > 1) return;
  item.SetFinance(TMBRecord::Finance,
                  {figures.Kind, figures.State, figures.Quarter, figures.PB, figures.PE, figures.ROE, figures.WIR});
  TFinanceFigures before{};
  // Previous-year figures are read only once the current ones have been accepted, from the quarter
  // ten below theirs.
  GetFinanceROEAndWIR(Objects.FinanceCache.get(), item.StockID, figures.Quarter - 10, before);
  if (before.State <= 1)
    item.SetFinance(TMBRecord::PrevYearFinance,
                    {before.Kind, before.State, before.Quarter, before.PB, before.PE, before.ROE, before.WIR});
}

void TMBLoader::ReadPackValues(TMBDataItem& item, int32_t browseDate) {
  const std::optional<TMBDayQuote> record = item.DayQuote();
  // Without a day quote from the first pass, or for kinds outside takesPackValues, the item gets
  // no pack values.
  if (!record || !takesPackValues(item.StockID)) return;
  const int32_t id = item.StockID;
  // For states 2 and 5, COMMON and MAGIC are neither read nor requested; finance and cost
  // distribution still are.
  if (record->State != 2 && record->State != 5) {
    const auto common = PackValue(id, browseDate, kCommonPackName.Utf8);
    // An empty value is still stored, which marks the record absent, and the calculation is
    // requested for the range ending at the browse date.
    if (common.empty()) Request(kCommonPackName.Utf8, id, browseDate, 0);
    item.Set(TMBRecord::Common, common);
    item.Set(TMBRecord::PrevCommon, PackValue(id, record->PrevDate, kCommonPackName.Utf8));
    const auto magic = PackValue(id, browseDate, kMagicPackName.Utf8);
    if (magic.empty()) Request(kMagicPackName.Utf8, id, browseDate, 0);
    item.Set(TMBRecord::Magic, magic);
  }
  if (Objects.FinanceCache) ReadFinance(item, browseDate, record->Close);
  const auto cost = PackValue(id, browseDate, kCostDistributionPackName.Utf8);
  if (cost.empty()) {
    Request(kCostDistributionPackName.Utf8, id, browseDate, browseDate);
    // The previous day's distribution is read only once the browse date's
    // is there: asked for now as well, one calculation brings both, and the
    // next load finds nothing left to calculate.
    if (PackValue(id, record->PrevDate, kCostDistributionPackName.Utf8).empty())
      RequestDay(kCostDistributionPackName.Utf8, id, record->PrevDate);
  }
  // A value shorter than TMBCostDist::kSize, empty included, is stored as absent and requested
  // again, so the item never decodes a partial distribution.
  if (cost.size() < TMBCostDist::kSize) {
    item.Set(TMBRecord::CostDist, {});
    Request(kCostDistributionPackName.Utf8, id, browseDate, browseDate);
    return;
  }
  item.Set(TMBRecord::CostDist, cost);
  // The previous day's distribution is read only when the browse date's is complete.
  const auto before = PackValue(id, record->PrevDate, kCostDistributionPackName.Utf8);
  if (before.empty()) RequestDay(kCostDistributionPackName.Utf8, id, record->PrevDate);
  item.Set(TMBRecord::PrevCostDist, before);
}

bool TMBLoader::Load(TMBDataCollection& items, std::vector<int32_t> tradeDates, int32_t browseIndex,
                     const TMBLoadHooks& hooks) {
  TMBEnumSource source(*Objects.Quotes, std::move(tradeDates));
  const int32_t browseDate = source.DateAt(browseIndex);
  const std::size_t count = items.Count();
  int shown = -1;
  const auto step = [&](std::size_t done) {
    // Each pass covers half of the bar. With count 200, the first pass ends at done = 200 (50%)
    // and the second at done = 400 (100%).
    const int percent = count ? static_cast<int>(done * 100 / count / 2) : 100;
    // shown starts at -1, so the first step always reports; after that only changes are sent.
    if (percent != shown && hooks.Progress) hooks.Progress(shown = percent);
    std::this_thread::yield();
    // Returning false makes the caller stop, leaving the items already filled as they are.
    return !(hooks.Cancelled && hooks.Cancelled());
  };
  const auto report = [&](const std::string& line) {
    if (hooks.Report) hooks.Report(line);
  };
  const Clock::time_point start = Clock::now();
  Prepare(source, browseIndex);
  for (std::size_t i = 0; i < count; ++i) {
    if (!step(i + 1)) return false;
    ReadQuoteAndRises(source, *items.Items(i), browseDate);
  }
  const double quoteSeconds = secondsSince(start);
  // Requests queued by an earlier load are dropped before the second pass queues new ones.
  if (Objects.IndexFactory) Objects.IndexFactory->Clear();
  const Clock::time_point packStart = Clock::now();
  // Without an index cache the second pass is skipped, but progress still ends at 50%.
  if (Objects.IndexCache) {
    for (std::size_t i = 0; i < count; ++i) {
      if (!step(count + i + 1)) return false;
      ReadPackValues(*items.Items(i), browseDate);
    }
  }
  // The timing lines are reported only for a load that was not cancelled.
  report(timingLine("读取行情数据，耗时：%f 秒, 记录数：%d\r\n", quoteSeconds, count));
  report(timingLine("读取指标数据，耗时：%f 秒, 记录数：%d\r\n", secondsSince(packStart), count));
  return true;
}

}  // namespace mb
