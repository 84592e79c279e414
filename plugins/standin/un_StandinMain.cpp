// qxstandin: the components that the plug-ins ask the host for and that no
// other module provides: the thread-task manager and the calculator
// component. No window and no menu entry.
//
// The task manager answers only when the application value
// "ThreadTaskManager" is "1"; otherwise every plug-in runs its tasks in the
// thread that submits them.
#include "plugins/standin/un_Calculators.h"
#include "plugins/standin/un_ThreadTaskManager.h"
#include "qxPublic/un_qx2PluginMain.h"

#include <algorithm>
#include <memory>
#include <thread>

namespace {

constexpr char16_t kTaskManagerSetting[] = u"ThreadTaskManager";

// Made at initialisation when the setting asks for it; stopped when the
// plug-in object goes.
qxcom::ComPtr<TThreadTaskManager> TaskManager;

bool TaskManagerWanted(Iqx2AppContext* Host) {
  BSTR value = nullptr;
  if (FAILED(Host->Get_Value(qxcom::WideString(kTaskManagerSetting).get(), &value))) return false;
  return qxcom::WideString::attach(value).toUtf16() == u"1";
}

unsigned WorkerCount() { return std::clamp(std::thread::hardware_concurrency(), 2u, 4u); }

void StartTaskManager(Iqx2AppContext* Host) {
  if (!Host || !TaskManagerWanted(Host)) return;
  TaskManager = qxcom::ComPtr<TThreadTaskManager>(new TThreadTaskManager(WorkerCount()));
}

void StopTaskManager(TqxPluginMain* /*Sender*/) {
  if (TaskManager) TaskManager->Shutdown();
  TaskManager.reset();
}

qxcom::ComPtr<IUnknown> LookUp(const GUID& IID) {
  qxcom::ComPtr<IUnknown> answer;
  PluginMain->QueryService(IID, answer, false);
  return answer;
}

bool CreateStandin(const GUID& IID, qxcom::ComPtr<IUnknown>& Intf) {
  if (IID == IID_Iqx2ThreadTaskManager && TaskManager) {
    Intf = qxcom::ComPtr<IUnknown>(static_cast<Iqx2ThreadTaskManager*>(TaskManager.get()));
    return true;
  }
  if (IID == IID_Iqx2CalculatorEnum) {
    Intf = qxcom::ComPtr<IUnknown>(static_cast<Iqx2CalculatorEnum*>(new TCalculatorEnum(LookUp)));
    return true;
  }
  return false;
}

const Tqx2PluginRegistration Registration({
    .OnInitialize = StartTaskManager,
    .OnQueryInterface = CreateStandin,
    .OnDestroy = StopTaskManager,
});

}  // namespace
