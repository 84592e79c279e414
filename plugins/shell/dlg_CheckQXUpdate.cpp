/*
 * Checks for and applies program updates in a two-page dialog. The first page holds the server and
 * the install folder, and a countdown presses "升级" by itself. StartCheck checks these inputs,
 * switches to the progress page and runs a task inline. Its work connects the update client,
 * fetches the file tree and downloads each file, with TProcessEventHolder carrying the progress
 * back to the window and cancel requests back to the client. CheckEnded closes, gives notice or
 * asks, then HandOver gives the files to the upgrade program on a detached thread whose answer
 * returns queued to HandOverEnded. While Task is set or CanClose is false, closeEvent refuses to
 * close.
 */
#include "plugins/shell/dlg_CheckQXUpdate.h"

#include "platform/os/paths.h"
#include "platform/os/update_manifest.h"
#include "platform/ui/dialogs.h"
#include "plugins/shell/un_LoginErrors.h"
#include "plugins/shell/un_RelayBinding.h"
#include "plugins/shell/un_qxshellModule.h"
#include "plugins/shell/un_qxshellText.h"
#include "plugins/shell/upgrade/un_UpgradePipe.h"
#include "qx2base/objects/un_DispatchedObject.h"
#include "qxPublic/un_qx2PluginMain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <unistd.h>

#include <future>
#include <thread>

namespace {

// Title of every box this dialog asks, and of the fallback notice box.
const QString Caption = QStringLiteral("检查升级");
const QString UpgradeCaption = QStringLiteral("升级");

}  // namespace

// The download progress of the update client, shown in the dialog. It runs
// on the thread that downloads and reaches the window on its own thread.
class TProcessEventHolder final : public qxcom::RefCounted<TProcessEventHolder, IProgressEvent> {
 public:
  // Maps IID_IProgressEvent to this class, so the update client can query the sink for that
  // interface.
  static constexpr qxcom::InterfaceEntry<TProcessEventHolder> interfaceTable[] = {
      qxcom::interfaceEntry<TProcessEventHolder, IProgressEvent>(IID_IProgressEvent)};

  // Window is not owned. TotalBytes is the sum over all files, so the overall bar counts bytes
  // across the whole run rather than files.
  TProcessEventHolder(TdlgCheckQXUpdate* Window, int FileCount, int64_t TotalBytes)
      : Window(Window), FileCount(FileCount), TotalBytes(TotalBytes) {}

  // The next file.
  void StartFile(const QString& FileName, int32_t FileSize, int FileIndex) {
    // Position is reset so that a new file's bar starts at zero. The caller must call this before
    // each Download, because OnBegin shows Name.
    Name = FileName;
    Size = FileSize;
    Index = FileIndex;
    Position = 0;
  }
  // Adds the file's full size, not its last reported position, so after each file BytesDone equals
  // the sizes of all finished files.
  void FileDone() { BytesDone += Size; }

  HRESULT OnBegin(BSTR) override {
    OnWindow([this] { Window->ShowNewFile(Name); });
    return S_OK;
  }
  HRESULT OnEnd(BSTR) override { return S_OK; }
  HRESULT OnProgress(int32_t NewPosition, int32_t, BSTR, BSTR) override {
    // Reports outside 1..Size are dropped, which keeps both percentages within 0..100; with Size 0
    // every report is dropped.
    if (NewPosition <= 0 || NewPosition > Size) return S_OK;
    Position = NewPosition;
    // Once canceled, no more window steps run. A true answer from ShowPosition sets Canceled, and
    // the client reads it back through Get_Canceled.
    if (!Canceled)
      OnWindow([this] {
        if (Window->ShowPosition(BytesDone + Position, TotalBytes, Position, Size, Index + 1, FileCount))
          Canceled = true;
      });
    return S_OK;
  }
  HRESULT Get_Canceled(int32_t* Result) override {
    if (!Result) return E_POINTER;
    *Result = Canceled ? 1 : 0;
    return S_OK;
  }
  HRESULT Set_Canceled(int32_t Value) override {
    Canceled = Value != 0;
    return S_OK;
  }

 private:
  template <class F>
  void OnWindow(F Step) {
    // Runs the step directly on the window's own thread, since a blocking queued call into the
    // same thread would deadlock; from another thread it waits until the window has run it.
    if (QThread::currentThread() == Window->thread())
      Step();
    else
      QMetaObject::invokeMethod(Window, Step, Qt::BlockingQueuedConnection);
  }

