// qxhostTask_TLB: background tasks and the thread-task manager. Declaration rules:
// vknQuery_TLB.h.
#pragma once

#include "platform/com/qxcom.h"

#include <cstdint>

inline constexpr GUID LIBID_qxhostTask = qxcom::makeGuid("{FD4BA4D1-3123-40B0-B4D0-075C88605D03}");

inline constexpr GUID IID_Iqx2ThreadTask = qxcom::makeGuid("{AEBEFA3B-D584-45D1-9C3E-6A4432479812}");
inline constexpr GUID IID_Iqx2ThreadTaskManager = qxcom::makeGuid("{95A15667-1A4A-454A-AF70-BFA25A318D2E}");
inline constexpr GUID IID_Iqx2ThreadTaskManagerFactory = qxcom::makeGuid("{46176BA7-09E3-4296-8E34-A551EA6FF7DE}");

struct Iqx2ThreadTaskManager;

struct Iqx2ThreadTask : IDispatch {
  // 0 new, 1 queued, 2 running, 3 done, 4 failed, 5 cancelled.
  virtual HRESULT Get_TaskState(uint32_t* Result) = 0;
  virtual HRESULT Get_RunResult(int32_t* Result) = 0;
  virtual HRESULT Get_NeedSyncNotify(VARIANT_BOOL* Result) = 0;
  virtual HRESULT Set_NeedSyncNotify(VARIANT_BOOL Value) = 0;
  virtual HRESULT Get_Exclusive(VARIANT_BOOL* Result) = 0;
  virtual HRESULT tm_RunTask(Iqx2ThreadTaskManager* Manager) = 0;
  virtual HRESULT tm_SyncNotify(Iqx2ThreadTaskManager* Manager) = 0;
  // Timeout in milliseconds; 0 waits without limit.
  virtual HRESULT WaitForDone(uint32_t Timeout) = 0;
  virtual HRESULT tm_TaskAdded() = 0;
  virtual HRESULT tm_CancelTask() = 0;
};

// No deliverable implements it: callers take their no-manager path.
struct Iqx2ThreadTaskManager : IDispatch {
  virtual HRESULT AddTask(Iqx2ThreadTask* Task) = 0;
  virtual HRESULT CancelTask(Iqx2ThreadTask* Task) = 0;
  virtual HRESULT GetTaskPriority(int32_t* Result) = 0;
  virtual HRESULT SetTaskPriority(int32_t Value) = 0;
};

// Declared only.
struct Iqx2ThreadTaskManagerFactory : IDispatch {};
