// The plug-in object in this process, which plays the plug-in: the entry's
// answers, the life cycle the host drives, the service lookup and its
// caching, tasks, frames, hints and the other services the plug-in's code
// uses, over a fake host.
#include "platform/os/clock.h"
#include "platform/ui/messages.h"
#include "qx2base/frames/dlg_resGlobal.h"
#include "qx2base/objects/un_DispatchedObject.h"
#include "qxPublic/un_qx2PluginMain.h"
#include "qxPublic/un_qxPublicTemp.h"
#include "tests/fakes/fake_shell.h"
#include "tests/qxPublic/plugin_fixture.h"
#include "tests/fakes/service_fakes.h"
#include "tests/fakes/thread_tasks.h"

#include <gtest/gtest.h>
#include <QCoreApplication>

#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using qxcom::ComPtr;
using namespace qxpublic_test;

// IID_Probe is the identifier the fakes and factories serve. No one ever offers IID_Unserved, so
// asking for it exercises the empty-answer path.
constexpr GUID IID_Probe = qxcom::makeGuid("{7A1B0000-0000-4000-8000-000000000001}");
constexpr GUID IID_Unserved = qxcom::makeGuid("{7A1B0000-0000-4000-8000-0000000000FF}");
// A non-empty PluginID makes the entry answer Iqx2Plugin3 in place of Iqx2Plugin2. The fixture's
// initialized() picks the identifier to ask for by the same test.
constexpr const char* kPluginID = "{7A1B0000-0000-4000-8000-0000000000AA}";

// IProbe adds nothing to IUnknown. It only gives the probe objects an interface type to be found
// under IID_Probe.
struct IProbe : IUnknown {};

// An object answering IID_Probe whose reference count can be read.
class Probe final : public qxcom::RefCounted<Probe, IProbe> {
 public:
  // The single entry is what lets a Probe answer IID_Probe.
  static constexpr qxcom::InterfaceEntry<Probe> interfaceTable[] = {qxcom::interfaceEntry<Probe, IProbe>(IID_Probe)};
  // AddRef then Release returns the count after the release, which equals the count before the
  // call, so reading the count leaves it unchanged.
  uint32_t References() {
    AddRef();
    return Release();
  }
};

using PluginMainTest = PluginTest;

// Each row is the record's PluginID, the identifier asked for and the expected result. An empty ID
// serves only Iqx2Plugin2, a set ID serves only Iqx2Plugin3, and an unknown identifier is refused.
TEST_F(PluginMainTest, EntryAnswersByTheRecordsIdentity) {
  const struct {
    const char* id;
    const GUID* iid;
    HRESULT result;
  } cases[] = {
      {"", &IID_Iqx2Plugin2, S_OK},        {"", &IID_Iqx2Plugin3, E_NOINTERFACE},
      {kPluginID, &IID_Iqx2Plugin3, S_OK}, {kPluginID, &IID_Iqx2Plugin2, E_NOINTERFACE},
      {"", &IID_Unserved, E_NOINTERFACE},
  };
  for (const auto& c : cases) {
    // Each row starts with no plug-in object, so the entry builds a fresh one against the PluginID
    // set just below.
    dropPluginObject();
    PluginInitData().PluginID = c.id;
    ComPtr<IUnknown> answer;
    EXPECT_EQ(ask(*c.iid, answer), c.result) << c.id << " " << qxcom::formatGuid(*c.iid);
    // A refused call still leaves the object made, which the next row's dropPluginObject then
    // releases.
    ASSERT_NE(PluginMain, nullptr) << "made by the first call, whatever it asked";
    // On success the pointer handed out is the plug-in object itself; on refusal the out pointer
    // stays null.
    EXPECT_EQ(answer.get(), c.result == S_OK ? static_cast<Iqx2Plugin3*>(PluginMain) : nullptr);
  }
  // The object itself answers both plug-in identifiers and IUnknown, not IDispatch.
  auto object = ComPtr<Iqx2Plugin3>(PluginMain);
  EXPECT_TRUE(object.as<Iqx2Plugin2>(IID_Iqx2Plugin2));
  EXPECT_TRUE(object.as<IUnknown>(IID_IUnknown));
  EXPECT_FALSE(object.as<IDispatch>(IID_IDispatch));
  // The count is preset to 7, so the check proves that GetTypeInfoCount wrote 0.
  uint32_t count = 7;
  EXPECT_EQ(object->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 0u);
}

