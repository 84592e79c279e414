/*
 * Turns key presses, typed characters and wheel turns into moves and zooms of a date server's
 * visible range. A key event is first reduced to a virtual key by VirtualKeyOf or to a character
 * by KeyPressCharOf. MoveOrZoomByKey and ZoomByChar then read the server's page size and either
 * write back a zoomed size or move the range. TKlineWheel keeps the part of a wheel turn not yet
 * used between calls, so each window needs its own object. PaintOnWhite leaves the range alone: it
 * only recolours the canvas and has each layer repaint.
 */
#include "plugins/chart/un_KlineNavigation.h"

#include "platform/ui/rounding.h"

#include <QKeyEvent>
#include <algorithm>

namespace {

// One notch of an ordinary wheel in Qt's angle delta, which counts eighths of a degree (15 degrees
// per notch).
constexpr int32_t kWheelNotch = 120;
// The lower bound of ZoomedInPageSize, so zooming in stops at a page of 12 dates.
constexpr int32_t kSmallestPage = 12;

int32_t pageSizeOf(Iqx2DateServer& Server) {
  // Stays 0 if the server does not write the size.
  int32_t page = 0;
  Server.Get_PageSize(&page);
  return page;
}

void zoom(Iqx2DateServer& Server, bool In) {
  const int32_t page = pageSizeOf(Server);
  Server.Set_PageSize(In ? ZoomedInPageSize(page) : ZoomedOutPageSize(page));
}

}  // namespace

TKlineVirtualKey VirtualKeyOf(const QKeyEvent& Event) {
  const bool keypad = Event.modifiers() & Qt::KeypadModifier;
  switch (Event.key()) {
    case Qt::Key_Escape:
      return vkEscape;
    case Qt::Key_Space:
      return vkSpace;
    case Qt::Key_PageUp:
      return vkPageUp;
    case Qt::Key_PageDown:
      return vkPageDown;
    case Qt::Key_Left:
      return vkLeft;
    case Qt::Key_Up:
      return vkUp;
    case Qt::Key_Right:
      return vkRight;
    case Qt::Key_Down:
      return vkDown;
    case Qt::Key_Delete:
      return vkDelete;
    case Qt::Key_F7:
      return vkF7;
    case Qt::Key_F8:
      return vkF8;
    case Qt::Key_Plus:
      return keypad ? vkNumPlus : vkEqualKey;  // "+" is Shift and "=" on the main keys
    case Qt::Key_Minus:
      return keypad ? vkNumMinus : vkMinusKey;
    case Qt::Key_Equal:
      return vkEqualKey;
    case Qt::Key_Underscore:
      return vkMinusKey;
    case Qt::Key_Comma:
    case Qt::Key_Less:
      return vkCommaKey;
    case Qt::Key_Period:
    case Qt::Key_Greater:
      return keypad ? vkNone : vkPeriodKey;  // the keypad's decimal point is another key
    default:
      return vkNone;
  }
}

QChar KeyPressCharOf(const QKeyEvent& Event) {
  const int key = Event.key();
  // Qt's Key_A..Key_Z follow the letters' order, so Ctrl+C gives 'C' - 'A' + 1 = 3, whatever text
  // the event carries.
  if ((Event.modifiers() & Qt::ControlModifier) && key >= Qt::Key_A && key <= Qt::Key_Z)
    return QChar(char16_t(key - Qt::Key_A + 1));
  const QString text = Event.text();
  // No text, or more than one character (a composed input), gives a null character.
  return text.size() == 1 ? text[0] : QChar();
}

// Example: page 100 → 90.9 → 91; page 12 → 10.9 → 11, raised to 12.
int32_t ZoomedInPageSize(int32_t PageSize) { return std::max(int32_t(qxui::Round(PageSize / 1.1)), kSmallestPage); }

// Example: page 12 → 13.2 → 13; page 100 → 110.
int32_t ZoomedOutPageSize(int32_t PageSize) { return int32_t(qxui::Round(PageSize * 1.1)); }

// Example: page 250 → 2.5 → 2 (half to even); page 30 → 0.3 → 0, raised to 1.
int32_t HundredthOfPage(int32_t PageSize) { return std::max(int32_t(qxui::Round(PageSize / 100.0)), 1); }

bool MoveOrZoomByKey(Iqx2DateServer& Server, TKlineVirtualKey Key, Qt::KeyboardModifiers Modifiers,
                     TKlineRangeStep Step) {
  switch (Key) {
    case vkLeft:
    case vkRight: {
      const int32_t page = pageSizeOf(Server);
      // Shift wins over Ctrl when both are held.
      const int32_t step = (Modifiers & Qt::ShiftModifier) ? page : (Modifiers & Qt::ControlModifier) ? 1 : Step(page);
      // A negative move goes towards earlier dates.
      Server.MoveRange(Key == vkLeft ? -step : step);
      return true;
    }
    case vkUp:
    case vkNumPlus:
    case vkEqualKey:
    case vkPeriodKey:
      zoom(Server, true);
      return true;
    case vkDown:
    case vkNumMinus:
    case vkCommaKey:
    case vkMinusKey:
      zoom(Server, false);
      return true;
    default:
      return false;
  }
}

bool ZoomByChar(Iqx2DateServer& Server, QChar Char) {
  switch (Char.unicode()) {
    case u'+':
    case u'.':
    case u'=':
    case u'>':
      zoom(Server, true);
      return true;
    case u',':
    case u'-':
    case u'<':
    case u'_':
      zoom(Server, false);
      return true;
    default:
      return false;
  }
}

void PaintOnWhite(Tqx2DrawCanvas& Canvas) {
  Canvas.Set_BackgroundColor(qxui::clWhite);
  for (int32_t i = 0; i < Canvas.GetLayerCount(); ++i)
    if (const qxcom::ComPtr<Iqx2DrawLayerEvent> painter = Canvas.GetLayerObject(i)->Get_LayerEvent())
      painter->DoUpdateLayer();
}

void TKlineWheel::Turn(Iqx2DateServer& Server, int32_t AngleDelta, Qt::KeyboardModifiers Modifiers) {
  // When the turn changes direction, the part of the old direction that was not yet used is
  // dropped.
  if ((Pending < 0) != (AngleDelta < 0)) Pending = 0;  // turned the other way
  Pending += AngleDelta;
  if (std::abs(Pending) < kWheelNotch) return;
  // Forward only when the sum is at most -120 (wheel down): -240 gives 2 > 0, while +120 gives -1
  // and goes back.
  const bool forward = -Pending / kWheelNotch > 0;
  // Each call moves at most one step, and any excess past the notch is dropped: a single delta of
  // 360 moves once.
  Pending = 0;
  const int32_t page = pageSizeOf(Server);
  // Any other modifier falls back to a tenth of the page. Example: page 25 → 2; a page under 10
  // gives 0, so the range does not move.
  const int32_t step = (Modifiers & ~Qt::KeypadModifier) == Qt::ShiftModifier ? page : page / 10;
  Server.MoveRange(forward ? step : -step);
}
