// Checks of what a screenshot shows.
#pragma once

#include <QImage>
#include <QRect>
#include <QSet>
#include <QWidget>

namespace qxtest {

// The number of colours in the area of the image; a blank area has one.
inline int DistinctColours(const QImage& Image, const QRect& Area) {
  QSet<QRgb> colours;
  const QRect inside = Area & Image.rect();
  for (int y = inside.top(); y <= inside.bottom(); ++y)
    for (int x = inside.left(); x <= inside.right(); ++x) colours.insert(Image.pixel(x, y));
  return int(colours.size());
}

// Where the widget lies in a picture of Top.
inline QRect AreaIn(const QWidget& Top, const QWidget& Part) {
  return QRect(Part.mapTo(&Top, QPoint(0, 0)), Part.size());
}

}  // namespace qxtest
