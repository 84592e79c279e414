/*
 * Runs the single sector-indicator calculation as a UI task and keeps one shared list alive
 * through manual reference counts. Register adds a frame, shows the progress box and starts the
 * task. The task body Calculate runs wherever the task manager puts it and touches only its TRun
 * and the atomic CancelFlag. CalculationDone then runs on the main thread, posts WM_MC_CALC_DONE
 * to each frame still alive and drops the references. The calculator's progress goes through
 * RunningTask->PostToOwner to TProgressReceiver, which shows it in the box on the main thread.
 */
#include "plugins/prism/un_MagicCubeIndexCalcList.h"

#include "platform/com/bstr.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/messages.h"
#include "platform/ui/rounding.h"
#include "qx2base/interfaces/IndicatorPackRecords.h"
#include "qxPublic/un_qx2PluginMain.h"

#include <QApplication>
#include <algorithm>

namespace {

// Set by Obtain and cleared only by the destructor of the object it points to, so Current never
// answers a destroyed list.
TMagicCubeIndexCalcList* Instance = nullptr;

void log(std::string_view Text) {
  // Without a PluginMain nothing is logged.
  if (PluginMain) PluginMain->Log(Text);
}

// Hands the percentages it is sent to the box, on the main thread.
class TProgressReceiver final : public QObject {
 public:
  explicit TProgressReceiver(std::function<void(int Percent)> Show) : Show(std::move(Show)) {}

 protected:
  bool event(QEvent* Event) override {
    const qxui::WindowMessageEvent* message = qxui::windowMessage(Event);
    // Only WM_MC_CALC_PROGRESS is taken here; every other event, other window messages included,
    // gets QObject's default handling.
    if (!message || message->msg != WM_MC_CALC_PROGRESS) return QObject::event(Event);
    Show(int(message->wParam));
    return true;
  }

 private:
  // Const and set once, so the receiver always forwards to the list that built it.
  const std::function<void(int Percent)> Show;
};

}  // namespace

// One calculation: the services it needs, looked up on the main thread, and
// the error it ended with.
struct TMagicCubeIndexCalcList::TRun {
  // Looked up in Register on the main thread and moved into the run; Calculate checks each for
  // null before using it.
  qxcom::ComPtr<ISectorPackEnum> Packs;
  qxcom::ComPtr<Iqx2CalculatorEnum> Calculators;
  // Empty unless Calculate caught an exception; CalculationDone logs it.
  std::string Error;
};

TMagicCubeIndexCalcList::TMagicCubeIndexCalcList()
    : Receiver(std::make_unique<TProgressReceiver>([this](int Percent) {
        // The callback captures this and shows progress only while a box is held, because OnClose
        // or dropBox may already have let it go.
        if (Box) qxcom::check(Box->Set_Progress(Percent));
      })) {}

TMagicCubeIndexCalcList* TMagicCubeIndexCalcList::Current() { return Instance; }

TMagicCubeIndexCalcList* TMagicCubeIndexCalcList::Obtain() {
  if (!Instance) Instance = new TMagicCubeIndexCalcList;
  return Instance;
}

// Handed out by reference, so a caller may replace the question. The default shows Yes/No with the
// second button as default and answers true only for Yes.
std::function<bool()>& TMagicCubeIndexCalcList::ConfirmCancel() {
  static std::function<bool()> ask = [] {
    return qxui::messageBox(QApplication::activeWindow(), QStringLiteral("确信要取消指标计算吗？"),
                            QStringLiteral("确认"),
                            qxui::MB_YESNO | qxui::MB_ICONQUESTION | qxui::MB_DEFBUTTON2) == qxui::IDYES;
  };
  return ask;
}

TMagicCubeIndexCalcList::~TMagicCubeIndexCalcList() {
  // Only when Instance still points here, so a later Obtain builds a fresh list.
  if (Instance == this) Instance = nullptr;
  Listeners.clear();
  dropBox(true);
}

