/*
 * Implements a pen, brush, font and pen-position drawing surface on top of QPainter, mapping pen
 * styles, raster modes and text flags to Qt. A Canvas either owns a painter on a device or borrows
 * one, and keeps the device when it is a QImage, which Pixel and CopyRect need. Thin-pen lines and
 * frames are not left to Qt: LineSteps picks each segment's pixels, thinLinePixels clips them to
 * paintableArea and applies the dash pattern, and paintPixels fills them as one-pixel squares, so
 * each pixel is painted once and inverting pens stay exact. Because paintPixels replaces the
 * painter's pen and brush, drawing calls set the pen, brush or mode they need themselves.
 */
#include "platform/ui/canvas.h"

#include <QFontMetrics>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QVector>
#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

namespace qxui {

namespace {

// Only a QImage device counts as a back buffer; any other device, or none, leaves image_ null, so
// Pixel returns clNone and CopyRect copies nothing from this canvas.
QImage* backBufferOf(QPaintDevice* device) {
  return device && device->devType() == QInternal::Image ? static_cast<QImage*>(device) : nullptr;
}

Qt::BrushStyle qtBrushStyle(BrushStyle style) {
  switch (style) {
    case BrushStyle::Solid:
      return Qt::SolidPattern;
    case BrushStyle::Clear:
      return Qt::NoBrush;
    case BrushStyle::Horizontal:
      return Qt::HorPattern;
    case BrushStyle::Vertical:
      return Qt::VerPattern;
    case BrushStyle::FDiagonal:
      return Qt::FDiagPattern;
    case BrushStyle::BDiagonal:
      return Qt::BDiagPattern;
    case BrushStyle::Cross:
      return Qt::CrossPattern;
    case BrushStyle::DiagCross:
      return Qt::DiagCrossPattern;
  }
  return Qt::SolidPattern;
}

// Dash patterns of one-pixel pens, in pixels.
QVector<qreal> dashPattern(PenStyle style) {
  // Styles without a listed pattern return an empty one, which applyPen leaves unset and onDash
  // treats as all dash.
  switch (style) {
    case PenStyle::Dash:
      return {18, 6};
    case PenStyle::Dot:
      return {3, 3};
    case PenStyle::DashDot:
      return {9, 6, 3, 6};
    case PenStyle::DashDotDot:
      return {9, 3, 3, 3, 3, 3};
    default:
      return {};
  }
}

// a / b rounded down, for b > 0.
long long floorDivision(__int128 a, __int128 b) { return (long long)(a >= 0 ? a / b : -((-a + b - 1) / b)); }

// The smallest step in 0 .. steps at which `reached` (false, then true as the
// step grows) holds; steps when it never does.
template <class Reached>
long long firstStep(long long steps, Reached reached) {
  // Binary search for the first step where the predicate holds; middle never reaches steps, so
  // steps comes back unchanged when the predicate never holds.
  long long low = 0, high = steps;
  while (low < high) {
    const long long middle = low + (high - low) / 2;
    if (reached(middle))
      high = middle;
    else
      low = middle + 1;
  }
  return low;
}

// The thin-pen line from `from` to `to`, `to` left out: one pixel per step
// along the longer axis, the other coordinate rounded half up. The same in
// every direction, where Qt's own rasterizer leaves out the wrong end for
// some slopes. Only the steps whose pixels fall inside an area are walked,
// so the cost follows the area, not the length.
class LineSteps {
 public:
  // Coordinates are widened before subtracting, so endpoints near the ends of the int range do not
  // overflow.
  LineSteps(QPoint from, QPoint to)
      : from_(from),
        dx_((long long)to.x() - from.x()),
        dy_((long long)to.y() - from.y()),
        steps_(std::max(std::llabs(dx_), std::llabs(dy_))) {}

  long long count() const { return steps_; }
  // A zero-length segment has steps_ 0; within then gives an empty run, so thinLinePixels never
  // reaches pixel or along, which divides by 2 * steps_.
  QPoint pixel(long long step) const { return {int(from_.x() + along(dx_, step)), int(from_.y() + along(dy_, step))}; }

