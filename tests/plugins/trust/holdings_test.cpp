// The holdings combination: sums per stock over two quarters, whether the
// latest quarter counts as complete, the change columns and the sorting.

#include "plugins/trust/un_FundHoldings.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A stock at 10 yuan with 1,000 x 10,000 tradable shares: 1,000,000 yuan held is 1 %.
TFundHolding holding(int32_t Stock, float Value, float Shares, float Price = 10, int32_t Date = 20110930) {
  return {Stock, Value, Shares, Price, Date, 1000};
}

TEST(FundHoldings, SumsPerStockWithTheFirstRecordsQuote) {
  TFundStockInfos infos;
  AddHolding(infos, holding(1, 1e6f, 10), true);
  AddHolding(infos, holding(1, 5e5f, 5, 99, 20110101), true);  // a later record does not change the quote
  AddHolding(infos, holding(1, 0, 0), true);                   // counted, adds nothing
  AddHolding(infos, holding(2, 0, 3), false);
  const TFundStockInfo& a = infos.at(1);
  EXPECT_FLOAT_EQ(a.HoldValue, 1.5e6f);
  EXPECT_FLOAT_EQ(a.HoldShares, 15);
  EXPECT_EQ(a.FundCount, 3);
  EXPECT_EQ(a.QuoteDate, 20110930);
  EXPECT_FLOAT_EQ(*a.HoldPercent(), 1.5f);
  EXPECT_TRUE(a.IsComplete());
  const TFundStockInfo& b = infos.at(2);
  EXPECT_TRUE(b.SharesOnly);
  EXPECT_EQ(b.FundCount, 0);
  EXPECT_FALSE(b.IsComplete());
  AddHolding(infos, holding(3, 4e5f, 0), false);
  EXPECT_TRUE(infos.at(3).ValueOnly);
  EXPECT_FALSE(infos.at(3).IsComplete());
  EXPECT_FALSE(a.ValueOnly || a.SharesOnly) << "the record with neither adds nothing and marks nothing";
}

TEST(FundHoldings, LatestQuarterNeedsMoreThanNineInTenReporters) {
  EXPECT_TRUE(IsQuarterComplete(false, 0, 0));
  EXPECT_TRUE(IsQuarterComplete(true, 91, 100));
  EXPECT_FALSE(IsQuarterComplete(true, 90, 100));
  EXPECT_FALSE(IsQuarterComplete(true, 5, 0));
}

TEST(FundHoldings, ChangeAndDirectionOfARow) {
  auto info = [](std::initializer_list<TFundHolding> Records) {
    TFundStockInfos infos;
    for (const auto& r : Records) AddHolding(infos, r, true);
    return infos.at(1);
  };
  const TFundStockInfo onePercent = info({holding(1, 1e6f, 10)});
  const TFundStockInfo twoPercent = info({holding(1, 2e6f, 20)});
  const TFundStockInfo sharesOnly = info({holding(1, 1e6f, 10), holding(1, 0, 5)});
  const TFundStockInfo valueOnly = info({holding(1, 1e6f, 10), holding(1, 5e5f, 0)});
  const TFundStockInfo noPrice = info({holding(1, 1e6f, 10, 0)});
  const TFundStockInfo noDate = info({holding(1, 1e6f, 10, 10, 0)});
  struct Case {
    const char* name;
    const TFundStockInfo* current;
    const TFundStockInfo* previous;
    std::u16string direction;
    std::optional<float> change;
  } cases[] = {
      {"only this quarter", &onePercent, nullptr, u"增", 1.0f},
      {"only this quarter, incomplete", &sharesOnly, nullptr, u"增", std::nullopt},
      {"only the quarter before", nullptr, &twoPercent, u"减", -2.0f},
      {"both, rising", &twoPercent, &onePercent, u"增", 1.0f},
      {"both, falling", &onePercent, &twoPercent, u"减", -1.0f},
      {"both, equal", &onePercent, &onePercent, u"平", 0.0f},
      {"both, one with shares only", &sharesOnly, &onePercent, u"", std::nullopt},
      {"both, one with value only", &onePercent, &valueOnly, u"", std::nullopt},
      {"only the quarter before, incomplete", nullptr, &valueOnly, u"减", std::nullopt},
      {"both, no quote date", &noDate, &onePercent, u"", std::nullopt},
      {"both, a price of 0", &noPrice, &onePercent, u"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const THoldingChange change = HoldingChange(c.current, c.previous);
    EXPECT_EQ(std::u16string(change.Direction), c.direction);
    ASSERT_EQ(change.Change.has_value(), c.change.has_value());
    if (c.change) {
      EXPECT_NEAR(*change.Change, *c.change, 1e-5);
    }
  }
  EXPECT_TRUE(sharesOnly.HoldPercent());  // still shown from the summed value
  EXPECT_FALSE(noPrice.HoldPercent());    // no division by a zero price
  TFundStockInfo noFloat = onePercent;
  noFloat.FloatShares = 0;
  EXPECT_FALSE(noFloat.HoldPercent());
}

TEST(FundHoldings, EmptyCellsSortLastInBothDirections) {
  const std::optional<float> empty, one = 1.0f, two = 2.0f;
  // Ascending keeps the order of the comparison; descending views reverse it.
  EXPECT_LT(CompareEmptyLast(one, two, false), 0);
  EXPECT_GT(CompareEmptyLast(empty, one, false), 0);
  EXPECT_LT(CompareEmptyLast(empty, one, true), 0);  // reversed by the descending view: still last
  EXPECT_EQ(CompareEmptyLast(empty, empty, true), 0);
  EXPECT_EQ(CompareEmptyLast(two, two, true), 0);
}

TEST(FundHoldings, FundListOfAStockWithTheChangeAndSoldOutFunds) {
  const std::vector<std::pair<int32_t, TFundHolding>> current = {
      {7, holding(1, 0, 20)},            // 2 % from the shares
      {8, holding(1, 1e6f, 0)},          // 1 % from the value
      {9, holding(1, 1e6f, 10, 10, 0)},  // no quarter-end date: empty
      {10, holding(1, 1e6f, 0, 0)},      // a price of 0: empty
  };
  const std::vector<std::pair<int32_t, TFundHolding>> previous = {
      {7, holding(1, 0, 5)},    // 0.5 % before
      {9, holding(1, 0, 10)},   // the row without a percentage is left alone
      {11, holding(1, 0, 30)},  // sold out since
      {12, holding(1, 0, 0)},   // no percentage before: ignored
  };
  const auto rows = StockFundRows(current, previous);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_NEAR(*rows[0].Percent, 2.0f, 1e-5);
  EXPECT_NEAR(*rows[0].Change, 1.5f, 1e-5);
  EXPECT_NEAR(*rows[1].Percent, 1.0f, 1e-5);
  EXPECT_NEAR(*rows[1].Change, 1.0f, 1e-5);
  EXPECT_FALSE(rows[2].Percent);
  EXPECT_FALSE(rows[2].Change);
  EXPECT_FALSE(rows[3].Percent);
  EXPECT_EQ(rows[4].FundID, 11);
  EXPECT_FALSE(rows[4].Percent);
  EXPECT_NEAR(*rows[4].Change, -3.0f, 1e-5);
}

}  // namespace