  TdlgCheckQXUpdate* const Window;
  const int FileCount;
  const int64_t TotalBytes;
  int64_t BytesDone = 0;
  QString Name;
  int32_t Size = 0;
  int Index = 0;
  int32_t Position = 0;
  // Atomic because the window step sets it and the client's download thread reads it.
  std::atomic<bool> Canceled{false};
};

TdlgCheckQXUpdate::TdlgCheckQXUpdate(QWidget* Parent) : QDialog(Parent, Qt::Dialog | Qt::WindowStaysOnTopHint) {
  // Ask, ShowNotice and QuitApplication are plain function members, and the defaults set here can
  // be replaced after construction.
  Ask = [this](const QString& Text, const QString& Title, unsigned Flags) {
    return qxui::messageBox(this, Text, Title, Flags);
  };
  ShowNotice = [](const QString& Text) {
    // Through the main window's hint popup for 15 seconds, else a dialog.
    try {
      // A missing PluginMain or a false answer from ShowMessage falls through to the message box
      // below.
      if (PluginMain && PluginMain->ShowMessage(Text.toStdU16String(), 15)) return;
    } catch (const qxcom::OleError&) {
      // the popup cannot show: there is no main window
    }
    qxui::messageBox(qxui::boxOwner(), Text, Caption, qxui::MB_OK | qxui::MB_ICONINFORMATION);
  };
  QuitApplication = TerminateApplication;
  // An empty APPPATH puts the upgrade program beside the running program.
  const QString appPath = AppValue(QStringLiteral("APPPATH"));
  UpgradeProgram =
      qxos::joinPath(appPath.isEmpty() ? qxos::programFolder() : appPath.toStdString(), qxupgrade::ProgramName);
  MainFile = QString::fromStdString(qxos::programFile());
  // The upgrade program receives this process id through Order.
  ClientProcess = ::getpid();

  if (const auto user = PluginService<Iqx2CurrentUser>(IID_Iqx2CurrentUser)) {
    qxcom::WideString name, password;
    // The credentials are taken only when both reads succeed; otherwise they stay empty until
    // SetLogin.
    if (SUCCEEDED(user->Get_UserName(name.put())) && SUCCEEDED(user->Get_Password(password.put()))) {
      UserName = TextOf(name);
      Password = TextOf(password);
    }
  }
  // Install may start empty, and StartCheck then uses the current directory.
  Install = appPath;
  // The tempdata value is joined to the subfolder with nothing in between, so it must already end
  // with a separator.
  Download = AppValue(QStringLiteral("tempdata")) + QStringLiteral("QXUpdate/");
  const auto config = AppConfigOr(nullptr);
  ServerList.LoadFromConfig(config.get());
  ProxyList.LoadFromConfig(config.get());
  // The active proxy is applied only when one is chosen; a failure is only logged and the check
  // still goes ahead.
  if (ProxyList.ActiveIndex() >= 0 &&
      !TProxyInfoItems::ApplyToRelay(ProxyList.Item(ProxyList.ActiveIndex()), RelaySetConfig()))
    ShellLog(QStringLiteral("应用网络代理失败"));
  // Must run after ServerList is loaded, because the server box is filled from it.
  CreateControls();
}

TdlgCheckQXUpdate::~TdlgCheckQXUpdate() {
  if (Task) Task->tm_CancelTask();
}

