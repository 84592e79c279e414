// The thread-task manager with real task objects: bodies on worker threads
// and notifications on the main thread, priority order, tasks that must run
// alone, cancels before and during a run, failing bodies, and shut-down.
#include "platform/ui/main_thread_queue.h"
#include "plugins/standin/un_ThreadTaskManager.h"
#include "qx2base/objects/un_qx2Task.h"
#include "tests/fakes/hang_guard.h"
#include "tests/fakes/thread_tasks.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using qxcom::ComPtr;
using TProc = Tqx2baseTask::TTaskProc;

class TaskManagerTest : public ::testing::Test {
 protected:
  // Its notifications go through the process's main-thread queue.
  void Start(unsigned workers) { Manager = ComPtr<TThreadTaskManager>(new TThreadTaskManager(workers)); }
  ~TaskManagerTest() override {
    if (Manager) Manager->Shutdown();
  }

  ComPtr<Tqx2baseTask> Add(TProc body, TProc notify = nullptr, int32_t priority = 0) {
    ComPtr<Tqx2baseTask> task(new Tqx2baseTask(0, std::move(body), std::move(notify), false));
    if (priority) {
      EXPECT_EQ(S_OK, Manager->SetTaskPriority(priority));
    }
    EXPECT_EQ(S_OK, Manager->AddTask(task.get()));
    return task;
  }
  // Runs the main thread's events until `done` or the hang guard runs out.
  static bool PumpUntil(const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < qxtest::kHangGuardMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
  }
  // A body that notes its name in RunOrder when it runs.
  TProc Note(std::string name) {
    return [this, name = std::move(name)](Tqx2baseTask*) {
      std::lock_guard guard(RunOrderLock);
      RunOrder.push_back(name);
    };
  }

  // The names of the noted bodies in the order they ran (declared before the
  // manager, so that they outlive its workers).
  std::vector<std::string> RunOrder;
  std::mutex RunOrderLock;
  ComPtr<TThreadTaskManager> Manager;
};

// A body that blocks until released, to hold a worker.
struct TGate {
  std::promise<void> Open;
  std::shared_future<void> Opened = Open.get_future().share();
  TProc Body() {
    return [f = Opened](Tqx2baseTask*) { f.wait(); };
  }
};

TEST_F(TaskManagerTest, RunsTheBodyOnAWorkerAndNotifiesOnTheMainThread) {
  Start(2);
  const auto mainThread = std::this_thread::get_id();
  std::thread::id bodyThread, notifyThread;
  uint32_t stateAtNotify = 0;
  bool notified = false;
  auto task = Add([&](Tqx2baseTask*) { bodyThread = std::this_thread::get_id(); },
                  [&](Tqx2baseTask* sender) {
                    notifyThread = std::this_thread::get_id();
                    sender->Get_TaskState(&stateAtNotify);
                    notified = true;
                  });
  ASSERT_TRUE(PumpUntil([&] { return notified; }));
  EXPECT_NE(mainThread, bodyThread);
  EXPECT_EQ(mainThread, notifyThread);
  EXPECT_EQ(uint32_t(Tqx2CustomTask::tsDone), stateAtNotify);
  EXPECT_EQ(0, task->GetRunCount());
  EXPECT_EQ(Manager.get(), static_cast<TThreadTaskManager*>(task->GetManager()));
}

// The one worker is held before anything is queued: a task of a higher
// priority would otherwise go ahead of a gate the worker has not taken yet.
TEST_F(TaskManagerTest, HigherPrioritiesFirstAndFirstComeFirstWithinOne) {
  Start(1);
  qxtest::BusyWorkers busy(*Manager, 1);
  Add(Note("p0"));
  Add(Note("p5a"), nullptr, 5);
  Add(Note("p1"), nullptr, 1);
  Add(Note("p5b"), nullptr, 5);
  Add(Note("p0b"));
  int32_t priority = -1;
  Manager->GetTaskPriority(&priority);
  EXPECT_EQ(0, priority) << "a priority holds for one AddTask";
  busy.Release();
  ASSERT_TRUE(PumpUntil([&] { return Manager->PendingCount() == 0; }));
  EXPECT_EQ((std::vector<std::string>{"p5a", "p5b", "p1", "p0", "p0b"}), RunOrder);
}

