#include "qx2base/objects/un_qx2Task.h"
#include "tests/fakes/hang_guard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// For two threads that race: spins until Done, yielding now and then not to
// starve a thread that shares the core.
template <class TDone>
void spinUntil(const TDone& Done) {
  for (int i = 0; !Done(); ++i)
    if (i > 20000) std::this_thread::yield();
}

// Waits for the clock to reach Start, then takes Steps more steps: two
// threads that start at one time with the steps varied from round to round
// meet at every offset within some tens of nanoseconds.
void startAt(Clock::time_point Start, int Steps) {
  while (Clock::now() < Start) {}
  for (int i = 0; i < Steps; ++i) std::atomic_signal_fence(std::memory_order_seq_cst);  // not optimised away
}

// Marks when the task that owns it is destroyed.
std::shared_ptr<bool> markGoing(Tqx2CustomTask& Task) {
  auto gone = std::make_shared<bool>(false);
  Task.AddOwnedUserData(std::shared_ptr<void>(nullptr, [gone](void*) { *gone = true; }));
  return gone;
}

qxcom::ComPtr<Tqx2baseTask> makeTask(Tqx2baseTask::TTaskProc body, Tqx2baseTask::TTaskProc notify = {},
                                     bool waitable = false) {
  return qxcom::ComPtr<Tqx2baseTask>(new Tqx2baseTask(0, std::move(body), std::move(notify), waitable));
}

// Rounds in which a worker runs the round's queued task while this thread
// does Step on it, both started when the clock reaches the round's starting
// time, one or the other a little later from round to round, so that the two
// meet at every offset within some tens of nanoseconds. Each round's task
// comes from Queue (already queued, as a manager does before its worker takes
// it); Check runs once both are done.
template <class TQueue, class TStep, class TCheck>
void raceTheRun(int Rounds, const TQueue& Queue, const TStep& Step, const TCheck& Check) {
  std::atomic<Tqx2baseTask*> current{nullptr};
  std::atomic<Clock::time_point> start{};
  std::atomic<int> round{0}, workerDone{0};
  std::thread worker([&] {
    for (int r = 1; r <= Rounds; ++r) {
      spinUntil([&] { return round.load() == r; });
      startAt(start, r % 2 == 0 ? r / 2 % 64 : 0);
      current.load()->tm_RunTask(nullptr);
      workerDone = r;
    }
  });
  for (int r = 1; r <= Rounds; ++r) {
    auto task = Queue();
    current = task.get();
    start = Clock::now() + std::chrono::microseconds(20);
    round = r;
    startAt(start, r % 2 == 1 ? r / 2 % 64 : 0);
    Step(*task);
    spinUntil([&] { return workerDone.load() == r; });
    Check(task);
  }
  worker.join();
}

TEST(TaskStates, AddedTwiceCountsOnceAndRunEndsIt) {
  auto task = makeTask([](Tqx2baseTask*) {});
  task->tm_TaskAdded();
  task->tm_TaskAdded();
  EXPECT_EQ(task->GetRunCount(), 1);
  EXPECT_EQ(task->GetTaskState(), Tqx2CustomTask::tsQueued);
  EXPECT_EQ(task->tm_RunTask(nullptr), S_OK);
  EXPECT_EQ(task->GetRunCount(), 0);
  EXPECT_TRUE(task->GetIsRunOk());
}

TEST(TaskStates, CancelOfNewTaskSkipsTheBody) {
  int runs = 0;
  auto task = makeTask([&](Tqx2baseTask*) { ++runs; });
  task->tm_CancelTask();
  EXPECT_EQ(task->GetTaskState(), Tqx2CustomTask::tsCanceled);
  EXPECT_EQ(task->GetRunCount(), 0);
  task->tm_RunTask(nullptr);
  EXPECT_EQ(runs, 0);
  EXPECT_TRUE(task->GetIsCanceled());
}

TEST(TaskStates, ThrowingBodyFailsWithItsMessageAndAFailureCode) {
  auto task = makeTask([](Tqx2baseTask*) { throw std::runtime_error("磁盘已满"); }, {}, true);
  task->tm_TaskAdded();
  const HRESULT hr = task->tm_RunTask(nullptr);
  EXPECT_EQ(hr, E_UNEXPECTED);
  EXPECT_EQ(task->GetTaskState(), Tqx2CustomTask::tsFailed);
  EXPECT_EQ(task->GetErrorMessage(), "磁盘已满");
  // The event is signalled by the managed run, but the task is not done.
  EXPECT_FALSE(task->WaitFor(0));
  EXPECT_EQ(task->GetRunCount(), 0);
}