void TdlgCheckQXUpdate::CreateControls() {
  setObjectName(QStringLiteral("dlgCheckQXUpdate"));
  setWindowTitle(Caption);
  setFixedSize(420, 200);
  // Page 0 holds the settings and page 1 the progress; StartCheck switches to page 1.
  pages = new QStackedWidget(this);

  auto* first = new QWidget(pages);
  cmbServer = new QComboBox(first);
  cmbServer->setEditable(true);
  // A typed address is never added to the list by the box; StartCheck matches it against
  // ServerList itself.
  cmbServer->setInsertPolicy(QComboBox::NoInsert);
  cmbServer->addItems(ServerList.Captions());
  cmbServer->setCurrentIndex(ServerList.ActiveIndex());
  edtFolder = new QLineEdit(QDir::toNativeSeparators(Install), first);
  btnBrowse = new QPushButton(QStringLiteral("..."), first);
  btnBrowse->setFixedWidth(30);
  btnUpgrade = new QPushButton(UpgradeCaption, first);
  btnUpgrade->setDefault(true);
  auto* serverLabel = new QLabel(QStringLiteral("升级服务器：(&S)"), first);
  serverLabel->setBuddy(cmbServer);
  auto* folderLabel = new QLabel(QStringLiteral("安装目录：(&P)"), first);
  folderLabel->setBuddy(edtFolder);
  auto* firstGrid = new QGridLayout(first);
  firstGrid->addWidget(serverLabel, 0, 0);
  firstGrid->addWidget(cmbServer, 0, 1, 1, 2);
  firstGrid->addWidget(folderLabel, 1, 0);
  firstGrid->addWidget(edtFolder, 1, 1);
  firstGrid->addWidget(btnBrowse, 1, 2);
  firstGrid->setRowStretch(2, 1);
  firstGrid->addWidget(btnUpgrade, 3, 2);
  firstGrid->setColumnStretch(1, 1);

  auto* second = new QWidget(pages);
  lblState = new QLabel(second);
  pbTotal = new QProgressBar(second);
  pbFile = new QProgressBar(second);
  for (QProgressBar* bar : {pbTotal, pbFile}) bar->setRange(0, 100);
  lblFile = new QLabel(second);
  lblTotals = new QLabel(second);
  btnCancel = new QPushButton(QStringLiteral("取消"), second);
  auto* secondGrid = new QGridLayout(second);
  secondGrid->addWidget(new QLabel(QStringLiteral("状态："), second), 0, 0);
  secondGrid->addWidget(lblState, 0, 1);
  secondGrid->addWidget(new QLabel(QStringLiteral("总体进度："), second), 1, 0);
  secondGrid->addWidget(pbTotal, 1, 1);
  secondGrid->addWidget(new QLabel(QStringLiteral("文件下载："), second), 2, 0);
  secondGrid->addWidget(pbFile, 2, 1);
  secondGrid->addWidget(lblFile, 3, 1);
  secondGrid->addWidget(lblTotals, 4, 1);
  secondGrid->addWidget(btnCancel, 5, 1, Qt::AlignRight);
  secondGrid->setColumnStretch(1, 1);

  pages->addWidget(first);
  pages->addWidget(second);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(pages);

  // Each second CountdownTick lowers Countdown, which starts at StartCountdown.
  CountdownTimer = new QTimer(this);
  CountdownTimer->setInterval(1000);
  connect(CountdownTimer, &QTimer::timeout, this, [this] { CountdownTick(); });
  connect(btnUpgrade, &QPushButton::clicked, this, [this] { StartCheck(); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { CancelCheck(); });
  // Browsing for a folder counts as user input and ends the countdown for good.
  connect(btnBrowse, &QPushButton::clicked, this, [this] {
    StopCountdown();
    QFileDialog folders(this, QStringLiteral("选择安装目录"), edtFolder->text());
    folders.setFileMode(QFileDialog::Directory);
    folders.setOption(QFileDialog::ShowDirsOnly);
    if (qxui::execBox(folders) == QDialog::Accepted && !folders.selectedFiles().isEmpty())
      edtFolder->setText(folders.selectedFiles().front());
  });
  // Focus entering either input also ends the countdown (see eventFilter).
  for (QWidget* input : {static_cast<QWidget*>(cmbServer), static_cast<QWidget*>(edtFolder)})
    input->installEventFilter(this);
}

void TdlgCheckQXUpdate::SetLogin(const QString& User, const QString& NewPassword, int ServerIndex) {
  UserName = User;
  Password = NewPassword;
  ServerList.SetActiveIndex(ServerIndex);
  // The box and ServerList are moved to the same index, so the next StartCheck finds that router's
  // caption.
  cmbServer->setCurrentIndex(ServerIndex);
}

int TdlgCheckQXUpdate::Inform(const QString& Text) {
  return Ask(Text, Caption, qxui::MB_OK | qxui::MB_ICONINFORMATION);
}

// ---------------------------------------------------------------------------
// The countdown
// ---------------------------------------------------------------------------

void TdlgCheckQXUpdate::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // Starts only with ticks left, no task running and no hand-over going on. StopCountdown zeroes
  // Countdown, so once stopped the countdown never starts again.
  if (Countdown > 0 && !Task && CanClose) CountdownTimer->start();
}

// For example, with Countdown 10 the first tick shows "升级(9)". The tenth tick reaches 0, stops the
// countdown and clicks the button, which runs StartCheck.
void TdlgCheckQXUpdate::CountdownTick() {
  // Guards a tick that was already queued when the countdown stopped.
  if (Countdown <= 0) return StopCountdown();
  --Countdown;
  if (Countdown > 0) {
    btnUpgrade->setText(UpgradeCaption + QStringLiteral("(%1)").arg(Countdown));
  } else {
    StopCountdown();
    btnUpgrade->click();
  }
}