// The entry looks among published services first and only then calls the record's OnQueryInterface
// factory.
TEST_F(PluginMainTest, EntryAsksTheRecordsFactoryAfterThePublishedServices) {
  int factoryCalls = 0;
  ComPtr<Probe> fromFactory(new Probe), published(new Probe);
  // The factory runs once for each identifier not published. It answers only IID_Probe and returns
  // false for anything else.
  PluginInitData().OnQueryInterface = [&](const GUID& iid, ComPtr<IUnknown>& intf) {
    ++factoryCalls;
    if (iid != IID_Probe) return false;
    intf = ComPtr<IUnknown>(static_cast<IProbe*>(fromFactory.get()));
    return true;
  };
  ComPtr<IUnknown> answer;
  EXPECT_EQ(ask(IID_Probe, answer), S_OK);
  EXPECT_EQ(answer.get(), static_cast<IProbe*>(fromFactory.get()));
  // The factory is asked and declines, and the answer left by the previous call is cleared to
  // null.
  EXPECT_EQ(ask(IID_Unserved, answer), E_NOINTERFACE);
  EXPECT_EQ(answer.get(), nullptr);
  EXPECT_EQ(factoryCalls, 2);
  // Once an object is published under IID_Probe, the entry answers with it without reaching the
  // factory, so the call count stays at 2.
  PluginMain->PublishService(static_cast<IProbe*>(published.get()));
  EXPECT_EQ(ask(IID_Probe, answer), S_OK);
  EXPECT_EQ(answer.get(), static_cast<IProbe*>(published.get()));
  EXPECT_EQ(factoryCalls, 2);
}

TEST_F(PluginMainTest, LookupOrderAndWhatIsKept) {
  ComPtr<Probe> hosted(new Probe), own(new Probe);
  // The probe is offered before Initialize, so every lookup below can reach it through the host.
  offer<IProbe>(IID_Probe, hosted);
  auto plugin = initialized();

  // The host's context and log came in with Initialize.
  EXPECT_EQ(PluginMain->QueryService<Iqx2AppContext>(IID_Iqx2AppContext).get(), host.get());
  EXPECT_EQ(PluginMain->QueryService<IqxLog>(IID_IqxLog).get(), static_cast<IqxLog*>(log.get()));
  EXPECT_EQ(hostLookups(IID_Iqx2AppContext), 0u);
  EXPECT_EQ(hostLookups(IID_IqxLog), 1u);  // Initialize's own

  // A host answer is asked for again unless it was kept.
  EXPECT_TRUE(PluginMain->QueryService<IProbe>(IID_Probe));
  EXPECT_TRUE(PluginMain->QueryService<IProbe>(IID_Probe));
  // Without the keep flag, each query goes back to the host: two queries, two lookups.
  EXPECT_EQ(hostLookups(IID_Probe), 2u);
  EXPECT_TRUE(PluginMain->QueryService<IProbe>(IID_Probe, true));
  // The third lookup is made by the call that asks to keep the answer. The query after it is
  // served from the kept copy.
  EXPECT_TRUE(PluginMain->QueryService<IProbe>(IID_Probe));
  EXPECT_EQ(hostLookups(IID_Probe), 3u);

  // Nobody answers: false and nothing.
  ComPtr<IUnknown> answer(static_cast<IProbe*>(own.get()));
  EXPECT_FALSE(PluginMain->QueryService(IID_Unserved, answer, true));
  EXPECT_FALSE(answer);

  // AddService keeps one reference per object, PublishService one per call.
  const uint32_t before = own->References();
  PluginMain->AddService(static_cast<IProbe*>(own.get()));
  PluginMain->AddService(static_cast<IProbe*>(own.get()));
  // Adding the same object twice holds only one extra reference.
  EXPECT_EQ(own->References(), before + 1);
  PluginMain->PublishService(static_cast<IProbe*>(own.get()));
  PluginMain->PublishService(static_cast<IProbe*>(own.get()));
  // The two PublishService calls take the count from before+1 to before+5.
  EXPECT_EQ(own->References(), before + 5);
  // Both calls are given null; the test goes straight on and the count check after Finalize still
  // sees before.
  PluginMain->AddService(nullptr);
  PluginMain->PublishService(nullptr);

  // Finalize empties both lists: the kept probe is asked for again.
  EXPECT_EQ(plugin->Finalize(), S_OK);
  EXPECT_EQ(own->References(), before);
  EXPECT_EQ(PluginMain->QueryService<IProbe>(IID_Probe).get(), static_cast<IProbe*>(hosted.get()));
  EXPECT_EQ(hostLookups(IID_Probe), 4u);
}

