#include "plugins/pulse/un_AliveSpotCalc.h"

#include "platform/ui/dialogs.h"
#include "platform/ui/main_thread_queue.h"
#include "platform/ui/messages.h"
#include "platform/ui/rounding.h"
#include "qx2base/interfaces/IndicatorPackRecords.h"
#include "qx2base/interfaces/VKNCOMInterface_TLB.h"
#include "qxPublic/un_qx2PluginMain.h"

#include <QApplication>

#include <algorithm>

TAliveSpotIndexCalcList* AliveSpotCalcList = nullptr;

namespace {

const char16_t* const kIndexes[] = {kPauseIndicatorName, kMARIndicatorName, kBPRIndicatorName, kSSTIndicatorName};

// The task's progress to the relay; private to it.
constexpr uint32_t kProgressMessage = qxui::WM_USER + 1;

bool AskCancelInAMessageBox() {
  return qxui::messageBox(QApplication::activeWindow(), QStringLiteral("确信要取消活点地图指标计算吗？"),
                          QStringLiteral("确认"),
                          qxui::MB_YESNO | qxui::MB_ICONQUESTION | qxui::MB_DEFBUTTON2) == qxui::IDYES;
}

}  // namespace

std::function<bool()> TAliveSpotIndexCalcList::AskCancel = AskCancelInAMessageBox;

TAliveSpotIndexCalcList& TAliveSpotIndexCalcList::Instance() {
  if (!AliveSpotCalcList) {
    AliveSpotCalcList = new TAliveSpotIndexCalcList;
    AliveSpotCalcList->AddRef();  // the reference the pointer stands for
  }
  return *AliveSpotCalcList;
}

TAliveSpotIndexCalcList::TAliveSpotIndexCalcList() = default;

TAliveSpotIndexCalcList::~TAliveSpotIndexCalcList() {
  if (AliveSpotCalcList == this) AliveSpotCalcList = nullptr;
  Frames.clear();
  DropBox(true);
}

void TAliveSpotIndexCalcList::Register(QObject* Frame) {
  if (std::find(Frames.begin(), Frames.end(), Frame) == Frames.end()) Frames.emplace_back(Frame);
  if (!Box) {
    Box = PluginMain->QueryService<Iqx2ProgressMessageBox>(IID_Iqx2ProgressMessageBox);
    if (Box) qxcom::check(Box->Set_Event(this));
  }
  if (Box) {
    qxcom::check(Box->Set_Delay(0));
    qxcom::check(Box->Set_AutoClose(VARIANT_FALSE));
    qxcom::check(Box->Set_Text(qxcom::WideString(u"正在计算活点地图指标，请稍候...").get()));
    qxcom::check(Box->Show());
  }
  if (Task) return;  // a frame registering while a task runs joins it
  // The services are asked for here, on the main thread; the stock table
  // each time, as a download since the last calculation may have reloaded it.
  const auto calculators = PluginService<Iqx2CalculatorEnum>(IID_Iqx2CalculatorEnum);
  const auto stocks = calculators ? PluginService<IStkIDs>(IID_IStkIDs) : qxcom::ComPtr<IStkIDs>();
  // A plain task: its end comes to this list, which holds itself until then,
  // and reaches the frames still there only as posted messages.
  Task = qxcom::ComPtr<Tqx2baseTask>(new Tqx2baseTask(
      0, [this, calculators, stocks](Tqx2baseTask*) { Calculate(calculators, stocks); },
      [this](Tqx2baseTask* Sender) { CalculationDone(Sender); }, false));
  const qxcom::ComPtr<Tqx2baseTask> task = Task;
  // Without a task manager the calculation runs now, so that its end always
  // comes (the box closes and the frames hear of it).
  if (!PluginMain->SubmitTask(task->Getqx2ThreadTask().get(), 0)) task->RunInCurrentThread();
}

