// The cost-distribution pack: per stock and trade date, the share of the
// float bought below a few reference prices of the day, on the chip
// distribution of the day and on that of the previous trade day.
#include <cmath>
#include <optional>

#include "quote/vantix/index/ChipDistribution.h"
#include "quote/vantix/index/PackRegistry.h"
#include "quote/vantix/index/PackSupport.h"
#include "qx2base/interfaces/IndicatorPackRecords.h"

namespace VKN::Vantix::Index {

namespace {

using IO::DayQuote;
using IO::IIndexCache;
using IO::IQuoteCache;
using IO::StockEntry;

constexpr const char* kSource = "index\\CostDistributionIndex";
// Records read ahead on each step of a walk back.
constexpr std::uint32_t kWalkPrefetch = 20;

// These states get a computed value. costDistributionDay only advances the latest date for
// kDaySuspended, and every other state stores nothing.
bool isComputed(std::uint8_t state) {
  return state == IO::kDayNormal || state == IO::kDayFirstRecord || state == IO::kDayFirstAfterSuspend;
}

void setFigure(std::uint8_t* out, std::size_t offset, double figure) {
  setField(out, offset, static_cast<float>(figure));
}

// The value of `day` (date `date`) into `out` (TCostDistributionRecord::kSize
// zeroed bytes).
void computeCostDistribution(IQuoteCache& quotes, std::int32_t stockId, std::int32_t date, const DayQuote& day,
                             std::uint8_t* out) {
  using namespace TCostDistributionRecord;
  // Turnover is in percent: a volume of 5e6 on a float of 1e8 gives 5. A float that is not
  // positive gives 0.
  setFigure(out, Turnover, day.TQ > 0 ? double{day.volume} / day.TQ * 100 : 0.0);
  // Each lookup reads with a prefetch of kWalkPrefetch records and returns the record by value, or
  // nullopt when the cache has none.
  const EarlierDayLookup earlierDay = [&quotes, stockId](std::int32_t earlier) -> std::optional<DayQuote> {
    const DayQuote* quote = quotes.get_Quote(stockId, earlier, 0, kWalkPrefetch);
    if (!quote) return std::nullopt;
    return *quote;
  };
  const ChipDistribution today = chipDistributionFrom(day, earlierDay);
  // When the walk covered nothing, firstPrice is 0 and every ratio field keeps its zeroed bytes;
  // only Turnover is set.
  if (!(today.firstPrice() > 0)) return;

  const double factor = day.TotalDR;
  const double close = day.close * factor;
  // These are ±0.75 limit steps, about ×1.074 and ×0.931. Concentration is therefore the
  // percentage of chips bought within that band around the close.
  const double above = std::pow(1.1, 0.75), below = std::pow(1.1, -0.75);
  setFigure(out, CloseRatio, today.profitRatio(close));
  setFigure(out, Concentration, today.profitRatio(above * close) - today.profitRatio(below * close));

  const std::int32_t previousDate = day.prevDate;
  // Without a strictly earlier previous date, only the day's own figures are written.
  if (previousDate == 0 || previousDate >= date) return;
  const std::optional<DayQuote> previous = earlierDay(previousDate);
  if (!previous) return;
  // The previous day's distribution is read at today's prices, each scaled by today's TotalDR.
  const ChipDistribution before = chipDistributionFrom(*previous, earlierDay);
  setFigure(out, CloseRatioBefore, before.profitRatio(close));
  setFigure(out, HighRatioBefore, before.profitRatio(day.high * factor));
  setFigure(out, LowRatioBefore, before.profitRatio(day.low * factor));
  setFigure(out, OpenRatioBefore, before.profitRatio(day.open * factor));
}

void putCostDistribution(IIndexCache& cache, std::int32_t stockId, std::int32_t date, std::int32_t indexId,
                         const std::uint8_t* value) {
  cache.put_Value(static_cast<std::uint32_t>(stockId), static_cast<std::uint32_t>(date),
                  static_cast<std::uint32_t>(indexId), value, TCostDistributionRecord::kSize);
}

std::int32_t costDistributionDay(DayContext& context) {
  if (!context.stock || !isQuotePackKind(context.stock->id)) return 0;
  const StockEntry& stock = *context.stock;
  if (!context.quote) raiseLackQuote(kSource, context.indexInfo->name, stock, context.date);
  // A copy: the walk back reads records that may push this one out.
  const DayQuote day = *context.quote;
  IIndexCache& cache = *context.indexCache;
  const std::int32_t indexId = context.indexInfo->id;
  // A computed value is written to the output and stored. A suspended day only advances the stored
  // latest date.
  if (isComputed(day.state)) {
    computeCostDistribution(*cache.get_QuoteCache(), stock.id, context.date, day, context.output);
    putCostDistribution(cache, stock.id, context.date, indexId, context.output);
  } else if (day.state == IO::kDaySuspended) {
    advanceLatest(cache, stock.id, indexId, context.date);
  }
  return 0;
}

void costDistributionRangeDay(RangeContext& context, IQuoteCache& quotes, std::int32_t stockId, std::int32_t date,
                              const DayQuote& day, std::uint8_t* output) {
  // This is the per-day callback computeTargetDays runs for each matching day of the range form.
  computeCostDistribution(quotes, stockId, date, day, output);
  putCostDistribution(*context.indexCache, stockId, date, context.indexInfo->id, output);
}

std::int32_t costDistributionSource(RangeContext& context) {
  computeTargetDays(context, isQuotePackKind, isComputed, costDistributionRangeDay);
  return 0;
}

std::int32_t costDistributionSources(RangeContext& context, std::vector<std::int32_t>& sources,
                                     std::uint32_t& outputSize) {
  // The sources and output size come from listTargetAlone with this pack's record size.
  listTargetAlone(context, isQuotePackKind, TCostDistributionRecord::kSize, sources, outputSize);
  return 0;
}

}  // namespace

PackEntry costDistributionPack() {
  // No beginTarget or finishTarget handler is set, so DefaultIndexCalculator answers 0 for both.
  PackEntry entry;
  entry.name = kCostDistributionPackName.Utf8;
  entry.handlers.calculateDay = costDistributionDay;
  entry.handlers.calculateSource = costDistributionSource;
  entry.handlers.listSources = costDistributionSources;
  return entry;
}

}  // namespace VKN::Vantix::Index
