/*
 * Computes two daily indicator packs, one value record per trade day. Every value is worked in
 * long double and stored as a 32-bit float at its field offset. Each day's record chains from the
 * day before: commonDay reads the previous COMMON record, and magicDay reads the previous MAGIC
 * record plus the current day's COMMON record. TvknMagicIndex therefore needs the whole COMMON
 * pass over all buffers done first. It then rewrites the buffers oldest first, so each day still
 * holds its COMMON values when it is turned into MAGIC.
 */
#include "plugins/chart/un_DateQuoteStateIndex.h"

#include "qx2base/interfaces/QuoteRecords.h"

#include <cmath>
#include <cstring>

namespace {

using Real = long double;  // the extended precision every value is computed in

const Real kLnOf1_1 = std::log(Real(1.1));
// -ln(0.42) is positive, so exp(-kNegLnOf0_42 * x) equals 0.42^x.
const Real kNegLnOf0_42 = -std::log(Real(0.42));
const double kSuspendDecay = -std::log(10.0) / 10;  // a day after d suspended days counts 10^(-d/10)

// The state value that marks the first day after a suspension; MoneyFlow restarts from that day's
// flow instead of carrying the decayed sum.
constexpr uint8_t kFirstAfterSuspension = 4;
constexpr double kTrendThreshold = 8.9;  // percent above or below MAC0

float getFloat(const uint8_t* value, size_t offset) { return qxrecord::fieldAt<float>(value, offset); }
// Narrows to float first, then copies bytes, so the record offsets need no alignment.
void putFloat(uint8_t* value, size_t offset, Real figure) {
  const float stored = float(figure);
  std::memcpy(value + offset, &stored, sizeof stored);
}

// ln(a / b) / ln(1.1): a move in units of a 10 % limit move; 0 unless both are positive.
Real limitMoves(Real a, Real b) { return a > 0 && b > 0 ? std::log(a / b) / kLnOf1_1 : 0; }

// One turnover accumulator and the average-cost field it drives, with the factor by which the
// previous accumulation is kept each day.
struct TurnoverWeight {
  size_t turnover;  // offset in the COMMON record
  size_t cost;      // offset of its MAC in the MAGIC record
  Real decay;
};
const TurnoverWeight kWeights[] = {{TCommonIndexRecord::Turnover0, TMagicIndexRecord::MAC0, 1},
                                   {TCommonIndexRecord::Turnover8, TMagicIndexRecord::MAC8, Real(0.875)},
                                   {TCommonIndexRecord::Turnover21, TMagicIndexRecord::MAC21, Real(20) / 21},
                                   {TCommonIndexRecord::Turnover60, TMagicIndexRecord::MAC60, Real(59) / 60}};

// Each turnover accumulator becomes t + (1 - t) * decay * previous. For example, previous 0.5, t
// 0.1 and decay 0.875 give 0.1 + 0.9 * 0.4375 = 0.49375. With decay 1 (Turnover0) the value never
// falls.
void commonDay(const TDayQuoteFields& q, const uint8_t* p, uint8_t* v) {
  using namespace TCommonIndexRecord;
  putFloat(v, LogReturn, limitMoves(q.Close, q.LastClose));
  const Real t = TurnoverShare(q.Volume, q.TQ);
  for (const TurnoverWeight& w : kWeights) putFloat(v, w.turnover, t + (1 - t) * (w.decay * getFloat(p, w.turnover)));
  const Real mid = float((Real(q.High) + q.Low) / 2);
  // Turnover60 is read back as the stored float, so CapitalStock uses the rounded value.
  putFloat(v, CapitalStock, mid * getFloat(v, Turnover60) * q.TQ);
  // A day without a previous close has no flow.
  const Real flow = q.LastClose > 0
                        ? std::exp(Real(q.SuspendedDays * kSuspendDecay)) * ((Real(q.Close) - q.LastClose) * q.Volume)
                        : 0;
  putFloat(v, DailyFlow, flow);
  // The sum decays by 8/9 a day before the day's flow is added.
  putFloat(v, MoneyFlow, q.State == kFirstAfterSuspension ? flow : Real(8) / 9 * getFloat(p, MoneyFlow) + flow);
  // A second falling day in a row weighs one and a half times.
  if (getFloat(p, DailyFlow) < 0 && getFloat(v, DailyFlow) < 0)
    putFloat(v, MoneyFlow, Real(getFloat(v, MoneyFlow)) + Real(1.5) * getFloat(p, DailyFlow));
}

// The trend state is 0 (none), 1 (up) or -1 (down); any previous value other than 0 or 1 takes the
// down branch. For example, previous 0 with deviation 9 gives 1; previous 1 stays 1 until
// deviation reaches -8.9 or below.
int8_t nextState(int8_t previous, Real deviation) {
  const bool up = deviation >= kTrendThreshold, down = deviation <= -kTrendThreshold;
  if (previous == 0) return up ? 1 : down ? -1 : 0;
  if (previous == 1) return down ? -1 : 1;
  return up ? 1 : -1;
}

// The day's mid is adjusted by TotalDR. Every cost and RefPrice start at that mid, and the memset
// leaves MAR, State and SST at zero.
void magicFirstDay(const TDayQuoteFields& q, uint8_t* v) {
  using namespace TMagicIndexRecord;
  const Real mid = (Real(q.High) + q.Low) * q.TotalDR / 2;
  std::memset(v, 0, kSizeWithoutDeviation);
  for (const TurnoverWeight& w : kWeights) putFloat(v, w.cost, mid);
  putFloat(v, RefPrice, mid);
}

void magicDay(const TDayQuoteFields& q, const uint8_t* p, uint8_t* v) {
  using namespace TMagicIndexRecord;
  uint8_t common[TCommonIndexRecord::kSize];
  // v holds today's COMMON record and is overwritten below, so the turnover values are read from
  // this copy.
  std::memcpy(common, v, sizeof common);
  const Real mid = (Real(q.High) + q.Low) * q.TotalDR / 2;
  const Real dayReturn = q.LastClose > 0 ? Real(q.Close) / q.LastClose - 1 : 0;
  putFloat(v, MAR, dayReturn * Real(0.2) + Real(0.8) * getFloat(p, MAR));
  const Real t = TurnoverShare(q.Volume, q.TQ);
  for (const TurnoverWeight& w : kWeights) {
    // New chips (share t) come in at the adjusted mid price; the rest keep their cost.
    const Real a = getFloat(common, w.turnover), before = getFloat(p, w.cost);
    // For example, accumulation a 0.5, t 0.1, previous cost 10 and mid 12 give (0.4 * 10 + 1.2) /
    // 0.5 = 10.4.
    putFloat(v, w.cost, a > 0 ? ((a - t) * before + mid * t) / a : before);
  }
  const Real cost = getFloat(v, MAC0);
  const Real adjustedClose = Real(q.Close) * q.TotalDR;
  const Real deviation = cost != 0 ? (adjustedClose / cost - 1) * 100 : 0;
  const int8_t before = qxrecord::fieldAt<int8_t>(p, State);
  const int8_t state = nextState(before, deviation);
  // True only for a flip between 1 and -1. On a reversal, or in a neutral state, RefPrice restarts
  // at today's MAC0 and SST resets to 0.
  const bool reversal = state * before == -1;
  const Real reference = state == 0 || reversal ? cost : Real(getFloat(p, RefPrice));
  putFloat(v, RefPrice, reference);
  putFloat(v, BPR, limitMoves(adjustedClose, getFloat(v, RefPrice)));
  // Otherwise SST adds the state, so it counts signed days held in the trend.
  const int16_t held = reversal ? 0 : int16_t(qxrecord::fieldAt<int16_t>(p, SST) + state);
  std::memcpy(v + State, &state, sizeof state);
  std::memcpy(v + SST, &held, sizeof held);
}

}  // namespace

