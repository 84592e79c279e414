// The market browser (行情浏览): one row per stock on the browse date with
// the day's quote, multi-day rises, indicator values and finance figures,
// a fixed band with 序号, 代码 and 名称, its own sorting and a sort lock.
// Stocks and trade dates come from the services plug-in, quotes and
// indicator values from the quote module, all asked for through the host.
#pragma once

#include "plugins/chart/un_MBFilter.h"
#include "plugins/chart/un_MBGridModel.h"
#include "plugins/chart/un_MBLoader.h"
#include "qx2base/frames/frm_QXBase.h"
#include "qx2base/interfaces/qxhost50PlainInterface.h"
#include "qxPublic/un_CommonQueryToolProcessor.h"
#include "qxPublic/un_IndicatorProgress.h"
#include "qxPublic/un_qxPublicTemp.h"

#include <memory>

class QComboBox;
class Tqx2QueryToolControls;
class QDateEdit;
class QProgressBar;
namespace qxui {
class FrozenTableView;
}

// A stock of the stock table.
struct TMBStock {
  int32_t StockID;
  QString Code, Name;
};

// Progress of the running load, posted by the load to the window
// (wParam the percentage, lParam the posting task).
inline constexpr uint32_t WM_MB_LOAD_PROGRESS = 0x0465;

class TfrmMB2 : public TfrmQXBase {
 public:
  // Shows exactly these stocks under the title: the ids of the stock table
  // in list order, others left out; then reloads.
  void SetStocks(const QString& title, const std::vector<int32_t>& stockIDs);
  // Every stock of the stock table, without a title.
  void ShowAllStocks();
  // Whether the rows are every stock of the stock table (not a list or a board).
  bool ShowsAllStocks() const { return AllStocks; }
  // Loads the date server's browse date; a running load is cancelled first.
  void ReloadData();
  void CancelLoad();
  bool Loading() const { return CurrentTask != nullptr; }
  // The load in progress (null when none).
  Tqx2UITask* LoadTask() const { return CurrentTask.get(); }

  // Shows the rows of a finished load for the browse date; rows keep their
  // previous order while the sort is locked.
  void ShowRows(int32_t browseDate, std::vector<mb::TMBRow> rows);
  // The range end date of the date server; 0 without one.
  int32_t BrowseDate() const;
  // The date to open on (yyyymmdd; the trade date on or before it), set
  // before the window is initialised; without one (0) it opens on the latest
  // trade date.
  void SetBrowseDate(int32_t date) { GivenDate = date; }
  // The trade date a browser given that date opens on, by this window's
  // trade dates: the last one not after it (the first when all are after
  // it), the latest for 0 or less; 0 while the window has no dates.
  int32_t BrowseDateFor(int32_t date) const;
  Iqx2DateServer* DateServer() const { return DateServer_.get(); }

  void SetCaptionMode(mb::TMBCaptionMode mode);
  // The selected rows in selection order as code TAB name, joined by CR LF.
  QString SelectionText() const;
  std::vector<int32_t> SelectedStocks() const;
  void SetProgress(int percent);

  // Toolbar and menu commands.
  void ShowGridOptions();
  void CopySelection();
  void SaveSelectionToFile();
  // Writes the text to the file anew as GBK bytes, the encoding of board files.
  static bool WriteBoardFile(const QString& fileName, const QString& text);
  void SaveSelectionAsBoard();
  void ChooseBoard();
  void CalculateIndexes();
  // The filter dialog 过滤器 over the present filter and the recent ones.
  void ShowFilterDialog();
  // Rows failing an active filter are hidden; an active one joins the recent ones.
  void SetGridFilter(const mb::TMBFilter& filter);
  const mb::TMBFilter& GridFilter() const { return Filter; }
  mb::TMBFilterHistory& FilterHistory() { return History; }
  // The K-line window on the row's stock, browsing every row in view order.
  void OpenKline(int viewRow);
  void ShowPopupMenu(const QPoint& globalPos);
  // The keyboard query tool's choice: a stock is focused, a column of the
  // column query is shown first in its band, a date becomes the browse date.
  void QueryToolChosen();
  TSimpleTextQueryToolProcessor* ColumnQuery() const { return ColumnQuery_.get(); }

