// The leading stocks of a board: its stocks ranked by their cumulative return
// from the current date to the last date of the visible range, and the view
// "日收益分析——龙头" that shows them (reachable from no button).
#pragma once

#include "plugins/prism/un_SectorRelativeReturn.h"

#include <optional>

// ln((close x cumulative factor) at Q / (close x cumulative factor) at P) / ln(1.1)
// for two daily records (58 bytes: close at 13, cumulative factor at 42).
std::optional<double> StockReturnOf(const uint8_t* P, const uint8_t* Q);

class TTopStockSDR : public TMagicCubeData {
 public:
  using TMagicCubeData::TMagicCubeData;
  void Calculate() override {}
  // Brings the ranking up to date with the current date and the range's end.
  void Load() override;

  int32_t StartDate = 0;
  int32_t EndDate = 0;
  TStkIDArray StockIDs;                       // by rank once computed
  std::vector<std::optional<double>> Values;  // per position; none without a return
  bool HasValues = false;

 protected:
  void compute();
};

// The strong index: no definition is given, so it keeps no stocks.
class TTopStockStrongIndex final : public TTopStockSDR {
 public:
  using TTopStockSDR::TTopStockSDR;
  void Load() override {}
};

class TTopSDARDrawItem2 final : public TSectorRelativeReturnDrawItem {
 public:
  using TSectorRelativeReturnDrawItem::TSectorRelativeReturnDrawItem;
  QString DataID() const override { return QStringLiteral("TopSRReturn2"); }
  QString Title() const override;
  const char* ClassName() const override { return "TTopSDARDrawItem2"; }
  void Activate() override;
  bool Zoom(bool) override { return false; }
  void SetupStockColumns(TdlgBoardStock& Dialog) override;
  void FillStockColumns(TdlgBoardStock& Dialog, TFinanceBoardData& Board) override;
};
