#include "testbed/marketgen/Statements.h"

#include "qx2base/interfaces/IndicatorPackRecords.h"

#include <algorithm>
#include <cmath>

namespace Testbed {
namespace Data = VKN::ChunkDataType;
namespace Layout = TFinanceStatementRecord;

namespace {

// The statement item the client reads at an offset of its stored value.
constexpr std::size_t itemAt(std::size_t offset) { return (offset - Layout::Items) / Layout::kItemSize; }

constexpr std::size_t profitItem = itemAt(Layout::Profit);
constexpr std::size_t netAssetsItem = itemAt(Layout::NetAssets);
constexpr std::size_t sharesItem = itemAt(Layout::Shares);
constexpr std::size_t capitalItems[4] = {itemAt(Layout::CapitalItems[0]), itemAt(Layout::CapitalItems[1]),
                                         itemAt(Layout::CapitalItems[2]), itemAt(Layout::CapitalItems[3])};
// How the share capital's reserves divide among the last three capital items.
constexpr double reserveShares[3] = {0.55, 0.10, 0.35};

constexpr double sharesPerUnit = 1e4;  // the market counts shares in 万股
constexpr double parValue = 1.0;       // yuan a share
constexpr double lowestPriceToBook = 1.3, highestPriceToBook = 6.0;

// The other items: parts of the year's revenue (income statement) or of the
// total assets (balance sheet), the same profile for every company.
double otherIncomeShare(std::size_t item) { return item == 0 ? 1.0 : 0.9 / double(item + 1); }
double otherAssetShare(std::size_t item) { return item == 0 ? 1.0 : 0.6 / double(item + 1); }

}  // namespace

std::int32_t quarterOf(std::int32_t date) { return date / 10000 * 10 + (date / 100 % 100 - 1) / 3 + 1; }

std::int32_t quarterBefore(std::int32_t quarter) { return quarter % 10 == 1 ? quarter - 7 : quarter - 1; }

Statements::Statements(std::uint64_t seed) : random_(seed) {}

Statements::Company Statements::newCompany(double marketValue, int quarterOfYear) {
  Company company{};
  company.ownReturn = 8.0 + 7.0 * random_.normal();
  // The market pays more for a higher return: about 1.1 times the book value
  // at 0 %, 2.1 times at 15 %, 3.9 times at 30 %, each company within a
  // factor of 1.4 of that.
  company.priceToBook = std::clamp(std::exp2(0.15 + 0.06 * company.ownReturn + (random_.uniform() - 0.5)),
                                   lowestPriceToBook, highestPriceToBook);
  company.equity = marketValue / company.priceToBook;
  company.yearReturn = company.ownReturn + 4.0 * random_.normal();
  company.leverage = 1.5 + 3.0 * random_.uniform();
  company.assetTurnover = 0.3 + 0.9 * random_.uniform();
  company.capitalShare = 0.8 + 0.2 * random_.uniform();
  // A company new to the market reports its year to date as if its earlier
  // quarters had been like this one.
  company.yearProfit = quarterOfYear * quarterProfit(company);
  company.yearRevenue = quarterOfYear * quarterRevenue(company);
  return company;
}

double Statements::quarterProfit(const Company& company) {
  return company.equity * company.yearReturn / 400.0 * (1.0 + 0.3 * random_.normal());
}

double Statements::quarterRevenue(const Company& company) {
  return company.equity * company.leverage * company.assetTurnover / 4.0 * (1.0 + 0.1 * random_.normal());
}

Statements::Quarter Statements::report(const Market& market, std::int32_t quarter, std::size_t day) {
  const int quarterOfYear = quarter % 10;
  Quarter out;
  for (const Stock& stock : market.stocks()) {
    if (stock.listingDay > static_cast<int>(day)) continue;
    const double shares = stock.totalShares * sharesPerUnit;
    const double marketValue = stock.lastClose * shares;
    auto known = companies_.find(stock.entry.id);
    if (known == companies_.end()) {
      known = companies_.emplace(stock.entry.id, newCompany(marketValue, quarterOfYear)).first;
    } else {
      Company& company = known->second;
      if (quarterOfYear == 1) {
        company.yearReturn = company.ownReturn + 4.0 * random_.normal();
        company.yearProfit = company.yearRevenue = 0;
      }
      const double profit = quarterProfit(company);
      company.yearProfit += profit;
      company.yearRevenue += quarterRevenue(company);
      // The retained profit, and a fifth of the way (on the log scale) to the
      // book value the market's price asks for.
      const double retained = std::max(company.equity + profit, marketValue / highestPriceToBook);
      company.equity =
          std::clamp(std::exp(0.8 * std::log(retained) + 0.2 * std::log(marketValue / company.priceToBook)),
                     marketValue / highestPriceToBook, marketValue / lowestPriceToBook);
    }
    const Company& company = known->second;

    Data::CStockFinanceReturn income;
    income.stockId = stock.entry.id;
    income.quarter = quarter;
    for (std::size_t i = 0; i < income.items.size(); ++i)
      income.items[i] = float(company.yearRevenue * otherIncomeShare(i));
    income.items[profitItem] = float(company.yearProfit);
    out.income.push_back(income);

    Data::CStockFinanceAssetDebt balance;
    balance.stockId = stock.entry.id;
    balance.quarter = quarter;
    const double assets = company.equity * company.leverage;
    for (std::size_t i = 0; i < balance.items.size(); ++i) balance.items[i] = float(assets * otherAssetShare(i));
    const double shareCapital = shares * parValue;
    const double reserves = std::max(0.0, company.equity * company.capitalShare - shareCapital);
    balance.items[capitalItems[0]] = float(shareCapital);
    for (std::size_t i = 0; i < 3; ++i) balance.items[capitalItems[i + 1]] = float(reserves * reserveShares[i]);
    balance.items[netAssetsItem] = float(company.equity);
    balance.items[sharesItem] = float(shares);
    out.balance.push_back(balance);
  }
  return out;
}

}  // namespace Testbed
