/*
 * Implements the manual-reset event and the task's life cycle. A manager calls tm_TaskAdded, then
 * tm_RunTask on a worker and tm_SyncNotify afterwards, while RunNowOrWait lets a waiting thread
 * race the worker; ClaimRun's compare-exchange on Runner decides which of them runs the body.
 * RunCount marks a pending or active run, and tm_CancelTask reads it to decide whether to take a
 * reference that EndRun gives back. TaskState moves by compare-exchange, so a cancel during a run
 * is not overwritten.
 */
#include "qx2base/objects/un_qx2Task.h"

#include <chrono>
#include <condition_variable>
#include <thread>

struct TManualResetEvent::State {
  std::mutex lock;
  std::condition_variable changed;
  bool signalled = false;
};

TManualResetEvent::TManualResetEvent() : state(std::make_shared<State>()) {}

void TManualResetEvent::Signal() {
  {
    std::lock_guard guard(state->lock);
    state->signalled = true;
  }
  state->changed.notify_all();
}

bool TManualResetEvent::Wait(uint32_t timeoutMs) {
  std::unique_lock guard(state->lock);
  if (timeoutMs == Tqx2CustomTask::kInfinite) {
    state->changed.wait(guard, [&] { return state->signalled; });
    return true;
  }
  return state->changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return state->signalled; });
}

Tqx2CustomTask::~Tqx2CustomTask() {
  // Owned objects go last-added first.
  while (!OwnedUserData.empty()) OwnedUserData.pop_back();
}

HRESULT Tqx2CustomTask::Get_TaskState(uint32_t* Result) {
  return safeCall([&] { *Result = static_cast<uint32_t>(TaskState.load()); });
}

HRESULT Tqx2CustomTask::Get_RunResult(int32_t* Result) {
  return safeCall([&] { *Result = RunResult; });
}

HRESULT Tqx2CustomTask::Get_NeedSyncNotify(VARIANT_BOOL* Result) {
  return safeCall([&] { *Result = NeedsSyncNotify() ? VARIANT_TRUE : VARIANT_FALSE; });
}

HRESULT Tqx2CustomTask::Set_NeedSyncNotify(VARIANT_BOOL Value) {
  return safeCall([&] { NeedSyncNotify = Value != 0; });
}

HRESULT Tqx2CustomTask::Get_Exclusive(VARIANT_BOOL* Result) {
  return safeCall([&] { *Result = IsExclusive() ? VARIANT_TRUE : VARIANT_FALSE; });
}

HRESULT Tqx2CustomTask::tm_TaskAdded() {
  return safeCall([&] {
    // RunCount goes from 0 to 1 on the first add only; a second add sees 2 and takes its count
    // back.
    if (++RunCount == 1)
      TaskState = tsQueued;
    else
      --RunCount;  // only the first add counts
  });
}

HRESULT Tqx2CustomTask::tm_CancelTask() {
  return safeCall([&] {
    TaskState = tsCanceled;
    // Queued or running: the task outlives its owner's release until the run
    // has ended, held once however often it is cancelled. The count taken
    // here keeps the end of the run from giving the hold back before it is
    // taken.
    if (++RunCount > 1) {
      if (!HeldForCancel.exchange(true)) AddRef();
      if (--RunCount == 0) GiveBackCancelHold();  // the run ended in between
    } else {
      --RunCount;  // neither queued nor running
    }
  });
}

void Tqx2CustomTask::GiveBackCancelHold() {
  // The exchange clears the flag in the same step, so only one of EndRun and a late cancel
  // releases.
  if (HeldForCancel.exchange(false)) Release();
}

HRESULT Tqx2CustomTask::tm_RunTask(Iqx2ThreadTaskManager* Manager) {
  this->Manager = Manager;
  // A task taken back by a waiter has run there, or runs there now.
  const bool ranBody = ClaimRun(TRunner::Worker);
  const HRESULT result = ranBody ? RunBody() : S_OK;
  // EndRun may release the last reference: nothing of the object after it.
  EndRun(ranBody);
  return result;
}

bool Tqx2CustomTask::ClaimRun(TRunner Claimant) {
  TRunner nobody = TRunner::Nobody;
  // Claimant is written only while Runner is still Nobody, and nothing here sets it back, so a
  // task is claimed once.
  return Runner.compare_exchange_strong(nobody, Claimant);
}

HRESULT Tqx2CustomTask::RunBody() {
  if (!EnterRunning()) return S_OK;
  // The inner handlers record the message and the failed state, then rethrow so that safeCall
  // turns the exception into the answered code.
  const HRESULT result = safeCall([&] {
    try {
      ExecuteTask();
    } catch (const std::exception& error) {
      ErrorMessage = error.what();
      LeaveRunning(tsFailed);
      throw;
    } catch (...) {
      ErrorMessage = "unknown exception";
      LeaveRunning(tsFailed);
      throw;
    }
  });
  // After a failure or a cancel the state is no longer running, so this compare-exchange leaves it
  // as it is.
  LeaveRunning(tsDone);
  return result;
}

bool Tqx2CustomTask::EnterRunning() {
  // On failure compare_exchange_weak reloads state, so the loop retries until it sets running or
  // sees cancelled.
  int32_t state = TaskState;
  while (state != tsCanceled)
    if (TaskState.compare_exchange_weak(state, tsRunning)) return true;
  return false;
}

// A cancel during the run stays: its hold goes back in EndRun.
void Tqx2CustomTask::LeaveRunning(int32_t State) {
  int32_t running = tsRunning;
  TaskState.compare_exchange_strong(running, State);
}

