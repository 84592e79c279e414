// qxhostTaskDrain: the end of a thread-task manager's work, asked by the host
// before it finalises the plug-ins. Not part of the type library: the host and
// the stand-in manager (qxstandin) exchange it, and a manager that does not
// answer it is one the host cannot drain. Declaration rules: vknQuery_TLB.h.
#pragma once

#include "platform/com/qxcom.h"

inline constexpr GUID IID_Iqx2ThreadTaskDrain = qxcom::makeGuid("{1FB9D664-A762-47F1-8E8D-A71394882E3C}");

// Answered by the object that answers Iqx2ThreadTaskManager.
struct Iqx2ThreadTaskDrain : IUnknown {
  // Main thread. From the call on the manager refuses every task (AddTask
  // fails, and the submitter runs the task itself or does without it); the
  // call returns once no task is queued or running and every notification has
  // been delivered, the events flowing meanwhile (a notification delivered
  // then may submit a task: it is refused).
  virtual HRESULT DrainTasks() = 0;
};
