// Draws the shared tool images (42 of 16 x 16) and check-state marks (5 of
// 13 x 13) as two PNG strips; run by the build, the strips go into the
// library's resource. Usage: draw_images OUTPUT_FOLDER
#include "platform/ui/image_list.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <cstdio>
#include <functional>

namespace {

// The shared palette; the darker() shades of these colours give the outlines.
const QColor kInk(40, 40, 40);
const QColor kBlue(30, 100, 200);
const QColor kRed(210, 40, 40);
const QColor kGreen(30, 150, 60);
const QColor kGold(230, 170, 40);
const QColor kGrey(140, 140, 140);
const QColor kPaper(250, 250, 245);

// The outline runs on half-pixel coordinates, so a 1-pixel pen covers whole pixels under
// antialiasing; the tab spans x 1.5 to 6.5 and steps down to the body at y 6.5.
void folder(QPainter& p, const QColor& c) {
  p.setPen(QPen(c.darker(150), 1));
  p.setBrush(c);
  QPainterPath path;
  path.moveTo(1.5, 4.5);
  path.lineTo(6.5, 4.5);
  path.lineTo(7.5, 6.5);
  path.lineTo(14.5, 6.5);
  path.lineTo(14.5, 13.5);
  path.lineTo(1.5, 13.5);
  path.closeSubpath();
  p.drawPath(path);
}

// A blank 10 x 13 page placed right of centre; tiBoard draws its bars on it.
void sheet(QPainter& p) {
  p.setPen(QPen(kInk, 1));
  p.setBrush(kPaper);
  p.drawRect(QRectF(3.5, 1.5, 10, 13));
}

// Draws a shaft from tail to tip, then a triangular head: d is the unit direction, n its normal,
// the base sits head pixels behind the tip and spreads 0.8 × head to each side, and the apex lies
// one pixel past the tip. For example, tip (8,2), tail (8,14) and head 5 give d (0,-1), n (1,0),
// base corners (12,7) and (4,7), and apex (8,1), which is as far as the shaft's round cap reaches.
void arrow(QPainter& p, const QColor& c, QPointF tip, QPointF tail, double head) {
  p.setPen(QPen(c, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawLine(tail, tip);
  const QPointF d = (tip - tail) / std::hypot(tip.x() - tail.x(), tip.y() - tail.y());
  const QPointF n(-d.y(), d.x());
  p.setBrush(c);
  p.drawPolygon(QPolygonF({tip + d, tip - d * head + n * head * 0.8, tip - d * head - n * head * 0.8}));
}

// Draws both diagonals of r with a pen of the given width.
void cross(QPainter& p, const QColor& c, QRectF r, double width) {
  p.setPen(QPen(c, width, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(r.topLeft(), r.bottomRight());
  p.drawLine(r.topRight(), r.bottomLeft());
}

// The ten points alternate between the full radius and 0.45 of it, starting straight up at -π/2
// and stepping 36° each time, which gives five points.
void star(QPainter& p, QPointF centre, double radius, const QColor& c) {
  QPolygonF points;
  for (int i = 0; i < 10; ++i) {
    const double r = i % 2 ? radius * 0.45 : radius;
    const double a = -M_PI / 2 + i * M_PI / 5;
    points << centre + QPointF(r * std::cos(a), r * std::sin(a));
  }
  p.setPen(QPen(c.darker(140), 0.8));
  p.setBrush(c);
  p.drawPolygon(points);
}

// A square body with a paper-coloured rectangle at its top and a light grey one at its bottom;
// tiSave and tiSaveBoard differ only in colour.
void disk(QPainter& p, const QColor& c) {
  p.setPen(QPen(c.darker(160), 1));
  p.setBrush(c);
  p.drawRect(QRectF(1.5, 1.5, 13, 13));
  p.setBrush(kPaper);
  p.drawRect(QRectF(4.5, 1.5, 7, 5));
  p.setBrush(QColor(220, 220, 220));
  p.drawRect(QRectF(3.5, 9.5, 9, 5));
}

// A table outline whose top row is filled with the head colour; the lines split it evenly, so a
// width of 13 in 3 columns puts them at 13/3 and 26/3 from the left.
void grid(QPainter& p, QRectF r, int columns, int rows, const QColor& head) {
  p.setPen(QPen(kInk, 1));
  p.setBrush(kPaper);
  p.drawRect(r);
  // The fill is inset by half a pixel so it starts inside the outline, and it is one row tall.
  p.fillRect(QRectF(r.left() + 0.5, r.top() + 0.5, r.width() - 0.5, r.height() / rows), head);
  for (int i = 1; i < columns; ++i)
    p.drawLine(QPointF(r.left() + r.width() * i / columns, r.top()),
               QPointF(r.left() + r.width() * i / columns, r.bottom()));
  for (int i = 1; i < rows; ++i)
    p.drawLine(QPointF(r.left(), r.top() + r.height() * i / rows), QPointF(r.right(), r.top() + r.height() * i / rows));
}

// A head circle 5 wide whose top is at `at`, above a half-ellipse body drawn as a chord from 0 to
// 180 degrees (Qt counts in 1/16 degree).
void person(QPainter& p, QPointF at, const QColor& c) {
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  p.drawEllipse(QRectF(at.x() - 2.5, at.y(), 5, 5));
  p.drawChord(QRectF(at.x() - 5, at.y() + 5.5, 10, 9), 0, 180 * 16);
}

// Draws tool image `index` in a 16 x 16 cell whose corner writeStrip has moved to the origin;
// every ToolImage position has a case, and any other index leaves its cell transparent.
void drawTool(QPainter& p, int index) {
  switch (index) {
    case qxui::tiPage:
      p.setPen(QPen(kInk, 1));
      p.setBrush(kPaper);
      p.drawRect(QRectF(1.5, 2.5, 13, 11));
      p.fillRect(QRectF(2, 3, 12, 3), kBlue);
      break;
    case qxui::tiSystemPack:
      folder(p, kGold);
      star(p, {10, 10}, 3.5, kRed);
      break;
    case qxui::tiClose:
      cross(p, kRed, QRectF(3.5, 3.5, 9, 9), 2.5);
      break;
    case qxui::tiUpgrade:
      arrow(p, kGreen, {8, 2}, {8, 14}, 5);
      break;
    case qxui::tiDataReceive:
      arrow(p, kBlue, {8, 10}, {8, 1}, 4);
      p.setPen(QPen(kInk, 1.5));
      // An open tray below the downward arrow, which points into it.
      p.drawPolyline(QPolygonF({{2, 10}, {2, 14}, {14, 14}, {14, 10}}));
      break;
    case qxui::tiProgramFolder:
      folder(p, kGold);
      arrow(p, kBlue, {12, 2}, {6, 8}, 3);
      break;
    case qxui::tiRefresh:
      p.setPen(QPen(kGreen, 2));
      // The arc starts at the top and runs 270° counter-clockwise, leaving the quarter between
      // three o'clock and the top open; the arrowhead at the top points into that gap.
      p.drawArc(QRectF(3, 3, 10, 10), 90 * 16, 270 * 16);
      arrow(p, kGreen, {11, 3}, {8, 3}, 3);
      break;
    case qxui::tiChangeUser:
      // Two figures, the second set lower and to the right so it partly overlaps the first.
      person(p, {6, 2}, kBlue);
      person(p, {11, 4}, kGreen);
      break;
    case qxui::tiSave:
      disk(p, kBlue);
      break;
    case qxui::tiOpen:
      folder(p, kGold);
      break;
    case qxui::tiPreviousDay:
      p.setPen(Qt::NoPen);
      p.setBrush(kBlue);
      p.drawPolygon(QPolygonF({{12, 2}, {12, 14}, {4, 8}}));
      break;
    case qxui::tiNextDay:
      p.setPen(Qt::NoPen);
      p.setBrush(kBlue);
      p.drawPolygon(QPolygonF({{4, 2}, {4, 14}, {12, 8}}));
      break;
    case qxui::tiCalendar:
      grid(p, QRectF(1.5, 2.5, 13, 12), 3, 4, kRed);
      break;
    case qxui::tiSaveBoard:
      disk(p, kGreen);
      break;
    case qxui::tiClearCapture:
      p.setPen(QPen(kInk, 1, Qt::DotLine));
      p.setBrush(Qt::NoBrush);
      p.drawRect(QRectF(1.5, 1.5, 13, 13));
      // A dotted frame with a small cross in its middle.
      cross(p, kRed, QRectF(5, 5, 6, 6), 2);
      break;
    case qxui::tiDeleteAllMarks:
      cross(p, kRed, QRectF(2, 2, 7, 7), 2);
      cross(p, kRed, QRectF(7, 7, 7, 7), 2);
      break;
    case qxui::tiHotSpot:
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(255, 200, 60));
      p.drawEllipse(QRectF(2, 2, 12, 12));
      p.setBrush(kRed);
      p.drawEllipse(QRectF(5, 5, 6, 6));
      break;
    case qxui::tiBoardMenu:
      grid(p, QRectF(1.5, 1.5, 13, 13), 2, 2, QColor(255, 210, 210));
      break;
    case qxui::tiAdd:
      p.setPen(QPen(kGreen, 3));
      p.drawLine(QPointF(8, 2), QPointF(8, 14));
      p.drawLine(QPointF(2, 8), QPointF(14, 8));
      break;
    case qxui::tiRemove:
      p.setPen(QPen(kRed, 3));
      p.drawLine(QPointF(2, 8), QPointF(14, 8));
      break;
    case qxui::tiMoveUp:
      arrow(p, kBlue, {8, 2}, {8, 14}, 4);
      break;
    case qxui::tiMoveDown:
      arrow(p, kBlue, {8, 14}, {8, 2}, 4);
      break;
    // Both mark images share the flag on a pole; only tiDeleteMark adds the small cross below the
    // flag.
    case qxui::tiDeleteMark:
    case qxui::tiMark:
      p.setPen(QPen(kInk, 1.5));
      p.drawLine(QPointF(3, 1), QPointF(3, 15));
      p.setPen(Qt::NoPen);
      p.setBrush(kRed);
      p.drawPolygon(QPolygonF({{3.5, 2}, {13, 5}, {3.5, 8}}));
      if (index == qxui::tiDeleteMark) cross(p, kInk, QRectF(8, 9, 6, 6), 1.8);
      break;
    case qxui::tiCommunity:
      p.setPen(QPen(kBlue, 1.2));
      p.setBrush(QColor(200, 225, 255));
      p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
      // A narrower ellipse inside the circle and a horizontal line through its middle.
      p.drawEllipse(QRectF(5, 1.5, 6, 13));
      p.drawLine(QPointF(1.5, 8), QPointF(14.5, 8));
      break;
    case qxui::tiClassroom:
      p.setPen(QPen(kInk, 1));
      p.setBrush(kBlue);
      p.drawRect(QRectF(2.5, 1.5, 11, 13));
      p.setBrush(kPaper);
      p.drawRect(QRectF(5.5, 4.5, 6, 3));
      break;
    case qxui::tiKline:
      p.setPen(QPen(kRed, 1));
      p.drawLine(QPointF(4.5, 2), QPointF(4.5, 13));
      // Two candles, each a wick line with a filled body over part of it, red on the left and
      // green on the right.
      p.fillRect(QRectF(3, 5, 4, 5), kRed);
      p.setPen(QPen(kGreen, 1));
      p.drawLine(QPointF(11.5, 4), QPointF(11.5, 15));
      p.fillRect(QRectF(10, 7, 4, 6), kGreen);
      break;
    case qxui::tiFund:
      p.setPen(QPen(kGold.darker(150), 1));
      p.setBrush(kGold);
      p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
      p.setPen(QPen(kPaper, 1.5));
      p.drawLine(QPointF(5, 5), QPointF(8, 8.5));
      p.drawLine(QPointF(11, 5), QPointF(8, 8.5));
      p.drawLine(QPointF(8, 8.5), QPointF(8, 12.5));
      p.drawLine(QPointF(5.5, 9), QPointF(10.5, 9));
      break;
    case qxui::tiGrid:
      grid(p, QRectF(1.5, 1.5, 13, 13), 3, 4, QColor(200, 220, 250));
      break;
    case qxui::tiMagicCube:
      p.setPen(QPen(kInk, 1));
      p.setBrush(kRed);
      // Three faces of a cube (front, top and right side) that meet at the corner (9.5, 5.5).
      p.drawPolygon(QPolygonF({{1.5, 5.5}, {9.5, 5.5}, {9.5, 14.5}, {1.5, 14.5}}));
      p.setBrush(kGold);
      p.drawPolygon(QPolygonF({{1.5, 5.5}, {5.5, 1.5}, {14.5, 1.5}, {9.5, 5.5}}));
      p.setBrush(kBlue);
      p.drawPolygon(QPolygonF({{9.5, 5.5}, {14.5, 1.5}, {14.5, 10.5}, {9.5, 14.5}}));
      break;
    case qxui::tiLock:
      p.setPen(QPen(kGrey.darker(150), 2));
      p.setBrush(Qt::NoBrush);
      // The upper half of an ellipse with short legs down to the body; the body is drawn last,
      // over the legs' ends.
      p.drawArc(QRectF(4, 1.5, 8, 9), 0, 180 * 16);
      p.drawLine(QPointF(4, 6), QPointF(4, 8));
      p.drawLine(QPointF(12, 6), QPointF(12, 8));
      p.setPen(Qt::NoPen);
      p.setBrush(kGold);
      p.drawRect(QRectF(2, 7.5, 12, 7.5));
      break;
    case qxui::tiBoard:
      sheet(p);
      p.fillRect(QRectF(5, 4, 7, 2), kBlue);
      p.fillRect(QRectF(5, 8, 7, 2), kBlue);
      break;
    case qxui::tiUserPack:
      folder(p, kGreen);
      star(p, {10, 10}, 3.5, kGold);
      break;
    case qxui::tiPrint:
      p.setPen(QPen(kInk, 1));
      p.setBrush(kPaper);
      p.drawRect(QRectF(4.5, 1.5, 7, 5));
      p.setBrush(kGrey);
      p.drawRect(QRectF(1.5, 6.5, 13, 6));
      p.setBrush(kPaper);
      p.drawRect(QRectF(4.5, 10.5, 7, 4));
      break;
    case qxui::tiOtherPack:
      folder(p, kGrey);
      break;
    case qxui::tiNoTool:
      p.setPen(QPen(kInk, 1));
      p.setBrush(Qt::white);
      // A seven-point pointer outline filled white.
      p.drawPolygon(QPolygonF({{4, 1}, {4, 14}, {7, 11}, {9.5, 15}, {11, 14}, {8.5, 10}, {12.5, 10}}));
      break;
    case qxui::tiLineTool:
      p.setPen(QPen(kInk, 1.5));
      p.drawLine(QPointF(2, 14), QPointF(14, 2));
      break;
    case qxui::tiRectangleTool:
      p.setPen(QPen(kInk, 1.5));
      p.setBrush(Qt::NoBrush);
      p.drawRect(QRectF(2.5, 4.5, 11, 8));
      break;
    case qxui::tiTextTool:
      p.setPen(QPen(kInk, 2.5));
      p.drawLine(QPointF(3, 3), QPointF(13, 3));
      p.drawLine(QPointF(8, 3), QPointF(8, 14));
      break;
    case qxui::tiZoom:
      p.setPen(QPen(kInk, 1.5));
      p.setBrush(QColor(200, 225, 255));
      p.drawEllipse(QRectF(2, 2, 8, 8));
      p.setPen(QPen(kInk, 3, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(9.5, 9.5), QPointF(14, 14));
      break;
    case qxui::tiToolOptions:
      p.setPen(QPen(kGrey.darker(140), 3));
      // Four lines through the centre at 0°, 45°, 90° and 135°, each 13 long, make eight teeth;
      // the grey disc and white hole drawn next cover their middle.
      for (int i = 0; i < 4; ++i) {
        const double a = i * M_PI / 4;
        p.drawLine(QPointF(8 + 6.5 * std::cos(a), 8 + 6.5 * std::sin(a)),
                   QPointF(8 - 6.5 * std::cos(a), 8 - 6.5 * std::sin(a)));
      }
      p.setPen(QPen(kGrey.darker(140), 1));
      p.setBrush(kGrey);
      p.drawEllipse(QRectF(3.5, 3.5, 9, 9));
      p.setBrush(Qt::white);
      p.drawEllipse(QRectF(6, 6, 4, 4));
      break;
    case qxui::tiHelp:
      p.setPen(Qt::NoPen);
      p.setBrush(kBlue);
      p.drawEllipse(QRectF(1, 1, 14, 14));
      p.setBrush(Qt::white);
      p.drawEllipse(QRectF(7, 3, 2.5, 2.5));
      // A white dot above a white bar on the blue disc.
      p.drawRect(QRectF(7, 6.5, 2.5, 6.5));
      break;
    default:
      break;
  }
}

// Draws check-state mark `index` in a 13 x 13 cell; csNone stays empty, and csUnchecked gets only
// the box.
void drawCheckState(QPainter& p, int index) {
  if (index == qxui::csNone) return;
  p.setPen(QPen(kInk, 1));
  p.setBrush(Qt::white);
  p.drawRect(QRectF(0.5, 0.5, 12, 12));
  if (index == qxui::csPartly) {
    p.fillRect(QRectF(3, 3, 7, 7), kGrey);
  } else if (index == qxui::csChecked || index == qxui::csCheckedDisabled) {
    // The disabled checked state draws the same tick in grey instead of ink.
    p.setPen(QPen(index == qxui::csChecked ? kInk : kGrey, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({{3, 6.5}, {5.5, 9}, {10, 3.5}}));
  }
}

// Paints `count` square cells side by side into one transparent strip. Each cell gets its own
// origin and clip inside save/restore, so one drawing's pen, brush or overspill cannot reach the
// next cell. Returns false when the PNG cannot be saved.
bool writeStrip(const QString& file, int size, int count, const std::function<void(QPainter&, int)>& draw) {
  QImage strip(size * count, size, QImage::Format_ARGB32_Premultiplied);
  strip.fill(Qt::transparent);
  QPainter p(&strip);
  p.setRenderHint(QPainter::Antialiasing);
  for (int i = 0; i < count; ++i) {
    p.save();
    p.translate(i * size, 0);
    p.setClipRect(0, 0, size, size);
    draw(p, i);
    p.restore();
  }
  // The painter must end before the image is saved.
  p.end();
  return strip.save(file, "PNG");
}

}  // namespace

// Returns 2 on a wrong number of arguments and 1 when a strip cannot be written; because of ||,
// the check-state strip is not attempted once the tool strip fails.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
    return 2;
  }
  // The folder is decoded from the local 8-bit encoding in which the command line passes it.
  const QString folder = QString::fromLocal8Bit(argv[1]);
  if (!writeStrip(folder + "/tools16.png", 16, qxui::kToolImageCount, drawTool) ||
      !writeStrip(folder + "/checkstate13.png", 13, qxui::kCheckStateImageCount, drawCheckState)) {
    std::fprintf(stderr, "draw_images: cannot write into %s\n", argv[1]);
    return 1;
  }
  return 0;
}
