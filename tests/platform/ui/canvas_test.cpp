#include "platform/ui/canvas.h"
#include "platform/ui/fonts.h"

#include <gtest/gtest.h>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace qxui;

namespace {

// A white back buffer painted through a canvas, then read pixel by pixel.
QImage paint(int width, int height, const std::function<void(Canvas&)>& draw) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    Canvas canvas(&image);
    draw(canvas);
  }
  return image;
}

TColor at(const QImage& image, int x, int y) { return fromQColor(QColor::fromRgb(image.pixel(x, y))); }

// Rows of the image as text: '.' white, '#' anything else.
std::vector<std::string> rows(const QImage& image) {
  std::vector<std::string> result;
  for (int y = 0; y < image.height(); ++y) {
    std::string row;
    for (int x = 0; x < image.width(); ++x) row += at(image, x, y) == clWhite ? '.' : '#';
    result.push_back(row);
  }
  return result;
}

int inkCount(const QImage& image, const QRect& area) {
  int n = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) n += at(image, x, y) != clWhite;
  return n;
}

}  // namespace

// The pixels of the ideal line from `from` to `to` without `to`: one per step
// along the longer axis, the other coordinate rounded (the cases below have
// no half-way points, where a rasterizer may choose either side).
std::vector<QPoint> idealLine(QPoint from, QPoint to) {
  const int dx = to.x() - from.x(), dy = to.y() - from.y();
  const int steps = std::max(std::abs(dx), std::abs(dy));
  std::vector<QPoint> points;
  for (int t = 0; t < steps; ++t) {
    const auto along = [&](int delta) {
      const double exact = double(delta) * t / steps;
      return int(std::floor(exact + 0.5));
    };
    points.push_back(from + QPoint(along(dx), along(dy)));
  }
  return points;
}

// Every direction leaves out the end pixel and only that: the eight octants,
// the four axes and the four diagonals, drawn from the middle.
TEST(Canvas, LinesInEveryDirectionLeaveOutTheirEndPixelOnly) {
  const QPoint middle(8, 8);
  const QPoint ends[] = {{14, 10}, {10, 14}, {6, 14}, {2, 10}, {2, 6},   {6, 2},  {10, 2}, {14, 6},
                         {14, 8},  {8, 14},  {2, 8},  {8, 2},  {13, 13}, {3, 13}, {3, 3},  {13, 3}};
  for (const QPoint& end : ends) {
    SCOPED_TRACE(std::to_string(end.x()) + "," + std::to_string(end.y()));
    const QImage image = paint(17, 17, [&](Canvas& c) {
      c.MoveTo(middle.x(), middle.y());
      c.LineTo(end.x(), end.y());
    });
    QImage expected(17, 17, QImage::Format_RGB32);
    expected.fill(Qt::white);
    for (const QPoint& p : idealLine(middle, end)) expected.setPixel(p, qRgb(0, 0, 0));
    EXPECT_EQ(rows(image), rows(expected));
  }
}

TEST(Canvas, LineLeavesOutItsEndPixel) {
  const QImage image = paint(10, 8, [](Canvas& c) {
    c.MoveTo(1, 1);
    c.LineTo(6, 1);  // horizontal
    c.MoveTo(8, 0);
    c.LineTo(8, 4);  // vertical
    c.MoveTo(1, 3);
    c.LineTo(5, 7);  // diagonal
    c.MoveTo(3, 5);
    c.LineTo(3, 5);  // a line to its own start draws nothing
    EXPECT_EQ(c.PenPos(), QPoint(3, 5));
  });
  EXPECT_EQ(rows(image), (std::vector<std::string>{
                             "........#.",
                             ".#####..#.",
                             "........#.",
                             ".#......#.",
                             "..#.......",
                             "...#......",
                             "....#.....",
                             "..........",
                         }));
}

TEST(Canvas, PolylineLeavesOutOnlyTheLastPoint) {
  const QImage image = paint(8, 5, [](Canvas& c) {
    const QPoint points[] = {{1, 1}, {5, 1}, {5, 4}};
    c.Polyline(points);
  });
  EXPECT_EQ(rows(image), (std::vector<std::string>{
                             "........",
                             ".#####..",
                             ".....#..",
                             ".....#..",
                             "........",
                         }));
}

