// qxshell.qx5: the plug-in that owns the main window. The host asks it for
// Iqxshell once every plug-in is initialised; the answer is the main window,
// made on that first request. The plug-in also supplies the one command-line
// processor manager of the process.
#include "plugins/shell/dlg_IndexCalculator.h"
#include "plugins/shell/dlg_Login.h"
#include "plugins/shell/dlg_Test.h"
#include "plugins/shell/dlg_UpdateData.h"
#include "plugins/shell/frm_MessageBox.h"
#include "plugins/shell/frm_qxshell.h"
#include "plugins/shell/un_RelayBinding.h"
#include "plugins/shell/un_qx2CmdLineProcessorManager.h"
#include "plugins/shell/un_qxshellModule.h"
#include "plugins/shell/un_qxshellText.h"
#include "qxPublic/un_qx2PluginMain.h"

#include <QCoreApplication>
#include <QPointer>

namespace {

QPointer<Tfmqxshell> MainWindow;
qxcom::ComPtr<Tqx2CmdLineProcessorManager> CmdLineManager;

// The login at start; the main window follows a successful one.
void LoginAndCreateMainWindow() {
  if (MainWindow) return;
  if (TdlgLoginEx(nullptr, true).exec() != QDialog::Accepted) return;
  MainWindow = new Tfmqxshell;
  MainWindow->ShowTestWindow = ShowTestDialog;
  MainWindow->ShowDataDownload = [] { ShowUpdateDataDialog(ShellCalcSite()); };
  // Maximised before it is first mapped: a window manager may ignore a
  // state changed while the window is being shown.
  MainWindow->showMaximized();
}

bool QueryInterfaceHook(const GUID& IID, qxcom::ComPtr<IUnknown>& Intf) {
  if (IID == IID_Iqxshell) {
    LoginAndCreateMainWindow();
    if (!MainWindow) return false;
    Intf = qxcom::ComPtr<IUnknown>(MainWindow->Shell().get());
    PluginMain->PublishService(Intf.get());
    return true;
  }
  if (IID == IID_IqxImageList) {
    if (!MainWindow) return false;
    Intf = qxcom::ComPtr<IUnknown>(MainWindow->ImageListIntf().get());
    PluginMain->PublishService(Intf.get());
    return true;
  }
  if (IID == IID_Iqx2CmdLineProcessorManager) {
    if (!CmdLineManager) {
      CmdLineManager = qxcom::ComPtr<Tqx2CmdLineProcessorManager>(new Tqx2CmdLineProcessorManager);
      PluginMain->PublishService(static_cast<Iqx2CmdLineProcessorManager*>(CmdLineManager.get()));
    }
    Intf = qxcom::ComPtr<IUnknown>(static_cast<Iqx2CmdLineProcessorManager*>(CmdLineManager.get()));
    return true;
  }
  // A new box for every request; its popups show on the main window.
  if (IID == IID_Iqx2MessageBox) {
    Intf = qxcom::ComPtr<IUnknown>(static_cast<Iqx2MessageBox*>(new Tqx2MessageBoxImpl(MainWindow)));
    return true;
  }
  if (IID == IID_Iqx2ProgressMessageBox) {
    Intf = qxcom::ComPtr<IUnknown>(static_cast<Iqx2MessageBox*>(new Tqx2ProgressMessageBoxImpl(MainWindow)));
    return true;
  }
  return CreateIndexCalculateDialog(IID, Intf);
}

// The proxy library goes in as soon as this plug-in is loaded, so that every
// later connection of the process passes through its hook.
[[maybe_unused]] const bool RelayBound = (SetRelayTable(LoadRelayBesideThisModule()), true);

void InitializeShell(Iqx2AppContext* Host) {
  qxcom::WideString folder;
  if (Host && SUCCEEDED(Host->Get_Value(WideOf(QStringLiteral("logPath")).get(), folder.put())))
    SetRelayLogFolder(TextOf(folder));
}

// The main window and the download manager live as long as the plug-in: they
// go with the plug-in object.
void DestroyMainWindow(TqxPluginMain*) {
  delete GetUpdateDataDialog(ShellCalcSite(), false);
  delete MainWindow.data();
  CmdLineManager.reset();
}

const Tqx2PluginRegistration Registration({
    .OnInitialize = InitializeShell,
    .OnQueryInterface = QueryInterfaceHook,
    .OnDestroy = DestroyMainWindow,
    .PluginID = QXPLUGIN_qxshell.Id,
    .PluginCaption = QXPLUGIN_qxshell.Caption,
});

}  // namespace

void ShellLog(const QString& Text) {
  if (PluginMain) PluginMain->Log(Text.toStdString());
}

void ShellStdOut(const QString& Line) {
  if (PluginMain) PluginMain->WriteStdOut((Line + u'\n').toStdString());
}

void TerminateApplication() { QCoreApplication::exit(0); }

qxcom::ComPtr<Iqx2AppContext> ShellAppContext() { return PluginService<Iqx2AppContext>(IID_Iqx2AppContext); }

Tqx2CmdLineProcessorManager* ShellCmdLineManager() { return CmdLineManager.get(); }