TEST_F(PluginMainTest, PluginServiceIsNullWithoutThePluginObject) {
  ComPtr<Probe> hosted(new Probe);
  offer<IProbe>(IID_Probe, hosted);
  // Before initialized() no plug-in object exists, and PluginService answers nothing even though
  // the host offers the probe.
  EXPECT_FALSE(PluginService<IProbe>(IID_Probe));

  auto plugin = initialized();
  EXPECT_EQ(PluginService<IProbe>(IID_Probe).get(), static_cast<IProbe*>(hosted.get()));
  EXPECT_FALSE(PluginService<IProbe>(IID_Unserved));
  EXPECT_TRUE(PluginService<IProbe>(IID_Probe, true));
  EXPECT_TRUE(PluginService<IProbe>(IID_Probe));
  // Only the first call and the keep call went to the host. The unserved lookup is counted under
  // its own identifier.
  EXPECT_EQ(hostLookups(IID_Probe), 2u) << "the second answer was kept";

  // Both the test's reference and the entry's object must go. dropPluginObject checks that
  // PluginMain is null before PluginService is asked again.
  plugin.reset();
  dropPluginObject();
  EXPECT_FALSE(PluginService<IProbe>(IID_Probe));
}

TEST_F(PluginMainTest, LifeCycleCallsTheRecordsHooksAndLogsTheEnd) {
  std::vector<std::string> calls;
  // The designated initializer replaces the whole record, so every field not named here is back at
  // its default.
  PluginInitData() = {
      .OnInitialize = [&](Iqx2AppContext* context) { calls.push_back(context == host.get() ? "init" : "init?"); },
      .OnDestroy = [&](TqxPluginMain* sender) { calls.push_back(sender == PluginMain ? "destroy" : "destroy?"); },
      .OnMainFormCreated = [&] { calls.push_back("main form"); },
      .OnAllPluginsInitialized = [&] { throw std::runtime_error("准备失败"); },
      .PluginID = kPluginID,
      .PluginCaption = "测试插件",
      .UseResourceDialog = true,
  };
  // PluginID is set, so initialized() binds through Iqx2Plugin3.
  auto plugin = initialized();
  EXPECT_NE(dlgResGlobal(), nullptr);
  EXPECT_EQ(plugin->MainFormCreated(), S_OK);
  // The thrown exception comes back as E_UNEXPECTED, with its message stored as error info that
  // takeErrorInfo retrieves.
  EXPECT_EQ(plugin->AllPluginsInitialized(), E_UNEXPECTED);
  auto error = qxcom::takeErrorInfo();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->description, u"准备失败");

  const char* text = nullptr;
  auto plugin3 = plugin.as<Iqx2Plugin3>(IID_Iqx2Plugin3);
  EXPECT_EQ(plugin3->GetPluginID(&text), S_OK);
  EXPECT_STREQ(text, kPluginID);
  EXPECT_EQ(plugin3->GetPluginCaption(&text), S_OK);
  EXPECT_STREQ(text, "测试插件");
  // Releasing plugin3 leaves plugin as the only reference, so plugin.reset() below ends the
  // object.
  plugin3.reset();

  EXPECT_EQ(plugin->Finalize(), S_OK);
  // UseResourceDialog made dlgResGlobal available from Initialize until Finalize.
  EXPECT_EQ(dlgResGlobal(), nullptr);
  // The log survives Finalize and hears of the object's end.
  plugin.reset();
  EXPECT_EQ(PluginMain, nullptr);
  EXPECT_EQ(calls, (std::vector<std::string>{"init", "main form", "destroy"}));
  ASSERT_FALSE(log->Lines.empty());
  // The last line logged at the object's end carries the running program's path followed by "'s
  // PluginMain destroied".
  EXPECT_TRUE(log->Lines.back().ends_with("/test_qxpublic's PluginMain destroied")) << log->Lines.back();
}