// The pixels of the ideal line from `from` to `to` without `to` that fall in
// `area`, found column by column (row by row for a steep line) of the area.
std::vector<QPoint> idealLineWithin(QPoint from, QPoint to, const QRect& area) {
  const long double dx = (long double)to.x() - from.x(), dy = (long double)to.y() - from.y();
  const bool steep = std::fabs(dy) > std::fabs(dx);
  const long double steps = steep ? std::fabs(dy) : std::fabs(dx);
  const long double major = steep ? dy : dx, minor = steep ? dx : dy;
  const long long start = steep ? from.y() : from.x(), other = steep ? from.x() : from.y();
  std::vector<QPoint> points;
  for (long long along = steep ? area.top() : area.left(); along <= (steep ? area.bottom() : area.right()); ++along) {
    const long double t = (along - start) * (major < 0 ? -1 : 1);
    if (t < 0 || t >= steps) continue;
    const long long across = other + (long long)std::floor(minor * t / steps + 0.5L);
    const QPoint p = steep ? QPoint(int(across), int(along)) : QPoint(int(along), int(across));
    if (area.contains(p)) points.push_back(p);
  }
  return points;
}

// A line whose ends lie far outside the image, up to the ends of the integer
// range, draws the pixels of its ideal line that fall in the image, as fast
// as a short one (all its pixels would not fit in memory).
TEST(Canvas, FarLinesDrawTheirPixelsInTheImageOnly) {
  constexpr int kMin = std::numeric_limits<int>::min(), kMax = std::numeric_limits<int>::max();
  struct Case {
    QPoint from, to;
  };
  const Case cases[] = {
      {{5, 5}, {2000000000, 1000000003}},    {{kMin, kMin}, {kMax, kMax}},
      {{-2000000000, 7}, {2000000000, 13}},  {{kMax, 30}, {kMin, 2}},
      {{10, -2000000000}, {14, 2000000000}}, {{kMin, kMax}, {kMax, kMin}},
      {{-1000000007, -999999999}, {40, 40}}, {{3, 1000000000}, {-2000000001, -5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from.x()) + "," + std::to_string(c.from.y()) + " to " + std::to_string(c.to.x()) +
                 "," + std::to_string(c.to.y()));
    const QImage image = paint(41, 37, [&](Canvas& canvas) {
      canvas.MoveTo(c.from.x(), c.from.y());
      canvas.LineTo(c.to.x(), c.to.y());
    });
    QImage expected(image.size(), QImage::Format_RGB32);
    expected.fill(Qt::white);
    for (const QPoint& p : idealLineWithin(c.from, c.to, expected.rect())) expected.setPixel(p, qRgb(0, 0, 0));
    EXPECT_EQ(rows(image), rows(expected));
  }
}

// Clipped or not, a dotted line keeps its dots where the whole line has them,
// and a painter that moved its origin sees the line where it asked for it.
TEST(Canvas, FarLinesKeepTheirDotsAndFollowThePaintersOrigin) {
  const QImage dotted = paint(30, 3, [](Canvas& c) {
    c.pen.style = PenStyle::Dot;
    c.MoveTo(-1000000003, 1);
    c.LineTo(1000000000, 1);
  });
  std::string expected;
  for (int x = 0; x < 30; ++x) expected += (x + 1000000003) % 6 < 3 ? '#' : '.';
  EXPECT_EQ(rows(dotted)[1], expected);

  QImage shifted(20, 6, QImage::Format_RGB32);
  shifted.fill(Qt::white);
  {
    QPainter painter(&shifted);
    painter.translate(-1000, 2);
    Canvas c(painter);
    c.MoveTo(-2000000000, 1);
    c.LineTo(2000000000, 1);
  }
  EXPECT_EQ(rows(shifted)[3], std::string(20, '#'));
  EXPECT_EQ(inkCount(shifted, shifted.rect()), 20);
}

