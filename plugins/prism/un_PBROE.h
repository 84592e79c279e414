// The view "PB-ROE估值": every stock of the stock table as a point at its
// return on equity (x) and price-to-book ratio (y, logarithmic), from the
// finance reports valid at the last date of the range; the balance band
// over all of them; the chosen boards' stocks marked with their leading
// rank and return, the stocks funds hold most, the regression strip of the
// chosen boards' stocks above ROE 8, and the marked boards' colours.
#pragma once

#include "plugins/prism/un_EasyBucketList.h"
#include "plugins/prism/un_MagicCubeDrawItem.h"
#include "plugins/prism/un_PBROEBand.h"
#include "qxPublic/un_StoreDates.h"
#include "qxPublic/un_qxPublicTemp.h"
#include "qx2base/routines/un_Linear.h"

#include <QPoint>
#include <QRect>
#include <memory>
#include <optional>
#include <string>

class QObject;
struct TPBROETaskItem;

struct TPBROESpot {
  int32_t StockID = 0;
  QString Code, Name;
  double PB = 0;
  double ROE = 0;
  int32_t OlderReport = 0;  // 1: the figures are an older quarter's
  int32_t Quarter = 0;      // report quarter code of the figures
  double FundRatio = 0;
  int32_t FundRank = 0;  // 0: none; 1 the highest ratio
  double CumReturn = 0;
  int32_t LeadingRank = 0;  // 0: none
  double StrongIndex = 0;
  int32_t StrongRank = 0;
  QPoint Point;
  bool TopFour = false;
  bool Selected = false;
  bool Visible = false;
  bool InSelectedBoards = false;
};

// What one load reads: the spots of the date, the band over them and the
// fund ranking.
struct TPBROELoad {
  TcmBucketList<TPBROESpot> Spots;
  TBalanceBand Band;
  std::vector<TPBROESpot*> Funds;  // by fund ratio, largest first
  std::vector<std::string> Errors;  // for the log, once the load is back
};

// Adds Σ shares ÷ float shares of the fund holdings to the spots' fund ratios
// (holdings of stocks without a spot, or with no float shares, are skipped),
// then ranks the spots that have a ratio. A holding that cannot be read is
// skipped and noted in the load's errors.
void RankFundHoldings(Iqx2FundStockEnum& Holdings, TPBROELoad& Load);

// The hover order: the selected spot first; then spots with a leading rank,
// larger rank first; then spots with a fund rank, larger rank first; then by
// code, descending.
bool HoversBefore(const TPBROESpot* A, const TPBROESpot* B);

class TPB_ROEDrawItem final : public TMagicCubeDrawItem {
 public:
  explicit TPB_ROEDrawItem(TMagicCubeViewHost* Frame);
  ~TPB_ROEDrawItem() override;

  QString DataID() const override { return QStringLiteral("Top4Stock"); }
  QString ViewID() const override { return QStringLiteral("PBROE"); }
  QString Title() const override;
  qxui::TColor BackColor() const override { return qxui::RGB(233, 199, 148); }
  const char* ClassName() const override { return "TPB_ROEDrawItem"; }

  qxcom::ComPtr<IqxUIManager> CreateUIManager() override;
  double PixelToValueX(int32_t X) override { return XMapper.LineRValue(X); }
  double PixelToValueY(int32_t Y) override { return YMapper.LineRValue(Y); }
  int32_t ValueToPixelX(double X) override { return XMapper.LineValueInt(X); }
  int32_t ValueToPixelY(double Y) override { return YMapper.LineValueInt(Y); }
  void SetupStockColumns(TdlgBoardStock& Dialog) override;
  void FillStockColumns(TdlgBoardStock& Dialog, TFinanceBoardData& Board) override;
  void ComputeBoardValues() override;
  void DataChanged() override;
  void CurrentDateChanged() override;
  void SelectionChanged() override;
  void Activate() override;
  void PickBoards() override;
  void RebuildBoards() override;
  void WaitForLoad() override;
  void DoDateReset() override {}
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void Click() override;
  void DblClick(bool& Handled) override;
  bool KeyDown(int QtKey, Qt::KeyboardModifiers Modifiers) override;
  bool Zoom(bool Out) override;
  void CaptureStocks(const TRect& R) override;
  void Paint(qxui::Canvas& Canvas, const QRect& Rect) override;

