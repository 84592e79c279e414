/*
 * Runs the fund board window as a chain of two tasks. The fund load builds a date server over the
 * trade dates and prepares the reference index and the fund list. Its completion shows and sorts
 * the cells, then starts the net-value load, which fills one value list per cell and posts a
 * message after each fund. On that message the main thread hands the finished lists to their
 * cells. RunningTask is the one load in flight, and a completion for any other task is ignored.
 * StoreMayHaveChanged restarts the chain when the store's dates have moved on. The query tool
 * offers dates at once and adds the funds after they load.
 */
#include "plugins/trust/frm_FundEx.h"

#include "platform/com/safecall.h"
#include "platform/ui/messages.h"
#include "plugins/trust/un_FundBoardLayout.h"
#include "qx2base/frames/un_QueryToolControlHelper.h"
#include "qx2base/interfaces/vknQuery_TLB.h"
#include "qx2base/routines/un_MatchInitial.h"
#include "qxPublic/un_CommonQueryToolProcessor.h"
#include "qxPublic/un_qx2PluginMain.h"

#include <QActionGroup>
#include <QMenu>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <climits>

// What the fund load works with (looked up on the main thread) and what it
// gives: the date server of every trade date, the prepared fund list and the
// index records.
struct TfrmFundEx::FundLoad {
  qxcom::ComPtr<Iqx2tools> Tools;
  qxcom::ComPtr<IQuoteEnum> Index;
  qxcom::ComPtr<Iqx2FundEnum> Funds;
  qxcom::ComPtr<Iqx2DateServer> Dates;
};

// The net-value load fills value lists of its own, one per fund in the
// board's order, and counts the filled ones last (release): the board takes
// a list only once it is counted.
struct TfrmFundEx::NetValueLoad {
  qxcom::ComPtr<Iqx2FundNetValueEnum> Source;
  std::vector<int32_t> Dates;
  std::vector<std::pair<int32_t, qxcom::ComPtr<Iqx2ValueEnum>>> Funds;
  std::atomic<size_t> Filled{0};
};

TfrmFundEx::TfrmFundEx() = default;

TfrmFundEx::~TfrmFundEx() = default;

void TfrmFundEx::DoCreate() {
  TfrmQXBase::DoCreate();
  Board_ = new TFundBoardView(this);
  FrameLayout()->addWidget(Board_);
  CreatePopupMenu();
  QueryControls_ = std::make_unique<Tqx2QueryToolControls>();
  QueryControls_->Add(Board_);
  // The query controls call back before each query, to build or extend the processors, and after
  // it, to act on the chosen answer.
  QueryControls_->OnBeforeQuery = [this](QObject*) { PrepareQueryTool(); };
  QueryControls_->OnQueryDone = [this](QObject*) { QueryToolResult(); };
}

void TfrmFundEx::CreatePopupMenu() {
  PopupMenu1 = new QMenu(this);
  auto* order = new QActionGroup(PopupMenu1);
  N1 = PopupMenu1->addAction(QStringLiteral("代码序"));
  QAction* N2 = PopupMenu1->addAction(QStringLiteral("名称序"));
  for (QAction* action : {N1, N2}) {
    action->setCheckable(true);
    order->addAction(action);
    // Both order actions call SortItems, which reads only N1. The action group is exclusive by
    // default, so exactly one of the two stays checked.
    connect(action, &QAction::triggered, this, [this] { SortItems(); });
  }
  N1->setChecked(true);
  PopupMenu1->addSeparator();
  mnGridVisible = PopupMenu1->addAction(QStringLiteral("叠加K线"));
  mnValueVisible = PopupMenu1->addAction(QStringLiteral("显示净值"));
  for (QAction* toggle : {mnGridVisible, mnValueVisible}) {
    toggle->setCheckable(true);
    toggle->setChecked(true);
    // Either toggle pushes the state of both to the board, so each handler sees the other's
    // current state.
    connect(toggle, &QAction::toggled, this, [this] {
      Board_->SetKlineVisible(mnGridVisible->isChecked());
      Board_->SetValueVisible(mnValueVisible->isChecked());
    });
  }
  Board_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(Board_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& At) { PopupMenu1->popup(Board_->mapToGlobal(At)); });
}

bool TfrmFundEx::DoInitialize(Iqxshell*) {
  StartFundLoad();
  return true;
}

void TfrmFundEx::DoAfterShow() {
  Board_->setFocus();
  TfrmQXBase::DoAfterShow();
}

void TfrmFundEx::StoreMayHaveChanged() {
  // No reload while a load is running or before the first fund load has finished.
  if (RunningTask || !FundsLoaded) return;
  if (!TStoreDates::Now().Replaces(LoadedDates)) return;
  // The typed answers point at the cells that go with the new load.
  if (FundProcessor && QueryControls_->CommonTool())
    qxcom::check(QueryControls_->CommonTool()->RemoveProcessor(FundProcessor.get()));
  // The fund answers point at cells that the new load replaces, so they are dropped and rebuilt at
  // the next query.
  FundProcessor.reset();
  FundsLoaded = false;
  StartFundLoad();
}

