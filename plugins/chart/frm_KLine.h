#pragma once

// The candlestick analysis window "图线分析": for one stock at a time the
// candlestick chart with four moving-average-cost lines, the indicator pane
// area below it, the cost distribution to its right and the report-quarter
// pane below that, on one date axis kept by a date server, and a status line.
//
// The window reaches the outside world through TKlineWindowServices: the stock
// table, what its loads read (quote enumerators, the indicator cache and the
// calculation of the quote module, the finance figures), a new date server,
// the user's settings section "Kline", hints and the task runner its loads go
// through (un_KlineWindowHost fills them from the host). Each load fills a
// TKlineStockData of its own on the load task; its completion hands it to the
// window on the GUI thread.
// The indicator panes fill the index paint box through the canvas it
// exposes; input and commands attach to the paint boxes.

#include "plugins/chart/un_KlineIndexPanes.h"
#include "plugins/chart/un_KlineNavigation.h"
#include "plugins/chart/un_KlineStockLoad.h"
#include "plugins/chart/un_KlineWindowItems.h"
#include "plugins/chart/un_UserDrawDefaultImpl.h"
#include "qx2base/chart/layer_paint_box.h"
#include "qx2base/frames/frm_QXBase.h"
#include "qxPublic/un_CommonQueryToolProcessor.h"
#include "qxPublic/un_qxPublicTemp.h"

#include <QFrame>
#include <QLabel>
#include <QSplitter>
#include <QUrl>
#include <QWidget>
#include <memory>
#include <vector>

class TSplitterSynchronizer;

// A pane of the window: a black layered paint box that hands its input to the window.
class TKlinePaintBox final : public TLayerPaintBox {
 public:
  explicit TKlinePaintBox(QWidget* Parent = nullptr);

  std::function<void(QPoint)> OnMouseMoved;
  // Presses and releases of a mouse button.
  std::function<void(QMouseEvent&)> OnMouseButton;
  // A right click, at the point in the pane.
  std::function<void(QPoint)> OnContextMenu;
  // After the canvas took the pane's new size.
  std::function<void()> OnResized;
  std::function<void()> OnDoubleClicked;
  std::function<void()> OnMouseLeft;

 protected:
  void BufferResized() override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void mouseDoubleClickEvent(QMouseEvent* Event) override;
  void contextMenuEvent(QContextMenuEvent* Event) override;
  void leaveEvent(QEvent* Event) override;
};

// The cross lines of a pane Width x Height: the horizontal one at P's row
// from Left to the right edge, the vertical one at P's column from Top to the
// bottom, each shown only while P is inside the pane in its direction.
void PlaceCrossLines(Iqx2DrawLayer& Across, Iqx2DrawLayer& Down, QPoint P, int32_t Left, int32_t Top, int32_t Width,
                     int32_t Height);

struct TKlineWindowServices {
  // The stock table; runs in the window's first task.
  std::function<qxcom::ComPtr<IStkIDs>()> NewStockTable;
  TKlineLoadServices Load;  // what a stock's load reads
  std::function<qxcom::ComPtr<Iqx2DateServer>()> NewDateServer;
  TIndexPaneSources IndexSources;  // the composite index and the forecast series
  qxcom::ComPtr<IqxUserInfo> Settings;  // the section "Kline"; may be null
  std::function<void(const QString& Text, int32_t DelaySeconds)> Hint;
  // Called on the main thread when a load starts, before its task: the host
  // answers only there, so what the load's body asks Load and IndexSources
  // for is looked up here. May be empty.
  std::function<void()> PrepareLoad;
  // Whether the store changed since the last load started (a download
  // meanwhile): asked on the main thread between loads. May be empty.
  std::function<bool()> StoreChanged;
  // Hands a task to a task manager: false when there is none, and the window
  // runs the task at once. Cancel stops a task handed over.
  std::function<bool(Tqx2UITask& Task)> SubmitTask;
  std::function<void(Tqx2UITask& Task)> CancelTask;
  // The page behind the picture link on the chart; the picture shows only
  // for an http or https address.
  QUrl WebLink;
  std::function<void(const QUrl& Address)> OpenUrl;
  // The keyboard query tool the window offers its indicator panes to; may be null.
  qxcom::ComPtr<Iqx2StandardQueryTool> QueryTool;
};

