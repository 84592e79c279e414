/*
 * Cancels the running task and pumps messages until it stops running or Running is replaced.
 * Running is reset only if it still holds that task.
 */
#include "plugins/trust/un_FundServices.h"

#include "platform/ui/messages.h"
#include "qxPublic/un_qx2PluginMain.h"

void CancelAndWait(qxcom::ComPtr<Tqx2UITask>& Running) {
  const qxcom::ComPtr<Tqx2UITask> task = Running;
  if (!task) return;
  if (PluginMain) PluginMain->CancelTask(task.get());
  qxui::waitWhilePumping([&] { return Running != task || task->GetRunCount() == 0; });
  if (Running == task) Running.reset();
}
