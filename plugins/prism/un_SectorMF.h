// The view "资金流量": how the shown boards' money flow divides into inflow
// and outflow on the last date of the range (two pies, a wedge per board),
// the same for the last eight dates (small pies), and beside every grid row
// an eight-day bar chart of the board's flow, with the composite index's
// candlesticks in the last row.
#pragma once

#include "plugins/prism/un_MagicCubeDrawItem.h"

#include <QRect>
#include <vector>

class TSectorMFData final : public TMagicCubeData {
 public:
  using TMagicCubeData::TMagicCubeData;
  void Calculate() override {}

  std::vector<float> Values;  // per trade date of the server
  double CurrentValue = 0;    // on the last date of the range
  bool Loaded = false;        // every visible date had a day record
};

// The boards of a pie: inflows and outflows (absolute values), each in
// ascending order, and their totals. A flow of exactly 0 is in neither.
class TSectorMFDrawList {
 public:
  struct TItem {
    TFinanceBoardData* Board;
    double Value;
  };
  void Add(TFinanceBoardData* Board, double Value);
  void Clear();

  std::vector<TItem> Inflow, Outflow;
  double InflowTotal = 0, OutflowTotal = 0;
};

// Radii of an inflow and an outflow pie sharing Room: each in proportion to
// its total, from 1 to Largest; a side without flow has none (0) and the
// other takes Largest.
struct TPieRadii {
  int Inflow = 0, Outflow = 0;
};
TPieRadii PieRadii(double Room, int Largest, double InflowTotal, double OutflowTotal);

// The money-flow column "MF[万元]" of the board stocks dialog, shared with the
// money-flow ranking view: each stock's flow (byte 13 of its COMMON record on
// the cube's date), empty without one.
void SetupMoneyFlowColumn(TdlgBoardStock& Dialog);
void FillMoneyFlowColumn(TMagicCubeViewHost& Frame, TdlgBoardStock& Dialog);

class TSectorMFDrawItem final : public TMagicCubeDrawItem {
 public:
  using TMagicCubeDrawItem::TMagicCubeDrawItem;

  QString DataID() const override { return QStringLiteral("SectorMFData"); }
  QString ViewID() const override { return QStringLiteral("Bankroll"); }
  QString Title() const override { return QStringLiteral("资金流量分析"); }
  bool HasAbsoluteSwitch() const override { return true; }
  const char* ClassName() const override { return "TSectorMFDrawItem"; }
  QString FormatValue(double Value) const override;

  void LoadData() override;
  void ComputeBoardValues() override;
  void DataChanged() override;
  void Activate() override;
  void GridScrolled() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  bool KeyDown(int QtKey, Qt::KeyboardModifiers Modifiers) override;
  void SetupStockColumns(TdlgBoardStock& Dialog) override { SetupMoneyFlowColumn(Dialog); }
  void FillStockColumns(TdlgBoardStock& Dialog, TFinanceBoardData&) override { FillMoneyFlowColumn(*Frame, Dialog); }
  void DoDateReset() override {}
  void Paint(qxui::Canvas& Canvas, const QRect& Rect) override;

  TSectorMFData* DataOf(TFinanceBoardData& Board) { return Board.GetData<TSectorMFData>(DataID()); }
  // The boards whose data loaded, by current value, largest first.
  const std::vector<TFinanceBoardData*>& LoadedBoards() const { return Loaded; }

 private:
  void drawPie(qxui::Canvas& Canvas, QPoint Centre, int Radius, qxui::TColor Outline,
               const std::vector<TSectorMFDrawList::TItem>& Items, double Total);
  void drawPies(qxui::Canvas& Canvas, const QRect& Middle, const TSectorMFDrawList& List);
  void drawSmallPies(qxui::Canvas& Canvas, const QRect& Top, const QRect& Bottom, const TSectorMFDrawList& List);
  void drawRowCharts(qxui::Canvas& Canvas, const QRect& Column, int Bottom, int32_t RangeEnd);
  void drawComposite(qxui::Canvas& Canvas, const QRect& Band, int Left, int Right, int Gap, int32_t RangeEnd);

  std::vector<TFinanceBoardData*> Loaded;
};
