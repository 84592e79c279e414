/*
 * Adds up fund holdings per stock and derives what a stock's grid row and its fund list show.
 * AddHolding builds one TFundStockInfo per stock for a quarter. HoldingChange compares a stock's
 * infos for two quarters. StockFundRows pairs one stock's per-fund records across the quarters.
 */
#include "plugins/trust/un_FundHoldings.h"

#include <algorithm>
#include <cmath>

std::optional<float> TFundStockInfo::HoldPercent() const {
  if (!HasPercent()) return std::nullopt;
  // HasPercent rules out dividing by zero.
  return HoldValue / Price / FloatShares / 100;
}

void AddHolding(TFundStockInfos& Infos, const TFundHolding& Record, bool CountFund) {
  // try_emplace creates the entry only for a stock not seen yet. Price, date and tradable shares
  // come from its first record only.
  auto [it, added] = Infos.try_emplace(Record.StockID);
  TFundStockInfo& info = it->second;
  if (added) {
    info.StockID = Record.StockID;
    info.Price = Record.Price;
    info.QuoteDate = Record.QuoteDate;
    info.FloatShares = Record.FloatShares;
  }
  if (Record.Value > 0) info.HoldValue += Record.Value;
  if (Record.Shares > 0) info.HoldShares += Record.Shares;
  // A record with a value of 500 and no shares marks the stock ValueOnly, which makes IsComplete
  // false from then on.
  if (Record.Value > 0 && !(Record.Shares > 0)) info.ValueOnly = true;
  if (Record.Shares > 0 && !(Record.Value > 0)) info.SharesOnly = true;
  if (CountFund) ++info.FundCount;
}

bool IsQuarterComplete(bool Latest, int32_t CurrentFunds, int32_t PreviousFunds) {
  if (!Latest) return true;
  // With 46 of 50 funds reported, 0.92 counts as complete. With 45 of 50, exactly 0.9 does not.
  // The latest quarter with no funds before it is never complete.
  return PreviousFunds > 0 && double(CurrentFunds) / PreviousFunds > 0.9;
}

THoldingChange HoldingChange(const TFundStockInfo* Current, const TFundStockInfo* Previous) {
  THoldingChange change;
  if (Current && !Previous) {
    change.Direction = u"增";
    // A stock held only now has its whole percentage as the change, if complete.
    if (Current->IsComplete()) change.Change = Current->HoldPercent();
  } else if (Previous && !Current) {
    change.Direction = u"减";
    if (Previous->IsComplete()) change.Change = 0 - *Previous->HoldPercent();
  } else if (Current && Previous && Current->IsComplete() && Previous->IsComplete()) {
    const float p0 = *Previous->HoldPercent(), p1 = *Current->HoldPercent();
    // When both quarters are complete, a difference within 1E-16 reads as unchanged.
    change.Direction = std::fabs(p0 - p1) <= 1E-16 ? u"平" : p0 >= p1 ? u"减" : u"增";
    change.Change = p1 - p0;
  }
  return change;
}

std::optional<float> RecordPercent(const TFundHolding& Record) {
  if (Record.QuoteDate < 1 || !(Record.FloatShares > 0)) return std::nullopt;
  // Shares take precedence over value when a record has both.
  if (Record.Shares > 0) return Record.Shares / Record.FloatShares * 100;
  if (Record.Value > 0 && Record.Price > 0) return Record.Value / Record.Price / Record.FloatShares / 100;
  return std::nullopt;
}

std::vector<TStockFundRow> StockFundRows(const std::vector<std::pair<int32_t, TFundHolding>>& Current,
                                         const std::vector<std::pair<int32_t, TFundHolding>>& Previous) {
  std::vector<TStockFundRow> rows;
  for (const auto& [fund, record] : Current) {
    const auto percent = RecordPercent(record);
    // A fund with no holding before counts its whole percentage as the change until a match below
    // overwrites it.
    rows.push_back({fund, percent, percent});
  }
  for (const auto& [fund, record] : Previous) {
    const auto before = RecordPercent(record);
    // Records of the previous quarter without a percentage are ignored.
    if (!before) continue;
    // The first row with the fund's ID is matched.
    auto row = std::find_if(rows.begin(), rows.end(), [&](const TStockFundRow& r) { return r.FundID == fund; });
    if (row == rows.end()) {
      rows.push_back({fund, std::nullopt, 0 - *before});
    } else if (row->Percent) {
      // For example, 1.5 now and 1.0 before gives a change of 0.5.
      row->Change = *row->Percent - *before;
    }
  }
  return rows;
}
