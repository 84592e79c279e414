// The K-line window's candlestick drawer over a store read through the quote
// module's enumerator: layout, adjustment modes, markers, the range, the
// cursor, and the layers as pixels of the composed canvas.

#include "plugins/chart/un_KlineDrawer2.h"
#include "tests/plugins/chart/chart_store.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFontMetrics>

namespace {

using namespace chart_test;

// Pixel checks compare against these values for exact equality, so only pixels drawn in exactly
// that colour count; anti-aliased text needs countTint instead.
constexpr qxui::TColor kBlack = 0x000000, kRed = 0x0000FF, kLime = 0x00FF00, kFuchsia = 0xFF00FF, kYellow = 0x00FFFF,
                       kAqua = 0xFFFF00, kWhite = 0xFFFFFF;

using KlineDrawer2Test = ChartStoreTest;

// Calls any float getter of the enumerator through a member pointer; a result other than S_OK is
// recorded as a non-fatal failure and the helper then returns 0, so the test goes on with a wrong
// value rather than stopping.
float ask(IQuoteEnum& q, HRESULT (IQuoteEnum::*getter)(int32_t, float*), int32_t index) {
  float v = 0;
  EXPECT_EQ(S_OK, (q.*getter)(index, &v));
  return v;
}

// Value-to-pixel lookup through whichever mapper is passed (price or amount); 0 on failure, after
// a non-fatal expectation.
int32_t posOf(Iqx2ValuePosMapper& mapper, float v) {
  int32_t p = 0;
  EXPECT_EQ(S_OK, mapper.GetPos(v, &p));
  return p;
}

// Slot numbers are relative to the server's range start: callers pass the record's calendar
// position minus Get_RangeStart.
int32_t slotX(TqxKlineDrawer2& drawer, int32_t slot) {
  int32_t x = 0;
  EXPECT_EQ(S_OK, drawer.GetDateMapper().GetPos(slot, &x));
  return x;
}

// Reads one integer property of the fake date server, such as the range start, through a member
// pointer.
int32_t serverValue(FakeDateServer& server, HRESULT (FakeDateServer::*getter)(int32_t*)) {
  int32_t v = 0;
  EXPECT_EQ(S_OK, (server.*getter)(&v));
  return v;
}

// Counts exact matches over the whole area; the area must lie inside the image, since every pixel
// in it is read.
int countColour(const QImage& image, const Tqx2Bounds& area, qxui::TColor colour) {
  int n = 0;
  for (int y = area.Top; y < area.Top + area.Height; ++y)
    for (int x = area.Left; x < area.Left + area.Width; ++x) n += Chart::At(image, x, y) == colour;
  return n;
}

// Pixels of text drawn in the colour (its anti-aliased edges aside).
int countTint(const QImage& image, const Tqx2Bounds& area, qxui::TColor colour) {
  // Each channel may differ by up to 99, so a glyph's solid core counts but faint edge pixels and
  // the black background do not; with a wanted channel of 255, a pixel at 150 counts and one at
  // 127 does not.
  const QColor want = qxui::toQColor(colour);
  int n = 0;
  for (int y = area.Top; y < area.Top + area.Height; ++y)
    for (int x = area.Left; x < area.Left + area.Width; ++x) {
      const QColor c = QColor::fromRgb(image.pixel(x, y));
      n += std::abs(c.red() - want.red()) < 100 && std::abs(c.green() - want.green()) < 100 &&
           std::abs(c.blue() - want.blue()) < 100;
    }
  return n;
}

// Bands stack from the top as 16 + 22 + 16 = 54 pixels, with the value column 50 wide on the left.
// The rest is split between candles and the amount pane, and the cases show how: 8 free pixels
// give the amount pane nothing, 9 and 11 give it 8, 12 gives 9, and 100 gives 31.
TEST(KlineDrawer2Layout, BandsAndTheAmountPaneHeight) {
  const struct { int32_t free, volume; } cases[] = {{8, 0}, {9, 8}, {11, 8}, {12, 9}, {100, 31}};
  for (const auto& c : cases) {
    const auto l = TKlineDrawer2Layout::Compute(QX2Bounds(0, 0, 600, 54 + c.free), 14, 50, 22);
    EXPECT_TRUE(IsEqualBounds(QX2Bounds(0, 0, 600, 16), l.TopDate));
    EXPECT_TRUE(IsEqualBounds(QX2Bounds(0, 16, 600, 22), l.Name));
    EXPECT_TRUE(IsEqualBounds(QX2Bounds(0, 38, 600, 16), l.Right));
    EXPECT_TRUE(IsEqualBounds(QX2Bounds(0, 54, 50, c.free), l.Value));
    EXPECT_TRUE(IsEqualBounds(QX2Bounds(50, 54, 550, c.free - c.volume), l.Kline)) << "free " << c.free;
    EXPECT_TRUE(IsEqualBounds(QX2Bounds(50, 54 + c.free - c.volume, 550, c.volume), l.Volume)) << "free " << c.free;
  }
}

// Resizing the canvas relayouts the drawer. The amount mapper's low end always sits on the pane's
// bottom row; its high end gets 8 pixels of headroom in a tall pane but none in a 10-pixel pane,
// where every pixel is needed.
TEST_F(KlineDrawer2Test, ASmallAmountPaneIsScaledOverItsWholeHeight) {
  const auto records = GeneratedSeries(60, 1);
  const auto calendar = CalendarOf(records);
  Chart chart(prepare(records, calendar).get(), calendar, 40);
  const int32_t top = chart.Drawer.GetLayout().Value.Top;
  for (const auto& [free, headroom] : {std::pair{10, 0}, std::pair{200, 8}}) {
    chart.Canvas->Set_CanvasBounds(QX2Bounds(0, 0, 800, top + free));
    const Tqx2Bounds volume = chart.Drawer.GetLayout().Volume;
    int32_t minPos = 0, maxPos = 0;
    chart.Drawer.GetVolumeMapper().Get_MinPos(&minPos);
    chart.Drawer.GetVolumeMapper().Get_MaxPos(&maxPos);
    EXPECT_EQ(volume.Top + volume.Height, minPos);
    EXPECT_EQ(volume.Top + headroom, maxPos) << "free height " << free;
  }
}

// Factors 1.25, 2 and 4 on three days: a raw 10 on day 1 becomes 10 × 2 / 1.25 = 16 at the first
// day's level and 10 × 2 / 4 = 5 at the last day's. Every from/to pair, same-mode ones included,
// must agree with this table.
TEST_F(KlineDrawer2Test, TransferValueBetweenAdjustmentModes) {
  std::vector<DayQuote> records = GeneratedSeries(3, 2);
  const float factors[] = {1.25f, 2, 4};
  for (size_t i = 0; i < 3; ++i) records[i].TotalDR = factors[i];
  const auto calendar = CalendarOf(records);
  Chart chart(prepare(records, calendar).get(), calendar, 10);
  // Raw 10 on the middle day is shown as 16 from the first day's level, 5 from the last's.
  const std::pair<TKlineDRMode, float> shown[] = {{kdmNone, 10}, {kdmFirstDay, 16}, {kdmLastDay, 5}};
  // Index 1 is the record index of the middle day, not a calendar date.
  for (const auto& [from, fromValue] : shown)
    for (const auto& [to, toValue] : shown)
      EXPECT_FLOAT_EQ(toValue, chart.Drawer.TransferValue(from, to, 1, fromValue)) << int(from) << " -> " << int(to);
  // With no record at index 99 there is no factor, and the value passes through unchanged.
  EXPECT_FLOAT_EQ(7, chart.Drawer.TransferValue(kdmNone, kdmLastDay, 99, 7)) << "a date without a record";
  // The candles show the same prices.
  chart.Drawer.SetKlineDRMode(kdmFirstDay);
  // In first-day mode the base is the first record's factor.
  EXPECT_FLOAT_EQ(1.25f, chart.Drawer.GetDRBase());
  Tqx2KlineData bar{};
  qxcom::ComPtr<TqxKlineDrawer2Bars> bars(new TqxKlineDrawer2Bars(chart.Drawer));
  // Turns record index 1 into a slot of the bar collection by taking off the range start.
  const int32_t slot = 1 - serverValue(*chart.Server, &FakeDateServer::Get_RangeStart);
  ASSERT_EQ(S_OK, bars->Get_Item(slot, &bar));
  // The bar's close is scaled the same way as TransferValue scales it on the next line, so the
  // candles and the conversion cannot drift apart.
  EXPECT_FLOAT_EQ(records[1].close * 2 / 1.25f, bar.Close);
  EXPECT_FLOAT_EQ(chart.Drawer.TransferValue(kdmNone, kdmFirstDay, 1, records[1].close), bar.Close);
}

// The price range must skip suspended days: expected extremes come only from TradeDays within the
// last 80 calendar dates, scaled to the last record's factor.
TEST_F(KlineDrawer2Test, TheRangeSkipsDaysWithoutTrading) {
  const auto records = GeneratedSeries(150, 4);
  const auto calendar = CalendarOf(records);
  // Without a suspension in the series the test would pass even if suspended days were counted.
  ASSERT_GT(records.size(), TradeDays(records).size()) << "the series has suspensions";
  Chart chart(prepare(records, calendar).get(), calendar, 80);
  float low = 1e30f, high = 0;
  const float base = records.back().TotalDR;
  for (const DayQuote& q : TradeDays(records))
    if (q.date >= calendar[calendar.size() - 80]) {
      // Computed in double and rounded once to float so the result matches the drawer's value for
      // EXPECT_FLOAT_EQ.
      low = std::min(low, float(double(q.low) * q.TotalDR / base));
      high = std::max(high, float(double(q.high) * q.TotalDR / base));
    }
  ASSERT_TRUE(chart.Drawer.GetRangeValid());
  EXPECT_FLOAT_EQ(low, chart.Drawer.GetMinPrice());
  EXPECT_FLOAT_EQ(high, chart.Drawer.GetMaxPrice());
}

// The visible records are read once per range: new records over the same
// range (the day with the highest high now suspended) must not be seen
// through the old ones.
TEST_F(KlineDrawer2Test, NewRecordsOverTheSameRangeReplaceTheVisibleOnes) {
  // The range is computed once over the first records; the copy differs only in one visible day,
  // so a drawer that kept its old visible records would still report that day's high.
  const auto first = GeneratedSeries(150, 4);
  const auto calendar = CalendarOf(first);
  const int32_t visibleFrom = calendar[calendar.size() - 80];
  Chart chart(prepare(first, calendar).get(), calendar, 80);
  ASSERT_TRUE(chart.Drawer.GetRangeValid());
  auto second = first;
  auto highest = second.end();
  for (auto q = second.begin(); q != second.end(); ++q)
    if (q->date >= visibleFrom && q->state != 1 && (highest == second.end() || q->high > highest->high)) highest = q;
  ASSERT_NE(highest, second.end());
  highest->state = 1;
  // Same calendar and page size: only the enumerator changes, so the range itself does not move.
  chart.Drawer.Set_QuoteEnum(prepare(second, calendar).get());
  float low = 1e30f, high = 0;
  const float base = second.back().TotalDR;
  for (const DayQuote& q : TradeDays(second))
    if (q.date >= visibleFrom) {
      low = std::min(low, float(double(q.low) * q.TotalDR / base));
      high = std::max(high, float(double(q.high) * q.TotalDR / base));
    }
  float min = 0, max = 0, amount = 0;
  ASSERT_TRUE(chart.Drawer.GetCurrentRangeMinMax(min, max, amount));
  EXPECT_FLOAT_EQ(low, min);
  EXPECT_FLOAT_EQ(high, max);
}

// Event dates that are not trading days for this stock move to the next day it trades: a weekend
// date to the Monday, a suspended date to the resumption date, and a date after the last record to
// 99999999.
TEST_F(KlineDrawer2Test, MarkersShowOnTheNextTradeDay) {
  const auto records = GeneratedSeries(120, 5);
  const auto calendar = CalendarOf(records);
  // A date the stock did not trade on (suspended), a Saturday, and a date after the last record.
  int32_t suspended = 0, resumed = 0;
  // Starts at 1 so a record exists before the resumed one; the calendar day just before the
  // resumption date is a day the stock did not trade.
  for (size_t i = 1; i < records.size() && !suspended; ++i)
    if (records[i].state == 4) {
      resumed = records[i].date;
      suspended = *(std::lower_bound(calendar.begin(), calendar.end(), resumed) - 1);
    }
  ASSERT_NE(0, suspended);
  const int32_t saturday = 20100306, monday = 20100308;
  ASSERT_TRUE(std::binary_search(calendar.begin(), calendar.end(), monday));
  const std::vector<RightInfo> rights = {RightEvent(saturday, false), RightEvent(suspended, true),
                                         RightEvent(calendar.back() + 1, false)};
  std::vector<RightInfo> sorted = rights;
  // Markers are reported in event order, so the expected list is built from the events sorted by
  // date.
  std::sort(sorted.begin(), sorted.end(), [](auto& a, auto& b) { return a.date < b.date; });
  Chart chart(prepare(records, calendar, sorted).get(), calendar, 120);
  std::vector<int32_t> expected;
  for (const RightInfo& r : sorted)
    expected.push_back(r.date == saturday ? monday : r.date == suspended ? resumed : 99999999);
  EXPECT_EQ(expected, chart.Drawer.GetMarkerDates());

  const Tqx2Bounds band = chart.Drawer.GetLayout().Right;
  const int32_t start = serverValue(*chart.Server, &FakeDateServer::Get_RangeStart);
  auto slotOf = [&](int32_t date) {
    return int32_t(std::lower_bound(calendar.begin(), calendar.end(), date) - calendar.begin()) - start;
  };
  // A marker letter's box is the width of "G" in the axis font, centred on the slot's x.
  const int32_t w = QFontMetrics(AxisFont().Font).horizontalAdvance(QStringLiteral("G"));
  auto letterBox = [&](int32_t date) {
    const int32_t x = slotX(chart.Drawer, slotOf(date));
    return QX2Bounds(x - w / 2, band.Top, w, band.Height);
  };
  QImage image = chart.Render();
  // The event placed on the suspended date is drawn fuchsia at the resumption date, the one on the
  // weekend red at the Monday, and none is yellow until hovered.
  EXPECT_GT(countTint(image, letterBox(resumed), kFuchsia), 5) << "a bonus event: G";
  EXPECT_GT(countTint(image, letterBox(monday), kRed), 5) << "a cash event: S";
  EXPECT_EQ(0, countTint(image, QX2Bounds(0, band.Top, 800, band.Height), kYellow));

  const QxQuoteRecord* clicked = nullptr;
  chart.Drawer.SetOnMarkerClick([&](TqxKlineDrawer2*, const QxQuoteRecord* marker) { clicked = marker; });
  const int32_t x = slotX(chart.Drawer, slotOf(monday));
  // One letter width to the right misses the hit box, so no click is reported.
  chart.Drawer.SetMousePosition({x + w, band.Top + band.Height / 2});
  chart.Drawer.ClickMarker();
  EXPECT_EQ(nullptr, clicked) << "beside the letter";
  chart.Drawer.SetMousePosition({x, band.Top + band.Height / 2});
  chart.Drawer.ClickMarker();
  ASSERT_NE(nullptr, clicked);
  // The marker handed back is the stored event, which keeps its own weekend date though it is
  // drawn on the Monday.
  EXPECT_EQ(saturday, reinterpret_cast<const RightInfo*>(clicked)->date);
  image = chart.Render();
  // The hovered letter is redrawn yellow on the next render.
  EXPECT_GT(countTint(image, letterBox(monday), kYellow), 5) << "the letter under the mouse";
}

TEST_F(KlineDrawer2Test, CandlesAmountBarsAndAveragesAtTheirPixels) {
  auto records = GeneratedSeries(200, 6);
  // A flat day at its previous close: a falling candle, a rising amount bar.
  DayQuote& flat = records[190];
  flat.state = 0;
  flat.open = flat.close = flat.prevClose = flat.high = flat.low = 10;
  flat.volume = flat.TQ * 0.05f;
  flat.amount = flat.volume * flat.close;
  const auto calendar = CalendarOf(records);
  const auto quotes = prepare(records, calendar);
  Chart chart(quotes.get(), calendar, 100, 900, 560);
  const QImage image = chart.Render();
  const int32_t start = serverValue(*chart.Server, &FakeDateServer::Get_RangeStart);
  const Tqx2Bounds volume = chart.Drawer.GetLayout().Volume;
  int checkedRising = 0, checkedFalling = 0, gaps = 0, flatSeen = 0;
  // Walks every slot of the 100-day page; a negative quote index marks a calendar day without
  // trading.
  for (int32_t slot = 0; slot < 100; ++slot) {
    const int32_t q = chart.Drawer.GetQuoteIndex(start + slot);
    const int32_t x = slotX(chart.Drawer, slot);
    if (q < 0) {
      // Nothing is drawn for a day without trading, and both average lines break there.
      ++gaps;
      // A one-pixel column at the slot's x through the amount pane must hold no bar and no average
      // line.
      const Tqx2Bounds column = QX2Bounds(x, volume.Top, 1, volume.Height);
      EXPECT_EQ(0, countColour(image, column, kYellow) + countColour(image, column, kAqua)) << "slot " << slot;
      EXPECT_EQ(0, countColour(image, column, kRed) + countColour(image, column, kLime)) << "slot " << slot;
      continue;
    }
    const float open = ask(*quotes, &IQuoteEnum::Get_OpenAt, q), close = ask(*quotes, &IQuoteEnum::Get_CloseAt, q);
    const float last = ask(*quotes, &IQuoteEnum::Get_LastCloseAt, q);
    // Only bodies taller than 2% of the close are sampled, so the middle pixel lies inside the
    // body and not on an edge.
    if (std::fabs(close - open) > 0.02f * close) {
      const float middle = chart.Drawer.AdjustedPrice((open + close) / 2, q);
      EXPECT_EQ(close > open ? kRed : kLime, Chart::At(image, x, posOf(chart.Drawer.GetValueMapper(), middle)))
          << "candle of slot " << slot;
      (close > open ? checkedRising : checkedFalling)++;
    }
    // Example: open 10, close 10, last close 10 gives a rising bar, while the candle itself is
    // lime.
    const bool barRising = close > open || (close == open && last <= close);
    if (ask(*quotes, &IQuoteEnum::Get_AmountAt, q) > 0) {  // no amount: the bar lies on the pane's lower edge
      EXPECT_EQ(barRising ? kRed : kLime, Chart::At(image, x, volume.Top + volume.Height - 1))
          << "bar of slot " << slot;
    }
    // Relies on quote indexes matching positions in the record vector.
    if (records[size_t(q)].date == flat.date) {
      EXPECT_EQ(kLime, Chart::At(image, x, posOf(chart.Drawer.GetValueMapper(), chart.Drawer.AdjustedPrice(close, q))))
          << "the flat candle";
      EXPECT_EQ(kRed, Chart::At(image, x, volume.Top + volume.Height - 1)) << "the flat day's amount bar";
      ++flatSeen;
    }
  }
  // Exactly one hit proves the flat day lies inside the visible page.
  EXPECT_EQ(1, flatSeen);
  EXPECT_GT(gaps, 0);
  EXPECT_GT(checkedRising, 5);
  EXPECT_GT(checkedFalling, 5);
  EXPECT_GT(countColour(image, volume, kYellow), 50) << "six-day average";
  EXPECT_GT(countColour(image, volume, kAqua), 50) << "eleven-day average";
}

TEST_F(KlineDrawer2Test, TheNewestDateLabelEndsAtTheRightEdge) {
  const auto records = GeneratedSeries(60, 7);
  const auto calendar = CalendarOf(records);
  // 60 days on a 200-slot page leave the right part of the pane empty.
  Chart chart(prepare(records, calendar).get(), calendar, 200);  // the dates fill only part of the page
  const QImage image = chart.Render();
  const Tqx2Bounds band = chart.Drawer.GetLayout().TopDate;
  const int32_t lastSlotX = slotX(chart.Drawer, int32_t(calendar.size()) - 1);
  ASSERT_LT(lastSlotX, 500);
  // The newest slot lies more than 12 pixels left of the edge, so reaching the edge below shows
  // the label is pushed to the right edge rather than centred on its slot.
  EXPECT_GT(800 - 12, lastSlotX);
  int rightmostText = 0;
  for (int x = 0; x < 800; ++x)
    if (countColour(image, QX2Bounds(x, band.Top, 1, band.Height), AxisFont().Color) +
            countColour(image, QX2Bounds(x, band.Top, 1, band.Height), kBlack) <
        band.Height)
      rightmostText = x;
  EXPECT_GE(rightmostText, 800 - 10) << "the label of the newest date";
}

// The cursor's date label stays whole inside the pane wherever the cursor
// is, on the newest date too: the text keeps a column of the label's colour
// at either end, and the label covers the date band's labels below it.
TEST_F(KlineDrawer2Test, TheCursorsDateLabelStaysWholeInsideThePane) {
  const auto records = GeneratedSeries(80, 8);
  const auto calendar = CalendarOf(records);
  Chart chart(prepare(records, calendar).get(), calendar, 60);
  // First, middle and last slot of the 60-slot page: the label must be shifted inward at either
  // end.
  for (const int32_t cursor : {0, 30, 59}) {
    chart.Server->Set_Cursor(cursor);
    const QImage image = chart.Render();
    // Layer 7 holds the cursor's date label.
    const Tqx2Bounds label = chart.Canvas->GetLayerObject(7)->Get_Bounds();
    ASSERT_FALSE(chart.Drawer.GetHotDateText().isEmpty()) << cursor;
    EXPECT_GE(label.Left, 0) << cursor;
    EXPECT_LT(label.Left + label.Width, image.width()) << cursor;
    for (const int32_t x : {label.Left, label.Left + label.Width - 1})
      EXPECT_EQ(label.Height, countColour(image, QX2Bounds(x, label.Top, 1, label.Height), chart.Drawer.HotBackColor))
          << cursor << " at " << x;
    EXPECT_GT(countTint(image, label, HotFont().Color), 20) << cursor << ": the text";
  }
  // On the newest date it covers the band's newest label: nothing of it peeks out on the right.
  const QImage image = chart.Render();
  const Tqx2Bounds label = chart.Canvas->GetLayerObject(7)->Get_Bounds();
  const int32_t right = label.Left + label.Width;
  EXPECT_EQ((image.width() - right) * label.Height,
            countColour(image, QX2Bounds(right, label.Top, image.width() - right, label.Height), kBlack));
}

TEST_F(KlineDrawer2Test, TheCrossAndTheHotValue) {
  const auto records = GeneratedSeries(80, 8);
  const auto calendar = CalendarOf(records);
  Chart chart(prepare(records, calendar).get(), calendar, 60);
  const TKlineDrawer2Layout l = chart.Drawer.GetLayout();
  // Layer 10 carries the vertical line, layer 9 the horizontal one.
  auto* vertical = chart.Canvas->GetLayerObject(10);
  auto* horizontal = chart.Canvas->GetLayerObject(9);
  const int32_t y = l.Kline.Top + l.Kline.Height / 2;
  // A cross exactly on the candle area's right edge still counts as inside for the vertical line.
  chart.Drawer.SetCrossPosition({l.Kline.Left + l.Kline.Width, y});
  EXPECT_TRUE(vertical->Get_LayerVisible()) << "the right edge still shows the vertical line";
  EXPECT_EQ(l.Kline.Left + l.Kline.Width, vertical->Get_Bounds().Left);
  EXPECT_TRUE(horizontal->Get_LayerVisible());
  float value = 0;
  chart.Drawer.GetValueMapper().GetValue(y, &value);
  // In the candle pane the hot value has no decimals; in the amount pane, one.
  EXPECT_EQ(QString::fromStdU16String(FloatToString(value, 0)), chart.Drawer.GetHotValueText());
  const int32_t amountY = l.Volume.Top + l.Volume.Height - 2;
  chart.Drawer.SetCrossPosition({l.Kline.Left + 5, amountY});
  chart.Drawer.GetVolumeMapper().GetValue(amountY, &value);
  EXPECT_EQ(QString::fromStdU16String(FloatToString(value, 1)), chart.Drawer.GetHotValueText());
  const QImage image = chart.Render();
  EXPECT_EQ(kWhite, Chart::At(image, l.Kline.Left + 5, l.Kline.Top + 3)) << "the vertical line";
  // The hot value label sits in the value column at the cross's height.
  EXPECT_EQ(chart.Drawer.HotBackColor, Chart::At(image, l.Value.Width - 2, amountY)) << "the hot value label";
  // Left of the candle area and in the date band, both lines hide, the text clears and layer 8
  // hides too.
  chart.Drawer.SetCrossPosition({l.Kline.Left - 5, l.TopDate.Top + 1});
  EXPECT_FALSE(vertical->Get_LayerVisible());
  EXPECT_FALSE(horizontal->Get_LayerVisible());
  EXPECT_TRUE(chart.Drawer.GetHotValueText().isEmpty());
  EXPECT_FALSE(chart.Canvas->GetLayerObject(8)->Get_LayerVisible());
}

TEST_F(KlineDrawer2Test, ANegativeLowDrawsNoGrowthLines) {
  const auto records = GeneratedSeries(40, 9);
  const auto calendar = CalendarOf(records);
  Chart chart(prepare(records, calendar).get(), calendar, 30);
  chart.Drawer.SetLogarithmicCoor(false);
  // Forces a range from -5 to 40 on a linear scale, a low that growth lines cannot start from.
  chart.Drawer.OnCalcRangeMinMax = [](TqxKlineDrawer2*, float& min, float& max, float& amount, bool& valid) {
    min = -5;
    max = 40;
    amount = 1e6f;
    valid = true;
  };
  chart.Drawer.DoRangeMoved();  // ends: no endless growth-line loop
  const QImage image = chart.Render();
  // No value labels at all in the value column for this range.
  EXPECT_EQ(0, countTint(image, chart.Drawer.GetLayout().Value, AxisFont().Color)) << "no value labels";
  // Golden-section lines do not depend on a positive low, so their labels appear.
  chart.Drawer.SetKlineCoordinateLine(kclGoldenSection);
  EXPECT_GT(countTint(chart.Render(), chart.Drawer.GetLayout().Value, AxisFont().Color), 20)
      << "five golden-section labels";
}

}  // namespace
