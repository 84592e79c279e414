// The K-line toolkit: bars of a quote enumeration, candles and value series
// drawn on a QImage, the value list, and the plain drawing routines.

#include "qx2base/chart/un_KlineTool.h"
#include "qx2base/routines/un_qx1Compatible.h"
#include "tests/fakes/date_server.h"
#include "tests/fakes/quote_enum.h"

#include "platform/ui/canvas.h"

#include <gtest/gtest.h>

#include <QImage>
#include <memory>

namespace {

constexpr qxui::TColor kRed = 0x0000FF, kLime = 0x00FF00, kBlack = 0x000000;

struct Picture {
  // The canvas is made after the fill and draws into image. Unpainted pixels read as kBlack.
  explicit Picture(int w = 100, int h = 100) : image(w, h, QImage::Format_RGB32) {
    image.fill(Qt::black);
    canvas = std::make_unique<qxui::Canvas>(&image);
  }
  qxui::TColor at(int x, int y) const { return qxui::fromQColor(QColor::fromRgb(image.pixel(x, y))); }
  // Wraps the Picture's canvas in a simple canvas over r, the area the drawers lay their slots out
  // in.
  qxcom::ComPtr<Tqx2KlineSimpleCanvas> simple(TRect r) {
    return qxcom::ComPtr<Tqx2KlineSimpleCanvas>(new Tqx2KlineSimpleCanvas(*canvas, r));
  }
  QImage image;
  std::unique_ptr<qxui::Canvas> canvas;
};

// Ten records, the last two suspended.
qxcom::ComPtr<FakeQuoteEnum> tenRecordsLastTwoSuspended() {
  // Ten weekdays from 20240101 and a generated series. State 1 on the last two records is what the
  // enumeration test treats as not trading.
  const auto dates = Weekdays(20240101, 10);
  auto records = GenerateSeries(dates, 7);
  records[8].State = 1;
  records[9].State = 1;
  return qxcom::ComPtr<FakeQuoteEnum>(new FakeQuoteEnum(dates, records));
}

TEST(KlineDataEnum, TakesTheLastTradingDaysRightAligned) {
  const auto quotes = tenRecordsLastTwoSuspended();
  const auto& records = quotes->records();
  struct Case {
    int32_t count;
    std::vector<int32_t> expected;  // record index per slot, -1 for an empty slot
  } cases[] = {{5, {3, 4, 5, 6, 7}}, {12, {-1, -1, -1, -1, 0, 1, 2, 3, 4, 5, 6, 7}}};
  for (const Case& c : cases) {
    auto bars = qxcom::ComPtr<Tqx2KlineDataEnum>(new Tqx2KlineDataEnum(quotes.get(), c.count));
    int32_t count = 0;
    ASSERT_EQ(bars->Get_Count(&count), S_OK);
    ASSERT_EQ(count, c.count);
    float min = 0, max = 0;
    bars->Get_Min(&min);
    bars->Get_Max(&max);
    float low = 1e9f, high = -1e9f;
    for (int32_t slot = 0; slot < c.count; ++slot) {
      Tqx2KlineData bar{};
      ASSERT_EQ(bars->Get_Item(slot, &bar), S_OK);
      const int32_t r = c.expected[size_t(slot)];
      if (r < 0) {
        EXPECT_EQ(bar.Date, -1) << slot;
        continue;
      }
      EXPECT_EQ(bar.Date, records[size_t(r)].Date) << slot;
      EXPECT_EQ(bar.Close, records[size_t(r)].Close);
      EXPECT_EQ(bar.LastClose, records[size_t(r)].LastClose);
      low = std::min(low, records[size_t(r)].Low);
      high = std::max(high, records[size_t(r)].High);
    }
    // Min and max are the lowest Low and highest High of the records placed in slots only. Empty
    // slots add nothing.
    EXPECT_EQ(min, low);
    EXPECT_EQ(max, high);
    Tqx2KlineData bar{};
    // Any slot outside 0..count-1 is refused with E_INVALIDARG.
    EXPECT_EQ(bars->Get_Item(c.count, &bar), E_INVALIDARG);
    EXPECT_EQ(bars->Get_Item(-1, &bar), E_INVALIDARG);
  }
}

// Bars given directly.
class Bars final : public TDispatchedObject<Bars, Iqx2KlineDataEnum> {
 public:
  static constexpr qxcom::InterfaceEntry<Bars> interfaceTable[] = {
      qxcom::interfaceEntry<Bars, Iqx2KlineDataEnum>(IID_Iqx2KlineDataEnum)};
  // Min and max are returned as given, not computed from the items, so a test can set the value
  // range freely.
  Bars(std::vector<Tqx2KlineData> items, float min, float max) : items_(std::move(items)), min_(min), max_(max) {}
  HRESULT Get_Count(int32_t* r) override {
    *r = int32_t(items_.size());
    return S_OK;
  }
  HRESULT Get_Item(int32_t i, Tqx2KlineData* item) override {
    *item = items_.at(size_t(i));
    return S_OK;
  }
  HRESULT Get_Min(float* r) override {
    *r = min_;
    return S_OK;
  }
  HRESULT Get_Max(float* r) override {
    *r = max_;
    return S_OK;
  }

