// The fund net-value board "基金净值": a page of the main window holding the
// board of fund cells. It loads the funds, the trade dates and the reference
// index, then every fund's net values, as tasks; its popup menu chooses the
// order and what the cells draw; typing finds a fund or a date.
#pragma once

#include "plugins/trust/un_FundBoardView.h"
#include "qx2base/frames/frm_QXBase.h"
#include "qx2base/interfaces/IndicatorPackRecords.h"
#include "qx2base/objects/un_qx2Task.h"

#include <QPointer>
#include <memory>
#include <vector>

class QAction;
class QMenu;
class TSimpleTextQueryToolProcessor;
class Tqx2QueryToolControls;

// The message the net-value load posts after each fund (wParam: the cell's
// position in the load's list).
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

 protected:
  bool event(QEvent* Event) override;

 private:
  struct FundLoad;
  struct NetValueLoad;

  void CreatePopupMenu();
  void SortItems();
  void StartFundLoad();
  void FundLoadDone(Tqx2baseTask* Task);
  void StartNetValueLoad();
  void NetValueLoadDone(Tqx2baseTask* Task);
  void PrepareQueryTool();
  void QueryToolResult();

  TFundBoardView* Board_ = nullptr;
  QMenu* PopupMenu1 = nullptr;
  QAction* N1 = nullptr;
  QAction* mnGridVisible = nullptr;
  QAction* mnValueVisible = nullptr;
  std::unique_ptr<Tqx2QueryToolControls> QueryControls_;
  qxcom::ComPtr<TSimpleTextQueryToolProcessor> FundProcessor;
  qxcom::ComPtr<Tqx2baseTask> RunningTask;
  // The cells the net-value load fills, in the load's order.
  std::vector<QPointer<TFundItem>> LoadingCells;
  bool FundsLoaded = false;
};
