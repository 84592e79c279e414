// The common K-line drawer over a date server and a quote enumeration, its
// layers as pixels of the back buffer, and its data adapters.

#include "qx2base/chart/kline_pane.h"
#include "qx2base/chart/un_commonKlineDrawer.h"
#include "tests/fakes/date_server.h"
#include "tests/fakes/quote_enum.h"
#include "tests/fakes/screenshot_folder.h"

#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <memory>

namespace {

constexpr qxui::TColor kRed = 0x0000FF, kLime = 0x00FF00, kBlack = 0x000000, kWhite = 0xFFFFFF;
constexpr qxui::TColor kYellow = 0x00FFFF, kAqua = 0xFFFF00;

// Counts the renders of the candle layer (each runs one candle drawing).
class RenderCounter final : public TDispatchedObject<RenderCounter, Iqx2KlineDrawEvent> {
 public:
  static constexpr qxcom::InterfaceEntry<RenderCounter> interfaceTable[] = {
      qxcom::interfaceEntry<RenderCounter, Iqx2KlineDrawEvent>(IID_Iqx2KlineDrawEvent)};
  HRESULT DoBeforeDraw(Iqx2KlineDrawer*) override {
    // Only this callback counts, so one render adds exactly one, however many items it draws.
    ++renders;
    return S_OK;
  }
  HRESULT DoBeforeDrawItem(Iqx2KlineDrawer*, int32_t, VARIANT_BOOL) override { return S_OK; }
  HRESULT DoAfterDrawItem(Iqx2KlineDrawer*, int32_t, VARIANT_BOOL) override { return S_OK; }
  HRESULT DoAfterDraw(Iqx2KlineDrawer*) override { return S_OK; }
  int renders = 0;
};

// A pane following a date server over a quote enumeration.
struct Chart {
  // The server loads last, so the dates arrive at a drawer that already has its buffer size, its
  // quotes and its client registration.
  Chart(std::vector<int32_t> dates, std::vector<FakeDayRecord> records, int32_t pageSize, int width = 600,
        int height = 400)
      : server(new FakeDateServer), quotes(new FakeQuoteEnum(dates, std::move(records))), counter(new RenderCounter) {
    pane.ResizeBuffer(width, height);
    drawer().SetDrawEvent(counter.get());
    drawer().Set_QuoteEnum(quotes.get());
    server->Set_PageSize(pageSize);
    server->AddDateClient(&drawer());
    server->Load(dates);
  }
  // This runs before any member is destroyed. pane, declared last, is destroyed first, so the
  // server drops the drawer while the drawer still exists.
  ~Chart() { server->RemoveAllClients(); }

  TqxCommonKlineDrawer& drawer() { return pane.drawer(); }
  // Reads one back-buffer pixel as a TColor, for comparison with the colour constants.
  qxui::TColor at(int x, int y) const { return qxui::fromQColor(QColor::fromRgb(pane.BackBuffer().pixel(x, y))); }
  // Maps a price to its y pixel; a failed mapping is reported and gives 0.
  int32_t pricePos(float v) {
    int32_t p = 0;
    EXPECT_EQ(drawer().GetPriceMapper()->GetPos(v, &p), S_OK);
    return p;
  }
  // Returns the first and last x pixel of a slot's bar.
  std::pair<int32_t, int32_t> bar(int32_t slot) {
    int32_t from = 0, to = 0;
    EXPECT_EQ(drawer().GetDateMapper()->GetDateRange(slot, &from, &to), S_OK);
    return {from, to};
  }
  Tqx2KlineData item(int32_t slot) {
    Tqx2KlineData d{};
    EXPECT_EQ(drawer().Get_Item(slot, &d), S_OK);
    return d;
  }
  // As the tests use them, layer 0 spans the whole pane, 1 holds the cursor's date label, 2 the
  // value label and 4 the vertical cursor line.
  Iqx2DrawLayer& layer(int32_t index) { return *pane.Layers().GetLayerObject(index); }

