// The cost distribution: the computation against a plain reference over
// small series, its limits (full turnover, zero turnover, damaged records),
// and the object over a real quote store.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "quote/com/COMCostDistributionEnum.h"
#include "quote/com/COMStoreAddresses.h"
#include "tests/quote/com/quote_host_fakes.h"
#include "tests/quote/vantix/io/cache_test_support.h"

namespace {

using namespace VKN::COM;
using qxcom::ComPtr;
using VKN::Vantix::IO::DayQuote;
using VKN::Vantix::IO::kDayNormal;
using VKN::Vantix::IO::kDaySuspended;

// Builds one daily record of stock 7 whose open and close sit at the midpoint of high and low. The
// computations under test read volume divided by TQ as the day's turnover and multiply high and
// low by TotalDR to adjust them.
DayQuote day(std::int32_t date, float high, float low, float volume, float floatShares, float factor = 1.0f,
             std::uint8_t state = kDayNormal) {
  DayQuote q;
  q.id = 7;
  q.date = date;
  q.open = q.close = (high + low) / 2;
  q.high = high;
  q.low = low;
  q.volume = volume;
  q.TQ = floatShares;
  q.TotalDR = factor;
  q.state = state;
  return q;
}

// Consecutive dates from 20240101 (the computation only compares them).
std::vector<DayQuote> series(int days, float turnover, float factorFrom = 1.0f) {
  // Prices follow a sine wave around 10, between 7 and 13. Days before days / 2 carry factorFrom
  // as their adjustment, and day days / 3 is marked suspended. Volume cycles through 0.5, 1 and
  // 1.5 times turnover × 1e6, against float shares of 1e6. For example, turnover 0.08 gives daily
  // turnover ratios of 0.04, 0.08 and 0.12.
  std::vector<DayQuote> quotes;
  for (int i = 0; i < days; ++i) {
    const float mid = 10.0f + 3.0f * static_cast<float>(std::sin(i * 0.7));
    const float factor = i < days / 2 ? factorFrom : 1.0f;
    const bool suspended = i == days / 3;
    quotes.push_back(day(20240101 + i, mid * 1.05f, mid * 0.96f, turnover * 1e6f * (1 + (i % 3)) / 2, 1e6f, factor,
                         suspended ? kDaySuspended : kDayNormal));
  }
  return quotes;
}

// The distribution computed the plain way, as described: floats for the
// days, doubles for the buckets, no guard of any kind.
CostDistribution reference(const std::vector<DayQuote>& quotes, int start, std::int32_t date, int n) {
  // Walks back from start and skips days after date and days with state 1. Each day turns over a
  // fraction t of the shares. b collects the part of the float that later days have not turned
  // over again, r is what is still left uncovered, and d ages the older days. The walk stops once
  // b reaches 0.98 or the records run out.
  struct Day {
    float t, r, d, high, low;
  };
  std::vector<Day> days;
  float b = 0, r = 1, d = 1, h = 0, l = 1e10f;
  // k is chosen so that exp(-k) = 0.42. A day that turns over its whole float (volume / TQ = 1)
  // therefore gives t = 0.58.
  const float k = static_cast<float>(-std::log(0.42));
  for (int i = start; i >= 0 && b < 0.98f; --i) {
    const DayQuote& q = quotes[static_cast<std::size_t>(i)];
    // A skipped day changes neither r nor d, so the next counted day is weighted as if the skipped
    // one were absent.
    if (q.date > date || q.state == 1) continue;
    // The range h..l widens before t is known, so a day without turnover still stretches the price
    // range.
    const float high = q.high * q.TotalDR, low = q.low * q.TotalDR;
    h = std::max(h, high);
    l = std::min(l, low);
    // For example, volume / TQ = 0.1 gives t = 1 − 0.42^0.1 ≈ 0.083.
    const float t = 1.0f - std::exp(-k * q.volume / q.TQ);
    days.push_back({t, r, d, high, low});
    // b and the day's stored weight use r before it shrinks. A day's share is t times what the
    // later days left uncovered, and the order of these three steps must stay as it is.
    b += t * r;
    r *= 1.0f - t;
    // Each day counted further back weighs 0.98333335 times the one after it, so the first counted
    // day has d = 1.
    d *= 0.98333335f;
  }
  CostDistribution out;
  out.buckets.resize(static_cast<std::size_t>(n));
  const auto log11 = [](double x) { return std::log(x) / std::log(1.1); };
  // s is the step between buckets in powers of 1.1, so that bucket 0 lies at l and bucket n − 1 at
  // h. For example, l = 10, h = 12 and n = 200 give log₁.₁(1.2) ≈ 1.913 and s ≈ 0.00961. When h
  // equals l or no day was counted, s is 0 and no bucket gets a share.
  const double s = h > 1e-30 ? log11(static_cast<double>(h) / l) / (n - 1) : 0;
  if (s > 0) {
    for (const Day& day : days) {
      // Bucket indices come from truncating the offset from l in steps of s. A day whose low is l
      // starts at bucket 0.
      const int lo = static_cast<int>(log11(static_cast<double>(day.low) / l) / s);
      const int hi = static_cast<int>(log11(static_cast<double>(day.high) / l) / s);
      for (int i = lo; i <= hi; ++i) {
        // The day's weight t·r is spread evenly over every bucket its range touches. decayedShare
        // weights the same spread by d.
        out.buckets[static_cast<std::size_t>(i)].share += static_cast<double>(day.t) * day.r / (hi - lo + 1);
        out.buckets[static_cast<std::size_t>(i)].decayedShare +=
            static_cast<double>(day.d) * day.t * day.r / (hi - lo + 1);
      }
    }
  }
  // The buckets get prices and cumulative shares only when the walk covered more than 0.0001 of
  // the float. Otherwise the result keeps its zero shares and its default complete flag.
  if (b > 0.0001f) {
    double cum = 0, cumDecayed = 0, peak = 0;
    for (int i = 0; i < n; ++i) {
      CostBucket& bucket = out.buckets[static_cast<std::size_t>(i)];
      // This is l · 1.1^(s·i), which runs from l at i = 0 to h at i = n − 1.
      bucket.price = static_cast<float>(std::pow(1.1, log11(l) + s * i));
      // Dividing by b makes the last cumulative share the covered total divided by b, which is
      // about 1.
      cum += bucket.share / b;
      cumDecayed += bucket.decayedShare / b;
      bucket.cumulativeShare = cum;
      bucket.cumulativeDecayedShare = cumDecayed;
      peak = std::max(peak, bucket.share);
    }
    // peakShare is the largest share before the division by b.
    out.summary = {peak, h, l};
    out.complete = true;
  }
  return out;
}

// Prices are compared to within 1e-9 and shares to within 1e-12. The real computation must
// therefore follow the same float and double steps as the reference.
void expectSame(const CostDistribution& expected, const CostDistribution& actual) {
  ASSERT_EQ(expected.complete, actual.complete);
  ASSERT_EQ(expected.buckets.size(), actual.buckets.size());
  for (std::size_t i = 0; i < expected.buckets.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(expected.buckets[i].price, actual.buckets[i].price, 1e-9);
    EXPECT_NEAR(expected.buckets[i].share, actual.buckets[i].share, 1e-12);
    EXPECT_NEAR(expected.buckets[i].decayedShare, actual.buckets[i].decayedShare, 1e-12);
    EXPECT_NEAR(expected.buckets[i].cumulativeShare, actual.buckets[i].cumulativeShare, 1e-12);
    EXPECT_NEAR(expected.buckets[i].cumulativeDecayedShare, actual.buckets[i].cumulativeDecayedShare, 1e-12);
  }
  EXPECT_DOUBLE_EQ(expected.summary.peakShare, actual.summary.peakShare);
  EXPECT_DOUBLE_EQ(expected.summary.highPrice, actual.summary.highPrice);
  EXPECT_DOUBLE_EQ(expected.summary.lowPrice, actual.summary.lowPrice);
}

double totalShare(const CostDistribution& result) {
  double sum = 0;
  for (const CostBucket& bucket : result.buckets) sum += bucket.share;
  return sum;
}

TEST(CostDistribution, MatchesAPlainComputationOfTheSameDays) {
  struct Case {
    const char* what;
    std::vector<DayQuote> quotes;
    int start;
    std::int32_t date;
    int buckets;
  };
  // The slow series moves 4 % to 12 % of the float a day, so its 40 days never reach 98 %. Its
  // first 20 days are adjusted by 0.5. The fast series moves 30 % to 90 % a day and stops within a
  // few days.
  const std::vector<DayQuote> slow = series(40, 0.08f, 0.5f), fast = series(40, 0.6f);
  // Dates run 20240101 + i. The third case therefore starts at i = 30 and skips i = 25..30, which
  // lie after 20240125. The fourth case starts on i = 13, the suspended day.
  const Case cases[] = {
      {"a slow turnover: every day counts", slow, 39, 20240140, 200},
      {"a fast turnover: the walk stops at 98 %", fast, 39, 20240140, 200},
      {"from the middle, days after the date skipped", slow, 30, 20240125, 50},
      {"a suspended start", slow, 13, 20240114, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expectSame(reference(c.quotes, c.start, c.date, c.buckets),
               computeCostDistribution(c.quotes, c.start, c.date, c.buckets));
  }
}

TEST(CostDistribution, PricesRunFromTheLowestToTheHighestAdjustedPrice) {
  const std::vector<DayQuote> quotes = series(40, 0.08f, 0.5f);
  const CostDistribution result = computeCostDistribution(quotes, 39, 20240140, 200);
  ASSERT_TRUE(result.complete);
  EXPECT_FLOAT_EQ(result.summary.lowPrice, result.buckets.front().price);
  EXPECT_FLOAT_EQ(result.summary.highPrice, result.buckets.back().price);
  // The cumulative share ends near 1 rather than exactly at 1 because b is summed in floats.
  EXPECT_NEAR(1.0, result.buckets.back().cumulativeShare, 1e-6) << "the covered share sums in floats";
  for (std::size_t i = 1; i < result.buckets.size(); ++i)
    EXPECT_LE(result.buckets[i - 1].cumulativeShare, result.buckets[i].cumulativeShare);
  // Half of the days were adjusted by 0.5: the lowest price is one of theirs.
  EXPECT_LT(result.summary.lowPrice, 6.0);
}

TEST(CostDistribution, AFloatThatTurnsOverEveryDayLiesInTheLastDaysRange) {
  // A volume 1000 times the float makes t equal 1 in float. The walk, starting at the later day,
  // reaches b = 1 at once and never reads the first day.
  std::vector<DayQuote> quotes = {day(20240102, 20, 18, 1e9f, 1e6f), day(20240103, 12, 10, 1e9f, 1e6f)};
  const CostDistribution result = computeCostDistribution(quotes, 1, 20240103, 200);
  ASSERT_TRUE(result.complete);
  EXPECT_FLOAT_EQ(12.0f, static_cast<float>(result.summary.highPrice)) << "the walk stopped after one day";
  EXPECT_FLOAT_EQ(10.0f, static_cast<float>(result.summary.lowPrice));
  EXPECT_NEAR(1.0, totalShare(result), 1e-6);
}

TEST(CostDistribution, DaysWithoutTurnoverWidenTheRangeButHoldNoShare) {
  // The walk starts on the zero-volume day at index 2. It then covers index 1 with ratio 0.1, so b
  // ≈ 0.083. Since b is still under 0.98, it goes on to index 0, whose high of 50 widens the range
  // without adding share.
  std::vector<DayQuote> quotes = {day(20240102, 50, 45, 0, 1e6f), day(20240103, 12, 10, 1e5f, 1e6f),
                                  day(20240104, 12, 11, 0, 1e6f)};
  const CostDistribution result = computeCostDistribution(quotes, 2, 20240104, 100);
  ASSERT_TRUE(result.complete);
  EXPECT_FLOAT_EQ(50.0f, static_cast<float>(result.summary.highPrice));
  // Every bucket above 13 lies beyond the day with turnover (10..12), so those buckets hold
  // nothing.
  double above = 0;
  for (const CostBucket& bucket : result.buckets)
    if (bucket.price > 13) above += bucket.share;
  EXPECT_EQ(0.0, above);
  // The day with turnover aged by one day.
  EXPECT_NEAR(
      0.98333335 * totalShare(result),
      [&] {
        // The only day with share was counted second, so its d is 0.98333335. Every decayed share
        // is therefore that factor times the plain share.
        double decayed = 0;
        for (const CostBucket& bucket : result.buckets) decayed += bucket.decayedShare;
        return decayed;
      }(),
      1e-9);

  // With no volume at all, b stays 0 and the result is not complete.
  for (DayQuote& q : quotes) q.volume = 0;
  EXPECT_FALSE(computeCostDistribution(quotes, 2, 20240104, 100).complete) << "nothing turned over";
}

TEST(CostDistribution, DamagedRecordsAndLimitsGiveFiniteShares) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    DayQuote bad;
    int start;
    int buckets;
    int expectedBuckets;
  };
  // expectedBuckets shows the bucket count being held to at least 2 and at most 10000. A start
  // outside the records still yields the requested 200 buckets.
  const Case cases[] = {
      {"no float shares", day(20240103, 12, 10, 1e5f, 0), 2, 200, 200},
      {"a low of 0", day(20240103, 12, 0, 1e5f, 1e6f), 2, 200, 200},
      {"a negative volume", day(20240103, 12, 10, -1e5f, 1e6f), 2, 200, 200},
      {"high below low", day(20240103, 10, 12, 1e5f, 1e6f), 2, 200, 200},
      {"a volume that is not a number", day(20240103, 12, 10, nan, 1e6f), 2, 200, 200},
      {"a factor that is not a number", day(20240103, 12, 10, 1e5f, 1e6f, nan), 2, 200, 200},
      {"one bucket", day(20240103, 12, 10, 1e5f, 1e6f), 2, 1, 2},
      {"no bucket", day(20240103, 12, 10, 1e5f, 1e6f), 2, 0, 2},
      {"too many buckets", day(20240103, 12, 10, 1e5f, 1e6f), 2, 1 << 30, 10000},
      {"a start beyond the records", day(20240103, 12, 10, 1e5f, 1e6f), 99, 200, 200},
      {"a start before the first record", day(20240103, 12, 10, 1e5f, 1e6f), -5, 200, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each damaged record sits between two sound days. The call starts from c.start on the last
    // date, and the shares must stay finite and non-negative whatever the middle record holds.
    const std::vector<DayQuote> quotes = {day(20240102, 11, 9, 2e5f, 1e6f), c.bad, day(20240104, 13, 12, 1e5f, 1e6f)};
    const CostDistribution result = computeCostDistribution(quotes, c.start, 20240104, c.buckets);
    ASSERT_EQ(static_cast<std::size_t>(c.expectedBuckets), result.buckets.size());
    for (const CostBucket& bucket : result.buckets) {
      for (const double value :
           {bucket.price, bucket.share, bucket.decayedShare, bucket.cumulativeShare, bucket.cumulativeDecayedShare}) {
        EXPECT_TRUE(std::isfinite(value));
        EXPECT_GE(value, 0.0);
      }
    }
    EXPECT_TRUE(std::isfinite(result.summary.peakShare));
  }
}

TEST(CostDistribution, OnePriceLiesInTheFirstBucket) {
  // High equals low, so the price range is a single point and all of the day's share must go to
  // bucket 0.
  const std::vector<DayQuote> quotes = {day(20240102, 10, 10, 1e5f, 1e6f)};
  const CostDistribution result = computeCostDistribution(quotes, 0, 20240102, 200);
  ASSERT_TRUE(result.complete);
  EXPECT_GT(result.buckets[0].share, 0.0);
  EXPECT_NEAR(totalShare(result), result.buckets[0].share, 1e-15);
  EXPECT_NEAR(1.0, result.buckets.back().cumulativeShare, 1e-6);
}

// ---- the object over a quote store -------------------------------------------

constexpr std::int32_t kDates[] = {20240102, 20240103, 20240104, 20240105, 20240108, 20240109, 20240110};

// Stores stocks 7 and 8 with seven trade dates, but writes quotes only for stock 7. Day i has high
// 11 + i and low 9 + i, and kSuspended gets state 1. Each record links to the previous trade date
// through prevDate.
class CostDistributionEnumTest : public qxtest::QuoteCacheTest {
 protected:
  CostDistributionEnumTest() {
    storeStocks({{7, 20240102, "a", "1A0007", "A", 1}, {8, 20240102, "b", "1A0008", "B", 1}});
    storeDates(std::vector<std::int32_t>(std::begin(kDates), std::end(kDates)));
    std::vector<DayQuote> quotes;
    for (std::size_t i = 0; i < std::size(kDates); ++i) {
      const float base = 10.0f + static_cast<float>(i);
      // A volume of 2e5 against 1e6 float shares is a ratio of 0.2, so t = 1 − 0.42^0.2 ≈ 0.159 a
      // day. Seven days never reach 98 %, so every earlier day counts.
      quotes.push_back(day(kDates[i], base + 1, base - 1, 2e5f, 1e6f, 1.0f, kDates[i] == kSuspended ? 1 : 0));
      quotes.back().prevDate = i > 0 ? kDates[i - 1] : 0;
    }
    storeQuotes(quotes);
    object_ = ComPtr<Iqx2CostDistributionEnum2>(new CCOMCostDistributionEnum);
  }