TEST_F(PluginMainTest, WithoutATaskManagerTheCallerRunsTheTaskAtOnce) {
  auto plugin = initialized();
  int32_t stateInBody = -1;
  bool cancelledInBody = true, notified = false;
  QObject owner;
  ComPtr<Tqx2UITask> task(new Tqx2UITask(
      &owner,
      [&](Tqx2baseTask* sender) {
        stateInBody = sender->GetTaskState();
        cancelledInBody = sender->GetIsCanceled();
      },
      [&](Tqx2baseTask* sender) { notified = sender->GetIsRunOk(); }));
  // No task manager is offered, so SubmitTask returns false and the task keeps its tsNew state.
  EXPECT_FALSE(PluginMain->SubmitTask(task->Getqx2ThreadTask().get(), 0));
  EXPECT_EQ(task->GetTaskState(), Tqx2CustomTask::tsNew);  // left as it was
  // RunUITaskInline runs the body on the caller while the task reports tsRunning and not
  // cancelled. It then notifies with run OK and leaves the task tsDone.
  RunUITaskInline(*task);
  EXPECT_EQ(stateInBody, Tqx2CustomTask::tsRunning);
  EXPECT_FALSE(cancelledInBody);
  EXPECT_TRUE(notified);
  EXPECT_EQ(task->GetTaskState(), Tqx2CustomTask::tsDone);

  // Cancelling still marks the task even though there is no manager to tell.
  PluginMain->CancelTask(task->Getqx2ThreadTask().get());
  EXPECT_TRUE(task->GetIsCanceled());
  // SubmitTask and CancelTask each asked the host, because an absent manager cannot be kept.
  EXPECT_EQ(hostLookups(IID_Iqx2ThreadTaskManager), 2u);  // asked each time while there is none
}

TEST_F(PluginMainTest, RunUITaskInlineRecordsAFailureAndStillNotifies) {
  std::string seen;
  QObject owner;
  ComPtr<Tqx2UITask> task(new Tqx2UITask(&owner, [](Tqx2baseTask*) { throw std::runtime_error("读取失败"); },
                                         [&](Tqx2baseTask* sender) { seen = sender->GetErrorMessage(); }));
  // The body's exception is caught. The task ends tsFailed with the message available to the
  // notification, and it can no longer be waited for.
  RunUITaskInline(*task);
  EXPECT_EQ(task->GetTaskState(), Tqx2CustomTask::tsFailed);
  EXPECT_EQ(seen, "读取失败");
  EXPECT_FALSE(task->GetCanWaitFor());
}

TEST_F(PluginMainTest, WithATaskManagerTasksGoToIt) {
  ComPtr<FakeTaskManager> manager(new FakeTaskManager);
  offer<Iqx2ThreadTaskManager>(IID_Iqx2ThreadTaskManager, manager);
  auto plugin = initialized();
  QObject owner;
  ComPtr<Tqx2UITask> task(new Tqx2UITask(&owner, [](Tqx2baseTask*) {}, {}));
  // Priority 3 sends SetTaskPriority before AddTask. Priority 0 sends AddTask alone, as the
  // recorded calls show.
  EXPECT_TRUE(PluginMain->SubmitTask(task->Getqx2ThreadTask().get(), 3));
  EXPECT_TRUE(PluginMain->SubmitTask(task->Getqx2ThreadTask().get(), 0));
  PluginMain->CancelTask(task->Getqx2ThreadTask().get());
  EXPECT_EQ(manager->Calls, (std::vector<std::string>{"SetTaskPriority 3", "AddTask", "AddTask", "CancelTask"}));
  // Nothing ran the task, so its state is still tsNew.
  EXPECT_EQ(task->GetTaskState(), Tqx2CustomTask::tsNew);
  EXPECT_EQ(hostLookups(IID_Iqx2ThreadTaskManager), 1u);  // kept on the object
}

