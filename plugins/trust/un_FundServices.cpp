#include "plugins/trust/un_FundServices.h"

#include "platform/ui/messages.h"
#include "qxPublic/un_qx2PluginMain.h"

void SubmitFundTask(const qxcom::ComPtr<Tqx2baseTask>& Task) {
  if (!PluginMain || !PluginMain->SubmitTask(Task.get(), 0)) Task->RunInCurrentThread();
}

void CancelAndWait(qxcom::ComPtr<Tqx2baseTask>& Running) {
  const qxcom::ComPtr<Tqx2baseTask> task = Running;
  if (!task) return;
  if (PluginMain) PluginMain->CancelTask(task.get());
  qxui::waitWhilePumping([&] { return Running != task || task->GetRunCount() == 0; });
  if (Running == task) Running.reset();
}
