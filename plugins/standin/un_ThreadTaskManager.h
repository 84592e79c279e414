// The thread-task manager: runs the tasks handed to it on a few worker
// threads, in priority order (higher first, first come first served within a
// priority), and hands each task's synchronised notification to the main
// thread after its run, through the process's main-thread queue, behind
// whatever the body itself handed to the main thread. A task that asks to
// run alone (Get_Exclusive) waits until no other task runs, and no other task
// starts while it runs.
//
// A cancelled task stays in the queue: its run returns at once, and its
// notification still comes, so that every owner hears of the end of its task.
//
// A priority is set for the setting thread's next AddTask: a task another
// thread adds in between does not take it, and a thread that ends first takes
// it along (a thread given the ended one's id starts without one).
//
// The host drains the manager before it finalises the plug-ins
// (Iqx2ThreadTaskDrain): no task runs, and no notification comes, after that.
//
// The owner calls Shutdown before it lets go of its last reference.
#pragma once

#include "platform/ui/main_thread_queue.h"
#include "qx2base/interfaces/qxhostTaskDrain.h"
#include "qx2base/interfaces/qxhostTask_TLB.h"
#include "qx2base/objects/un_DispatchedObject.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class TThreadTaskManager final
    : public TDispatchedObject<TThreadTaskManager, Iqx2ThreadTaskManager, Iqx2ThreadTaskDrain> {
 public:
  static constexpr qxcom::InterfaceEntry<TThreadTaskManager> interfaceTable[] = {
      qxcom::interfaceEntry<TThreadTaskManager, Iqx2ThreadTaskManager>(IID_Iqx2ThreadTaskManager),
      qxcom::interfaceEntry<TThreadTaskManager, Iqx2ThreadTaskDrain>(IID_Iqx2ThreadTaskDrain)};

  // Hands a procedure to the main thread, to run there later.
  using TMainThreadPost = std::function<void(std::function<void()>)>;

  explicit TThreadTaskManager(unsigned WorkerCount, TMainThreadPost PostToMainThread = qxui::postToMainThread);
  ~TThreadTaskManager() override;

  // Iqx2ThreadTaskManager
  HRESULT AddTask(Iqx2ThreadTask* Task) override;
  HRESULT CancelTask(Iqx2ThreadTask* Task) override;
  // The priority of the calling thread's next AddTask; it returns to 0 after
  // each AddTask of that thread, one that fails included.
  HRESULT GetTaskPriority(int32_t* Result) override;
  HRESULT SetTaskPriority(int32_t Value) override;

  // Iqx2ThreadTaskDrain
  HRESULT DrainTasks() override;

  // Cancels the queued tasks, lets the running ones end and stops the
  // workers; later AddTask calls fail. Notifications not yet delivered on the
  // main thread are dropped, and their tasks let go.
  void Shutdown();

  // The number of tasks queued or running.
  int PendingCount() const;

 private:
  struct TQueued {
    qxcom::ComPtr<Iqx2ThreadTask> Task;
    int32_t Priority;
    bool Exclusive;
  };

  // The calling thread's priority for the AddTask that takes it.
  int32_t TakePriority();
  // Nothing queued or running, and no notification to come.
  bool Idle() const;
  void WorkerLoop();
  bool CanStartNext() const;
  void RunOne(const TQueued& Item);
  // On the main thread: the notification of the task that ended first of
  // those waiting for theirs.
  void DeliverNext();

  const TMainThreadPost PostToMainThread;
  mutable std::mutex Lock;
  std::condition_variable Changed;
  std::deque<TQueued> Queue;
  // Ended tasks whose notification is on its way to the main thread; the
  // shut-down drops them (the hand-overs then find nothing).
  std::deque<qxcom::ComPtr<Iqx2ThreadTask>> Ended;
  std::vector<std::thread> Workers;
  int Running = 0;
  // Notifications being delivered (one, unless a notification pumps events).
  int Delivering = 0;
  bool ExclusiveRunning = false;
  // Set by the drain and by the shut-down: AddTask refuses from then on.
  bool Refusing = false;
  bool Stopping = false;
  // Names this manager's priorities in the threads that set one; never
  // reused, so that a manager made where an ended one lay takes none of its.
  const uint64_t Number;
};