void TMagicCubeIndexCalcList::Register(QObject* Frame) {
  const qxcom::ComPtr<TMagicCubeIndexCalcList> self(this);  // an inline run may release the rest
  // A frame is listed once. A repeat Register shows the box again and may start a run, but takes
  // no second reference, so one Unregister balances it.
  if (std::find(Listeners.begin(), Listeners.end(), Frame) == Listeners.end()) {
    Listeners.emplace_back(Frame);
    AddRef();
  }
  // The box is looked up once and kept. Each registration resets its text, delay, auto-close and
  // event sink, and shows it again.
  if (!Box && PluginMain) Box = PluginMain->QueryService<Iqx2ProgressMessageBox>(IID_Iqx2ProgressMessageBox);
  if (Box) {
    qxcom::check(Box->Set_Text(qxcom::WideString(u"正在计算产业魔方指标，请稍候...").get()));
    qxcom::check(Box->Set_Delay(0));
    qxcom::check(Box->Set_AutoClose(VARIANT_FALSE));
    // Makes this list the box's event sink, so clicks and closing reach OnClick and OnClose.
    qxcom::check(Box->Set_Event(static_cast<Iqx2MessageBoxEvent*>(this)));
    qxcom::check(Box->Show());
  }
  // A frame arriving while a run is under way joins it and gets the same WM_MC_CALC_DONE.
  if (RunningTask) return;
  CancelFlag = 0;
  log("开始计算产业魔方指标");
  // Receiver is the task's owner, which is where PostToOwner in OnProgress delivers. The body
  // lambda only calls Calculate; the completion lambda passes the finished run to CalculationDone.
  RunningTask = NewUILoad<TRun>(
      Receiver.get(),
      {PluginService<ISectorPackEnum>(IID_ISectorPackEnum),
       PluginService<Iqx2CalculatorEnum>(IID_Iqx2CalculatorEnum, true),
       {}},
      [this](TRun& Run, Tqx2baseTask&) { Calculate(Run); },
      [this](TRun&& Run, Tqx2baseTask& Task) { CalculationDone(Run, Task); });
  // Balanced by the final Release in CalculationDone.
  AddRef();  // the task's
  // Without a task manager the calculation runs here.
  SubmitUITask(*RunningTask);
}

void TMagicCubeIndexCalcList::Unregister(QObject* Frame) {
  const auto found = std::find(Listeners.begin(), Listeners.end(), Frame);
  // A frame that is not listed changes nothing, so an extra Unregister takes no reference.
  if (found == Listeners.end()) return;
  Listeners.erase(found);
  // Only the last frame leaving sets the flag the calculator reads through Get_Canceled.
  if (Listeners.empty()) CancelFlag = 1;
  // The box is detached from this list but not closed.
  dropBox(false);
  // The frame's reference; it is the last one when no task holds the list.
  Release();
}

void TMagicCubeIndexCalcList::dropBox(bool Close) {
  if (!Box) return;
  // Box is emptied before the box is touched, and its event sink is cleared before any Close, so
  // this list stops answering that box.
  const qxcom::ComPtr<Iqx2ProgressMessageBox> box = std::move(Box);
  box->Set_Event(nullptr);
  if (Close) box->Close();
}

