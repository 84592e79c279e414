#pragma once

// The keyboard and wheel rules the chart windows share for moving and zooming
// the visible range of their date server. Each window keeps its own step for
// the plain Left and Right keys and hands it in.

#include "qx2base/chart/un_QX2_DrawCanvas.h"
#include "qx2base/interfaces/qxhost50_TLB.h"

#include <QChar>
#include <Qt>
#include <cstdint>

class QKeyEvent;

// The virtual-key codes of the keys the chart windows handle. A key keeps its
// code whatever Shift does to its character ("." and ">" are one key).
enum TKlineVirtualKey : int32_t {
  vkNone = 0,
  vkEscape = 27,
  vkSpace = 32,
  vkPageUp = 33,
  vkPageDown = 34,
  vkLeft = 37,
  vkUp = 38,
  vkRight = 39,
  vkDown = 40,
  vkDelete = 46,
  vkNumPlus = 107,
  vkNumMinus = 109,
  vkF7 = 118,
  vkF8 = 119,
  vkEqualKey = 187,
  vkCommaKey = 188,
  vkMinusKey = 189,
  vkPeriodKey = 190
};

// The virtual key of a key event; vkNone for the keys no chart window handles.
TKlineVirtualKey VirtualKeyOf(const QKeyEvent& Event);
// The character the key press delivers: Ctrl with a letter gives its control
// character (Ctrl+A 1 .. Ctrl+Z 26); a null character when there is none.
QChar KeyPressCharOf(const QKeyEvent& Event);

// The page sizes after one zoom step: in ÷ 1.1 (at least 12), out × 1.1,
// rounded to the nearest with halves to even.
int32_t ZoomedInPageSize(int32_t PageSize);
int32_t ZoomedOutPageSize(int32_t PageSize);

// The step of the plain Left and Right keys for a page size.
using TKlineRangeStep = int32_t (*)(int32_t PageSize);
// A hundredth of the page, rounded (halves to even), at least 1.
int32_t HundredthOfPage(int32_t PageSize);

// Left and Right (Shift: a page; Ctrl: one date; otherwise Step) and the
// zoom keys (Up, numeric plus, "=", "." in; Down, numeric minus, ",", "-"
// out). False for other keys.
bool MoveOrZoomByKey(Iqx2DateServer& Server, TKlineVirtualKey Key, Qt::KeyboardModifiers Modifiers,
                     TKlineRangeStep Step);
// The zoom characters of a key press: "+", ".", "=", ">" in; ",", "-", "<",
// "_" out. False for other characters.
bool ZoomByChar(Iqx2DateServer& Server, QChar Char);

// Ctrl+W: the canvas turns white and every layer is repainted on it.
void PaintOnWhite(Tqx2DrawCanvas& Canvas);

// The mouse wheel: back (towards earlier dates) when the wheel turns up, on
// when it turns down, by a tenth of the page (integer division) or, with
// Shift alone, by the page. Turns of less than a notch (fine wheels and touch
// pads) are added up until they make one.
class TKlineWheel {
 public:
  void Turn(Iqx2DateServer& Server, int32_t AngleDelta, Qt::KeyboardModifiers Modifiers);

 private:
  int32_t Pending = 0;
};