// A priority set by one thread is for that thread's next AddTask: another
// thread's AddTask in between neither takes it nor ends it, and an AddTask
// that fails takes it all the same.
TEST_F(TaskManagerTest, APriorityHoldsForTheSettingThreadsNextAddTaskAlone) {
  Start(1);
  qxtest::BusyWorkers busy(*Manager, 1);
  ASSERT_EQ(S_OK, Manager->SetTaskPriority(7));
  int32_t otherThreadsPriority = -1;
  std::thread([&] {
    Manager->GetTaskPriority(&otherThreadsPriority);
    Add(Note("other thread's"));
  }).join();
  EXPECT_EQ(0, otherThreadsPriority);
  Add(Note("setting thread's"));
  busy.Release();
  ASSERT_TRUE(PumpUntil([&] { return Manager->PendingCount() == 0; }));
  EXPECT_EQ((std::vector<std::string>{"setting thread's", "other thread's"}), RunOrder);

  ASSERT_EQ(S_OK, Manager->SetTaskPriority(5));
  EXPECT_EQ(E_POINTER, Manager->AddTask(nullptr));
  int32_t left = -1;
  Manager->GetTaskPriority(&left);
  EXPECT_EQ(0, left) << "a failed AddTask takes its priority";
}

// A thread that sets a priority and ends without adding a task takes it
// along: a later thread, commonly given the ended one's id at once, starts
// without one.
TEST_F(TaskManagerTest, APriorityGoesWithTheThreadThatSetIt) {
  Start(1);
  std::thread::id ended;
  std::thread([&] {
    ended = std::this_thread::get_id();
    EXPECT_EQ(S_OK, Manager->SetTaskPriority(9));
  }).join();
  std::thread::id later;
  for (int i = 0; i < 100 && later != ended; ++i)
    std::thread([&] {
      later = std::this_thread::get_id();
      int32_t priority = -1;
      Manager->GetTaskPriority(&priority);
      EXPECT_EQ(0, priority);
    }).join();
  if (later != ended) GTEST_SKIP() << "no later thread was given the ended one's id";
}

// A task asking to run alone.
class TExclusiveTask final : public Tqx2CustomTask {
 public:
  explicit TExclusiveTask(std::function<void()> Body) : Body(std::move(Body)) {}

 protected:
  void ExecuteTask() override { Body(); }
  bool IsExclusive() const override { return true; }

 private:
  std::function<void()> Body;
};

// The starts and ends of bodies in the order they happened, and a condition
// variable for bodies that wait for each other or for the test.
struct TRunLog {
  std::mutex Lock;
  std::condition_variable Changed;
  std::vector<std::string> Events;

  void Note(const std::string& Event) { Change([&] { Events.push_back(Event); }); }
  void Change(const std::function<void()>& Update) {
    {
      std::lock_guard guard(Lock);
      Update();
    }
    Changed.notify_all();
  }
  // False when the condition does not come before the hang guard runs out.
  bool WaitUntil(const std::function<bool()>& Condition) {
    std::unique_lock guard(Lock);
    return Changed.wait_for(guard, qxtest::kHangGuard, Condition);
  }
  bool Holds(const std::string& Event) const { return std::find(Events.begin(), Events.end(), Event) != Events.end(); }
  std::ptrdiff_t At(const std::string& Event) const {
    return std::find(Events.begin(), Events.end(), Event) - Events.begin();
  }
};