TEST(TaskStates, RunInCurrentThreadRecordsAndNotifiesButSignalsNothing) {
  int notified = 0;
  int32_t stateInBody = -1;
  auto ok = makeTask([&](Tqx2baseTask* self) { stateInBody = self->GetTaskState(); },
                     [&](Tqx2baseTask*) { ++notified; }, true);
  ok->RunInCurrentThread();
  EXPECT_EQ(stateInBody, Tqx2CustomTask::tsRunning);
  EXPECT_EQ(ok->GetTaskState(), Tqx2CustomTask::tsDone);
  EXPECT_EQ(notified, 1);
  const auto start = Clock::now();
  EXPECT_FALSE(ok->WaitFor(50));
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(45));

  auto failing = makeTask([](Tqx2baseTask*) { throw std::runtime_error("x"); }, [&](Tqx2baseTask*) { ++notified; });
  failing->RunInCurrentThread();
  EXPECT_EQ(failing->GetTaskState(), Tqx2CustomTask::tsFailed);
  EXPECT_EQ(failing->GetErrorMessage(), "x");
  EXPECT_EQ(notified, 2);
}

TEST(TaskStates, WaitabilityIsFixedOnceFinishedAndNotWaitableAnswersAtOnce) {
  auto task = makeTask([](Tqx2baseTask*) {});
  EXPECT_FALSE(task->GetCanWaitFor());
  const auto start = Clock::now();
  EXPECT_FALSE(task->WaitFor(Tqx2CustomTask::kInfinite));
  EXPECT_LT(Clock::now() - start, qxtest::kPromptly);
  task->RunInCurrentThread();
  task->SetCanWaitFor(true);
  EXPECT_FALSE(task->GetCanWaitFor());
}

TEST(TaskStates, ManagedRunSignalsTheWaiter) {
  auto task = makeTask([](Tqx2baseTask*) { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }, {}, true);
  task->tm_TaskAdded();
  std::thread worker([&] { task->tm_RunTask(nullptr); });
  EXPECT_TRUE(task->WaitFor(Tqx2CustomTask::kInfinite));
  worker.join();
}

TEST(TaskStates, SyncNotifyFlagAndSwallowedException) {
  auto plain = makeTask([](Tqx2baseTask*) {});
  VARIANT_BOOL need = VARIANT_TRUE;
  plain->Get_NeedSyncNotify(&need);
  EXPECT_EQ(need, VARIANT_FALSE);

  auto notifying = makeTask([](Tqx2baseTask*) {}, [](Tqx2baseTask*) { throw std::runtime_error("ignored"); });
  notifying->Get_NeedSyncNotify(&need);
  EXPECT_EQ(need, VARIANT_TRUE);
  EXPECT_EQ(notifying->tm_SyncNotify(nullptr), S_OK);
}

TEST(TaskOwnedData, OutsideIndexIsEmptyAndObjectsGoLastAddedFirst) {
  std::vector<int> freed;
  struct Marker {
    std::vector<int>& log;
    int id;
    ~Marker() { log.push_back(id); }
  };
  {
    auto task = makeTask([](Tqx2baseTask*) {});
    EXPECT_EQ(task->GetOwnedUserData(-1), nullptr);
    EXPECT_EQ(task->AddOwnedUserData(std::shared_ptr<Marker>(new Marker{freed, 1})), 0);
    EXPECT_EQ(task->AddOwnedUserData(std::shared_ptr<Marker>(new Marker{freed, 2})), 1);
    EXPECT_NE(task->GetOwnedUserData(1), nullptr);
    EXPECT_EQ(task->GetOwnedUserData(2), nullptr);
  }
  EXPECT_EQ(freed, (std::vector<int>{2, 1}));
}

// A manager on another thread: the owner cancels while the body runs and drops
// its reference; the task must live until the run has ended.
TEST(TaskCancel, CancelledTaskOutlivesOwnerUntilRunEnds) {
  std::atomic<bool> started{false}, release{false};
  auto* raw = new Tqx2baseTask(
      0,
      [&](Tqx2baseTask*) {
        started = true;
        while (!release) std::this_thread::yield();
      },
      {}, false);
  Iqx2ThreadTask* managerRef = raw->Getqx2ThreadTask().detach();  // the manager's reference
  qxcom::ComPtr<Tqx2baseTask> owner(raw);
  managerRef->tm_TaskAdded();
  managerRef->Release();  // a manager that drops its reference while running (worst case)
  std::thread worker([&] { raw->tm_RunTask(nullptr); });
  while (!started) std::this_thread::yield();
  owner->tm_CancelTask();
  owner.reset();  // the owner's last reference; the cancel's reference keeps the task
  uint32_t state = 0;
  EXPECT_EQ(raw->Get_TaskState(&state), S_OK);
  EXPECT_EQ(state, 5u);
  release = true;
  worker.join();
}