 private:
  std::vector<Tqx2KlineData> items_;
  float min_, max_;
};

TEST(KlineDrawer, CandlesTakeTheirColourFromTheBarAndAFlatBarHasAOnePixelBody) {
  Picture p;
  // Value range 10..20 over rows 100..0: 10 units per pixel... 10 pixels per unit.
  // Slots of 20 pixels: bars 18 wide.
  const std::vector<Tqx2KlineData> items = {
      {20240102, 12, 15, 11, 14, 12},  // rising: red body rows 60..80
      {20240103, 14, 16, 12, 13, 14},  // falling: green body rows 70..60
      {20240104, 13, 13, 13, 13, 13},  // flat, close = last close: falling, one-pixel body at row 70
      {20240105, 13, 13, 13, 13, 12},  // flat above the last close: rising
      {-1, 0, 0, 0, 0, 0},             // empty slot: nothing
  };
  // Range 10..20 on a 100-row area puts value v at row 100-(v-10)*10, so 14 is row 60 and 12 is
  // row 80. Five bars share a width of 99, about 20 pixels each, and columns 5, 25, 45, 65 and 85
  // fall inside slots 0..4.
  auto bars = qxcom::ComPtr<Bars>(new Bars(items, 10, 20));
  auto drawer = qxcom::ComPtr<Tqx2KlineDrawer>(new Tqx2KlineDrawer);
  ASSERT_EQ(drawer->DrawKline(p.simple({0, 0, 99, 100}).get(), bars.get()), S_OK);
  EXPECT_EQ(p.at(5, 70), kRed);
  EXPECT_EQ(p.at(25, 65), kLime);
  EXPECT_EQ(p.at(45, 70), kLime);
  // The flat bar at 13 is at row 70, and its body is one pixel tall: rows 69 and 71 stay black.
  EXPECT_EQ(p.at(45, 69), kBlack);
  EXPECT_EQ(p.at(45, 71), kBlack);
  EXPECT_EQ(p.at(65, 70), kRed);
  // The empty slot, with date -1, leaves its whole column black.
  for (int y = 0; y < 100; ++y) EXPECT_EQ(p.at(85, y), kBlack) << y;
  // A non-null value placed beforehand proves that Get_KlineCanvas writes null once the drawing
  // has ended.
  Iqx2KlineSimpleCanvas* none = reinterpret_cast<Iqx2KlineSimpleCanvas*>(1);
  ASSERT_EQ(drawer->Get_KlineCanvas(&none), S_OK);
  EXPECT_EQ(none, nullptr);  // only during a drawing
}

TEST(KlineDrawer, DataWithoutARangeDrawsNothing) {
  Picture p;
  // Min and max are both 0, so there is no value range. The whole area is checked on a grid of
  // every third pixel.
  auto bars = qxcom::ComPtr<Bars>(new Bars({{20240102, 1, 2, 0, 1, 1}}, 0, 0));
  auto drawer = qxcom::ComPtr<Tqx2KlineDrawer>(new Tqx2KlineDrawer);
  ASSERT_EQ(drawer->DrawKline(p.simple({0, 0, 100, 100}).get(), bars.get()), S_OK);
  for (int x = 0; x < 100; x += 3)
    for (int y = 0; y < 100; y += 3) ASSERT_EQ(p.at(x, y), kBlack);
}

TEST(SimpleCanvas, LinesLeaveTheirEndPixelAndRectanglesTheirRightAndBottomEdge) {
  Picture p;
  auto simple = p.simple({0, 0, 100, 100});
  // VARIANT_TRUE draws in red here and VARIANT_FALSE in lime. The line from row 10 to row 20
  // covers rows 10..19.
  ASSERT_EQ(simple->DrawLine(10, 10, 10, 20, VARIANT_TRUE), S_OK);
  EXPECT_EQ(p.at(10, 10), kRed);
  EXPECT_EQ(p.at(10, 19), kRed);
  EXPECT_EQ(p.at(10, 20), kBlack);
  // 30,30,4,3 fills columns 30..33 and rows 30..32.
  ASSERT_EQ(simple->DrawRect(30, 30, 4, 3, VARIANT_FALSE), S_OK);
  EXPECT_EQ(p.at(30, 30), kLime);
  EXPECT_EQ(p.at(33, 32), kLime);
  EXPECT_EQ(p.at(34, 32), kBlack);
  EXPECT_EQ(p.at(33, 33), kBlack);
  int32_t width = 0;
  simple->Get_Width(&width);
  EXPECT_EQ(width, 100);
  // The canvas keeps its brush style: a clear brush leaves the frame only.
  p.canvas->brush.style = qxui::BrushStyle::Clear;
  // With the clear brush, only the edge pixels at 50 and 54 are painted, and the inside at 52
  // stays black.
  ASSERT_EQ(simple->DrawRect(50, 50, 5, 5, VARIANT_TRUE), S_OK);
  EXPECT_EQ(p.at(50, 50), kRed);
  EXPECT_EQ(p.at(54, 54), kRed);
  EXPECT_EQ(p.at(52, 52), kBlack);
}

// Upright and level lines of a plain pen are filled, not walked: the pixels
// must be the canvas's own line pixels in every direction, the end left out.
TEST(SimpleCanvas, AxisLinesCoverTheCanvasLinePixels) {
  struct Case {
    int x1, y1, x2, y2;
  };
  // Both directions of each axis, a two-pixel line and a zero-length one, each drawn with a solid
  // and a dotted pen.
  const Case cases[] = {{10, 10, 10, 20}, {10, 20, 10, 10}, {10, 10, 25, 10},
                        {25, 10, 10, 10}, {10, 10, 10, 11}, {10, 10, 10, 10}};
  for (const qxui::PenStyle style : {qxui::PenStyle::Solid, qxui::PenStyle::Dot})
    for (const Case& c : cases) {
      Picture filled, walked;
      filled.canvas->pen.style = walked.canvas->pen.style = style;
      ASSERT_EQ(filled.simple({0, 0, 100, 100})->DrawLine(c.x1, c.y1, c.x2, c.y2, VARIANT_TRUE), S_OK);
      // Red is the colour the simple canvas drew the VARIANT_TRUE line in, so both images can
      // match pixel for pixel.
      walked.canvas->pen.color = kRed;
      walked.canvas->MoveTo(c.x1, c.y1);
      walked.canvas->LineTo(c.x2, c.y2);
      EXPECT_EQ(filled.image, walked.image) << c.x1 << "," << c.y1 << " to " << c.x2 << "," << c.y2;
      // The simple canvas leaves the pen at the line's end, as LineTo does.
      EXPECT_EQ(filled.canvas->PenPos(), QPoint(c.x2, c.y2));
    }
}

TEST(ValueEnum, KeepsFlagsAndARunningRange) {
  auto values = qxcom::ComPtr<Tqx2ValueEnumImpl>(new Tqx2ValueEnumImpl);
  // Five slots, none valid at first, as the valid count after one set shows.
  ASSERT_EQ(values->InitValues(5, VARIANT_FALSE, 0), S_OK);
  ASSERT_EQ(values->Setqx2Value(2, 7), S_OK);
  int32_t count = 0;
  float min = -1, max = -1;
  values->Get_Count(&count);
  values->Get_Min(&min);
  values->Get_Max(&max);
  EXPECT_EQ(count, 5);
  EXPECT_EQ(values->GetValidCount(), 1);
  // The range only widens as values are set. Max rises to 7, while min keeps the 0 from
  // initialisation.
  EXPECT_EQ(min, 0);  // the old Min of 0 stays
  EXPECT_EQ(max, 7);

  VARIANT_BOOL found = VARIANT_FALSE;
  // Only valid slots count here, so slots 0..4 give 7..7.
  ASSERT_EQ(values->GetMinMax(0, 4, &min, &max, &found), S_OK);
  EXPECT_TRUE(found);
  EXPECT_EQ(min, 7);
  EXPECT_EQ(max, 7);
  min = max = 42;
  // Slots 3..9 hold no valid value. found is false, and min and max are left as they were.
  ASSERT_EQ(values->GetMinMax(3, 9, &min, &max, &found), S_OK);
  EXPECT_FALSE(found);
  EXPECT_EQ(min, 42);  // untouched

  VARIANT_BOOL valid = VARIANT_TRUE;
  // Indices outside 0..4 read as invalid. Get_Item and Setqx2Value refuse them, and the valid
  // count stays 1.
  values->Get_Valid(5, &valid);
  EXPECT_FALSE(valid);
  values->Get_Valid(-1, &valid);
  EXPECT_FALSE(valid);
  float item = 0;
  EXPECT_EQ(values->Get_Item(5, &item), E_INVALIDARG);
  EXPECT_EQ(values->Setqx2Value(-1, 1), E_INVALIDARG);
  EXPECT_EQ(values->GetValidCount(), 1);

  // With 1 as the second argument, three of the four values are kept, and min and max are taken
  // from those: -2 and 9.
  auto copied = qxcom::ComPtr<Tqx2ValueEnumImpl>(new Tqx2ValueEnumImpl({4, -2, 9, 3}, 1));
  copied->Get_Count(&count);
  copied->Get_Min(&min);
  copied->Get_Max(&max);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(min, -2);
  EXPECT_EQ(max, 9);
}

TEST(ValueDrawer, ALineIsBrokenAtInvalidValues) {
  Picture p;
  auto values = qxcom::ComPtr<Tqx2ValueEnumImpl>(new Tqx2ValueEnumImpl);
  values->InitValues(5, VARIANT_FALSE, 0);
  values->Setqx2Value(0, 50);
  values->Setqx2Value(1, 50);
  // Slots 0, 1 and 3 are valid, and slots 2 and 4 are not.
  values->Setqx2Value(3, 50);
  auto simple = p.simple({0, 0, 100, 100});
  auto valueMapper = qxcom::ComPtr<Tqx2baseValuePosMapper>(new Tqx2baseValuePosMapper);
  valueMapper->InitMap(0, 100, 100, 0);  // 50 -> row 50
  auto drawer = qxcom::ComPtr<Tqx2ValueDrawer>(new Tqx2ValueDrawer);
  ASSERT_EQ(drawer->DrawLine(simple.get(), values.get(), valueMapper.get(), nullptr), S_OK);
  // Shares of 20.2 pixels, bars 18 wide: middles at 9, 29, 49, 70, 90.
  EXPECT_EQ(p.at(9, 50), kLime);
  // Column 28 is the last pixel of the segment from slot 0 to slot 1. Slot 2 is invalid, so
  // nothing joins slot 1 to slot 3.
  EXPECT_EQ(p.at(28, 50), kLime);
  EXPECT_EQ(p.at(29, 50), kBlack);  // the segment's end pixel
  EXPECT_EQ(p.at(49, 50), kBlack);
  EXPECT_EQ(p.at(70, 50), kBlack);  // an isolated point draws nothing
}

TEST(ValueDrawer, BarsStandOnTheLowerEdgeOfTheirRange) {
  auto drawer = qxcom::ComPtr<Tqx2ValueDrawer>(new Tqx2ValueDrawer);
  {
    // Unsigned: the range is widened to 0..10 over rows 100..0.
    Picture p;
    auto values = qxcom::ComPtr<Tqx2ValueEnumImpl>(new Tqx2ValueEnumImpl({5, 10}, 0));
    // 5 maps to row 50, so the first bar fills rows 50..99 at column 20. 10 maps to row 0, so the
    // second bar reaches the top at column 70.
    ASSERT_EQ(drawer->DrawBar(p.simple({0, 0, 100, 100}).get(), values.get(), nullptr, nullptr, VARIANT_FALSE), S_OK);
    EXPECT_EQ(p.at(20, 50), kRed);
    EXPECT_EQ(p.at(20, 99), kRed);
    EXPECT_EQ(p.at(20, 49), kBlack);
    EXPECT_EQ(p.at(70, 0), kRed);
  }
  {
    // Signed: symmetric around 0 by the larger magnitude, -4..4; a value of 2 is at row 25.
    Picture p;
    auto values = qxcom::ComPtr<Tqx2ValueEnumImpl>(new Tqx2ValueEnumImpl({2, -4}, 0));
    // Range -4..4 gives 12.5 pixels per unit, so 2 is at row 100-(2+4)*12.5 = 25.
    ASSERT_EQ(drawer->DrawBar(p.simple({0, 0, 100, 100}).get(), values.get(), nullptr, nullptr, VARIANT_TRUE), S_OK);
    EXPECT_EQ(p.at(20, 25), kRed);
    EXPECT_EQ(p.at(20, 24), kBlack);
  }
}

TEST(Qx1Compatible, BarWidthsAndSpaces) {
  struct Case {
    int32_t width, count;
    double result;
    int32_t space;
  } cases[] = {{100, 0, 0, 0},         {100, -3, 0, 0},   {100, 10, 10.0, 2}, {100, 4, 25.0, 4},
               {100, 9, 100.0 / 9, 3}, {100, 20, 5.0, 1}, {100, 50, 2.0, 0}};
  for (const Case& c : cases) {
    // space starts at -1 to prove the function writes it, even for a count of 0.
    int32_t space = -1;
    EXPECT_DOUBLE_EQ(CalcKlineWidth(c.width, c.count, space), c.result) << c.width << "/" << c.count;
    EXPECT_EQ(space, c.space) << c.width << "/" << c.count;
  }
}

TEST(Qx1Compatible, HerringboneStrokesEndWhereTheDirectionSays) {
  // The extent of the two strokes from (20, 20), Width 7, Height 5. The pen
  // leaves one end pixel of each stroke; which one the platform's canvas
  // leaves depends on the stroke's direction, so the far edge is one of two.
  struct Case {
    TDirection direction;
    int left, top, right, bottom;  // bounding box of the ends, tip included
  } cases[] = {{drLeft, 20, 18, 27, 22}, {drRight, 13, 18, 20, 22}, {drUp, 17, 20, 23, 25}, {drDown, 17, 15, 23, 20}};
  for (const Case& c : cases) {
    Picture p(40, 40);
    p.canvas->pen.color = qxui::clWhite;
    DrawHerringbone(*p.canvas, {20, 20}, 7, 5, c.direction);
    QRect ink;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x)
        if (p.at(x, y) == qxui::clWhite) ink |= QRect(x, y, 1, 1);
    // Each edge may lie one pixel inside the box, because the end pixel left out depends on the
    // stroke's direction.
    EXPECT_GE(ink.left(), c.left) << c.direction;
    EXPECT_LE(ink.left(), c.left + 1) << c.direction;
    EXPECT_GE(ink.top(), c.top) << c.direction;
    EXPECT_LE(ink.top(), c.top + 1) << c.direction;
    EXPECT_LE(ink.right(), c.right) << c.direction;
    EXPECT_GE(ink.right(), c.right - 1) << c.direction;
    EXPECT_LE(ink.bottom(), c.bottom) << c.direction;
    EXPECT_GE(ink.bottom(), c.bottom - 1) << c.direction;
  }
  {
    // Drawn rightward, the strokes stop just before (27, 22) and (27, 18).
    Picture p(40, 40);
    p.canvas->pen.color = qxui::clWhite;
    DrawHerringbone(*p.canvas, {20, 20}, 7, 5, drLeft);
    EXPECT_EQ(p.at(20, 20), qxui::clWhite);
    EXPECT_EQ(p.at(27, 22), kBlack);
    EXPECT_EQ(p.at(27, 18), kBlack);
  }
  Picture p(40, 40);
  // TDirection(9) is none of the four directions, and nothing is drawn.
  DrawHerringbone(*p.canvas, {20, 20}, 7, 5, TDirection(9));
  EXPECT_EQ(p.at(20, 20), kBlack);
}