void TdlgCheckQXUpdate::StopCountdown() {
  Countdown = 0;
  CountdownTimer->stop();
  btnUpgrade->setText(UpgradeCaption);
}

bool TdlgCheckQXUpdate::eventFilter(QObject* Watched, QEvent* Event) {
  if (Event->type() == QEvent::FocusIn) StopCountdown();
  // The event is only observed; it still reaches the input.
  return QDialog::eventFilter(Watched, Event);
}

// ---------------------------------------------------------------------------
// The check and the download
// ---------------------------------------------------------------------------

void TdlgCheckQXUpdate::SetState(const QString& Text) { lblState->setText(Text); }

void TdlgCheckQXUpdate::StartCheck() {
  // Stops a second run while one is still active, for example a click during the countdown's own
  // click.
  if (Task) return;
  StopCountdown();
  const QString server = cmbServer->currentText();
  // The typed text counts as a listed server only on an exact, case-sensitive caption match.
  // Otherwise SelectOrAdd must accept it as an address.
  const int index = cmbServer->findText(server, Qt::MatchFixedString | Qt::MatchCaseSensitive);
  if (index >= 0) {
    ServerList.SetActiveIndex(index);
  } else if (!ServerList.SelectOrAdd(server)) {
    Inform(QStringLiteral("服务器地址格式不正确，请重新输入。"));
    return cmbServer->setFocus();
  }
  const QString folder = QDir::fromNativeSeparators(edtFolder->text().trimmed());
  // The folder is created if it is missing; an empty entry skips this step.
  if (!folder.isEmpty() && !QDir().mkpath(folder)) {
    Inform(QStringLiteral("本地安装目录不正确，请重新输入。"));
    return edtFolder->setFocus();
  }
  // Install always ends up absolute with a trailing slash, e.g. "dir\sub" becomes
  // "<cwd>/dir/sub/".
  Install = QDir(folder.isEmpty() ? QDir::currentPath() : folder).absolutePath() + u'/';
  SetState(QStringLiteral("刷新文件列表……"));
  pages->setCurrentIndex(1);
  // Both are reset for each run, so an earlier cancel or file list never leaks into this one.
  CancelRequested = false;
  Files = {};
  const qxcom::ComPtr<Tqx2UITask> task(new Tqx2UITask(
      this, [this](Tqx2baseTask* Running) { CheckWork(*Running); },
      [this](Tqx2baseTask* Finished) { CheckEnded(*Finished); }));
  // Task is set before the run so that closeEvent, CancelCheck and showEvent already see the check
  // as running.
  Task = task;
  // The check runs here, on the main thread (it asks for the update client
  // there), and its progress keeps the window alive.
  RunUITaskInline(*task);
}

void TdlgCheckQXUpdate::CheckWork(Tqx2baseTask&) {
  // An empty key ends the work before any connection; the throw marks the task as failed, and
  // CheckEnded shows the text.
  if (UpdateKey().isEmpty()) {
    // No built-in key is trusted: nothing is fetched that nothing could vouch for.
    ShellLog(QString::fromUtf8(qxos::missingUpdateKeyText));
    throw std::runtime_error(qxos::missingUpdateKeyText);
  }
  try {
    const auto client = PluginService<Iqx2UpdateClient>(IID_Iqx2UpdateClient);
    if (!client) QXCompError(IID_Iqx2UpdateClient);
    CheckQuoteCall(
        client->Connect(WideOf(UserName).get(), WideOf(Password).get(), WideOf(ServerList.RouterAddress()).get()));
    qxcom::ComPtr<Iqx2FileTree> root;
    CheckQuoteCall(client->GetFileTree(WideOf(Install).get(), WideOf(Download).get(), root.put()));
    // Cancel is checked once the tree is fetched, before any download starts.
    if (CancelRequested) return;
    TUpdateFiles found = CollectUpdateFiles(root.get());
    if (!found.Items.empty()) {
      SetState(QStringLiteral("下载最新文件……"));
      // The sink is registered with the client for the loop and unregistered after it, also after
      // a cancel break.
      const qxcom::ComPtr<TProcessEventHolder> sink(
          new TProcessEventHolder(this, static_cast<int>(found.Items.size()), found.TotalSize));
      CheckQuoteCall(client->Set_FileEvent(sink.get()));
      for (std::size_t index = 0; index < found.Items.size(); ++index) {
        const TUpdateFileItem& item = found.Items[index];
        // StartFile must come before Download, because the client's begin report shows the file's
        // name.
        sink->StartFile(item.Name, item.Size, static_cast<int>(index));
        CheckQuoteCall(client->Download(item.Node.get()));
        sink->FileDone();
        // Between files only CancelRequested is checked; within a file the client sees the sink's
        // Canceled flag.
        if (CancelRequested) break;
      }
      client->Set_FileEvent(nullptr);
      if (CancelRequested) return;
    }
    // Files is filled only after a full, uncanceled pass, so CheckEnded treats anything else as
    // having nothing to install.
    Files = std::move(found);
  } catch (const EQuoteFailure& failure) {
    // Quote failures are turned into a plain error carrying their trimmed message, which
    // CheckEnded shows after "升级错误：".
    throw std::runtime_error(failure.Failure.Message.trimmed().toStdString());
  }
}