// The task's body: touches only the run, and the cancel flag the calculator asks for.
void TMagicCubeIndexCalcList::Calculate(TRun& Run) {
  try {
    if (!Run.Packs) QXCompError(IID_ISectorPackEnum);
    if (!Run.Calculators) QXCompError(IID_Iqx2CalculatorEnum);
    qxcom::ComPtr<Iqx2SectorCalculator> calculator;
    qxcom::check(Run.Calculators->CreateSectorCalculator(calculator.put()));
    if (!calculator) QXCompError(IID_Iqx2SectorCalculator);
    int32_t count = 0;
    // Refresh answers the pack count; each pack's GUID is added to the calculator in index order.
    qxcom::check(Run.Packs->Refresh(&count));
    for (int32_t i = 0; i < count; ++i) {
      qxcom::ComPtr<ISectorPack> pack;
      qxcom::check(Run.Packs->Get_Item(i, pack.put()));
      GUID id{};
      qxcom::check(pack->Get_Guid(&id));
      qxcom::check(calculator->AddSectorPack(id));
    }
    for (const char16_t* index : {kSectorDARIndicatorName, kSectorMFIndicatorName})
      qxcom::check(calculator->AddIndex(qxcom::WideString(index).get()));
    // The sink is set only around Calculate and cleared before the result is checked, so a failed
    // calculation does not leave the calculator holding this list.
    qxcom::check(calculator->Set_ProgressEvent(static_cast<IProgressEvent*>(this)));
    const HRESULT calculated = calculator->Calculate();
    calculator->Set_ProgressEvent(nullptr);
    qxcom::check(calculated);
  } catch (const std::exception& error) {
    // Only std::exception is caught; its text is kept for CalculationDone.
    Run.Error = error.what();
  }
}

void TMagicCubeIndexCalcList::CalculationDone(const TRun& Run, const Tqx2baseTask& Task) {
  if (!Run.Error.empty()) log("计算产业魔方指标错误：" + Run.Error);
  log("计算产业魔方指标完毕");
  // Reset before the frames are told, so Running() is false from here on and a later Register
  // starts a new run.
  RunningTask.reset();
  // WParam is 1 only for tsDone; any other final state sends 0.
  const intptr_t succeeded = Task.GetTaskState() == Tqx2CustomTask::tsDone ? 1 : 0;
  for (const QPointer<QObject>& listener : std::vector<QPointer<QObject>>(Listeners)) {
    // A destroyed frame's QPointer is null, so it gets no message, but its reference is still
    // released.
    if (listener) qxui::postMessage(listener, WM_MC_CALC_DONE, succeeded, 0);
    Release();  // the listener's; the object lives on while the task holds its own
  }
  dropBox(true);
  Release();  // the task's
}

HRESULT TMagicCubeIndexCalcList::OnShow(Iqx2MessageBox*) { return S_OK; }

// A click after cancelling is ignored. self keeps the list alive while the modal question runs its
// own event loop, in which the task may finish and release its references.
HRESULT TMagicCubeIndexCalcList::OnClick(Iqx2MessageBox*) {
  return safeCall([&] {
    if (Canceled()) return;
    const qxcom::ComPtr<TMagicCubeIndexCalcList> self(this);
    if (ConfirmCancel()()) CancelFlag = 1;
  });
}

// CanClose is not written.
HRESULT TMagicCubeIndexCalcList::OnCanClose(Iqx2MessageBox*, VARIANT_BOOL*) { return S_OK; }

HRESULT TMagicCubeIndexCalcList::OnClose(Iqx2MessageBox*) {
  return safeCall([&] {
    // A close by the user cancels without asking, and the released box no longer gets progress.
    Box.reset();
    CancelFlag = 1;
  });
}

HRESULT TMagicCubeIndexCalcList::OnBegin(BSTR) { return S_OK; }
HRESULT TMagicCubeIndexCalcList::OnEnd(BSTR) { return S_OK; }

// From the calculator, on the thread that runs the calculation: the box is the
// main thread's, so the percentage goes there through the task.
HRESULT TMagicCubeIndexCalcList::OnProgress(int32_t Position, int32_t Total, BSTR, BSTR) {
  return safeCall([&] {
    // Total 0 is skipped, so there is no division by zero. Position 37 of Total 148 posts 25.
    if (RunningTask && Total > 0) RunningTask->PostToOwner(WM_MC_CALC_PROGRESS, qxui::MulDiv(Position, 100, Total));
  });
}

HRESULT TMagicCubeIndexCalcList::Get_Canceled(int32_t* Result) {
  if (!Result) return E_POINTER;
  *Result = Canceled() ? 1 : 0;
  return S_OK;
}

// The calculator cannot change the flag; the value is ignored.
HRESULT TMagicCubeIndexCalcList::Set_Canceled(int32_t) { return S_OK; }
