/*
 * Turns the input events of widgets into Windows-style message records and offers each one to the
 * hooks before the widget gets it. eventFilter passes over non-widget targets and works only while
 * hooks exist; messageOf builds the record from the event and the screen cursor, IsRepeat drops a
 * delivery already offered, and offer_ decides whether the event is swallowed. The one state kept
 * between calls is last_, the event last offered.
 */
#include "host/un_AppEventFilter.h"

#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>

namespace qxhost {

namespace {

constexpr int32_t MK_LBUTTON = 0x01, MK_RBUTTON = 0x02, MK_SHIFT = 0x04, MK_CONTROL = 0x08, MK_MBUTTON = 0x10;

// For example the left button held with Ctrl gives 0x01 | 0x08 = 0x09; Alt has no bit here.
int32_t mouseKeys(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
  int32_t keys = 0;
  if (buttons & Qt::LeftButton) keys |= MK_LBUTTON;
  if (buttons & Qt::RightButton) keys |= MK_RBUTTON;
  if (buttons & Qt::MiddleButton) keys |= MK_MBUTTON;
  if (modifiers & Qt::ShiftModifier) keys |= MK_SHIFT;
  if (modifiers & Qt::ControlModifier) keys |= MK_CONTROL;
  return keys;
}

// y goes into the high 16 bits and x into the low 16 bits, each cut to 16 bits: (10, 20) gives
// 0x0014000A, and x = -1 gives a low word of 0xFFFF.
int32_t makeLParam(int x, int y) { return static_cast<int32_t>((uint32_t(uint16_t(y)) << 16) | uint16_t(x)); }

// The three messages of each button sit in a row in down, up, double-click order, so a right
// double click gives WM_RBUTTONDOWN + 2, which is WM_RBUTTONDBLCLK; any other button gives 0,
// which messageOf treats as no record.
uint32_t buttonMessage(QEvent::Type type, Qt::MouseButton button) {
  const int offset = type == QEvent::MouseButtonPress ? 0 : type == QEvent::MouseButtonRelease ? 1 : 2;
  switch (button) {
    case Qt::LeftButton:
      return WM_LBUTTONDOWN + offset;
    case Qt::RightButton:
      return WM_RBUTTONDOWN + offset;
    case Qt::MiddleButton:
      return WM_MBUTTONDOWN + offset;
    default:
      return 0;
  }
}

bool isInputEvent(QEvent::Type type) {
  switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Qt's codes for A to Z and 0 to 9 already equal the character codes, so they pass unchanged.
uint32_t virtualKeyOf(int key) {
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<uint32_t>(key);  // 'A'..'Z'
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return static_cast<uint32_t>(key);  // '0'..'9'
  // F-keys count up from 0x70, so F3 gives 0x72.
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return 0x70 + static_cast<uint32_t>(key - Qt::Key_F1);
  static constexpr struct {
    int key;
    uint32_t vk;
  } table[] = {
      {Qt::Key_Backspace, 0x08}, {Qt::Key_Tab, 0x09},    {Qt::Key_Backtab, 0x09}, {Qt::Key_Return, 0x0D},
      {Qt::Key_Enter, 0x0D},     {Qt::Key_Shift, 0x10},  {Qt::Key_Control, 0x11}, {Qt::Key_Alt, 0x12},
      {Qt::Key_Pause, 0x13},     {Qt::Key_Escape, 0x1B}, {Qt::Key_Space, 0x20},   {Qt::Key_PageUp, 0x21},
      {Qt::Key_PageDown, 0x22},  {Qt::Key_End, 0x23},    {Qt::Key_Home, 0x24},    {Qt::Key_Left, 0x25},
      {Qt::Key_Up, 0x26},        {Qt::Key_Right, 0x27},  {Qt::Key_Down, 0x28},    {Qt::Key_Insert, 0x2D},
      {Qt::Key_Delete, 0x2E},
  };
  // A key not handled above and not in the table gives 0, and its record is still sent with that
  // WParam.
  for (const auto& entry : table)
    if (entry.key == key) return entry.vk;
  return 0;
}

std::optional<Tqx2AppMessage> messageOf(QObject* target, QEvent* event) {
  Tqx2AppMessage message{};
  message.Window = reinterpret_cast<intptr_t>(target);
  // The cursor is asked of the window system (a round trip) only for the
  // input events that become messages, not for every event of every widget.
  if (!isInputEvent(event->type())) return std::nullopt;
  const QPoint cursor = QCursor::pos();
  message.PointX = cursor.x();
  message.PointY = cursor.y();
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
      auto* key = static_cast<QKeyEvent*>(event);
      const bool down = event->type() == QEvent::KeyPress;
      const bool alt = key->modifiers() & Qt::AltModifier;
      message.Message = down ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN) : (alt ? WM_SYSKEYUP : WM_KEYUP);
      message.WParam = static_cast<int32_t>(virtualKeyOf(key->key()));
      // Repeat count 1; bit 30 for a repeat, bits 30 and 31 for a release.
      uint32_t lParam = 1;
      // A first press gives 0x00000001, a repeated press 0x40000001 and a release 0xC0000001.
      if (key->isAutoRepeat() || !down) lParam |= 1u << 30;
      if (!down) lParam |= 1u << 31;
      message.LParam = static_cast<int32_t>(lParam);
      message.Time = static_cast<uint32_t>(key->timestamp());
      return message;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      message.Message =
          event->type() == QEvent::MouseMove ? WM_MOUSEMOVE : buttonMessage(event->type(), mouse->button());
      // A press or release of a button other than left, right or middle makes no record, and the
      // event goes on unhooked.
      if (message.Message == 0) return std::nullopt;
      message.WParam = mouseKeys(mouse->buttons(), mouse->modifiers());
      const QPoint pos = mouse->position().toPoint();
      // Mouse records carry the position in the widget, the wheel record below the screen
      // position.
      message.LParam = makeLParam(pos.x(), pos.y());
      message.Time = static_cast<uint32_t>(mouse->timestamp());
      return message;
    }
    case QEvent::Wheel: {
      auto* wheel = static_cast<QWheelEvent*>(event);
      message.Message = WM_MOUSEWHEEL;
      const int delta = wheel->angleDelta().y();
      // High word: the vertical angle delta as a signed 16-bit number, so -120 becomes 0xFF88; low
      // word: the mouse keys.
      message.WParam = static_cast<int32_t>((uint32_t(uint16_t(int16_t(delta))) << 16) |
                                            uint16_t(mouseKeys(wheel->buttons(), wheel->modifiers())));
      const QPoint global = wheel->globalPosition().toPoint();
      message.LParam = makeLParam(global.x(), global.y());
      message.Time = static_cast<uint32_t>(wheel->timestamp());
      return message;
    }
    default:
      return std::nullopt;
  }
}

