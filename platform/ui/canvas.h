// A drawing surface with the pixel rules the views were written for, over a
// QPainter:
// - a line from A to B does not draw B; a thin line costs what it covers of
//   the device, however far its ends lie outside;
// - a rectangle (Left, Top, Right, Bottom) covers the pixels Left..Right-1 and
//   Top..Bottom-1; with a clear pen its fill is one pixel smaller on the right
//   and bottom, as the original drawing library did;
// - text is placed by the top-left corner of its cell, on the brush colour
//   unless the brush is clear.
// Pen, brush and font are plain state applied at each call. Painting happens
// only inside paint events, usually onto a back buffer (a QImage), where the
// inverting pen modes and the focus rectangle work exactly. A back buffer may
// have more device pixels than logical ones (its device pixel ratio): the
// rules above hold in logical pixels, so a line one pixel wide covers a
// logical pixel whatever the ratio.
#pragma once

#include "platform/ui/color.h"

#include <QFont>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <memory>
#include <span>
#include <vector>

class QImage;
class QPainter;
class QPaintDevice;

namespace qxui {

enum class PenStyle { Solid, Dash, Dot, DashDot, DashDotDot, Clear, InsideFrame };
// Copy paints the colour; Xor combines it with what is there (drawing twice
// restores the pixels); Not inverts what is there. The last two need a
// raster target and fall back to Copy elsewhere.
enum class PenMode { Copy, Xor, Not };
enum class BrushStyle { Solid, Clear, Horizontal, Vertical, FDiagonal, BDiagonal, Cross, DiagCross };

struct Pen {
  TColor color = clBlack;
  int width = 1;
  PenStyle style = PenStyle::Solid;
  PenMode mode = PenMode::Copy;
};

struct Brush {
  TColor color = clWhite;
  BrushStyle style = BrushStyle::Solid;
};

// Text layout flags of DrawText (the values the views pass).
enum : unsigned {
  DT_TOP = 0x0,
  DT_LEFT = 0x0,
  DT_CENTER = 0x1,
  DT_RIGHT = 0x2,
  DT_VCENTER = 0x4,  // with DT_SINGLELINE only
  DT_BOTTOM = 0x8,   // with DT_SINGLELINE only
  DT_WORDBREAK = 0x10,
  DT_SINGLELINE = 0x20,
  DT_NOCLIP = 0x100,
  DT_CALCRECT = 0x400,  // measure only: widen or heighten the rectangle
  DT_NOPREFIX = 0x800,  // without it "&x" underlines x
  DT_END_ELLIPSIS = 0x8000,
};

// The device pixels of a rectangle of logical pixels at a device pixel ratio.
QRect DevicePixels(const QRect& Logical, qreal Ratio);

class Canvas {
 public:
  // Paints on a device with a painter of its own, ended with the canvas.
  explicit Canvas(QPaintDevice* device);
  // Paints with a painter that the caller keeps (a paint event's).
  explicit Canvas(QPainter& painter);
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  Pen pen;
  Brush brush;
  QFont font;
  TColor fontColor = clBlack;

  QPainter& painter() { return *painter_; }
  // The back buffer under the canvas, or null when it paints elsewhere.
  QImage* image() const { return image_; }
  // Device pixels per logical pixel of the target.
  qreal ratio() const;
  // The target's area in logical pixels.
  QRect ClipRect() const;

  QPoint PenPos() const { return penPos_; }
  void MoveTo(int x, int y) { penPos_ = {x, y}; }
  void LineTo(int x, int y);
  void Polyline(std::span<const QPoint> points);
  void Polygon(std::span<const QPoint> points);

  void Rectangle(int left, int top, int right, int bottom);
  void Rectangle(const QRect& r) { Rectangle(r.left(), r.top(), r.left() + r.width(), r.top() + r.height()); }
  void FillRect(const QRect& r);
  void FrameRect(const QRect& r);
  void Ellipse(int left, int top, int right, int bottom);
  void Ellipse(const QRect& r) { Ellipse(r.left(), r.top(), r.left() + r.width(), r.top() + r.height()); }
  // A dotted frame that inverts the pixels it covers: a second call erases it.
  void DrawFocusRect(const QRect& r);

  void TextOut(int x, int y, const QString& text);
  // Text clipped to a rectangle, its cell starting at (x, y).
  void TextRect(const QRect& r, int x, int y, const QString& text);
  // Answers the height of the text; DT_CALCRECT only measures into r.
  int DrawText(const QString& text, QRect& r, unsigned flags);
  QSize TextExtent(const QString& text) const;
  int TextWidth(const QString& text) const { return TextExtent(text).width(); }
  int TextHeight(const QString& text) const { return TextExtent(text).height(); }

  TColor Pixel(int x, int y) const;
  void SetPixel(int x, int y, TColor color);
  void CopyRect(const QRect& dest, const Canvas& source, const QRect& sourceRect);
  void Draw(int x, int y, const QImage& picture);

 private:
  void applyPen();
  void applyBrush();
  // Paints each logical pixel in the colour (through the pen's mode).
  void paintPixels(const std::vector<QPoint>& pixels, const QColor& color);
  void applyMode(PenMode mode);
  void fillBackground(const QRect& r);
  // What painting can reach, in the painter's coordinates: the device within
  // the clip.
  QRect paintableArea() const;

  std::unique_ptr<QPainter> ownPainter_;
  QPainter* painter_;
  QImage* image_;
  QPoint penPos_;
};

}  // namespace qxui
