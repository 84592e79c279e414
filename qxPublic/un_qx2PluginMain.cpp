/*
 * Implements the plug-in object and the entry that the host calls. VKNQueryInterface makes the
 * single TqxPluginMain on first use and passes each identifier to AnswerEntry, which answers the
 * plug-in interfaces itself, then tries the exported services, then the registration record's
 * factory. The host then drives Initialize, MainFormCreated, AllPluginsInitialized and Finalize,
 * and each one forwards to the record's hooks inside safeCall. Lookups use two locked interface
 * lists: Services for this plug-in's own lookups and ExportedServices for what the host may ask
 * for. Both lists are emptied in Finalize and again in the destructor.
 */
#include "qxPublic/un_qx2PluginMain.h"

#include "platform/os/clock.h"
#include "platform/os/paths.h"
#include "qx2base/frames/dlg_resGlobal.h"
#include "qx2base/frames/un_ClientFrame.h"
#include "qx2base/objects/un_DispatchedObject.h"

#include <cstdarg>
#include <cstdio>
#include <exception>
#include <utility>

TqxPluginMain* PluginMain = nullptr;

void ReportServiceLookupOffMainThread() {
  qWarning("a plug-in service was asked for off the main thread; the task body gets no answer");
}

// A function-local static, so the record exists before any namespace-scope registration object in
// another file fills it, whatever the order of static initialisation.
Tqx2PluginInitData& PluginInitData() {
  static Tqx2PluginInitData data;
  return data;
}

// This replaces the whole record, so a later registration overwrites an earlier one.
Tqx2PluginRegistration::Tqx2PluginRegistration(Tqx2PluginInitData Data) { PluginInitData() = std::move(Data); }

// ---- interface lists ----

void TInterfaceList::Add(IUnknown* Intf) {
  std::lock_guard guard(Lock);
  Items.emplace_back(Intf);
}

// Pointers are compared raw, so the same object reached through a different interface pointer
// counts as a new entry.
bool TInterfaceList::AddUnique(IUnknown* Intf) {
  std::lock_guard guard(Lock);
  for (const auto& item : Items)
    if (item.get() == Intf) return false;
  Items.emplace_back(Intf);
  return true;
}

bool TInterfaceList::Find(const GUID& IID, qxcom::ComPtr<IUnknown>& Intf) const {
  std::lock_guard guard(Lock);
  for (const auto& item : Items) {
    // Intf is reset before each QueryInterface, so a failed call leaves no reference from an
    // earlier item; only S_OK counts as an answer.
    Intf.reset();
    if (item->QueryInterface(IID, Intf.putVoid()) == S_OK) return true;
  }
  Intf.reset();
  return false;
}

void TInterfaceList::Clear() {
  std::vector<qxcom::ComPtr<IUnknown>> released;
  {
    std::lock_guard guard(Lock);
    released.swap(Items);
  }
  // Released outside the lock: a release may call back into the plug-in.
}

// ---- the plug-in object ----

namespace {

HRESULT handOut(IUnknown* Object, IUnknown** Intf) {
  // Adds the reference that the caller receives through the out parameter.
  Object->AddRef();
  *Intf = Object;
  return S_OK;
}

std::string vformat(const char* Format, va_list Args) {
  va_list copy;
  va_copy(copy, Args);
  // The first call only measures, on a copy, because a va_list cannot be read twice. For "%d" with
  // 42 the length is 2, and the buffer of 3 holds the terminator, which pop_back then removes. A
  // negative result (format error) or a zero result gives an empty string.
  const int length = std::vsnprintf(nullptr, 0, Format, copy);
  va_end(copy);
  if (length <= 0) return {};
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), Format, Args);
  text.pop_back();
  return text;
}

}  // namespace

// The frequency is read once so that StopStopwatch can turn ticks into seconds.
TqxPluginMain::TqxPluginMain() : CounterFrequency(qxos::highResFrequency()) {}

TqxPluginMain::~TqxPluginMain() {
  // OnDestroy runs while the services are still held, and its exceptions are reported rather than
  // let out of the destructor.
  if (const auto& onDestroy = PluginInitData().OnDestroy) {
    try {
      onDestroy(this);
    } catch (...) {
      ApplicationHandleException(std::current_exception());
    }
  }
  Services.Clear();
  ExportedServices.Clear();
  // The global is cleared only if it still points here; the entry then makes a new object on its
  // next call.
  if (PluginMain == this) PluginMain = nullptr;
  if (HostLog) {
    const std::string line = qxos::modulePath(&PluginMain) + "'s PluginMain destroied";
    HostLog->Log(qxcom::WideString::fromUtf8(line).get());
  }
}