TEST(Canvas, RectangleExcludesRightAndBottomEdges) {
  const QImage image = paint(8, 6, [](Canvas& c) {
    c.pen.color = clBlack;
    c.brush.color = clRed;
    c.Rectangle(1, 1, 6, 5);
  });
  for (int x = 1; x <= 5; ++x) {
    EXPECT_EQ(at(image, x, 1), clBlack) << x;
    EXPECT_EQ(at(image, x, 4), clBlack) << x;
  }
  EXPECT_EQ(at(image, 1, 2), clBlack);
  EXPECT_EQ(at(image, 5, 3), clBlack);
  EXPECT_EQ(at(image, 3, 2), clRed);  // the fill inside the frame
  EXPECT_EQ(inkCount(image, QRect(6, 0, 2, 6)), 0);
  EXPECT_EQ(inkCount(image, QRect(0, 5, 8, 1)), 0);
}

TEST(Canvas, RectangleFillFollowsPenAndBrush) {
  // A clear pen leaves the fill one pixel short on the right and bottom.
  const QImage noPen = paint(8, 6, [](Canvas& c) {
    c.pen.style = PenStyle::Clear;
    c.brush.color = clBlue;
    c.Rectangle(1, 1, 6, 5);
  });
  EXPECT_EQ(inkCount(noPen, noPen.rect()), 4 * 3);
  EXPECT_EQ(at(noPen, 4, 3), clBlue);
  EXPECT_EQ(at(noPen, 5, 3), clWhite);

  // A clear brush leaves the inside alone.
  const QImage noBrush = paint(8, 6, [](Canvas& c) {
    c.brush.style = BrushStyle::Clear;
    c.Rectangle(1, 1, 6, 5);
  });
  EXPECT_EQ(inkCount(noBrush, QRect(2, 2, 3, 2)), 0);
  EXPECT_EQ(inkCount(noBrush, noBrush.rect()), 5 * 2 + 2 * 2);

  // A one-pixel-wide rectangle is a single column of pen colour.
  const QImage thin = paint(4, 6, [](Canvas& c) {
    c.pen.color = clGreen;
    c.Rectangle(1, 1, 2, 5);
  });
  EXPECT_EQ(inkCount(thin, thin.rect()), 4);
  EXPECT_EQ(at(thin, 1, 4), clGreen);
}

TEST(Canvas, FillRectCoversExactlyTheRectangle) {
  const QImage image = paint(8, 6, [](Canvas& c) {
    c.brush.color = clLime;
    c.FillRect(QRect(2, 1, 3, 4));
  });
  EXPECT_EQ(inkCount(image, image.rect()), 12);
  EXPECT_EQ(at(image, 4, 4), clLime);
  EXPECT_EQ(at(image, 5, 4), clWhite);
}

TEST(Canvas, EllipseStaysInsideItsBox) {
  const QImage image = paint(14, 12, [](Canvas& c) {
    c.brush.color = clYellow;
    c.Ellipse(2, 2, 12, 10);
  });
  EXPECT_GT(inkCount(image, QRect(2, 2, 10, 8)), 40);
  EXPECT_EQ(inkCount(image, image.rect()), inkCount(image, QRect(2, 2, 10, 8)));
}

TEST(Canvas, DottedPenLeavesGaps) {
  const QImage image = paint(30, 3, [](Canvas& c) {
    c.pen.style = PenStyle::Dot;
    c.MoveTo(0, 1);
    c.LineTo(30, 1);
  });
  const int ink = inkCount(image, QRect(0, 1, 30, 1));
  EXPECT_GT(ink, 10);
  EXPECT_LT(ink, 20);
}

TEST(Canvas, FocusRectAndXorPenUndoThemselves) {
  QImage image(12, 10, QImage::Format_RGB32);
  image.fill(QColor(10, 120, 200));
  const QImage before = image.copy();
  {
    Canvas c(&image);
    c.DrawFocusRect(QRect(1, 1, 8, 6));
  }
  EXPECT_NE(image, before);
  // Every other pixel of the frame is inverted; nothing inside or outside.
  EXPECT_EQ(at(image, 1, 1), ColorToRGB(RGB(255 - 10, 255 - 120, 255 - 200)));
  EXPECT_EQ(at(image, 2, 1), RGB(10, 120, 200));
  EXPECT_EQ(at(image, 4, 3), RGB(10, 120, 200));
  EXPECT_EQ(at(image, 9, 1), RGB(10, 120, 200));
  {
    Canvas c(&image);
    c.DrawFocusRect(QRect(1, 1, 8, 6));
    c.pen.mode = PenMode::Xor;
    c.pen.color = clWhite;
    c.MoveTo(0, 8);
    c.LineTo(12, 8);
    c.MoveTo(0, 8);
    c.LineTo(12, 8);
  }
  EXPECT_EQ(image, before);
}

