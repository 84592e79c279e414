// The industry magic cube "产业魔方": a page of the main window that owns what
// its analysis views share: the board tree with check marks, the grid of the
// current view's boards, the trade date under analysis with its stepping
// controls, the stock panel (a board's stocks beside a daily candlestick
// pane), the user's settings and the surface the current view paints on.
#pragma once

#include "plugins/prism/un_MagicCubeDrawItem.h"
#include "plugins/prism/un_MagicCubeSettings.h"
#include "qx2base/frames/frm_QXBase.h"
#include "qx2base/interfaces/qxhost50PlainInterface.h"
#include "qxPublic/un_IndicatorProgress.h"
#include "qxPublic/un_qxPublicTemp.h"

#include <QBasicTimer>
#include <QFont>
#include <QRect>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QMenu;
class QToolBar;
class TMarkedBoards;
class TPB_ROEDrawItem;
class QAction;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStandardItemModel;
class QToolButton;
class QTreeView;
class TBoardList;
class TCMPaint;
class TdlgBoardStock;
class TKlineDrawerComponent;
class TBoardQueryProcessor;
class TSectorNode;
class TSectorPacks;
class Tqx2QueryToolControls;
struct TCubeLoad;

class TfrmMagicCube final : public TfrmQXBase, public TMagicCubeViewHost {
 public:
  TfrmMagicCube();
  ~TfrmMagicCube() override;

  // TfrmQXBase
  void DoCreate() override;
  bool DoInitialize(Iqxshell* Shell) override;
  bool QueryClose(Iqxshell* Shell) override;
  void DoAfterShow() override;
  void DoBeforeHide() override;
  void DoDestroy() override;
  QString Get_Title() override { return QStringLiteral("产业魔方"); }
  int32_t Get_ImageIndex() override { return 29; }

  // TMagicCubeViewHost
  int BoardCount() const override { return int(BoardRecords.size()); }
  TFinanceBoardData* Boards(int Index) const override { return BoardRecords.at(std::size_t(Index)).get(); }
  bool IsChosen(const TFinanceBoardData* Board) const override;
  Iqx2DateServer* DateServer() const override { return Dates.get(); }
  QWidget* CubePanel() const override;
  qxui::Canvas* CubeCanvas() const override { return PaintingCanvas; }
  QFont NoDateFont() const override { return NoDateFont_; }
  bool IsBoardChecked(const TFinanceBoardData* Board) const override;
  QStandardItem* SystemPackNode() const override { return SystemPack; }
  void SetGridRowCount(int Rows) override;
  void SortBoards(bool SelectFirst) override;
  void AttachStockPanel(TdlgBoardStock& Dialog) override;
  QWidget* FrameWidget() const override { return const_cast<TfrmMagicCube*>(this); }

  // Shows the loaded packs: the board tree with a record for every board
  // that has stocks and no sub-boards, each view's boards, the query entries.
  void ShowPacks(std::unique_ptr<TSectorPacks> Value);
  // A quote enumerator for a view (the one held in reserve, else a new one);
  // Return puts one back in reserve.
  qxcom::ComPtr<IQuoteEnum2> BorrowQuoteEnum() override;
  void ReturnQuoteEnum(IQuoteEnum2* Quotes) override;
  TBoardQueryProcessor* BoardQuery() const { return BoardQuery_.get(); }
  // Lets the user pick among boards a view found under the mouse; with a
  // stock, the menu also opens its K-line window. The menu, once built.
  void PopupBoardChoice(const std::vector<TFinanceBoardData*>& Choice, int32_t StockID,
                        const QString& Caption) override;
  QMenu* BoardChoiceMenu() const { return ppmSelectBoard; }
  const TMarkedBoards& MarkedBoards() const override { return *Marks; }
  IStkIDs* Stocks() const override { return StockTable.get(); }
  void PBROEOptionsChanged() override;
  QToolBar* BoardToolBar() const { return tbBoard; }
  // The PB-ROE view (its toolbar shows only while it is current); null until it exists.
  TPB_ROEDrawItem* PBROEView = nullptr;
  // Switches between the PB-ROE view and the view it was opened from.
  void TogglePBROE();
  // The toolbar's display-style items and the names item.
  QAction* StyleItem(int Style) const { return StyleItems[Style]; }
  QAction* NamesItem() const { return ShowNamesItem; }
  QAction* BandItem() const { return BandSettingsItem; }
  // "添加板块标记" and, for the mark at Index, "改变板块": a board from the board picker.
  void PickMarkedBoard(int Index);
  void ChangeMarkColor(int Index);
  void RemoveMark(int Index);

