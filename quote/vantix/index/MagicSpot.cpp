/*
 * Computes the magic value of a stock per trade date, both in the day form (magicDay) and the
 * range form (magicSource through computeTargetDays); each form stores through putMagic, and
 * computeMagic does the arithmetic. A first record or upgrade marker starts a chain from the day's
 * mid price. A normal day or the first day after a suspension continues the chain from two values
 * copied out of the index cache: the stock's own magic value of day.prevDate and its common value
 * of the same date. IndexNotInCacheException is raised when either is missing, so both must be
 * computed first. Days in any other state store nothing.
 */
#include "quote/vantix/index/MagicSpot.h"

#include <array>
#include <cmath>
#include <utility>

#include "quote/vantix/index/BasicIndecis.h"
#include "quote/vantix/index/PackRegistry.h"
#include "quote/vantix/index/PackSupport.h"

namespace VKN::Vantix::Index {

namespace {

using IO::DayQuote;
using IO::IIndexCache;
using IO::StockEntry;

constexpr const char* kSource = "index\\MagicSpot";

// BPR is a log ratio divided by this, so it counts 10% compounded steps: a level of 1.21 gives a
// BPR of 2.
const double kLimitLog = std::log(1.1);
// Deviation, in percent, that enters or reverses a trend.
constexpr float kTrendThreshold = 8.9f;

using Value = std::array<std::uint8_t, TMagicIndexRecord::kSize>;
using CommonValue = std::array<std::uint8_t, TCommonIndexRecord::kSize>;

bool startsChain(std::uint8_t state) { return state == IO::kDayFirstRecord || state == IO::kDayUpgradeMarker; }
bool continuesChain(std::uint8_t state) { return state == IO::kDayNormal || state == IO::kDayFirstAfterSuspend; }

float floatAt(const std::uint8_t* value, std::size_t offset) { return fieldAt<float>(value, offset); }
void setFloat(std::uint8_t* value, std::size_t offset, double figure) {
  setField(value, offset, static_cast<float>(figure));
}

// From 0, a deviation of at least 8.9 gives 1, one of at most -8.9 gives -1, and anything else
// stays 0. Once a trend is set, it flips only at the opposite threshold and never returns to 0.
// Example: previous 1 with deviation -5 stays 1; with -9 it becomes -1.
std::int8_t nextTrend(std::int8_t previous, float deviation) {
  if (previous == 0) return deviation >= kTrendThreshold ? 1 : deviation <= -kTrendThreshold ? -1 : 0;
  if (previous == 1) return deviation <= -kTrendThreshold ? -1 : 1;
  return deviation >= kTrendThreshold ? 1 : -1;
}

[[noreturn]] void raiseNoCommon(std::int32_t date, const StockEntry& stock) {
  VANTIX_RAISE(IndexNotInCacheException, kSource,
               "计算 VKN.INDEX.PACK.MAGIC[%d] 需要用到 VKN.INDEX.PACK.COMMON[%d],stock=%s,%s(%d),date=%d", date, date,
               stock.code.c_str(), stock.name.c_str(), stock.id, date);
}

void putMagic(IIndexCache& cache, std::int32_t stockId, std::int32_t date, std::int32_t indexId,
              const std::uint8_t* value) {
  cache.put_Value(static_cast<std::uint32_t>(stockId), static_cast<std::uint32_t>(date),
                  static_cast<std::uint32_t>(indexId), value, TMagicIndexRecord::kSize);
}

// Answers 0 when the catalogue has no common pack.
std::int32_t commonIdOf(IIndexCache& cache) {
  const IO::IndexInfo* common = cache.get_IndexInfo(kCommonPackName.Utf8);
  return common ? common->id : 0;
}

// Sector targets and kinds outside the quote packs are skipped with 0. A missing day record raises
// instead.
std::int32_t magicDay(DayContext& context) {
  if (!context.stock || !isQuotePackKind(context.stock->id)) return 0;
  const StockEntry& stock = *context.stock;
  IIndexCache& cache = *context.indexCache;
  const IO::IndexInfo& info = *context.indexInfo;
  if (!context.quote) raiseLackQuote(kSource, info.name, stock, context.date);
  const DayQuote& day = *context.quote;
  const std::int32_t date = context.date;
  // Here the previous magic value is checked before the common value; the range form checks them
  // in the other order.
  if (continuesChain(day.state)) {
    Value previous;
    if (!copyValue(cache, stock.id, day.prevDate, info.id, previous))
      VANTIX_RAISE(IndexNotInCacheException, kSource,
                   "计算 %s[%d] 需要用到 VKN.INDEX.PACK.MAGIC[%d],stock=%s,%s(%d),date=%d", info.name.c_str(), date,
                   day.prevDate, stock.code.c_str(), stock.name.c_str(), stock.id, date);
    CommonValue common;
    if (!copyValue(cache, stock.id, date, commonIdOf(cache), common)) raiseNoCommon(date, stock);
    computeMagic(day, common.data(), previous.data(), context.output);
    putMagic(cache, stock.id, date, info.id, context.output);
  } else if (startsChain(day.state)) {
    computeMagic(day, nullptr, nullptr, context.output);
    putMagic(cache, stock.id, date, info.id, context.output);
  } else {
    // Days in other states, such as suspensions, only move the pack's descriptor to this date.
    advanceLatest(cache, stock.id, info.id, date);
  }
  return 0;
}

bool isChained(std::uint8_t state) { return startsChain(state) || continuesChain(state); }

// The stock entry is fetched from the quote cache only to build the exception message.
void magicRangeDay(RangeContext& context, IO::IQuoteCache& quotes, std::int32_t commonId, std::int32_t stockId,
                   std::int32_t date, const DayQuote& day, std::uint8_t* out) {
  IIndexCache& cache = *context.indexCache;
  const std::int32_t indexId = context.indexInfo->id;
  if (continuesChain(day.state)) {
    CommonValue common;
    if (!copyValue(cache, stockId, date, commonId, common)) raiseNoCommon(date, *quotes.get_Stock(stockId));
    Value previous;
    if (!copyValue(cache, stockId, day.prevDate, indexId, previous)) {
      const StockEntry& stock = *quotes.get_Stock(stockId);
      VANTIX_RAISE(IndexNotInCacheException, kSource,
                   "计算 VKN.INDEX.PACK.MAGIC[%d] 需要用到 VKN.INDEX.PACK.MAGIC[%d],stock=%s,%s(%d),list=%d,date=%d",
                   date, day.prevDate, stock.code.c_str(), stock.name.c_str(), stock.id, stock.listingDate, date);
    }
    computeMagic(day, common.data(), previous.data(), out);
  } else {
    computeMagic(day, nullptr, nullptr, out);
  }
  putMagic(cache, stockId, date, indexId, out);
}

std::int32_t magicSource(RangeContext& context) {
  const std::int32_t commonId = commonIdOf(*context.indexCache);  // looked up once, not per day
  computeTargetDays(context, isQuotePackKind, isChained,
                    [commonId](RangeContext& source, IO::IQuoteCache& quotes, std::int32_t stockId, std::int32_t date,
                               const DayQuote& day, std::uint8_t* out) {
                      magicRangeDay(source, quotes, commonId, stockId, date, day, out);
                    });
  return 0;
}

// The target is its own only source, needing one magic record of output per date.
std::int32_t magicSources(RangeContext& context, std::vector<std::int32_t>& sources, std::uint32_t& outputSize) {
  listTargetAlone(context, isQuotePackKind, TMagicIndexRecord::kSize, sources, outputSize);
  return 0;
}

}  // namespace

void computeMagic(const DayQuote& day, const std::uint8_t* common, const std::uint8_t* previous, std::uint8_t* out) {
  using namespace TMagicIndexRecord;
  // Each average cost with the common accumulator that weights it.
  constexpr std::pair<std::size_t, std::size_t> kCosts[] = {{MAC0, TCommonIndexRecord::Turnover0},
                                                            {MAC8, TCommonIndexRecord::Turnover8},
                                                            {MAC21, TCommonIndexRecord::Turnover21},
                                                            {MAC60, TCommonIndexRecord::Turnover60}};
  // Every price is multiplied by the cumulative adjust factor before it enters a cost.
  const double adjust = day.TotalDR;
  if (startsChain(day.state)) {
    // Example: low 9, high 11, adjust 1 seeds all four costs and RefPrice with 10. The other
    // fields keep the caller's zeros, so MAR, State and SST start at 0.
    const double mid = (double{day.low} + day.high) * adjust * 0.5;
    for (const auto& costAndWeight : kCosts) setFloat(out, costAndWeight.first, mid);
    setFloat(out, RefPrice, mid);
    return;
  }
  if (!continuesChain(day.state)) return;

  // Bad data (a non-positive price or an empty accumulator) must not put an
  // infinity into the chain: the figure it would divide keeps its previous
  // value instead.
  const double dayReturn = day.prevClose > 0.0f ? double{day.close} / day.prevClose - 1.0 : 0.0;
  // Exponential smoothing with weight 0.2 on the new return. Example: return 0.05 and previous
  // 0.01 give 0.018.
  setFloat(out, MAR, dayReturn * 0.2 + floatAt(previous, MAR) * 0.8);
  // The day's mid price takes h out of each accumulator weight, and the previous cost keeps the
  // rest. Example: h 0.1, weight 1, before 10, mid 12 give (1.2 + 0.9 * 10) / 1 = 10.2.
  const double h = turnoverShare(day);
  const double traded = h * (double{day.low} + day.high) * adjust * 0.5;
  for (const auto& [costAt, weightAt] : kCosts) {
    const float weight = floatAt(common, weightAt);
    const float before = floatAt(previous, costAt);
    setFloat(out, costAt, weight > 0.0f ? (traded + (weight - h) * before) / weight : before);
  }
  // Deviation is the adjusted close measured against MAC0, in percent. Example: close 11 against a
  // cost of 10 is 10.
  const float cost = floatAt(out, MAC0);
  setFloat(out, Deviation,
           cost > 0.0f ? (double{day.close} / cost * adjust - 1.0) * 100.0 : floatAt(previous, Deviation));

  // A reversal is a direct flip between 1 and -1. The reference price is carried over while a
  // trend holds, and resets to today's MAC0 on a reversal or when there is no trend.
  const std::int8_t before = fieldAt<std::int8_t>(previous, State);
  const std::int8_t trend = nextTrend(before, floatAt(out, Deviation));
  const bool reversal = before * trend == -1;
  const float reference = trend != 0 && !reversal ? floatAt(previous, RefPrice) : cost;
  setField<float>(out, RefPrice, reference);
  const double level = reference > 0.0f ? adjust / reference * day.close : 0.0;
  setFloat(out, BPR, level > 0.0 ? std::log(level) / kLimitLog : 0.0);
  setField<std::int8_t>(out, State, trend);
  // SST grows by one per day in an up trend and falls by one per day in a down trend. It is
  // unchanged while the trend is 0 and resets to 0 on a reversal. Example: 3 with trend 1 becomes
  // 4.
  setField<std::int16_t>(out, SST,
                         reversal ? 0 : static_cast<std::int16_t>(fieldAt<std::int16_t>(previous, SST) + trend));
}

// Registers only the day, source and listing handlers; there is no beginTarget or finishTarget.
PackEntry magicPack() {
  PackEntry entry;
  entry.name = kMagicPackName.Utf8;
  entry.handlers.calculateDay = magicDay;
  entry.handlers.calculateSource = magicSource;
  entry.handlers.listSources = magicSources;
  return entry;
}

}  // namespace VKN::Vantix::Index
