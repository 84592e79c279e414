#include "plugins/trust/frm_FundEx.h"

#include "platform/com/safecall.h"
#include "platform/ui/messages.h"
#include "plugins/trust/un_FundBoardLayout.h"
#include "plugins/trust/un_FundServices.h"
#include "qx2base/frames/un_QueryToolControlHelper.h"
#include "qx2base/interfaces/vknQuery_TLB.h"
#include "qx2base/routines/un_MatchInitial.h"
#include "qxPublic/un_CommonQueryToolProcessor.h"
#include "qxPublic/un_qx2PluginMain.h"

#include <QActionGroup>
#include <QMenu>
#include <QVBoxLayout>
#include <climits>

// What the fund load works with and what it gives: the date server of every
// trade date, the prepared fund list and the index records.
struct TfrmFundEx::FundLoad {
  qxcom::ComPtr<Iqx2tools> Tools;
  qxcom::ComPtr<IQuoteEnum> Index;
  qxcom::ComPtr<Iqx2FundEnum> Funds;
  qxcom::ComPtr<Iqx2DateServer> Dates;
};

// The net-value load keeps its own references to the value lists it fills.
struct TfrmFundEx::NetValueLoad {
  qxcom::ComPtr<Iqx2FundNetValueEnum> Source;
  std::vector<int32_t> Dates;
  std::vector<std::pair<int32_t, qxcom::ComPtr<Iqx2ValueEnum>>> Cells;
};

namespace {

template <class T>
T& userData(Tqx2baseTask* Task) {
  return *static_cast<T*>(Task->GetOwnedUserData(0).get());
}

}  // namespace

TfrmFundEx::TfrmFundEx() = default;

TfrmFundEx::~TfrmFundEx() = default;

void TfrmFundEx::DoCreate() {
  TfrmQXBase::DoCreate();
  Board_ = new TFundBoardView(this);
  FrameLayout()->addWidget(Board_);
  CreatePopupMenu();
  QueryControls_ = std::make_unique<Tqx2QueryToolControls>();
  QueryControls_->Add(Board_);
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
    connect(action, &QAction::triggered, this, [this] { SortItems(); });
  }
  N1->setChecked(true);
  PopupMenu1->addSeparator();
  mnGridVisible = PopupMenu1->addAction(QStringLiteral("叠加K线"));
  mnValueVisible = PopupMenu1->addAction(QStringLiteral("显示净值"));
  for (QAction* toggle : {mnGridVisible, mnValueVisible}) {
    toggle->setCheckable(true);
    toggle->setChecked(true);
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
  TfrmQXBase::DoAfterShow();
  Board_->setFocus();
}

void TfrmFundEx::DoDestroy() {
  // The load writes into the cells' value lists: it ends before they go.
  CancelAndWait(RunningTask);
  LoadingCells.clear();
  QueryControls_.reset();
  TfrmQXBase::DoDestroy();
}

void TfrmFundEx::StartFundLoad() {
  auto load = std::make_shared<FundLoad>();
  load->Tools = PluginService<Iqx2tools>(IID_Iqx2tools);
  load->Index = PluginService<IQuoteEnum>(IID_IQuoteEnum);
  load->Funds = PluginService<Iqx2FundEnum>(IID_Iqx2FundEnum);
  const QPointer<TfrmFundEx> self(this);
  qxcom::ComPtr<Tqx2baseTask> task(new Tqx2baseTask(
      0,
      [](Tqx2baseTask* Task) {
        FundLoad& load = userData<FundLoad>(Task);
        if (!load.Tools) QXCompError(IID_Iqx2tools);
        qxcom::check(load.Tools->CreateDateServer(load.Dates.put()));
        if (load.Index) {
          VARIANT dates{};
          qxcom::check(load.Index->Get_GlobalTradeDateList(&dates));
          const HRESULT loaded = load.Dates->LoadDatesEx(dates, INT_MAX);
          VariantClear(&dates);
          qxcom::check(loaded);
          qxcom::check(load.Index->PrepareByID(kFundBoardIndexID));
        }
        qxcom::check(load.Dates->Set_PageSize(60));
        qxcom::check(load.Dates->Set_Cursor(59));
        qxcom::check(load.Dates->MoveRange(INT_MAX));
        if (!load.Funds) QXCompError(IID_Iqx2FundEnum);
        qxcom::check(load.Funds->Prepare());
      },
      [self](Tqx2baseTask* Task) {
        if (self) self->FundLoadDone(Task);
      },
      false));
  task->AddOwnedUserData(load);
  RunningTask = task;
  SubmitFundTask(task);
}