// Two ordinary tasks meet while both run (they run side by side) and stay
// until a third one on the last worker has been notified, which is after
// every task is queued: the exclusive task queued behind them, which that
// worker turns to next, may start only after both have ended, and the
// ordinary tasks behind it only after it.
TEST_F(TaskManagerTest, AnExclusiveTaskRunsAlone) {
  Start(3);
  TRunLog log;
  bool thirdNotified = false;
  bool met[2] = {false, false};
  for (int i = 0; i < 2; ++i)
    Add([&, i](Tqx2baseTask*) {
      const std::string name = "a" + std::to_string(i);
      log.Note(name + " start");
      met[i] = log.WaitUntil([&] { return log.Holds("a0 start") && log.Holds("a1 start"); });
      log.WaitUntil([&] { return thirdNotified; });
      log.Note(name + " end");
    });
  Add([](Tqx2baseTask*) {}, [&](Tqx2baseTask*) { log.Change([&] { thirdNotified = true; }); });
  ComPtr<TExclusiveTask> alone(new TExclusiveTask([&] {
    log.Note("x start");
    log.Note("x end");
  }));
  ASSERT_EQ(S_OK, Manager->AddTask(alone.get()));
  for (int i = 0; i < 2; ++i)
    Add([&, i](Tqx2baseTask*) {
      log.Note("b" + std::to_string(i) + " start");
      log.Note("b" + std::to_string(i) + " end");
    });
  ASSERT_TRUE(PumpUntil([&] { return Manager->PendingCount() == 0; }));

  EXPECT_TRUE(met[0] && met[1]) << "ordinary tasks run side by side";
  ASSERT_EQ(10u, log.Events.size());
  EXPECT_GT(log.At("x start"), std::max(log.At("a0 end"), log.At("a1 end")));
  EXPECT_LT(log.At("x end"), std::min(log.At("b0 start"), log.At("b1 start")));
  EXPECT_TRUE(alone->GetIsRunOk());
}

TEST_F(TaskManagerTest, ACancelledTaskSkipsItsBodyButIsStillNotified) {
  Start(1);
  TGate gate;
  auto blocker = Add(gate.Body());
  bool ran = false, notified = false;
  auto queued = Add([&](Tqx2baseTask*) { ran = true; }, [&](Tqx2baseTask*) { notified = true; });
  EXPECT_EQ(uint32_t(Tqx2CustomTask::tsQueued), uint32_t(queued->GetTaskState()));
  EXPECT_EQ(S_OK, Manager->CancelTask(queued.get()));
  gate.Open.set_value();
  ASSERT_TRUE(PumpUntil([&] { return notified; }));
  EXPECT_FALSE(ran);
  EXPECT_TRUE(queued->GetIsCanceled());
  EXPECT_EQ(0, queued->GetRunCount());
}

TEST_F(TaskManagerTest, ACancelDuringTheRunIsSeenByTheBodyAndKept) {
  Start(1);
  std::promise<void> started;
  std::atomic<bool> sawCancel{false};
  bool notified = false;
  auto task = Add(
      [&](Tqx2baseTask* self) {
        started.set_value();
        QElapsedTimer clock;
        clock.start();
        while (!self->GetIsCanceled() && clock.elapsed() < qxtest::kHangGuardMs) std::this_thread::yield();
        sawCancel = self->GetIsCanceled();
      },
      [&](Tqx2baseTask*) { notified = true; });
  started.get_future().wait();
  EXPECT_EQ(S_OK, Manager->CancelTask(task.get()));
  ASSERT_TRUE(PumpUntil([&] { return notified; }));
  EXPECT_TRUE(sawCancel);
  EXPECT_TRUE(task->GetIsCanceled());
}

TEST_F(TaskManagerTest, AFailingBodyIsRecordedAndNotified) {
  Start(2);
  bool notified = false;
  auto task =
      Add([](Tqx2baseTask*) -> void { throw std::runtime_error("磁盘已满"); }, [&](Tqx2baseTask*) { notified = true; });
  ASSERT_TRUE(PumpUntil([&] { return notified; }));
  EXPECT_EQ(Tqx2CustomTask::tsFailed, task->GetTaskState());
  EXPECT_EQ("磁盘已满", task->GetErrorMessage());
}

TEST_F(TaskManagerTest, AWaitableTaskIsSignalledAtTheEndOfItsRun) {
  Start(2);
  TGate gate;
  ComPtr<Tqx2baseTask> task(new Tqx2baseTask(0, gate.Body(), nullptr, true));
  ASSERT_EQ(S_OK, Manager->AddTask(task.get()));
  EXPECT_FALSE(task->WaitFor(0)) << "not while its body runs";
  gate.Open.set_value();
  EXPECT_TRUE(task->WaitFor(qxtest::kHangGuardMs));
  EXPECT_EQ(S_OK, task->WaitForDone(0));
  EXPECT_EQ(0, task->GetRunCount());
}

