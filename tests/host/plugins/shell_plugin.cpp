// A stand-in for the main-window plug-in, for tests with real host processes:
// it answers Iqxshell by showing a main window, the command-line processor
// manager with the fake of tests/fakes, and the quote enumerator with an empty
// fake. Its one command-word processor writes every text to the host log
// ("插件 shell：命令行：<text>"), answers "kline" with "插件 shell：打开K线", and
// closes the main window (ending the host) on a text that ends in "quit"; a
// text with the word "task" first hands the host's thread-task manager a
// task that works for 1.5 s and then logs "插件 shell：任务结束". With the
// word "chain" as well, that task's notification submits a follow-up task
// that works for 0.5 s and logs "插件 shell：后续任务结束" (run at once in the
// main thread when the manager refuses it, as the plug-ins do); with "raise",
// the task's body ends by handing the main thread an event that raises
// std::runtime_error("测试例外").
// When the application object goes, it prints "插件 shell：应用程序对象已销毁"
// to standard error.
#include "qx2base/interfaces/qxhost50_TLB.h"
#include "qx2base/objects/un_DispatchedObject.h"
#include "qx2base/objects/un_qx2Task.h"
#include "qx2base/objects/un_qx2URLProcessor.h"
#include "tests/fakes/fake_cmdline_manager.h"
#include "tests/fakes/fake_quote_module.h"

#include <QCoreApplication>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <thread>

namespace {

// A child of the application object: it goes with it, after the host's own
// shut-down.
class TApplicationWatch final : public QObject {
 public:
  using QObject::QObject;
  ~TApplicationWatch() override { std::fputs("插件 shell：应用程序对象已销毁\n", stderr); }
};

class TShell final : public TDispatchedObject<TShell, Iqxshell> {
 public:
  static constexpr qxcom::InterfaceEntry<TShell> interfaceTable[] = {
      qxcom::interfaceEntry<TShell, Iqxshell>(IID_Iqxshell)};
  HRESULT Get_FrameManager(IqxFrameManager**) override { return E_NOTIMPL; }
  HRESULT Get_MainMenu(Iqx2SubMenuItem**) override { return E_NOTIMPL; }
  HRESULT Get_ReadyLevel(int32_t*) override { return E_NOTIMPL; }
  HRESULT SetReadyLevel(int32_t) override { return E_NOTIMPL; }
};

class TShellPlugin final : public TDispatchedObject<TShellPlugin, Iqx2Plugin2> {
 public:
  static constexpr qxcom::InterfaceEntry<TShellPlugin> interfaceTable[] = {
      qxcom::interfaceEntry<TShellPlugin, Iqx2Plugin2>(IID_Iqx2Plugin2)};

  HRESULT Initialize(Iqx2AppContext* AppContext) override {
    context_ = qxcom::ComPtr<Iqx2AppContext>(AppContext);
    Log(u"Initialize");
    new TApplicationWatch(QCoreApplication::instance());
    return S_OK;
  }
  HRESULT Finalize() override {
    Log(u"Finalize");
    manager_.reset();
    shell_.reset();
    delete window_;
    window_ = nullptr;
    context_.reset();
    return S_OK;
  }
  HRESULT MainFormCreated() override {
    Log(u"MainFormCreated");
    qxcom::ComPtr<Tqx2URLProcessor> processor(new Tqx2URLProcessor(u"测试"));
    processor->AddQueryString(u"kline");
    processor->OnCommand = [this] { Log(u"打开K线"); };
    processor->OnText = [this](Tqx2URLProcessor*, const std::u16string& text, bool& handled) {
      Log(u"命令行：" + text);
      handled = true;
      const auto has = [&](std::u16string_view word) { return text.find(word) != std::u16string::npos; };
      if (has(u" task ")) StartTask(has(u" chain "), has(u" raise "));
      if (text.ends_with(u"quit") && window_) QTimer::singleShot(0, window_, &QWidget::close);
    };
    static_cast<Iqx2CmdLineProcessorManager*>(Manager())->AddProcessor(processor.get());
    return S_OK;
  }
  HRESULT AllPluginsInitialized() override {
    Log(u"AllPluginsInitialized");
    return S_OK;
  }