TEST(Qx1Compatible, FocusFrameInvertsAndAFlatOneDrawsNothing) {
  Picture p(40, 40);
  // Both corners are on row 10, so the frame has no height and nothing is drawn.
  DrawFocusRect(*p.canvas, {30, 10}, {5, 10}, qxui::clRed);
  for (int x = 0; x < 40; ++x) ASSERT_EQ(p.at(x, 10), kBlack);
  DrawFocusRect(*p.canvas, {30, 30}, {10, 10}, qxui::clRed);
  EXPECT_EQ(p.at(10, 10), qxui::clWhite);
  // The same frame, given by swapped corners, inverts the pixels back, so the order of the corners
  // does not matter.
  DrawFocusRect(*p.canvas, {10, 10}, {30, 30}, qxui::clRed);
  EXPECT_EQ(p.at(10, 10), kBlack);  // the second call erases it
  // MakeRect sorts the corners so that Left ≤ Right and Top ≤ Bottom.
  const TRect r = MakeRect({30, 5}, {10, 25});
  EXPECT_EQ(r.Left, 10);
  EXPECT_EQ(r.Top, 5);
  EXPECT_EQ(r.Right, 30);
  EXPECT_EQ(r.Bottom, 25);
}

TEST(Qx1Compatible, RingRestoresThePenAndBrush) {
  Picture p(60, 60);
  p.canvas->pen = {qxui::clWhite, 1, qxui::PenStyle::Dot, qxui::PenMode::Copy};
  p.canvas->brush = {qxui::clYellow, qxui::BrushStyle::Solid};
  // Ring around (30,30) with radii 10 and 20. The pen and brush set just before must be the same
  // after the call.
  DrawRing(*p.canvas, {30, 30}, 10, 20, qxui::clRed, qxui::clBlue);
  EXPECT_EQ(p.at(30, 15), qxui::clRed);  // on the circle of radius 15
  EXPECT_EQ(p.at(30, 30), kBlack);       // unfilled
  EXPECT_EQ(p.canvas->pen.width, 1);
  EXPECT_EQ(p.canvas->pen.style, qxui::PenStyle::Dot);
  EXPECT_EQ(p.canvas->brush.style, qxui::BrushStyle::Solid);
}

}  // namespace