void TAliveSpotIndexCalcList::Unregister(QObject* Frame) {
  const auto found = std::find(Frames.begin(), Frames.end(), Frame);
  if (found == Frames.end()) return;
  Frames.erase(found);
  if (!Frames.empty()) return;
  Cancelled = true;
  DropBox(false);
  if (!Task || Task->GetIsCanceled()) GiveUpSelf();
}

HRESULT TAliveSpotIndexCalcList::OnShow(Iqx2MessageBox*) { return S_OK; }

HRESULT TAliveSpotIndexCalcList::OnClick(Iqx2MessageBox*) {
  return safeCall([&] {
    const qxcom::ComPtr<TAliveSpotIndexCalcList> keep(this);
    if (AskCancel()) Cancelled = true;
  });
}

HRESULT TAliveSpotIndexCalcList::OnCanClose(Iqx2MessageBox*, VARIANT_BOOL*) { return S_OK; }

HRESULT TAliveSpotIndexCalcList::OnClose(Iqx2MessageBox*) { return S_OK; }

void TAliveSpotIndexCalcList::Calculate(const qxcom::ComPtr<Iqx2CalculatorEnum>& Calculators,
                                        const qxcom::ComPtr<IStkIDs>& Stocks) {
  if (!Calculators) QXCompError(IID_Iqx2CalculatorEnum);
  qxcom::ComPtr<Iqx2Calculator> calculator;
  qxcom::check(Calculators->CreateCalculator(calculator.put()));
  if (!calculator) QXCompError(IID_Iqx2Calculator);
  if (!Stocks) QXCompError(IID_IStkIDs);
  int32_t count = 0;
  qxcom::check(Stocks->Get_Count(&count));
  std::vector<qxcom::WideString> indexes(std::begin(kIndexes), std::end(kIndexes));
  for (int32_t i = 0; i < count && !Cancelled; ++i) {
    int32_t id = 0;
    qxcom::check(Stocks->Get_StockID(i, &id));
    qxcom::check(calculator->Reset());
    qxcom::check(calculator->Set_StockID(id));
    for (const auto& index : indexes) qxcom::check(calculator->AddIndex(index.get()));
    qxcom::check(calculator->Calculate());
    ReportProgress(qxui::MulDiv(i + 1, 100, count));
  }
}

void TAliveSpotIndexCalcList::ReportProgress(int Percent) {
  if (qxui::onMainThread()) {
    if (Box) Box->Set_Progress(Percent);
    return;
  }
  // A window message, not a queued functor: it reaches the main thread
  // through a lock ThreadSanitizer follows, and a list gone meanwhile (the
  // relay with it) gets nothing.
  qxui::postMessage(&MainThread, kProgressMessage, Percent);
}

bool TAliveSpotIndexCalcList::TProgressRelay::event(QEvent* Event) {
  const qxui::WindowMessageEvent* message = qxui::windowMessage(Event);
  if (!message || message->msg != kProgressMessage) return QObject::event(Event);
  if (List.Box) List.Box->Set_Progress(int32_t(message->wParam));
  return true;
}

void TAliveSpotIndexCalcList::CalculationDone(Tqx2baseTask* Finished) {
  const qxcom::ComPtr<TAliveSpotIndexCalcList> keep(this);
  Task.reset();
  DropBox(true);
  const bool done = Finished->GetIsRunOk();
  if (!done) PluginMain->ShowMessage(u"计算活点地图指标出现未曾预料的错误", 0);
  const intptr_t wParam = done && !Cancelled ? 1 : 0;
  for (const QPointer<QObject>& frame : Frames)
    if (frame) qxui::postMessage(frame, WM_AS_CALC_DONE, wParam, 0);
  GiveUpSelf();
}

void TAliveSpotIndexCalcList::DropBox(bool Close) {
  if (!Box) return;
  const auto box = std::move(Box);
  box->Set_Event(nullptr);
  if (Close) box->Close();
}

void TAliveSpotIndexCalcList::GiveUpSelf() {
  if (!SelfHeld) return;
  SelfHeld = false;
  if (AliveSpotCalcList == this) AliveSpotCalcList = nullptr;
  Release();
}