  IUnknown* Shell() {
    if (!shell_) {
      window_ = new QWidget;
      window_->setWindowTitle(QStringLiteral("测试主窗口"));
      window_->resize(200, 100);
      window_->show();
      shell_ = qxcom::ComPtr<TShell>(new TShell);
    }
    return static_cast<Iqxshell*>(shell_.get());
  }
  IUnknown* Manager() {
    if (!manager_) manager_ = qxcom::ComPtr<qxfake::TFakeCmdLineManager>(new qxfake::TFakeCmdLineManager);
    return static_cast<Iqx2CmdLineProcessorManager*>(manager_.get());
  }

 private:
  qxcom::ComPtr<Iqx2ThreadTaskManager> TaskManager() {
    qxcom::ComPtr<IUnknown> answer;
    VARIANT_BOOL found = VARIANT_FALSE;
    context_->QueryService(IID_Iqx2ThreadTaskManager, answer.put(), &found);
    return answer.as<Iqx2ThreadTaskManager>(IID_Iqx2ThreadTaskManager);
  }

  void StartTask(bool chain, bool raise) {
    const auto manager = TaskManager();
    if (!manager) return Log(u"没有任务管理器");
    const qxcom::ComPtr<Tqx2baseTask> task(new Tqx2baseTask(
        0,
        [this, raise](Tqx2baseTask*) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1500));
          Log(u"任务结束");
          if (raise)
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [] { throw std::runtime_error("测试例外"); }, Qt::QueuedConnection);
        },
        [this, chain](Tqx2baseTask*) {
          if (chain) StartFollowUp();
        },
        false));
    manager->AddTask(task->Getqx2ThreadTask().get());
  }

  // On the main thread. The pause gives the workers time to run whatever the
  // manager queued behind the task that has just ended.
  void StartFollowUp() {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const qxcom::ComPtr<Tqx2baseTask> task(new Tqx2baseTask(
        0,
        [this](Tqx2baseTask*) {
          std::this_thread::sleep_for(std::chrono::milliseconds(500));
          Log(u"后续任务结束");
        },
        {}, false));
    const auto manager = TaskManager();
    if (!manager || FAILED(manager->AddTask(task->Getqx2ThreadTask().get()))) task->RunInCurrentThread();
  }

  void Log(const std::u16string& text) {
    if (!context_) return;
    qxcom::ComPtr<IUnknown> answer;
    VARIANT_BOOL found = VARIANT_FALSE;
    context_->QueryService(IID_IqxLog, answer.put(), &found);
    if (auto log = answer.as<IqxLog>(IID_IqxLog)) log->Log(qxcom::WideString(u"插件 shell：" + text).get());
  }

  qxcom::ComPtr<Iqx2AppContext> context_;
  qxcom::ComPtr<TShell> shell_;
  qxcom::ComPtr<qxfake::TFakeCmdLineManager> manager_;
  QWidget* window_ = nullptr;
};

TShellPlugin* plugin() {
  alignas(TShellPlugin) static unsigned char storage[sizeof(TShellPlugin)];
  static TShellPlugin* single = [] {
    auto* object = new (storage) TShellPlugin;
    object->AddRef();  // never destroyed
    return object;
  }();
  return single;
}

HRESULT answer(IUnknown* object, IUnknown** out) {
  object->AddRef();
  *out = object;
  return S_OK;
}

}  // namespace

extern "C" HRESULT VKNQueryInterface(GUID iid, IUnknown** out) {
  *out = nullptr;
  if (iid == IID_Iqx2Plugin2) return answer(static_cast<Iqx2Plugin2*>(plugin()), out);
  if (iid == IID_Iqxshell) return answer(plugin()->Shell(), out);
  if (iid == IID_Iqx2CmdLineProcessorManager) return answer(plugin()->Manager(), out);
  if (iid == IID_IQuoteEnum2) return answer(static_cast<IQuoteEnum2*>(new qxfake::TFakeQuoteEnum2), out);
  return E_NOINTERFACE;
}
