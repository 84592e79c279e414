// What the drawing tools of every view stand on: the mouse state they are
// driven with, the mouse protocol of a tool that makes a drawing from a drag,
// and the rules of a drawing's points, screen bounds and strokes.
#pragma once

#include "platform/ui/canvas.h"
#include "qx2base/export.h"
#include "qx2base/routines/un_qxPublic.h"

#include <QtCore/qnamespace.h>
#include <cstdint>
#include <vector>

enum class TMouseButton : int32_t { mbLeft, mbRight, mbMiddle };

// Keys and buttons held during a mouse event.
enum TShiftFlag : uint32_t {
  ssShift = 0x01,
  ssAlt = 0x02,
  ssCtrl = 0x04,
  ssLeft = 0x08,
  ssRight = 0x10,
  ssMiddle = 0x20,
  ssDouble = 0x40,
};
using TShiftState = uint32_t;

// The mouse state of Qt's modifiers and buttons.
QX2BASE_API TShiftState ShiftStateOf(Qt::KeyboardModifiers Modifiers, Qt::MouseButtons Buttons);

// The mouse protocol of a drawing tool: a left press begins a drawing and
// gives it the point; a move with the left button held gives the drawing in
// progress the point; a release of any button ends the drawing in progress,
// kept only for the left button and a complete drawing; a right press ends it
// unkept. Other presses do nothing. The tool says what beginning, adding and
// ending mean for its drawings.
class QX2BASE_API TDrawingMouseProtocol {
 public:
  void MousePressed(TMouseButton Button, double X, double Y);
  void MouseMoved(TShiftState Shift, double X, double Y);
  void MouseReleased(TMouseButton Button);

 protected:
  ~TDrawingMouseProtocol() = default;

  virtual bool DrawingInProgress() = 0;
  virtual void BeginDrawing() = 0;
  // Only while a drawing is in progress.
  virtual void AddDrawingPoint(double X, double Y) = 0;
  virtual bool DrawingComplete() = 0;
  virtual void EndDrawing(bool Keep) = 0;
};

// A drawing takes a point only when it has none yet or the point differs from
// its last one.
template <class Point>
bool IsNewDrawingPoint(const std::vector<Point>& Points, double X, double Y) {
  return Points.empty() || Points.back().X != X || Points.back().Y != Y;
}

// A drawing's screen rectangle grown by its pen's margin, PenWidth + 1 on
// every side.
QX2BASE_API void InflateByPen(TRect& Rect, int32_t PenWidth);

// Strokes an outline (Draw makes the strokes) with the pen and a clear brush;
// the brush is put back after, the pen stays.
template <class Strokes>
void DrawOutline(qxui::Canvas& Canvas, const qxui::Pen& Pen, Strokes&& Draw) {
  const qxui::BrushStyle brush = Canvas.brush.style;
  Canvas.brush.style = qxui::BrushStyle::Clear;
  Canvas.pen = Pen;
  Draw();
  Canvas.brush.style = brush;
}