// The manager stops as the application ends; a load asked for after that
// runs at once, as without a manager.
TEST_F(PluginMainTest, AStoppedTaskManagerLeavesTheTaskToTheCaller) {
  // TestThreadTasks gives a real manager with worker threads. Settle waits for its queued work.
  qxtest::TestThreadTasks threads;
  offer<Iqx2ThreadTaskManager>(IID_Iqx2ThreadTaskManager, ComPtr<TThreadTaskManager>(&threads.manager()));
  auto plugin = initialized();
  // The manager is shut down before anything is submitted.
  threads.manager().Shutdown();
  QObject owner;
  bool notified = false;
  ComPtr<Tqx2UITask> task(
      new Tqx2UITask(&owner, [](Tqx2baseTask*) {}, [&](Tqx2baseTask* sender) { notified = sender->GetIsRunOk(); }));
  EXPECT_FALSE(PluginMain->SubmitTask(task->Getqx2ThreadTask().get(), 0));
  // SubmitUITask falls back to running on the caller, so notified is already set when it returns.
  SubmitUITask(*task);
  EXPECT_TRUE(notified);
}

// A load on a worker whose owner goes while the body runs: the notification
// still reaches the main thread, and the task drops it there.
TEST_F(PluginMainTest, ANotificationNeverReachesAnOwnerThatIsGone) {
  qxtest::TestThreadTasks threads;
  offer<Iqx2ThreadTaskManager>(IID_Iqx2ThreadTaskManager, ComPtr<TThreadTaskManager>(&threads.manager()));
  auto plugin = initialized();
  std::promise<void> ownerGone;
  std::shared_future<void> gone = ownerGone.get_future().share();
  // The owner is on the heap so it can be deleted while the body is blocked on gone.
  auto* owner = new QObject;
  int notified = 0;
  ComPtr<Tqx2UITask> task(new Tqx2UITask(
      owner, [gone](Tqx2baseTask*) { gone.wait(); }, [&](Tqx2baseTask*) { ++notified; }));
  SubmitUITask(*task);
  // The owner is deleted before the body is released, so the notification reaches the main thread
  // only after its owner is gone.
  delete owner;
  ownerGone.set_value();
  ASSERT_TRUE(threads.Settle());
  EXPECT_EQ(task->Notification(), Tqx2UITask::TNotification::OwnerGone);
  EXPECT_EQ(notified, 0);
  EXPECT_TRUE(task->GetIsRunOk()) << "the body ran to its end";

  // The same with the owner alive: delivered.
  QObject alive;
  ComPtr<Tqx2UITask> second(new Tqx2UITask(&alive, [](Tqx2baseTask*) {}, [&](Tqx2baseTask*) { ++notified; }));
  SubmitUITask(*second);
  ASSERT_TRUE(threads.Settle());
  EXPECT_EQ(second->Notification(), Tqx2UITask::TNotification::Delivered);
  EXPECT_EQ(notified, 1);
}

// An owner that notes the wParam of each message it gets.
class TReceiver : public QObject {
 public:
  // Seen is a reference, so the caller's vector must outlive the receiver; each test declares it
  // first.
  explicit TReceiver(std::vector<intptr_t>& Seen) : Seen(Seen) {}
  std::vector<intptr_t>& Seen;

 protected:
  void customEvent(QEvent* Event) override {
    // windowMessage yields null for any event that is not a window message, and those events are
    // ignored.
    if (auto* message = qxui::windowMessage(Event)) Seen.push_back(message->wParam);
  }
};

