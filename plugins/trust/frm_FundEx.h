// The fund net-value board "基金净值": a page of the main window holding the
// board of fund cells. It loads the funds, the trade dates and the reference
// index, then every fund's net values, as tasks; its popup menu chooses the
// order and what the cells draw; typing finds a fund or a date.
#pragma once

#include "plugins/trust/un_FundBoardView.h"
#include "qx2base/frames/frm_QXBase.h"
#include "qx2base/interfaces/IndicatorPackRecords.h"
#include "qxPublic/un_StoreDates.h"
#include "qxPublic/un_qxPublicTemp.h"

#include <QPointer>
#include <memory>
#include <vector>

class QAction;
class QMenu;
class TSimpleTextQueryToolProcessor;
class Tqx2QueryToolControls;

// The message the net-value load posts after each fund (wParam: the cell's
// position in the load's list): the board takes the lists filled so far.
inline constexpr uint32_t WM_FUND_VALUES_LOADED = 1125;

// The reference index drawn behind the net values.
inline constexpr int32_t kFundBoardIndexID = kShanghaiCompositeStockID;

class TfrmFundEx final : public TfrmQXBase {
 public:
  TfrmFundEx();
  ~TfrmFundEx() override;

  void DoCreate() override;
  bool DoInitialize(Iqxshell* Shell) override;
  void DoAfterShow() override;
  void DoDestroy() override;
  int32_t Get_FrameID() override { return 5; }
  QString Get_Caption() override { return QStringLiteral("基金净值"); }

  TFundBoardView* Board() const { return Board_; }
  QMenu* PopupMenu() const { return PopupMenu1; }
  Tqx2QueryToolControls* QueryControls() const { return QueryControls_.get(); }
  // The funds offered to typing; none before the first query after the load.
  TSimpleTextQueryToolProcessor* FundQuery() const { return FundProcessor.get(); }
  // A load is in flight.
  bool IsLoading() const { return bool(RunningTask); }
  // The load in flight, or null.
  Tqx2UITask* LoadTask() const { return RunningTask.get(); }

 protected:
  bool event(QEvent* Event) override;
  // Loads the funds and their net values again when the store's trade dates
  // are no longer those of the last load (a download since); asked each time
  // the window is shown or activated, unless a load runs.
  void StoreMayHaveChanged() override;

 private:
  struct FundLoad;
  struct NetValueLoad;

  void CreatePopupMenu();
  void SortItems();
  void StartFundLoad();
  void FundLoadDone(FundLoad&& Load, Tqx2baseTask& Task);
  void StartNetValueLoad();
  void NetValueLoadDone(Tqx2baseTask& Task);
  // The cells take the value lists the running load has filled so far.
  void TakeLoadedValues();
  void PrepareQueryTool();
  void QueryToolResult();

  TFundBoardView* Board_ = nullptr;
  QMenu* PopupMenu1 = nullptr;
  QAction* N1 = nullptr;
  QAction* mnGridVisible = nullptr;
  QAction* mnValueVisible = nullptr;
  std::unique_ptr<Tqx2QueryToolControls> QueryControls_;
  qxcom::ComPtr<TSimpleTextQueryToolProcessor> FundProcessor;
  qxcom::ComPtr<Tqx2UITask> RunningTask;
  // The running net-value load, the cells it loads for, in its order, and
  // how many of them have taken their lists.
  std::shared_ptr<const NetValueLoad> LoadingValues;
  std::vector<QPointer<TFundItem>> LoadingCells;
  size_t CellsLoaded = 0;
  bool FundsLoaded = false;
  TStoreDates LoadedDates;  // the store's when the funds' load started
};
