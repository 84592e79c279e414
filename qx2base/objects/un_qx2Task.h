// Task objects: work packed so that a thread-task manager can run it on a
// worker thread and notify the main thread afterwards. Without a manager the
// usual path is RunInCurrentThread in the submitting thread.
//
// The host compiles its own copy of this unit.
#pragma once

#include "qx2base/export.h"
#include "qx2base/interfaces/qxhostTask_TLB.h"
#include "qx2base/objects/un_DispatchedObject.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// A manual-reset event: once signalled it stays signalled.
class QX2BASE_API TManualResetEvent {
 public:
  TManualResetEvent();
  void Signal();
  // True when signalled within `timeoutMs` (0xFFFFFFFF waits without limit).
  bool Wait(uint32_t timeoutMs);

 private:
  struct State;
  std::shared_ptr<State> state;
};

// The abstract task: state machine, run counter, optional completion event and
// owned user data. States: 0 new, 1 queued, 2 running, 3 done, 4 failed,
// 5 cancelled.
class QX2BASE_API Tqx2CustomTask : public TDispatchedObject<Tqx2CustomTask, Iqx2ThreadTask> {
 public:
  enum : int32_t { tsNew = 0, tsQueued = 1, tsRunning = 2, tsDone = 3, tsFailed = 4, tsCanceled = 5 };
  static constexpr uint32_t kInfinite = 0xFFFFFFFF;

  static constexpr qxcom::InterfaceEntry<Tqx2CustomTask> interfaceTable[] = {
      qxcom::interfaceEntry<Tqx2CustomTask, Iqx2ThreadTask>(IID_Iqx2ThreadTask)};

  // Iqx2ThreadTask
  HRESULT Get_TaskState(uint32_t* Result) override;
  HRESULT Get_RunResult(int32_t* Result) override;
  HRESULT Get_NeedSyncNotify(VARIANT_BOOL* Result) override;
  HRESULT Set_NeedSyncNotify(VARIANT_BOOL Value) override;
  HRESULT Get_Exclusive(VARIANT_BOOL* Result) override;
  HRESULT tm_RunTask(Iqx2ThreadTaskManager* Manager) override;
  HRESULT tm_SyncNotify(Iqx2ThreadTaskManager* Manager) override;
  HRESULT WaitForDone(uint32_t Timeout) override;
  HRESULT tm_TaskAdded() override;
  HRESULT tm_CancelTask() override;

  // For the task's owner.
  qxcom::ComPtr<Iqx2ThreadTask> Getqx2ThreadTask();
  // The object now lives as long as the task; answers its index.
  int AddOwnedUserData(std::shared_ptr<void> Data);
  // Empty for an index outside the list.
  std::shared_ptr<void> GetOwnedUserData(int Index) const;
  bool TryGetOwnedUserData(int Index, std::shared_ptr<void>& Data) const;
  bool GetCanWaitFor() const;
  // Ignored once the task is done, failed or cancelled.
  void SetCanWaitFor(bool Value);
  // False at once when the task is not waitable; otherwise true only when a
  // managed run ended within the time and the task is done.
  bool WaitFor(uint32_t TimeoutMs = kInfinite);
  // Ends the task's run before returning, without waiting for a place in a
  // manager's queue: a task that no worker has started is taken back and run
  // here (its body skipped when it is cancelled), then its notification; the
  // manager's later run and notification of it do nothing. A task a worker
  // has started is waited for, at most TimeoutMs. True when the run has
  // ended. Called on the main thread for a task with a notification.
  bool RunNowOrWait(uint32_t TimeoutMs = kInfinite);
  bool GetIsRunOk() const { return TaskState == tsDone; }
  bool GetIsCanceled() const { return TaskState == tsCanceled; }
  int32_t GetTaskState() const { return TaskState; }
  int32_t GetRunCount() const { return RunCount; }
  const std::string& GetErrorMessage() const { return ErrorMessage; }
  Iqx2ThreadTaskManager* GetManager() const { return Manager; }

 protected:
  Tqx2CustomTask() = default;
  ~Tqx2CustomTask() override;

  virtual void ExecuteTask() = 0;
  virtual void DoSyncNotify() {}
  virtual bool NeedsSyncNotify() const { return NeedSyncNotify; }
  virtual bool IsExclusive() const { return false; }

  // Runs the body in the calling thread: state 3, or 4 with the message. The
  // exception stops here. The run counts as this thread's: RunNowOrWait
  // afterwards does not run it again.
  void ExecuteRecordingFailure();

  std::atomic<int32_t> TaskState{tsNew};
  int32_t RunResult = 0;
  bool NeedSyncNotify = false;
  std::string ErrorMessage;

 private:
  // Who runs the body: the first to claim it, a manager's worker or the
  // thread that waits for the task (or runs it at once).
  enum class TRunner : int32_t { Nobody, Worker, Waiter };

  std::shared_ptr<TManualResetEvent> CompletionEvent() const;
  // True for the first claimant only: the check and the set are one step, as
  // a worker and a waiter may claim at the same moment.
  bool ClaimRun(TRunner Runner);
  // The body unless cancelled; a failure is recorded and answered.
  HRESULT RunBody();
  // From any state but cancelled to running, in one step with the check.
  bool EnterRunning();
  // The state a run ends in, unless it was cancelled meanwhile.
  void LeaveRunning(int32_t State);
  // The body's run is over: waiters go on.
  void SignalBodyEnded();
  void EndRun(bool RanBody);
  // The reference a cancel took on a queued or running task, once the run
  // has ended: released when one was taken.
  void GiveBackCancelHold();
  void Notify();

  // The event may be dropped by SetCanWaitFor while another thread waits on
  // it: waiters hold their own reference.
  mutable std::mutex eventLock_;
  std::shared_ptr<TManualResetEvent> completionEvent_;
  std::vector<std::shared_ptr<void>> OwnedUserData;
  Iqx2ThreadTaskManager* Manager = nullptr;
  std::atomic<int32_t> RunCount{0};
  std::atomic<TRunner> Runner{TRunner::Nobody};
  // A cancel holds a reference on the task until its run has ended.
  std::atomic<bool> HeldForCancel{false};
  TManualResetEvent BodyEnded;
};

// The ready-made task that runs the procedures given at creation.
class QX2BASE_API Tqx2baseTask : public Tqx2CustomTask {
 public:
  using TTaskProc = std::function<void(Tqx2baseTask* Sender)>;

  // NeedSyncNotify follows whether SyncNotifyProc is set.
  Tqx2baseTask(intptr_t UserData, TTaskProc ExecuteProc, TTaskProc SyncNotifyProc, bool CanWaitFor);

  intptr_t UserData;

  // Runs the task now in the calling thread, then its notification. Neither
  // looks at the run counter nor signals the completion event.
  void RunInCurrentThread();

 protected:
  void ExecuteTask() override;
  void DoSyncNotify() override;

 private:
  TTaskProc ExecuteProc;
  TTaskProc SyncNotifyProc;
};