// Progress from a body reaches a live owner, and never one that is gone.
TEST_F(PluginMainTest, ABodysMessagesReachOnlyALiveOwner) {
  qxtest::TestThreadTasks threads;
  offer<Iqx2ThreadTaskManager>(IID_Iqx2ThreadTaskManager, ComPtr<TThreadTaskManager>(&threads.manager()));
  auto plugin = initialized();
  std::vector<intptr_t> seen, seenByLeaving;
  TReceiver live(seen);
  auto* leaving = new TReceiver(seenByLeaving);
  std::promise<void> ownerGone;
  std::shared_future<void> gone = ownerGone.get_future().share();
  ComPtr<Tqx2UITask> toLive(new Tqx2UITask(
      &live, [](Tqx2baseTask* Task) { static_cast<Tqx2UITask*>(Task)->PostToOwner(qxui::WM_USER + 1, 50); }, {}));
  ComPtr<Tqx2UITask> toLeaving(new Tqx2UITask(
      leaving,
      [gone](Tqx2baseTask* Task) {
        gone.wait();
        static_cast<Tqx2UITask*>(Task)->PostToOwner(qxui::WM_USER + 1, 60);
      },
      {}));
  SubmitUITask(*toLive);
  SubmitUITask(*toLeaving);
  delete leaving;
  ownerGone.set_value();
  ASSERT_TRUE(threads.Settle());
  // Posts from workers are queued. processEvents delivers them, and only 50 arrives.
  QCoreApplication::processEvents();
  EXPECT_EQ(seen, (std::vector<intptr_t>{50}));

  // On the main thread the message arrives at once.
  toLive->PostToOwner(qxui::WM_USER + 1, 70);
  EXPECT_EQ(seen, (std::vector<intptr_t>{50, 70}));
}

// The body fills a result of its own; the owner gets it on the main thread.
TEST_F(PluginMainTest, ALoadHandsItsOwnResultToTheOwner) {
  struct TResult {
    int Input = 0;
    std::vector<int> Values;
    std::thread::id FilledOn;
  };
  QObject owner;
  TResult delivered;
  std::thread::id deliveredOn;
  // The load is built before any manager is offered. It is submitted only after initialized(),
  // which is when the workers become reachable.
  const auto task = NewUILoad<TResult>(
      &owner, TResult{.Input = 3, .Values = {}, .FilledOn = {}},
      [](TResult& Result, Tqx2baseTask&) {
        // Input 3 becomes three sevens.
        Result.Values.assign(static_cast<std::size_t>(Result.Input), 7);
        Result.FilledOn = std::this_thread::get_id();
      },
      [&](TResult&& Result, Tqx2baseTask& Task) {
        EXPECT_TRUE(Task.GetIsRunOk());
        delivered = std::move(Result);
        deliveredOn = std::this_thread::get_id();
      });
  qxtest::TestThreadTasks threads;
  offer<Iqx2ThreadTaskManager>(IID_Iqx2ThreadTaskManager, ComPtr<TThreadTaskManager>(&threads.manager()));
  auto plugin = initialized();
  SubmitUITask(*task);
  ASSERT_TRUE(threads.Settle());
  EXPECT_EQ(delivered.Values, (std::vector<int>{7, 7, 7}));
  // The two thread ids show the body ran on a worker and the hand-over ran on the main thread.
  EXPECT_NE(delivered.FilledOn, std::this_thread::get_id()) << "filled on a worker";
  EXPECT_EQ(deliveredOn, std::this_thread::get_id()) << "handed over on the main thread";
}

// Off the main thread the plug-in object cannot be trusted: no answer.
TEST_F(PluginMainTest, PluginServiceAnswersNothingOffTheMainThread) {
  ComPtr<Probe> hosted(new Probe);
  offer<IProbe>(IID_Probe, hosted);
  auto plugin = initialized();
  ASSERT_TRUE(PluginService<IProbe>(IID_Probe));
  // answered starts true, so false proves the worker's call returned nothing.
  bool answered = true;
  std::thread([&] { answered = static_cast<bool>(PluginService<IProbe>(IID_Probe)); }).join();
  EXPECT_FALSE(answered);
}

class TfrmProbe : public TfrmQXBase {
 public:
  // The counter is static and never reset. The checks of 1 and 2 below count only this test's
  // frames.
  static inline int Destroyed = 0;
  void DoDestroy() override { ++Destroyed; }
};

TEST_F(PluginMainTest, FramesGoToTheMainWindowOrAreFreed) {
  auto plugin = initialized();
  // With no shell, ShowFrame returns null and schedules the frame's deletion. Sending the deferred
  // deletes runs it, and DoDestroy counts 1.
  EXPECT_FALSE(PluginMain->ShowFrame<TfrmProbe>());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(TfrmProbe::Destroyed, 1);

  ComPtr<FakeShell> shell(new FakeShell);
  offer<Iqxshell>(IID_Iqxshell, shell);
  ComPtr<IqxFrame> frame = PluginMain->ShowFrame<TfrmProbe>();
  ASSERT_TRUE(frame);
  // With a shell, the frame is added to its manager once and activated once.
  ASSERT_EQ(shell->Manager->Added.size(), 1u);
  EXPECT_EQ(shell->Manager->Added[0], frame);
  EXPECT_EQ(shell->Manager->Activated.size(), 1u);
  // Clearing the fake's records leaves frame as the only holder the test knows of, so its reset
  // ends the frame and DoDestroy counts 2.
  shell->Manager->Added.clear();
  shell->Manager->Activated.clear();
  frame.reset();  // the page owned the frame
  EXPECT_EQ(TfrmProbe::Destroyed, 2);
}