HRESULT TqxPluginMain::AnswerEntry(const GUID& IID, IUnknown** Intf) {
  const bool hasID = !PluginInitData().PluginID.empty();
  // A record with a PluginID answers Iqx2Plugin3 and refuses Iqx2Plugin2, and one without answers
  // only Iqx2Plugin2, so the host sees exactly one of the two.
  if (IID == IID_Iqx2Plugin2) return hasID ? E_NOINTERFACE : handOut(static_cast<Iqx2Plugin2*>(this), Intf);
  if (IID == IID_Iqx2Plugin3) return hasID ? handOut(static_cast<Iqx2Plugin3*>(this), Intf) : E_NOINTERFACE;
  qxcom::ComPtr<IUnknown> answer;
  // Exported services come before the record's factory, so a published service wins over one the
  // factory would make.
  if (ExportedServices.Find(IID, answer)) {
    *Intf = answer.detach();
    return S_OK;
  }
  const auto& onQueryInterface = PluginInitData().OnQueryInterface;
  if (!onQueryInterface || !onQueryInterface(IID, answer)) return E_NOINTERFACE;
  *Intf = answer.detach();
  return S_OK;
}

HRESULT TqxPluginMain::GetTypeInfoCount(uint32_t* Count) {
  if (!Count) return E_POINTER;
  *Count = 0;
  return S_OK;
}

HRESULT TqxPluginMain::GetTypeInfo(uint32_t, uint32_t, void**) { return E_NOTIMPL; }

HRESULT TqxPluginMain::GetIDsOfNames(REFIID, char16_t**, uint32_t, uint32_t, int32_t*) { return E_NOTIMPL; }

HRESULT TqxPluginMain::Invoke(int32_t, REFIID, uint32_t, uint16_t, void*, VARIANT*, void*, uint32_t*) {
  return E_NOTIMPL;
}

HRESULT TqxPluginMain::Initialize(Iqx2AppContext* AppContext) {
  return qxcom::safeCall([&] {
    // The context is also added to Services so that later lookups find it directly. A null context
    // is skipped by AddService and leaves Host empty, which skips the log lookup.
    Host = qxcom::ComPtr<Iqx2AppContext>(AppContext);
    AddService(AppContext);
    if (Host) {
      qxcom::ComPtr<IUnknown> log;
      VARIANT_BOOL found = VARIANT_FALSE;
      qxcom::check(Host->QueryService(IID_IqxLog, log.put(), &found));
      if (found && log) {
        // The host was asked for IID_IqxLog, so the reference it returned is adopted as IqxLog
        // without another AddRef.
        HostLog = qxcom::ComPtr<IqxLog>::attach(static_cast<IqxLog*>(log.detach()));
        AddService(HostLog.get());
      }
    }
    const Tqx2PluginInitData& data = PluginInitData();
    // The hooks run after Host and HostLog are set, so OnInitialize can already use services.
    if (data.OnInitialize) data.OnInitialize(AppContext);
    if (data.UseResourceDialog) GetResourceDialog();
  });
}

HRESULT TqxPluginMain::Finalize() {
  return qxcom::safeCall([&] {
    if (PluginInitData().UseResourceDialog) ReleaseResourceDialog();
    // Drops the task manager and every service reference while the host is still up; a later
    // HasThreadTaskManager would look the manager up again.
    TaskManager.reset();
    Services.Clear();
    ExportedServices.Clear();
  });
}

HRESULT TqxPluginMain::MainFormCreated() {
  return qxcom::safeCall([&] {
    if (const auto& hook = PluginInitData().OnMainFormCreated) hook();
  });
}

HRESULT TqxPluginMain::AllPluginsInitialized() {
  return qxcom::safeCall([&] {
    if (const auto& hook = PluginInitData().OnAllPluginsInitialized) hook();
  });
}

HRESULT TqxPluginMain::GetPluginID(const char** Result) {
  if (!Result) return E_POINTER;
  *Result = PluginInitData().PluginID.c_str();
  return S_OK;
}

HRESULT TqxPluginMain::GetPluginCaption(const char** Result) {
  if (!Result) return E_POINTER;
  *Result = PluginInitData().PluginCaption.c_str();
  return S_OK;
}

// ---- services ----

bool TqxPluginMain::QueryService(const GUID& IID, qxcom::ComPtr<IUnknown>& Intf, bool Keep) {
  // An answer from the record's factory is never added to Services, so the factory is asked again
  // on each lookup. A failing host call raises through check rather than returning false.
  Intf.reset();
  if (Services.Find(IID, Intf)) return true;
  const auto& onQueryInterface = PluginInitData().OnQueryInterface;
  if (onQueryInterface && onQueryInterface(IID, Intf)) return true;
  Intf.reset();
  if (!Host) return false;
  VARIANT_BOOL found = VARIANT_FALSE;
  qxcom::check(Host->QueryService(IID, Intf.put(), &found));
  if (!found) {
    Intf.reset();
    return false;
  }
  if (Keep) AddService(Intf.get());
  return true;
}

void TqxPluginMain::AddService(IUnknown* Intf) {
  if (Intf) Services.AddUnique(Intf);
}

void TqxPluginMain::PublishService(IUnknown* Intf) {
  if (!Intf) return;
  Services.Add(Intf);
  ExportedServices.Add(Intf);
}

// ---- tasks ----

bool TqxPluginMain::HasThreadTaskManager() {
  // The manager is cached once found; while there is none, the lookup repeats on each call.
  if (!TaskManager) TaskManager = QueryService<Iqx2ThreadTaskManager>(IID_Iqx2ThreadTaskManager);
  return static_cast<bool>(TaskManager);
}

