// The plug-in side of the host contract, linked into every view plug-in: the
// entry VKNQueryInterface, the one plug-in object TqxPluginMain that answers
// the host's start and stop calls, and the services the plug-in's own code
// uses everywhere (service lookup through the host, tasks, log, hint boxes,
// frames of the main window).
//
// What makes a plug-in itself is its registration record, which its entry
// file fills when the library loads:
//
//   const Tqx2PluginRegistration Registration({
//       .OnQueryInterface = AnswerFactories,
//       .OnMainFormCreated = AddMenus,
//       .PluginID = QXPLUGIN_qxchart.Id,
//       .PluginCaption = QXPLUGIN_qxchart.Caption,
//   });
//
// (every field has a default, so a record names only what it sets).
//
// Every plug-in keeps its own copy of this unit (hidden visibility, only the
// entry exported), so PluginMain and the record are the plug-in's own.
#pragma once

#include "platform/com/qxcom.h"
#include "platform/ui/main_thread_queue.h"
#include "qx2base/frames/frm_QXBase.h"
#include "qx2base/interfaces/qxhost50_TLB.h"
#include "qx2base/interfaces/qxhostTask_TLB.h"
#include "qx2base/routines/un_qxPublic.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

class TqxPluginMain;

// The registration record of a plug-in; every field may stay empty.
struct Tqx2PluginInitData {
  // Called at the end of Iqx2Plugin2.Initialize with the host's context.
  std::function<void(Iqx2AppContext* Host)> OnInitialize{};
  // The plug-in's own service factory: sets Intf and answers true for the
  // identifiers it serves.
  std::function<bool(const GUID& IID, qxcom::ComPtr<IUnknown>& Intf)> OnQueryInterface{};
  // Called first when the plug-in object goes.
  std::function<void(TqxPluginMain* Sender)> OnDestroy{};
  // Menus and command words are registered here.
  std::function<void()> OnMainFormCreated{};
  std::function<void()> OnAllPluginsInitialized{};
  // A braced identifier; empty: the plug-in answers Iqx2Plugin2 only.
  std::string PluginID{};
  std::string PluginCaption{};  // UTF-8
  // Initialize takes and Finalize drops a reference on the shared resource form.
  bool UseResourceDialog = false;
};

// The record of this plug-in.
Tqx2PluginInitData& PluginInitData();

// Fills the record when the plug-in's library loads (a namespace-scope object
// of the plug-in's entry file).
struct Tqx2PluginRegistration {
  explicit Tqx2PluginRegistration(Tqx2PluginInitData Data);
};

// Interfaces in the order added, each asked by its own QueryInterface; the
// lock may be taken again by the thread that holds it.
class TInterfaceList {
 public:
  void Add(IUnknown* Intf);
  // False when the same reference is there already.
  bool AddUnique(IUnknown* Intf);
  // The first entry that answers the identifier, as that answer.
  bool Find(const GUID& IID, qxcom::ComPtr<IUnknown>& Intf) const;
  void Clear();

 private:
  mutable std::recursive_mutex Lock;
  std::vector<qxcom::ComPtr<IUnknown>> Items;
};

// The plug-in object. Made by the first call of the entry with no reference;
// the host's references keep it, and the last release destroys it.
class TqxPluginMain final : public qxcom::RefCounted<TqxPluginMain, Iqx2Plugin3> {
 public:
  static constexpr qxcom::InterfaceEntry<TqxPluginMain> interfaceTable[] = {
      qxcom::interfaceEntry<TqxPluginMain, Iqx2Plugin3>(IID_Iqx2Plugin3),
      qxcom::interfaceEntry<TqxPluginMain, Iqx2Plugin3>(IID_Iqx2Plugin2)};

  TqxPluginMain();
  ~TqxPluginMain() override;

  // The entry's answer for `IID` (see VKNQueryInterface).
  HRESULT AnswerEntry(const GUID& IID, IUnknown** Intf);

  // IDispatch: no type information.
  HRESULT GetTypeInfoCount(uint32_t* Count) override;
  HRESULT GetTypeInfo(uint32_t Index, uint32_t Lcid, void** TypeInfo) override;
  HRESULT GetIDsOfNames(REFIID IID, char16_t** Names, uint32_t NameCount, uint32_t Lcid, int32_t* DispIds) override;
  HRESULT Invoke(int32_t DispId, REFIID IID, uint32_t Lcid, uint16_t Flags, void* Params, VARIANT* Result,
                 void* ExceptInfo, uint32_t* ArgErr) override;
  // Iqx2Plugin2, Iqx2Plugin3
  HRESULT Initialize(Iqx2AppContext* AppContext) override;
  HRESULT Finalize() override;
  HRESULT MainFormCreated() override;
  HRESULT AllPluginsInitialized() override;
  HRESULT GetPluginID(const char** Result) override;
  HRESULT GetPluginCaption(const char** Result) override;

