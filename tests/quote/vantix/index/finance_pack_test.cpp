// The finance pack through the engine, with a finance cache holding
// quarterly statements: figures of current and older statements, how the
// day form and the range form look for them, suspended days, and the
// status of missing statements and tables.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/quote/vantix/index/engine_test_support.h"
#include "tests/quote/vantix/index/pack_test_support.h"
#include "quote/vantix/io/DefaultIndexCache.h"

namespace {

using namespace VKN::Vantix::IO;
using qxtest::Bytes;
using qxtest::expectRaised;
using qxtest::scriptedHistory;
using VKN::Vantix::Index::LackQuoteException;
using VKN::Vantix::Util::InterfaceHandle;

constexpr const char* kFinance = "VKN.INDEX.PACK.FINANCE";

// Quarters 20074, 20081, 20081 (a suspended day of kStock), 20082.
const std::vector<std::int32_t> kDates = {20080215, 20080516, 20080519, 20080812};
constexpr std::int32_t kStock = 0x1010001;
constexpr std::int32_t kFund = 0x1020002;       // a kind without statements
constexpr std::int32_t kNoReports = 0x10A0003;  // no statements stored; no record on the last date

// Byte 0 is 2, the stock id is at 1, the quarter at 5, and each figure is a host-order double at
// its offset; every other byte stays zero.
Bytes statement(std::int32_t stock, std::int32_t quarter, std::size_t size,
                const std::vector<std::pair<std::size_t, double>>& figures) {
  Bytes value(size);
  value[0] = 2;
  std::memcpy(value.data() + 1, &stock, 4);
  std::memcpy(value.data() + 5, &quarter, 4);
  for (const auto& [offset, figure] : figures) std::memcpy(value.data() + offset, &figure, 8);
  return value;
}
Bytes income(std::int32_t stock, std::int32_t quarter, double profit) {
  return statement(stock, quarter, 201, {{121, profit}});
}
Bytes balance(std::int32_t stock, std::int32_t quarter, double equity, double shares, double c1, double c2) {
  return statement(stock, quarter, 193, {{25, c1}, {33, c2}, {137, equity}, {145, shares}});
}

// Builds the expected 20-byte value in the layout FinanceValue::store writes. The figures are
// worked out in double and narrowed to float, and the quarter fits 16 bits.
Bytes financeValue(std::uint8_t status, std::uint16_t quarter, double pb, double pe, double roe, double wir) {
  Bytes value(20);
  value[0] = 2;
  value[1] = status;
  std::memcpy(value.data() + 2, &quarter, 2);
  const float figures[] = {static_cast<float>(pb), static_cast<float>(pe), static_cast<float>(roe),
                           static_cast<float>(wir)};
  std::memcpy(value.data() + 4, figures, 16);
  return value;
}

class FinancePackTest : public qxtest::EngineTest {
 protected:
  FinancePackTest() {
    storeStocks({{kStock, kDates[0], "f", "600001", "F", 1},
                 {kFund, kDates[0], "g", "500002", "G", 1},
                 {kNoReports, kDates[0], "h", "300003", "H", 1}});
    storeDates(kDates);
    storeQuotes(scriptedHistory(
        kStock, kDates,
        {{0, kDayFirstRecord, 8}, {1, kDayNormal, 9}, {2, kDaySuspended, 9}, {3, kDayFirstAfterSuspend, 12}}));
    storeQuotes(scriptedHistory(kFund, kDates, {{0, kDayFirstRecord, 1}, {1, 0, 1}, {2, 0, 1}, {3, 0, 1}}));
    storeQuotes(scriptedHistory(kNoReports, kDates, {{0, kDayFirstRecord, 5}, {1, 0, 5}, {2, 0, 5}}));
    open();

    // A separate cache holds the statements, keyed by stock, quarter and the id its own index info
    // gives each statement pack. Only kStock gets any, so kNoReports finds none.
    finance_ = DefaultIndexCache::create("finance-test", "finance.bin::vantix::DB_BTREE", "", "");
    const std::int32_t incomeId = finance_->get_IndexInfo("VKN.INDEX.PACK.FINANCE.RETURN")->id;
    const std::int32_t balanceId = finance_->get_IndexInfo("VKN.INDEX.PACK.FINANCE.ASSET")->id;
    auto put = [this](std::int32_t quarter, std::int32_t id, const Bytes& value) {
      finance_->put_QuarterValue(kStock, static_cast<std::uint32_t>(quarter), static_cast<std::uint32_t>(id),
                                 value.data(), static_cast<std::uint32_t>(value.size()));
    };
    // kStock gets income and balance for 20074 and 20081, but only income for 20082; that gap is
    // what makes the two forms differ on kDates[3].
    put(20074, incomeId, income(kStock, 20074, 400));  // the annual statement of 2007
    put(20074, balanceId, balance(kStock, 20074, 1000, 100, 100, 100));
    put(20081, incomeId, income(kStock, 20081, 120));
    put(20081, balanceId, balance(kStock, 20081, 1200, 100, 0, 0));
    put(20082, incomeId, income(kStock, 20082, 200));  // no balance sheet of 20082
    engine_->set_FinanceCache(finance_);
  }

