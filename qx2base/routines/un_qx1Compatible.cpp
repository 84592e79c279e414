/*
 * Drawing helpers on a qxui::Canvas plus two pieces of geometry: a bar width and gap, and the
 * rectangle of two corners, which DrawFocusRect also uses. DrawRing saves and restores pen and
 * brush, whereas DrawFocusRect and DrawHerringbone work with the canvas state as they find it.
 */
#include "qx2base/routines/un_qx1Compatible.h"

#include "platform/ui/canvas.h"

#include <algorithm>
#include <utility>

double CalcKlineWidth(int32_t Width, int32_t Count, int32_t& Space) {
  Space = 0;
  if (Count <= 0) return 0;
  const double width = double(Width) / Count;
  // Strict comparisons: Width 300 over Count 20 gives 15, hence Space 3; a width of exactly 20
  // still gets 3, not 4.
  if (width > 20)
    Space = 4;
  else if (width > 10)
    Space = 3;
  else if (width > 6)
    Space = 2;
  else if (width > 2)
    Space = 1;
  return width;
}

void DrawRing(qxui::Canvas& Canvas, QPoint Center, int32_t InnerRadius, int32_t OuterRadius, qxui::TColor Color,
              qxui::TColor /*SecondColor*/) {
  const qxui::Pen savedPen = Canvas.pen;
  const qxui::Brush savedBrush = Canvas.brush;
  // The pen is centred on radius r, so Inner 4 and Outer 10 give r 7 and a 6-wide pen covering
  // about radii 4 to 10.
  const int32_t r = (InnerRadius + OuterRadius) / 2;
  Canvas.pen.width = OuterRadius - InnerRadius;
  Canvas.pen.color = Color;
  Canvas.brush.style = qxui::BrushStyle::Clear;
  Canvas.Ellipse(Center.x() - r, Center.y() - r, Center.x() + r, Center.y() + r);
  Canvas.pen = savedPen;
  Canvas.brush = savedBrush;
}

TRect MakeRect(QPoint P1, QPoint P2) {
  return {std::min(P1.x(), P2.x()), std::min(P1.y(), P2.y()), std::max(P1.x(), P2.x()), std::max(P1.y(), P2.y())};
}

void DrawFocusRect(qxui::Canvas& Canvas, QPoint P1, QPoint P2, qxui::TColor /*Color*/) {
  const TRect r = MakeRect(P1, P2);
  if (r.Right == r.Left || r.Bottom == r.Top) return;
  Canvas.brush.style = qxui::BrushStyle::Solid;
  Canvas.DrawFocusRect(QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top));
}

void DrawHerringbone(qxui::Canvas& Canvas, QPoint Tip, int32_t Width, int32_t Height, TDirection Direction) {
  const int32_t x = Tip.x(), y = Tip.y();
  QPoint end1, end2;
  switch (Direction) {
    case drLeft:
      // Pointing left puts both ends Width to the right of the tip, Height / 2 above and below;
      // Height 7 gives 3 each way by integer division.
      end1 = {x + Width, y + Height / 2};
      end2 = {x + Width, y - Height / 2};
      break;
    case drRight:
      end1 = {x - Width, y + Height / 2};
      end2 = {x - Width, y - Height / 2};
      break;
    case drUp:
      end1 = {x + Width / 2, y + Height};
      end2 = {x - Width / 2, y + Height};
      break;
    case drDown:
      end1 = {x + Width / 2, y - Height};
      end2 = {x - Width / 2, y - Height};
      break;
    default:
      return;
  }
  for (const QPoint& end : {end1, end2}) {
    Canvas.MoveTo(x, y);
    Canvas.LineTo(end.x(), end.y());
  }
}
