#pragma once
// The quarterly statements of the generated market's stocks: an income
// statement and a balance sheet per listed stock and quarter, amounts in
// yuan and the share count in shares. The client reads the year's profit to
// date, the equity, the share count and the four capital items of the excess
// return; the other items are parts of the revenue or of the total assets.
// A company earns a return on equity of its own (mostly 0 % to 20 % a year,
// some years a loss), varying from year to year and quarter to quarter, and
// retains its profit; the market values it at a price-to-book ratio that
// rises with that return. Its book value moves part of the way towards what
// its price asks for at each quarter's end (share issues, write-downs), so
// that the price is 1.3 to 6 times the book value when it reports.

#include "quote/typed/FinanceRecords.h"
#include "testbed/marketgen/Market.h"
#include "testbed/marketgen/Random.h"

#include <cstdint>
#include <map>
#include <vector>

namespace Testbed {

// Report quarters: year x 10 + quarter (1 to 4).
std::int32_t quarterOf(std::int32_t date);
std::int32_t quarterBefore(std::int32_t quarter);

class Statements {
 public:
  explicit Statements(std::uint64_t seed);

  struct Quarter {
    std::vector<VKN::ChunkDataType::CStockFinanceReturn> income;  // ascending stock id
    std::vector<VKN::ChunkDataType::CStockFinanceAssetDebt> balance;
  };

  // The statements of `quarter` of every stock listed by the trade date of
  // index `day`, at the stocks' present closes and share capital; called for
  // one quarter after another.
  Quarter report(const Market& market, std::int32_t quarter, std::size_t day);

 private:
  struct Company {
    double equity;         // at the last report
    double ownReturn;      // percent a year, around which each year's varies
    double priceToBook;    // what the market pays for that return
    double yearReturn;     // this year's, percent
    double yearProfit;     // of the year to date
    double yearRevenue;    // of the year to date
    double leverage;       // total assets / equity
    double assetTurnover;  // revenue a year / total assets
    double capitalShare;   // of the equity: share capital and reserves
  };

  Company newCompany(double marketValue, int quarterOfYear);
  double quarterProfit(const Company& company);
  double quarterRevenue(const Company& company);

  Random random_;
  std::map<std::int32_t, Company> companies_;
};

}  // namespace Testbed
