// The view "收益分析": every shown board's cumulative return over the visible
// trade dates as a curve relative to the current date, the boards ranked on
// every visible date by their return from that date to the end of the range,
// red triangles on the days the chosen board ranked among the first six, and
// a board value for the grid: its return from the current date to the end.
#pragma once

#include "plugins/prism/un_MagicCubeDrawItem.h"
#include "qx2base/routines/un_Linear.h"

#include <QRect>
#include <vector>

// The cumulative return stored at byte 49 of a SECTOR.COMMON day record;
// false for a record too short to hold it.
bool CumulativeReturnOf(const QByteArray& Record, float& Value);

class TSectorRelativeReturn final : public TMagicCubeData {
 public:
  using TMagicCubeData::TMagicCubeData;
  void Calculate() override {}

  std::vector<float> Values;   // per date of the date server
  std::vector<int32_t> Ranks;  // per visible date; 0 for none
  float RelativeReturn = 0;
  bool Loaded = false;  // every visible date had a day record
};

class TSectorRelativeReturnDrawItem : public TMagicCubeDrawItem {
 public:
  explicit TSectorRelativeReturnDrawItem(TMagicCubeViewHost* Frame) : TMagicCubeDrawItem(Frame) {}

  QString DataID() const override { return QStringLiteral("SectorRelativeReturn"); }
  QString ViewID() const override { return QStringLiteral("Income"); }
  QString Title() const override;
  bool CanSortByTriangles() const override { return true; }
  const char* ClassName() const override { return "TSectorRelativeReturnDrawItem"; }

  void LoadData() override;
  void ComputeBoardValues() override;
  void Activate() override;
  void DataChanged() override;
  void RebuildBoards() override;
  void CurrentDateChanged() override;
  void DoDateReset() override {}
  void SetupStockColumns(TdlgBoardStock& Dialog) override;
  void FillStockColumns(TdlgBoardStock& Dialog, TFinanceBoardData& Board) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseWheel(int32_t WheelDelta) override { wheel(0, WheelDelta); }
  // With modifiers or buttons held the range moves, else the cursor.
  void wheel(TShiftState Shift, int32_t WheelDelta);
  bool Zoom(bool Out) override;
  void Paint(qxui::Canvas& Canvas, const QRect& Rect) override;

  // Ranks every shown board with complete data on every visible date but the
  // last; boards missing a record take no part (rank 0, no triangles).
  void RankBoards();
  TSectorRelativeReturn* DataOf(TFinanceBoardData& Board) { return Board.GetData<TSectorRelativeReturn>(DataID()); }
  // The page size after a zoom step (at least 5).
  static int32_t ZoomedPageSize(int32_t PageSize, bool Out);
  const QRect& HandleRect() const { return Handle; }

 private:
  struct TRange {
    int32_t Start = 0, End = -1, Current = 0, Pos = 0, Page = 1, Count = 0;
  };
  bool range(TRange& Range) const;
  int dayX(int32_t HalfDays) const { return DateMapper.LineValueInt(HalfDays); }
  void drawRulers(qxui::Canvas& Canvas, const QRect& Rect, int32_t Page, int DayWidth);
  void drawCurve(qxui::Canvas& Canvas, TSectorRelativeReturn& Data, const TRange& Range);

  TLinear DateMapper;
  TLinear ValueMapper;
  QRect Handle;
  bool Hover = false;
};