TEST(Canvas, TextSitsOnTheBrushUnlessItIsClear) {
  QFont font = makeFont(QStringLiteral("宋体"), -12);
  QSize extent;
  const QImage opaque = paint(80, 20, [&](Canvas& c) {
    c.font = font;
    c.brush.color = clYellow;
    c.fontColor = clBlack;
    c.TextOut(2, 3, QStringLiteral("涨跌 8"));
    extent = c.TextExtent(QStringLiteral("涨跌 8"));
    EXPECT_EQ(c.PenPos(), QPoint(2 + extent.width(), 3));
  });
  ASSERT_GT(extent.width(), 20);
  EXPECT_EQ(at(opaque, 2, 3), clYellow);  // the cell's corner carries the brush
  EXPECT_EQ(at(opaque, 2 + extent.width() - 1, 3 + extent.height() - 1), clYellow);
  EXPECT_EQ(at(opaque, 2 + extent.width(), 3), clWhite);
  EXPECT_GT(inkCount(opaque, QRect(2, 3, extent.width(), extent.height())), extent.width() * extent.height() / 2);

  const QImage clear = paint(80, 20, [&](Canvas& c) {
    c.font = font;
    c.brush.style = BrushStyle::Clear;
    c.TextOut(2, 3, QStringLiteral("涨跌 8"));
  });
  EXPECT_EQ(at(clear, 2, 3), clWhite);
  EXPECT_GT(inkCount(clear, QRect(2, 3, extent.width(), extent.height())), 10);
}

TEST(Canvas, DrawTextAlignsAndMeasures) {
  const QFont font = makeFont(QStringLiteral("宋体"), -12);
  const QString text = QStringLiteral("青霄");
  QRect measured(5, 5, 0, 0);
  int width = 0;
  const QImage image = paint(100, 40, [&](Canvas& c) {
    c.font = font;
    c.brush.style = BrushStyle::Clear;
    width = c.TextWidth(text);
    EXPECT_EQ(c.DrawText(text, measured, DT_SINGLELINE | DT_CALCRECT), c.TextHeight(text));
    QRect right(0, 0, 100, 20);
    c.DrawText(text, right, DT_SINGLELINE | DT_RIGHT | DT_VCENTER);
    QRect clipped(0, 20, 10, 20);
    c.DrawText(text, clipped, DT_SINGLELINE);
  });
  EXPECT_EQ(measured.width(), width);
  EXPECT_EQ(measured.topLeft(), QPoint(5, 5));
  EXPECT_EQ(inkCount(image, QRect(0, 0, 100 - width - 1, 20)), 0);  // right aligned
  EXPECT_GT(inkCount(image, QRect(100 - width, 0, width, 20)), 10);
  EXPECT_EQ(inkCount(image, QRect(10, 20, 90, 20)), 0);  // clipped to its rectangle
  EXPECT_GT(inkCount(image, QRect(0, 20, 10, 20)), 0);
}

TEST(Canvas, PixelsAndCopies) {
  QImage source(6, 6, QImage::Format_RGB32);
  source.fill(Qt::white);
  Canvas from(&source);
  from.SetPixel(2, 3, clRed);
  EXPECT_EQ(from.Pixel(2, 3), clRed);
  EXPECT_EQ(from.Pixel(6, 0), clNone);  // outside the buffer

  const QImage copy = paint(6, 6, [&](Canvas& c) { c.CopyRect(QRect(0, 0, 3, 3), from, QRect(1, 2, 3, 3)); });
  EXPECT_EQ(at(copy, 1, 1), clRed);
  EXPECT_EQ(inkCount(copy, copy.rect()), 1);
}

TEST(Canvas, BorrowedPainterKeepsItsClip) {
  QImage image(20, 20, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setClipRect(QRect(5, 5, 5, 5));
  Canvas c(painter);
  EXPECT_EQ(c.ClipRect(), QRect(5, 5, 5, 5));
  EXPECT_EQ(c.image(), &image);
  c.brush.color = clBlack;
  c.FillRect(QRect(0, 0, 20, 20));
  painter.end();
  EXPECT_EQ(inkCount(image, image.rect()), 25);
}
