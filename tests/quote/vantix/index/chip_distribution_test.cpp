// The chip distribution of the cost-distribution pack against a reference
// written from the pack's description as plain loops, and the walk's
// endings on short and broken chains.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <vector>

#include "quote/vantix/index/ChipDistribution.h"

namespace {

using VKN::Vantix::IO::DayQuote;
using namespace VKN::Vantix::Index;

using Series = std::map<std::int32_t, DayQuote>;

// Builds one quote with open and close at the middle of the day's range and a fixed id. TQ
// defaults to 1000 and TotalDR to 1, so the adjusted prices (raw times TotalDR) equal the raw ones
// unless a test passes another factor.
DayQuote day(std::int32_t date, std::int32_t prevDate, std::uint8_t state, float low, float high, float volume,
             float TQ = 1000, float totalDR = 1) {
  DayQuote q;
  q.id = 0x10001;
  q.date = date;
  q.prevDate = prevDate;
  q.state = state;
  q.low = low;
  q.high = high;
  q.open = q.close = (low + high) / 2;
  q.volume = volume;
  q.TQ = TQ;
  q.TotalDR = totalDR;
  return q;
}

// Sixty trading days of a stock with an ex-rights day half-way (the
// adjusted prices stay comparable), from a first record on.
Series generatedSeries() {
  Series series;
  // A fixed seed makes the series the same on every run, so a failing date can be traced again
  // with SCOPED_TRACE.
  std::uint32_t seed = 12345;
  auto next = [&seed](double from, double to) {
    seed = seed * 1103515245u + 12345u;
    // Takes sixteen bits of the new seed, scaled from 0..65535 onto from..to.
    return from + (to - from) * ((seed >> 8) & 0xFFFF) / 65535.0;
  };
  float price = 10;
  std::int32_t previous = 0;
  for (int i = 0; i < 60; ++i) {
    const std::int32_t date = 20240101 + i;
    // From day 30 on TotalDR is 1.25 and the raw price is divided by 1.25 once, so raw times
    // TotalDR carries on from the day before with no jump.
    const float totalDR = i < 30 ? 1.0f : 1.25f;
    if (i == 30) price /= 1.25f;
    price = static_cast<float>(price * next(0.95, 1.05));
    const float low = static_cast<float>(price * next(0.95, 1.0)), high = static_cast<float>(price * next(1.0, 1.05));
    // The first day names itself as its previous day and carries the first-record state, so a walk
    // ends there. Every later day points at the date written just before it.
    series[date] = day(date, i == 0 ? date : previous, i == 0 ? VKN::Vantix::IO::kDayFirstRecord : 0, low, high,
                       static_cast<float>(next(0, 120)), 1000, totalDR);
    previous = date;
  }
  return series;
}

EarlierDayLookup lookupIn(const Series& series, int* calls = nullptr) {
  // Captures the series by reference, so the series must outlive the returned lookup. A date not
  // in the map answers nullopt, and each call is counted when a counter is given.
  return [&series, calls](std::int32_t date) -> std::optional<DayQuote> {
    if (calls) ++*calls;
    const auto found = series.find(date);
    if (found == series.end()) return std::nullopt;
    return found->second;
  };
}

// The reference: bins of (price, share, cumulative share) built by the
// description's walk, step by step.
struct Bin {
  // price is the bin's adjusted lower price, share is the weighted turnover spread into it, and
  // cumulative is the share of this and all lower bins divided by the total T.
  double price = 0, share = 0, cumulative = 0;
};
using Bins = std::array<Bin, 200>;

// Walks from startDate back along prevDate, keeping the adjusted high and low over every walked
// day. The walk stops once the covered share T reaches 0.98, on state 2 or 5, or when the previous
// date is missing.
Bins referenceBins(const Series& series, std::int32_t startDate) {
  Bins bins{};
  const DayQuote* y = &series.at(startDate);
  double hi = double{y->high} * y->TotalDR, lo = double{y->low} * y->TotalDR;
  std::vector<const DayQuote*> walked;
  std::vector<double> w, t;
  double c = 0, T = 0;
  for (;;) {
    hi = std::max(hi, double{y->high} * y->TotalDR);
    lo = std::min(lo, double{y->low} * y->TotalDR);
    // Turnover is 1 − 0.42^(volume/TQ). A volume equal to TQ gives 0.58, and a volume of zero
    // gives 0, which leaves T unchanged.
    const double turnover = 1 - std::exp(y->volume * std::log(0.42) / y->TQ);
    double weight = 1;
    if (!walked.empty()) {
      // Each older day's weight is what the newer day left untouched, (1 − t)·w. c sums w·t over
      // the days already walked, so T is the share covered so far.
      c = w.back() * t.back() + c;
      weight = (1 - t.back()) * w.back();
    }
    T = weight * turnover + c;
    walked.push_back(y);
    w.push_back(weight);
    t.push_back(turnover);
    if (!(T < 0.98) || y->state == 2 || y->state == 5) break;
    const auto older = series.find(std::int32_t{y->prevDate});
    if (older == series.end()) break;
    y = &older->second;
  }
  // Log-spaced step, so bin j sits at lo·e^(u·j): lo at bin 0 and hi at bin 199. Flat prices give
  // u = 0, no share is spread, and every bin price stays lo.
  const double u = std::log(hi / lo) / 199;
  if (T > 0) {
    for (std::size_t k = 0; k < walked.size() && u > 1e-6; ++k) {
      // a and b are the nearest bins to the day's adjusted low and high. They stay within 0..199
      // because lo and hi bound every walked day, and w·t is split evenly over the b − a + 1 bins.
      const int a = static_cast<int>(std::floor(std::log(walked[k]->low * double{walked[k]->TotalDR} / lo) / u + 0.5));
      const int b = static_cast<int>(std::floor(std::log(walked[k]->high * double{walked[k]->TotalDR} / lo) / u + 0.5));
      for (int j = a; j <= b; ++j) bins[j].share += w[k] * t[k] / (b - a + 1);
    }
    bins[0].price = lo;
    bins[0].cumulative = bins[0].share / T;
    for (int j = 1; j < 200; ++j) {
      bins[j].price = std::exp(std::log(lo) + u * j);
      bins[j].cumulative = bins[j - 1].cumulative + bins[j].share / T;
    }
  }
  return bins;
}

// Returns the cumulative share of the bins priced strictly below price, in percent. With lo 9 and
// hi 11 on one day, price 10 rounds to bin 104, whose price is 9.995. That is below 10, so the
// result is 105/200·100 = 52.5. Degenerate bins answer 0.
double referenceRatio(const Bins& bins, double price) {
  const double first = bins[0].price, last = bins[199].price;
  if (last < 0.001 || first < 0.001 || last - first < 0.001) return 0;
  int k = static_cast<int>(std::floor(std::log(price / first) / (std::log(last / first) / 199) + 0.5));
  for (;;) {
    if (k < 0) return 0;
    if (k >= 200) return 100;
    // Rounding can land on a bin at or above price. Stepping down keeps only the bins strictly
    // below it.
    if (price <= bins[k].price) {
      --k;
      continue;
    }
    return bins[k].cumulative * 100;
  }
}

TEST(ChipDistribution, MatchesTheReferenceOnEveryDayOfAGeneratedSeries) {
  const Series series = generatedSeries();
  int longWalks = 0;
  for (const auto& [date, quote] : series) {
    SCOPED_TRACE(date);
    int calls = 0;
    const ChipDistribution chips = chipDistributionFrom(quote, lookupIn(series, &calls));
    // More than five lookups means the walk went well past the day itself.
    if (calls > 5) ++longWalks;
    const Bins bins = referenceBins(series, date);
    const double a = double{quote.close} * quote.TotalDR;
    // Checks the close, the close moved by ±0.75 of a 10 % log step, the day's high and low, and
    // prices far outside the range.
    for (double price : {a, a * std::pow(1.1, 0.75), a * std::pow(1.1, -0.75), double{quote.high} * quote.TotalDR,
                         double{quote.low} * quote.TotalDR, a * 0.5, a * 2})
      EXPECT_NEAR(referenceRatio(bins, price), chips.profitRatio(price), 1e-9) << price;
  }
  EXPECT_GT(longWalks, 10);  // the series exercises walks over many days
}

TEST(ChipDistribution, RatiosOutsideTheBinsAndOfNoPrice) {
  const Series series = generatedSeries();
  const ChipDistribution chips = chipDistributionFrom(series.rbegin()->second, lookupIn(series));
  // Prices below the first bin give 0 and prices above the last give 100. Zero, negative and NaN
  // prices answer 0, as does a default-constructed distribution.
  EXPECT_EQ(0, chips.profitRatio(chips.firstPrice() * 0.5));
  EXPECT_EQ(100, chips.profitRatio(chips.lastPrice() * 2));
  EXPECT_EQ(100, chips.profitRatio(std::numeric_limits<double>::infinity()));
  for (double none : {0.0, -3.0, std::nan("")}) EXPECT_EQ(0, chips.profitRatio(none)) << none;
  EXPECT_EQ(0, ChipDistribution().profitRatio(10));  // an empty distribution
}

TEST(ChipDistribution, AFirstRecordAloneAndFlatPrices) {
  // A first record builds from itself: everything bought between 9 and 11.
  const Series first = {{20240102, day(20240102, 20240102, 2, 9, 11, 500)}};
  int calls = 0;
  const ChipDistribution chips = chipDistributionFrom(first.begin()->second, lookupIn(first, &calls));
  // A first record ends the walk on itself, so the lookup is never asked.
  EXPECT_EQ(0, calls);
  EXPECT_DOUBLE_EQ(9, chips.firstPrice());
  EXPECT_NEAR(11, chips.lastPrice(), 1e-9);
  EXPECT_NEAR(52.5, chips.profitRatio(10), 1e-9);  // 105 of 200 equal bins lie below 10
  EXPECT_EQ(100, chips.profitRatio(12));

  // The same price on every walked day: nothing is spread, every ratio is 0.
  const Series flat = {{20240102, day(20240102, 20240102, 2, 10, 10, 100)},
                       {20240103, day(20240103, 20240102, 0, 10, 10, 100)}};
  const ChipDistribution none = chipDistributionFrom(flat.rbegin()->second, lookupIn(flat));
  // Equal high and low leave the log step at zero. The ratio then falls back to 0 for every price.
  for (double price : {5.0, 10.0, 20.0}) EXPECT_EQ(0, none.profitRatio(price));
}

TEST(ChipDistribution, ZeroVolumeWalksBackToTheFirstRecord) {
  Series series = {{20240102, day(20240102, 20240102, 2, 9, 11, 500)}};
  // Zero volume gives zero turnover, so T never reaches 0.98. The walk goes from 20240110 back
  // through all eight earlier dates to the first record.
  for (std::int32_t date = 20240103; date <= 20240110; ++date) series[date] = day(date, date - 1, 0, 20, 30, 0);
  int calls = 0;
  const ChipDistribution chips = chipDistributionFrom(series.rbegin()->second, lookupIn(series, &calls));
  EXPECT_EQ(8, calls);
  // All chips were bought on the first record, below the later prices.
  EXPECT_NEAR(100, chips.profitRatio(15), 1e-9);
  EXPECT_EQ(0, chips.profitRatio(8.9));
}

TEST(ChipDistribution, BrokenChainsAndBadPricesEndTheWalk) {
  struct Case {
    const char* what;
    Series series;
    std::int32_t start;
    int lookups;
  };
  // lookups is how many earlier days the walk requests before it stops. In the fourth case the TQ
  // of 0 on the start day and the zero or negative prices on the middle days add no bins.
  const Case cases[] = {
      {"a day that names itself as its previous day", {{20240105, day(20240105, 20240105, 0, 9, 11, 1)}}, 20240105, 0},
      {"a previous date after the day",
       {{20240105, day(20240105, 20240107, 0, 9, 11, 1)}, {20240107, day(20240107, 20240105, 0, 9, 11, 1)}},
       20240105,
       0},
      {"a lookup that answers a later record",
       {{20240105, day(20240105, 20240104, 0, 9, 11, 1)}, {20240104, day(20240106, 20240105, 0, 9, 11, 1)}},
       20240105,
       1},
      {"a missing previous day", {{20240105, day(20240105, 20240104, 0, 9, 11, 1)}}, 20240105, 1},
      {"zero and negative prices and no float",
       {{20240102, day(20240102, 20240102, 2, 9, 11, 100)},
        {20240103, day(20240103, 20240102, 0, 0, 0, 100)},
        {20240104, day(20240104, 20240103, 0, -5, 10, 100)},
        {20240105, day(20240105, 20240104, 0, 9, 11, 100, 0)}},
       20240105,
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int calls = 0;
    const ChipDistribution chips = chipDistributionFrom(c.series.at(c.start), lookupIn(c.series, &calls));
    EXPECT_EQ(c.lookups, calls);
    for (double price : {1.0, 10.0, 100.0}) {
      const double ratio = chips.profitRatio(price);
      EXPECT_TRUE(ratio >= 0 && ratio <= 100) << ratio;
    }
  }
  // Bad days cover nothing: the first record alone makes the distribution.
  const Series& bad = cases[4].series;
  const ChipDistribution chips = chipDistributionFrom(bad.at(20240105), lookupIn(bad));
  EXPECT_DOUBLE_EQ(9, chips.firstPrice());
  EXPECT_NEAR(11, chips.lastPrice(), 1e-9);
}

}  // namespace