float TurnoverShare(float Volume, float FloatShares) {
  // The negated test also sends a NaN float-share count to 0.
  if (!(FloatShares > 0)) return 0;
  return float(1 - std::exp(-kNegLnOf0_42 * Volume / FloatShares));
}

// Count 0 or less writes nothing; day 0 has no previous day, so its record is zeroed.
void TvknCommonIndex::Compute(const QxQuoteRecord* const* Quotes, uint8_t* const* Values, int32_t Count) {
  if (Count <= 0) return;
  std::memset(Values[0], 0, TCommonIndexRecord::kSize);
  for (int32_t i = 1; i < Count; ++i) commonDay(ReadDayQuote(Quotes[i]), Values[i - 1], Values[i]);
}

// The buffers must hold TCommonIndexRecord::kSize bytes, because the temporary COMMON calculator
// fills them before the MAGIC pass.
void TvknMagicIndex::Compute(const QxQuoteRecord* const* Quotes, uint8_t* const* Values, int32_t Count) {
  if (Count <= 0) return;
  const qxcom::ComPtr<IDateQuoteStateIndex> common(new TvknCommonIndex);
  common->Calculate(Quotes, Values, Count);
  magicFirstDay(ReadDayQuote(Quotes[0]), Values[0]);
  for (int32_t i = 1; i < Count; ++i) magicDay(ReadDayQuote(Quotes[i]), Values[i - 1], Values[i]);
}
