// The switch that runs the views' loads on worker threads in tests: with
// QX_TEST_THREAD_TASKS=1 in the environment (scripts/tsan sets it) a test host
// hands the tasks to the stand-in thread-task manager, whose completions come
// back through the main thread's event loop; without it every load runs at
// once in the thread that starts it. Tests that use it link qxstandin_units.
#pragma once

#include "platform/ui/main_thread_queue.h"
#include "plugins/standin/un_ThreadTaskManager.h"
#include "qx2base/objects/un_qx2Task.h"
#include "tests/fakes/hang_guard.h"

#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <thread>

namespace qxtest {

inline bool ThreadTasksWanted() {
  const char* value = std::getenv("QX_TEST_THREAD_TASKS");
  return value && std::strcmp(value, "1") == 0;
}

// The stand-in manager on its workers, stopped when this goes. Made and
// dropped on the main thread. Its notifications go through the process's
// main-thread queue, as the plug-in's do.
class TestThreadTasks {
 public:
  static constexpr int kWorkers = 2;

  TestThreadTasks()
      : Manager(new TThreadTaskManager(kWorkers, [this](std::function<void()> Proc) {
          ++Posted;
          qxui::postToMainThread([Delivered = Delivered, Proc = std::move(Proc)] {
            Proc();
            ++*Delivered;
          });
        })) {}
  ~TestThreadTasks() { Manager->Shutdown(); }
  TestThreadTasks(const TestThreadTasks&) = delete;
  TestThreadTasks& operator=(const TestThreadTasks&) = delete;

  TThreadTaskManager& manager() { return *Manager; }

  // Pumps the main thread's events until no task is queued or running and
  // every notification handed to the main thread has been delivered there
  // (run, or dropped by its task because the owner is gone). False when that
  // takes longer than the time.
  bool Settle(int TimeoutMs = kHangGuardMs) {
    return QTest::qWaitFor([this] { return Manager->PendingCount() == 0 && Delivered->load() == Posted.load(); },
                           TimeoutMs);
  }

 private:
  std::atomic<int> Posted{0};
  // Counted by deliveries that may come after this is gone.
  const std::shared_ptr<std::atomic<int>> Delivered = std::make_shared<std::atomic<int>>(0);
  qxcom::ComPtr<TThreadTaskManager> Manager;
};

// Every worker of a manager held by a task that waits at a gate, so that a
// task added next stays queued behind them. The gate opens when this goes or
// is released, or by itself after OpenAfter (the hang guard): a wait for a
// worker, which would not end otherwise, ends then, and Held() turns false.
class BusyWorkers {
 public:
  BusyWorkers(TThreadTaskManager& Manager, int Workers, std::chrono::milliseconds OpenAfter = kHangGuard) {
    const auto arrived = std::make_shared<std::atomic<int>>(0);
    for (int i = 0; i < Workers; ++i) {
      const qxcom::ComPtr<Tqx2baseTask> hold(new Tqx2baseTask(
          0,
          [arrived, opened = Opened](Tqx2baseTask*) {
            ++*arrived;
            opened.wait();
          },
          nullptr, false));
      EXPECT_EQ(S_OK, Manager.AddTask(hold.get()));
    }
    const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
    while (*arrived < Workers && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    EXPECT_EQ(Workers, arrived->load()) << "every worker held";
    Watchdog = std::thread([this, OpenAfter] {
      if (Released.wait_for(OpenAfter) == std::future_status::timeout) OpenedByItself = true;
      Open();
    });
  }
  ~BusyWorkers() {
    Release();
    Watchdog.join();
  }
  BusyWorkers(const BusyWorkers&) = delete;
  BusyWorkers& operator=(const BusyWorkers&) = delete;

  // True while the gate has not opened by itself.
  bool Held() const { return !OpenedByItself; }
  void Release() {
    if (!WasReleased.exchange(true)) Releasing.set_value();
    Open();
  }

 private:
  void Open() {
    if (!WasOpened.exchange(true)) Opening.set_value();
  }

  std::promise<void> Opening;
  std::shared_future<void> Opened = Opening.get_future().share();
  std::promise<void> Releasing;
  std::shared_future<void> Released = Releasing.get_future().share();
  std::atomic<bool> WasOpened{false};
  std::atomic<bool> WasReleased{false};
  std::atomic<bool> OpenedByItself{false};
  std::thread Watchdog;
};

// A manager when the switch is on, none otherwise.
inline std::unique_ptr<TestThreadTasks> ThreadTasksIfWanted() {
  return ThreadTasksWanted() ? std::make_unique<TestThreadTasks>() : nullptr;
}

}  // namespace qxtest
