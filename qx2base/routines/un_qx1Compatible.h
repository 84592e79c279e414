#pragma once

// Plain drawing routines of the earlier chart views: bar widths, rings, focus
// frames and arrow heads.

#include "qx2base/export.h"
#include "qx2base/routines/un_qxPublic.h"

#include "platform/ui/color.h"

#include <QPoint>
#include <cstdint>

namespace qxui {
class Canvas;
}

enum TDirection : int32_t { drLeft, drRight, drUp, drDown };

// Width / Count, with the gap between bars in Space: 4 above 20 pixels, 3
// above 10, 2 above 6, 1 above 2, else 0. A Count below 1 gives 0 and 0.
QX2BASE_API double CalcKlineWidth(int32_t Width, int32_t Count, int32_t& Space);

// An unfilled circle of radius (InnerRadius + OuterRadius) / 2 drawn with a pen
// OuterRadius - InnerRadius wide; the canvas's pen and brush are restored.
// The second colour does not affect the drawing.
QX2BASE_API void DrawRing(qxui::Canvas& Canvas, QPoint Center, int32_t InnerRadius, int32_t OuterRadius,
                          qxui::TColor Color, qxui::TColor SecondColor);

// The rectangle (min X, min Y, max X, max Y) of two points.
QX2BASE_API TRect MakeRect(QPoint P1, QPoint P2);

// The inverting dotted frame of the rectangle of two points (a second call
// erases it); nothing when it has no width or no height. The colour does not
// affect the drawing.
QX2BASE_API void DrawFocusRect(qxui::Canvas& Canvas, QPoint P1, QPoint P2, qxui::TColor Color);

// Two strokes from Tip with the current pen, making an arrow head that points
// in Direction (screen Y grows downward). Any other direction draws nothing.
QX2BASE_API void DrawHerringbone(qxui::Canvas& Canvas, QPoint Tip, int32_t Width, int32_t Height, TDirection Direction);