  // Calls a float getter through a member pointer. -1 is left when the getter writes nothing.
  float figure(HRESULT (Iqx2CostDistributionEnum::*getter)(float*)) {
    float value = -1;
    EXPECT_EQ(S_OK, (object_.get()->*getter)(&value));
    return value;
  }
  // Get_Step reports whether a distribution is held: 1 after a successful calculation, 0
  // otherwise.
  std::int32_t ready() {
    std::int32_t value = -1;
    EXPECT_EQ(S_OK, object_->Get_Step(&value));
    return value;
  }
  // The date must be set before Calculate, which works on the date last set.
  HRESULT calculate(std::int32_t date) {
    EXPECT_EQ(S_OK, object_->Set_Date(date));
    return object_->Calculate();
  }
  // Get_PriceArray hands back the bucket shares as a double SAFEARRAY. The VARIANT is cleared
  // after copying it out.
  std::vector<double> shares() {
    VARIANT value;
    VariantInit(&value);
    EXPECT_EQ(S_OK, object_->Get_PriceArray(&value));
    EXPECT_EQ(VT_ARRAY | VT_R8, value.vt);
    std::vector<double> out = qxcom::doubleArray(value.parray);
    VariantClear(&value);
    return out;
  }

  static constexpr std::int32_t kSuspended = 20240108;
  ComPtr<Iqx2CostDistributionEnum2> object_;
};

// Calculate fails both before any Prepare and after a Prepare of stock 99, which has no records.
// Prepare itself still answers S_OK for it.
TEST_F(CostDistributionEnumTest, WithoutRecordsCalculateFails) {
  EXPECT_EQ(E_FAIL, object_->Calculate());
  EXPECT_EQ(S_OK, object_->Prepare(99));
  EXPECT_EQ(E_FAIL, calculate(20240105));
  EXPECT_EQ(0, ready());
  for (const auto getter : {&Iqx2CostDistributionEnum::Reserved3, &Iqx2CostDistributionEnum::Reserved6})
    EXPECT_EQ(E_NOTIMPL, (object_.get()->*getter)(0));
}

TEST_F(CostDistributionEnumTest, ComputesKeepsAndAnswersTheDistributionOfADate) {
  ASSERT_EQ(S_OK, object_->Prepare(7));
  QxQuoteCache* quotes = nullptr;
  EXPECT_EQ(S_OK, object_->Get_QuoteEnum(&quotes));
  EXPECT_NE(nullptr, quotes) << "the default quote cache was opened";

  // 20240105 is day 3. Its walk covers days 0..3, which span low 9 (day 0) to high 14 (day 3).
  ASSERT_EQ(S_OK, calculate(20240105));
  EXPECT_EQ(1, ready());
  EXPECT_FLOAT_EQ(14.0f, figure(&Iqx2CostDistributionEnum::Get_MinPrice)) << "the highest price";
  EXPECT_FLOAT_EQ(9.0f, figure(&Iqx2CostDistributionEnum::Get_MaxPrice)) << "the lowest price";
  EXPECT_GT(figure(&Iqx2CostDistributionEnum::Get_ProfitRatio), 0.0f);

  // The same days through the computation itself.
  std::uint32_t count = 0;
  // Reads stock 7's records straight from the quote cache the object uses. Position 3 among them
  // is 20240105, so the plain computation over those records must give the object's numbers.
  DayQuote* const* records = quoteCacheAt(quotes)->get_QuotesOfStock(7, &count, 0, 99999999);
  std::vector<DayQuote> copies;
  for (std::uint32_t i = 0; i < count; ++i) copies.push_back(*records[i]);
  const CostDistribution expected = computeCostDistribution(copies, 3, 20240105, 200);
  const std::vector<double> working = shares();
  ASSERT_EQ(200u, working.size());
  // The first, a middle and the last bucket are checked. PriceArray carries the shares, Value3At
  // the price and VolumeAt the cumulative share.
  for (const std::int32_t k : {0, 57, 199}) {
    const auto at = static_cast<std::size_t>(k);
    EXPECT_DOUBLE_EQ(expected.buckets[at].share, working[at]);
    float value = -1;
    EXPECT_EQ(S_OK, object_->Get_Value3At(k, &value));
    EXPECT_FLOAT_EQ(static_cast<float>(expected.buckets[at].price), value);
    EXPECT_EQ(S_OK, object_->Get_VolumeAt(k, &value));
    EXPECT_FLOAT_EQ(static_cast<float>(expected.buckets[at].cumulativeShare), value);
  }
  VARIANT prices;
  VariantInit(&prices);
  // Get_Array3 gives the bucket prices truncated to integers: 9.x becomes 9 and 14 stays 14.
  ASSERT_EQ(S_OK, object_->Get_Array3(&prices));
  EXPECT_EQ(VT_ARRAY | VT_UI4, prices.vt);
  const std::vector<std::int32_t> truncated = qxcom::intArray(prices.parray);
  EXPECT_EQ(9, truncated.front());
  EXPECT_EQ(14, truncated.back());
  VariantClear(&prices);

  // Outside the buckets the out value is left alone.
  float untouched = -7;
  // Positions 200 and -1 lie outside the 200 buckets.
  EXPECT_EQ(S_OK, object_->Get_PriceAt(200, &untouched));
  EXPECT_EQ(S_OK, object_->Get_PriceAt(-1, &untouched));
  EXPECT_EQ(-7.0f, untouched);

  // A new bucket count applies to the next date; a kept date is not
  // computed again (the arrays still show the distribution computed last).
  EXPECT_EQ(E_INVALIDARG, object_->Set_Decay(1));
  // Set_Decay rejects 1 and 10001. Its value becomes the bucket count that Get_Count reports.
  EXPECT_EQ(E_INVALIDARG, object_->Set_Decay(10001));
  EXPECT_EQ(S_OK, object_->Set_Decay(100));
  std::int32_t buckets = 0;
  EXPECT_EQ(S_OK, object_->Get_Count(&buckets));
  EXPECT_EQ(100, buckets);
  ASSERT_EQ(S_OK, calculate(20240110));
  EXPECT_EQ(100u, shares().size());
  // 20240105 was kept from before, so it is not recomputed. The arrays still hold the 100 buckets
  // of 20240110, while Value3At(199) still answers from the 200-bucket distribution kept for
  // 20240105.
  ASSERT_EQ(S_OK, calculate(20240105));
  EXPECT_EQ(100u, shares().size());
  float kept = -1;
  EXPECT_EQ(S_OK, object_->Get_Value3At(199, &kept));
  EXPECT_FLOAT_EQ(static_cast<float>(expected.buckets[199].price), kept);

  // A date that is no trade date changes nothing.
  testing::internal::CaptureStdout();
  // 20240106 is not among the stored trade dates. Calculate prints a message and returns S_OK, and
  // the distribution held before stays in place.
  EXPECT_EQ(S_OK, calculate(20240106));
  EXPECT_EQ("requested date:20240106 not exists.\n", testing::internal::GetCapturedStdout());
  EXPECT_EQ(1, ready());
  EXPECT_FLOAT_EQ(14.0f, figure(&Iqx2CostDistributionEnum::Get_MinPrice));

  // Another stock drops what was kept.
  EXPECT_EQ(S_OK, object_->Prepare(8));
  EXPECT_EQ(0, ready());
  EXPECT_EQ(0.0f, figure(&Iqx2CostDistributionEnum::Get_MinPrice));
}

TEST_F(CostDistributionEnumTest, ASuspendedDateIsBuiltFromTheDaysBeforeIt) {
  ASSERT_EQ(S_OK, object_->Prepare(7));
  // The suspended day 20240108 is skipped, so the walk starts from 20240105, whose high is 14.
  ASSERT_EQ(S_OK, calculate(kSuspended));
  EXPECT_EQ(1, ready());
  EXPECT_FLOAT_EQ(14.0f, figure(&Iqx2CostDistributionEnum::Get_MinPrice)) << "the day before it";
  // On the first date only day 0 counts, so its high of 11 is the top.
  ASSERT_EQ(S_OK, calculate(20240102));
  EXPECT_FLOAT_EQ(11.0f, figure(&Iqx2CostDistributionEnum::Get_MinPrice));
}

TEST_F(CostDistributionEnumTest, AnswersItsOwnInterfaceOnlyAndLogsItsRelease) {
  // The host log is attached after construction through the concrete pointer, which stays valid
  // while held keeps the object alive.
  ComPtr<quote_com_test::FakeLog> log(new quote_com_test::FakeLog);
  auto* object = new CCOMCostDistributionEnum;
  ComPtr<Iqx2CostDistributionEnum2> held(object);
  object->setHostLog(ComPtr<IqxLog>(log.get()));
  // QueryInterface answers the Iqx2CostDistributionEnum2 IID but not the IID of
  // Iqx2CostDistributionEnum.
  EXPECT_FALSE(held.as<Iqx2CostDistributionEnum>(IID_Iqx2CostDistributionEnum));
  EXPECT_TRUE(held.as<Iqx2CostDistributionEnum2>(IID_Iqx2CostDistributionEnum2));
  // Dropping the last reference destroys the object, and it writes exactly one line to the host
  // log.
  held.reset();
  ASSERT_EQ(1u, log->Lines.size());
  EXPECT_EQ("CComCostDistributionEnum released.\n", log->Lines[0]);
}

}  // namespace
