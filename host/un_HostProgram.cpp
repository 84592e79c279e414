/*
 * Runs the host from start to exit: THost builds the host info, log factory and plug-ins manager,
 * then claims the single-instance lock and either runs the client or hands its command line to the
 * instance already running. Running means the start-up dialog, plug-in loading, the automation
 * object and the event loop; ShutDown then releases everything in a fixed order, whichever path
 * was taken. TMainLog makes the main log take the process output and the platform's fatal message,
 * and THostApplication::notify passes exceptions thrown while handling events to the handler Main
 * installs.
 */
#include "host/un_HostProgram.h"

#include "host/dlg_Startup.h"
#include "host/un_AppEventFilter.h"
#include "host/un_Automation.h"
#include "host/un_HostText.h"
#include "host/un_HostWindowing.h"
#include "host/un_MessageBox.h"
#include "host/un_PluginsManager.h"
#include "host/un_SingleInstance.h"
#include "platform/os/lock_file.h"
#include "platform/os/paths.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/fonts.h"
#include "platform/ui/language.h"
#include "platform/ui/messages.h"
#include "qx2base/interfaces/qxhostTaskDrain.h"
#include "qx2base/interfaces/qxhostTask_TLB.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>

#include <cxxabi.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <typeinfo>

namespace qxhost {

namespace {

std::u16string utf16(std::string_view text) { return qxcom::utf8ToUtf16(text); }

std::string classNameOf(const std::exception& error) {
  int status = 0;
  // When demangling fails the mangled name is used; free accepts the null result.
  char* name = abi::__cxa_demangle(typeid(error).name(), nullptr, nullptr, &status);
  std::string text = status == 0 && name ? name : typeid(error).name();
  std::free(name);
  return text;
}

bool hasSwitch(const std::vector<std::string>& arguments, std::string_view name) {
  // The first argument is the program itself and is skipped.
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string a = lowerAscii(arguments[i]);
    // "/RegServer", "-regserver" and "--regserver" all match "regserver"; a bare "/" or "-" never
    // matches.
    if (a.size() > 1 && (a[0] == '/' || a[0] == '-') && std::string_view(a).substr(a[1] == '-' ? 2 : 1) == name)
      return true;
  }
  return false;
}

std::function<void(const std::exception&)>& loopExceptionHandler() {
  // A function-local static, so the free notify override can reach the THost that sets it; empty
  // means exceptions from event handling are rethrown.
  static std::function<void(const std::exception&)> handler;
  return handler;
}

// Everything the program holds between start and end.
class THost {
 public:
  // `start` is kept by reference and must outlive the THost.
  THost(QApplication& app, const THostStart& start) : app_(app), start_(start) {}

  THostResult Run() {
    MakeObjects();
    if (firstInstance_) Main();
    // ShutDown runs in every case, also for a second start that only handed over its command line.
    return ShutDown();
  }

 private:
  void Log(std::string_view text) { log_->WriteLine(text, 0, 0); }

  void LogFailure(const std::exception& error) { log_->ApplicationException(classNameOf(error), error.what()); }

  void MakeObjects() {
    hostInfo_ = qxcom::ComPtr<TqxHostInfo>(new TqxHostInfo);
    log_ = start_.mainLog;
    logFactory_ = qxcom::ComPtr<Tqx2LogFactoryImpl>(new Tqx2LogFactoryImpl([this] {
      // The lambda reads manager_, which is created only below; a request before that gives an
      // empty folder.
      const std::string folder = manager_ ? qxcom::utf16ToUtf8(manager_->Value(u"LOGPATH")) : std::string();
      return folder.empty() ? folder : qxos::resolvePath(start_.programFolder, folder);
    }));
    // The manager takes the log, log factory and host info, which therefore are made first.
    manager_ = std::make_unique<Tqx50PluginsManager>(
        start_.programFolder, *log_, *logFactory_, *hostInfo_, applicationWindowing());
    qxui::setupApplicationFonts(app_);
    // A missing translation only costs a warning.
    if (!qxui::setupApplicationLanguage(app_)) Log("警告：找不到Qt的中文翻译，Qt自带的文字将显示为英文");
    ClaimInstance();
  }

