// qxshell.qx5: the plug-in that owns the main window. The host asks it for
// Iqxshell once every plug-in is initialised; the answer is the main window,
// made on that first request. The plug-in also supplies the one command-line
// processor manager of the process.
#include "platform/ui/dialogs.h"
#include "plugins/shell/dlg_CheckQXUpdate.h"
#include "plugins/shell/dlg_IndexCalcBase.h"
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

#include <QApplication>
#include <QPointer>

#include <algorithm>
#include <vector>

namespace {

QPointer<Tfmqxshell> MainWindow;
// The application's end, followed while the main window is there.
QMetaObject::Connection WindowsGoAtTheEnd;
qxcom::ComPtr<Tqx2CmdLineProcessorManager> CmdLineManager;

TdlgUpdateData* DownloadDialog() { return GetUpdateDataDialog(ShellCalcSite(), false); }

// The dialogs of a kind that exist now.
template <class TDialog>
std::vector<TDialog*> DialogsOf() {
  std::vector<TDialog*> dialogs;
  for (QWidget* widget : QApplication::allWidgets())
    if (auto* dialog = dynamic_cast<TDialog*>(widget)) dialogs.push_back(dialog);
  return dialogs;
}

// The main window and the download manager go once the application's loop
// has ended, before the host finalises any plug-in (their pages' loads and
// saves then end while every module is there); a download still running is
// waited for with the events flowing. Also when the plug-in object goes.
void DestroyWindows() {
  QObject::disconnect(WindowsGoAtTheEnd);
  delete DownloadDialog();
  delete MainWindow.data();
}

// The login at start; the main window follows a successful one.
void LoginAndCreateMainWindow() {
  if (MainWindow) return;
  TdlgLoginEx login(nullptr, true);
  if (qxui::execBox(login) != QDialog::Accepted) return;
  MainWindow = new Tfmqxshell;
  MainWindow->ShowTestWindow = ShowTestDialog;
  MainWindow->ShowDataDownload = [] { ShowUpdateDataDialog(ShellCalcSite()); };
  ConnectShellWork(*MainWindow);
  WindowsGoAtTheEnd = QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, DestroyWindows);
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

void DestroyMainWindow(TqxPluginMain*) {
  DestroyWindows();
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

// The quit's cancel: the download and an upgrade check stop at their next
// safe point and start nothing afterwards; a calculation stops at its next
// step and its dialog closes once it has (a dialog without a run closes at
// once).
void ConnectShellWork(Tfmqxshell& Window) {
  Window.CancelWork = [] {
    if (TdlgUpdateData* download = DownloadDialog()) download->CancelForQuit();
    for (TdlgCheckQXUpdate* check : DialogsOf<TdlgCheckQXUpdate>()) check->CancelForQuit();
    for (TIndexCalcDialogBase* dialog : DialogsOf<TIndexCalcDialogBase>())
      if (dialog->isVisible()) static_cast<QDialog*>(dialog)->reject();
  };
  Window.WorkRunning = [] {
    const TdlgUpdateData* download = DownloadDialog();
    const auto checks = DialogsOf<TdlgCheckQXUpdate>();
    const auto calculations = DialogsOf<TIndexCalcDialogBase>();
    return (download && download->Running()) ||
           std::any_of(checks.begin(), checks.end(), [](auto* Check) { return Check->Checking(); }) ||
           std::any_of(calculations.begin(), calculations.end(),
                       [](auto* Dialog) { return Dialog->isVisible() || Dialog->Running(); });
  };
}

void TerminateApplication() {
  if (MainWindow)
    MainWindow->Quit(false);
  else
    QCoreApplication::exit(0);
}

qxcom::ComPtr<Iqx2AppContext> ShellAppContext() { return PluginService<Iqx2AppContext>(IID_Iqx2AppContext); }

Tqx2CmdLineProcessorManager* ShellCmdLineManager() { return CmdLineManager.get(); }