  qxcom::ComPtr<FakeDateServer> server;
  qxcom::ComPtr<FakeQuoteEnum> quotes;
  qxcom::ComPtr<RenderCounter> counter;
  KlinePane pane;
};

std::vector<FakeDayRecord> records(const std::vector<int32_t>& dates) { return GenerateSeries(dates, 11); }

TEST(CommonKlineDrawer, BarsFollowTheVisibleDatesAndASuspendedDateHasNone) {
  const auto dates = Weekdays(20240102, 5);
  auto series = records(dates);
  // State 1 marks the fifth date as suspended.
  series[4].State = 1;
  Chart chart(dates, series, 5);
  for (int32_t i = 0; i < 4; ++i) {
    const Tqx2KlineData d = chart.item(i);
    EXPECT_EQ(d.Date, dates[size_t(i)]);
    EXPECT_EQ(d.Close, series[size_t(i)].Close);
  }
  // The suspended slot has no bar: its Date is -1. Get_Count still counts all 5 slots, and only
  // the trade-date count drops to 4.
  EXPECT_EQ(chart.item(4).Date, -1);
  int32_t count = 0;
  chart.drawer().Get_Count(&count);
  EXPECT_EQ(count, 5);
  EXPECT_TRUE(chart.drawer().GetRangeValid());
  EXPECT_EQ(chart.drawer().GetTradeDateCount(), 4);
  EXPECT_EQ(chart.drawer().GetTradeDateIndexByQuoteIndex(4), -1);
}

TEST(CommonKlineDrawer, PricesAreAdjustedForExRights) {
  const auto dates = Weekdays(20240102, 3);
  auto series = records(dates);
  series[1].Close = 10;
  series[2].TotalDR = 2;
  Chart chart(dates, series, 3);
  EXPECT_EQ(chart.drawer().GetDRMode(), kdmLastDay);
  // With TotalDR 2 on the last record and last-day adjustment, the earlier close of 10 shows as 5.
  EXPECT_EQ(chart.item(1).Close, 5);
  EXPECT_EQ(chart.drawer().TranserValue(5, kdmLastDay, kdmNone, 1), 10);
  // At index 2, where TotalDR is 2, the raw 10 becomes 20 in first-day terms.
  EXPECT_EQ(chart.drawer().TranserValue(10, kdmNone, kdmFirstDay, 2), 20);
  EXPECT_EQ(chart.drawer().TranserValue(7, kdmNone, kdmLastDay, 99), 7);  // no record there

  const int before = chart.counter->renders;
  chart.drawer().SetKlineDRMode(kdmLastDay);  // the current mode: nothing happens
  EXPECT_EQ(chart.counter->renders, before);
  chart.drawer().SetKlineDRMode(kdmNone);
  // A real change of mode renders exactly once.
  EXPECT_EQ(chart.counter->renders, before + 1);
  EXPECT_EQ(chart.item(1).Close, 10);
}

TEST(CommonKlineDrawer, AZeroAdjustmentFactorShowsRawPrices) {
  const auto dates = Weekdays(20240102, 3);
  auto series = records(dates);
  series[2].TotalDR = 0;
  Chart chart(dates, series, 3);
  // A factor of 0 leaves the base at 1, so prices show raw and nothing is divided by zero.
  EXPECT_EQ(chart.drawer().GetDRBase(), 1);
  EXPECT_EQ(chart.item(1).Close, series[1].Close);
  EXPECT_TRUE(std::isfinite(chart.drawer().GetQuoteMax()));
}

TEST(CommonKlineDrawer, AmountPaneHeight) {
  struct Case {
    int32_t height, expected;
  } cases[] = {{40, 1}, {30, 0}, {34, 0}, {35, 0}, {38, 1}, {434, 100}};
  // The cases sit on both sides of where the pane gets its first row (35 gives 0, 38 gives 1),
  // plus one tall pane.
  for (const Case& c : cases)
    EXPECT_EQ(TKlineDrawConfig::AmountPaneHeightFor(c.height, 14, 12), c.expected) << c.height;
}

TEST(CommonKlineDrawer, CandlesAndAmountBarsAtTheirPixels) {
  const auto dates = Weekdays(20240102, 6);
  auto series = records(dates);
  // Open, close and last close are equal. The candle rises only when close is above last close,
  // and the amount bar rises when last close is at most close, so this day draws a lime candle
  // over a red bar.
  series[2].Open = series[2].Close = series[2].LastClose;  // flat: falling candle, rising amount bar
  series[2].High = series[2].Close * 1.01f;
  series[2].Low = series[2].Close * 0.99f;
  Chart chart(dates, series, 6, 600, 400);
  const int height = 400;
  for (int32_t i = 0; i < 6; ++i) {
    const FakeDayRecord& r = series[size_t(i)];
    const auto [from, to] = chart.bar(i);
    // A y between the open and close pixels lies inside the candle body; the checks below sample
    // it one pixel in from the bar's left edge.
    const int32_t mid = (chart.pricePos(r.Open) + chart.pricePos(r.Close)) / 2;
    const bool candleRising = r.Open != r.Close ? r.Open < r.Close : r.Close > r.LastClose;
    EXPECT_EQ(chart.at(from + 1, mid), candleRising ? kRed : kLime) << i;
    const bool amountRising = r.Open != r.Close ? r.Open < r.Close : r.LastClose <= r.Close;
    EXPECT_EQ(chart.at(from + 1, height - 1), amountRising ? kRed : kLime) << i;
    EXPECT_EQ(chart.at(to + 1, height - 1), kBlack) << i;  // the gap after the bar
  }
  EXPECT_EQ(chart.at(chart.bar(2).first + 1, height - 1), kRed);
}

TEST(CommonKlineDrawer, TitleAndNewestDateLabelAreDrawn) {
  const auto dates = Weekdays(20240102, 30);
  Chart chart(dates, records(dates), 30, 600, 400);
  chart.drawer().StockCode = QStringLiteral("600000");
  chart.drawer().StockName = QStringLiteral("浦发银行");
  chart.drawer().SetKlineCoordinateLine(kclNone);  // renders again with the title
  const TKlineDrawConfig& config = chart.drawer().DrawConfig();
  auto inked = [&](QRect area, qxui::TColor color) {
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x)
        if (chart.at(x, y) == color) return true;
    return false;
  };
  // The title, in yellow, sits in the rightmost 150 columns just below the axis row.
  EXPECT_TRUE(inked(QRect(450, config.AxisRowHeight, 149, config.TitleHeight), qxui::clYellow));
  // The newest date label is silver near the top right, and the top-left axis-label corner stays
  // free of that colour.
  EXPECT_TRUE(inked(QRect(500, 0, 99, config.AxisRowHeight), qxui::clSilver));
  EXPECT_FALSE(inked(QRect(0, 0, config.AxisLabelWidth, config.AxisRowHeight), qxui::clSilver));
}

