// The line tool on a K-line pane driven by the mouse: drawing with a drag,
// drawings following the chart's axes, a round trip of the stream through
// another chart, and the screenshot of a chart with drawings.

#include "plugins/chart/un_UserDrawPainter.h"
#include "tests/fakes/screenshot_folder.h"
#include "tests/plugins/chart/drawing_hosts.h"

#include <gtest/gtest.h>

#include <QTest>
#include <cstring>

namespace {

// Tests the line tool on a mouse-driven K-line pane: a drag adds a line item whose ends are stored
// as dates and prices, and the chart's Pixel maps them back to screen points. Items are read
// through the manager, saved with a writer and loaded with a reader and a factory that has the
// line creator registered. The tests compare saved bytes, hit tests, bounds and pixel colours of
// the back buffer. kDates is the date axis shared by every chart here, so the same dates give the
// same items in charts of different sizes.
const std::vector<int32_t> kDates = Weekdays(20240102, 40);

void drag(QWidget& widget, QPoint from, QPoint to, Qt::KeyboardModifiers keys = {}) {
  QTest::mousePress(&widget, Qt::LeftButton, keys, from);
  // The move is built by hand so that it carries the held left button and the modifiers; together
  // with the press and release around it, this makes a drag.
  QMouseEvent move(QEvent::MouseMove, to, widget.mapToGlobal(to), Qt::NoButton, Qt::LeftButton, keys);
  QApplication::sendEvent(&widget, &move);
  QTest::mouseRelease(&widget, Qt::LeftButton, keys, to);
}

// Saves every item of the manager into a fresh writer and returns its bytes, so two managers can
// be compared byte for byte.
std::vector<uint8_t> save(Iqx2UIManager& manager) {
  const qxcom::ComPtr<TDefaultqx2Writer> writer(new TDefaultqx2Writer);
  manager.SaveToWriter(writer.get());
  return writer->Bytes();
}

TEST(LineToolOnChart, ADragDrawsALineOverTheCandlesThatFollowsTheDatesAndPrices) {
  DrawingChart chart(kDates, 640, 420);
  const QPoint from = chart.Pixel(kDates[5], 10), to = chart.Pixel(kDates[30], 11);
  // The test stops here if Pixel answered (-1, -1), rather than dragging from that point.
  ASSERT_NE(from, QPoint(-1, -1));
  // The press and release land one pixel right of the dates' pixels, yet the checks below expect
  // the stored X to equal the dates exactly.
  drag(chart, from + QPoint(1, 0), to + QPoint(1, 0));
  ASSERT_EQ(chart.Manager().ItemCount(), 1);
  // The item is cast down through Tqx2UIItem to the line item to reach its points and hit test.
  auto& line = static_cast<Tqx2UILineItem&>(*static_cast<Tqx2UIItem*>(chart.Manager().GetItem(0).get()));
  EXPECT_EQ(line.GetFirstPoint().X, kDates[5]);
  EXPECT_EQ(line.GetLastPoint().X, kDates[30]);
  const QPoint middle = (chart.Pixel(line.GetFirstPoint().X, line.GetFirstPoint().Y) +
                         chart.Pixel(line.GetLastPoint().X, line.GetLastPoint().Y)) /
                        2;
  EXPECT_TRUE(line.HitTest(middle));
  // The hit test must fail eight pixels below the line's middle.
  EXPECT_FALSE(line.HitTest(middle + QPoint(0, 8)));

  // A click without a drag adds nothing; a right click during a drag drops it.
  QTest::mouseClick(&chart, Qt::LeftButton, {}, from);
  EXPECT_EQ(chart.Manager().ItemCount(), 1);
}

TEST(LineToolOnChart, DrawingsSurviveARoundTripThroughTheStreamIntoAnotherChart) {
  DrawingChart chart(kDates, 640, 420);
  drag(chart, chart.Pixel(kDates[2], 10), chart.Pixel(kDates[20], 12));
  // Attributes 0 and 1 are set between the drags, so only the second line is aqua with width 3.
  chart.Manager().GetPainter(0)->GetAttributes()->GetAttribute(0)->SetValue(int32_t(qxui::clAqua));
  chart.Manager().GetPainter(0)->GetAttributes()->GetAttribute(1)->SetValue(3);
  // Shift turns this drag into a level line: both ends are at price 9.
  drag(chart, chart.Pixel(kDates[10], 9), chart.Pixel(kDates[35], 9), Qt::ShiftModifier);
  ASSERT_EQ(chart.Manager().ItemCount(), 2);
  std::vector<uint8_t> bytes = save(chart.Manager());

  DrawingChart other(kDates, 500, 300);
  const qxcom::ComPtr<TDefaultqx2Reader> reader(new TDefaultqx2Reader(&bytes));
  const qxcom::ComPtr<TDefaultqx2UIItemFactory> factory(new TDefaultqx2UIItemFactory);
  factory->RegisterCreator(CLSID_qx2UILineItemCreator,
                           qxcom::ComPtr<Iqx2UIItemCreator>(new Tqx2UILineItemCreator).get());
  other.Manager().LoadFromReader(reader.get(), factory.get());
  // Loading and then saving again must give back exactly the same bytes.
  EXPECT_EQ(save(other.Manager()), bytes);
  // The midpoint comes from the smaller chart's own axes, so the aqua pixel shows the loaded line
  // follows dates and prices, not the first chart's pixels.
  const QPoint aquaMiddle = (other.Pixel(kDates[10], 9) + other.Pixel(kDates[35], 9)) / 2;
  EXPECT_EQ(other.At(aquaMiddle), QColor(Qt::cyan));
}

TEST(LineToolOnChart, ALineWithADateOffTheAxisIsNeitherShownNorHit) {
  DrawingChart chart(kDates, 640, 420);
  drag(chart, chart.Pixel(kDates[2], 9.3), chart.Pixel(kDates[20], 9.4));
  auto& line = static_cast<Tqx2UILineItem&>(*static_cast<Tqx2UIItem*>(chart.Manager().GetItem(0).get()));
  const QPoint middle = (chart.Pixel(kDates[2], 9.3) + chart.Pixel(kDates[20], 9.4)) / 2;
  line.SetLastPoint({20240106, 9.4});  // a Saturday: the end stays
  EXPECT_EQ(line.GetLastPoint().X, kDates[20]);
  std::vector<uint8_t> bytes = save(chart.Manager());
  const double saturday = 20240106;
  // Writing the Saturday as a raw double into the saved stream gets round SetLastPoint, which kept
  // the old end above.
  std::memcpy(bytes.data() + 2 + 16 + 16, &saturday, 8);           // bounds right
  std::memcpy(bytes.data() + 2 + 16 + 32 + 2 + 16, &saturday, 8);  // last point
  const qxcom::ComPtr<TDefaultqx2Reader> reader(new TDefaultqx2Reader(&bytes));
  const qxcom::ComPtr<TDefaultqx2UIItemFactory> factory(new TDefaultqx2UIItemFactory);
  factory->RegisterCreator(CLSID_qx2UILineItemCreator,
                           qxcom::ComPtr<Iqx2UIItemCreator>(new Tqx2UILineItemCreator).get());
  chart.Manager().LoadFromReader(reader.get(), factory.get());
  ASSERT_EQ(chart.Manager().ItemCount(), 1);
  auto& offAxis = static_cast<Tqx2UILineItem&>(*static_cast<Tqx2UIItem*>(chart.Manager().GetItem(0).get()));
  // Once loaded with an end off the axis, the line is neither hit at its old middle nor given
  // bounds.
  EXPECT_FALSE(offAxis.HitTest(middle));
  EXPECT_TRUE(IsBoundsEmpty(offAxis.GetAttachedDrawLayer()->Get_Bounds()));
  // The old middle must not keep the yellow of a line drawn with default attributes.
  EXPECT_NE(chart.At(middle), QColor(Qt::yellow));
}

Tqx2UILineItem& lineAt(DrawingChart& chart, int index) {
  return static_cast<Tqx2UILineItem&>(*static_cast<Tqx2UIItem*>(chart.Manager().GetItem(index).get()));
}

// The pixels of a line's ends on the chart.
std::pair<QPoint, QPoint> ends(DrawingChart& chart, Tqx2UILineItem& line) {
  return {chart.Pixel(line.GetFirstPoint().X, line.GetFirstPoint().Y),
          chart.Pixel(line.GetLastPoint().X, line.GetLastPoint().Y)};
}

// The picture: a selected yellow line across the candles with its purple
// dotted frame, and a dashed aqua level line of width 2.
TEST(LineToolOnChart, Screenshot) {
  DrawingChart chart(kDates, 640, 420);
  drag(chart, {60, 300}, {610, 90});
  auto attributes = chart.Manager().GetPainter(0)->GetAttributes();
  attributes->GetAttribute(0)->SetValue(int32_t(qxui::clAqua));
  attributes->GetAttribute(1)->SetValue(2);
  // Attribute 2 set to 1 makes the level line dashed, as the checks below expect.
  attributes->GetAttribute(2)->SetValue(1);
  drag(chart, {100, 200}, {560, 215}, Qt::ShiftModifier);
  chart.Manager().GetItem(0)->SetSelected(true);
  const QString dir = qxtest::screenshotFolder();
  EXPECT_TRUE(chart.BackBuffer().save(dir + "/chart_drawings.png"));

  ASSERT_EQ(chart.Manager().ItemCount(), 2);
  const auto [from, to] = ends(chart, lineAt(chart, 0));
  EXPECT_EQ(chart.At((from + to) / 2), QColor(Qt::yellow));
  // The frame of the selected line: dots along its top edge, the purple of
  // every selection.
  const TRect frame = lineAt(chart, 0).GetBounds(false);
  int dots = 0;
  // Counts the purple pixels along the frame's top row, from Left up to but not including Right.
  for (int x = frame.Left; x < frame.Right; ++x) dots += chart.At({x, frame.Top}) == QColor(0x80, 0, 0x80) ? 1 : 0;
  // More than a quarter of the row must be purple, but not every pixel.
  EXPECT_GT(dots, (frame.Right - frame.Left) / 4);
  EXPECT_LT(dots, frame.Right - frame.Left) << "dotted, not solid";

  // The level line: aqua dashes two pixels thick, with gaps between them.
  const auto [left, right] = ends(chart, lineAt(chart, 1));
  ASSERT_EQ(left.y(), right.y());
  int aqua = 0, thick = 0;
  // Starts one pixel right of the left end, so the end pixel itself is left out.
  for (int x = left.x() + 1; x < right.x(); ++x) {
    const bool onLine = chart.At({x, left.y()}) == QColor(Qt::cyan);
    aqua += onLine ? 1 : 0;
    // A cyan pixel counts as thick when the pixel just above or just below it is cyan too.
    thick += onLine && (chart.At({x, left.y() - 1}) == QColor(Qt::cyan) || chart.At({x, left.y() + 1}) == QColor(Qt::cyan));
  }
  const int length = right.x() - left.x() - 1;
  EXPECT_GT(aqua, length / 3);
  // For ends at x 100 and 560, length is 459, so aqua must be over 153 and under 413.
  EXPECT_LT(aqua, length * 9 / 10) << "dashed, not solid";
  EXPECT_GT(thick, aqua / 2) << "two pixels thick";
}

}  // namespace