// Whether a thread of this process is blocked (waiting in a join, say).
bool Blocked(pid_t Thread) {
  std::ifstream stat("/proc/self/task/" + std::to_string(Thread) + "/stat");
  const std::string line(std::istreambuf_iterator<char>(stat), {});
  // The state follows the command name's closing parenthesis.
  const std::size_t end = line.rfind(')');
  return end != std::string::npos && end + 2 < line.size() && line[end + 2] == 'S';
}

// The running body ends once the shut-down has cancelled the queued task and
// blocked its caller: it ends within the shut-down only if the shut-down
// waits for it.
TEST_F(TaskManagerTest, ShutdownCancelsWhatIsQueuedWaitsForTheRunningAndRefusesMore) {
  Start(1);
  std::promise<void> started;
  TGate gate;
  std::atomic<bool> finished{false};
  auto running = Add([&](Tqx2baseTask*) {
    started.set_value();
    gate.Opened.wait();
    finished = true;
  });
  bool queuedRan = false;
  auto queued = Add([&](Tqx2baseTask*) { queuedRan = true; });
  started.get_future().wait();
  std::thread release([&, caller = gettid()] {
    QElapsedTimer clock;
    clock.start();
    while (!(queued->GetIsCanceled() && Blocked(caller)) && clock.elapsed() < qxtest::kHangGuardMs)
      std::this_thread::yield();
    gate.Open.set_value();
  });
  Manager->Shutdown();
  const bool finishedWithin = finished;
  release.join();
  EXPECT_TRUE(finishedWithin);
  EXPECT_TRUE(running->GetIsRunOk());
  EXPECT_FALSE(queuedRan);
  EXPECT_TRUE(queued->GetIsCanceled());

  ComPtr<Tqx2baseTask> late(new Tqx2baseTask(
      0, [](Tqx2baseTask*) {}, nullptr, false));
  EXPECT_TRUE(FAILED(Manager->AddTask(late.get())));
  EXPECT_EQ(Tqx2CustomTask::tsNew, late->GetTaskState());
}

// The drain starts while one task runs and another waits behind it; the
// running one's notification, delivered during the drain, submits a third
// task. The drain refuses it, and returns only once the other two have run and
// been notified: nothing is left to run or to notify afterwards.
TEST_F(TaskManagerTest, TheDrainRefusesNewTasksAndReturnsOnceEverythingIsThroughItsNotifications) {
  Start(1);
  TGate gate;
  HRESULT submitted = S_OK;
  bool lateRan = false;
  const ComPtr<Tqx2baseTask> late(new Tqx2baseTask(
      0, [&](Tqx2baseTask*) { lateRan = true; }, nullptr, false));
  bool runningNotified = false, queuedRan = false, queuedNotified = false;
  Add(gate.Body(), [&](Tqx2baseTask*) {
    runningNotified = true;
    submitted = Manager->AddTask(late.get());
  });
  Add([&](Tqx2baseTask*) { queuedRan = true; }, [&](Tqx2baseTask*) { queuedNotified = true; });
  qxui::postToMainThread([&] { gate.Open.set_value(); });  // once the drain waits

  ComPtr<Iqx2ThreadTaskDrain> drain = Manager.as<Iqx2ThreadTaskDrain>(IID_Iqx2ThreadTaskDrain);
  ASSERT_TRUE(drain);
  EXPECT_EQ(S_OK, drain->DrainTasks());
  const int pendingAfter = Manager->PendingCount();
  EXPECT_TRUE(runningNotified && queuedRan && queuedNotified);
  EXPECT_TRUE(FAILED(submitted)) << "a task submitted during the drain is refused";
  EXPECT_EQ(Tqx2CustomTask::tsNew, late->GetTaskState());
  EXPECT_EQ(0, pendingAfter);
  Manager->Shutdown();
  QCoreApplication::processEvents();
  EXPECT_FALSE(lateRan);
}