TEST(CommonKlineDrawer, AMouseMoveRepaintsOnlyTheCursorAndLabels) {
  const auto dates = Weekdays(20240102, 60);
  Chart chart(dates, records(dates), 60, 600, 400);
  std::vector<Tqx2Bounds> painted;
  chart.pane.Layers().OnTargetPainted = [&](const Tqx2Bounds& b) { painted.push_back(b); };
  const int before = chart.counter->renders;
  const QPoint p(300, 150);
  // Moving the mouse redraws no candles; only layers repaint.
  chart.drawer().SetMousePosition(p);
  EXPECT_EQ(chart.counter->renders, before);
  ASSERT_FALSE(painted.empty());
  // Each repainted area is a one-pixel line or a short label, never the whole pane.
  for (const Tqx2Bounds& b : painted) EXPECT_TRUE(b.Width <= 1 || b.Height <= 40) << b.Width << "x" << b.Height;
  // 20 pixels below and to the right of the mouse, the cursor lines are white.
  EXPECT_EQ(chart.at(p.x(), p.y() + 20), kWhite);
  EXPECT_EQ(chart.at(p.x() + 20, p.y()), kWhite);
  EXPECT_FALSE(chart.drawer().GetValueText().isEmpty());
  EXPECT_FALSE(chart.drawer().GetDateText().isEmpty());
  int32_t cursor = -1;
  chart.server->Get_Cursor(&cursor);
  int32_t under = -2;
  chart.drawer().GetDateMapper()->GetDateIndex(p.x(), &under);
  // The server's cursor becomes the date index under the mouse's x.
  EXPECT_EQ(cursor, under);

  // The value label sits left of the margin's edge, on the label colour.
  const Tqx2Bounds label = chart.layer(2).Get_Bounds();
  EXPECT_EQ(label.Left + label.Width, chart.drawer().DrawConfig().AxisLabelWidth - 1);
  EXPECT_EQ(chart.at(label.Left, label.Top), kRed);

  chart.drawer().SetMousePosition({-1, -1});  // the mouse left
  EXPECT_FALSE(chart.layer(2).Get_LayerVisible());
  EXPECT_FALSE(chart.layer(3).Get_LayerVisible());
  EXPECT_FALSE(chart.layer(4).Get_LayerVisible());
  // The pixel under the old line is restored without a render.
  EXPECT_NE(chart.at(p.x(), p.y() + 20), kWhite);
  EXPECT_EQ(chart.counter->renders, before);
}

