// The chart's COMMON and MAGIC calculators against the quote module's packs
// (the same formulas, computed by other code) over a generated series, and the
// cases the chain treats specially.

#include "plugins/chart/un_DateQuoteStateIndex.h"
#include "quote/vantix/index/BasicIndecis.h"
#include "quote/vantix/index/MagicSpot.h"
#include "tests/plugins/chart/generated_series.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>

namespace {

using chart_test::DayQuote;
namespace Pack = VKN::Vantix::Index;

using Record = std::array<uint8_t, TCommonIndexRecord::kSize>;

// Runs a calculator over the records; every buffer starts filled with 0xCC.
std::vector<Record> calculate(IDateQuoteStateIndex& index, const std::vector<DayQuote>& records) {
  // The calculators get pointers into these records, so `values` must not be resized or
  // reallocated after this point. Each byte a calculator leaves unwritten keeps 0xCC. That is why
  // `ASingleDay` passes its comparison with an all-zero record only if every byte was written.
  std::vector<Record> values(records.size());
  for (Record& v : values) v.fill(0xCC);
  std::vector<uint8_t*> buffers;
  for (Record& v : values) buffers.push_back(v.data());
  const auto quotes = chart_test::RecordAddresses(records);
  // The calculator is given two parallel arrays, one quote pointer and one output buffer per day,
  // plus the day count. It runs over all days in one call.
  index.Calculate(quotes.data(), buffers.data(), int32_t(records.size()));
  return values;
}

std::vector<Record> common(const std::vector<DayQuote>& records) {
  // The ComPtr owns the calculator and releases it on return. The records come back by value, so
  // they outlive it.
  qxcom::ComPtr<IDateQuoteStateIndex> index(new TvknCommonIndex);
  return calculate(*index, records);
}

std::vector<Record> magic(const std::vector<DayQuote>& records) {
  qxcom::ComPtr<IDateQuoteStateIndex> index(new TvknMagicIndex);
  return calculate(*index, records);
}

template <class T>
T field(const uint8_t* value, size_t offset) {
  // `memcpy` reads a field at any byte offset, aligned or not, without breaking aliasing rules.
  T v;
  std::memcpy(&v, value + offset, sizeof v);
  return v;
}
float real(const uint8_t* value, size_t offset) { return field<float>(value, offset); }

// Agreement of two single-precision figures computed along different roundings,
// relative to the larger of the figures and Magnitude (the size of the terms a
// sum of opposite signs was made of).
void expectClose(float local, float pack, const char* what, size_t day, double magnitude = 0) {
  // The 1e-3 floor keeps the division finite when both figures are zero. It also makes the test
  // absolute near zero: 0 against 1e-6 gives 1e-6 / 1e-3 = 1e-3, which fails. Far from zero it is
  // relative: 100 against 100.001 gives about 1e-5, which passes the 2e-5 bound.
  const double scale = std::max({std::fabs(double(local)), std::fabs(double(pack)), magnitude, 1e-3});
  EXPECT_LE(std::fabs(double(local) - pack) / scale, 2e-5)
      << what << " on day " << day << ": " << local << " vs " << pack;
}

TEST(LocalIndex, KindAndRecordSize) {
  qxcom::ComPtr<IDateQuoteStateIndex> base(new TvknDateQuoteStateIndex), c(new TvknCommonIndex), m(new TvknMagicIndex);
  // The base calculator reports 0 for both kind and size. The two calculators both report kind 21.
  EXPECT_EQ(0, base->GetIndexKind());
  EXPECT_EQ(0, base->GetRecordSize());
  EXPECT_EQ(21, c->GetIndexKind());
  EXPECT_EQ(33, c->GetRecordSize());
  EXPECT_EQ(21, m->GetIndexKind());
  EXPECT_EQ(33, m->GetRecordSize()) << "room for the COMMON record computed first in the same buffer";
}

TEST(LocalIndex, CommonAgreesWithTheQuoteModulesPack) {
  const auto records = chart_test::TradeDays(chart_test::GeneratedSeries(1500, 7));
  const auto local = common(records);
  std::vector<Record> pack(records.size());
  // Each pack record is zeroed, then filled from the previous day's finished record. The first day
  // gets nullptr instead. The loop must therefore run in date order.
  for (size_t i = 0; i < records.size(); ++i) {
    pack[i].fill(0);
    Pack::computeCommon(records[i], i ? pack[i - 1].data() : nullptr, pack[i].data());
  }
  namespace F = TCommonIndexRecord;
  const std::pair<size_t, const char*> fields[] = {{F::LogReturn, "LogReturn"},   {F::CapitalStock, "CapitalStock"},
                                                   {F::DailyFlow, "DailyFlow"},   {F::MoneyFlow, "MoneyFlow"},
                                                   {F::Turnover0, "Turnover0"},   {F::Turnover8, "Turnover8"},
                                                   {F::Turnover21, "Turnover21"}, {F::Turnover60, "Turnover60"}};
  // The money flow adds the previous money flow to the day's flow. When the two cancel, the error
  // is that of the larger term. For example, -1000 and +999.9 leave about 0.1, but the tolerance
  // is scaled by 1000. On day 0 there is no previous record, so the magnitude is 0.
  for (size_t i = 0; i < records.size(); ++i) {
    // The money flow sums flows of both signs: its rounding follows the size of its terms.
    const double terms =
        i ? std::max(std::fabs(real(pack[i - 1].data(), F::MoneyFlow)), std::fabs(real(pack[i].data(), F::DailyFlow)))
          : 0;
    for (const auto& [offset, name] : fields)
      expectClose(real(local[i].data(), offset), real(pack[i].data(), offset), name, i,
                  offset == F::MoneyFlow ? terms : 0);
  }
}

TEST(LocalIndex, MagicAgreesWithTheQuoteModulesPack) {
  const auto records = chart_test::TradeDays(chart_test::GeneratedSeries(1500, 11));
  const auto local = magic(records);
  // The MAGIC pack needs the same day's COMMON record, computed just before it, and the previous
  // MAGIC record. The local calculator is given only the quotes.
  std::vector<Record> common(records.size());
  std::vector<std::array<uint8_t, TMagicIndexRecord::kSize>> pack(records.size());
  int reversals = 0;
  for (size_t i = 0; i < records.size(); ++i) {
    common[i].fill(0);
    pack[i].fill(0);
    Pack::computeCommon(records[i], i ? common[i - 1].data() : nullptr, common[i].data());
    Pack::computeMagic(records[i], common[i].data(), i ? pack[i - 1].data() : nullptr, pack[i].data());
  }
  namespace F = TMagicIndexRecord;
  const std::pair<size_t, const char*> fields[] = {{F::MAC0, "MAC0"},   {F::MAC8, "MAC8"},         {F::MAC21, "MAC21"},
                                                   {F::MAC60, "MAC60"}, {F::RefPrice, "RefPrice"}, {F::BPR, "BPR"},
                                                   {F::MAR, "MAR"}};
  for (size_t i = 0; i < records.size(); ++i) {
    const uint8_t* v = local[i].data();
    const uint8_t* p = pack[i].data();
    for (const auto& [offset, name] : fields) expectClose(real(v, offset), real(p, offset), name, i);
    // The trend state and its counter are integers, so they must match exactly rather than within
    // a tolerance.
    EXPECT_EQ(field<int8_t>(p, F::State), field<int8_t>(v, F::State)) << "day " << i;
    EXPECT_EQ(field<int16_t>(p, F::SST), field<int16_t>(v, F::SST)) << "day " << i;
    // The product is -1 only when the state jumps straight from +1 to -1 or back. A step through 0
    // gives 0 and is not counted.
    reversals += i > 0 && field<int8_t>(v, F::State) * field<int8_t>(local[i - 1].data(), F::State) == -1;
  }
  EXPECT_GT(reversals, 3) << "the series should cross the thresholds both ways";
}

// `open`, `close` and `prevClose` are all set to `close`, so the day has no move unless a test
// overrides `prevClose`. By default the float is 1000 shares and `TotalDR` is 1.
DayQuote day(float high, float low, float close, float volume, float floatShares = 1000, float totalDR = 1) {
  DayQuote q;
  q.id = chart_test::kStockID;
  q.state = 0;
  q.high = high;
  q.low = low;
  q.open = q.close = close;
  q.prevClose = close;
  q.volume = volume;
  q.TQ = floatShares;
  q.TotalDR = totalDR;
  return q;
}

TEST(LocalIndex, ASingleDay) {
  // Mid price (12 + 8) / 2 = 10, times `TotalDR` 2, gives the 20 expected below. A single day
  // leaves every COMMON byte zero.
  const std::vector<DayQuote> one = {day(12, 8, 10, 500, 1000, 2)};
  EXPECT_EQ(Record{}, common(one)[0]);
  const Record m = magic(one)[0];
  for (size_t offset : {TMagicIndexRecord::MAC0, TMagicIndexRecord::MAC8, TMagicIndexRecord::MAC21,
                        TMagicIndexRecord::MAC60, TMagicIndexRecord::RefPrice})
    EXPECT_FLOAT_EQ(20.0f, real(m.data(), offset)) << "the adjusted mid price, offset " << offset;
  EXPECT_EQ(0, field<int8_t>(m.data(), TMagicIndexRecord::State));
  EXPECT_EQ(0, field<int16_t>(m.data(), TMagicIndexRecord::SST));
  EXPECT_EQ(0.0f, real(m.data(), TMagicIndexRecord::BPR));
  EXPECT_EQ(0.0f, real(m.data(), TMagicIndexRecord::MAR));
}

TEST(LocalIndex, ADayAfterASuspensionRestartsTheMoneyFlowAtATenth) {
  // Day 0 has high equal to low, and each day's volume is 100.
  std::vector<DayQuote> days = {day(10, 10, 10, 100), day(10, 9, 9, 100), day(11, 10, 11, 100)};
  days[1].prevClose = 10;  // a falling day: flow -100
  days[2].prevClose = 9;
  days[2].state = 4;
  days[2].suspendedDays = 10;
  const auto values = common(days);
  EXPECT_FLOAT_EQ(-100.0f, real(values[1].data(), TCommonIndexRecord::DailyFlow));
  // The money flow equals the day's flow here. Day 1's -100 is not carried into day 2.
  EXPECT_FLOAT_EQ(20.0f, real(values[2].data(), TCommonIndexRecord::DailyFlow)) << "(11 - 9) x 100 / 10";
  EXPECT_FLOAT_EQ(20.0f, real(values[2].data(), TCommonIndexRecord::MoneyFlow));
}

TEST(LocalIndex, ASecondFallingDayWeighsOneAndAHalfTimes) {
  std::vector<DayQuote> days = {day(10, 10, 10, 100), day(10, 9, 9, 100), day(9, 8, 8, 100)};
  days[1].prevClose = 10;
  days[2].prevClose = 9;
  const auto values = common(days);
  EXPECT_FLOAT_EQ(-100.0f, real(values[1].data(), TCommonIndexRecord::MoneyFlow));
  // The expected value is 8/9 × -100 - 100 + 1.5 × -100, which is about -338.89.
  EXPECT_NEAR(8.0 / 9 * -100 - 100 + 1.5 * -100, real(values[2].data(), TCommonIndexRecord::MoneyFlow), 1e-3);
}

TEST(LocalIndex, NoVolumeKeepsTheCostsAndDecaysTheWeights) {
  const std::vector<DayQuote> days = {day(10, 10, 10, 0), day(12, 11, 11.5f, 300), day(20, 19, 19.5f, 0)};
  const auto c = common(days);
  const auto m = magic(days);
  // Day 1's turnover is 300 out of 1000 float shares. Day 2 has no volume, so `Turnover0` keeps
  // that value and `Turnover8` is multiplied by 0.875.
  const float t = TurnoverShare(300, 1000);
  EXPECT_FLOAT_EQ(t, real(c[1].data(), TCommonIndexRecord::Turnover0));
  EXPECT_FLOAT_EQ(t, real(c[2].data(), TCommonIndexRecord::Turnover0));
  EXPECT_FLOAT_EQ(t * 0.875f, real(c[2].data(), TCommonIndexRecord::Turnover8));
  for (size_t offset :
       {TMagicIndexRecord::MAC0, TMagicIndexRecord::MAC8, TMagicIndexRecord::MAC21, TMagicIndexRecord::MAC60})
    EXPECT_FLOAT_EQ(real(m[1].data(), offset), real(m[2].data(), offset)) << "offset " << offset;
  // Day 1's mid price is (12 + 11) / 2 = 11.5. Day 0 brought no volume.
  EXPECT_FLOAT_EQ(11.5f, real(m[1].data(), TMagicIndexRecord::MAC0)) << "the only chips bought so far";
}

TEST(LocalIndex, ADayWithoutAnyTurnoverWeightKeepsItsCosts) {
  // The first day carries no weight, so a second day without volume has A = 0.
  const std::vector<DayQuote> days = {day(10, 10, 10, 0), day(12, 12, 12, 0)};
  const auto m = magic(days);
  // MAC0 keeps day 0's mid price of 10 rather than moving to day 1's 12. `BPR` must stay finite
  // even with zero weight.
  EXPECT_FLOAT_EQ(10.0f, real(m[1].data(), TMagicIndexRecord::MAC0));
  EXPECT_TRUE(std::isfinite(real(m[1].data(), TMagicIndexRecord::BPR)));
}

TEST(LocalIndex, NoFloatOrPreviousCloseGivesNoReturnAndNoFlow) {
  // Day 1 has 0 float shares and a previous close of 0. Each is a denominator the calculators must
  // guard.
  std::vector<DayQuote> days = {day(10, 10, 10, 100), day(11, 10, 11, 100, 0)};
  days[1].prevClose = 0;
  const auto c = common(days);
  EXPECT_EQ(0.0f, real(c[1].data(), TCommonIndexRecord::LogReturn));
  EXPECT_EQ(0.0f, real(c[1].data(), TCommonIndexRecord::DailyFlow));
  EXPECT_EQ(0.0f, real(c[1].data(), TCommonIndexRecord::Turnover0)) << "no float shares: T = 0";
  EXPECT_EQ(0.0f, real(magic(days)[1].data(), TMagicIndexRecord::MAR));
}

// Day 1 brings MAC0 to its own mid price 100 (its weight is all new chips), so
// its close is the deviation in percent plus 100.
TEST(LocalIndex, TheTrendStateSwitchesAtPlusMinus8Point9Percent) {
  const struct {
    float close;
    int8_t state;
  } cases[] = {{108.9f, 1}, {108.8f, 0}, {91.1f, -1}, {91.2f, 0}};
  for (const auto& c : cases) {
    // Both days have high and low at 100, so only day 1's close differs between cases.
    const std::vector<DayQuote> days = {day(100, 100, 100, 100), day(100, 100, c.close, 100)};
    const Record m = magic(days)[1];
    EXPECT_FLOAT_EQ(100.0f, real(m.data(), TMagicIndexRecord::MAC0));
    EXPECT_EQ(c.state, field<int8_t>(m.data(), TMagicIndexRecord::State)) << "close " << c.close;
    EXPECT_EQ(c.state, field<int16_t>(m.data(), TMagicIndexRecord::SST));
    EXPECT_FLOAT_EQ(100.0f, real(m.data(), TMagicIndexRecord::RefPrice)) << "a new state takes MAC0";
  }
}

TEST(LocalIndex, AReversalResetsTheCounterAndTheReferencePrice) {
  // Day 1's close of 110 is above the 108.9 threshold, so the state becomes 1. Day 2's 112 keeps
  // it. Day 3's 80 lies below 91.1 against any MAC0 near 100, so the state reverses.
  const std::vector<DayQuote> days = {day(100, 100, 100, 100), day(100, 100, 110, 100), day(100, 100, 112, 100),
                                      day(100, 100, 80, 100)};
  const auto m = magic(days);
  EXPECT_EQ(1, field<int8_t>(m[2].data(), TMagicIndexRecord::State));
  // `SST` was 1 on day 1, as in the threshold test. It counts up to 2 while the state holds.
  EXPECT_EQ(2, field<int16_t>(m[2].data(), TMagicIndexRecord::SST));
  EXPECT_FLOAT_EQ(100.0f, real(m[2].data(), TMagicIndexRecord::RefPrice)) << "kept while the state holds";
  const uint8_t* reversal = m[3].data();
  EXPECT_EQ(-1, field<int8_t>(reversal, TMagicIndexRecord::State));
  EXPECT_EQ(0, field<int16_t>(reversal, TMagicIndexRecord::SST));
  const float mac0 = real(reversal, TMagicIndexRecord::MAC0);
  EXPECT_FLOAT_EQ(mac0, real(reversal, TMagicIndexRecord::RefPrice));
  // `BPR` is the log of close over MAC0, taken in base 1.1.
  EXPECT_NEAR(std::log(80 / double(mac0)) / std::log(1.1), real(reversal, TMagicIndexRecord::BPR), 1e-5);
}

}  // namespace
