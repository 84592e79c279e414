// The calculation dialogs and the test window over qxshell's plug-in object.
#include "plugins/shell/dlg_IndexCalculator.h"
#include "plugins/shell/dlg_Test.h"
#include "plugins/shell/un_IndexCalculation.h"
#include "qxPublic/un_qx2PluginMain.h"

namespace {

class TPluginCalcSite final : public IIndexCalcSite {
 public:
  // None off the main thread: a run gets its services from the dialog that
  // starts it.
  qxcom::ComPtr<IUnknown> QueryService(const GUID& Iid) override { return PluginService<IUnknown>(Iid); }
  bool SubmitTask(Iqx2ThreadTask* Task) override { return PluginMain->SubmitTask(Task, 0); }
  void CancelTask(Iqx2ThreadTask* Task) override { PluginMain->CancelTask(Task); }
};

}  // namespace

IIndexCalcSite& ShellCalcSite() {
  static TPluginCalcSite site;
  return site;
}

bool CreateIndexCalculateDialog(const GUID& IID, qxcom::ComPtr<IUnknown>& Intf) {
  if (IID != IID_Iqx2IndexCalculateDialog && IID != IID_Iqx2SimpleIndexCalculateDialog) return false;
  const qxcom::ComPtr<Tqx2SimpleIndexCalculateDialog> dialog(new Tqx2SimpleIndexCalculateDialog(ShellCalcSite()));
  if (IID == IID_Iqx2IndexCalculateDialog)
    Intf = qxcom::ComPtr<IUnknown>(static_cast<Iqx2IndexCalculateDialog*>(dialog.get()));
  else
    Intf = qxcom::ComPtr<IUnknown>(static_cast<Iqx2SimpleIndexCalculateDialog*>(dialog.get()));
  return true;
}

void ShowTestDialog(QWidget* Parent) {
  auto* window = new TdlgTest(ShellCalcSite(), Parent);
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->show();
}