  const QByteArray& DefaultLayout() const { return DefaultLayout_; }
  qxui::FrozenTableView* Grid() const { return Grid_; }
  mb::TMBSortProxy* Proxy() const { return Proxy_; }
  mb::TMBGridModel* Model() const { return Model_; }

  bool DoInitialize(Iqxshell* Shell) override;
  bool QueryClose(Iqxshell* Shell) override;
  QString Get_Caption() override;
  QString Get_Title() override;
  int32_t Get_ImageIndex() override { return -1; }

 protected:
  using TfrmQXBase::TfrmQXBase;
  friend class TfrmQXBase;

  void DoCreate() override;
  void DoDestroy() override;
  // When the store's trade dates are no longer those the window read (a
  // download since, which offered the calculation): the new dates, at the
  // newest when the window browsed the newest and else at its date, loaded
  // over new quote objects. With the same dates, the browse date again over
  // new quote objects when a calculation stored the shown stocks' indicators
  // since the window took the ones it holds (the download's, after the
  // window read the day it brought). Asked each time the window is shown or
  // activated, unless a load runs.
  void StoreMayHaveChanged() override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void BuildGrid();
  void BuildToolBar();
  void ApplyDefaultLayout();
  void ReadSettings();
  void OpenStockTable();
  void ShowList(const QString& title, std::vector<TMBStock> stocks);
  void HeaderClicked(int section);
  void LockSortOrder();
  void DateBoxChanged();
  void ShowBrowseDate();
  void RegisterColumnQuery();
  void FocusStock(int32_t stockID);
  void ShowColumnFirst(mb::TMBColumn column);

  // One load: what it reads (the quote module's objects, the calendar, the
  // browse date's place in it) and what it fills (the items of the shown
  // stocks, whether a pack value was missing, the timing lines).
  struct TLoad;
  // The load task's body and its completion on the main thread.
  static void LoadQuoteData(Tqx2UITask& task, TLoad& load);
  void LoadDone(Tqx2baseTask& task, TLoad&& load);
  void OfferCalculation();
  // Cancels the load and waits (bounded) until no load runs.
  void CancelAndWaitForLoad();

  qxui::FrozenTableView* Grid_ = nullptr;
  mb::TMBGridModel* Model_ = nullptr;
  mb::TMBSortProxy* Proxy_ = nullptr;
  QDateEdit* DateBox = nullptr;
  QComboBox* CaptionBox = nullptr;
  QProgressBar* Progress = nullptr;
  QAction* LockButton = nullptr;
  bool DateBoxGuard = false;

  qxcom::ComPtr<Iqx2DateServer> DateServer_;
  qxcom::ComPtr<Iqx2DateClient> DateClient;
  qxcom::ComPtr<IqxUserInfo> Settings;
  qxcom::ComPtr<Iqx2CreateNewBoard> BoardDialog;
  qxcom::ComPtr<TSimpleTextQueryToolProcessor> ColumnQuery_;
  qxcom::ComPtr<Iqx2StandardQueryTool> QueryTool;
  Tqx2QueryToolControls* QueryControls = nullptr;
  // The host's quote objects, looked up on the main thread; a load that
  // completes has given them their caches.
  mb::TMBQuoteObjects QuoteObjects;
  bool QuoteObjectsWired = false;
  TIndicatorProgress ObjectsProgress;  // the store's when QuoteObjects were looked up
  qxcom::ComPtr<Tqx2UITask> CurrentTask;

  mb::TMBFilter Filter;
  mb::TMBFilterHistory History;
  std::vector<TMBStock> StockTable;  // every stock known
  std::vector<TMBStock> Stocks;      // the shown list
  mb::TMBDataCollection Items;       // one per stock of the list, in list order, as the last load filled them
  QByteArray DefaultLayout_;
  QString ListTitle;
  // The list asked for last, shown once the load before it has ended.
  struct TAskedList {
    QString Title;
    std::vector<TMBStock> Stocks;
  } AskedList;
  bool AllStocks = true;
  int32_t ShownDate = 0;  // the browse date of the rows shown
  int32_t GivenDate = 0;
  bool LoadedOnce = false;
  int MissingState = 0;  // 1 a value was missing, 2 the calculation was offered
  int32_t LastDialogDate = 0;  // the browse date the full dialog last ended with OK for, or a download's last day
};