void TfrmFundEx::FundLoadDone(Tqx2baseTask* Task) {
  if (RunningTask.get() != Task) return;
  RunningTask.reset();
  if (!Task->GetIsRunOk()) {
    if (!Task->GetIsCanceled()) Board_->ShowNoData();
    return;
  }
  FundLoad& load = userData<FundLoad>(Task);
  Board_->ShowFunds(load.Funds.get(), load.Dates.get(), load.Index.get());
  FundsLoaded = true;
  if (Board_->Items().empty()) return;
  SortItems();
  StartNetValueLoad();
}

void TfrmFundEx::SortItems() { Board_->SortItems(N1->isChecked()); }

void TfrmFundEx::StartNetValueLoad() {
  auto load = std::make_shared<NetValueLoad>();
  load->Source = PluginService<Iqx2FundNetValueEnum>(IID_Iqx2FundNetValueEnum);
  load->Dates = DateServerDates(Board_->DateServer());
  LoadingCells.clear();
  for (TFundItem* cell : Board_->Items()) {
    load->Cells.emplace_back(cell->FundID(), qxcom::ComPtr<Iqx2ValueEnum>(cell->NetValues()));
    LoadingCells.emplace_back(cell);
  }
  const QPointer<TfrmFundEx> self(this);
  qxcom::ComPtr<Tqx2baseTask> task(new Tqx2baseTask(
      0,
      [self](Tqx2baseTask* Task) {
        NetValueLoad& load = userData<NetValueLoad>(Task);
        if (!load.Source) QXCompError(IID_Iqx2FundNetValueEnum);
        for (size_t i = 0; i < load.Cells.size(); ++i) {
          if (Task->GetIsCanceled()) return;
          LoadFundNetValues(load.Source.get(), load.Cells[i].first, load.Dates, load.Cells[i].second.get());
          qxui::postMessage(self, WM_FUND_VALUES_LOADED, intptr_t(i));
        }
      },
      [self](Tqx2baseTask* Task) {
        if (self) self->NetValueLoadDone(Task);
      },
      false));
  task->AddOwnedUserData(load);
  RunningTask = task;
  SubmitFundTask(task);
}

void TfrmFundEx::NetValueLoadDone(Tqx2baseTask* Task) {
  if (RunningTask.get() != Task) return;
  RunningTask.reset();
  Board_->DoRangeMoved();
}

bool TfrmFundEx::event(QEvent* Event) {
  const qxui::WindowMessageEvent* message = qxui::windowMessage(Event);
  if (!message || message->msg != WM_FUND_VALUES_LOADED) return TfrmQXBase::event(Event);
  const auto index = size_t(message->wParam);
  if (index < LoadingCells.size() && LoadingCells[index]) LoadingCells[index]->update();
  return true;
}

// The date answers are offered from the first query on; the funds join once
// their list has loaded, so that typing early does not leave them out.
void TfrmFundEx::PrepareQueryTool() {
  if (!QueryControls_->CommonTool()) {
    const auto tool = PluginService<IvknQueryTool>(IID_IvknQueryTool);
    if (!tool) return;
    if (const auto dates = PluginService<Iqx2DateQueryProcessor>(IID_Iqx2DateQueryProcessor))
      qxcom::check(tool->AddProcessor(dates.get(), 1));
    QueryControls_->SetCommonQueryTool(tool.get());
  }
  if (FundProcessor || !FundsLoaded) return;
  FundProcessor = qxcom::ComPtr<TSimpleTextQueryToolProcessor>(new TSimpleTextQueryToolProcessor);
  FundProcessor->Caption = u"基金";
  for (TFundItem* cell : Board_->Items()) {
    const std::u16string code = cell->Code().toStdU16String(), name = cell->Name().toStdU16String();
    TSimpleTextItem* item = FundProcessor->AddItem(code + u" " + name);
    item->AddMatchText(code);
    item->AddMatchText(name);
    item->AddMatchText(GetPYCode(name));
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
  if (const auto dates = chosen.as<Iqx2DateQueryProcessor>(IID_Iqx2DateQueryProcessor)) {
    if (!Board_->DateServer()) return;
    int32_t date = 0;
    qxcom::check(dates->GetItemDate(index, &date));
    qxcom::check(Board_->DateServer()->MoveRangeToDate(date));
    return;
  }
  if (!FundProcessor || chosen.get() != static_cast<IvknQueryProcessor*>(FundProcessor.get())) return;
  const TSimpleTextItem* item = FundProcessor->GetResult(index);
  if (!item || !item->Data) return;
  auto* cell = static_cast<TFundItem*>(item->Data);
  Board_->ensureWidgetVisible(cell);
  Board_->SelectItem(cell);
}