void TdlgCheckQXUpdate::ShowNewFile(const QString& Name) {
  lblFile->setText(Name);
  pbFile->setValue(0);
  // The work runs on this thread, so pumping events here keeps the window painted and lets a click
  // on the cancel button set CancelRequested.
  QCoreApplication::processEvents();
}

bool TdlgCheckQXUpdate::ShowPosition(int64_t Done, int64_t Total, int32_t FilePosition, int32_t FileSize, int Index,
                                     int Count) {
  lblTotals->setText(QStringLiteral("%1 / %2, %3 / %4").arg(Done).arg(Total).arg(Index).arg(Count));
  // The multiplication is done in 64 bits so large files do not overflow; e.g. position 512 of
  // 2048 gives 25.
  pbFile->setValue(FileSize > 0 ? static_cast<int>(int64_t{FilePosition} * 100 / FileSize) : 0);
  pbTotal->setValue(Total > 0 ? static_cast<int>(Done * 100 / Total) : 0);
  QCoreApplication::processEvents();
  return CancelRequested;
}

void TdlgCheckQXUpdate::CheckEnded(Tqx2baseTask& Finished) {
  // Holds a reference of its own, because resetting Task may release the last one held on the
  // finished task.
  const qxcom::ComPtr<Tqx2baseTask> keep(&Finished);
  Task.reset();
  // A cancel, including the one from CancelForQuit, closes without any message.
  if (CancelRequested || Finished.GetIsCanceled()) {
    close();
    return;
  }
  if (!Finished.GetIsRunOk()) {
    Ask(QStringLiteral("升级错误：") + QString::fromStdString(Finished.GetErrorMessage()), Caption,
        qxui::MB_OK | qxui::MB_ICONERROR);
    close();
    return;
  }
  if (Files.Items.empty()) {
    // Closes first, then shows the notice, which may appear in the main window's hint popup.
    close();
    ShowNotice(QStringLiteral("本地文件已经都是最新版本了，不需要升级。"));
    return;
  }
  SetState(QStringLiteral("文件下载完毕，加载升级组件……"));
  // Only OK goes on to the hand-over; any other answer closes the dialog and leaves the downloaded
  // files unused.
  if (Ask(QStringLiteral("升级准备完毕，点击确定开始升级。\r\n"), Caption, qxui::MB_OKCANCEL | qxui::MB_ICONQUESTION) !=
      qxui::IDOK) {
    close();
    return;
  }
  HandOver();
}

void TdlgCheckQXUpdate::CancelForQuit() {
  StopCountdown();
  CancelRequested = true;
  // Only hides; CheckEnded later sees CancelRequested and closes the dialog.
  hide();
}

void TdlgCheckQXUpdate::CancelCheck() {
  // With no task running, for example after the hand-over, the button just closes the dialog.
  if (!Task) {
    close();
    return;
  }
  // A second press while cancelling changes nothing.
  if (CancelRequested) return;
  btnCancel->setText(QStringLiteral("正在取消"));
  CancelRequested = true;  // the download stops at its next step; the end step closes
}

// ---------------------------------------------------------------------------
// The hand-over to the upgrade program
// ---------------------------------------------------------------------------

QString TdlgCheckQXUpdate::UpdateKey() { return AppValue(QString::fromLatin1(qxos::updateKeySetting)); }

