/*
 * Builds a group index value member by member, then chains it from the previous date.
 * addCompositeMember adds each member's capital to the open/close/high/low sums and to continuing,
 * entering or leaving capital, chosen by the member's day state, plus totals from its common
 * record. finishComposite divides the sums by yesterday's continuing plus entering capital less
 * today's leavers and scales the result by yesterday's close. store and load move the stored
 * fields through one table. storeArea and loadArea place the working sums after kSize bytes, so
 * the range form can carry them between dates.
 */
#include "quote/vantix/index/CompositeValue.h"

#include <cmath>
#include <utility>

#include "quote/vantix/index/PackSupport.h"

namespace VKN::Vantix::Index {

namespace {

using IO::DayQuote;

// Offsets of the working sums in the range form's area.
constexpr std::uint32_t kCountOffset = CompositeValue::kSize;
constexpr std::uint32_t kCloseSumOffset = kCountOffset + 4;
constexpr std::uint32_t kPreviousCloseSumOffset = kCloseSumOffset + 8;
// A 4-byte count followed by two doubles; the assert keeps all three inside one date's area.
static_assert(kPreviousCloseSumOffset + 8 <= CompositeValue::kAreaSize);

constexpr double kMinDivisor = 1e-6;
// One step is ln(1.1), so a group close sum 10 % above its previous-close sum raises the
// equal-weight level by exactly 1.
const double kLimitStep = std::log(1.1);

// Capital is float shares times close.
float capital(const DayQuote& day) { return day.TQ * day.close; }

// The capital of one member on the day, by its state.
void addCapital(CompositeValue& value, const DayQuote& day, const DayQuote* previousDay) {
  const std::uint16_t suspended = day.suspendedDays;
  switch (day.state) {
    case IO::kDayNormal:
      value.continuingCapital += capital(day);
      value.amount += day.amount;
      value.volume += day.volume;
      value.open += day.open * day.TQ;
      value.high += day.high * day.TQ;
      value.low += day.low * day.TQ;
      value.close += capital(day);
      break;
    case IO::kDayFirstRecord:
      value.enteringCapital += capital(day);
      break;
    case IO::kDayFirstAfterSuspend:
      // After a suspension of at least kLeaveDays the member re-enters as new capital. A shorter
      // suspension continues at the pre-suspension float, so its price change since suspending
      // moves the levels.
      if (suspended >= CompositeValue::kLeaveDays) {
        value.enteringCapital += capital(day);
      } else {
        // Weighted by the float of the day before the suspension.
        const float shares = (previousDay ? *previousDay : day).TQ;
        value.open += day.open * shares;
        value.high += day.high * shares;
        value.low += day.low * shares;
        value.close += shares * day.close;
        value.continuingCapital += shares * day.close;
      }
      break;
    // The previous record's capital leaves and today's enters, so the divisor swaps one for the
    // other.
    case IO::kDayUpgradeMarker:
      if (previousDay) value.leavingCapital += capital(*previousDay);
      value.enteringCapital += capital(day);
      break;
    case IO::kDaySuspended:
      // At exactly kLeaveDays the member leaves once. Beyond that it is counted nowhere. Below it,
      // its unchanged capital goes into all four sums, so it holds the levels steady.
      if (suspended == CompositeValue::kLeaveDays) {
        value.leavingCapital += capital(day);
      } else if (suspended < CompositeValue::kLeaveDays) {
        const float held = capital(day);
        value.continuingCapital += held;
        value.close += held;
        value.open += held;
        value.high += held;
        value.low += held;
      }
      break;
    default:
      break;
  }
}

// The stored fields: where each lies in the record.
constexpr std::pair<std::size_t, float CompositeValue::*> kStoredFields[] = {
    {TCompositeIndexRecord::Open, &CompositeValue::open},
    {TCompositeIndexRecord::Close, &CompositeValue::close},
    {TCompositeIndexRecord::High, &CompositeValue::high},
    {TCompositeIndexRecord::Low, &CompositeValue::low},
    {TCompositeIndexRecord::PrevClose, &CompositeValue::previousClose},
    {TCompositeIndexRecord::Volume, &CompositeValue::volume},
    {TCompositeIndexRecord::Amount, &CompositeValue::amount},
    {TCompositeIndexRecord::ContinuingCapital, &CompositeValue::continuingCapital},
    {TCompositeIndexRecord::EnteringCapital, &CompositeValue::enteringCapital},
    {TCompositeIndexRecord::LeavingCapital, &CompositeValue::leavingCapital},
    {TCompositeIndexRecord::CapitalStockSum, &CompositeValue::commonCapitalSum},
    {TCompositeIndexRecord::MoneyFlowSum, &CompositeValue::commonFlowSum},
    {TCompositeIndexRecord::EqualWeightLevel, &CompositeValue::equalWeightLevel}};

}  // namespace

void CompositeValue::store(std::uint8_t* out) const {
  // The tag sits in byte 0 and each table field at its record offset. load mirrors this order, so
  // a new table entry is covered by both.
  out[0] = tag;
  for (const auto& [offset, field] : kStoredFields) setField(out, offset, this->*field);
}

CompositeValue CompositeValue::load(const std::uint8_t* in) {
  CompositeValue value;
  value.tag = in[0];
  for (const auto& [offset, field] : kStoredFields) value.*field = fieldAt<float>(in, offset);
  return value;
}

void CompositeValue::storeArea(std::uint8_t* out) const {
  store(out);
  setField(out, kCountOffset, tradingCount);
  setField(out, kCloseSumOffset, closeSum);
  setField(out, kPreviousCloseSumOffset, previousCloseSum);
}

CompositeValue CompositeValue::loadArea(const std::uint8_t* in) {
  CompositeValue value = load(in);
  value.tradingCount = fieldAt<std::int32_t>(in, kCountOffset);
  value.closeSum = fieldAt<double>(in, kCloseSumOffset);
  value.previousCloseSum = fieldAt<double>(in, kPreviousCloseSumOffset);
  return value;
}

void addCompositeMember(CompositeValue& value, const DayQuote& day, const std::uint8_t* common,
                        const DayQuote* previousDay) {
  // Only normally trading members feed the equal-weight sums.
  if (day.state == IO::kDayNormal) {
    ++value.tradingCount;
    value.closeSum += day.close;
    value.previousCloseSum += day.prevClose;
  }
  addCapital(value, day, previousDay);
  value.commonCapitalSum += fieldAt<float>(common, TCommonIndexRecord::CapitalStock);
  // Capital is summed for every member, but money flow is skipped for suspended and non-trading
  // days.
  if (day.state != IO::kDaySuspended && day.state != IO::kDayNoTrading)
    value.commonFlowSum += fieldAt<float>(common, TCommonIndexRecord::MoneyFlow);
}

void finishComposite(CompositeValue& value, const CompositeValue* previous) {
  if (!previous) {
    // On the calendar's first date all five levels are the 1000 base and equalWeightLevel stays 0.
    value.open = value.close = value.high = value.low = value.previousClose = CompositeValue::kBaseLevel;
    return;
  }
  value.previousClose = previous->close;
  // Sums of bad records (no positive closes) leave the level where it was.
  value.equalWeightLevel = previous->equalWeightLevel;
  // Example: previous level 5, close sum 110 and previous-close sum 100 give 5 + ln(1.1)/ln(1.1) =
  // 6.
  if (value.tradingCount >= 1 && value.closeSum > 0 && value.previousCloseSum > 0)
    value.equalWeightLevel =
        static_cast<float>(previous->equalWeightLevel + std::log(value.closeSum / value.previousCloseSum) / kLimitStep);

  // Yesterday's continuing and entering capital, less today's leavers.
  const double divisor = double{previous->continuingCapital} - value.leavingCapital + previous->enteringCapital;
  // Example: previous continuing 900 + entering 100 − leaving 50 gives a divisor of 950. A close
  // sum of 1000 with previous close 1000 gives 1000/950 × 1000 ≈ 1052.6.
  float* levels[] = {&value.open, &value.close, &value.high, &value.low};
  // If the divisor or the open sum is near zero, all four levels copy yesterday's close.
  const bool divisible = std::fabs(divisor) > kMinDivisor && std::fabs(value.open) > kMinDivisor;
  for (float* level : levels)
    *level = divisible ? static_cast<float>(*level / divisor * previous->close) : previous->close;
}

}  // namespace VKN::Vantix::Index