  // What views use of the frame besides.
  bool IsLoading() const override { return static_cast<bool>(LoadTask); }
  void FinishLoad() override;
  // The load running, or null.
  Tqx2UITask* Loading() const { return LoadTask.get(); }
  // The composite index's indicator record for a trade-date index; empty outside.
  QByteArray IndexValuesAt(int Index) const override;
  int GridWidth() const override;
  std::vector<std::pair<int, int>> VisibleGridRows() const override;
  Iqx2IndexCache* IndicatorCache() const override { return IndexCache.get(); }
  void PressViewButton(int Index) override;
  int IndicatorCheck() const { return CheckState; }
  int ChosenCount() const override { return int(Chosen.size()); }
  TFinanceBoardData* ChosenBoards(int Index) const override { return Chosen.at(std::size_t(Index)); }
  bool IsRelative() const override;
  // The last date of the range (yyyymmdd), 0 when there are no dates.
  int32_t CurrentDate() const override;
  TMagicCubeDrawItem* CurrentView() const { return CurrentView_; }
  void SetCurrentView(TMagicCubeDrawItem* View);
  // The views, in creation order; each may have a button that makes it current.
  void AddView(std::unique_ptr<TMagicCubeDrawItem> View, QAbstractButton* Button);
  // The view buttons "收益分析", "资金流量", "PB-ROE估值", "资金排序图".
  QAbstractButton* ViewButton(int Index) const;
  void RefreshView();
  void UpdateStatus() override;
  QString StatusText() const;

  // Parts of the window, for the cube's tests and views.
  TCMPaint* Cube() const { return pnlCube; }
  TBoardList* Grid() const { return BoardGrid; }
  QStandardItemModel* BoardTree() const { return TreeModel; }
  QCheckBox* ShowStock() const { return cbShowStock; }
  QWidget* StockPanel() const { return szpStock; }
  QProgressBar* ProgressBar() const { return pgbMagicCube; }
  QLabel* StatusLabel() const { return sttLabel; }
  QToolButton* PriorDayButton() const { return RzBitBtn10; }
  QToolButton* NextDayButton() const { return RzBitBtn11; }
  TdlgBoardStock* BoardStocks() const { return StocksDialog.get(); }
  TKlineDrawerComponent* KlinePane() const { return Kline.get(); }
  const TMagicCubeSettings& Settings() const { return Settings_; }
  int DataVersion() const { return DataVersion_; }

  // The date client's notices (the date server calls them through the client).
  void DoRangeCountChanged();
  void DoRangeMoved();
  void DoDatesReset();
  void DoCurrentDateChanged();

 protected:
  bool event(QEvent* Event) override;
  // Takes the store's trade dates again (a dates reset, which reloads what is
  // shown) over new quote enumerators and a new indicator cache, and the
  // candlestick pane its stock, when they are no longer those of the date
  // server (a download since); asked each time the window is shown or
  // activated, unless a load runs. The download asks for the calculation:
  // the cube offers none after it. With the same dates, reads every record
  // again through a new indicator cache when a calculation stored the
  // boards' or the composite's indicators since the cube took the one it
  // holds (the download's, after the cube read the days it brought).
  void StoreMayHaveChanged() override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void timerEvent(QTimerEvent* Event) override;

 private:
  void buildWindow();
  QWidget* buildLeftPanel();
  QWidget* buildStockPanel();
  QToolBar* buildBoardToolBar();
  void showMarks();
  void readSettings();
  void writeSettings();
  void openDates();
  void openQueryTool();
  void queryDone();
  void LoadBoards();
  void addBoardRecord(TSectorNode* Node);
  // Check marks the frame sets itself: the tree shows them all once Change
  // is done; the check-mark handler leaves them alone.
  void changeTree(const std::function<void()>& Change);
  // Every board's node checked exactly when the view shows the board.
  void checkViewBoards(TMagicCubeDrawItem& View);
  void selectBoard(TFinanceBoardData* Board);
  // Starts a load of the range's indicators when some board lacks one; while
  // a load runs, the next one starts when it has come back.
  void LoadIfNeeded();
  bool rangeLoaded(int32_t Start, int32_t End) const;
  TCubeLoad newLoad(int32_t Start, int32_t End, int32_t PageSize);
  void loadCompleted(TCubeLoad&& Load, const Tqx2baseTask& Task);
  // Takes the records a load read, unless the boards or dates changed since it started.
  void takeLoad(TCubeLoad&& Load);
  // Forgets every record read: the boards or the dates are new.
  void forgetRecords(int32_t DateCount);
  void offerCalculation();
  // The progress bar shows a load's percentage; empty at 0 (no load).
  void showProgress(int Percent);
  void stepPressed(int Direction);
  void stepReleased(int Direction);
  void moveRange(int32_t Offset);
  void paintCube(qxui::Canvas& Canvas);
  void gridClicked();
  void gridDoubleClicked();
  void gridMousePressed(QMouseEvent* Event);
  void chooseBoardColor(TFinanceBoardData* Board);
  TdlgBoardStock& boardStocks();
  void showStockChanged();
  void focusedStockChanged(int Row);
  TFinanceBoardData* gridBoard(int Row) const;
  bool cubeEvent(QEvent* Event);