// The cursor's date label stays whole inside the pane wherever the cursor
// is, on the newest date at the pane's right edge too: the text keeps a
// column of the label's colour at either end.
TEST(CommonKlineDrawer, TheCursorsDateLabelStaysWholeInsideThePane) {
  const auto dates = Weekdays(20240102, 60);
  Chart chart(dates, records(dates), 60, 600, 400);
  const TKlineDrawConfig& config = chart.drawer().DrawConfig();
  // Checks the oldest, a middle and the newest date; the newest sits at the pane's right edge.
  for (const int32_t cursor : {0, 30, 59}) {
    chart.server->Set_Cursor(cursor);
    const Tqx2Bounds label = chart.layer(1).Get_Bounds();
    ASSERT_TRUE(chart.layer(1).Get_LayerVisible()) << cursor;
    EXPECT_GE(label.Left, 0) << cursor;
    EXPECT_LT(label.Left + label.Width, 600) << cursor;
    // Both end columns must be the label colour for the label's full height.
    for (const int32_t x : {label.Left, label.Left + label.Width - 1})
      for (int32_t y = label.Top; y < label.Top + label.Height; ++y)
        EXPECT_EQ(chart.at(x, y), config.HotLabelColor) << cursor << " at " << x << ", " << y;
    int text = 0;
    for (int32_t y = label.Top; y < label.Top + label.Height; ++y)
      for (int32_t x = label.Left; x < label.Left + label.Width; ++x) text += chart.at(x, y) != config.HotLabelColor;
    // More than 20 pixels of another colour show that text was drawn between the ends.
    EXPECT_GT(text, 20) << cursor;
  }
}

TEST(CommonKlineDrawer, ACursorInTheLeftMarginStillShowsTheVerticalLine) {
  const auto dates = Weekdays(20240102, 20);
  Chart chart(dates, records(dates), 20);
  // x 5 lies inside the left label margin.
  chart.drawer().SetCrossPosition({5, 100});
  EXPECT_TRUE(chart.layer(4).Get_LayerVisible());
  EXPECT_EQ(chart.layer(4).Get_Bounds().Left, 5);
  EXPECT_EQ(chart.at(5, 100), kWhite);
}

TEST(CommonKlineDrawer, ASuspendedDateBreaksBothAverageLines) {
  const auto dates = Weekdays(20240102, 12);
  auto series = records(dates);
  // The seventh date is suspended, splitting the trading dates into runs 0..5 and 7..11.
  series[6].State = 1;
  Chart chart(dates, series, 12, 600, 400);
  // The amount pane runs from this row to the bottom row.
  const int paneTop = 400 - chart.drawer().DrawConfig().AmountPaneHeight;
  auto averageInk = [&](int x) {
    for (int y = paneTop; y < 400; ++y)
      if (const auto c = chart.at(x, y); c == kYellow || c == kAqua) return true;
    return false;
  };
  const auto [from6, to6] = chart.bar(6);
  // No column of the suspended bar holds average ink.
  for (int x = from6; x <= to6; ++x) EXPECT_FALSE(averageInk(x)) << x;
  const auto [from4, to4] = chart.bar(4);
  EXPECT_TRUE(averageInk((from4 + to4) / 2 + 2));  // inside the run 0..5
}

