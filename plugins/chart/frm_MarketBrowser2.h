// The market browser (行情浏览): one row per stock on the browse date with
// the day's quote, multi-day rises, indicator values and finance figures,
// a fixed band with 序号, 代码 and 名称, its own sorting and a sort lock.
#pragma once

#include "plugins/chart/un_MBGridModel.h"
#include "plugins/chart/un_MBLoader.h"
#include "qx2base/frames/frm_QXBase.h"

class QComboBox;
class QDateEdit;
class QProgressBar;
namespace qxui {
class FrozenTableView;
}

// A stock of the shown list.
struct TMBStock {
  int32_t StockID;
  QString Code, Name;
};

// Progress of the running load, posted by the load to the window.
inline constexpr int WM_MB_LOAD_PROGRESS = 0x0465;

class TfrmMB2 : public TfrmQXBase {
 public:
  // The data the window loads from and the stocks it shows, in list order;
  // only stocks of the kinds 0x01 and 0x07 take a row.
  void SetSource(std::unique_ptr<mb::TMBLoader> loader, std::vector<int32_t> tradeDates,
                 const std::vector<TMBStock>& stocks);
  // Shows exactly these stocks under the title: the ids of the stock table
  // in list order, others left out; then reloads.
  void SetStocks(const QString& title, const std::vector<int32_t>& stockIDs);
  // Loads the last trade date and shows it; nothing without a source.
  void ReloadData();
  void CancelLoad() { CancelRequested = true; }
  bool Loading() const { return Running; }

  // Shows the rows of a finished load for the browse date; rows keep their
  // previous order while the sort is locked.
  void ShowRows(int32_t browseDate, std::vector<mb::TMBRow> rows);
  int32_t BrowseDate() const { return BrowseDate_; }
  // Keeps the value; the browser always opens on the latest trade date.
  void SetBrowseDate(int32_t date) { GivenDate = date; }

  void SetCaptionMode(mb::TMBCaptionMode mode);
  // The selected rows in selection order as code TAB name, joined by CR LF.
  QString SelectionText() const;
  void SetProgress(int percent);

  // The grid options dialog over this grid with the default layout.
  void ShowGridOptions();
  const QByteArray& DefaultLayout() const { return DefaultLayout_; }

  qxui::FrozenTableView* Grid() const { return Grid_; }
  mb::TMBSortProxy* Proxy() const { return Proxy_; }
  mb::TMBGridModel* Model() const { return Model_; }

  QString Get_Caption() override;
  QString Get_Title() override;
  int32_t Get_ImageIndex() override { return -1; }

 protected:
  using TfrmQXBase::TfrmQXBase;
  friend class TfrmQXBase;

  void DoCreate() override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void BuildGrid();
  void BuildToolBar();
  void ApplyDefaultLayout();
  void ShowList(const QString& title, const std::vector<TMBStock>& stocks);
  void HeaderClicked(int section);

  qxui::FrozenTableView* Grid_ = nullptr;
  mb::TMBGridModel* Model_ = nullptr;
  mb::TMBSortProxy* Proxy_ = nullptr;
  QDateEdit* DateBox = nullptr;
  QComboBox* CaptionBox = nullptr;
  QProgressBar* Progress = nullptr;
  QAction* LockButton = nullptr;
  std::unique_ptr<mb::TMBLoader> Loader;
  std::vector<int32_t> TradeDates;
  std::vector<TMBStock> StockTable;  // every stock known
  std::vector<TMBStock> Stocks;      // the shown list
  mb::TMBDataCollection Items;       // one per stock of the list, in list order
  bool Running = false;
  bool CancelRequested = false;
  QByteArray DefaultLayout_;
  QString ListTitle;
  int32_t BrowseDate_ = 0;
  int32_t GivenDate = 0;
};