  // Looks the identifier up in the services, then through the record's
  // factory, then through the host. Only a host answer is kept in the
  // services, and only with Keep. Intf holds the answer for `IID`.
  bool QueryService(const GUID& IID, qxcom::ComPtr<IUnknown>& Intf, bool Keep);
  // The same, typed: null when nobody answers.
  template <class T>
  qxcom::ComPtr<T> QueryService(const GUID& IID, bool Keep = false) {
    qxcom::ComPtr<IUnknown> answer;
    if (!QueryService(IID, answer, Keep)) return {};
    return qxcom::ComPtr<T>::attach(static_cast<T*>(answer.detach()));
  }
  // Null is ignored; a reference already there is not added again.
  void AddService(IUnknown* Intf);
  // For this plug-in's lookups and for everybody's through the host.
  void PublishService(IUnknown* Intf);

  bool HasThreadTaskManager();
  // False without a task manager, or when it refuses the task: the task is
  // left as it was, and the caller runs it now in its own thread.
  bool SubmitTask(Iqx2ThreadTask* Task, int32_t Priority);
  void CancelTask(Iqx2ThreadTask* Task);

  // One line of the host log; nothing without one.
  void Log(std::string_view Text);
  // printf-style text to the standard output, which the host logs.
  void LogFmt(const char* Format, ...) __attribute__((format(printf, 2, 3)));
  void WriteStdOut(std::string_view Text);
  // A hint on the main window: the text, closing itself after DelaySeconds
  // (0: the box's own, which stays until clicked), clicks and its closing
  // reported to Event when there is one. False when the host has no message
  // box; a failing call on the box raises.
  bool ShowMessage(std::u16string_view Text, int32_t DelaySeconds = 5, Iqx2MessageBoxEvent* Event = nullptr);

  // Adds the frame as a page of the main window and shows it. OwnsFrame is
  // handed to the wrapper: the page then frees the frame. Without a main
  // window FrameIntf is null and the frame stays the caller's.
  void AddFrame(TfrmQXBase* Frame, bool OwnsFrame, qxcom::ComPtr<IqxFrame>& FrameIntf);
  // A new frame of the class, added and shown; freed again when there is no
  // main window to take it.
  template <class TFrame>
  qxcom::ComPtr<IqxFrame> ShowFrame() {
    static_assert(std::is_base_of_v<TfrmQXBase, TFrame>);
    return ShowNewFrame(TfrmQXBase::Create<TFrame>());
  }
  // Opens the K-line window on the stock, browsing the given stocks.
  void ShowKlineFrame(int32_t StockID, int32_t Date, const TStkIDArray& StockIDs);
  // The current user's id; EQXCompError without a current user.
  std::string GetCurrentUserName();

  void StartStopwatch();
  // Seconds since StartStopwatch (since the counter's origin without one).
  double StopStopwatch();
  double LastElapsed() const { return LastElapsedSeconds; }

 private:
  qxcom::ComPtr<IqxFrame> ShowNewFrame(TfrmQXBase* Frame);

  qxcom::ComPtr<Iqx2AppContext> Host;
  qxcom::ComPtr<IqxLog> HostLog;
  qxcom::ComPtr<Iqx2ThreadTaskManager> TaskManager;
  TInterfaceList Services;
  TInterfaceList ExportedServices;
  int64_t StopwatchStart = 0;
  int64_t StopwatchStop = 0;
  const int64_t CounterFrequency;
  double LastElapsedSeconds = 0;
};

// A warning on standard output (which the host logs) for a lookup off the
// main thread.
void ReportServiceLookupOffMainThread();

// This plug-in's object; no reference of its own. Null until the entry's
// first call and again once the object is gone.
extern TqxPluginMain* PluginMain;

// The service through this plug-in's object (TqxPluginMain::QueryService);
// null when nobody answers, while there is no object, and off the main
// thread: a task body gets its services from the window that starts it. The
// plug-in object is made and dropped on the main thread, so PluginMain can
// be trusted only there.
template <class T>
qxcom::ComPtr<T> PluginService(const GUID& IID, bool Keep = false) {
  if (!qxui::onMainThread()) {
    ReportServiceLookupOffMainThread();
    return {};
  }
  return PluginMain ? PluginMain->QueryService<T>(IID, Keep) : qxcom::ComPtr<T>();
}
