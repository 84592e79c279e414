// The arithmetic of the finance pack: quarter codes, the two quarterly
// statements as the finance cache stores them, and the valuation figures
// (price-to-book, price-to-earnings, return on equity and the excess
// return) of one day's close.
#pragma once

#include <cstdint>
#include <optional>

#include "qx2base/interfaces/IndicatorPackRecords.h"

namespace VKN::Vantix::Index {

// Quarter codes (year x 10 + quarter) of dates; valid codes: IO::isQuarterCode.
// The latest quarter that ended before the date's quarter began
// (2008-05-15 -> 20081, 2008-02-15 -> 20074).
std::int32_t quarterOfDate(std::int32_t date);
std::int32_t previousQuarter(std::int32_t quarter);
// The annual statement of the year before the quarter's year.
std::int32_t annualQuarterOf(std::int32_t quarter);

// An income statement as stored under "VKN.INDEX.PACK.FINANCE.RETURN"
// (TFinanceStatementRecord).
struct IncomeStatement {
  std::int32_t quarter = 0;
  double profit = 0;  // of the year to date

  // Null when the value is too short to hold the fields.
  static std::optional<IncomeStatement> parse(const std::uint8_t* value, std::uint32_t length);
};

// A balance sheet as stored under "VKN.INDEX.PACK.FINANCE.ASSET".
struct BalanceSheet {
  std::int32_t quarter = 0;
  double capital[4] = {};  // the four capital items
  double equity = 0;
  double shares = 0;

  static std::optional<BalanceSheet> parse(const std::uint8_t* value, std::uint32_t length);
};

enum FinanceStatus : std::uint8_t {
  kFinanceCurrent = 0,        // statements of the date's own quarter
  kFinanceOlder = 1,          // statements of an earlier quarter
  kFinanceNotComputable = 2,  // statements found, figures undefined
  kFinanceNoStatements = 3,
  kFinanceTablesMissing = 4,
};

// The stored finance value (TFinanceRecord).
struct FinanceValue {
  static constexpr std::uint32_t kSize = TFinanceRecord::kSize;

  std::uint8_t tag = 0;
  std::uint8_t status = kFinanceTablesMissing;
  std::uint16_t quarter = 0;  // of the income statement used; 0 without figures
  float pb = 0;
  float pe = 0;
  float roe = 0;  // percent
  float wir = 0;  // percent of equity, never below -100

  void store(std::uint8_t* out) const;
};

// Fills the figures of `value` from the day's close, the income statement,
// the balance sheet and, when given, the annual statement of the year
// before. Where a figure would divide by zero the value gets status
// kFinanceNotComputable and no figures; otherwise its status is kept.
void applyFinanceFigures(FinanceValue& value, float close, const IncomeStatement& income, const BalanceSheet& balance,
                         const IncomeStatement* annual);

}  // namespace VKN::Vantix::Index
