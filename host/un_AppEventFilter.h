// The application's message event: input events of every widget become the
// message record the hooks know (Windows message numbers and virtual-key
// codes), offered to the hooks before the widget sees the event.
#pragma once

#include "qx2base/interfaces/qxhost50_TLB.h"

#include <QObject>

#include <functional>
#include <optional>

class QEvent;

namespace qxhost {

enum : uint32_t {
  WM_KEYDOWN = 0x0100,
  WM_KEYUP = 0x0101,
  WM_SYSKEYDOWN = 0x0104,
  WM_SYSKEYUP = 0x0105,
  WM_MOUSEMOVE = 0x0200,
  WM_LBUTTONDOWN = 0x0201,
  WM_LBUTTONUP = 0x0202,
  WM_LBUTTONDBLCLK = 0x0203,
  WM_RBUTTONDOWN = 0x0204,
  WM_RBUTTONUP = 0x0205,
  WM_RBUTTONDBLCLK = 0x0206,
  WM_MBUTTONDOWN = 0x0207,
  WM_MBUTTONUP = 0x0208,
  WM_MBUTTONDBLCLK = 0x0209,
  WM_MOUSEWHEEL = 0x020A,
};

// The virtual-key code of a Qt key; 0 for keys without one.
uint32_t virtualKeyOf(int qtKey);

// The record of an input event sent to `target`; nothing for other events.
std::optional<Tqx2AppMessage> messageOf(QObject* target, QEvent* event);

class TAppEventFilter : public QObject {
 public:
  // `offer` gets each record once and answers whether a hook handled it.
  explicit TAppEventFilter(std::function<bool(Tqx2AppMessage&)> offer, std::function<bool()> hasHooks);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool IsRepeat(QEvent* event);

  std::function<bool(Tqx2AppMessage&)> offer_;
  std::function<bool()> hasHooks_;
  // The last input event offered: the same event reaches the internal window
  // and then the widget, and a parent when the widget ignores it.
  struct Seen {
    int type = 0;
    unsigned long timestamp = 0;
    const QEvent* event = nullptr;
    int detail = 0;
  } last_;
};

}  // namespace qxhost
