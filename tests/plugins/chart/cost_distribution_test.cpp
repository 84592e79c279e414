// The cost distribution over hand-made day lists, against the quote module's
// chip distribution (the same model walked by other code), and the profit
// ratio at prices below, on and above the bins.

#include "plugins/chart/un_CostDistribution.h"
#include "quote/vantix/index/ChipDistribution.h"
#include "tests/plugins/chart/chart_store.h"
#include "tests/plugins/chart/generated_series.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace {

// High, Low, Volume and FloatShares for one day, as DayList hands them out.
struct Day {
  double High, Low, Volume, FloatShares;
};

// Hands out the days in order (newest first) and counts the requests.
class DayList final : public TDispatchedObject<DayList, ICDCallBack> {
 public:
  static constexpr qxcom::InterfaceEntry<DayList> interfaceTable[] = {
      qxcom::interfaceEntry<DayList, ICDCallBack>(IID_IUnknown)};
  explicit DayList(std::vector<Day> days) : Days(std::move(days)) {}
  bool NextQuote(double& High, double& Low, double& Open, double& Close, double& Volume, double& FloatShares) override {
    ++Requests;
    // Every call is counted, including the final one that returns false. So walking n days to the
    // end shows n + 1 requests.
    if (Next >= Days.size()) return false;
    const Day& d = Days[Next++];
    High = d.High;
    Low = d.Low;
    // Open and Close are set to the midpoint, so only High, Low, Volume and FloatShares can affect
    // the result.
    Open = Close = (d.High + d.Low) / 2;
    Volume = d.Volume;
    FloatShares = d.FloatShares;
    return true;
  }
  std::vector<Day> Days;
  size_t Next = 0;
  int Requests = 0;
};

struct Result {
  int32_t peak;
  std::vector<TCostDistBin> bins;
  int requests;
};

// Bins are prefilled with 9s so a zero in a result shows the calculation wrote it. binCount - 1 is
// passed as the last index. max keeps the vector non-empty when binCount is 0, which gives a last
// index of -1.
Result distribution(std::vector<Day> days, int32_t binCount = 200) {
  const qxcom::ComPtr<DayList> source(new DayList(std::move(days)));
  std::vector<TCostDistBin> bins(size_t(std::max(binCount, 1)), TCostDistBin{9, 9, 9, 9, 9});
  const int32_t peak = CalcCostDistribution(*source, bins, binCount - 1);
  return {peak, bins, source->Requests};
}

double shareSum(const std::vector<TCostDistBin>& bins) {
  return std::accumulate(bins.begin(), bins.end(), 0.0, [](double s, const TCostDistBin& b) { return s + b.Share; });
}

TEST(CostDistribution, ASingleDaySpreadsOverItsWholeRange) {
  // A day's turnover T is 1 - 0.42^(volume / float), so volume equal to the float gives 1 - 0.42 =
  // 0.58.
  const Result r = distribution({{11, 9, 1000, 1000}});  // turnover = float: T = 0.58
  EXPECT_EQ(0, r.peak) << "equal shares everywhere: the lowest bin wins";
  EXPECT_NEAR(0.58, shareSum(r.bins), 1e-12);
  EXPECT_NEAR(0.58 / 200, r.bins[0].Share, 1e-15);
  EXPECT_NEAR(1.0, r.bins.back().CumShare, 1e-12) << "normalised by the coverage";
  EXPECT_DOUBLE_EQ(9, r.bins[0].Price);
  EXPECT_NEAR(11, r.bins.back().Price, 1e-12);
  // Bin k's price is Low·(High/Low)^(k/199), so bin 99 lies between 9 and 11 on a log scale.
  EXPECT_NEAR(9 * std::pow(11.0 / 9, 99.0 / 199), r.bins[99].Price, 1e-12) << "log-spaced";
}

// 0.42^4.52 is just under 0.02, so a single day reaches the 98 % limit.
TEST(CostDistribution, TheWalkEndsAtNinetyEightPercentCoverage) {
  // 4.52 x the float in one day covers more than 98 %: the older day is never asked for.
  const Result quick = distribution({{11, 10, 4520, 1000}, {20, 19, 100, 1000}});
  EXPECT_EQ(1, quick.requests);
  EXPECT_NEAR(1 - std::pow(0.42, 4.52), shareSum(quick.bins), 1e-12);
  // Otherwise every day is walked until the history ends.
  const Result slow = distribution({{11, 10, 100, 1000}, {20, 19, 100, 1000}});
  EXPECT_EQ(3, slow.requests);
  const double t = 1 - std::pow(0.42, 0.1);
  // The older day adds its turnover only on the share the newer day left, (1 - t)·t. With t ≈
  // 0.083 the sum is about 0.159.
  EXPECT_NEAR(t + (1 - t) * t, shareSum(slow.bins), 1e-12);
  EXPECT_NEAR(1.0, slow.bins.back().CumShare, 1e-12);
  EXPECT_GT(slow.bins.back().Share, 0) << "the older day's chips sit at its higher prices";
  EXPECT_LT(slow.bins.back().DecayedShare, slow.bins.back().Share) << "and are decayed by 59/60";
}