TEST_F(PluginMainTest, HintsKlineWindowsAndTheCurrentUser) {
  auto plugin = initialized();
  // With none of the three services offered, the hint returns false, the Kline call does nothing
  // visible, and the user name raises EQXCompError.
  EXPECT_FALSE(PluginMain->ShowMessage(u"无人接收"));
  PluginMain->ShowKlineFrame(7, 20240105, {1, 2});
  EXPECT_THROW(PluginMain->GetCurrentUserName(), EQXCompError);

  ComPtr<FakeMessageBox> box(new FakeMessageBox);
  ComPtr<FakeKlineFactory> factory(new FakeKlineFactory);
  ComPtr<FakeCurrentUser> user(new FakeCurrentUser);
  user->UserID = u"VKNGUEST";
  offer<Iqx2MessageBox>(IID_Iqx2MessageBox, box);
  offer<Iqx2KlineFrameFactory>(IID_Iqx2KlineFrameFactory, factory);
  offer<Iqx2CurrentUser>(IID_Iqx2CurrentUser, user);

  EXPECT_TRUE(PluginMain->ShowMessage(u"数据已更新"));
  // A default hint sets delay 5 and then AutoClose -1 before the text and Show.
  EXPECT_EQ(box->Calls, (std::vector<std::string>{"Set_Delay 5", "Set_AutoClose -1", "Set_Text 数据已更新", "Show"}));
  PluginMain->ShowKlineFrame(7, 20240105, {1, 2});
  // Stocks are added in order. The first two arguments then reach CreateFrame in reverse order.
  EXPECT_EQ(factory->Calls, (std::vector<std::string>{"AddStock 1", "AddStock 2", "CreateFrame 20240105 7"}));
  EXPECT_EQ(PluginMain->GetCurrentUserName(), "VKNGUEST");
  EXPECT_EQ(PluginMain->GetCurrentUserName(), "VKNGUEST");
  // The first lookup failed before the offer. The second found the user, whose answer was kept for
  // the repeat call.
  EXPECT_EQ(hostLookups(IID_Iqx2CurrentUser), 2u);  // the missing one, then kept
}

// A sink that does nothing: the hint only hands it on.
class IdleSink final : public TDispatchedObject<IdleSink, Iqx2MessageBoxEvent> {
 public:
  static constexpr qxcom::InterfaceEntry<IdleSink> interfaceTable[] = {
      qxcom::interfaceEntry<IdleSink, Iqx2MessageBoxEvent>(IID_Iqx2MessageBoxEvent)};
  HRESULT OnShow(Iqx2MessageBox*) override { return S_OK; }
  HRESULT OnClick(Iqx2MessageBox*) override { return S_OK; }
  HRESULT OnCanClose(Iqx2MessageBox*, VARIANT_BOOL*) override { return S_OK; }
  HRESULT OnClose(Iqx2MessageBox*) override { return S_OK; }
};

