// The message boxes that plug-ins show without a modal dialog: a small popup
// at the bottom right of the main window's background that slides open, may
// close itself after a delay, and reports clicks and its closing to the
// caller's event sink. The progress box adds a progress bar.
#pragma once

#include "plugins/shell/un_HintMsgManager.h"
#include "qx2base/objects/un_DispatchedObject.h"

#include <QFrame>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <exception>

class QLabel;
class QProgressBar;
class QTimer;
class Tfmqxshell;
class Tqx2MessageBoxImpl;

// One popup. Once open it holds its box, so the box lives at least as long
// as it.
class TfrmMessageBox final : public QFrame, public THintMsgPopup {
 public:
  static constexpr int FrameWidth = 192, FrameHeight = 90;
  static constexpr int SlideStepPixels = 5, SlideIntervalMs = 10, CountdownIntervalMs = 1000;

  TfrmMessageBox(QWidget* Parent, Tqx2MessageBoxImpl* Impl);
  ~TfrmMessageBox() override;

  void SetText(const QString& Text);
  void SetProgressVisible(bool Visible);
  void SetPosition(int32_t Position);
  // Takes its box and opens from a height of 1; the countdown runs when Delay
  // is above 0.
  void Open(int32_t Delay);
  void RestartCountdown(int32_t Delay);
  // Drops the box: clears its popup, tells its event sink, releases it. The
  // sink's failure is handed back.
  std::exception_ptr Release();

  // The timers' steps.
  void SlideStep();
  void CountdownTick();

  QRect PopupRect() const override { return QRect(pos(), QSize(width(), FullHeight)); }
  void MoveTo(const QPoint& TopLeft) override { move(TopLeft); }

  QLabel* MessageLabel() const { return lblMsg; }
  QProgressBar* ProgressBar() const { return pgbProgress; }
  bool Sliding() const;
  bool CountingDown() const;
  int32_t Countdown() const { return SecondsLeft; }

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;

 private:
  qxcom::ComPtr<Iqx2MessageBox> Box;
  Tqx2MessageBoxImpl* Impl;
  QLabel* img1;
  QLabel* lblMsg;
  QProgressBar* pgbProgress;
  QTimer* SlideTimer;
  QTimer* CountdownTimer;
  int FullHeight = FrameHeight;
  int32_t SecondsLeft = 0;
};

class Tqx2MessageBoxImpl : public TDispatchedObject<Tqx2MessageBoxImpl, Iqx2ProgressMessageBox> {
 public:
  static constexpr qxcom::InterfaceEntry<Tqx2MessageBoxImpl> interfaceTable[] = {
      qxcom::interfaceEntry<Tqx2MessageBoxImpl, Iqx2MessageBox>(IID_Iqx2MessageBox),
      qxcom::interfaceEntry<Tqx2MessageBoxImpl, Iqx2ProgressMessageBox>(IID_Iqx2ProgressMessageBox)};

  // Popups show on this window's background.
  explicit Tqx2MessageBoxImpl(Tfmqxshell* Window) : Tqx2MessageBoxImpl(Window, false) {}

  // Only the progress box answers its own interface.
  HRESULT QueryInterface(REFIID IID, void** Out) override;

  HRESULT Show() override;
  HRESULT Close() override;
  HRESULT Get_Text(BSTR* Result) override;
  HRESULT Set_Text(BSTR Value) override;
  HRESULT Get_Delay(int32_t* Result) override;
  HRESULT Set_Delay(int32_t Value) override;
  HRESULT Get_AutoClose(VARIANT_BOOL* Result) override;
  HRESULT Set_AutoClose(VARIANT_BOOL Value) override;
  HRESULT Get_Event(Iqx2MessageBoxEvent** Result) override;
  HRESULT Set_Event(Iqx2MessageBoxEvent* Value) override;
  HRESULT Get_Progress(int32_t* Result) override;
  HRESULT Set_Progress(int32_t Value) override;

  TfrmMessageBox* Popup() const { return PopupFrame; }

 protected:
  Tqx2MessageBoxImpl(Tfmqxshell* Window, bool ShowProgress);
  // An open popup holds its box: a box never goes while its popup is open.
  ~Tqx2MessageBoxImpl() override = default;

 private:
  friend class TfrmMessageBox;
  void ClosePopup();
  // The click on the popup: the event sink first, then closing when asked.
  // A failure of the sink is raised.
  void Clicked();

  QPointer<Tfmqxshell> Window;
  TfrmMessageBox* PopupFrame = nullptr;
  QString Text;
  const bool ShowProgress;
  int32_t Position = 0;
  int32_t Delay = 0;
  bool AutoClose = true;
  qxcom::ComPtr<Iqx2MessageBoxEvent> Event;
};

class Tqx2ProgressMessageBoxImpl final : public Tqx2MessageBoxImpl {
 public:
  explicit Tqx2ProgressMessageBoxImpl(Tfmqxshell* Window) : Tqx2MessageBoxImpl(Window, true) {}
};
