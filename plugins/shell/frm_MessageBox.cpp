/*
 * The plug-in message box and its popup frame. Tqx2MessageBoxImpl keeps the text, delay, progress,
 * auto-close flag and event sink, and Show builds a TfrmMessageBox on the main window's popup
 * area, which the hint manager places. Open gives the popup a reference to the box and grows it
 * from a height of 1 in 5-pixel steps. A countdown in whole seconds, or a left click after the
 * sink's OnClick, closes the box when AutoClose is set. ClosePopup hides the popup, takes it from
 * the hint manager, lets Release report OnClose and drop the reference, and deletes the frame
 * later.
 */
#include "plugins/shell/frm_MessageBox.h"

#include "plugins/shell/frm_qxshell.h"
#include "plugins/shell/un_qxshellModule.h"
#include "plugins/shell/un_qxshellText.h"

#include <QApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QStyle>
#include <QTimer>

#include <exception>

namespace {

// The top colour of the background gradient; darkened, it also draws the border.
const QColor SkyBlue(166, 202, 240);

// Places of the popup's parts.
constexpr QRect IconRect(8, 16, 16, 16);
// TextHeight is BarRect.top() 65 minus TextTop 16, so by default the label reaches down to the
// bar.
constexpr int TextLeft = 32, TextTop = 16, TextWidth = 153, TextHeight = 49;
constexpr QRect BarRect(32, 65, 153, 21);

// A click whose handling failed is reported in the host log.
void LogClickFailure() {
  // Rethrows the exception being handled to read its message, so it may only be called from inside
  // a catch block; with no active exception a bare throw calls std::terminate.
  try {
    throw;
  } catch (const std::exception& error) {
    ShellLog(QStringLiteral("提示消息点击时出错：") + QString::fromUtf8(error.what()));
  } catch (...) {
    ShellLog(QStringLiteral("提示消息点击时出错"));
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// The popup
// ---------------------------------------------------------------------------

TfrmMessageBox::TfrmMessageBox(QWidget* Parent, Tqx2MessageBoxImpl* Impl)
    : QFrame(Parent),
      Impl(Impl),
      img1(new QLabel(this)),
      lblMsg(new QLabel(this)),
      pgbProgress(new QProgressBar(this)),
      SlideTimer(new QTimer(this)),
      CountdownTimer(new QTimer(this)) {
  setObjectName(QStringLiteral("frmMessageBox"));
  setFixedWidth(FrameWidth);
  resize(FrameWidth, FrameHeight);
  setCursor(Qt::PointingHandCursor);
  // The popup stays hidden until Open shows it.
  hide();

  img1->setGeometry(IconRect);
  img1->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(IconRect.size()));
  lblMsg->setGeometry(TextLeft, TextTop, TextWidth, TextHeight);
  lblMsg->setWordWrap(true);
  lblMsg->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  pgbProgress->setGeometry(BarRect);
  pgbProgress->setRange(0, 100);
  pgbProgress->setTextVisible(false);
  // A click anywhere on the popup is a click on the popup.
  for (QWidget* part : {static_cast<QWidget*>(img1), static_cast<QWidget*>(lblMsg), static_cast<QWidget*>(pgbProgress)})
    part->setAttribute(Qt::WA_TransparentForMouseEvents);

  // Sliding moves 5 pixels every 10 ms; the countdown ticks once a second.
  SlideTimer->setInterval(SlideIntervalMs);
  connect(SlideTimer, &QTimer::timeout, this, [this] { SlideStep(); });
  CountdownTimer->setInterval(CountdownIntervalMs);
  connect(CountdownTimer, &QTimer::timeout, this, [this] { CountdownTick(); });
}

TfrmMessageBox::~TfrmMessageBox() {
  // A popup deleted while it still holds its box (the main window deleting its popups) reports the
  // close here; a destructor cannot throw, so the sink's failure is only logged.
  if (Release()) ShellLog(QStringLiteral("提示消息关闭时出错"));
}

std::exception_ptr TfrmMessageBox::Release() {
  // Nothing held (never opened, or already released) makes a second call a no-op.
  if (!Box) return {};
  // Moving the reference into a local keeps the box alive while PopupFrame is cleared and OnClose
  // runs; the last reference may go only when this function returns.
  const qxcom::ComPtr<Iqx2MessageBox> box = std::move(Box);
  // Cleared only when it still points here: ClosePopup has already cleared it itself.
  if (Impl->PopupFrame == this) Impl->PopupFrame = nullptr;
  if (!Impl->Event) return {};
  try {
    // A failed OnClose is captured and handed back, so the caller can finish its cleanup before
    // raising it.
    qxcom::check(Impl->Event->OnClose(box.get()));
    return {};
  } catch (...) {
    return std::current_exception();
  }
}

void TfrmMessageBox::SetText(const QString& Text) { lblMsg->setText(Text); }

void TfrmMessageBox::SetProgressVisible(bool Visible) {
  // Nothing to do when the bar is already in the asked state; isHidden works before the popup is
  // shown.
  if (Visible == !pgbProgress->isHidden()) return;
  if (Visible) {
    // With the bar the label is 65 - 16 - 2 = 47 high, leaving 2 pixels above the bar; without it,
    // 21 + 65 - 16 = 70, down to the bar's bottom at 86.
    lblMsg->resize(TextWidth, BarRect.top() - TextTop - 2);
    pgbProgress->show();
  } else {
    pgbProgress->hide();
    lblMsg->resize(TextWidth, BarRect.height() + BarRect.top() - TextTop);
  }
}

// Clamped for display only: 150 shows as 100, -5 as 0, while the box keeps the value it was given.
void TfrmMessageBox::SetPosition(int32_t Position) { pgbProgress->setValue(qBound(0, Position, 100)); }

void TfrmMessageBox::Open(int32_t Delay) {
  // From here the popup holds a reference to its box, so the box outlives the popup until Release.
  Box = qxcom::ComPtr<Iqx2MessageBox>(static_cast<Iqx2MessageBox*>(Impl));
  // The full height is taken before collapsing: SlideStep grows towards it, and PopupRect and the
  // gradient use it while the popup is still short.
  FullHeight = height();
  resize(width(), 1);
  show();
  raise();
  // A Delay of 0 or less starts no countdown: the popup stays until clicked or closed.
  if (Delay > 0) RestartCountdown(Delay);
  SlideTimer->start();
}

void TfrmMessageBox::RestartCountdown(int32_t Delay) {
  SecondsLeft = Delay;
  CountdownTimer->start();
}

void TfrmMessageBox::SlideStep() {
  // With FullHeight 90 the height goes 1, 6, 11, ... 86, then min(90, 91) = 90, where the timer
  // stops: 18 steps, about 180 ms.
  resize(width(), std::min(FullHeight, height() + SlideStepPixels));
  if (height() == FullHeight) SlideTimer->stop();
}

void TfrmMessageBox::CountdownTick() {
  // A countdown restarted with 0 or less stops at its first tick without closing.
  if (SecondsLeft <= 0) {
    CountdownTimer->stop();
    return;
  }
  // With Delay 3 the ticks leave 2, 1, 0, and the third tick, about 3 seconds after the start,
  // ends the countdown.
  if (--SecondsLeft > 0) return;
  CountdownTimer->stop();
  // Without AutoClose the countdown ends and the popup stays open.
  if (Impl->AutoClose) Impl->Close();
}

bool TfrmMessageBox::Sliding() const { return SlideTimer->isActive(); }
bool TfrmMessageBox::CountingDown() const { return CountdownTimer->isActive(); }

void TfrmMessageBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The gradient spans the full height rather than the current one, so its colours do not stretch
  // while the popup slides open.
  QLinearGradient background(0, 0, 0, FullHeight);
  background.setColorAt(0, SkyBlue);
  background.setColorAt(1, palette().color(QPalette::ToolTipBase));
  painter.fillRect(rect(), background);
  painter.setPen(SkyBlue.darker(130));
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TfrmMessageBox::mouseReleaseEvent(QMouseEvent* Event) {
  // A release outside the popup (the mouse dragged away) is not a click.
  if (Event->button() != Qt::LeftButton || !rect().contains(Event->position().toPoint())) return;
  const qxcom::ComPtr<Iqx2MessageBox> keep = Box;  // the click may close the box
  // No box means the popup is not open yet or has already been released.
  if (!keep) return;
  try {
    Impl->Clicked();
  } catch (...) {
    LogClickFailure();
  }
}

// ---------------------------------------------------------------------------
// The box
// ---------------------------------------------------------------------------

Tqx2MessageBoxImpl::Tqx2MessageBoxImpl(Tfmqxshell* Window, bool ShowProgress)
    : Window(Window), ShowProgress(ShowProgress) {}

HRESULT Tqx2MessageBoxImpl::QueryInterface(REFIID IID, void** Out) {
  // The plain box refuses the progress interface; the out pointer is cleared as COM requires.
  if (IID == IID_Iqx2ProgressMessageBox && !ShowProgress) {
    if (Out) *Out = nullptr;
    return E_NOINTERFACE;
  }
  return TDispatchedObject::QueryInterface(IID, Out);
}

HRESULT Tqx2MessageBoxImpl::Show() {
  return safeCall([&] {
    // Showing a box whose popup is already open does nothing.
    if (PopupFrame) return;
    // Window is a QPointer, so it is null once the main window has been destroyed.
    if (!Window) throw qxcom::OleError(E_UNEXPECTED, u"主窗口尚未打开");
    auto* popup = new TfrmMessageBox(Window->PopupArea(), this);
    popup->SetProgressVisible(ShowProgress);
    popup->SetPosition(Position);
    popup->SetText(Text);
    // A failed placement removes and deletes the popup before PopupFrame is set or Open is called,
    // so the popup's Release finds no box and the sink hears no close.
    try {
      Window->HintManager().Place(popup);
    } catch (...) {
      Window->HintManager().Remove(popup);
      delete popup;
      throw;
    }
    PopupFrame = popup;
    popup->Open(Delay);
  });
}

HRESULT Tqx2MessageBoxImpl::Close() {
  return safeCall([&] { ClosePopup(); });
}

void Tqx2MessageBoxImpl::ClosePopup() {
  // Taken out first, so a Close made again from within OnClose finds no popup.
  TfrmMessageBox* popup = std::exchange(PopupFrame, nullptr);
  if (!popup) return;
  // Release drops the popup's reference, which may be the box's last one; this local keeps the box
  // alive until the function returns.
  const qxcom::ComPtr<Iqx2MessageBox> self(this);  // releasing the popup may free the box
  popup->hide();
  if (Window) Window->HintManager().Remove(popup);
  const std::exception_ptr failure = popup->Release();
  // The popup may be in the middle of its own click or timer.
  popup->deleteLater();
  // The sink's failure is raised only after the popup has gone.
  if (failure) std::rethrow_exception(failure);
}

void Tqx2MessageBoxImpl::Clicked() {
  // The sink hears the click first; if it fails, the popup is not auto-closed.
  if (Event) qxcom::check(Event->OnClick(this));
  if (AutoClose) ClosePopup();
}

HRESULT Tqx2MessageBoxImpl::Get_Text(BSTR* Result) {
  return safeCall([&] { *Result = WideOf(Text).detach(); });
}

HRESULT Tqx2MessageBoxImpl::Set_Text(BSTR Value) {
  return safeCall([&] {
    const QString text = TextOf(Value);
    // Setting the same text again does not touch the label.
    if (text == Text) return;
    Text = text;
    if (PopupFrame) PopupFrame->SetText(Text);
  });
}

HRESULT Tqx2MessageBoxImpl::Get_Delay(int32_t* Result) {
  return safeCall([&] { *Result = Delay; });
}

HRESULT Tqx2MessageBoxImpl::Set_Delay(int32_t Value) {
  return safeCall([&] {
    Delay = Value;
    // A new delay restarts the countdown from Value even when it was not running; 0 or less then
    // stops it at the next tick.
    if (PopupFrame) PopupFrame->RestartCountdown(Value);
  });
}

HRESULT Tqx2MessageBoxImpl::Get_AutoClose(VARIANT_BOOL* Result) {
  return safeCall([&] { *Result = AutoClose ? VARIANT_TRUE : VARIANT_FALSE; });
}

HRESULT Tqx2MessageBoxImpl::Set_AutoClose(VARIANT_BOOL Value) {
  return safeCall([&] { AutoClose = Value != VARIANT_FALSE; });
}

HRESULT Tqx2MessageBoxImpl::Get_Event(Iqx2MessageBoxEvent** Result) {
  return safeCall([&] { *Result = qxcom::ComPtr<Iqx2MessageBoxEvent>(Event).detach(); });
}

HRESULT Tqx2MessageBoxImpl::Set_Event(Iqx2MessageBoxEvent* Value) {
  return safeCall([&] { Event = qxcom::ComPtr<Iqx2MessageBoxEvent>(Value); });
}

HRESULT Tqx2MessageBoxImpl::Get_Progress(int32_t* Result) {
  return safeCall([&] { *Result = Position; });
}

HRESULT Tqx2MessageBoxImpl::Set_Progress(int32_t Value) {
  return safeCall([&] {
    // Stored as given; only the popup's bar clamps it to 0..100.
    Position = Value;
    if (PopupFrame) PopupFrame->SetPosition(Value);
  });
}