  // Window parts.
  QButtonGroup* ViewButtons = nullptr;
  QToolButton* RzBitBtn10 = nullptr;
  QToolButton* RzBitBtn11 = nullptr;
  QDateEdit* RzDateTimePicker1 = nullptr;
  QTreeView* tvBoards = nullptr;
  QStandardItemModel* TreeModel = nullptr;
  QGroupBox* rgSortBy = nullptr;
  QRadioButton* SortByTriangles = nullptr;
  QGroupBox* rgSortOrder = nullptr;
  QRadioButton* SortReverse = nullptr;
  QGroupBox* rgAbsolute = nullptr;
  QRadioButton* Relative = nullptr;
  QPushButton* trzcheck = nullptr;
  QCheckBox* cbShowStock = nullptr;
  TCMPaint* pnlCube = nullptr;
  QWidget* szpStock = nullptr;
  QWidget* szp1 = nullptr;
  TCMPaint* pntKline = nullptr;
  TBoardList* BoardGrid = nullptr;
  QLabel* sttLabel = nullptr;
  QProgressBar* pgbMagicCube = nullptr;
  QFont NoDateFont_;
  QMenu* ppmSelectBoard = nullptr;
  QToolBar* tbBoard = nullptr;
  QMenu* sbmBoardAction = nullptr;
  QAction* StyleItems[3] = {};
  QAction* ShowNamesItem = nullptr;
  QAction* BandSettingsItem = nullptr;
  std::vector<QToolButton*> MarkButtons;
  int MarkTarget = -1;  // the mark whose submenu was opened last
  std::unique_ptr<TMarkedBoards> Marks;

  // State.
  std::vector<std::unique_ptr<TMagicCubeDrawItem>> Views;
  std::vector<QAbstractButton*> ViewButtonOf;
  TMagicCubeDrawItem* CurrentView_ = nullptr;
  std::vector<std::unique_ptr<TFinanceBoardData>> BoardRecords;
  std::vector<TFinanceBoardData*> Chosen;
  QStandardItem* SystemPack = nullptr;
  int DataVersion_ = 0;
  bool Refreshing = false;
  bool ChangingTree = false;
  qxcom::ComPtr<Iqx2DateServer> Dates;
  qxcom::ComPtr<Iqx2DateClient> DateClient;
  qxcom::ComPtr<IStkIDs> StockTable;
  int32_t DateCount = 0;
  std::vector<int32_t> DateList;  // the server's dates, read at each reset
  std::vector<QByteArray> IndexValues;
  qxcom::ComPtr<Tqx2UITask> LoadTask;
  bool ReloadWanted = false;         // the range moved while a load ran
  bool OfferingCalculation = false;  // the calculation dialog is up: no load starts
  int RecordsVersion = 0;            // raised whenever the boards or the dates are replaced
  qxcom::ComPtr<Iqx2IndexCache> IndexCache;
  TIndicatorProgress CacheProgress;  // the store's when the load that brought IndexCache started
  int CheckState = 0;
  std::unique_ptr<TSectorPacks> Packs;
  qxcom::ComPtr<IQuoteEnum2> PackQuotes;   // borrowed for good by the board load
  qxcom::ComPtr<IQuoteEnum2> SpareQuotes;  // held in reserve for the views
  qxcom::ComPtr<TBoardQueryProcessor> BoardQuery_;
  std::unique_ptr<Tqx2QueryToolControls> QueryControls;
  qxcom::ComPtr<IqxUserInfo> UserInfo;
  TMagicCubeSettings Settings_;
  std::unique_ptr<TdlgBoardStock> StocksDialog;
  std::optional<QRect> FloatingBounds;
  bool StocksVisibleBeforeDocking = false;
  bool StocksHiddenWithPage = false;
  std::unique_ptr<TKlineDrawerComponent> Kline;
  qxui::Canvas* PaintingCanvas = nullptr;
  int StepCounter[2] = {0, 0};  // "上一天", "下一天"
  QBasicTimer StepTimer[2];
  bool CalcRegistered = false;
};
