/*
 * Runs COM thread tasks on a fixed pool of worker threads. AddTask inserts each task under Lock
 * into a queue ordered by priority. A worker takes the front task when CanStartNext allows, and an
 * exclusive task runs only with no other task running. A task that asks for a sync notification is
 * put on Ended after it runs, and a DeliverNext is posted to the main thread, which hands the
 * tasks back in the order they ended. DrainTasks refuses new tasks and pumps until everything is
 * idle. Shutdown cancels queued tasks, lets the workers empty the queue, joins them and drops
 * undelivered tasks.
 */
#include "plugins/standin/un_ThreadTaskManager.h"

#include "platform/ui/messages.h"

#include <algorithm>
#include <atomic>
#include <map>

namespace {

// Each manager gets a number from 1 upward. Numbers are never reused, so one manager never reads
// another's per-thread priority.
std::atomic<uint64_t> ManagersMade{0};

// The priorities the calling thread set for its next AddTask, by manager
// number. They live and go with the thread.
std::map<uint64_t, int32_t>& ThreadsNextPriorities() {
  // One map per thread, keyed by manager number, so a priority set on one thread never affects
  // AddTask on another.
  thread_local std::map<uint64_t, int32_t> priorities;
  return priorities;
}

}  // namespace

TThreadTaskManager::TThreadTaskManager(unsigned WorkerCount, TMainThreadPost PostToMainThread)
    : PostToMainThread(std::move(PostToMainThread)), Number(++ManagersMade) {
  // At least one worker is made, even when WorkerCount is 0. Each worker starts at once and uses
  // this manager.
  for (unsigned i = 0; i < std::max(1u, WorkerCount); ++i) Workers.emplace_back([this] { WorkerLoop(); });
}

TThreadTaskManager::~TThreadTaskManager() { Shutdown(); }

HRESULT TThreadTaskManager::AddTask(Iqx2ThreadTask* Task) {
  // The priority is taken before any check, so a failing call uses it up. After SetTaskPriority(5)
  // and AddTask(null), the next AddTask gets 0.
  const int32_t priority = TakePriority();
  return safeCall([&] {
    if (!Task) throw qxcom::OleError(E_POINTER);
    VARIANT_BOOL exclusive = VARIANT_FALSE;
    qxcom::check(Task->Get_Exclusive(&exclusive));
    {
      std::lock_guard guard(Lock);
      if (Refusing) throw qxcom::OleError(E_UNEXPECTED, u"任务管理器已经停止");
      // tm_TaskAdded runs under the lock before queuing. If it fails, the task is never queued.
      qxcom::check(Task->tm_TaskAdded());
      TQueued item{qxcom::ComPtr<Iqx2ThreadTask>(Task), priority, exclusive != VARIANT_FALSE};
      // Behind every task of the same or a higher priority.
      const auto place = std::find_if(Queue.begin(), Queue.end(),
                                      [&](const TQueued& queued) { return queued.Priority < item.Priority; });
      // Insertion goes before the first lower priority, so equal priorities run first in, first
      // out. A new 5 into 5, 5, 0 lands before the 0.
      Queue.insert(place, std::move(item));
    }
    Changed.notify_all();
  });
}

HRESULT TThreadTaskManager::CancelTask(Iqx2ThreadTask* Task) {
  return safeCall([&] {
    if (!Task) throw qxcom::OleError(E_POINTER);
    // The task is only told to cancel. It stays queued and is still handed to a worker.
    qxcom::check(Task->tm_CancelTask());
  });
}

HRESULT TThreadTaskManager::GetTaskPriority(int32_t* Result) {
  if (!Result) return E_POINTER;
  const auto& priorities = ThreadsNextPriorities();
  const auto set = priorities.find(Number);
  *Result = set == priorities.end() ? 0 : set->second;
  return S_OK;
}

HRESULT TThreadTaskManager::SetTaskPriority(int32_t Value) {
  // Zero erases the entry, so the map holds only non-zero priorities and the default stays 0.
  if (Value == 0)
    ThreadsNextPriorities().erase(Number);
  else
    ThreadsNextPriorities()[Number] = Value;
  return S_OK;
}

int32_t TThreadTaskManager::TakePriority() {
  auto& priorities = ThreadsNextPriorities();
  const auto set = priorities.find(Number);
  if (set == priorities.end()) return 0;
  const int32_t priority = set->second;
  priorities.erase(set);
  return priority;
}