  // The steps [first, last) whose pixels lie in `area`.
  std::pair<long long, long long> within(const QRect& area) const {
    const auto x = stepsBetween(from_.x(), dx_, area.left(), area.right());
    const auto y = stepsBetween(from_.y(), dy_, area.top(), area.bottom());
    // The steps inside the area are where the x run and the y run overlap; when they do not, first
    // is not below last and nothing is walked.
    return {std::max(x.first, y.first), std::min(x.second, y.second)};
  }

 private:
  long long along(long long delta, long long step) const {
    // Rounds delta * step / steps_ half up as floor((2 * delta * step + steps_) / (2 * steps_)),
    // in 128 bits so the product cannot overflow. From (0, 0) to (5, 2), steps_ is 5 and y for
    // steps 0..4 is 0, 0, 1, 1, 2: at step 2, floor(13 / 10) = 1.
    return floorDivision(__int128(2) * delta * step + steps_, __int128(2) * steps_);
  }

  // The steps at which start + along(delta) lies in low .. high. It moves one
  // way only, so they are one run.
  std::pair<long long, long long> stepsBetween(long long start, long long delta, long long low, long long high) const {
    const auto at = [&](long long step) { return start + along(delta, step); };
    // For a growing coordinate the run starts at the first step reaching low and ends at the first
    // step past high; for a shrinking one high and low swap roles.
    if (delta >= 0)
      return {firstStep(steps_, [&](long long s) { return at(s) >= low; }),
              firstStep(steps_, [&](long long s) { return at(s) > high; })};
    return {firstStep(steps_, [&](long long s) { return at(s) <= high; }),
            firstStep(steps_, [&](long long s) { return at(s) < low; })};
  }