// The text lines of the ex-right event popup (a record as the quote
// enumerator hands ex-right events out).
QStringList ExRightInfoLines(const QxQuoteRecord* Event);

// A price of a day snapped to its high, open, close or low: above the high
// the high, below the low the low, otherwise the nearest of the four (in that
// order when two are as near).
float SnapToDayPrice(float Value, float High, float Open, float Close, float Low);
// The report quarter under column X of a quarter pane Width pixels wide:
// 0 .. 7, -1 outside the pane.
int32_t QuarterSlotAt(int32_t X, int32_t Width);

// The commands of the window's tool bar (ExecuteCommand).
enum TKlineCommand : int32_t {
  kcmNoCoordinateLine = 0x7F000001,
  kcmGrowthLines = 0x7F000002,
  kcmGoldenSection = 0x7F000003,
  kcmNoDrawingTool = 0x7F000004,
  kcmDrawingToolOptions = 0x7F000005,
  kcmLineTool = 0x7F000006,
  kcmSecondTool = 0x7F000007
};

class TKlineUIHost;
class TdlgAttributeEditor;
class Tqx2QueryToolControls;
class QActionGroup;
class QMenu;

class TfrmKLine final : public TfrmQXBase {
 public:
  // Make it with TfrmQXBase::Create<TfrmKLine>(Services) for a page of the
  // main window; the tests make it directly.
  explicit TfrmKLine(TKlineWindowServices Services, QWidget* Parent = nullptr);
  ~TfrmKLine() override;

  QString Caption() const;
  QString Title() const;
  static constexpr int32_t kImageIndex = 26;

  bool DoInitialize(Iqxshell* Shell) override;
  void DoDestroy() override;
  void DoAfterShow() override;
  void DoBeforeHide() override;
  QString Get_Caption() override { return Caption(); }
  QString Get_Title() override { return Title(); }
  int32_t Get_ImageIndex() override { return kImageIndex; }

  // The stocks PageUp / PageDown browse and the stock shown first (the
  // factory's), before the frame goes onto the main window.
  void SetBrowseList(std::vector<int32_t> StockIDs) { BrowseList = std::move(StockIDs); }
  void SetStartStockID(int32_t StockID) { StartStockID = StockID; }
  // Shows the stock of the table with that id; nothing for an unknown one.
  void SelectStockID(int32_t StockID);
  // Shows the stock at that place of the stock table (-1: none): what the
  // user changed in the current stock's drawings is stored, and a load task
  // starts.
  void SelectStock(int32_t Index);
  // The date the visible range ends at (2147483647: the newest).
  void SetWindowDate(int32_t Date);
  void SetSelectedQuarter(int32_t Slot);

  IStkIDs* StockTable() const { return Stocks.get(); }
  int32_t StockIndex() const { return CurrentIndex; }
  int32_t BrowsePos() const { return BrowsePosition; }
  // The load in progress (null when none).
  Tqx2UITask* LoadTask() const { return Loading.get(); }
  TqxUIManager& DrawingManager() { return *Drawings; }
  Iqx2UIHost& UIHost();
  QLabel* WebLinkPicture() const { return Image1; }
  // The popup of an ex-right marker; shows it under the mouse.
  void ShowExRightInfo(const QxQuoteRecord* Event);

