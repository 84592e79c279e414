/*
 * Converts yyyymmdd dates into quarter codes and steps between them, parses income statements and
 * balance sheets out of raw cache values, and turns one day's close plus those statements into
 * price-to-book, price-to-earnings, return on equity and excess return in a FinanceValue. store
 * then packs that value into bytes. applyFinanceFigures either fills the figures while keeping the
 * caller's status, or clears them through clearFigures, which also sets the status to not
 * computable.
 */
#include "quote/vantix/index/FinanceFigures.h"

#include <algorithm>
#include <cmath>

#include "quote/vantix/index/PackSupport.h"

namespace VKN::Vantix::Index {

namespace {

constexpr double kEquityFloor = 1e-6;
constexpr double kCapitalCharge = 0.08;
constexpr double kWirFloor = -100;

// Resets the quarter and every figure, and marks the status not computable, so a stored value
// never mixes old figures with a new status.
void clearFigures(FinanceValue& value) {
  value.status = kFinanceNotComputable;
  value.quarter = 0;
  value.pb = value.pe = value.roe = value.wir = 0;
}

// Equity below kEquityFloor gives the floor of -100 directly. Otherwise the charge is 8% of all
// equity when capital[0] exceeds three times equity, else 8% of the smaller of equity and the four
// items' sum. Example: earnings 12, equity 100, items summing to 50 give (12 - 4) / 100 * 100 = 8.
double excessReturn(double earnings, const BalanceSheet& balance) {
  const double equity = balance.equity;
  if (equity < kEquityFloor) return kWirFloor;
  const double itemSum = balance.capital[0] + balance.capital[1] + balance.capital[2] + balance.capital[3];
  const double charged = balance.capital[0] > 3 * equity ? equity : std::min(equity, itemSum);
  return std::max(kWirFloor, (earnings - charged * kCapitalCharge) / equity * 100);
}

}  // namespace

// Months 1 to 3 give digit 0, which maps to the previous year's quarter 4. Example: 20080215 gives
// 20080, minus 6 is 20074; 20080515 gives 20081 unchanged.
std::int32_t quarterOfDate(std::int32_t date) {
  const std::int32_t year = date / 10000, month = date / 100 % 100;
  const std::int32_t quarter = year * 10 + (month - 1) / 3;
  return quarter % 10 == 0 ? quarter - 6 : quarter;
}

// Quarter 1 wraps to the previous year's quarter 4, for example 20081 - 7 = 20074; any other code
// just drops by one.
std::int32_t previousQuarter(std::int32_t quarter) { return quarter % 10 == 1 ? quarter - 7 : quarter - 1; }

// Example: 20083 gives (2008 - 1) * 10 + 4 = 20074.
std::int32_t annualQuarterOf(std::int32_t quarter) { return (quarter / 10 - 1) * 10 + 4; }

std::optional<IncomeStatement> IncomeStatement::parse(const std::uint8_t* value, std::uint32_t length) {
  using namespace TFinanceStatementRecord;
  // A null value, or one that ends before the profit field is complete, yields no statement.
  if (!value || length < Profit + kItemSize) return std::nullopt;
  IncomeStatement statement;
  statement.quarter = fieldAt<std::int32_t>(value, Quarter);
  statement.profit = fieldAt<double>(value, Profit);
  return statement;
}

std::optional<BalanceSheet> BalanceSheet::parse(const std::uint8_t* value, std::uint32_t length) {
  using namespace TFinanceStatementRecord;
  // The length check covers up to the end of the Shares field.
  if (!value || length < Shares + kItemSize) return std::nullopt;
  BalanceSheet sheet;
  sheet.quarter = fieldAt<std::int32_t>(value, Quarter);
  for (int i = 0; i < 4; ++i) sheet.capital[i] = fieldAt<double>(value, CapitalItems[i]);
  sheet.equity = fieldAt<double>(value, NetAssets);
  sheet.shares = fieldAt<double>(value, Shares);
  return sheet;
}

// out must hold TFinanceRecord::kSize bytes; tag and status take one byte each.
void FinanceValue::store(std::uint8_t* out) const {
  using namespace TFinanceRecord;
  out[Tag] = tag;
  out[Status] = status;
  setField(out, Quarter, quarter);
  setField(out, PB, pb);
  setField(out, PE, pe);
  setField(out, ROE, roe);
  setField(out, WIR, wir);
}

void applyFinanceFigures(FinanceValue& value, float close, const IncomeStatement& income, const BalanceSheet& balance,
                         const IncomeStatement* annual) {
  const double profit = income.profit, equity = balance.equity;
  // The quarter digit divides below: a statement without a valid one has
  // no figures.
  const std::int32_t q = income.quarter % 10;
  if (balance.shares <= 1 || equity == 0 || profit == 0 || q < 1 || q > 4) return clearFigures(value);

  const double marketValue = double{close} * balance.shares;
  double earnings, roeBase, bookValue;
  if (annual) {
    // With the prior annual statement, the unreported quarters are filled with a quarter of last
    // year's profit each. Example: q 2, profit 50, annual 80 gives 50 + 2 * 20 = 90.
    earnings = profit + (4 - q) * annual->profit * 0.25;
    roeBase = std::fabs(equity);
    bookValue = equity;
  } else {
    // Without it, the year-to-date profit is scaled to four quarters and the expected remaining
    // profit is added to equity. Example: q 2, profit 50 gives earnings 100 and book value equity
    // + 50.
    earnings = profit * 4 / q;
    bookValue = profit * (4 - q) / q + equity;
    roeBase = std::fabs(bookValue);
  }
  if (earnings == 0 || bookValue == 0) return clearFigures(value);

  value.quarter = static_cast<std::uint16_t>(income.quarter);
  value.pb = static_cast<float>(marketValue / bookValue);
  value.pe = static_cast<float>(marketValue / earnings);
  value.roe = static_cast<float>(earnings * 100 / roeBase);
  value.wir = static_cast<float>(excessReturn(earnings, balance));
}

}  // namespace VKN::Vantix::Index