TEST(CostDistribution, DaysWithoutFloatOrAPositiveLowArePassedOver) {
  const Result r = distribution({{11, 10, 100, 0}, {12, 0, 100, 1000}, {13, 12, 1000, 1000}});
  // Three days plus the end of the list make four requests. A zero float or a zero low does not
  // stop the walk.
  EXPECT_EQ(4, r.requests);
  EXPECT_DOUBLE_EQ(12, r.bins[0].Price) << "only the last day counts";
  EXPECT_NEAR(0.58, shareSum(r.bins), 1e-12);
  EXPECT_EQ(-1, distribution({{11, 10, 100, 0}}).peak);
}

TEST(CostDistribution, FlatPricesFillNoBin) {
  const Result r = distribution({{10, 10, 100, 1000}, {10, 10, 100, 1000}});
  EXPECT_EQ(0, r.peak);
  for (const TCostDistBin& b : r.bins) {
    EXPECT_EQ(0, b.Share);
    EXPECT_EQ(0, b.CumShare);
    EXPECT_DOUBLE_EQ(10, b.Price);
  }
  // bin starts at 7 so the test can see it overwritten with -1.
  int32_t bin = 7;
  EXPECT_EQ(0, ProfitRatioAtPrice(r.bins, 199, &bin, 10));
  EXPECT_EQ(-1, bin);
  EXPECT_EQ(100, ProfitRatioAtPrice(r.bins, 199, &bin, 10.5)) << "above the one price every chip gains";
  // A price above every bin reports one past the last index.
  EXPECT_EQ(200, bin);
}

TEST(CostDistribution, NothingToComputeLeavesZeroBins) {
  EXPECT_EQ(-1, distribution({}).peak);
  const Result none = distribution({});
  // The 9 prefill is cleared even when there is no history.
  EXPECT_EQ(0, none.bins[5].Price);
  EXPECT_EQ(-1, distribution({{11, 10, 100, 1000}}, 1).peak) << "one bin has no price step";
  EXPECT_EQ(-1, distribution({{11, 10, 100, 1000}}, 0).peak);
  std::vector<TCostDistBin> few(3);
  const qxcom::ComPtr<DayList> source(new DayList({}));
  // A last index of 3 on three bins is out of range, and it is reported by throwing rather than by
  // returning -1.
  EXPECT_THROW(CalcCostDistribution(*source, few, 3), std::out_of_range);
}

TEST(CostDistribution, ProfitRatioBelowOnAndAboveTheBins) {
  const Result r = distribution({{11, 10, 300, 1000}, {10.5, 9, 200, 1000}, {12, 8, 800, 1000}});
  ASSERT_GE(r.peak, 0);
  int32_t bin = 0;
  EXPECT_EQ(0, ProfitRatioAtPrice(r.bins, 199, &bin, 7.9));
  EXPECT_EQ(-1, bin);
  EXPECT_EQ(100, ProfitRatioAtPrice(r.bins, 199, &bin, 12.5));
  // Above the highest bin, bin is at least one past the last index.
  EXPECT_GE(bin, 200);
  for (const int32_t k : {1, 57, 120, 199}) {
    // A price exactly equal to bin k counts only bins 0 to k-1. For k = 1 that is bin 0's CumShare
    // × 100.
    EXPECT_DOUBLE_EQ(r.bins[size_t(k - 1)].CumShare * 100,
                     ProfitRatioAtPrice(r.bins, 199, &bin, r.bins[size_t(k)].Price))
        << "a price equal to bin " << k << " counts only the bins below it";
    EXPECT_EQ(k - 1, bin);
  }
  EXPECT_EQ(0, ProfitRatioAtPrice(r.bins, 199, nullptr, r.bins[0].Price));
  // A last index of -1 means no bins, which gives 0 and a bin of -1.
  EXPECT_EQ(0, ProfitRatioAtPrice(r.bins, -1, &bin, 10));
  EXPECT_EQ(-1, bin);
}