  void ClaimInstance() {
    pid_t holder = 0;
    try {
      // When another process holds the lock, tryLock reports its process id in `holder`.
      lock_ = qxos::LockFile::tryLock(instanceLockPath(start_.programFolder), &holder);
    } catch (const std::exception& error) {
      Log(std::string("警告：创建系统唯一标志失败，") + error.what());
      // If the lock cannot even be made, firstInstance_ stays false, so Main is skipped and the
      // program ends.
      return;
    }
    if (!lock_) {
      HandOverToFirstInstance(holder);
      return;
    }
    // The server is started before the plug-ins are set up for the first instance.
    StartInstanceServer();
    manager_->InitFirstInstance();
    eventFilter_ =
        std::make_unique<TAppEventFilter>([this](Tqx2AppMessage& message) { return manager_->AppMessage(message); },
                                          [this] { return manager_->HasHooks(); });
    app_.installEventFilter(eventFilter_.get());
    // Only here does Run go on to Main.
    firstInstance_ = true;
  }

  void StartInstanceServer() {
    std::string error;
    try {
      server_ = std::make_unique<TInstanceServer>();
      // When Start fails the instance still runs, but later starts cannot hand their command lines
      // to it.
      if (server_->Start(instanceSocketPath(start_.programFolder), &error)) {
        QObject::connect(server_.get(), &TInstanceServer::CommandLineArrived, &app_,
                         [this](const QString& line) { HandleSecondStart(line); });
        return;
      }
    } catch (const std::exception& failure) {
      error = failure.what();
    }
    server_.reset();
    Log("警告：无法接收重复启动的命令行，" + error);
  }

  void HandleSecondStart(const QString& line) {
    try {
      // Exceptions are caught here, so none leaves the Qt slot.
      manager_->ProcessSecondStart(line.toStdU16String());
    } catch (const std::exception& error) {
      LogFailure(error);
    }
  }