  // The view the PB-ROE view was opened from; null for none.
  TMagicCubeDrawItem* Companion = nullptr;

  // Options the frame sets and keeps.
  int DisplayStyle() const { return Style; }
  void SetDisplayStyle(int Value);
  bool ShowNames() const { return Names; }
  void SetShowNames(bool Value);
  TBandSettings BandSettings() const { return {Params, !ShowBand}; }
  void SetBandSettings(const TBandSettings& Value);
  // "均衡带设置": the band's dialog; a change recomputes the band.
  void EditBand();

  // Takes the spots, band and fund ranking of a finished load for the date.
  void Loaded(int32_t Date, TPBROELoad&& Load);
  bool IsLoadRunning() const { return static_cast<bool>(Running); }
  // The load running, or null.
  Tqx2UITask* RunningLoad() const { return Running.get(); }
  int32_t LoadedDate() const { return LoadedDate_; }

  // Spots and lists, for the frame and the tests.
  TPBROESpot* Spot(int32_t StockID) const { return Spots.Find(StockID); }
  int SpotCount() const { return Spots.Count(); }
  const std::vector<TPBROESpot*>& VisibleSpots() const { return Visible; }
  const std::vector<TPBROESpot*>& HoverList() const { return Hover; }
  const std::vector<TPBROESpot*>& BoardStockList() const { return BoardStocks; }
  const TBalanceBand& Band() const { return Band_; }
  // The axes' box of the last paint; the dots stay inside it.
  const QRect& PlotArea() const { return AxisBox; }
  TFittedLine Strip() const { return StripLine; }
  TPBROESpot* Selected() const { return SelectedSpot; }
  void Select(TPBROESpot* Spot);
  void SelectStock(int32_t StockID) { Select(Spots.Find(StockID)); }
  // The spot's y value: log2 PB on the logarithmic axis.
  double YOf(const TPBROESpot& Spot) const;
  // Recomputes the board marks and the strip when flagged.
  void RecomputeStrip();
  // The spots under a panel point, in hover order.
  void UpdateHover(QPoint At);

 private:
  struct TRunningLoad;
  void reload();
  void startLoad(int32_t Date);
  void loadCompleted(TPBROETaskItem&& Item, const Tqx2baseTask& Task);
  void clearSpots();
  void resetAxes();
  void rebuildVisible();
  void recomputeBand();
  void invalidate();
  std::vector<TFinanceBoardData*> boardsOf(const TPBROESpot& Spot) const;
  void showBoardsOf(const TPBROESpot& Spot, bool Shortcut);
  bool isCompanionLeadingStocks() const;
  void drawBand(qxui::Canvas& Canvas);
  void drawStrip(qxui::Canvas& Canvas);
  void drawGrid(qxui::Canvas& Canvas, int Height);
  void drawSpot(qxui::Canvas& Canvas, const TPBROESpot& Spot, bool FundMark, bool RankMark);
  void drawMarks(qxui::Canvas& Canvas);
  void drawInfo(qxui::Canvas& Canvas, const QRect& Rect, int Height);

  TLinear XMapper, YMapper;
  double XLow = 0, XHigh = 30, YLow = 0, YHigh = 1;  // value ranges of the mappers
  QRect AxisBox;
  TcmBucketList<TPBROESpot> Spots;
  int32_t LoadedDate_ = 0;
  int32_t LoadedFundQuarter = 0;
  int32_t RequestedDate = -1;
  std::vector<TPBROESpot*> Funds, BoardStocks, Hover, Visible;
  QPoint MousePoint{-1, -1};
  bool Recompute = true;
  qxcom::ComPtr<Iqx2FundStockEnum> FundStocks;
  qxcom::ComPtr<Iqx2IndexCache> IndexCache;  // the finance reports
  // The store's dates the kept reports and holdings were read at.
  TStoreDates StoreRead;
  TPBROESpot* SelectedSpot = nullptr;
  int32_t SelectedStockID = -1;
  qxcom::ComPtr<Iqx2CreateNewBoard> NewBoard;
  qxcom::ComPtr<Tqx2UITask> Running;
  // The owner of the view's loads: it goes with the view.
  std::unique_ptr<QObject> LoadOwner;
  TBalanceBand Band_;
  TFittedLine StripLine;
  int Style = 0;
  bool Names = false;
  bool LogPB = true;
  bool ShowBand = true;
  TBandParams Params;
  bool ShowSelected = false;
};