void TfrmFundEx::DoDestroy() {
  // The loads fill objects of their own: a running one is cancelled and left
  // to end alone.
  if (RunningTask && PluginMain) PluginMain->CancelTask(RunningTask.get());
  // Cancelling then resetting means the cancelled task's completion finds a different RunningTask
  // and returns without touching the window.
  RunningTask.reset();
  LoadingValues.reset();
  LoadingCells.clear();
  QueryControls_.reset();
  TfrmQXBase::DoDestroy();
}

void TfrmFundEx::StartFundLoad() {
  // Recorded before the load starts, so a download that happens during the load still counts as a
  // change later.
  LoadedDates = TStoreDates::Now();
  // The services are looked up here on the main thread; the task body only calls through them.
  FundLoad inputs{PluginService<Iqx2tools>(IID_Iqx2tools),
                  PluginService<IQuoteEnum>(IID_IQuoteEnum),
                  PluginService<Iqx2FundEnum>(IID_Iqx2FundEnum),
                  {}};
  RunningTask = NewUILoad<FundLoad>(
      this, std::move(inputs),
      [](FundLoad& Load, Tqx2baseTask&) {
        if (!Load.Tools) QXCompError(IID_Iqx2tools);
        qxcom::check(Load.Tools->CreateDateServer(Load.Dates.put()));
        if (Load.Index) {
          VARIANT dates{};
          qxcom::check(Load.Index->Get_GlobalTradeDateList(&dates));
          // The returned code is kept so the variant can be cleared before check throws on a
          // failure.
          const HRESULT loaded = Load.Dates->LoadDatesEx(dates, INT_MAX);
          VariantClear(&dates);
          qxcom::check(loaded);
          // Without an index service, the date server gets no global dates and no index is
          // prepared.
          qxcom::check(Load.Index->PrepareByID(kFundBoardIndexID));
        }
        qxcom::check(Load.Dates->Set_PageSize(60));
        qxcom::check(Load.Dates->Set_Cursor(59));
        qxcom::check(Load.Dates->MoveRange(INT_MAX));
        if (!Load.Funds) QXCompError(IID_Iqx2FundEnum);
        qxcom::check(Load.Funds->Prepare());
      },
      [this](FundLoad&& Load, Tqx2baseTask& Task) { FundLoadDone(std::move(Load), Task); });
  SubmitUITask(*RunningTask);
}

void TfrmFundEx::FundLoadDone(FundLoad&& Load, Tqx2baseTask& Task) {
  // The completion of a task that was cancelled or replaced is ignored.
  if (RunningTask.get() != &Task) return;
  RunningTask.reset();
  if (!Task.GetIsRunOk()) {
    // A cancelled load leaves the board as it is; any other failure shows that there is no data.
    if (!Task.GetIsCanceled()) Board_->ShowNoData();
    return;
  }
  Board_->ShowFunds(Load.Funds.get(), Load.Dates.get(), Load.Index.get());
  FundsLoaded = true;
  // An empty board gets no sorting and no net-value load.
  if (Board_->Items().empty()) return;
  SortItems();
  StartNetValueLoad();
}

void TfrmFundEx::SortItems() { Board_->SortItems(N1->isChecked()); }

void TfrmFundEx::StartNetValueLoad() {
  // The load is shared between the task and LoadingValues, so its lists stay alive while either
  // one still holds it, even after the window drops its share.
  auto load = std::make_shared<NetValueLoad>();
  load->Source = PluginService<Iqx2FundNetValueEnum>(IID_Iqx2FundNetValueEnum);
  load->Dates = DateServerDates(Board_->DateServer());
  LoadingCells.clear();
  CellsLoaded = 0;
  for (TFundItem* cell : Board_->Items()) {
    // Each list is sized to the date count. Funds and LoadingCells are filled in the same order,
    // so position i means the same cell in both.
    load->Funds.emplace_back(cell->FundID(), NewNetValueList(int32_t(load->Dates.size())));
    // Held through QPointer, so a cell destroyed during the load reads as null and
    // TakeLoadedValues skips it.
    LoadingCells.emplace_back(cell);
  }
  LoadingValues = load;
  RunningTask = NewUILoad<std::shared_ptr<NetValueLoad>>(
      this, std::move(load),
      [](std::shared_ptr<NetValueLoad>& Load, Tqx2baseTask& Task) {
        if (!Load->Source) QXCompError(IID_Iqx2FundNetValueEnum);
        for (size_t i = 0; i < Load->Funds.size(); ++i) {
          // Cancellation is checked between funds, so a cancelled load stops after the fund it is
          // on.
          if (Task.GetIsCanceled()) return;
          LoadFundNetValues(Load->Source.get(), Load->Funds[i].first, Load->Dates, Load->Funds[i].second.get());
          // The count is stored before the post, so the handler of message i sees at least i + 1
          // filled lists.
          Load->Filled.store(i + 1, std::memory_order_release);
          static_cast<Tqx2UITask&>(Task).PostToOwner(WM_FUND_VALUES_LOADED, intptr_t(i));
        }
      },
      [this](std::shared_ptr<NetValueLoad>&&, Tqx2baseTask& Task) { NetValueLoadDone(Task); });
  SubmitUITask(*RunningTask);
}

