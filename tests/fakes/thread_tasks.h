// The switch that runs the views' loads on worker threads in tests: with
// QX_TEST_THREAD_TASKS=1 in the environment (scripts/tsan sets it) a test host
// hands the tasks to the stand-in thread-task manager, whose completions come
// back through the main thread's event loop; without it every load runs at
// once in the thread that starts it. Tests that use it link qxstandin_units.
#pragma once

#include "plugins/standin/un_MainThreadQueue.h"
#include "plugins/standin/un_ThreadTaskManager.h"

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
      : Manager(new TThreadTaskManager(2, [this](std::function<void()> Proc) { MainThread.Post(std::move(Proc)); })) {}
  ~TestThreadTasks() { Manager->Shutdown(); }
  TestThreadTasks(const TestThreadTasks&) = delete;
  TestThreadTasks& operator=(const TestThreadTasks&) = delete;

  TThreadTaskManager& manager() { return *Manager; }

 private:
  TMainThreadQueue MainThread;
  qxcom::ComPtr<TThreadTaskManager> Manager;
};

// A manager when the switch is on, none otherwise.
inline std::unique_ptr<TestThreadTasks> ThreadTasksIfWanted() {
  return ThreadTasksWanted() ? std::make_unique<TestThreadTasks>() : nullptr;
}

}  // namespace qxtest