TEST(CommonKlineDrawer, AveragesTakeSixAndElevenTradingRecords) {
  const auto dates = Weekdays(20240102, 10);
  auto series = records(dates);
  // The amounts are powers of two, 1 to 512, so each mean shows exactly which records were summed.
  for (size_t i = 0; i < series.size(); ++i) series[i].Amount = float(1 << i);
  auto quotes = qxcom::ComPtr<FakeQuoteEnum>(new FakeQuoteEnum(dates, series));
  const TIntArray byTrade = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  struct Case {
    int32_t trade, back;
    float mean;
  } cases[] = {
      {3, 5, (1 + 2 + 4 + 8) / 4.0f}, {7, 5, (4 + 8 + 16 + 32 + 64 + 128) / 6.0f}, {7, 10, 255 / 8.0f}, {0, 10, 1}};
  // back counts the records before trade, plus the trade's own record. Back 5 at trade 7 sums
  // records 2..7: 4+8+...+128 = 252, over 6 gives 42. With fewer records before, only those
  // present count, so trade 3 gives 15 / 4.
  for (const Case& c : cases) EXPECT_FLOAT_EQ(MeanTradeAmount(*quotes, byTrade, c.trade, c.back), c.mean) << c.trade;
}

TEST(CommonKlineDrawerLayout, GrowthLines) {
  const auto lines = GrowthLineValues(10, 14);
  ASSERT_EQ(lines.size(), 4u);
  // Each line is 1.1 times the one before: 11, 12.1, 13.31. The next, 14.641, would pass 14, so
  // there are 4.
  EXPECT_FLOAT_EQ(lines[1], 11);
  EXPECT_FLOAT_EQ(lines[2], 12.1f);
  EXPECT_FLOAT_EQ(lines[3], 13.31f);
  EXPECT_TRUE(GrowthLineValues(0, 14).empty());  // would never reach the top
  EXPECT_TRUE(GrowthLineValues(-3, 14).empty());
  // 1e-30 to 1e30 spans 60 decades, while 1000 steps of 1.1 span only about 41, so the count stops
  // at 1000.
  EXPECT_EQ(GrowthLineValues(1e-30f, 1e30f).size(), 1000u);
  // 0.00001 to 100000 spans 10 decades, about 241.6 steps of 1.1.
  EXPECT_NEAR(double(GrowthLineValues(0.00001f, 100000).size()), 242, 1);  // the log axis's floor
}

TEST(CommonKlineDrawerLayout, GoldenSectionPixels) {
  // Between 300 and 100 lie the midpoint 200 and two points 0.382 of the 200-pixel span (76.4) in
  // from either end, which round to 176 and 224.
  EXPECT_EQ(GoldenSectionPositions(300, 100), (std::array<int32_t, 3>{200, 176, 224}));
}

TEST(CommonKlineDrawerLayout, DateLabelWidthsFollowTheFont) {
  QFont small("Noto Sans CJK SC"), large = small;
  small.setPixelSize(10);
  large.setPixelSize(30);
  const int32_t date = 20240315;
  const QString text = TDateLabelWidths::Text(date);
  EXPECT_EQ(text, QString::fromStdU16String(DateToString(date, false)));
  TDateLabelWidths widths;
  EXPECT_EQ(widths.Width(date), 0) << "no font yet";
  widths.UseFont(small, QFontMetrics(small));
  EXPECT_EQ(widths.Width(date), QFontMetrics(small).horizontalAdvance(text));
  widths.UseFont(large, QFontMetrics(large));  // the widths of the small font are forgotten
  EXPECT_EQ(widths.Width(date), QFontMetrics(large).horizontalAdvance(text));
  EXPECT_GT(widths.Width(date), QFontMetrics(small).horizontalAdvance(text));
}

TEST(CommonKlineDrawerLayout, DateLabelsRightToLeft) {
  TDateLabelPlacer placer(500, 50);
  // The first label placed is the newest. It goes to the right end, 419..499 in a width of 500,
  // whatever x it is given.
  const auto newest = placer.Place(123, 40);  // wherever its bar is
  ASSERT_TRUE(newest);
  EXPECT_EQ(newest->Left, 419);
  EXPECT_EQ(newest->Right, 499);
  // Labels placed after it must end at or before 419, the newest label's left.
  EXPECT_FALSE(placer.MayPlace(420));
  EXPECT_TRUE(placer.MayPlace(419));
  EXPECT_FALSE(placer.Place(480, 40));  // would end at 500, right of the limit
  // Older labels follow their x: 390 gives 330..410, the same 80-pixel span, whose right end
  // clears 419.
  const auto older = placer.Place(390, 40);
  ASSERT_TRUE(older);
  EXPECT_EQ(older->Left, 330);
  EXPECT_EQ(older->Right, 410);
  EXPECT_FALSE(placer.Place(100, 40));  // would reach into the margin (left 40)
}

