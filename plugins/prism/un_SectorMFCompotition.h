// The view "资金排序图": on every date of a 51-date page the shown boards
// ranked by money flow; for one board (the first chosen, else the first
// shown) its rank per date as coloured circles on a 30-rank grid and as a
// curve, its daily money flow as bars, and red triangles on the days it
// ranked among the first six. Hovering a date shows that day's figures.
#pragma once

#include "plugins/prism/un_MagicCubeDrawItem.h"
#include "qx2base/routines/un_Linear.h"

#include <QRect>
#include <vector>

// The money flow of a SECTOR.COMMON day record (byte 45) or, relative, the
// flow × 100 / the board's size (byte 29; 0 for a size not above 0). False
// for a record too short to hold them.
bool MoneyFlowOf(const QByteArray& Record, bool Relative, float& Value);
// A money flow as the board grid shows it: relative with three decimals,
// absolute in 万 with two; larger values one unit up.
QString MoneyFlowText(double Value, bool Relative);

class TSectorMFCompotitionData final : public TMagicCubeData {
 public:
  using TMagicCubeData::TMagicCubeData;
  void Calculate() override {}

  std::vector<int32_t> Ranks;  // per visible date; 0 for none
};

class TSectorMFCompotitionDrawItem : public TMagicCubeDrawItem {
 public:
  explicit TSectorMFCompotitionDrawItem(TMagicCubeViewHost* Frame) : TMagicCubeDrawItem(Frame) {}

  void Init() override { Hovered = -1; }
  QString DataID() const override { return QStringLiteral("MFCompotition"); }
  QString Title() const override { return QStringLiteral("资金流量50日排位分析"); }
  bool CanSortByTriangles() const override { return true; }
  bool HasAbsoluteSwitch() const override { return true; }
  const char* ClassName() const override { return "TSectorMFCompotitionDrawItem"; }
  QString FormatValue(double Value) const override { return MoneyFlowText(Value, Frame->IsRelative()); }
  void SetupStockColumns(TdlgBoardStock& Dialog) override;
  void FillStockColumns(TdlgBoardStock& Dialog, TFinanceBoardData& Board) override;

  void Activate() override;
  void DataChanged() override;
  void RebuildBoards() override;
  void ComputeBoardValues() override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void Paint(qxui::Canvas& Canvas, const QRect& Rect) override;

  // Ranks every shown board on every visible date; a board without a record
  // on a date has no rank there and takes no place.
  void RankBoards();
  // The hovered date position for a panel x; -1 for none.
  int32_t HoverAt(int X) const;
  int32_t HoveredPosition() const { return Hovered; }
  TSectorMFCompotitionData* DataOf(TFinanceBoardData& Board) {
    return Board.GetData<TSectorMFCompotitionData>(DataID());
  }

 private:
  // Follows the mouse pointer; true when the hovered date changed.
  bool updateHover();
  TFinanceBoardData* shownBoard() const;
  void drawLabels(qxui::Canvas& Canvas, int Left, int Top, int Right, int X, int Height);

  TLinear DateMapper;
  TLinear ValueMapper;
  bool Mapped = false;  // the date mapper has been set by a paint
  QRect EndLabel;
  QRect HoverLabel;
  int32_t Hovered = -1;
};