// The application is told to quit while the drain waits for a running task,
// within the application's loop: by QCoreApplication::exit, or by a Quit
// event sent as the session manager sends it. Every nested event loop ends
// at once from then on; the task ends only after that, and the drain returns
// only once it has run and been notified.
TEST_F(TaskManagerTest, TheDrainWaitsForTheRunningTaskAlsoWhenTheApplicationIsToldToQuit) {
  const struct {
    const char* name;
    std::function<void()> quit;
  } cases[] = {
      {"exit", [] { QCoreApplication::exit(); }},
      {"Quit event",
       [] {
         QEvent quit(QEvent::Quit);
         QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Start(1);
    TGate gate;
    bool notified = false;
    Add(gate.Body(), [&](Tqx2baseTask*) { notified = true; });
    qxui::postToMainThread([&] {  // once the drain waits
      c.quit();
      qxui::postToMainThread([&] { gate.Open.set_value(); });
    });
    HRESULT drained = E_FAIL;
    bool notifiedWhenDrained = false;
    int pendingWhenDrained = -1;
    QTimer::singleShot(0, [&] {
      drained = Manager.as<Iqx2ThreadTaskDrain>(IID_Iqx2ThreadTaskDrain)->DrainTasks();
      notifiedWhenDrained = notified;
      pendingWhenDrained = Manager->PendingCount();
    });
    QCoreApplication::exec();
    EXPECT_EQ(S_OK, drained);
    EXPECT_TRUE(notifiedWhenDrained);
    EXPECT_EQ(0, pendingWhenDrained);
    ASSERT_TRUE(PumpUntil([&] { return notified; }));  // the gate opens in any case
  }
}

// With every worker held by other tasks, a wait for a queued task ends: the
// waiting thread takes the task back and runs it, notification included.
// Once the workers are free the manager neither runs nor notifies it again.
TEST_F(TaskManagerTest, AWaitForATaskQueuedBehindBusyWorkersEndsAtOnce) {
  Start(2);
  qxtest::BusyWorkers busy(*Manager, 2);
  std::thread::id ranOn;
  int runs = 0, notified = 0;
  auto task = Add(
      [&](Tqx2baseTask*) {
        ++runs;
        ranOn = std::this_thread::get_id();
      },
      [&](Tqx2baseTask*) { ++notified; });
  EXPECT_TRUE(task->RunNowOrWait());
  EXPECT_TRUE(busy.Held()) << "the wait ended only when the workers were free";
  EXPECT_EQ(std::this_thread::get_id(), ranOn);
  EXPECT_EQ(1, notified);
  busy.Release();
  ASSERT_TRUE(PumpUntil([&] { return Manager->PendingCount() == 0; }));
  QCoreApplication::processEvents();  // what the manager handed to the main thread for it
  EXPECT_EQ(1, runs);
  EXPECT_EQ(1, notified);
  EXPECT_TRUE(task->GetIsRunOk());
  EXPECT_EQ(0, task->GetRunCount());
}

// What a body hands to the main thread arrives there before the task's
// notification, and a notification not yet delivered when the manager shuts
// down is dropped.
TEST_F(TaskManagerTest, ABodysHandOversComeBeforeItsNotificationAndNoneAfterTheShutDown) {
  Start(2);
  std::vector<std::string> arrived;
  const auto note = [&](std::string what) { return [&arrived, what] { arrived.push_back(what); }; };
  Add(
      [&](Tqx2baseTask*) {
        for (const char* step : {"progress 1", "progress 2"}) qxui::postToMainThread(note(step));
      },
      [&](Tqx2baseTask*) { arrived.push_back("notified"); });
  ASSERT_TRUE(PumpUntil([&] { return arrived.size() == 3; }));
  EXPECT_EQ((std::vector<std::string>{"progress 1", "progress 2", "notified"}), arrived);

  bool late = false;
  Add([](Tqx2baseTask*) {}, [&](Tqx2baseTask*) { late = true; });
  const auto deadline = std::chrono::steady_clock::now() + qxtest::kHangGuard;
  while (Manager->PendingCount() > 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  Manager->Shutdown();
  QCoreApplication::processEvents();
  EXPECT_FALSE(late);
}

}  // namespace
