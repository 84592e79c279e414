// The switch that runs the views' loads on worker threads in tests: with
// QX_TEST_THREAD_TASKS=1 in the environment (scripts/tsan sets it) a test host
// hands the tasks to the stand-in thread-task manager, whose completions come
// back through the main thread's event loop; without it every load runs at
// once in the thread that starts it. Tests that use it link qxstandin_units.
#pragma once

#include "platform/ui/main_thread_queue.h"
#include "plugins/standin/un_ThreadTaskManager.h"

#include <QTest>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

namespace qxtest {

inline bool ThreadTasksWanted() {
  const char* value = std::getenv("QX_TEST_THREAD_TASKS");
  return value && std::strcmp(value, "1") == 0;
}

// The stand-in manager on two workers, stopped when this goes. Made and
// dropped on the main thread.
class TestThreadTasks {
 public:
  TestThreadTasks()
      : Manager(new TThreadTaskManager(2, [this](std::function<void()> Proc) {
          ++Posted;
          MainThread.Post([this, Proc = std::move(Proc)] {
            Proc();
            ++Delivered;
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
  bool Settle(int TimeoutMs = 20000) {
    return QTest::qWaitFor([this] { return Manager->PendingCount() == 0 && Delivered.load() == Posted.load(); },
                           TimeoutMs);
  }

 private:
  std::atomic<int> Posted{0};
  std::atomic<int> Delivered{0};
  qxui::MainThreadQueue MainThread;
  qxcom::ComPtr<TThreadTaskManager> Manager;
};

// A manager when the switch is on, none otherwise.
inline std::unique_ptr<TestThreadTasks> ThreadTasksIfWanted() {
  return ThreadTasksWanted() ? std::make_unique<TestThreadTasks>() : nullptr;
}

}  // namespace qxtest
