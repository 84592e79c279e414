// The one calculation of the magic cube's two sector indicators (the simple
// daily return and the money flow) over every sector pack of the store, run
// as a task by the outside calculator component. One progress box shows it and
// can cancel it; every magic-cube frame that registered is told at the end
// with WM_MC_CALC_DONE (WParam 1 when the task ended done).
//
// At most one list exists (Current()); it lives by its reference count: one
// reference per listening frame and one for the running task. The task's
// owner is the list's own receiver, through which the calculator's progress
// reaches the box on the main thread.
#pragma once

#include "qx2base/interfaces/VKNCOMInterface_TLB.h"
#include "qx2base/interfaces/qxhost50_TLB.h"
#include "qx2base/objects/un_DispatchedObject.h"
#include "qxPublic/un_qxPublicTemp.h"

#include <QObject>
#include <QPointer>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

inline constexpr uint32_t WM_MC_CALC_START = 0x04C9;
inline constexpr uint32_t WM_MC_CALC_DONE = 0x04CA;
inline constexpr uint32_t WM_MC_PBROE_PROGRESS = 0x04CB;
inline constexpr uint32_t WM_MC_CALC_PROGRESS = 0x04CC;  // WParam a percentage, to the list's own receiver

class TMagicCubeIndexCalcList final
    : public TDispatchedObject<TMagicCubeIndexCalcList, Iqx2MessageBoxEvent, IProgressEvent> {
 public:
  static constexpr qxcom::InterfaceEntry<TMagicCubeIndexCalcList> interfaceTable[] = {
      qxcom::interfaceEntry<TMagicCubeIndexCalcList, Iqx2MessageBoxEvent>(IID_Iqx2MessageBoxEvent),
      qxcom::interfaceEntry<TMagicCubeIndexCalcList, IProgressEvent>(IID_IProgressEvent)};

  // The list, or null.
  static TMagicCubeIndexCalcList* Current();
  // The list, made when there is none (with no reference yet).
  static TMagicCubeIndexCalcList* Obtain();

  // Adds the frame as a listener (one reference for it), shows the progress
  // box and starts the calculation unless one runs.
  void Register(QObject* Frame);
  // Drops the frame and its reference; the last one leaving cancels.
  void Unregister(QObject* Frame);

  bool Canceled() const { return CancelFlag.load() != 0; }
  bool Running() const { return static_cast<bool>(RunningTask); }

  // Asks whether to cancel; the default asks the user in a message box.
  static std::function<bool()>& ConfirmCancel();

  // Iqx2MessageBoxEvent
  HRESULT OnShow(Iqx2MessageBox* Box) override;
  HRESULT OnClick(Iqx2MessageBox* Box) override;
  HRESULT OnCanClose(Iqx2MessageBox* Box, VARIANT_BOOL* CanClose) override;
  HRESULT OnClose(Iqx2MessageBox* Box) override;
  // IProgressEvent
  HRESULT OnBegin(BSTR Text) override;
  HRESULT OnEnd(BSTR Text) override;
  HRESULT OnProgress(int32_t Position, int32_t Total, BSTR Text1, BSTR Text2) override;
  HRESULT Get_Canceled(int32_t* Result) override;
  HRESULT Set_Canceled(int32_t Value) override;

 private:
  struct TRun;

  TMagicCubeIndexCalcList();
  ~TMagicCubeIndexCalcList() override;

  void Calculate(TRun& Run);
  void CalculationDone(const TRun& Run, const Tqx2baseTask& Task);
  void dropBox(bool Close);

  qxcom::ComPtr<Iqx2ProgressMessageBox> Box;
  std::vector<QPointer<QObject>> Listeners;
  const std::unique_ptr<QObject> Receiver;
  qxcom::ComPtr<Tqx2UITask> RunningTask;
  std::atomic<uint8_t> CancelFlag{0};
};