// Cancelled while its body runs, a task whose body then fails still gives
// the cancel's reference back: it goes with its last owner, and stays
// cancelled.
TEST(TaskCancel, ACancelledRunThatFailsStillLetsTheTaskGo) {
  std::atomic<bool> started{false}, release{false};
  qxcom::ComPtr<Tqx2baseTask> task(new Tqx2baseTask(
      0,
      [&](Tqx2baseTask*) {
        started = true;
        while (!release) std::this_thread::yield();
        throw std::runtime_error("断线");
      },
      {}, false));
  const auto gone = markGoing(*task);
  task->tm_TaskAdded();
  std::thread worker([&] { task->tm_RunTask(nullptr); });
  while (!started) std::this_thread::yield();
  task->tm_CancelTask();
  release = true;
  worker.join();
  EXPECT_TRUE(task->GetIsCanceled());
  EXPECT_EQ(task->GetErrorMessage(), "断线");
  task.reset();
  EXPECT_TRUE(*gone);
}

// However often a queued or running task is cancelled (Escape twice, Escape
// then the close, a cancel re-entered during a wait), it lives until its run
// has ended and then goes with its owner's last reference.
TEST(TaskCancel, AnyNumberOfCancelsLetTheTaskGoOnceItsRunHasEnded) {
  const struct {
    const char* Name;
    bool WhileRunning;
    int Cancels;
  } cases[] = {
      {"queued, once", false, 1},  {"queued, twice", false, 2},       {"running, once", true, 1},
      {"running, twice", true, 2}, {"running, three times", true, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::atomic<bool> started{false}, release{false};
    bool ran = false;
    auto* raw = new Tqx2baseTask(
        0,
        [&](Tqx2baseTask*) {
          ran = true;
          started = true;
          while (!release) std::this_thread::yield();
        },
        {}, false);
    const auto gone = markGoing(*raw);
    qxcom::ComPtr<Tqx2baseTask> owner(raw);
    owner->tm_TaskAdded();
    std::thread worker;
    const auto run = [&] { worker = std::thread([&] { raw->tm_RunTask(nullptr); }); };
    if (c.WhileRunning) {
      run();
      while (!started) std::this_thread::yield();
    }
    for (int i = 0; i < c.Cancels; ++i) owner->tm_CancelTask();
    owner.reset();
    EXPECT_FALSE(*gone) << "held until its run has ended";
    if (!c.WhileRunning) run();
    release = true;
    worker.join();
    EXPECT_EQ(ran, c.WhileRunning);
    EXPECT_TRUE(*gone);
  }
}

TEST(TaskWait, WaitForDoneHonoursTimeoutAndZeroMeansUntilDone) {
  auto task = makeTask([](Tqx2baseTask*) {});
  task->tm_TaskAdded();
  const auto start = Clock::now();
  EXPECT_EQ(task->WaitForDone(30), S_OK);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(25));
  std::thread worker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    task->tm_RunTask(nullptr);
  });
  EXPECT_EQ(task->WaitForDone(0), S_OK);
  EXPECT_EQ(task->GetRunCount(), 0);
  worker.join();
}

// ---- a wait that takes the task back ----

