// The index calculation dialog "指标计算": computes the indicator packs of
// every stock, every calculable board and the composite index up to the last
// trade date, with progress, elapsed time, cancel and an optional automatic
// start after a 9-second countdown. "高级" opens the advanced dialog. Other
// plug-ins reach it through Tqx2SimpleIndexCalculateDialog.
#pragma once

#include "plugins/shell/dlg_IndexCalcBase.h"
#include "qx2base/interfaces/qxhost50PlainInterface.h"
#include "qx2base/objects/un_DispatchedObject.h"

#include <QTimer>

class TdlgIndexCalculator final : public TIndexCalcDialogBase {
 public:
  explicit TdlgIndexCalculator(IIndexCalcSite& Site, QWidget* Parent = nullptr);

  // Requests put in by the caller: the run starts when the dialog shows.
  qxcom::ComPtr<Iqx2IndexFactory2> GivenFactory;
  // Without a given factory: start by itself after the countdown.
  bool AutoStart = false;

  QPushButton* const AdvancedButton;

  void Start();
  // Hides this dialog while the advanced one runs; ends with its result.
  void ShowAdvanced();

 protected:
  void showEvent(QShowEvent* Event) override;
  void reject() override;
  void RunEnded() override;

 private:
  void StopCountdown();

  QTimer Countdown;
  int SecondsLeft = 0;
};

// The service object behind Iqx2IndexCalculateDialog and
// Iqx2SimpleIndexCalculateDialog: each Execute shows a new dialog modally,
// unless a calculation runs or is due.
class Tqx2SimpleIndexCalculateDialog final
    : public TDispatchedObject<Tqx2SimpleIndexCalculateDialog, Iqx2IndexCalculateDialog,
                               Iqx2SimpleIndexCalculateDialog> {
 public:
  static constexpr qxcom::InterfaceEntry<Tqx2SimpleIndexCalculateDialog> interfaceTable[] = {
      qxcom::interfaceEntry<Tqx2SimpleIndexCalculateDialog, Iqx2IndexCalculateDialog>(IID_Iqx2IndexCalculateDialog),
      qxcom::interfaceEntry<Tqx2SimpleIndexCalculateDialog, Iqx2SimpleIndexCalculateDialog>(
          IID_Iqx2SimpleIndexCalculateDialog)};

  // Prepare is given each new dialog before it shows (tests set its engine).
  explicit Tqx2SimpleIndexCalculateDialog(IIndexCalcSite& Site, std::function<void(TdlgIndexCalculator&)> Prepare = {});

  // Iqx2IndexCalculateDialog
  HRESULT Get_IndexFactory(Iqx2IndexFactory2** Result) override;
  HRESULT Set_IndexFactory(Iqx2IndexFactory2* Value) override;
  HRESULT Get_AutoStart(VARIANT_BOOL* Result) override;
  HRESULT Set_AutoStart(VARIANT_BOOL Value) override;
  HRESULT Execute(VARIANT_BOOL* Result) override;
  // Iqx2SimpleIndexCalculateDialog
  bool Execute() override;
  void SetAutoStart(bool Value) override { AutoStart = Value; }
  bool GetAutoStart() override { return AutoStart; }

 private:
  IIndexCalcSite& Site;
  std::function<void(TdlgIndexCalculator&)> PrepareDialog;
  qxcom::ComPtr<Iqx2IndexFactory2> IndexFactory;
  bool AutoStart = true;
};

// The factory's answer for the two identifiers; false for any other.
bool CreateIndexCalculateDialog(const GUID& IID, qxcom::ComPtr<IUnknown>& Intf);
