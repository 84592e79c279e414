// The alive-spot indicator calculation: one list for the whole plug-in that
// computes PAUSE, MAR, BPR and SST for every stock of the stock table through
// the calculator component, as a background task with a progress box whose
// click asks to cancel, and tells every waiting frame when it has ended
// (message 0x046A, WParam 1 when done and not cancelled).
//
// The single instance lives in AliveSpotCalcList while it is wanted; it holds
// a reference on itself for that pointer, given up exactly once: by the end
// of the calculation, or by the last frame leaving when no task is pending.
#pragma once

#include "qx2base/interfaces/qxhost50_TLB.h"
#include "qx2base/objects/un_DispatchedObject.h"
#include "qx2base/objects/un_qx2Task.h"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <functional>
#include <vector>

inline constexpr uint32_t WM_AS_LOAD_PROGRESS = 0x0469;
inline constexpr uint32_t WM_AS_CALC_DONE = 0x046A;
inline constexpr uint32_t WM_AS_CALC_START = 0x046B;

class TAliveSpotIndexCalcList final : public TDispatchedObject<TAliveSpotIndexCalcList, Iqx2MessageBoxEvent> {
 public:
  static constexpr qxcom::InterfaceEntry<TAliveSpotIndexCalcList> interfaceTable[] = {
      qxcom::interfaceEntry<TAliveSpotIndexCalcList, Iqx2MessageBoxEvent>(IID_Iqx2MessageBoxEvent)};

  // The question on a click of the box; true cancels. Replaceable for tests.
  static std::function<bool()> AskCancel;

  // The instance, made when missing.
  static TAliveSpotIndexCalcList& Instance();

  void Register(QObject* Frame);
  void Unregister(QObject* Frame);
  bool IsCancelled() const { return Cancelled; }

  // Iqx2MessageBoxEvent
  HRESULT OnShow(Iqx2MessageBox* Box) override;
  HRESULT OnClick(Iqx2MessageBox* Box) override;
  HRESULT OnCanClose(Iqx2MessageBox* Box, VARIANT_BOOL* CanClose) override;
  HRESULT OnClose(Iqx2MessageBox* Box) override;

 private:
  TAliveSpotIndexCalcList();
  ~TAliveSpotIndexCalcList() override;

  // The task's body (any thread) over the calculators and the stock table
  // looked up on the main thread, and its end (main thread).
  void Calculate(const qxcom::ComPtr<Iqx2CalculatorEnum>& Calculators, const qxcom::ComPtr<IStkIDs>& Stocks);
  void CalculationDone(Tqx2baseTask* Task);
  // Progress goes to the box on the main thread, and only while one is held.
  void ReportProgress(int Percent);
  void DropBox(bool Close);
  void GiveUpSelf();

  qxcom::ComPtr<Iqx2ProgressMessageBox> Box;
  std::vector<QPointer<QObject>> Frames;
  qxcom::ComPtr<Tqx2baseTask> Task;
  std::atomic<bool> Cancelled{false};
  bool SelfHeld = true;

  // Lives in the thread that made the list; the task's progress reaches it
  // as a window message.
  class TProgressRelay final : public QObject {
   public:
    explicit TProgressRelay(TAliveSpotIndexCalcList& List) : List(List) {}

   protected:
    bool event(QEvent* Event) override;

   private:
    TAliveSpotIndexCalcList& List;
  };
  TProgressRelay MainThread{*this};
};

// Null while no calculation list is wanted.
extern TAliveSpotIndexCalcList* AliveSpotCalcList;