// The same model, walked by the quote module's own code over the same days.
TEST(CostDistribution, AgreesWithTheQuoteModulesChipDistribution) {
  for (const uint32_t seed : {3u, 5u, 8u}) {
    // Three seeded 800-day series with suspended records removed, so every day given to DayList is
    // a trade day.
    const auto records = chart_test::TradeDays(chart_test::GeneratedSeries(800, seed, 0.3f));
    std::vector<Day> days;
    VKN::Vantix::Index::ChipWalk walk;
    bool walking = true;
    // Walks newest first, the same order DayList hands out. Prices are multiplied by TotalDR, as
    // the module's source does.
    for (auto q = records.rbegin(); q != records.rend(); ++q) {
      days.push_back({double(q->high) * q->TotalDR, double(q->low) * q->TotalDR, q->volume, q->TQ});
      // The oracle's walk stops once its coverage reaches the limit. Days stay in the list because
      // CalcCostDistribution stops on its own.
      if (walking) walking = walk.add(*q) < VKN::Vantix::Index::ChipWalk::kCoverageLimit;
    }
    const VKN::Vantix::Index::ChipDistribution oracle(walk);
    const Result r = distribution(days);
    ASSERT_GE(r.peak, 0);
    EXPECT_NEAR(oracle.firstPrice(), r.bins.front().Price, 1e-9);
    EXPECT_NEAR(oracle.lastPrice(), r.bins.back().Price, 1e-9);
    EXPECT_NEAR(walk.coverage(), shareSum(r.bins), 1e-12) << "Σ Share is the coverage";
    EXPECT_NEAR(1.0, r.bins.back().CumShare, 1e-12);
    for (int step = 0; step <= 40; ++step) {
      // Steps 0 to 37 run log-spaced from the first bin price to the last. Steps 38 to 40 go
      // beyond the last, so above-range prices are checked too.
      const double price = oracle.firstPrice() * std::pow(oracle.lastPrice() / oracle.firstPrice(), step / 37.0);
      EXPECT_NEAR(oracle.profitRatio(price), ProfitRatioAtPrice(r.bins, 199, nullptr, price), 1e-9)
          << "seed " << seed << ", price " << price;
    }
  }
}

}  // namespace

namespace {

using CostDistributionSource = chart_test::ChartStoreTest;

// The default source over the quote module's enumerator: trade days newest
// first, prices adjusted, suspended records passed over.
TEST_F(CostDistributionSource, TradeDaysNewestFirstWithAdjustedPrices) {
  const auto records = chart_test::GeneratedSeries(80, 12);
  const auto quotes = prepare(records, chart_test::CalendarOf(records));
  auto expected = chart_test::TradeDays(records);
  // Suspended records are needed so the source's skipping of them is exercised.
  ASSERT_LT(expected.size(), records.size()) << "the series has suspended records";
  std::reverse(expected.begin(), expected.end());
  // A start past the records begins at the last one.
  const qxcom::ComPtr<TDefaultQuoteCDCallBack> source(
      new TDefaultQuoteCDCallBack(quotes.get(), int32_t(records.size()) + 5));
  double high = 0, low = 0, open = 0, close = 0, volume = 0, floatShares = 0;
  for (const chart_test::DayQuote& q : expected) {
    ASSERT_TRUE(source->NextQuote(high, low, open, close, volume, floatShares)) << q.date;
    EXPECT_DOUBLE_EQ(double(q.high) * q.TotalDR, high) << q.date;
    EXPECT_DOUBLE_EQ(double(q.low) * q.TotalDR, low);
    EXPECT_DOUBLE_EQ(double(q.open) * q.TotalDR, open);
    EXPECT_DOUBLE_EQ(double(q.close) * q.TotalDR, close);
    EXPECT_DOUBLE_EQ(q.volume, volume);
    EXPECT_DOUBLE_EQ(q.TQ, floatShares);
  }
  EXPECT_FALSE(source->NextQuote(high, low, open, close, volume, floatShares));
  EXPECT_FALSE(source->NextQuote(high, low, open, close, volume, floatShares)) << "and stays at the end";
  // A start of -1 yields no day at all.
  const qxcom::ComPtr<TDefaultQuoteCDCallBack> none(new TDefaultQuoteCDCallBack(quotes.get(), -1));
  EXPECT_FALSE(none->NextQuote(high, low, open, close, volume, floatShares));
}

}  // namespace
