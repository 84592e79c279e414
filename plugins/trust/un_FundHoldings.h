#pragma once

// The holdings of the checked funds added up per stock for a quarter and the
// quarter before, and what a grid row of a stock shows: the share of the
// tradable shares held, its change and the direction of the change.

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

// One holding record of a fund's quarterly report.
struct TFundHolding {
  int32_t StockID;
  float Value;        // market value held (yuan)
  float Shares;       // shares held, in 10,000-share units
  float Price;        // the stock's price at the quarter's end
  int32_t QuoteDate;  // date of that price; below 1 when there is none
  float FloatShares;  // tradable shares at the quarter's end, in 10,000-share units
};

// One stock's sums over the checked funds for one quarter; price, date and
// tradable shares come from the first record met.
struct TFundStockInfo {
  int32_t StockID = 0;
  float HoldValue = 0;
  float HoldShares = 0;
  float Price = 0;
  int32_t QuoteDate = 0;
  float FloatShares = 0;
  int32_t FundCount = 0;
  bool SharesOnly = false;
  bool ValueOnly = false;

  // A quarter-end price and tradable-share count that allow a percentage.
  bool HasPercent() const { return QuoteDate >= 1 && Price > 0 && FloatShares > 0; }
  // Both value and shares in every record, and a percentage.
  bool IsComplete() const { return !SharesOnly && !ValueOnly && HasPercent(); }
  // The percentage of the tradable shares held; none without a percentage.
  std::optional<float> HoldPercent() const;
};

using TFundStockInfos = std::unordered_map<int32_t, TFundStockInfo>;

// Adds a record to the stock's sums; CountFund for the chosen quarter only.
void AddHolding(TFundStockInfos& Infos, const TFundHolding& Record, bool CountFund);

// Older quarters are complete; the latest only when more than nine in ten of
// the funds that reported the quarter before have reported it.
bool IsQuarterComplete(bool Latest, int32_t CurrentFunds, int32_t PreviousFunds);

// The change columns of a stock's row: direction "增", "减", "平" or empty,
// and the change of the percentage, or none.
struct THoldingChange {
  const char16_t* Direction = u"";
  std::optional<float> Change;
};
THoldingChange HoldingChange(const TFundStockInfo* Current, const TFundStockInfo* Previous);

// Sorting with empty cells at the bottom in both directions: negative when A
// goes first in the view's order.
template <class T>
int CompareEmptyLast(const std::optional<T>& A, const std::optional<T>& B, bool Descending) {
  if (!A && !B) return 0;
  if (!A || !B) return (!A ? 1 : -1) * (Descending ? -1 : 1);
  return *A > *B ? 1 : *A < *B ? -1 : 0;
}

// One fund's holding of the focused stock in the fund list.
struct TStockFundRow {
  int32_t FundID;
  std::optional<float> Percent;
  std::optional<float> Change;
};

// A record's percentage of the tradable shares: from the shares when there
// are any, else from the value; none without a quarter-end date, a price or a
// tradable-share count to divide by.
std::optional<float> RecordPercent(const TFundHolding& Record);

// The fund list of a stock: a row per record of the chosen quarter, the change
// against the quarter before (left alone for a row without a percentage), and
// a row with only the change for a fund that sold the whole holding.
std::vector<TStockFundRow> StockFundRows(const std::vector<std::pair<int32_t, TFundHolding>>& Current,
                                         const std::vector<std::pair<int32_t, TFundHolding>>& Previous);