void TfrmFundEx::TakeLoadedValues() {
  if (!LoadingValues) return;
  // CellsLoaded is the next cell to serve. For example, with Filled at 3 and CellsLoaded at 1,
  // cells 1 and 2 take their lists and CellsLoaded ends at 3.
  const size_t filled = std::min(LoadingValues->Filled.load(std::memory_order_acquire), LoadingCells.size());
  for (; CellsLoaded < filled; ++CellsLoaded)
    if (TFundItem* cell = LoadingCells[CellsLoaded]) cell->SetNetValues(LoadingValues->Funds[CellsLoaded].second);
}

void TfrmFundEx::NetValueLoadDone(Tqx2baseTask& Task) {
  if (RunningTask.get() != &Task) return;
  RunningTask.reset();
  // Messages still queued will find LoadingValues reset and do nothing, so the remaining lists are
  // taken here first.
  TakeLoadedValues();
  LoadingValues.reset();
  Board_->DoRangeMoved();
}

bool TfrmFundEx::event(QEvent* Event) {
  const qxui::WindowMessageEvent* message = qxui::windowMessage(Event);
  // Every other event goes to the base class.
  if (!message || message->msg != WM_FUND_VALUES_LOADED) return TfrmQXBase::event(Event);
  TakeLoadedValues();
  return true;
}

// The date answers are offered from the first query on; the funds join once
// their list has loaded, so that typing early does not leave them out.
void TfrmFundEx::PrepareQueryTool() {
  // The common tool is made once per window, with the date processor at priority 1.
  if (!QueryControls_->CommonTool()) {
    const auto tool = PluginService<IvknQueryTool>(IID_IvknQueryTool);
    if (!tool) return;
    if (const auto dates = PluginService<Iqx2DateQueryProcessor>(IID_Iqx2DateQueryProcessor))
      qxcom::check(tool->AddProcessor(dates.get(), 1));
    QueryControls_->SetCommonQueryTool(tool.get());
  }
  // The fund processor is added once, at the first query after the funds have loaded.
  if (FundProcessor || !FundsLoaded) return;
  FundProcessor = qxcom::ComPtr<TSimpleTextQueryToolProcessor>(new TSimpleTextQueryToolProcessor);
  FundProcessor->Caption = u"基金";
  for (TFundItem* cell : Board_->Items()) {
    const std::u16string code = cell->Code().toStdU16String(), name = cell->Name().toStdU16String();
    TSimpleTextItem* item = FundProcessor->AddItem(code + u" " + name);
    item->AddMatchText(code);
    item->AddMatchText(name);
    item->AddMatchText(GetPYCode(name));
    // Data carries the cell pointer that QueryToolResult casts back.
    item->Data = cell;
  }
  qxcom::check(QueryControls_->CommonTool()->AddProcessor(FundProcessor.get(), 0));
}

void TfrmFundEx::QueryToolResult() {
  IvknQueryTool* tool = QueryControls_->CommonTool();
  if (!tool) return;
  qxcom::ComPtr<IvknQueryProcessor> chosen;
  int32_t index = -1;
  qxcom::check(tool->Get_SelectedProcessor(chosen.put()));
  qxcom::check(tool->Get_SelectedIndex(&index));
  if (!chosen) return;
  // A date answer moves the board's date range, provided the board has a date server.
  if (const auto dates = chosen.as<Iqx2DateQueryProcessor>(IID_Iqx2DateQueryProcessor)) {
    if (!Board_->DateServer()) return;
    int32_t date = 0;
    qxcom::check(dates->GetItemDate(index, &date));
    qxcom::check(Board_->DateServer()->MoveRangeToDate(date));
    return;
  }
  // Answers from any processor other than this window's fund processor are ignored.
  if (!FundProcessor || chosen.get() != static_cast<IvknQueryProcessor*>(FundProcessor.get())) return;
  const TSimpleTextItem* item = FundProcessor->GetResult(index);
  if (!item || !item->Data) return;
  auto* cell = static_cast<TFundItem*>(item->Data);
  Board_->ensureWidgetVisible(cell);
  Board_->SelectItem(cell);
}