  TKlineWindowState& State() { return Data; }
  TqxKlineDrawer2& Drawer() { return *KlineDrawer; }
  Iqx2DateServer* DateServer() const { return Dates.get(); }
  TKlinePaintBox& KlinePane() { return *pntKline; }
  TKlinePaintBox& IndexPane() { return *pntIndex; }
  TKlinePaintBox& CostPane() { return *pntCostDistribute; }
  TKlinePaintBox& QuarterPane() { return *pntNone; }
  QLabel& StatusLine() { return *sttp1; }
  const TKlineSettings& Settings() const { return Layout; }
  // Every indicator pane; the first Settings().VisibleIndexCount are shown.
  const std::vector<std::unique_ptr<TIndexItem>>& IndexItems() const { return IndexPanes; }

  // Date client notices (forwarded by the window's client on the server).
  void DoRangeMoved();
  void DoDatesReset();
  void DoCurrentDateChanged();
  // Draws the MAC lines after the candles.
  void DrawMacLines(Iqx2KlineDrawer* Drawer);

  // ---- input and commands ----
  // Runs a tool-bar command; a code whose top byte does not have its low
  // seven bits set is not the window's.
  void ExecuteCommand(int32_t Code);
  // One indicator pane more or fewer (at least one, at most all).
  void AddIndexPane();
  void RemoveIndexPane();
  int32_t VisibleIndexCount() const { return Layout.VisibleIndexCount; }
  // The indicator pane that is shown at Y of the indicator area, -1 for none.
  int32_t IndexPaneAt(int32_t Y) const;
  // Prepares the indicator popup menu for a right click at Point of the
  // indicator area and shows it there.
  void PopupIndexMenu(QPoint Point);
  QMenu& IndexMenu() { return *pmIndex; }
  // The popup's "恢复默认": the index candles and the money flow shown.
  void MakeDefaultIndexPanes();
  // Date and value (of the first day's adjustment) under a point of the
  // chart; with Ctrl and without Shift the value snaps to the day's prices.
  bool SnapPoint(QPoint Point, RPointF& Value, Qt::KeyboardModifiers Modifiers);
  bool ImmediateUpdate() const { return ImmediateUpdate_; }
  bool ShowSuspendedDays() const { return ShowSuspendedDays_; }
  // The window's background (white after Ctrl+W).
  qxui::TColor BackgroundColor() const { return pntKline->Layers().Get_BackgroundColor(); }
  Iqx2DrawLayer& IndexCrossLayer(bool Vertical) const { return *IndexCross[Vertical]; }
  Iqx2DrawLayer& CostCrossLayer(bool Vertical) const { return *CostCross[Vertical]; }
  Iqx2DrawLayer& QuarterCrossLayer(bool Vertical) const { return *WirCross[Vertical]; }
  Iqx2DrawLayer* IndexValueLayer() const;
  // The MAC legend over the chart.
  Iqx2DrawLayer* MacValueLayer() const;
  // The indicator panes as the keyboard query tool offers them ("指标窗").
  TSimpleTextQueryToolProcessor& IndexProcessor() const { return *IndexQuery; }
  // The query tool's choice: a stock is shown, an indicator pane comes
  // first, or the range moves to a date.
  void OnQueryToolResult();

 protected:
  void resizeEvent(QResizeEvent* Event) override;
  // Loads the current stock again when the store changed since its load
  // (asked each time the window is shown or activated), so that a window open
  // across a download shows the new data in every pane.
  void StoreMayHaveChanged() override;
  void keyPressEvent(QKeyEvent* Event) override;
  void wheelEvent(QWheelEvent* Event) override;
  // The click on the web link's picture.
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void buildPanes();
  void buildWebLink();
  void applySettings();
  void layoutIndexPanes();
  void saveSettings();
  // Runs the task through the task manager, or at once without one.
  void runTask(Tqx2UITask& Task);
  void stockTableLoaded();
  void cancelLoad();
  // A load task of the current stock, run at once or handed to the task manager.
  void startLoad();
  void loadStockDone(Tqx2baseTask& Task, TKlineStockData&& Load);
  void buildDateServer();
  // Applies what the user changed in the drawings of the stock being left to
  // what is stored for it.
  void saveDrawings();
  void restoreDrawings();
  void hint(const QString& Text, int32_t DelaySeconds = 15);
  void repaintQuarterItems();
  // Input (frm_KLineInput.cpp).
  void buildToolBar();
  void buildIndexQuery();
  void buildCrossLayers();
  void connectPaneInput();
  bool keyDown(QKeyEvent& Event);
  bool keyChar(QChar Char);
  void browseStock(bool Forward, bool ToEnd);
  void rotateIndexPanes(bool Reverse);
  void setWhiteBackground();
  void mouseMoved(TKlinePaintBox& Pane, QPoint Point);
  void mouseLeft();
  void trackIndexPanes(QPoint Point);
  void trackDrawings(QPoint Point, Qt::KeyboardModifiers Modifiers);
  void chartMouseButton(QMouseEvent& Event);
  void showToolOptions();
  void suspendedDaysToggled(bool Down);
  bool drawingReady() const;