  void HandOverToFirstInstance(pid_t holder) {
    Log("青霄50重复启动，RunInfo Found，Last ApplicationHandle is " + std::to_string(holder));
    const QString otherUser = QStringLiteral("这台机器上有其他用户正在使用青霄50，不能重复启动。");
    // An owner that cannot be found (negative) does not stop the hand-over; only a known other
    // user does.
    if (const long owner = processOwner(holder); owner >= 0 && owner != static_cast<long>(::getuid())) {
      ShowWarning(otherUser);
      return;
    }
    std::string socketPath, error;
    try {
      socketPath = instanceSocketPath(start_.programFolder);
    } catch (const std::exception& failure) {
      error = failure.what();
    }
    std::vector<char*> argv;
    // The pointers stay valid while start_.arguments lives, which is longer than this call.
    for (const auto& argument : start_.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    const std::string commandLine = joinCommandLine(static_cast<int>(argv.size()), argv.data());
    const THandOver answer =
        socketPath.empty() ? THandOver::Unreachable : handOverCommandLine(socketPath, commandLine, 2000, &error);
    switch (answer) {
      case THandOver::Accepted:
        return;
      case THandOver::Closing:
        ShowWarning(QStringLiteral("青霄50正在退出，请稍后再重新启动。"));
        return;
      case THandOver::Refused:
        ShowWarning(otherUser);
        return;
      case THandOver::Unreachable:
        Log("发送启动消息失败：" + std::to_string(holder) + ", " + error);
        ShowWarning(otherUser);
        return;
    }
  }

  void Main() {
    const char* path = std::getenv("PATH");
    ::setenv("PATH", (start_.programFolder + "qx50bin:" + (path ? path : "")).c_str(), 1);
    qxui::setApplicationTitle(QStringLiteral("青霄50"));
    // An empty text writes just CR LF, a blank line that separates this run from the previous one
    // in the log.
    Log("");
    Log("青霄50 开始启动，句柄：" + std::to_string(::getpid()));
    LogSystemInfo(*log_, start_.programFolder);
    auto startup = std::make_unique<TdlgStartup>();
    bool goOn = true;
    try {
      startup->show();
      startup->repaint();
      manager_->SetStartupStatus(startup.get());
      const std::string version = GetFileVersionText(start_.programFile);
      Log(start_.programFile + "，" + version);
      manager_->SetValue(u"MainExeVersion", utf16(version));
      // Set before LoadPlugins, so exceptions from events during loading and the rest of the run
      // are logged instead of ending the program.
      loopExceptionHandler() = [this](const std::exception& error) { LogFailure(error); };
      manager_->LoadPlugins();
      if (manager_->PluginCount() == 0) {
        ShowWarning(QStringLiteral("启动错误，找不到必须的青霄50运行文件。请重新安装青霄50。"));
        goOn = false;
      } else if (!RegisterAutomation()) {
        goOn = false;
      } else {
        manager_->InitializePlugins();
        // The dialog's preload decides whether the client goes on.
        goOn = startup->PreloadQuoteData(manager_.get());
        Log(PreloadTimesText(startup->PreloadTimes()));
      }
    } catch (const std::exception& error) {
      LogFailure(error);
      goOn = false;
    }
    // The manager lets go of the dialog before the dialog is destroyed.
    manager_->SetStartupStatus(nullptr);
    startup.reset();
    if (!goOn) return;
    shell_ = manager_->FindService(IID_Iqxshell);
    if (!shell_ || !mainWindow()) return;  // the login was cancelled
    QElapsedTimer notifying;
    notifying.start();
    manager_->NotifyMainFormCreated();
    char text[128];
    std::snprintf(text, sizeof text, "通知插件主窗口已创建，耗时：%.3f 秒",
                  static_cast<double>(notifying.nsecsElapsed()) / 1e9);
    Log(text);
    // Returns when the event loop ends; ShutDown follows in Run.
    app_.exec();
  }

  // False when the program only had to write or remove its registration.
  bool RegisterAutomation() {
    std::string error;
    if (hasSwitch(start_.arguments, "regserver")) {
      if (!RegisterAutomationServer(start_.programFile, &error)) Log("自动化对象注册失败：" + error);
      return false;
    }
    if (hasSwitch(start_.arguments, "unregserver")) {
      if (!UnregisterAutomationServer(&error)) Log("自动化对象注销失败：" + error);
      return false;
    }
    // A failing HRESULT from the processor makes check throw inside this callback.
    automation_ = std::make_unique<Tqxhost50>([this](const std::u16string& text) {
      log_->WriteLine(u"自动化调用：" + text);
      if (auto manager = manager_->FindService<Iqx2CmdLineProcessorManager>(IID_Iqx2CmdLineProcessorManager))
        qxcom::check(manager->ProcessCmdLine(qxcom::WideString(text).get()));
    });
    QString reason;
    if (!automation_->Register(&reason)) {
      Log("自动化对象注册失败：" + reason.toStdString());
      // A failed registration is only logged; the client still starts without the automation
      // object.
      automation_.reset();
    }
    return true;
  }

  // No plug-in is finalised while a task of the thread-task manager still
  // runs or has its notification to come (a task may use any module): the
  // manager is drained, which refuses every task from then on (a notification
  // delivered during the drain may submit one: its submitter runs it itself)
  // and returns once the queue, the running tasks and the notifications are
  // through. It waits with the events flowing, so that the workers'
  // hand-overs to this thread get through.
  void FinishTasks() {
    const auto tasks = manager_->FindService<Iqx2ThreadTaskManager>(IID_Iqx2ThreadTaskManager);
    if (!tasks) return;
    const auto drain = tasks.as<Iqx2ThreadTaskDrain>(IID_Iqx2ThreadTaskDrain);
    // A task manager without the drain interface is left running, with a warning.
    if (!drain) return Log("警告：任务管理器不能结束其任务，插件终止化时任务可能还在运行");
    try {
      qxcom::check(drain->DrainTasks());
    } catch (const std::exception& error) {
      LogFailure(error);
    }
  }

  THostResult ShutDown() {
    // From here a later start gets the Closing answer and its warning instead of being handed
    // over.
    if (server_) server_->SetClosing();
    if (eventFilter_) app_.removeEventFilter(eventFilter_.get());
    eventFilter_.reset();
    automation_.reset();
    manager_->ReleaseHooks();
    manager_->ReleaseAppConfig();
    FinishTasks();
    // Up to here events may come (the drain waits with them flowing).
    loopExceptionHandler() = nullptr;
    // Plug-ins are finalised only after the drain and after the loop handler is gone, so an
    // exception here is no longer caught by notify.
    manager_->FinalizePlugins();
    manager_->ReleaseCurrentUser();
    manager_->ReleaseAppValues();
    manager_->DestroyPlugins();
    // The server and the lock go only after the plug-ins, so a start during shutdown still finds
    // the instance and is told it is closing.
    server_.reset();
    lock_.reset();
    // A later start only handed its command line over: the running client's
    // log must not read as if that client had ended.
    if (firstInstance_) Log("青霄50 正常退出");
    // Read before the manager is destroyed.
    const bool terminate = manager_->TerminateOnExit();
    shell_.reset();
    manager_.reset();
    hostInfo_.reset();
    log_.reset();
    logFactory_.reset();
    // Terminate-on-exit gives exit code 1.
    return {terminate ? 1 : 0, terminate};
  }

  QApplication& app_;
  const THostStart& start_;
  qxcom::ComPtr<TqxHostInfo> hostInfo_;
  qxcom::ComPtr<TqxLog> log_;
  qxcom::ComPtr<Tqx2LogFactoryImpl> logFactory_;
  std::unique_ptr<Tqx50PluginsManager> manager_;
  // Held for the whole run; resetting it releases the single-instance lock.
  std::optional<qxos::LockFile> lock_;
  std::unique_ptr<TInstanceServer> server_;
  std::unique_ptr<TAppEventFilter> eventFilter_;
  std::unique_ptr<Tqxhost50> automation_;
  qxcom::ComPtr<IUnknown> shell_;
  bool firstInstance_ = false;
};

// The main log while it takes the output, for the platform's fatal message.
std::atomic<TqxLog*> outputLog = nullptr;
QtMessageHandler outputPlatformHandler = nullptr;

void handlePlatformMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  // Read once, as TMainLog::Stop may clear it from another thread.
  TqxLog* log = outputLog;
  if (type == QtFatalMsg && log) {
    // The process ends with this message: what is still in the pipes goes to
    // the log now, and the message to the log and to standard error.
    log->StopRedirect();
    log->WriteLine(message.toStdString(), 0, 0);
  }
  // Every message, fatal or not, goes on to the handler that was installed before.
  outputPlatformHandler(type, context, message);
}

}  // namespace