  void calculate(std::vector<std::int32_t> stocks, std::vector<std::int32_t> dates) {
    engine_->calculate(stocks.data(), static_cast<std::uint32_t>(stocks.size()), dates.data(),
                       static_cast<std::uint32_t>(dates.size()), {kFinance}, 0, 0, 1);
  }
  void batch(std::vector<std::int32_t> stocks, std::vector<std::int32_t> dates) {
    engine_->calculateBatch(stocks.data(), static_cast<std::uint32_t>(stocks.size()), dates.data(),
                            static_cast<std::uint32_t>(dates.size()), {kFinance}, 0, 0, 1);
  }

  InterfaceHandle<IIndexCache> finance_;
};

// Annual statement of 2007 alone: e = 400, book value 1000, market value
// 100 x close; K = min(E, C1 + .. + C4) = 200.
Bytes annualFigures(float close) {
  // With close 8: pb = 800 / 1000 = 0.8, pe = 800 / 400 = 2, roe = 400 / 1000 x 100 = 40, wir =
  // (400 - 16) / 1000 x 100 = 38.4; status 0, quarter 20074.
  return financeValue(0, 20074, close * 100.0 / 1000, close * 100.0 / 400, 40, (400 - 200 * 0.08) / 1000 * 100);
}
// First quarter of 2008 with the annual statement: e = 120 + 3 x 400 / 4.
Bytes firstQuarterFigures(std::uint8_t status, float close) {
  // e = 120 + 300 = 420 over the equity 1200, so roe is 35. The capital items of 20081 are zero,
  // so K = 0 and wir equals roe.
  return financeValue(status, 20081, close * 100.0 / 1200, close * 100.0 / 420, 35, 420.0 / 1200 * 100);
}

TEST_F(FinancePackTest, DayFormTakesEachStatementOnItsOwn) {
  calculate({kStock, kFund, kNoReports}, {kDates[0], kDates[1], kDates[2]});
  EXPECT_EQ(annualFigures(8), value(kStock, kDates[0], kFinance));
  // kDates[1] falls in 20081, where both statements are stored, so the status is 0.
  EXPECT_EQ(firstQuarterFigures(0, 9), value(kStock, kDates[1], kFinance));
  // A suspended day stores nothing and moves the descriptor.
  EXPECT_TRUE(value(kStock, kDates[2], kFinance).empty());
  const IndexDescriptor* latest = cache_->get_Latest(kStock, static_cast<std::uint32_t>(indexId(kFinance)));
  ASSERT_NE(nullptr, latest);
  EXPECT_EQ(static_cast<std::uint32_t>(kDates[2]), latest->latestDate);

  // The income statement of 20082 with the balance sheet of 20081: older
  // statements; e = 200 + 2 x 400 / 4 over the equity of 20081.
  calculate({kStock}, {kDates[3]});
  // Status 1 marks older statements, and the stored quarter is the income statement's 20082. K =
  // min(1200, 0) = 0 makes wir equal roe, 400 / 1200 x 100.
  EXPECT_EQ(financeValue(1, 20082, 12 * 100.0 / 1200, 12 * 100.0 / 400, 400 * 100.0 / 1200, 400.0 / 1200 * 100),
            value(kStock, kDates[3], kFinance));

  // Status 3 with zero quarter and figures marks a stock without statements; the fund kind stores
  // nothing at all.
  EXPECT_EQ(financeValue(3, 0, 0, 0, 0, 0), value(kNoReports, kDates[0], kFinance));
  EXPECT_TRUE(value(kFund, kDates[0], kFinance).empty());
}

TEST_F(FinancePackTest, RangeFormTakesBothStatementsOfOneQuarterAndComputesSuspendedDays) {
  batch({kStock, kFund, kNoReports}, {kDates[0], kDates[1], kDates[2], kDates[3]});
  EXPECT_EQ(annualFigures(8), value(kStock, kDates[0], kFinance));
  EXPECT_EQ(firstQuarterFigures(0, 9), value(kStock, kDates[1], kFinance));
  // Unlike the day form, the range form stores a value on the suspended kDates[2], from its close
  // of 9.
  EXPECT_EQ(firstQuarterFigures(0, 9), value(kStock, kDates[2], kFinance));
  // The range form finds no balance sheet of 20082, so it takes both statements of 20081 with
  // status 1 and the new close 12. The day form instead stores figures for 20082.
  EXPECT_EQ(firstQuarterFigures(1, 12), value(kStock, kDates[3], kFinance));
  EXPECT_EQ(financeValue(3, 0, 0, 0, 0, 0), value(kNoReports, kDates[1], kFinance));
  EXPECT_TRUE(value(kFund, kDates[0], kFinance).empty());
}

TEST_F(FinancePackTest, WithoutAFinanceCacheTheTablesAreMissing) {
  // Without a finance cache both forms store status 4 with zero figures, even the range form on
  // the suspended kDates[2].
  engine_->set_FinanceCache(nullptr);
  calculate({kStock}, {kDates[1]});
  batch({kStock}, {kDates[2]});
  for (std::int32_t date : {kDates[1], kDates[2]})
    EXPECT_EQ(financeValue(4, 0, 0, 0, 0, 0), value(kStock, date, kFinance));
}

// kNoReports has no record on kDates[3], so the day form raises. The message gives the code, the
// name with the id in decimal (0x10A0003 = 17432579), the listing date and the date.
TEST_F(FinancePackTest, DayFormNeedsTheDaysRecord) {
  expectRaised<LackQuoteException>(
      [&] { calculate({kNoReports}, {kDates[3]}); },
      "计算VKN.INDEX.PACK.FINANCE指标需要当天的行情数据(300003,h(17432579),listday=20080215,date=20080812)",
      "index\\Finance");
}

}  // namespace