TEST(CommonKlineDrawerLayout, GoldenSectionLinesOnTheLinearAxis) {
  const auto dates = Weekdays(20240102, 20);
  Chart chart(dates, records(dates), 20, 600, 400);
  chart.drawer().SetLogarithmicCoor(false);
  chart.drawer().SetKlineCoordinateLine(kclGoldenSection);
  int32_t minPos = 0, maxPos = 0;
  chart.drawer().GetPriceMapper()->Get_MinPos(&minPos);
  chart.drawer().GetPriceMapper()->Get_MaxPos(&maxPos);
  // The middle golden-section row within the price mapper's pixel range.
  const int32_t middle = GoldenSectionPositions(minPos, maxPos)[0];
  // The dotted grey line shows between the candles.
  int grey = 0;
  // Only grey pixels on that row, right of the label margin, count. A dotted line broken by
  // candles still gives more than 50.
  for (int x = chart.drawer().DrawConfig().AxisLabelWidth + 1; x < 600; ++x) grey += chart.at(x, middle) == 0x808080;
  EXPECT_GT(grey, 50);
}

TEST(CommonKlineDrawer, AnOwnersRangeWithANegativeLowDrawsNoGrowthLines) {
  const auto dates = Weekdays(20240102, 20);
  Chart chart(dates, records(dates), 20, 600, 400);
  // The owner supplies the range and sets done, so the drawer uses -5 to 30 as given.
  chart.drawer().OnCalcRangeMinMax = [](TqxCommonKlineDrawer*, float& low, float& high, float& amount, bool& done) {
    low = -5;
    high = 30;
    amount = 3e6f;
    done = true;
  };
  chart.drawer().SetLogarithmicCoor(false);  // recomputes the range through the owner, renders
  EXPECT_EQ(chart.drawer().GetQuoteMin(), -5);
  float minValue = 0;
  chart.drawer().GetPriceMapper()->Get_MinValue(&minValue);
  EXPECT_EQ(minValue, -5);
  int grey = 0;
  for (int y = 0; y < 400; ++y) grey += chart.at(300, y) == 0x808080;
  // Column 300 has no grey pixel: with a low below zero there are no growth lines, since
  // GrowthLineValues gives none for a low of 0 or less.
  EXPECT_EQ(grey, 0);

  chart.drawer().SetLogarithmicCoor(true);  // the log axis starts at its floor: lines, but a bounded number
  chart.drawer().GetPriceMapper()->Get_MinValue(&minValue);
  // The log axis clamps the low of -5 to its floor of 0.00001.
  EXPECT_FLOAT_EQ(minValue, 0.00001f);
  EXPECT_EQ(chart.drawer().GetCoordinateLine(), kclGrowth);
}

TEST(CommonKlineDrawer, DetachingTheCanvasClearsItsLayers) {
  const auto dates = Weekdays(20240102, 20);
  Chart chart(dates, records(dates), 20);
  EXPECT_EQ(chart.pane.Layers().GetLayerCount(), 5);
  chart.drawer().Set_qxCanavs(nullptr);
  // Detaching drops all 5 layers.
  EXPECT_EQ(chart.pane.Layers().GetLayerCount(), 0);
  chart.drawer().SetCrossPosition({10, 10});  // without a canvas: nothing to move
  chart.drawer().Set_qxCanavs(&chart.pane.Layers());
  EXPECT_EQ(chart.pane.Layers().GetLayerCount(), 5);
  // Reattaching builds the 5 layers again, with layer 0 over the whole 600 by 400 buffer.
  EXPECT_TRUE(IsEqualBounds(chart.layer(0).Get_Bounds(), QX2Bounds(0, 0, 600, 400)));
}