  QPoint from_;
  long long dx_, dy_, steps_;
};

// Whether the pixel `step` pixels along a path falls on a dash of the pen's
// pattern (lengths in pixels, the pattern running on along the path).
bool onDash(const QVector<qreal>& pattern, long long step) {
  if (pattern.isEmpty()) return true;
  long long period = 0;
  // The period uses lengths truncated to whole pixels, as the comparisons below do: Dot's {3, 3}
  // gives 6, so steps 0..2 are on, 3..5 off and 6 on again; even entries are dashes, odd entries
  // gaps.
  for (qreal length : pattern) period += (long long)length;
  long long at = step % period;
  for (int part = 0; part < pattern.size(); ++part) {
    if (at < (long long)pattern[part]) return part % 2 == 0;
    at -= (long long)pattern[part];
  }
  return false;
}

// The pixels of a thin-pen path that fall inside `area` and on the pattern's
// dashes, each once, the path's last point left out.
std::vector<QPoint> thinLinePixels(std::span<const QPoint> points, const QVector<qreal>& dashes, const QRect& area) {
  std::vector<QPoint> pixels;
  // pathStep counts from the start of the whole path, so the pattern runs on across joints and
  // keeps its phase when a segment is clipped at its start.
  long long pathStep = 0;
  for (std::size_t i = 1; i < points.size(); ++i) {
    const LineSteps line(points[i - 1], points[i]);
    const auto [first, last] = line.within(area);
    for (long long step = first; step < last; ++step)
      if (onDash(dashes, pathStep + step)) pixels.push_back(line.pixel(step));
    // Each segment adds its full step count, walked or not, because the next one starts at this
    // one's left-out end point.
    pathStep += line.count();
  }
  return pixels;
}

void normalise(int& left, int& top, int& right, int& bottom) {
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
}

int qtTextFlags(unsigned flags) {
  int q = 0;
  if (flags & DT_CENTER)
    q |= Qt::AlignHCenter;
  else if (flags & DT_RIGHT)
    q |= Qt::AlignRight;
  else
    q |= Qt::AlignLeft;
  // Vertical centring and bottom alignment apply only to a single line; otherwise the text sits at
  // the top.
  if ((flags & DT_SINGLELINE) && (flags & DT_VCENTER))
    q |= Qt::AlignVCenter;
  else if ((flags & DT_SINGLELINE) && (flags & DT_BOTTOM))
    q |= Qt::AlignBottom;
  else
    q |= Qt::AlignTop;
  if (flags & DT_SINGLELINE)
    q |= Qt::TextSingleLine;
  else if (flags & DT_WORDBREAK)
    q |= Qt::TextWordWrap;
  // Unless DT_NOPREFIX is set, & marks a mnemonic, shown underlined instead of drawn.
  if (!(flags & DT_NOPREFIX)) q |= Qt::TextShowMnemonic;
  return q;
}

}  // namespace

QRect DevicePixels(const QRect& Logical, qreal Ratio) {
  // Scales to device pixels and takes the smallest integer rectangle covering the result: at ratio
  // 1.5, (1, 1) of size 1×1 becomes (1.5, 1.5) of 1.5×1.5, then (1, 1) of 2×2.
  if (Ratio == 1) return Logical;
  return QRectF(Logical.x() * Ratio, Logical.y() * Ratio, Logical.width() * Ratio, Logical.height() * Ratio)
      .toAlignedRect();
}

// The owned painter begins painting on the device here and ends when the Canvas is destroyed;
// painter_ points at it, as it does at a borrowed one.
Canvas::Canvas(QPaintDevice* device)
    : ownPainter_(std::make_unique<QPainter>(device)), painter_(ownPainter_.get()), image_(backBufferOf(device)) {}

// The borrowed painter must outlive the canvas; the back buffer is found through the painter's
// device.
Canvas::Canvas(QPainter& painter) : painter_(&painter), image_(backBufferOf(painter.device())) {}

Canvas::~Canvas() = default;

qreal Canvas::ratio() const {
  const QPaintDevice* device = painter_->device();
  return device ? device->devicePixelRatio() : 1;
}

// In logical units: the clip's bounding box, else the image's device-independent size, else the
// device's width and height, else an empty rectangle.
QRect Canvas::ClipRect() const {
  if (painter_->hasClipping()) return painter_->clipBoundingRect().toAlignedRect();
  if (image_) return QRect(QPoint(), image_->deviceIndependentSize().toSize());
  const QPaintDevice* device = painter_->device();
  return device ? QRect(0, 0, device->width(), device->height()) : QRect();
}

QRect Canvas::paintableArea() const {
  const QPaintDevice* device = painter_->device();
  if (!device) return {};
  // Mapping the device rectangle back through the painter's transform gives the logical pixels
  // that can reach the device: with a translation of (10, 0), a 100-pixel-wide device gives x from
  // -10 to 89.
  QRectF area = painter_->combinedTransform().inverted().mapRect(QRectF(0, 0, device->width(), device->height()));
  if (painter_->hasClipping()) area &= painter_->clipBoundingRect();
  return area.toAlignedRect();
}

void Canvas::applyMode(PenMode mode) {
  // Where the engine lacks raster operations, Xor and Not fall back to plain painting.
  const bool rasterOps = painter_->paintEngine() && painter_->paintEngine()->hasFeature(QPaintEngine::RasterOpModes);
  if (mode == PenMode::Xor && rasterOps)
    painter_->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  else if (mode == PenMode::Not && rasterOps)
    painter_->setCompositionMode(QPainter::RasterOp_NotDestination);
  else
    painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void Canvas::applyPen() {
  // A clear pen sets no composition mode, so Polygon and Ellipse, which may still fill, set it
  // themselves afterwards.
  if (pen.style == PenStyle::Clear) {
    painter_->setPen(Qt::NoPen);
    return;
  }
  QPen q(toQColor(pen.color));
  // Widths 0 and 1 both become the cosmetic pen.
  if (pen.width <= 1) {
    // A cosmetic pen with flat caps leaves out the end pixel of a line.
    q.setWidth(0);
    q.setCapStyle(Qt::FlatCap);
    q.setJoinStyle(Qt::MiterJoin);
  } else {
    q.setWidth(pen.width);
    q.setCapStyle(Qt::RoundCap);
    q.setJoinStyle(Qt::RoundJoin);
  }
  const QVector<qreal> dashes = dashPattern(pen.style);
  if (!dashes.isEmpty()) q.setDashPattern(dashes);
  painter_->setPen(q);
  applyMode(pen.mode);
}

void Canvas::applyBrush() { painter_->setBrush(QBrush(toQColor(brush.color), qtBrushStyle(brush.style))); }

// Squares of one logical pixel: as many device pixels as the ratio gives,
// where a cosmetic pen would paint one device pixel.
void Canvas::paintPixels(const std::vector<QPoint>& pixels, const QColor& color) {
  if (pixels.empty()) return;
  std::vector<QRect> squares;
  squares.reserve(pixels.size());
  for (const QPoint& pixel : pixels) squares.emplace_back(pixel, QSize(1, 1));
  // The composition mode is kept, so an inverting pen applies to these squares too; the pen and
  // brush set here stay for later calls.
  painter_->setPen(Qt::NoPen);
  painter_->setBrush(color);
  painter_->drawRects(squares.data(), int(squares.size()));
}

void Canvas::LineTo(int x, int y) {
  const QPoint from = penPos_;
  penPos_ = {x, y};
  // The pen position moves even when nothing is drawn; a zero-length move draws nothing.
  if (from == penPos_ || pen.style == PenStyle::Clear) return;
  const QPoint ends[] = {from, penPos_};
  Polyline(ends);
}

void Canvas::Polyline(std::span<const QPoint> points) {
  if (points.size() < 2 || pen.style == PenStyle::Clear) return;
  applyPen();
  if (pen.width > 1) {
    painter_->drawPolyline(points.data(), int(points.size()));
    return;
  }
  // A thin pen: the pixels are chosen here, each once, the last point left
  // out (so an inverting pen inverts every pixel once), and only those that
  // can show.
  paintPixels(thinLinePixels(points, dashPattern(pen.style), paintableArea()), toQColor(pen.color));
}

void Canvas::Polygon(std::span<const QPoint> points) {
  if (points.size() < 2) return;
  applyPen();
  applyBrush();
  // Needed because applyPen sets no mode for a clear pen, while the fill must still follow
  // pen.mode.
  applyMode(pen.mode);
  painter_->drawPolygon(points.data(), int(points.size()));
}

void Canvas::Rectangle(int left, int top, int right, int bottom) {
  normalise(left, top, right, bottom);
  const int width = right - left;
  const int height = bottom - top;
  // Right and bottom are exclusive, so (0, 0, 1, 1) is one pixel.
  if (width <= 0 || height <= 0) return;
  const bool penShown = pen.style != PenStyle::Clear;
  applyMode(pen.mode);
  if (brush.style != BrushStyle::Clear) {
    // Without a pen the fill leaves out the last column and row; with one, the frame drawn next
    // covers them.
    const QRect fill = penShown ? QRect(left, top, width, height) : QRect(left, top, width - 1, height - 1);
    if (!fill.isEmpty()) painter_->fillRect(fill, QBrush(toQColor(brush.color), qtBrushStyle(brush.style)));
  }
  if (!penShown) return;
  applyPen();
  painter_->setBrush(Qt::NoBrush);
  if (pen.width > 1) {
    // The 0.5 offsets put the stroke's centre on the centres of the outermost pixel rows and
    // columns.
    painter_->drawRect(QRectF(left + 0.5, top + 0.5, width - 1, height - 1));
  } else if (width == 1 || height == 1) {
    // A one-pixel-wide or -high rectangle is filled as a strip, since the frame path would pass
    // over its pixels twice.
    painter_->fillRect(QRect(left, top, width, height), toQColor(pen.color));
  } else {
    // The frame's pixels once each, clockwise from the top left.
    const QPoint corners[] = {{left, top}, {right - 1, top}, {right - 1, bottom - 1}, {left, bottom - 1}, {left, top}};
    // The closing point repeats the first and is left out, so every frame pixel, corners included,
    // is painted once.
    paintPixels(thinLinePixels(corners, dashPattern(pen.style), paintableArea()), toQColor(pen.color));
  }
}

void Canvas::FillRect(const QRect& r) {
  if (r.isEmpty() || brush.style == BrushStyle::Clear) return;
  painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter_->fillRect(r, QBrush(toQColor(brush.color), qtBrushStyle(brush.style)));
}

void Canvas::FrameRect(const QRect& r) {
  if (r.isEmpty()) return;
  painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
  const QColor c = toQColor(brush.color);
  // right and bottom are the last pixels inside r; the four strips overlap at the corners, painted
  // twice in plain mode.
  const int right = r.left() + r.width() - 1;
  const int bottom = r.top() + r.height() - 1;
  painter_->fillRect(QRect(r.left(), r.top(), r.width(), 1), c);
  painter_->fillRect(QRect(r.left(), bottom, r.width(), 1), c);
  painter_->fillRect(QRect(r.left(), r.top(), 1, r.height()), c);
  painter_->fillRect(QRect(right, r.top(), 1, r.height()), c);
}

void Canvas::Ellipse(int left, int top, int right, int bottom) {
  normalise(left, top, right, bottom);
  if (right - left <= 0 || bottom - top <= 0) return;
  applyPen();
  applyBrush();
  applyMode(pen.mode);
  // Both branches shrink the box by one pixel to match Rectangle's exclusive right and bottom;
  // wide pens take the same half-pixel offset as there.
  if (pen.width > 1)
    painter_->drawEllipse(QRectF(left + 0.5, top + 0.5, right - left - 1, bottom - top - 1));
  else
    painter_->drawEllipse(QRect(left, top, right - left - 1, bottom - top - 1));
}

void Canvas::DrawFocusRect(const QRect& r) {
  if (r.isEmpty()) return;
  const int left = r.left(), top = r.top();
  const int right = left + r.width() - 1, bottom = top + r.height() - 1;
  // Dots follow the checkerboard square of the top-left pixel, so that corner is always dotted: at
  // (2, 3) parity is 1, and (3, 3) and (2, 4) are skipped.
  const int parity = (left + top) & 1;
  std::vector<QPoint> dots;
  auto dot = [&](int x, int y) {
    if (((x + y) & 1) == parity) dots.emplace_back(x, y);
  };
  for (int x = left; x <= right; ++x) {
    dot(x, top);
    // Rows first, then the sides without their corners, so a one-row or one-column rectangle lists
    // each pixel once.
    if (bottom != top) dot(x, bottom);
  }
  for (int y = top + 1; y < bottom; ++y) {
    dot(left, y);
    if (right != left) dot(right, y);
  }
  applyMode(PenMode::Xor);
  // No inverting on this target: a plain dotted frame.
  const bool inverts = painter_->compositionMode() == QPainter::RasterOp_SourceXorDestination;
  paintPixels(dots, inverts ? Qt::white : Qt::black);
  painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void Canvas::fillBackground(const QRect& r) {
  // The background is the brush colour painted solid whatever the brush style; a clear brush
  // leaves it untouched.
  if (brush.style != BrushStyle::Clear && !r.isEmpty()) painter_->fillRect(r, toQColor(brush.color));
}

void Canvas::TextOut(int x, int y, const QString& text) {
  const QFontMetrics metrics(font, painter_->device());
  const QRect cell(x, y, metrics.horizontalAdvance(text), metrics.height());
  painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
  fillBackground(cell);
  painter_->setFont(font);
  painter_->setPen(toQColor(fontColor));
  // y is the cell's top; drawText takes the baseline, hence the ascent.
  painter_->drawText(QPoint(x, y + metrics.ascent()), text);
  penPos_ = {x + cell.width(), y};
}

void Canvas::TextRect(const QRect& r, int x, int y, const QString& text) {
  const QFontMetrics metrics(font, painter_->device());
  painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
  fillBackground(r);
  painter_->save();
  // The clip is combined with any existing one; save and restore keep it from reaching later
  // calls.
  painter_->setClipRect(r, Qt::IntersectClip);
  painter_->setFont(font);
  painter_->setPen(toQColor(fontColor));
  painter_->drawText(QPoint(x, y + metrics.ascent()), text);
  painter_->restore();
}

int Canvas::DrawText(const QString& text, QRect& r, unsigned flags) {
  const QFontMetrics metrics(font, painter_->device());
  const int qflags = qtTextFlags(flags);
  QString shown = text;
  // Eliding to r's width applies only when drawing; measuring keeps the full text.
  if ((flags & DT_END_ELLIPSIS) && !(flags & DT_CALCRECT))
    shown = metrics.elidedText(text, Qt::ElideRight, r.width(), qflags & Qt::TextShowMnemonic);
  if (flags & DT_CALCRECT) {
    const bool wraps = (qflags & Qt::TextWordWrap) != 0;
    // Without word wrap the width is effectively unbounded, so text is measured on its own lines;
    // the height is always unbounded.
    const QRect area(r.left(), r.top(), wraps ? r.width() : 0x3FFFFFFF, 0x3FFFFFFF);
    const QRect bounds = metrics.boundingRect(
        area, qflags & ~(Qt::AlignHCenter | Qt::AlignRight | Qt::AlignVCenter | Qt::AlignBottom), shown);
    const int height = (flags & DT_SINGLELINE) ? metrics.height() : bounds.height();
    // Only width and height change; r keeps its top-left.
    r.setWidth(bounds.width());
    r.setHeight(height);
    return height;
  }
  const QRect bounds = metrics.boundingRect(r, qflags, shown);
  painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
  // The background covers where the text lands, cut to r unless DT_NOCLIP.
  fillBackground((flags & DT_NOCLIP) ? bounds : bounds.intersected(r));
  painter_->save();
  if (!(flags & DT_NOCLIP)) painter_->setClipRect(r, Qt::IntersectClip);
  painter_->setFont(font);
  painter_->setPen(toQColor(fontColor));
  painter_->drawText(r, qflags, shown);
  painter_->restore();
  return (flags & DT_SINGLELINE) ? metrics.height() : bounds.height();
}

QSize Canvas::TextExtent(const QString& text) const {
  const QFontMetrics metrics(font, painter_->device());
  return {metrics.horizontalAdvance(text), metrics.height()};
}

TColor Canvas::Pixel(int x, int y) const {
  if (!image_) return clNone;
  // The logical pixel is read at the device pixel of its top-left corner.
  const QPoint at = DevicePixels(QRect(x, y, 1, 1), ratio()).topLeft();
  if (!image_->rect().contains(at)) return clNone;
  return fromQColor(QColor::fromRgb(image_->pixel(at)));
}

void Canvas::SetPixel(int x, int y, TColor color) {
  painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
  // One logical pixel, several device pixels when the ratio is above 1, painted over regardless of
  // the pen mode.
  painter_->fillRect(QRect(x, y, 1, 1), toQColor(color));
}

void Canvas::CopyRect(const QRect& dest, const Canvas& source, const QRect& sourceRect) {
  if (!source.image_ || dest.isEmpty() || sourceRect.isEmpty()) return;
  // Copy out first: the source may be the very buffer being painted.
  const QImage part = source.image_->copy(DevicePixels(sourceRect, source.ratio()));
  // Source mode replaces the destination, alpha included, instead of blending; drawImage scales
  // the copied device pixels to dest.
  painter_->setCompositionMode(QPainter::CompositionMode_Source);
  painter_->drawImage(dest, part);
  painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void Canvas::Draw(int x, int y, const QImage& picture) {
  painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter_->drawImage(QPoint(x, y), picture);
}

}  // namespace qxui