HRESULT TThreadTaskManager::DrainTasks() {
  return safeCall([&] {
    {
      std::lock_guard guard(Lock);
      Refusing = true;
    }
    // Idle also waits for Ended and Delivering, and those need the main thread to deliver, so the
    // wait must pump messages.
    qxui::waitWhilePumping([this] { return Idle(); });
  });
}

bool TThreadTaskManager::Idle() const {
  std::lock_guard guard(Lock);
  return Queue.empty() && Running == 0 && Ended.empty() && Delivering == 0;
}

int TThreadTaskManager::PendingCount() const {
  std::lock_guard guard(Lock);
  // Tasks that have ended and are waiting for delivery are not counted.
  return static_cast<int>(Queue.size()) + Running;
}

void TThreadTaskManager::Shutdown() {
  {
    std::lock_guard guard(Lock);
    // A second call after the workers were joined returns at once. The destructor relies on this.
    if (Stopping && Workers.empty()) return;
    Stopping = true;
    Refusing = true;
    for (const TQueued& item : Queue) item.Task->tm_CancelTask();
  }
  Changed.notify_all();
  // Joining happens outside the lock, because workers need it to empty the queue and exit.
  for (std::thread& worker : Workers) worker.join();
  Workers.clear();
  std::deque<qxcom::ComPtr<Iqx2ThreadTask>> dropped;  // released outside the lock
  std::lock_guard guard(Lock);
  // DeliverNext calls still posted find Ended empty and return.
  dropped.swap(Ended);
}

bool TThreadTaskManager::CanStartNext() const {
  if (Queue.empty() || ExclusiveRunning) return false;
  // With one task running, an exclusive task at the front waits. While an exclusive task runs,
  // nothing else starts.
  return !Queue.front().Exclusive || Running == 0;
}

void TThreadTaskManager::WorkerLoop() {
  std::unique_lock guard(Lock);
  for (;;) {
    Changed.wait(guard, [this] { return CanStartNext() || (Stopping && Queue.empty()); });
    // Waking on an empty queue can only mean stopping, and by then every queued task has run.
    if (Queue.empty()) return;  // stopping, nothing left
    const TQueued item = std::move(Queue.front());
    Queue.pop_front();
    ++Running;
    ExclusiveRunning = item.Exclusive;
    guard.unlock();
    RunOne(item);
    guard.lock();
    --Running;
    if (item.Exclusive) ExclusiveRunning = false;
    // Every waiter is woken, because an exclusive task may have been waiting for Running to reach
    // 0.
    Changed.notify_all();
  }
}

void TThreadTaskManager::RunOne(const TQueued& Item) {
  // A failing body is recorded by the task itself (state 4 and its message).
  Item.Task->tm_RunTask(this);
  VARIANT_BOOL notify = VARIANT_FALSE;
  // If the flag cannot be read, the task is treated as needing no notification.
  if (FAILED(Item.Task->Get_NeedSyncNotify(&notify)) || notify == VARIANT_FALSE) return;
  qxcom::ComPtr<TThreadTaskManager> self;
  {
    std::lock_guard guard(Lock);
    if (Stopping) return;
    Ended.push_back(Item.Task);
    self = qxcom::ComPtr<TThreadTaskManager>(this);  // the notification may come after the owner let go
  }
  // One post per ended task. Each DeliverNext takes the oldest entry in Ended, so delivery follows
  // the order tasks ended.
  PostToMainThread([self] { self->DeliverNext(); });
}

// One hand-over per ended task, in the order they ended.
void TThreadTaskManager::DeliverNext() {
  qxcom::ComPtr<Iqx2ThreadTask> task;
  {
    std::lock_guard guard(Lock);
    if (Ended.empty()) return;  // dropped by the shut-down
    task = std::move(Ended.front());
    Ended.pop_front();
    // Delivering keeps Idle false while the notification runs, so DrainTasks cannot return
    // mid-delivery.
    ++Delivering;
  }
  // The lock is released first, so the notification can call back into the manager (for example
  // AddTask) without deadlocking on the non-recursive mutex.
  task->tm_SyncNotify(this);
  std::lock_guard guard(Lock);
  --Delivering;
}