void Tqx2CustomTask::SignalBodyEnded() {
  BodyEnded.Signal();
  if (auto event = CompletionEvent()) event->Signal();
}

void Tqx2CustomTask::EndRun(bool RanBody) {
  // Manager is cleared before the count drops, as GiveBackCancelHold may release the last
  // reference.
  Manager = nullptr;
  if (RanBody) SignalBodyEnded();
  if (--RunCount == 0) GiveBackCancelHold();
}

HRESULT Tqx2CustomTask::tm_SyncNotify(Iqx2ThreadTaskManager* Manager) {
  this->Manager = Manager;
  // Runner is Waiter after RunNowOrWait or ExecuteRecordingFailure ran the task; then the
  // manager's notification is skipped.
  if (Runner != TRunner::Waiter) Notify();  // else the waiter that ran the task has notified
  return S_OK;
}

void Tqx2CustomTask::Notify() {
  try {
    DoSyncNotify();
  } catch (...) {
    // A failing notification is swallowed.
  }
}

bool Tqx2CustomTask::RunNowOrWait(uint32_t TimeoutMs) {
  const qxcom::ComPtr<Tqx2CustomTask> keep(this);  // the notification may drop the owner's reference
  // Losing the claim means a worker took the task: the call waits on BodyEnded, which EndRun
  // signals.
  if (!ClaimRun(TRunner::Waiter)) return BodyEnded.Wait(TimeoutMs);
  RunBody();
  SignalBodyEnded();
  // The notification runs here because tm_SyncNotify skips it for a task run by a waiter.
  if (NeedsSyncNotify()) Notify();
  return true;
}

HRESULT Tqx2CustomTask::WaitForDone(uint32_t Timeout) {
  const auto start = std::chrono::steady_clock::now();
  // Polls RunCount with yield; a Timeout of 0 waits without limit, and S_OK is answered even when
  // time ran out.
  while (RunCount > 0) {
    if (Timeout != 0 && std::chrono::steady_clock::now() - start > std::chrono::milliseconds(Timeout)) break;
    std::this_thread::yield();
  }
  return S_OK;
}

qxcom::ComPtr<Iqx2ThreadTask> Tqx2CustomTask::Getqx2ThreadTask() { return qxcom::ComPtr<Iqx2ThreadTask>(this); }

int Tqx2CustomTask::AddOwnedUserData(std::shared_ptr<void> Data) {
  OwnedUserData.push_back(std::move(Data));
  return static_cast<int>(OwnedUserData.size()) - 1;
}

std::shared_ptr<void> Tqx2CustomTask::GetOwnedUserData(int Index) const {
  std::shared_ptr<void> data;
  TryGetOwnedUserData(Index, data);
  return data;
}

bool Tqx2CustomTask::TryGetOwnedUserData(int Index, std::shared_ptr<void>& Data) const {
  if (Index < 0 || Index >= static_cast<int>(OwnedUserData.size())) return false;
  Data = OwnedUserData[static_cast<std::size_t>(Index)];
  return true;
}

std::shared_ptr<TManualResetEvent> Tqx2CustomTask::CompletionEvent() const {
  std::lock_guard guard(eventLock_);
  return completionEvent_;
}

bool Tqx2CustomTask::GetCanWaitFor() const { return CompletionEvent() != nullptr; }

void Tqx2CustomTask::SetCanWaitFor(bool Value) {
  // Done, failed and cancelled are 3, 4 and 5, so one comparison covers all three.
  if (TaskState >= tsDone) return;
  std::lock_guard guard(eventLock_);
  if (Value && !completionEvent_)
    completionEvent_ = std::make_shared<TManualResetEvent>();
  else if (!Value)
    completionEvent_.reset();
}

bool Tqx2CustomTask::WaitFor(uint32_t TimeoutMs) {
  auto event = CompletionEvent();
  if (!event) return false;
  // An event signalled after a failed or cancelled run answers false, as does a timeout.
  return event->Wait(TimeoutMs) && TaskState == tsDone;
}

void Tqx2CustomTask::ExecuteRecordingFailure() {
  // A plain store of Waiter makes any later ClaimRun, by a worker or RunNowOrWait, fail.
  Runner = TRunner::Waiter;
  try {
    ExecuteTask();
    TaskState = tsDone;
  } catch (const std::exception& error) {
    TaskState = tsFailed;
    ErrorMessage = error.what();
  } catch (...) {
    TaskState = tsFailed;
    ErrorMessage = "unknown exception";
  }
  BodyEnded.Signal();
}

Tqx2baseTask::Tqx2baseTask(intptr_t UserData, TTaskProc ExecuteProc, TTaskProc SyncNotifyProc, bool CanWaitFor)
    : UserData(UserData), ExecuteProc(std::move(ExecuteProc)), SyncNotifyProc(std::move(SyncNotifyProc)) {
  // Read from the member, because the parameter has been moved from.
  NeedSyncNotify = static_cast<bool>(this->SyncNotifyProc);
  SetCanWaitFor(CanWaitFor);
}

void Tqx2baseTask::RunInCurrentThread() {
  TaskState = tsRunning;
  ExecuteRecordingFailure();
  // The notification runs even after a failure, since ExecuteRecordingFailure stops the exception.
  DoSyncNotify();
}

void Tqx2baseTask::ExecuteTask() {
  if (ExecuteProc) ExecuteProc(this);
}

void Tqx2baseTask::DoSyncNotify() {
  if (SyncNotifyProc) SyncNotifyProc(this);
}