TAppEventFilter::TAppEventFilter(std::function<bool(Tqx2AppMessage&)> offer, std::function<bool()> hasHooks)
    : offer_(std::move(offer)), hasHooks_(std::move(hasHooks)) {}

// A repeat has the same type and detail (key code or mouse button; 0 for the wheel) as the event
// last offered and either the same nonzero timestamp or, without one, the same event object. last_
// is replaced on every call, so only back-to-back deliveries match.
bool TAppEventFilter::IsRepeat(QEvent* event) {
  const auto* input = static_cast<const QInputEvent*>(event);
  int detail = 0;
  if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)
    detail = static_cast<const QKeyEvent*>(event)->key();
  else if (event->type() != QEvent::Wheel)
    detail = static_cast<int>(static_cast<const QMouseEvent*>(event)->button());
  const Seen now{event->type(), input->timestamp(), event, detail};
  const bool repeat = now.type == last_.type && now.detail == last_.detail &&
                      (now.timestamp != 0 ? now.timestamp == last_.timestamp : now.event == last_.event);
  last_ = now;
  return repeat;
}

// Every object of the process passes here, also those the web engine makes
// inside code built without run-time type information: the sanitizer's type
// check cannot tell those from broken objects, so it is off for this filter.
__attribute__((no_sanitize("vptr"))) bool TAppEventFilter::eventFilter(QObject* watched, QEvent* event) {
  // Returns before any cursor lookup when the target is no widget or no hook exists; false lets
  // the event go on to its target.
  if (!watched->isWidgetType() || !hasHooks_()) return false;
  auto message = messageOf(watched, event);
  // IsRepeat runs only once a record exists, so last_ holds only input events and its casts fit
  // them.
  if (!message || IsRepeat(event)) return false;
  // True from the hooks swallows the event, and the widget never sees it.
  return offer_(*message);
}

}  // namespace qxhost