TEST(CrossLayer, LinesLeaveTheirLastPixel) {
  auto canvas = qxcom::ComPtr<Tqx2DrawCanvas>(new Tqx2DrawCanvas);
  canvas->Set_BackgroundColor(kBlack);
  auto horizontal = qxcom::ComPtr<TCrossLayerEvent>(new TCrossLayerEvent);
  auto vertical = qxcom::ComPtr<TCrossLayerEvent>(new TCrossLayerEvent);
  canvas->NewLayer(0, horizontal.get())->Set_Bounds(QX2Bounds(0, 10, 300, 1));
  canvas->NewLayer(1, vertical.get())->Set_Bounds(QX2Bounds(10, 0, 1, 200));
  const QImage& h = *horizontal->GetInternalLayerPic();
  // A line stops one pixel short of its length: the 300-wide line is white up to x 298, and the
  // 200-high one up to y 198.
  EXPECT_EQ(qxui::fromQColor(h.pixel(0, 0)), kWhite);
  EXPECT_EQ(qxui::fromQColor(h.pixel(298, 0)), kWhite);
  EXPECT_EQ(qxui::fromQColor(h.pixel(299, 0)), kBlack);
  const QImage& v = *vertical->GetInternalLayerPic();
  EXPECT_EQ(qxui::fromQColor(v.pixel(0, 198)), kWhite);
  EXPECT_EQ(qxui::fromQColor(v.pixel(0, 199)), kBlack);
  canvas->ClearLayers();
}

TEST(HotValueLayer, AnEmptyTextLeavesTheBackground) {
  auto drawer = qxcom::ComPtr<TqxCommonKlineDrawer>(new TqxCommonKlineDrawer(QFont(), QFont(), QFont()));
  auto canvas = qxcom::ComPtr<Tqx2DrawCanvas>(new Tqx2DrawCanvas);
  canvas->Set_BackgroundColor(0x123456);
  auto label = qxcom::ComPtr<TKlineDrawItemHotValue>(new TKlineDrawItemHotValue(drawer.get()));
  canvas->NewLayer(0, label.get())->Set_Bounds(QX2Bounds(0, 0, 30, 12));
  const QImage& picture = *label->GetInternalLayerPic();
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 30; ++x) ASSERT_EQ(qxui::fromQColor(picture.pixel(x, y)), 0x123456);
  canvas->ClearLayers();
}

// ---- data adapters ----

TEST(CommonKlineData, RecordsAlongTheDateServer) {
  auto server = qxcom::ComPtr<FakeDateServer>(new FakeDateServer);
  server->Set_PageSize(60);
  const auto dates = Weekdays(20230102, 250);
  server->Load(dates);
  auto data = qxcom::ComPtr<TqxCommonKlineData>(new TqxCommonKlineData);
  data->Set_DateServer(server.get());

  int32_t count = 0, state = -1, index = 0;
  data->Get_Count(&count);
  EXPECT_EQ(count, 250);
  data->Get_StateAt(0, &state);
  // Before any record is set, every slot reports a state of 3.
  EXPECT_EQ(state, 3);
  data->GetDateIndex(dates[10], &index);
  // A date has no index until its slot holds a record.
  EXPECT_EQ(index, -1);

  data->SetKlineData(10, 12, 10, 9, 11, 1000);
  data->Get_StateAt(10, &state);
  // Setting a record at 10 turns that slot's state to 0 and makes its date findable.
  EXPECT_EQ(state, 0);
  data->GetDateIndex(dates[10], &index);
  EXPECT_EQ(index, 10);
  data->GetDateIndex(20991231, &index);
  EXPECT_EQ(index, -1);
  struct Case {
    int32_t index;
    float lastClose;
  } cases[] = {{12, 11}, {10, 11}, {11, 11}};
  // Only index 10 holds a record, yet 11 and 12 also report its last close of 11.
  for (const Case& c : cases) {
    float v = 0;
    ASSERT_EQ(data->Get_LastCloseAt(c.index, &v), S_OK);
    EXPECT_EQ(v, c.lastClose) << c.index;
  }
  float high = 0;
  data->Get_HighAt(10, &high);
  EXPECT_EQ(high, 12);
  int32_t date = 0;
  data->Get_DateAt(10, &date);
  EXPECT_EQ(date, dates[10]);
  // 250 is one past the last date.
  EXPECT_NE(data->Get_DateAt(250, &date), S_OK);
  VARIANT list;
  data->Get_TradeDateList(&list);
  // Both list getters return no array: one gives an empty VARIANT, the other a null one.
  EXPECT_EQ(list.vt, VT_EMPTY);
  data->Get_StockIDList(&list);
  EXPECT_EQ(list.vt, VT_NULL);

  auto noServer = qxcom::ComPtr<TqxCommonKlineData>(new TqxCommonKlineData);
  // Without a date server, there is no date to read and no index to find.
  EXPECT_NE(noServer->Get_DateAt(0, &date), S_OK);
  noServer->GetDateIndex(dates[0], &index);
  EXPECT_EQ(index, -1);
}

