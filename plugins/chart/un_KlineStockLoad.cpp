/*
 * Runs one load in a fixed order. A fresh quote enumerator is prepared for the stock, and the
 * loader's indicator cache and calculation are made ready. The COMMON and MAGIC values are
 * calculated for the trade days and copied out. Then each pane loads, the MAC lists are filled and
 * the report quarters are read. The cache, its source and the factory persist in the loader
 * between loads, while all the load produces goes into Into. Cancellation is polled between steps
 * and answers false with Into partly filled. Errors propagate, except during the calculation and
 * the quarter reading, which report them and go on.
 */
#include "plugins/chart/un_KlineStockLoad.h"

#include "qx2base/interfaces/QuoteRecords.h"
#include "qx2base/frames/frm_QXBase.h"

#include <QElapsedTimer>
#include <chrono>
#include <climits>

namespace {

// Milliseconds of a steady clock, as the timing lines show them.
int32_t tickCount() {
  using namespace std::chrono;
  // Only differences between two of these values mean anything; the clock's epoch is unspecified.
  return int32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// A timing line of the load, kept with its data for the window to write out.
template <class... Args>
void addTimingLine(TKlineStockData& Into, const char* Format, Args... Values) {
  // printf-style: each value must match its conversion in Format, since it passes through
  // asprintf's variable arguments.
  Into.TimingLines.push_back(QString::asprintf(Format, Values...).toStdString());
}

}  // namespace

bool TKlineStockLoader::Load(TKlineStockData& Into, const std::vector<TIndexItem*>& Panes,
                             const std::function<bool()>& Cancelled) {
  if (Cancelled()) return false;
  // A missing service and a service that yields null are treated alike and end the load with the
  // component error.
  Into.Quotes = Services.NewQuoteEnum ? Services.NewQuoteEnum() : qxcom::ComPtr<IQuoteEnum2>();
  if (!Into.Quotes) QXCompError(IID_IQuoteEnum2);
  if (Cancelled()) return false;
  QElapsedTimer clock;
  clock.start();
  // qxcom::check turns a failed preparation into an exception, so a stock the enumerator cannot
  // open ends the load here.
  qxcom::check(Into.Quotes->PrepareByID(Into.StockID));
  int32_t count = 0;
  Into.Quotes->Get_Count(&count);
  addTimingLine(Into, "读取个股行情数据：%d 天，%g s\r\n", count, clock.nsecsElapsed() / 1e9);
  // One chip-figure slot per quote record, reset for this load.
  Into.DayFigures.assign(size_t(count), TDayChipFigures{});
  // Must run before loadPackValues, which uses IndexCache and IndexFactory unchecked by the
  // cache's presence.
  prepareIndexObjects(*Into.Quotes);
  loadPackValues(Into);
  // Panes load after the pack values so that they can read Into.Common and Into.Magic.
  for (TIndexItem* pane : Panes) {
    if (Cancelled()) return false;
    pane->LoadData(Into);
  }
  if (Cancelled()) return false;
  addTimingLine(Into, "开始读取MAC: %d", tickCount());
  // Reads Into.Magic, so it stays after loadPackValues.
  FillMacLists(Into);
  addTimingLine(Into, " 开始读取WIR: %d\r\n", tickCount());
  readQuarters(Into);
  return true;
}

void TKlineStockLoader::prepareIndexObjects(IQuoteEnum2& Quotes) {
  QxQuoteCache* const quoteCache = Quotes.Get_QuoteCachePtr();
  if (!IndexCache) {
    if (Services.NewIndexCache) IndexCache = Services.NewIndexCache(quoteCache);
    if (!IndexCache) QXCompError(IID_Iqx2IndexCache);
    // What is read once stays in memory; what the window calculates is never stored.
    IndexCache->Set_ItemLimit(INT_MAX);
    IndexCache->Set_TrimFlag(0);
  } else if (quoteCache != IndexCacheSource) {
    // The window reads a changed store through a new quote cache.
    qxcom::check(IndexCache->Set_QuoteSource(quoteCache));
  }
  // Remembered even on the first load, so the next load re-points the cache only when the quote
  // cache differs.
  IndexCacheSource = quoteCache;
  // The factory is asked for once: if the first load gets none, no later load asks again and the
  // calculation never runs.
  if (!FactoryAsked) {
    FactoryAsked = true;
    if (Services.NewIndexFactory) IndexFactory = Services.NewIndexFactory();
    QxIndexCache* cache = nullptr;
    // Without a raw cache from Get_Cache, the factory is kept but not tied to the cache.
    if (IndexFactory && SUCCEEDED(IndexCache->Get_Cache(&cache))) qxcom::check(IndexFactory->Set_IndexCache(cache));
  }
}

void TKlineStockLoader::loadPackValues(TKlineStockData& Into) {
  // Emptied so that values read for a previous stock or store are not copied for this one.
  IndexCache->Clear();
  int32_t count = 0;
  Into.Quotes->Get_Count(&count);
  std::vector<int32_t> records;
  for (int32_t k = 0; k < count; ++k)
    if (IsTradeDay(ReadDayQuote(Into.Quotes->Get_ItemAt(k)).State)) records.push_back(k);
  const auto days = int32_t(records.size());
  if (IndexFactory) {
    qxcom::check(IndexFactory->Clear());
    qxcom::check(IndexFactory->AddStockID(Into.StockID));
    for (const char* pack : {kCommonPackName.Utf8, kMagicPackName.Utf8})
      qxcom::check(IndexFactory->AddIndexName(qxcom::WideString::fromUtf8(pack).get()));
    for (int32_t k : records) qxcom::check(IndexFactory->AddDate(ReadDayQuote(Into.Quotes->Get_ItemAt(k)).Date));
  }
  addTimingLine(Into, "开始计算指标 COMMON：%d 天，%d\r\n", days, tickCount());
  QElapsedTimer clock;
  clock.start();
  // A failed calculation leaves the values that are there; the load goes on.
  try {
    // With no trade days there is nothing to calculate, so the call is skipped.
    if (IndexFactory && days > 0) qxcom::check(IndexFactory->Calculate(nullptr, 1, 0, 1));
  } catch (...) {
    ApplicationHandleException(std::current_exception());
  }
  addTimingLine(Into, "计算指标完毕 COMMON：%d 天，%d , %g s\r\n", days, tickCount(), clock.nsecsElapsed() / 1e9);

  // What the calculation brought into memory (read-ahead 0: nothing more is read).
  const struct {
    const char* Name;
    size_t Size;
    TPackValues& Values;
  } packs[] = {{kCommonPackName.Utf8, TCommonIndexRecord::kSize, Into.Common},
               {kMagicPackName.Utf8, TMagicIndexRecord::kSize, Into.Magic}};
  for (const auto& pack : packs) {
    // Sized for every record so that a pack value lands at its record number; records that are not
    // trade days stay empty.
    pack.Values.Reset(size_t(count), pack.Size);
    const int32_t id = IndexCache->IndexOfPack(pack.Name);
    // A pack the cache does not know leaves its values empty.
    if (id < 0) continue;
    for (int32_t k : records) {
      int32_t length = 0;
      const intptr_t value =
          IndexCache->Get_PackInfo(Into.StockID, ReadDayQuote(Into.Quotes->Get_ItemAt(k)).Date, id, 0, &length);
      // A null pointer or a non-positive length means the cache holds nothing for that date.
      if (value && length > 0) pack.Values.Put(k, reinterpret_cast<const void*>(value), size_t(length));
    }
  }
}

void TKlineStockLoader::readQuarters(TKlineStockData& Into) {
  // Stocks without report quarters, or a load without a finance service, keep the quarter slots as
  // NewLoad made them.
  if (!HasReportQuarters(Into.StockID) || !Services.FinanceFigures) return;
  try {
    for (int32_t k = 0; k < kReportQuarterCount; ++k) {
      TReportQuarterSlot& slot = Into.Quarters[size_t(k)];
      // Slots with no positive quarter code are never asked for.
      if (slot.QuarterCode <= 0 || !Services.FinanceFigures(Into.StockID, slot.QuarterCode, slot.ROE, slot.WIR))
        continue;
      slot.HasData = true;
      // Slots are visited in ascending order, so this ends as the highest slot with data.
      Into.LastQuarterWithData = k;
    }
  } catch (...) {
    ApplicationHandleException(std::current_exception());
  }
}

void FillMacLists(TKlineStockData& Into) {
  int32_t count = 0;
  // Without quotes the count stays 0 and the lists are only initialised.
  if (Into.Quotes) Into.Quotes->Get_Count(&count);
  constexpr size_t offsets[TKlineStockData::kMacCount] = {TMagicIndexRecord::MAC8, TMagicIndexRecord::MAC21,
                                                          TMagicIndexRecord::MAC60, TMagicIndexRecord::MAC0};
  for (int32_t m = 0; m < TKlineStockData::kMacCount; ++m) {
    Iqx2ValueEnum& list = *Into.MacLists[size_t(m)];
    list.InitValues(count, VARIANT_FALSE, 0);
    for (int32_t k = 0; k < count; ++k) {
      float value = 0;
      // Only records whose MAGIC value holds a float at this offset get a value; the rest stay as
      // InitValues left them.
      if (Into.Magic.Float(k, offsets[m], value)) list.Setqx2Value(k, value);
    }
  }
}
