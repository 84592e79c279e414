/*
 * Translates Qt's modifier and button flags into shift-state bits, and drives a drawing tool's
 * begin, add and end hooks from mouse events.
 */
#include "qx2base/chart/drawing_tools.h"

TShiftState ShiftStateOf(Qt::KeyboardModifiers Modifiers, Qt::MouseButtons Buttons) {
  // ssDouble is never set here.
  TShiftState state = 0;
  if (Modifiers & Qt::ShiftModifier) state |= ssShift;
  if (Modifiers & Qt::AltModifier) state |= ssAlt;
  if (Modifiers & Qt::ControlModifier) state |= ssCtrl;
  if (Buttons & Qt::LeftButton) state |= ssLeft;
  if (Buttons & Qt::RightButton) state |= ssRight;
  if (Buttons & Qt::MiddleButton) state |= ssMiddle;
  return state;
}

void TDrawingMouseProtocol::MousePressed(TMouseButton Button, double X, double Y) {
  if (Button == TMouseButton::mbLeft) {
    BeginDrawing();
    // BeginDrawing may decline, so the point is given only if a drawing actually started.
    if (DrawingInProgress()) AddDrawingPoint(X, Y);
  } else if (Button == TMouseButton::mbRight && DrawingInProgress()) {
    EndDrawing(false);
  }
}

void TDrawingMouseProtocol::MouseMoved(TShiftState Shift, double X, double Y) {
  if ((Shift & ssLeft) && DrawingInProgress()) AddDrawingPoint(X, Y);
}

void TDrawingMouseProtocol::MouseReleased(TMouseButton Button) {
  if (DrawingInProgress()) EndDrawing(Button == TMouseButton::mbLeft && DrawingComplete());
}

void InflateByPen(TRect& Rect, int32_t PenWidth) {
  // A pen width of 2 gives a margin of 3, so (10, 10, 20, 20) becomes (7, 7, 23, 23).
  const int32_t margin = PenWidth + 1;
  Rect = {Rect.Left - margin, Rect.Top - margin, Rect.Right + margin, Rect.Bottom + margin};
}