// The delay and sink as the caller gives them; without a delay the box keeps
// its own (it stays until clicked). A box that cannot show raises.
TEST_F(PluginMainTest, AHintTakesItsDelayAndSink) {
  auto plugin = initialized();
  ComPtr<FakeMessageBox> box(new FakeMessageBox);
  offer<Iqx2MessageBox>(IID_Iqx2MessageBox, box);
  ComPtr<IdleSink> sink(new IdleSink);
  // A delay of 0 skips both Set_Delay and Set_AutoClose. A sink adds Set_Event just before Show.
  const struct {
    int32_t delay;
    Iqx2MessageBoxEvent* sink;
    std::vector<std::string> calls;
  } cases[] = {
      {15, nullptr, {"Set_Delay 15", "Set_AutoClose -1", "Set_Text 提示", "Show"}},
      {0, nullptr, {"Set_Text 提示", "Show"}},
      {5, sink.get(), {"Set_Delay 5", "Set_AutoClose -1", "Set_Text 提示", "Set_Event", "Show"}},
  };
  for (const auto& c : cases) {
    box->Calls.clear();
    EXPECT_TRUE(PluginMain->ShowMessage(u"提示", c.delay, c.sink));
    EXPECT_EQ(box->Calls, c.calls) << c.delay;
  }
  // A failing Show surfaces as a thrown qxcom::OleError, not as a false return.
  box->ShowResult = E_UNEXPECTED;
  EXPECT_THROW(PluginMain->ShowMessage(u"提示"), qxcom::OleError);
}

TEST_F(PluginMainTest, LogAndStandardOutput) {
  auto plugin = initialized();
  // Log goes to the host's log only.
  PluginMain->Log("一行日志");
  EXPECT_EQ(log->Lines.back(), "一行日志");
  ::testing::internal::CaptureStdout();
  PluginMain->WriteStdOut("");
  PluginMain->LogFmt("%d 只股票，用时 %.2f 秒\n", 12, 1.5);
  PluginMain->WriteStdOut("无换行");
  // The empty write adds nothing, LogFmt prints its formatted line to standard output, and
  // WriteStdOut adds no newline.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "12 只股票，用时 1.50 秒\n无换行");
}

TEST_F(PluginMainTest, Stopwatch) {
  auto plugin = initialized();
  // Stopping before any start measures from an earlier origin, which is expected to exceed the
  // interval timed below.
  const double sinceOrigin = PluginMain->StopStopwatch();
  EXPECT_GT(sinceOrigin, 0);
  PluginMain->StartStopwatch();
  qxos::sleepMs(20);
  const double elapsed = PluginMain->StopStopwatch();
  // 0.019 leaves 1 ms of slack under the 20 ms sleep.
  EXPECT_GE(elapsed, 0.019);
  EXPECT_LT(elapsed, sinceOrigin);
  EXPECT_EQ(PluginMain->LastElapsed(), elapsed);
}

// A message a body posts while its owner lives finds nobody when the owner
// goes before the main thread delivers it.
TEST_F(PluginMainTest, ABodysMessageIsDroppedWhenItsOwnerGoesBeforeItArrives) {
  std::vector<intptr_t> seen;
  auto* leaving = new TReceiver(seen);
  ComPtr<Tqx2UITask> task(new Tqx2UITask(
      leaving, [](Tqx2baseTask* Task) { static_cast<Tqx2UITask*>(Task)->PostToOwner(qxui::WM_USER + 1, 80); }, {}));
  // With no manager, the body runs on a separate plain thread, so its post is queued and not
  // delivered at once.
  std::thread([&] { task->RunInCurrentThread(); }).join();
  delete leaving;
  // The owner is deleted before the queue is processed, so the message is dropped and seen stays
  // empty.
  QCoreApplication::processEvents();
  EXPECT_TRUE(seen.empty());
}

// On the workers, a body's progress reaches its owner before the task's
// notification does.
TEST_F(PluginMainTest, ABodysProgressArrivesBeforeItsNotification) {
  qxtest::TestThreadTasks threads;
  offer<Iqx2ThreadTaskManager>(IID_Iqx2ThreadTaskManager, ComPtr<TThreadTaskManager>(&threads.manager()));
  auto plugin = initialized();
  std::vector<intptr_t> seen;
  TReceiver owner(seen);
  ComPtr<Tqx2UITask> task(new Tqx2UITask(
      &owner,
      [](Tqx2baseTask* Task) {
        for (intptr_t step = 1; step <= 3; ++step) static_cast<Tqx2UITask*>(Task)->PostToOwner(qxui::WM_USER + 1, step);
      },
      [&](Tqx2baseTask*) { seen.push_back(0); }));
  SubmitUITask(*task);
  ASSERT_TRUE(threads.Settle());
  // The notification appends 0, and it comes after the three progress messages 1, 2 and 3.
  EXPECT_EQ(seen, (std::vector<intptr_t>{1, 2, 3, 0}));
}

}  // namespace
