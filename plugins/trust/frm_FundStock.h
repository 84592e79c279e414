// The fund quarterly-holdings browser "基金季报": a check tree of fund
// managers and their funds, the grid of the checked funds' holdings per
// stock for a chosen quarter against the quarter before, the funds holding
// the focused stock, and its daily candles. The stock list can be narrowed
// to a board, and the selected stocks saved as a board, a text file or text
// on the clipboard.
#pragma once

#include "plugins/trust/un_FundHoldings.h"
#include "qx2base/frames/frm_QXBase.h"
#include "qx2base/interfaces/qxhost50PlainInterface.h"
#include "qxPublic/un_StoreDates.h"
#include "qxPublic/un_qxPublicTemp.h"

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QComboBox;
class QSplitter;
class QTreeWidget;
class QTreeWidgetItem;
class TCMPaint;
class TFundStockModel;
class TFundStockSort;
class TKlineDrawerComponent;
class TSimpleTextQueryToolProcessor;
class Tqx2QueryToolControls;
namespace qxui {
class CheckTree;
class FrozenTableView;
}  // namespace qxui

class TfrmFundStock final : public TfrmQXBase {
 public:
  TfrmFundStock();
  ~TfrmFundStock() override;

  void DoCreate() override;
  bool DoInitialize(Iqxshell* Shell) override;
  bool QueryClose(Iqxshell* Shell) override;
  void DoAfterShow() override;
  void DoDestroy() override;
  QString Get_Caption() override { return QStringLiteral("基金季报") + BoardCaption; }
  QString Get_Title() override { return Get_Caption(); }
  int32_t Get_ImageIndex() override { return 27; }

  // The quarter at the position (clamped); nothing for the chosen one.
  void ChooseQuarter(int Position);
  int QuarterIndex() const { return QuarterIndex_; }
  bool IsQuarterComplete() const { return QuarterComplete; }
  // "显示列表": the fund tree shown at its remembered width, or hidden.
  void SetTreeVisible(bool Visible);
  // "所有股票": every stock may be listed again.
  void ShowAllStocks();
  // "选择板块": only the stocks of a board the user picks.
  void ChooseBoard();
  // The selected stocks as a new board (tags 0 and 1), a text file (2) or
  // clipboard text (3).
  void SaveSelection(int Tag);
  // The double-click of the fund tree on a node.
  void ToggleAlone(QTreeWidgetItem* Node);
  // Escape: every fund checked again.
  void CheckAll();

  qxui::CheckTree* FundTree() const { return trFunds; }
  qxui::FrozenTableView* Grid() const { return grdtvStocks; }
  TFundStockModel* GridModel() const { return Rows; }
  QTreeWidget* FundList() const { return lstStockFunds; }
  QComboBox* QuarterCombo() const { return QuarterCombo_; }
  QSplitter* TreeSplitter() const { return rsplFundStock; }
  TKlineDrawerComponent* CandlePane() const { return KlinePane.get(); }
  TCMPaint* CandleBox() const { return pntStockKline; }
  bool IsLoading() const { return bool(HoldingsTask); }
  // The holdings load in flight, or null.
  Tqx2UITask* LoadTask() const { return HoldingsTask.get(); }

  // Message boxes (text, flags of qxui::messageBox) → the answer.
  std::function<int(const QString& Text, unsigned Flags)> ShowMessage;
  // The save dialog of the text file → the chosen path, empty when cancelled.
  std::function<QString()> AskTextFileName;

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  // Loads the funds, the quarters and the newest quarter's holdings again,
  // and the candlestick pane's stock, when the store's trade dates are no
  // longer those of the first load (a download since); asked each time the
  // window is shown or activated, unless a load runs.
  void StoreMayHaveChanged() override;

 private:
  struct Holdings;
  struct QuarterLoad;

  void CreateToolBar();
  void ReadSettings();
  void WriteSettings();
  void StartInitialLoad();
  void InitialLoadDone(Holdings&& Loaded, Tqx2baseTask& Task);
  void StartHoldingsLoad();
  void HoldingsLoadDone(QuarterLoad&& Loaded, Tqx2baseTask& Task);
  void BuildTree();
  void FillQuarterCombo();
  void RebuildGrid();
  void ClearGrid();
  void ShowStockDetails();
  void ShowStockFunds(int32_t StockID);
  std::vector<int32_t> SelectedStockIDs() const;
  std::vector<int32_t> ViewStockIDs() const;
  int32_t FocusedStockID() const;
  void FocusStock(int32_t StockID);
  void OpenKlineWindow(int Row);
  void ShowStockPopup(const QPoint& At);
  void RunBatch(const std::function<void()>& Change);
  void PrepareQueryTool();
  void QueryToolResult();

  QSplitter* rsplFundStock = nullptr;
  qxui::CheckTree* trFunds = nullptr;
  qxui::FrozenTableView* grdtvStocks = nullptr;
  TFundStockModel* Rows = nullptr;
  TFundStockSort* SortedRows = nullptr;
  QTreeWidget* lstStockFunds = nullptr;
  TCMPaint* pntStockKline = nullptr;
  std::unique_ptr<TKlineDrawerComponent> KlinePane;
  QComboBox* QuarterCombo_ = nullptr;
  QAction* ListButton = nullptr;

  std::unique_ptr<Holdings> Data;
  std::vector<int32_t> Quarters;
  int QuarterIndex_ = -1;
  bool QuarterComplete = false;
  QString BoardCaption;
  std::vector<bool> StockFilter;
  bool NeedRebuild = false;
  bool Batch = false;
  qxcom::ComPtr<Tqx2UITask> HoldingsTask;
  TStoreDates LoadedDates;  // the store's when the first load started
  int TreePos = 0;
  qxcom::ComPtr<IqxUserInfo> UserInfo;
  qxcom::ComPtr<Iqx2CreateNewBoard> NewBoardDialog;
  std::unique_ptr<Tqx2QueryToolControls> QueryControls;
  qxcom::ComPtr<TSimpleTextQueryToolProcessor> FundProcessor, ManagerProcessor;
};
