// The cost-distribution pack through the engine: the day form and the
// range form store the same values, a first record has no previous-day
// ratios, suspended days store nothing, and broken histories end.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "tests/quote/vantix/index/engine_test_support.h"
#include "tests/quote/vantix/index/pack_test_support.h"

namespace {

using namespace VKN::Vantix::IO;
using qxtest::Bytes;
using qxtest::scriptedHistory;

constexpr const char* kCost = "VKN.INDEX.PACK.COSTDISTRIBUTION.3";

const std::vector<std::int32_t> kDates = {20240102, 20240103, 20240104, 20240105, 20240108, 20240109,
                                          20240110, 20240111, 20240112, 20240115, 20240116, 20240117};
constexpr std::int32_t kStock = 0x1010001;
constexpr std::int32_t kBroken = 0x1010002;  // a record naming itself as its previous day, a zero low
constexpr std::int32_t kFund = 0x1030003;    // a kind the pack does not compute

float figureAt(const Bytes& value, std::size_t offset) {
  float figure;
  std::memcpy(&figure, value.data() + offset, 4);
  return figure;
}

class CostDistributionPackTest : public qxtest::EngineTest {
 protected:
  CostDistributionPackTest() {
    storeStocks({{kStock, kDates[0], "a", "600001", "A", 1},
                 {kBroken, kDates[0], "b", "600002", "B", 1},
                 {kFund, kDates[0], "c", "500003", "C", 1}});
    storeDates(kDates);
    std::vector<qxtest::ScriptedDay> stock, fund;
    for (std::size_t i = 0; i < kDates.size(); ++i) {
      const std::uint8_t state = i == 0 ? kDayFirstRecord : i == 5 ? kDaySuspended : kDayNormal;
      stock.push_back({i, state, 10.0f + static_cast<float>((i * 7) % 5) * 0.4f, 400});
      fund.push_back({i, i == 0 ? kDayFirstRecord : kDayNormal, 2, 400});
    }
    storeQuotes(scriptedHistory(kStock, kDates, stock));
    storeQuotes(scriptedHistory(kFund, kDates, fund));
    std::vector<DayQuote> broken = scriptedHistory(
        kBroken, kDates, {{0, kDayFirstRecord, 5}, {1, kDayNormal, 5}, {2, kDayNormal, 6}, {3, kDayNormal, 6}});
    broken[1].low = 0;
    broken[3].prevDate = broken[3].date;  // a chain that does not lead back
    storeQuotes(broken);
    open();
  }

  void calculate(std::vector<std::int32_t> stocks, std::vector<std::int32_t> dates = kDates) {
    engine_->calculate(stocks.data(), static_cast<std::uint32_t>(stocks.size()), dates.data(),
                       static_cast<std::uint32_t>(dates.size()), {kCost}, 0, 0, 1);
  }
  void batch(std::vector<std::int32_t> stocks) {
    engine_->calculateBatch(stocks.data(), static_cast<std::uint32_t>(stocks.size()), kDates.data(),
                            static_cast<std::uint32_t>(kDates.size()), {kCost}, 0, 0, 1);
  }
  std::vector<Bytes> valuesOf(std::int32_t stock) {
    std::vector<Bytes> values;
    for (std::int32_t date : kDates) values.push_back(value(stock, date, kCost));
    return values;
  }
};

TEST_F(CostDistributionPackTest, DayAndRangeFormsStoreTheSameValues) {
  calculate({kStock, kFund});
  const std::vector<Bytes> days = valuesOf(kStock);
  cache_->clear();
  batch({kStock, kFund});
  EXPECT_EQ(days, valuesOf(kStock));

  // The first record: turnover in percent of the float, today's ratios on
  // its own distribution, none of the previous day.
  const Bytes& first = days[0];
  ASSERT_EQ(29u, first.size());
  EXPECT_FLOAT_EQ(50.0f / 400 * 100, figureAt(first, 21));
  EXPECT_GT(figureAt(first, 1), 0);
  EXPECT_LT(figureAt(first, 1), 100);
  for (std::size_t offset : {5, 9, 13, 17}) EXPECT_EQ(0, figureAt(first, offset)) << offset;
  // Later days have previous-day ratios; every ratio is a percentage.
  EXPECT_GT(figureAt(days[3], 5), 0);
  for (const Bytes& value : days) {
    if (value.empty()) continue;
    for (std::size_t offset : {1, 5, 9, 13, 17}) {
      EXPECT_GE(figureAt(value, offset), 0);
      EXPECT_LE(figureAt(value, offset), 100);
    }
  }
  EXPECT_TRUE(days[5].empty());  // the suspended day
  EXPECT_TRUE(value(kFund, kDates[1], kCost).empty());
}

TEST_F(CostDistributionPackTest, ASuspendedDayMovesTheDescriptorOnly) {
  calculate({kStock});
  const IndexDescriptor* latest = cache_->get_Latest(kStock, static_cast<std::uint32_t>(indexId(kCost)));
  ASSERT_NE(nullptr, latest);
  EXPECT_EQ(static_cast<std::uint32_t>(kDates.back()), latest->latestDate);
  EXPECT_TRUE(value(kStock, kDates[5], kCost).empty());
}

TEST_F(CostDistributionPackTest, BrokenHistoriesEndWithFiniteValues) {
  calculate({kBroken}, {kDates.begin(), kDates.begin() + 4});
  for (std::size_t i = 0; i < 4; ++i) {
    const Bytes value = this->value(kBroken, kDates[i], kCost);
    ASSERT_EQ(29u, value.size()) << i;
    for (std::size_t offset = 1; offset < 29; offset += 4) EXPECT_TRUE(std::isfinite(figureAt(value, offset)));
  }
  // The record that names itself has no previous-day ratios.
  for (std::size_t offset : {5, 9, 13, 17}) EXPECT_EQ(0, figureAt(value(kBroken, kDates[3], kCost), offset));
}

}  // namespace
