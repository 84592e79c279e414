/*
 * Defines two index packs. QUOTESTATE stores, per stock and date, the quote's state, previous date
 * and day counters. COMMON chains each stock's record from day to day: a log return, four decaying
 * turnover shares, a capital figure and a money flow. Both the per-day and the range handlers read
 * the previous record from the index cache by the quote's prevDate, then put the new one under
 * stock, date and index id. The pack factories register these handlers.
 */
#include "quote/vantix/index/BasicIndecis.h"

#include <array>
#include <cmath>

#include "quote/vantix/index/PackRegistry.h"
#include "quote/vantix/index/PackSupport.h"
#include "quote/vantix/util/Raise.h"

namespace VKN::Vantix::Index {

namespace {

using IO::DayQuote;
using IO::IIndexCache;
using IO::StockEntry;

// Source name passed with each raise.
constexpr const char* kSource = "index\\BasicIndecis";

// The log return is divided by this, so close = 1.1 * prevClose gives 1.0.
const double kLimitLog = std::log(1.1);                                      // L
// With volume equal to TQ, turnoverShare gives 1 - exp(ln 0.42) = 0.58.
const double kTurnoverRate = -std::log(0.42) / std::log(2.718281828459045);  // K
// Flow is scaled by exp(C * days) = 10^(-days / 10), so 10 suspended days give 0.1.
const float kSuspendDecay = static_cast<float>(-0.1 * std::log(10.0));       // C

// Per-day factors applied to the previous turnover shares (59/60, 20/21, 7/8) and to the previous
// money flow (8/9).
constexpr float kDecay60 = 59.0f / 60.0f;
constexpr float kDecay21 = 20.0f / 21.0f;
constexpr float kDecay8 = 0.875f;
constexpr float kFlowDecay = 8.0f / 9.0f;
constexpr float kNegativeFlowWeight = 1.5f;

// A chain-start state needs no previous record; a continuing state needs the record of prevDate.
bool startsChain(std::uint8_t state) { return state == IO::kDayFirstRecord || state == IO::kDayUpgradeMarker; }
bool continuesChain(std::uint8_t state) { return state == IO::kDayNormal || state == IO::kDayFirstAfterSuspend; }

float floatAt(const std::uint8_t* value, std::size_t offset) { return fieldAt<float>(value, offset); }
void setFloat(std::uint8_t* value, std::size_t offset, double figure) {
  setField(value, offset, static_cast<float>(figure));
}

// It never returns, so a failed copyValue never goes on with an unfilled previous record.
[[noreturn]] void raiseNoPreviousCommon(std::int32_t date, std::int32_t previous, const StockEntry& stock) {
  VANTIX_RAISE(IndexNotInCacheException, kSource,
               "计算 VKN.INDEX.PACK.COMMON[%d] 需要用到 VKN.INDEX.PACK.COMMON[%d],stock=%s,%s(%d),list=%d,date=%d",
               date, previous, stock.code.c_str(), stock.name.c_str(), stock.id, stock.listingDate, date);
}

using CommonValue = std::array<std::uint8_t, TCommonIndexRecord::kSize>;

void putCommon(IIndexCache& cache, std::int32_t stockId, std::int32_t date, std::int32_t indexId,
               const std::uint8_t* value) {
  // Stores one kSize record under stock, date and index id.
  cache.put_Value(static_cast<std::uint32_t>(stockId), static_cast<std::uint32_t>(date),
                  static_cast<std::uint32_t>(indexId), value, TCommonIndexRecord::kSize);
}

// ---------------------------------------------------------------------------
// QUOTESTATE

std::int32_t quoteStateDay(DayContext& context) {
  // Stocks of other kinds are skipped with 0.
  if (!context.stock || !isQuotePackKind(context.stock->id)) return 0;
  const StockEntry& stock = *context.stock;
  if (!context.quote) raiseLackQuote(kSource, kQuoteStatePackName.Utf8, stock, context.date);
  const DayQuote& day = *context.quote;
  using namespace TQuoteStateRecord;
  // Zero-initialised, so bytes without a field are 0.
  std::uint8_t value[kSize] = {};
  value[Tag] = IO::kIndexValueTag;
  value[State] = day.state;
  setField<std::int32_t>(value, PrevDate, day.prevDate);
  setField<std::uint16_t>(value, SuspendedDays, day.suspendedDays);
  setField<std::uint16_t>(value, TradingDays, day.tradingDays);
  context.indexCache->put_Value(static_cast<std::uint32_t>(stock.id), static_cast<std::uint32_t>(context.date),
                                static_cast<std::uint32_t>(context.indexInfo->id), value, kSize);
  return 0;
}

// ---------------------------------------------------------------------------
// COMMON

std::int32_t commonDay(DayContext& context) {
  if (!context.stock || !isQuotePackKind(context.stock->id)) return 0;
  const StockEntry& stock = *context.stock;
  if (!context.quote) raiseLackQuote(kSource, kCommonPackName.Utf8, stock, context.date);
  IIndexCache& cache = *context.indexCache;
  const std::int32_t indexId = context.indexInfo->id;
  const DayQuote& day = *context.quote;
  // A continuing day builds on prevDate's record. A suspended day only advances the latest entry,
  // with no new record. A chain start is computed alone. Any other state writes nothing.
  if (continuesChain(day.state)) {
    CommonValue previous;
    if (!copyValue(cache, stock.id, day.prevDate, indexId, previous)) {
      // The message names the trade date before the current position, or 0 at the first one.
      const std::int32_t before = context.datePosition > 0 ? context.tradeDates[context.datePosition - 1] : 0;
      raiseNoPreviousCommon(context.date, before, stock);
    }
    computeCommon(day, previous.data(), context.output);
    putCommon(cache, stock.id, context.date, indexId, context.output);
  } else if (day.state == IO::kDaySuspended) {
    advanceLatest(cache, stock.id, indexId, context.date);
  } else if (startsChain(day.state)) {
    computeCommon(day, nullptr, context.output);
    putCommon(cache, stock.id, context.date, indexId, context.output);
  }
  return 0;
}

bool isChained(std::uint8_t state) { return startsChain(state) || continuesChain(state); }

void commonRangeDay(RangeContext& context, IO::IQuoteCache& quotes, std::int32_t stockId, std::int32_t date,
                    const DayQuote& day, std::uint8_t* out) {
  IIndexCache& cache = *context.indexCache;
  const std::int32_t indexId = context.indexInfo->id;
  // Every state that does not continue a chain is computed without a previous record.
  // computeCommon writes nothing for states that neither start nor continue one, but the output is
  // still put.
  if (continuesChain(day.state)) {
    CommonValue previous;
    if (!copyValue(cache, stockId, day.prevDate, indexId, previous))
      raiseNoPreviousCommon(date, day.prevDate, *quotes.get_Stock(stockId));
    computeCommon(day, previous.data(), out);
  } else {
    computeCommon(day, nullptr, out);
  }
  putCommon(cache, stockId, date, indexId, out);
}

std::int32_t commonSource(RangeContext& context) {
  computeTargetDays(context, isQuotePackKind, isChained, commonRangeDay);
  return 0;
}

std::int32_t commonSources(RangeContext& context, std::vector<std::int32_t>& sources, std::uint32_t& outputSize) {
  // Each target is listed alone, with a record of kSize as its output.
  listTargetAlone(context, isQuotePackKind, TCommonIndexRecord::kSize, sources, outputSize);
  return 0;
}

}  // namespace

double turnoverShare(const DayQuote& day) {
  // The negated test also answers 0 for a NaN TQ.
  if (!(day.TQ > 0.0f)) return 0.0;
  return 1.0 - std::exp(-kTurnoverRate * day.volume / day.TQ);
}

void computeCommon(const DayQuote& day, const std::uint8_t* previous, std::uint8_t* out) {
  using namespace TCommonIndexRecord;
  // A chain start only zeroes the four turnover shares; every other field of out stays as it was.
  if (startsChain(day.state)) {
    for (std::size_t offset : {Turnover0, Turnover8, Turnover21, Turnover60}) setFloat(out, offset, 0.0);
    return;
  }
  // previous is read only past this point, so it may be null for any state that does not continue
  // a chain.
  if (!continuesChain(day.state)) return;

  // A non-positive price in bad data would make the log infinite and, by
  // the chain, every later value of the stock: no return is counted then.
  const bool pricesUsable = day.close > 0.0f && day.prevClose > 0.0f;
  setFloat(out, LogReturn, pricesUsable ? std::log(double{day.close} / day.prevClose) / kLimitLog : 0.0);

  // Each share is h + g * previous * factor: with h = 0.58 and a previous Turnover0 of 0.5,
  // Turnover0 becomes 0.58 + 0.42 * 0.5 = 0.79.
  const double h = turnoverShare(day);
  const double g = 1.0 - h;
  setFloat(out, Turnover60, h + g * floatAt(previous, Turnover60) * kDecay60);
  setFloat(out, Turnover0, h + g * floatAt(previous, Turnover0));
  setFloat(out, Turnover8, h + g * floatAt(previous, Turnover8) * kDecay8);
  setFloat(out, Turnover21, h + g * floatAt(previous, Turnover21) * kDecay21);
  // Reads the Turnover60 just written, so it must stay after that line.
  setFloat(out, CapitalStock, (double{day.low} + day.high) * 0.5 * floatAt(out, Turnover60) * day.TQ);

  const double flow =
      (double{day.close} - day.prevClose) * day.volume * std::exp(double{kSuspendDecay} * day.suspendedDays);
  setFloat(out, DailyFlow, flow);
  // The first day after a suspension restarts the money flow from the day's own flow.
  setFloat(out, MoneyFlow,
           day.state == IO::kDayFirstAfterSuspend ? flow : flow + floatAt(previous, MoneyFlow) * kFlowDecay);
  // Two negative days in a row add 1.5 times the previous day's flow: a previous -2 lowers
  // MoneyFlow by a further 3.
  const float previousFlow = floatAt(previous, DailyFlow);
  if (previousFlow < 0.0f && floatAt(out, DailyFlow) < 0.0f)
    setFloat(out, MoneyFlow, floatAt(out, MoneyFlow) + kNegativeFlowWeight * previousFlow);
}

// QUOTESTATE has only a per-day handler.
PackEntry quoteStatePack() {
  PackEntry entry;
  entry.name = kQuoteStatePackName.Utf8;
  entry.handlers.calculateDay = quoteStateDay;
  return entry;
}

// COMMON has per-day, range and source-listing handlers.
PackEntry commonPack() {
  PackEntry entry;
  entry.name = kCommonPackName.Utf8;
  entry.handlers.calculateDay = commonDay;
  entry.handlers.calculateSource = commonSource;
  entry.handlers.listSources = commonSources;
  return entry;
}

}  // namespace VKN::Vantix::Index