bool TqxPluginMain::SubmitTask(Iqx2ThreadTask* Task, int32_t Priority) {
  if (!HasThreadTaskManager()) return false;
  // The priority holds for this thread's next AddTask alone, which takes it
  // whether it accepts the task or not.
  if (Priority > 0) qxcom::check(TaskManager->SetTaskPriority(Priority));
  // A manager that drains or has stopped (the application ends) refuses it.
  return SUCCEEDED(TaskManager->AddTask(Task));
}

void TqxPluginMain::CancelTask(Iqx2ThreadTask* Task) {
  // Without a manager, the task is told directly to cancel itself.
  if (HasThreadTaskManager())
    qxcom::check(TaskManager->CancelTask(Task));
  else
    qxcom::check(Task->tm_CancelTask());
}

// ---- log and messages ----

void TqxPluginMain::Log(std::string_view Text) {
  // A failing call on the host log raises through check.
  if (HostLog) qxcom::check(HostLog->Log(qxcom::WideString::fromUtf8(Text).get()));
}

void TqxPluginMain::LogFmt(const char* Format, ...) {
  va_list args;
  va_start(args, Format);
  const std::string text = vformat(Format, args);
  va_end(args);
  WriteStdOut(text);
}

void TqxPluginMain::WriteStdOut(std::string_view Text) {
  if (Text.empty()) return;
  std::fwrite(Text.data(), 1, Text.size(), stdout);
  // The flush pushes each piece of text out before the call returns.
  std::fflush(stdout);
}

bool TqxPluginMain::ShowMessage(std::u16string_view Text, int32_t DelaySeconds, Iqx2MessageBoxEvent* Event) {
  const auto box = QueryService<Iqx2MessageBox>(IID_Iqx2MessageBox);
  if (!box) return false;
  // Only a positive delay sets the delay and auto-close; 0 or less leaves the box's own settings.
  if (DelaySeconds > 0) {
    qxcom::check(box->Set_Delay(DelaySeconds));
    qxcom::check(box->Set_AutoClose(VARIANT_TRUE));
  }
  qxcom::check(box->Set_Text(qxcom::WideString(Text).get()));
  if (Event) qxcom::check(box->Set_Event(Event));
  qxcom::check(box->Show());
  return true;
}

// ---- frames ----

void TqxPluginMain::AddFrame(TfrmQXBase* Frame, bool OwnsFrame, qxcom::ComPtr<IqxFrame>& FrameIntf) {
  // Reset first, so a missing shell leaves it null, which is the signal that ShowNewFrame checks.
  FrameIntf.reset();
  if (const auto shell = QueryService<Iqxshell>(IID_Iqxshell))
    AddNewQXFrameEx(shell.get(), Frame, OwnsFrame, FrameIntf);
}

qxcom::ComPtr<IqxFrame> TqxPluginMain::ShowNewFrame(TfrmQXBase* Frame) {
  qxcom::ComPtr<IqxFrame> frameIntf;
  AddFrame(Frame, true, frameIntf);
  // deleteLater defers the free to the event loop rather than deleting at once.
  if (!frameIntf) Frame->deleteLater();
  return frameIntf;
}

void TqxPluginMain::ShowKlineFrame(int32_t StockID, int32_t Date, const TStkIDArray& StockIDs) {
  const auto factory = QueryService<Iqx2KlineFrameFactory>(IID_Iqx2KlineFrameFactory);
  if (!factory) return;
  for (int32_t id : StockIDs) qxcom::check(factory->AddStock(id));
  qxcom::ComPtr<IqxFrame> frame;
  qxcom::check(factory->CreateFrame(Date, StockID, frame.put()));
}

std::string TqxPluginMain::GetCurrentUserName() {
  // Keep is true, so the host's user service stays in Services after the first lookup.
  const auto user = QueryService<Iqx2CurrentUser>(IID_Iqx2CurrentUser, true);
  if (!user) QXCompError(IID_Iqx2CurrentUser);
  qxcom::WideString id;
  qxcom::check(user->Get_UserID(id.put()));
  return id.toUtf8();
}

// ---- stopwatch ----

void TqxPluginMain::StartStopwatch() { StopwatchStart = qxos::highResCounter(); }

double TqxPluginMain::StopStopwatch() {
  StopwatchStop = qxos::highResCounter();
  // For example, 3,000,000 ticks at a frequency of 10,000,000 give 0.3 seconds.
  LastElapsedSeconds = static_cast<double>(StopwatchStop - StopwatchStart) / static_cast<double>(CounterFrequency);
  return LastElapsedSeconds;
}

// ---- the entry ----

extern "C" HRESULT VKNQueryInterface(GUID iid, IUnknown** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  try {
    // The object is made on the first call, whatever identifier is asked for; AnswerEntry's
    // reference is the one the host receives.
    if (!PluginMain) PluginMain = new TqxPluginMain;
    return PluginMain->AnswerEntry(iid, out);
  } catch (...) {
    // Exceptions are turned into an HRESULT, so none crosses the C entry into the host.
    return qxcom::currentExceptionToResult(IID_IUnknown);
  }
}