// The fields shared by the upgrade hand-over and by RestartClient.
TUpgradeOrder TdlgCheckQXUpdate::Order() const {
  TUpgradeOrder order;
  order.Program = UpgradeProgram;
  order.MainFile = MainFile;
  order.ClientProcess = ClientProcess;
  order.PublicKey = UpdateKey();
  return order;
}

void TdlgCheckQXUpdate::HandOver() {
  TUpgradeOrder order = Order();
  order.SourceFolder = Download;
  order.TargetFolder = Install;
  // Each entry is the file's folder joined with its name, as the file tree reports them.
  for (const TUpdateFileItem& item : Files.Items) order.Files << item.Folder + item.Name;
  // Blocks closing until HandOverEnded, which is what keeps the captured this alive for the
  // thread's posted call.
  CanClose = false;
  std::thread([this, order] {
    QString reason;
    const THandOverResult result = HandOverUpgrade(order, &reason);
    QMetaObject::invokeMethod(
        this, [this, result, reason] { HandOverEnded(result, reason); }, Qt::QueuedConnection);
  }).detach();
}

void TdlgCheckQXUpdate::HandOverEnded(THandOverResult Result, const QString& Reason) {
  CanClose = true;
  // Started means the upgrade program has the files; anything else leaves the client running and
  // reports why.
  if (Result == hoStarted) {
    // The upgrade program waits for this process to end.
    QuitApplication();
  } else if (Result == hoFileNotTaken) {
    Inform(QStringLiteral("升级失败：无法读取新下载的文件。"));
  } else {
    QString text = QStringLiteral("升级失败：与升级组件通讯失败。");
    if (!Reason.isEmpty()) text += QStringLiteral("\r\n") + Reason;
    Inform(text);
  }
  // Runs for every result, so the window also goes when the client quits.
  close();
}

void TdlgCheckQXUpdate::RestartClient(bool DeleteDatabase) {
  ShellLog(QStringLiteral("开始重新启动青霄50"));
  TUpgradeOrder order = Order();
  // The restart aims the upgrade program at the folder of the running program instead of Install.
  order.TargetFolder = QString::fromUtf8(qxos::folderPart(MainFile.toStdString()));
  order.DeletePaths = RestartDeletePaths(ShellAppContext().get(), DeleteDatabase);
  // The promise is shared so the detached thread can still set it after the wait below has timed
  // out and returned.
  const auto handedOver = std::make_shared<std::promise<void>>();
  std::future<void> done = handedOver->get_future();
  std::thread([order, handedOver] {
    HandOverUpgrade(order);
    handedOver->set_value();
  }).detach();
  // The client ends also when the hand-over failed or took too long.
  done.wait_for(std::chrono::milliseconds(RestartWaitMs));
  QuitApplication();
}

void TdlgCheckQXUpdate::closeEvent(QCloseEvent* Event) {
  // While a check runs, closing is refused and the message says whether a cancel is already in
  // progress.
  if (Task) {
    Event->ignore();
    Inform(CancelRequested ? QStringLiteral("正在取消升级过程，请稍候……")
                           : QStringLiteral("正在检查升级中，不能关闭对话框，请稍候……"));
    return;
  }
  if (!CanClose) {
    Event->ignore();
    Inform(QStringLiteral("正在加载升级组件，完成升级工作，请稍候……"));
    return;
  }
  // Stops the timer so no tick can press the button after the window closes.
  CountdownTimer->stop();
  QDialog::closeEvent(Event);
}

namespace {

// The one window the menu and the login share; cleared when it goes.
QPointer<TdlgCheckQXUpdate> OpenCheck;

}  // namespace

void ShowProgramUpgrade(const QString& User, const QString& Password, int ServerIndex, bool Modal) {
  if (Modal) {
    // The modal check lives on the stack and blocks until it closes, separate from the shared
    // window.
    TdlgCheckQXUpdate dialog(nullptr);
    dialog.SetLogin(User, Password, ServerIndex);
    qxui::execBox(dialog);
    return;
  }
  // Ensures the shared window exists and is shown, then applies the login to it.
  ShowProgramUpgrade(nullptr);
  OpenCheck->SetLogin(User, Password, ServerIndex);
}

void ShowProgramUpgrade(QWidget* Owner) {
  if (!OpenCheck) {
    // WA_DeleteOnClose together with the QPointer leaves OpenCheck null after a close, so the next
    // call creates a fresh window.
    OpenCheck = new TdlgCheckQXUpdate(Owner);
    OpenCheck->setAttribute(Qt::WA_DeleteOnClose);
  }
  OpenCheck->show();
  OpenCheck->raise();
}
