// The finance pack's arithmetic: quarter codes, the stored statements and
// the valuation figures, checked against figures worked out by hand.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "quote/vantix/index/FinanceFigures.h"

namespace {

using namespace VKN::Vantix::Index;

TEST(FinanceQuarters, QuarterCodesOfDatesAndTheirNeighbours) {
  struct Row {
    std::int32_t date, quarter, previous, annual;
  };
  // Quarter codes are year times ten plus a digit one quarter behind the calendar: April to June
  // is 1, July to September 2, October to December 3, January to March the previous year's 4. So
  // 20080215 gives 20074, whose previous quarter is 20073 and whose annual quarter is the prior
  // year's 20064, not itself.
  const Row rows[] = {
      {20080515, 20081, 20074, 20074},  // April to June: the first quarter
      {20080215, 20074, 20073, 20064},  // January to March: last year's fourth
      {20080101, 20074, 20073, 20064}, {20080731, 20082, 20081, 20074}, {20081231, 20083, 20082, 20074},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.date);
    EXPECT_EQ(row.quarter, quarterOfDate(row.date));
    EXPECT_EQ(row.previous, previousQuarter(row.quarter));
    EXPECT_EQ(row.annual, annualQuarterOf(row.quarter));
  }
}

void putDouble(std::vector<std::uint8_t>& value, std::size_t at, double figure) {
  // The shifts write the double's bits low byte first, whatever the host order.
  const auto bits = std::bit_cast<std::uint64_t>(figure);
  for (int i = 0; i < 8; ++i) value[at + i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

TEST(FinanceStatements, FieldsAreReadAtTheirOffsetsAndShortValuesAreRefused) {
  // Lengths 201 and 193 parse; the shorter 128 and 152 at the end are refused.
  std::vector<std::uint8_t> income(201), balance(193);
  income[5] = 0x71;  // 20081 = 0x4E71
  income[6] = 0x4E;
  putDouble(income, 121, 1234.5);
  // 0x4E72 is 20082, so the balance sheet's quarter at offset 5 differs from the income
  // statement's.
  balance[5] = 0x72;
  balance[6] = 0x4E;
  const double items[] = {1, 2, 3, 4};
  // Capital items at 25, 33, 49 and 57; equity follows at 137 and shares at 145.
  const std::size_t itemOffsets[] = {25, 33, 49, 57};
  for (int i = 0; i < 4; ++i) putDouble(balance, itemOffsets[i], items[i]);
  putDouble(balance, 137, 5000);
  putDouble(balance, 145, 800);

  const auto r = IncomeStatement::parse(income.data(), 201);
  ASSERT_TRUE(r);
  EXPECT_EQ(20081, r->quarter);
  EXPECT_EQ(1234.5, r->profit);
  const auto a = BalanceSheet::parse(balance.data(), 193);
  ASSERT_TRUE(a);
  EXPECT_EQ(20082, a->quarter);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(items[i], a->capital[i]);
  EXPECT_EQ(5000, a->equity);
  EXPECT_EQ(800, a->shares);

  EXPECT_FALSE(IncomeStatement::parse(income.data(), 128));
  EXPECT_FALSE(BalanceSheet::parse(balance.data(), 152));
  EXPECT_FALSE(IncomeStatement::parse(nullptr, 201));
}

struct FigureCase {
  const char* what;
  std::int32_t quarter;  // of the income statement
  double profit;
  double annualProfit;  // NaN: no annual statement
  double equity, shares, c1, c2, c3, c4;
  float close;
  std::uint8_t status;  // expected
  float pb, pe, roe, wir;
};

// M is close times shares, pb is M over the book value H, pe is M over the yearly earnings e, roe
// is e over H in percent, and wir is (e - 0.08 K) over the equity E in percent. First case: M = 10
// x 100 = 1000, so pb 1, pe 2.5, roe 40, wir (400 - 16) / 1000 x 100 = 38.4.
TEST(FinanceFigures, FiguresByHand) {
  const double none = std::nan("");
  // For quarter digit q from 1 to 3, e is P + (4 - q) x A / 4 with an annual profit A. Without
  // one, e is P x 4 / q and H is P x (4 - q) / q + E. Digit 4 takes e = P and H = E; digit 0 is
  // not computable.
  const FigureCase cases[] = {
      // e = 300 + 1 x 400 / 4 = 400, M = 1000; K = min(E, C1+..+C4) = 200.
      {"third quarter with the annual statement", 20083, 300, 400, 1000, 100, 100, 50, 25, 25, 10, 0, 1, 2.5f, 40,
       38.4f},
      // e = 300 x 4 / 3 = 400, H = 300 / 3 + 1000 = 1100.
      {"third quarter without it", 20083, 300, none, 1000, 100, 100, 50, 25, 25, 10, 0, 1000.0f / 1100, 2.5f,
       40000.0f / 1100, 38.4f},
      // Annual: e = P, H = E; ROE over |E|; equity below 1e-6: WIR -100.
      {"annual statement, negative equity", 20074, 500, none, -2000, 100, 0, 0, 0, 0, 10, 0, -0.5f, 2, 25, -100},
      // C1 above three times the equity: the whole equity is charged.
      {"large first capital item", 20074, 50, none, 100, 10, 400, 0, 0, 0, 2, 1, 0.2f, 0.4f, 50, 42},
      // (-2000 - 1000 x 0.08) / 1000 x 100 = -208, raised to -100.
      {"loss below the floor", 20074, -2000, none, 1000, 10, 2000, 1000, 1000, 1000, 2, 0, 0.02f, -0.01f, -200, -100},
      {"one share", 20083, 300, none, 1000, 1, 0, 0, 0, 0, 10, 2, 0, 0, 0, 0},
      {"no equity", 20083, 300, none, 0, 100, 0, 0, 0, 0, 10, 2, 0, 0, 0, 0},
      {"no profit", 20083, 0, none, 1000, 100, 0, 0, 0, 0, 10, 2, 0, 0, 0, 0},
      // 100 + 2 x (-200) / 4 = 0: no price-to-earnings.
      {"earnings of zero", 20082, 100, -200, 1000, 100, 0, 0, 0, 0, 10, 2, 0, 0, 0, 0},
      // -1500 x 2 / 2 + 1500 = 0: no book value.
      {"book value of zero", 20082, -1500, none, 1500, 100, 0, 0, 0, 0, 10, 2, 0, 0, 0, 0},
      {"no quarter digit", 20080, 300, none, 1000, 100, 0, 0, 0, 0, 10, 2, 0, 0, 0, 0},
  };
  for (const FigureCase& c : cases) {
    SCOPED_TRACE(c.what);
    const IncomeStatement income{c.quarter, c.profit};
    BalanceSheet balance;
    balance.quarter = c.quarter;
    balance.capital[0] = c.c1;
    balance.capital[1] = c.c2;
    balance.capital[2] = c.c3;
    balance.capital[3] = c.c4;
    balance.equity = c.equity;
    balance.shares = c.shares;
    const IncomeStatement annual{annualQuarterOf(c.quarter), c.annualProfit};
    FinanceValue value;
    // For an expected not-computable status the value starts as current, so the check proves
    // applyFinanceFigures sets it; any other expected status is also the starting one.
    value.status = c.status == kFinanceNotComputable ? std::uint8_t{kFinanceCurrent} : c.status;
    applyFinanceFigures(value, c.close, income, balance, std::isnan(c.annualProfit) ? nullptr : &annual);
    EXPECT_EQ(c.status, value.status);
    // A not-computable result clears the quarter to 0; otherwise it is the income statement's
    // quarter.
    EXPECT_EQ(c.status == kFinanceNotComputable ? 0 : c.quarter, value.quarter);
    EXPECT_FLOAT_EQ(c.pb, value.pb);
    EXPECT_FLOAT_EQ(c.pe, value.pe);
    EXPECT_FLOAT_EQ(c.roe, value.roe);
    EXPECT_FLOAT_EQ(c.wir, value.wir);
  }
}

// Tag in byte 0, status in byte 1, the quarter as a 16-bit number low byte first in bytes 2 and 3,
// then pb, pe, roe and wir as four-byte floats from byte 4.
TEST(FinanceFigures, StoredLayout) {
  FinanceValue value;
  value.tag = 2;
  value.status = kFinanceOlder;
  value.quarter = 20083;
  value.pb = 1.5f;
  value.pe = -2;
  value.roe = 40;
  value.wir = -100;
  std::uint8_t out[FinanceValue::kSize];
  value.store(out);
  EXPECT_EQ(2, out[0]);
  EXPECT_EQ(1, out[1]);
  EXPECT_EQ(20083, out[2] | out[3] << 8);
  const float expected[] = {1.5f, -2, 40, -100};
  for (int i = 0; i < 4; ++i) {
    float figure;
    std::memcpy(&figure, out + 4 + 4 * i, 4);
    EXPECT_EQ(expected[i], figure);
  }
}

}  // namespace