TEST(ValueEnumByDateServer, AWindowOnTheVisibleRange) {
  auto server = qxcom::ComPtr<FakeDateServer>(new FakeDateServer);
  server->Set_PageSize(60);
  server->Load(Weekdays(20230102, 250));
  // With 250 dates and a page of 60, the range starts at 190..249; moving it by -90 gives
  // 100..159.
  server->MoveRange(-(249 - 159));  // range 100 .. 159
  Tqx2Values values(250);
  for (size_t i = 0; i < values.size(); ++i) values[i] = float(i);
  auto source = qxcom::ComPtr<Tqx2ValueEnumImpl>(new Tqx2ValueEnumImpl(values, 0));
  auto window = qxcom::ComPtr<Tqx2ValueEnumByDateServer>(new Tqx2ValueEnumByDateServer(server.get(), source.get()));
  float item = 0, min = 0, max = 0;
  // The window's item 0 is source value 100, and min and max cover only the visible 100..159.
  window->Get_Item(0, &item);
  EXPECT_EQ(item, 100);
  window->Get_Min(&min);
  window->Get_Max(&max);
  EXPECT_EQ(min, 100);
  EXPECT_EQ(max, 159);
  server->Set_PageSize(300);  // more than the dates: the range is shorter than the page
  int32_t count = 0;
  window->Get_Count(&count);
  // Count follows the page size, 300, not the 250 dates.
  EXPECT_EQ(count, 300);

  auto sparse = qxcom::ComPtr<Tqx2ValueEnumImpl>(new Tqx2ValueEnumImpl);
  sparse->InitValues(250, VARIANT_FALSE, 0);
  auto emptyWindow =
      qxcom::ComPtr<Tqx2ValueEnumByDateServer>(new Tqx2ValueEnumByDateServer(server.get(), sparse.get()));
  VARIANT_BOOL hasValues = VARIANT_TRUE;
  ASSERT_EQ(emptyWindow->Get_Empty(&hasValues), S_OK);
  EXPECT_FALSE(hasValues);
  emptyWindow->Get_Min(&min);
  // This source, set up by InitValues(250, VARIANT_FALSE, 0), reports VARIANT_FALSE from Get_Empty
  // and a min of 0.
  EXPECT_EQ(min, 0);
}

// ---- what a user sees ----

TEST(CommonKlineScreenshot, A250DaySeries) {
  const auto dates = Weekdays(20230102, 260);
  auto series = GenerateSeries(dates, 2024, 12.5f);
  // With a page of 250 over 260 dates, this suspended day is in view.
  series[200].State = 1;
  Chart chart(dates, series, 250, 1000, 600);
  chart.drawer().StockCode = QStringLiteral("600000");
  chart.drawer().StockName = QStringLiteral("示例股票");
  chart.drawer().SetKlineCoordinateLine(kclGoldenSection);
  // The later call wins, so the shot shows growth lines.
  chart.drawer().SetKlineCoordinateLine(kclGrowth);
  chart.pane.resize(1000, 600);
  chart.pane.show();
  chart.drawer().SetMousePosition({700, 250});
  const QImage shot = chart.pane.grab().toImage();
  int red = 0, green = 0;
  for (int y = 0; y < shot.height(); y += 2)
    for (int x = 0; x < shot.width(); x += 2) {
      // Sampling every second column and row gives 500 by 300 = 150000 samples, of which more than
      // 500 must be red and more than 500 lime.
      const auto c = qxui::fromQColor(QColor::fromRgb(shot.pixel(x, y)));
      red += c == kRed;
      green += c == kLime;
    }
  EXPECT_GT(red, 500);
  EXPECT_GT(green, 500);
  const QString folder = qxtest::screenshotFolder();
  // The shot is also saved for viewing, and a failed save fails the test.
  EXPECT_TRUE(shot.save(folder + QStringLiteral("/common_kline_250.png")));
}

}  // namespace
