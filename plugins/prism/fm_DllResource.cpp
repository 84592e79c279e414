/*
 * Draws the plug-in's four 16 x 16 tool glyphs with QPainter on transparent images and hands them
 * out by index. DllResourceImage builds all of them once, in a function-local static on the first
 * call, in the order of the kGlyph constants, and returns references to them.
 */
#include "plugins/prism/fm_DllResource.h"

#include <QPainter>
#include <QPainterPath>
#include <array>

namespace {

QImage blank() {
  QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
  // A new QImage's pixels are not initialised, so the fill gives the clear background.
  image.fill(Qt::transparent);
  return image;
}

QImage lineGlyph() {
  QImage image = blank();
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(0, 0, 160), 2));
  painter.drawLine(QPointF(2.5, 13.5), QPointF(13.5, 2.5));
  return image;
}

QImage handLineGlyph() {
  QImage image = blank();
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(0, 0, 160), 1.6));
  QPainterPath path(QPointF(2, 12));
  path.cubicTo(QPointF(5, 2), QPointF(8, 15), QPointF(11, 6));
  path.quadTo(QPointF(12.5, 3), QPointF(14, 5));
  painter.drawPath(path);
  return image;
}

QImage rectangleGlyph() {
  QImage image = blank();
  QPainter painter(&image);
  painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
  painter.drawRect(2, 3, 11, 9);
  return image;
}

QImage defaultGlyph() {
  QImage image = blank();
  QPainter painter(&image);
  painter.setPen(QColor(64, 64, 64));
  painter.setBrush(QColor(255, 255, 200));
  painter.drawRect(3, 3, 9, 9);
  return image;
}

}  // namespace

const QImage& DllResourceImage(int Index) {
  static const std::array<QImage, 4> images = {lineGlyph(), handLineGlyph(), rectangleGlyph(), defaultGlyph()};
  // Any other index, negative ones included, gets the default glyph.
  return images[Index >= 0 && Index < int(images.size()) ? Index : kGlyphDefault];
}