// A task still in a manager's queue is taken back by the thread that waits
// for it: its body runs there (not when cancelled) and its notification
// comes there, each once; the manager's later run and notification of it
// change nothing, and its run count and the cancel's reference end as after
// any managed run (the task goes with its last reference).
TEST(TaskRunNowOrWait, AQueuedTaskIsTakenBackAndRunOnceWithOneNotification) {
  const struct {
    const char* Name;
    bool Cancel;
    int32_t State;
    int Runs;
  } cases[] = {
      {"queued", false, Tqx2CustomTask::tsDone, 1},
      {"queued, then cancelled", true, Tqx2CustomTask::tsCanceled, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    int runs = 0, notified = 0;
    std::thread::id ranOn;
    auto* task = new Tqx2baseTask(
        0,
        [&](Tqx2baseTask*) {
          ++runs;
          ranOn = std::this_thread::get_id();
        },
        [&](Tqx2baseTask*) { ++notified; }, false);
    const auto gone = markGoing(*task);
    Iqx2ThreadTask* queued = task->Getqx2ThreadTask().detach();  // the manager's reference
    queued->tm_TaskAdded();
    {
      qxcom::ComPtr<Tqx2baseTask> owner(task);
      if (c.Cancel) owner->tm_CancelTask();
      EXPECT_TRUE(owner->RunNowOrWait(0));
      EXPECT_EQ(owner->GetTaskState(), c.State);
      EXPECT_EQ(runs, c.Runs);
      if (c.Runs) {
        EXPECT_EQ(ranOn, std::this_thread::get_id());
      }
      EXPECT_EQ(notified, 1);
      EXPECT_TRUE(owner->RunNowOrWait(0)) << "ended";
      EXPECT_EQ(notified, 1);
      EXPECT_EQ(owner->GetRunCount(), 1) << "still in the manager's queue";
    }
    std::thread worker([&] { EXPECT_EQ(queued->tm_RunTask(nullptr), S_OK); });
    worker.join();
    EXPECT_EQ(queued->tm_SyncNotify(nullptr), S_OK);
    EXPECT_EQ(runs, c.Runs);
    EXPECT_EQ(notified, 1);
    queued->Release();
    EXPECT_TRUE(*gone);
  }
}

// A task a worker has started is waited for; its notification stays the
// manager's. One run at once in the calling thread is not run again.
TEST(TaskRunNowOrWait, ATaskRunElsewhereIsWaitedForAndNotRunAgain) {
  std::atomic<bool> started{false}, release{false};
  int runs = 0, notified = 0;
  auto task = makeTask(
      [&](Tqx2baseTask*) {
        ++runs;
        started = true;
        while (!release) std::this_thread::yield();
      },
      [&](Tqx2baseTask*) { ++notified; });
  task->tm_TaskAdded();
  std::thread worker([&] { task->tm_RunTask(nullptr); });
  while (!started) std::this_thread::yield();
  EXPECT_FALSE(task->RunNowOrWait(20)) << "not while the body runs";
  release = true;
  EXPECT_TRUE(task->RunNowOrWait());
  worker.join();
  EXPECT_TRUE(task->GetIsRunOk());
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(notified, 0);
  task->tm_SyncNotify(nullptr);
  EXPECT_EQ(notified, 1);

  auto atOnce = makeTask([&](Tqx2baseTask*) { ++runs; }, [&](Tqx2baseTask*) { ++notified; });
  atOnce->RunInCurrentThread();
  EXPECT_TRUE(atOnce->RunNowOrWait(0));
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(notified, 2);
}

// A worker's run and a waiter's take-back of one queued task, raced over and
// over: whoever claims the run first runs the body, the other runs nothing,
// so every body runs exactly once.
TEST(TaskRunNowOrWait, AWorkerAndAWaiterClaimingAtOnceRunEveryBodyOnce) {
  constexpr int kRounds = 20000;
  std::atomic<int> runs{0};
  int twice = 0, none = 0;
  raceTheRun(
      kRounds,
      [&] {
        runs = 0;
        auto task = makeTask([&](Tqx2baseTask*) { ++runs; });
        task->tm_TaskAdded();
        return task;
      },
      [](Tqx2baseTask& Task) { EXPECT_TRUE(Task.RunNowOrWait()); },
      [&](qxcom::ComPtr<Tqx2baseTask>&) {
        if (runs > 1) ++twice;
        if (runs < 1) ++none;
      });
  EXPECT_EQ(twice, 0) << "bodies run twice in " << kRounds;
  EXPECT_EQ(none, 0) << "bodies never run in " << kRounds;
}

// A cancel that lands as the run ends, over and over at varied offsets:
// the task is never given back more often than it was taken (it lives while
// its owner holds it) and goes with its owner's last reference.
TEST(TaskCancel, ACancelMeetingTheEndOfTheRunKeepsTheCountBalanced) {
  constexpr int kRounds = 20000;
  std::shared_ptr<bool> gone;
  int goneEarly = 0, kept = 0;
  raceTheRun(
      kRounds,
      [&] {
        auto owner = makeTask([](Tqx2baseTask*) {});
        gone = markGoing(*owner);
        owner->tm_TaskAdded();
        return owner;
      },
      [](Tqx2baseTask& Task) { Task.tm_CancelTask(); },
      [&](qxcom::ComPtr<Tqx2baseTask>& Owner) {
        if (*gone) {
          ++goneEarly;
          static_cast<void>(Owner.detach());  // already destroyed: not released again
          return;
        }
        Owner.reset();
        if (!*gone) ++kept;
      });
  EXPECT_EQ(goneEarly, 0) << "destroyed while the owner held them, in " << kRounds;
  EXPECT_EQ(kept, 0) << "left alive by their last owner, in " << kRounds;
}

}  // namespace