  TKlineWheel Wheel;
  QPoint LastMouse{-1, -1};  // in the window
  bool ImmediateUpdate_ = false;
  bool ShowSuspendedDays_ = false;
  QMenu* pmIndex = nullptr;
  QAction* mnHide = nullptr;
  QMenu* mnChange = nullptr;
  QMenu* mnAdd = nullptr;
  int32_t HideTag = -1;
  TdlgAttributeEditor* AttributeEditor = nullptr;
  qxcom::ComPtr<TSimpleTextQueryToolProcessor> IndexQuery;
  Tqx2QueryToolControls* QueryControls = nullptr;
  qxcom::ComPtr<Iqx2DrawLayer> IndexCross[2], CostCross[2], WirCross[2];

  TKlineWindowServices Services;
  qxcom::ComPtr<IStkIDs> Stocks;
  int32_t CurrentIndex = -1;
  std::vector<int32_t> BrowseList;
  int32_t BrowsePosition = -1;
  int32_t StartStockID = 0;
  qxcom::ComPtr<Tqx2UITask> Loading;
  std::shared_ptr<TKlineStockLoader> Loader;  // used by the load tasks only
  qxcom::ComPtr<TqxUIManager> Drawings;
  // The stored drawings the manager was given. When their stock is left, the
  // drawings added and removed here since go onto what is stored then:
  // another window on the same stock may have stored its own change meanwhile.
  struct TRestoredDrawings {
    int32_t StockID = 0;  // 0: none
    std::vector<TDrawingRecord> Drawings;
  };
  TRestoredDrawings RestoredDrawings;
  qxcom::ComPtr<TKlineUIHost> Host;
  TKlineWindowState Data;
  TKlineSettings Layout;
  std::unique_ptr<TqxKlineDrawer2> KlineDrawer;
  qxcom::ComPtr<Iqx2DateServer> Dates;
  qxcom::ComPtr<Iqx2DateClient> DateClient;
  qxcom::ComPtr<Iqx2KlineDrawEvent> DrawEvent;
  int32_t WindowDate = 0;

  QSplitter* splMain;
  QSplitter* splLeft;
  QSplitter* splRight;
  TKlinePaintBox* pntKline;
  TKlinePaintBox* pntIndex;
  TKlinePaintBox* pntCostDistribute;
  TKlinePaintBox* pntNone;
  QLabel* Image1 = nullptr;
  QFrame* stt1;
  QLabel* sttp1;
  TSplitterSynchronizer* Synchronizer;

  qxcom::ComPtr<TMACCurrentValueDrawItem> MacValueItem;
  std::vector<std::unique_ptr<TIndexItem>> IndexPanes;
  qxcom::ComPtr<TIndexMouseValueDrawItem> IndexValueItem;
  qxcom::ComPtr<TCostDistDrawItem> CostItem;
  qxcom::ComPtr<TWIRDrawItem> WirItem;
  qxcom::ComPtr<TWIRCurrentValueDrawItem> WirValueItems[2];
  qxcom::ComPtr<Iqx2DrawLayer> WirValueLayers[2];
};