TMainLog::TMainLog(const std::string& programFolder) {
  std::error_code ignored;
  // A folder that cannot be made is ignored; the log's writes then fail and its lines are lost.
  std::filesystem::create_directories(programFolder + "Log", ignored);
  log_ = qxcom::ComPtr<TqxLog>(new TqxLog(programFolder + "Log/vkn.Log"));
  log_->RedirectStdOut();
  outputLog = log_.get();
  // The previous handler is kept so that Stop can restore it and handlePlatformMessage can pass
  // messages on.
  outputPlatformHandler = qInstallMessageHandler(handlePlatformMessage);
}

TMainLog::~TMainLog() { Stop(); }

void TMainLog::Stop() {
  // The exchange makes only the first Stop do the work, so the destructor after an explicit Stop
  // does nothing.
  if (!outputLog.exchange(nullptr)) return;
  // The platform handler is put back before the redirect stops.
  qInstallMessageHandler(outputPlatformHandler);
  log_->StopRedirect();
}

THostResult RunHost(QApplication& app, const THostStart& start) { return THost(app, start).Run(); }

bool THostApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    // Before Main installs the handler and after ShutDown clears it, the exception propagates as
    // usual.
    if (!loopExceptionHandler()) throw;
    loopExceptionHandler()(error);
  }
  // A handled exception makes the event count as not delivered.
  return false;
}

}  // namespace qxhost
