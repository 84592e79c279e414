// The K-line window on a quote store made by the test: its settings, report
// quarters, chip figures, the quarter and cost panes drawn to images, the MAC
// lines, and the mouse on the real widget.

#include "plugins/chart/frm_KLine.h"
#include "plugins/chart/un_KlineForecastPanes.h"
#include "plugins/chart/un_KlineIndexQuotePane.h"
#include "qx2base/interfaces/QuoteRecords.h"
#include "quote/com/COMIndexCache.h"
#include "quote/com/COMIndexFactory.h"
#include "plugins/chart/un_UserDrawPainter.h"
#include "plugins/tools/un_qx2DateServer.h"
#include "tests/fakes/hang_guard.h"
#include "tests/fakes/screenshot_folder.h"
#include "tests/plugins/chart/browser_host.h"
#include "tests/plugins/chart/kline_window_fakes.h"
#include "tests/plugins/chart/kline_window_fixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <thread>
#include <utility>

namespace {

using namespace chart_test;

void doubleClick(QWidget& target) { sendMouse(target, QEvent::MouseButtonDblClick, {10, 10}); }

TEST(KlineSettings, StoredValuesAreClampedAsTheWindowApplies) {
  struct Case {
    const char* key;
    QVariant stored;
    int frameWidth;
    double ratio;
    int rightWidth;
    int visible;
  };
  const TKlineSettings defaults{0.4, 263, 2, {"A", "b", "C", "D"}};
  const Case cases[] = {
      {"LastPercent", 5, 800, 0.4, 263, 2},     {"LastPercent", 9500, 800, 0.4, 263, 2},
      {"LastPercent", 2500, 800, 0.25, 263, 2}, {"RightWidth", 20, 800, 0.4, 260, 2},
      {"RightWidth", 250, 400, 0.4, 260, 2},    {"RightWidth", 200, 400, 0.4, 200, 2},
      {"index.count", 0, 800, 0.4, 263, 1},     {"index.count", 4, 800, 0.4, 263, 3},
  };
  for (const Case& c : cases) {
    const qxcom::ComPtr<FakeSection> section(new FakeSection);
    section->Values[QString::fromLatin1(c.key)] = c.stored;
    const TKlineSettings read = ReadKlineSettings(*section, c.frameWidth, defaults);
    EXPECT_DOUBLE_EQ(c.ratio, read.IndexPaneRatio) << c.key << " " << c.stored.toInt();
    EXPECT_EQ(c.rightWidth, read.RightWidth) << c.key << " " << c.stored.toInt();
    EXPECT_EQ(c.visible, read.VisibleIndexCount) << c.key << " " << c.stored.toInt();
  }
}

TEST(KlineSettings, StoredNamesComeFirstMatchedWithoutCase) {
  const qxcom::ComPtr<FakeSection> section(new FakeSection);
  section->Values = {{"index.count", 2}, {"index.0", "d"}, {"index.1", "B"}};
  const TKlineSettings read = ReadKlineSettings(*section, 800, {0.4, 263, 2, {"A", "b", "C", "D"}});
  EXPECT_EQ((QStringList{"D", "b", "C", "A"}), read.IndexOrder);
  WriteKlineSettings(*section, read);
  EXPECT_EQ(4000, section->Values["LastPercent"].toInt());
  EXPECT_EQ("b", section->Values["index.1"].toString());
}

TEST(KlineReportQuarters, EightQuartersEndTwoBeforeTodaysAndSkipThoseBefore2004) {
  const TReportQuarters early = BuildReportQuarters(QDate(2005, 2, 10));
  const int32_t expectedEarly[] = {0, 0, 0, 0, 0, 20041, 20042, 20043};
  for (int i = 0; i < kReportQuarterCount; ++i) EXPECT_EQ(expectedEarly[i], early[size_t(i)].QuarterCode) << i;
  const TReportQuarters late = BuildReportQuarters(QDate(2026, 12, 14));
  EXPECT_EQ(20262, late[7].QuarterCode);
  EXPECT_EQ(20251, late[2].QuarterCode);
  EXPECT_EQ(20244, late[1].QuarterCode);
  EXPECT_EQ(20243, late[0].QuarterCode);
}

TEST_F(KlineWindowTest, LoadsTheStockAndShowsCandlesMacLinesCostAndQuarters) {
  const auto window = open(GeneratedSeries(400, 7));
  EXPECT_TRUE(hints_.isEmpty());
  EXPECT_EQ(QStringLiteral("600001 示例股票"), window->Caption());
  EXPECT_EQ(QStringLiteral("图线分析 600001 示例股票"), window->Title());
  ASSERT_NE(nullptr, window->DateServer());
  const QImage chart = render(window->KlinePane());
  // The MAC lines: yellow, fuchsia, green and blue on the candle layer.
  const QRect plot(60, 40, chart.width() - 120, chart.height() - 140);
  EXPECT_GT(count(chart, 0xFF0000, plot), 50);
  EXPECT_GT(count(chart, 0xFF00FF, plot), 50);
  EXPECT_TRUE(window->StatusLine().text().contains(QStringLiteral("收: ")));
  EXPECT_TRUE(window->StatusLine().text().contains(QStringLiteral("600001 示例股票")));
  // The cost pane: bins in red or fuchsia, the yellow comparison curve and price line.
  const QImage cost = render(window->CostPane());
  EXPECT_GT(count(cost, 0x0000FF) + count(cost, 0xFF00FF), 100);
  EXPECT_GT(count(cost, 0x00FFFF), cost.width());
  // Quarters with data from the finance figures; slots of a fourth quarter have none.
  const auto& quarters = window->State().Quarters;
  EXPECT_EQ(7, window->State().LastQuarterWithData);
  for (const auto& slot : quarters) EXPECT_EQ(slot.QuarterCode % 10 != 4, slot.HasData) << slot.QuarterCode;
}

TEST_F(KlineWindowTest, QuarterPaneDrawsZerosOnTheBaselinesAndLimitsWirTo50) {
  const auto window = open(GeneratedSeries(300, 3));
  TKlineWindowState& data = window->State();
  for (auto& slot : data.Quarters) slot = {20051, true, 0, 0};
  window->DoDatesReset();
  const QImage zeros = render(window->QuarterPane());
  // White dots on the lower baseline, red dots above the upper one.
  EXPECT_GT(count(zeros, 0xFFFFFF, QRect(0, zeros.height() / 2 + 20, zeros.width(), zeros.height() / 2 - 20)), 8);
  EXPECT_GT(count(zeros, 0x0000FF, QRect(0, 20, zeros.width(), zeros.height() / 2 - 20)), 8);
  for (auto& slot : data.Quarters) slot = {20051, true, 0, 0};
  data.Quarters[3].WIR = 80;
  window->DoDatesReset();
  // Scale S is limited to 50, so WIR 80 and 50 give the same picture.
  const QImage at80 = render(window->QuarterPane());
  data.Quarters[3].WIR = 50;
  window->DoDatesReset();
  EXPECT_EQ(at80, render(window->QuarterPane()));
}

TEST_F(KlineWindowTest, LeavingTheQuarterPaneShowsTheLatestQuarterWithData) {
  const auto window = open(GeneratedSeries(300, 3));
  TKlinePaintBox& pane = window->QuarterPane();
  sendMouse(pane, QEvent::MouseMove, QPoint(2, pane.height() / 2));
  EXPECT_EQ(0, window->State().SelectedQuarter);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&pane, &leave);
  EXPECT_EQ(-1, window->State().SelectedQuarter);
  const QImage labels = render(pane);
  // The ROE label shows the last slot's code in white and its value in yellow.
  EXPECT_GT(count(labels, 0x00FFFF, QRect(120, 0, pane.width() - 120, 20)), 5);
}

TEST_F(KlineWindowTest, DoubleClickOnTheCostPaneTogglesTheComparison) {
  const auto window = open(GeneratedSeries(300, 11));
  TKlinePaintBox& pane = window->CostPane();
  const QImage with = render(pane);
  doubleClick(pane);
  EXPECT_TRUE(window->State().CostCompareOff);
  const QImage without = render(pane);
  EXPECT_LT(count(without, 0x00FFFF), count(with, 0x00FFFF));
  doubleClick(pane);
  EXPECT_EQ(with, render(pane));
}

TEST(KlineCostPane, ChipSharesReadFromZeroToAHundred) {
  const std::pair<double, const char*> cases[] = {
      {12.214, "12.21"}, {0, "0.00"}, {-1e-12, "0.00"}, {100 - 100.00000000001, "0.00"}, {100.0000001, "100.00"}};
  for (const auto& [percent, text] : cases) EXPECT_EQ(QString::fromLatin1(text), ChipShareText(percent)) << percent;
}

// The cost pane's date, "套牢盘" and "获利盘" texts stay as they are wherever
// the mouse's line and its two share labels are: the labels keep clear of them.
TEST_F(KlineWindowTest, TheCostPanesShareLabelsKeepClearOfItsTexts) {
  const auto window = open(GeneratedSeries(300, 11));
  TKlineWindowState& data = window->State();
  TKlinePaintBox& pane = window->CostPane();
  auto costAt = [&](int32_t mouseY) {
    data.LastMousePoint = {10, mouseY};
    window->DoCurrentDateChanged();
    return render(pane);
  };
  const QImage plain = costAt(-1);
  // The rows of each text and its columns up to its last whitish pixel.
  const int h = QFontMetrics(data.CostDateFont.Font).height();
  auto whitish = [&](const QImage& image, int x, int y) {
    const QColor c = image.pixelColor(x, y);
    return std::min({c.red(), c.green(), c.blue()}) > 100;
  };
  std::vector<QRect> texts;
  for (const int top : {2, h + 6, pane.height() - h - 8}) {
    int right = -1;
    for (int y = top; y < top + h; ++y)
      for (int x = 0; x < pane.width(); ++x)
        if (whitish(plain, x, y)) right = std::max(right, x);
    ASSERT_GT(right, 40) << "the text at " << top;
    texts.emplace_back(0, top, right + 1, h);
  }
  int overlapping = 0;
  for (int32_t y = 1; y < pane.height(); y += 2) {
    const QImage shown = costAt(y);
    for (const QRect& text : texts)
      for (int row = text.top(); row <= text.bottom(); ++row)
        if (row != y &&
            shown.copy(text.left(), row, text.width(), 1) != plain.copy(text.left(), row, text.width(), 1)) {
          ++overlapping;
          ADD_FAILURE() << "the mouse at " << y << " draws over the text at " << text.top() << ", row " << row;
          break;
        }
    if (overlapping > 5) break;
  }
}

TEST_F(KlineWindowTest, ChipFiguresSkipSuspendedDaysAndDaysWithoutFloat) {
  std::vector<DayQuote> records = GeneratedSeries(200, 5);
  int32_t suspended = -1;
  for (size_t i = 0; i < records.size(); ++i)
    if (!IsTradeDay(records[i].state)) suspended = int32_t(i);
  ASSERT_GE(suspended, 0);
  int32_t noFloat = 150;
  while (!IsTradeDay(records[size_t(noFloat)].state)) ++noFloat;
  records[size_t(noFloat)].TQ = 0;
  const auto window = open(records);
  TKlineWindowState& data = window->State();
  data.EnsureChipFigures(0, int32_t(records.size()) - 1);
  EXPECT_EQ(nullptr, data.GetDayFigures(suspended));
  ASSERT_NE(nullptr, data.GetDayFigures(noFloat));
  EXPECT_EQ(0.0f, data.GetDayFigures(noFloat)->Turnover);
  EXPECT_EQ(0.0f, data.GetDayFigures(noFloat)->ProfitRatio);
  const TDayChipFigures* day = data.GetDayFigures(120);
  ASSERT_NE(nullptr, day);
  EXPECT_NEAR(records[120].volume / records[120].TQ * 100, day->Turnover, 1e-3);
  EXPECT_GE(day->ProfitRatio, 0);
  EXPECT_LE(day->ProfitRatio, 100);
  EXPECT_GE(day->NearChips, 0);
  for (float f : {day->ProfitRatio, day->NearChips, day->PrevRatioClose}) EXPECT_TRUE(std::isfinite(f));
}

TEST_F(KlineWindowTest, AnIndexGetsNoChipFiguresButKeepsItsCostPane) {
  const auto window = open(GeneratedSeries(200, 9));
  window->State().StockID = 0x1090001;  // the kind byte of an index
  window->State().EnsureChipFigures(0, 199);
  for (int32_t p = 0; p < 200; ++p) EXPECT_EQ(nullptr, window->State().GetDayFigures(p));
  window->DoCurrentDateChanged();
  const QImage cost = render(window->CostPane());
  EXPECT_GT(count(cost, 0xFF00FF) + count(cost, 0x0000FF), 50);
}

TEST_F(KlineWindowTest, MacValuesFollowTheVisibleSlotsThroughTheDateTags) {
  const auto window = open(GeneratedSeries(300, 13));
  Iqx2DateServer* server = window->DateServer();
  const qxcom::ComPtr<Tqx2MacValueEnum> series(new Tqx2MacValueEnum(window->State(), 0));
  int32_t count = 0, start = 0;
  series->Get_Count(&count);
  server->Get_RangeStart(&start);
  EXPECT_EQ(100, count);
  for (int32_t i = 0; i < count; i += 17) {
    int32_t record = 0;
    server->Get_DateTags(start + i, &record);
    float shown = 0, stored = 0;
    ASSERT_EQ(S_OK, series->Get_Item(i, &shown));
    window->State().MacLists[0]->Get_Item(record, &stored);
    EXPECT_FLOAT_EQ(window->State().ShownPrice(record, stored), shown);
  }
}

// The MAC legend and the stock's name share the rows under the date band,
// the legend from the left, the name at the right: the legend ends before the
// name and leaves out the labels that would reach into it. On the page of a
// main window of 782 x 536, and on a narrower one, the name stays whole; on a
// wide page the legend shows all four values.
TEST_F(KlineWindowTest, TheMacLegendKeepsClearOfTheStocksName) {
  const std::vector<DayQuote> records = GeneratedSeries(300, 13);
  struct Case {
    int width;
    bool allValues;  // the legend has room for all four
  };
  const Case cases[] = {{1400, true}, {782, false}, {560, false}};
  quotes_ = prepare(records, CalendarOf(records));
  for (const Case& c : cases) {
    const auto window = openPrepared(kStockID, c.width, 430);
    TKlinePaintBox& chart = window->KlinePane();
    TKlineDrawConfig2& config = window->Drawer().Config();
    const Tqx2Bounds band = window->Drawer().GetLayout().Name;
    const int nameLeft = config.NameLeft();
    Iqx2DrawLayer& legend = *window->MacValueLayer();
    const Tqx2Bounds bounds = legend.Get_Bounds();
    ASSERT_LT(nameLeft, band.Left + band.Width - 100) << c.width;
    EXPECT_LE(bounds.Left + bounds.Width, nameLeft - TMACCurrentValueDrawItem::kNameGap) << c.width;

    // The name looks the same with the legend as without it.
    const QRect name(nameLeft, band.Top, band.Left + band.Width - nameLeft, band.Height);
    const QImage shown = render(chart);
    legend.Set_LayerVisible(false);
    const QImage alone = render(chart);
    legend.Set_LayerVisible(true);
    EXPECT_EQ(alone.copy(name), shown.copy(name)) << c.width;

    if (c.width == 782) {
      EXPECT_TRUE(shown.save(qxtest::screenshotFolder() + QStringLiteral("/kline_window_legend_782.png")));
    }

    // The caption always; the fourth value (aqua) when there is room.
    const QRect area(bounds.Left, bounds.Top, bounds.Width, bounds.Height);
    EXPECT_GT(count(shown, qxui::clWhite, area), 0) << c.width;
    EXPECT_EQ(c.allValues, count(shown, kMacLabelColors[3], area) > 0) << c.width;
    if (c.allValues) {
      EXPECT_GT(bounds.Width, 120) << "widened for the four values";
    }
  }
}

// The table's first stock (0x1010000) stored beside the test stock, its
// prices four times as high.
std::vector<DayQuote> dearerStock() {
  std::vector<DayQuote> records = GeneratedSeries(300, 21);
  for (DayQuote& q : records) {
    q.id = 0x1010000;
    q.open *= 4;
    q.high *= 4;
    q.low *= 4;
    q.close *= 4;
    q.prevClose *= 4;
    q.amount *= 4;
  }
  return records;
}

// A stock switch by key, on the services' own date server, with the cross
// resting on the chart: the cost lines are drawn at the new stock's values,
// and the cross's price label reads the new stock's price at its height.
TEST_F(KlineWindowTest, AfterAStockSwitchCostLinesAndCrossLabelFollowTheNewStock) {
  newDateServer_ = [] { return qxcom::ComPtr<Iqx2DateServer>(new Tqx2DateServer); };
  const std::vector<DayQuote> dearer = dearerStock();
  otherStocks_ = {{0x1010000, dearer.front().date, qxcom::utf8ToGbk("其他股票"), "600000", "QTGP", 1}};
  storeQuotes(dearer);
  const auto window = open(GeneratedSeries(300, 7));
  TKlinePaintBox& chart = window->KlinePane();
  TqxKlineDrawer2& drawer = window->Drawer();
  const Tqx2Bounds plot = drawer.GetLayout().Kline;
  const QPoint cross(plot.Left + plot.Width / 2, plot.Top + plot.Height / 3);
  sendMouse(chart, QEvent::MouseMove, cross);
  const float before = drawer.GetHotValueText().toFloat();
  chart.setFocus();
  QTest::keyClick(&chart, Qt::Key_PageUp);
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->LoadTask() == nullptr; }, qxtest::kHangGuardMs));
  ASSERT_EQ(0x1010000, window->State().StockID);
  const QImage shown = render(chart);
  EXPECT_TRUE(shown.save(qxtest::screenshotFolder() + QStringLiteral("/kline_window_switched.png")));

  // MAC(21) in fuchsia at each visible slot's value, and not along one row.
  const qxcom::ComPtr<Tqx2MacValueEnum> mac21(new Tqx2MacValueEnum(window->State(), 1));
  int32_t shownSlots = 0, valid = 0, hits = 0, top = INT32_MAX, bottom = INT32_MIN;
  mac21->Get_Count(&shownSlots);
  for (int32_t i = 0; i < shownSlots; ++i) {
    VARIANT_BOOL ok = VARIANT_FALSE;
    float value = 0;
    if (mac21->Get_Valid(i, &ok) != S_OK || !ok || mac21->Get_Item(i, &value) != S_OK) continue;
    int32_t x = 0, y = 0;
    drawer.GetDateMapper().GetPos(i, &x);
    drawer.GetValueMapper().GetPos(value, &y);
    ++valid;
    top = std::min(top, y);
    bottom = std::max(bottom, y);
    hits += count(shown, 0xFF00FF, QRect(x - 1, y - 1, 3, 3)) > 0;
  }
  ASSERT_GT(valid, 80);
  EXPECT_GT(bottom - top, 20);
  EXPECT_GT(hits, valid * 8 / 10) << hits << " of " << valid;

  // The label: a price of the new stock's range, the same text and picture
  // as when the mouse comes back to the same point.
  const float after = drawer.GetHotValueText().toFloat();
  EXPECT_GE(after, drawer.GetMinPrice());
  EXPECT_LE(after, drawer.GetMaxPrice());
  EXPECT_GT(after, before * 2);
  const Tqx2Bounds label = drawer.GetPainter(8)->GetAttachedDrawLayer()->Get_Bounds();
  const QString text = drawer.GetHotValueText();
  sendMouse(chart, QEvent::MouseMove, cross + QPoint(0, 1));
  sendMouse(chart, QEvent::MouseMove, cross);
  EXPECT_EQ(text, drawer.GetHotValueText());
  const QRect area(label.Left, label.Top, label.Width, label.Height);
  EXPECT_EQ(render(chart).copy(area), shown.copy(area));
}

TEST_F(KlineWindowTest, SettingsAreWrittenWhenTheWindowCloses) {
  section_->Values["RightWidth"] = 250;
  { const auto window = open(GeneratedSeries(200, 1), 900, 600); }
  EXPECT_EQ(4000, section_->Values["LastPercent"].toInt());
  EXPECT_NEAR(250, section_->Values["RightWidth"].toInt(), 4);
}

TEST(KlineDrawingText, HexTextIsCheckedBeforeItBecomesBytes) {
  const std::vector<uint8_t> bytes{0x02, 0x01, 0xAB, 0x00, 0xFF};
  EXPECT_EQ(QStringLiteral("0201AB00FF"), DrawingBytesToHex(bytes));
  struct Case {
    const char* text;
    bool accepted;
  };
  const Case cases[] = {{"0201AB00FF", true},  {"0201ab00ff", true},  {"0201AB00F", false},
                        {"0201AG00FF", false}, {"02 1AB00FF", false}, {"", true}};
  for (const Case& c : cases) {
    std::vector<uint8_t> read{0x55};
    EXPECT_EQ(c.accepted, DrawingBytesFromHex(QString::fromLatin1(c.text), read)) << c.text;
    if (c.accepted && *c.text) {
      EXPECT_EQ(bytes, read) << c.text;
    }
  }
}

// A window's changes counted drawing by drawing: equal drawings (the same
// bytes) one each, a removal that another window made already not twice;
// without changes elsewhere, the drawings as the window shows them. Of a
// stored text that did not load whole, a restored drawing it lacks is not
// taken for one removed elsewhere.
TEST(KlineDrawingChanges, AddedAndRemovedDrawingsGoOntoWhatIsStored) {
  const TDrawingRecord A{1}, B{2}, C{3};
  struct Case {
    const char* name;
    std::vector<TDrawingRecord> stored, restored, shown, result;
    bool storedWhole = true;
  };
  const Case cases[] = {
      {"one of two equal drawings removed", {A, A, B}, {A, A}, {A}, {A, B}},
      {"an equal drawing drawn again", {A}, {A}, {A, A}, {A, A}},
      {"a drawing removed here and elsewhere", {B}, {A, B}, {B}, {B}},
      {"new drawings after the stored ones, in their order", {C}, {}, {B, A}, {C, B, A}},
      {"a changed drawing keeps its place when nothing else changed", {A, B}, {A, B}, {C, B}, {C, B}},
      {"restored drawings missing from text that did not load whole", {}, {A, B}, {A, B, C}, {A, B, C}, false},
      {"a drawing removed here, over text that did not load whole", {A}, {A, B}, {C, A}, {C, A}, false},
      {"what loaded of such text besides the restored drawings", {C}, {A}, {A, B}, {C, A, B}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.result, ApplyDrawingChanges(c.stored, c.restored, c.shown, c.storedWhole)) << c.name;
}

TEST(KlineWebLink, OnlyWebPagesAreOpened) {
  struct Case {
    const char* address;
    bool allowed;
  };
  const Case cases[] = {{"http://example.org/room", true},
                        {"HTTPS://example.org", true},
                        {"file:///etc/passwd", false},
                        {"javascript:alert(1)", false},
                        {"ftp://example.org/x", false},
                        {"", false},
                        {"http://", false},
                        {"/usr/bin/xterm", false}};
  for (const Case& c : cases) EXPECT_EQ(c.allowed, IsWebLinkAllowed(QUrl(QString::fromLatin1(c.address)))) << c.address;
}

TEST(KlineExRightInfo, LinesFollowTheEventFlags) {
  struct Case {
    uint8_t flags;
    QStringList lines;
  };
  const Case cases[] = {
      {0x00, {QStringLiteral("除权除息日：2024-06-03")}},
      {0x08, {QStringLiteral("除权除息日：2024-06-03"), QStringLiteral("每10股派现金1.250元")}},
      {0x38,
       {QStringLiteral("除权除息日：2024-06-03"), QStringLiteral("每10股派现金1.250元"),
        QStringLiteral("每10股送3.000股"), QStringLiteral("每10股配2.500股，配股价格8.125元")}},
  };
  for (const Case& c : cases) {
    uint8_t record[41] = {};
    const int32_t date = 20240603;
    const float figures[] = {1.25f, 3.0f, 2.5f, 8.125f};
    std::memcpy(record + 4, &date, 4);
    record[8] = c.flags;
    std::memcpy(record + 16, figures, sizeof(figures));
    EXPECT_EQ(c.lines, ExRightInfoLines(reinterpret_cast<const QxQuoteRecord*>(record))) << int(c.flags);
  }
}

// The shell initialises the window as soon as it is made, while the stock
// table may still be loading (on a worker with the thread-task switch): the
// table reaches the window through the completion only, and the start stock
// shows once it has come.
TEST_F(KlineWindowTest, InitialisedWhileTheStockTableLoadsItShowsTheStartStock) {
  const std::vector<DayQuote> records = GeneratedSeries(200, 2);
  quotes_ = prepare(records, CalendarOf(records));
  TfrmKLine window(servicesFor(kStockID));
  window.SetStartStockID(kStockID);
  window.DoInitialize(nullptr);
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return window.StockIndex() == 1 && window.LoadTask() == nullptr; }, qxtest::kHangGuardMs));
  EXPECT_EQ(QStringLiteral("600001 示例股票"), window.Caption());
  EXPECT_NE(nullptr, window.DateServer());
}

// A window closed while its load runs on a worker (thread-task switch on)
// never hears of that load: the close cancels the load and waits for its
// body, whose notification is then dropped. Without the switch the load has
// run at once. Closing shows no hint either way.
TEST_F(KlineWindowTest, AWindowClosedDuringALoadNeverHearsOfIt) {
  const std::vector<DayQuote> records = GeneratedSeries(200, 2);
  quotes_ = prepare(records, CalendarOf(records));
  // On a worker the load waits until the close has cancelled it.
  HeldLoad held;
  auto window = openHoldingLoads(held);
  window->SelectStockID(kStockID);
  const qxcom::ComPtr<Tqx2UITask> load(window->LoadTask());
  if (!threadTasks_) {
    EXPECT_EQ(nullptr, load.get()) << "loaded at once";
    EXPECT_TRUE(held.Reached);
    window->DoDestroy();
    EXPECT_TRUE(hints_.isEmpty());
    return;
  }
  ASSERT_TRUE(load);
  held.Task = load.get();
  ASSERT_TRUE(QTest::qWaitFor([&] { return held.Reached.load(); }, qxtest::kHangGuardMs));
  window->DoDestroy();
  window.reset();
  ASSERT_TRUE(threadTasks_->Settle());
  EXPECT_TRUE(load->GetIsCanceled());
  EXPECT_EQ(Tqx2UITask::TNotification::OwnerGone, load->Notification());
  EXPECT_TRUE(hints_.isEmpty());
}

TEST_F(KlineWindowTest, TheStockTableGivesCaptionAndBrowsePlace) {
  const auto window = open(GeneratedSeries(200, 2));
  EXPECT_EQ(1, window->StockIndex());
  EXPECT_EQ(-1, window->BrowsePos());
  EXPECT_EQ(nullptr, window->LoadTask());
  window->SetBrowseList({0x1010000, kStockID});
  window->SelectStockID(0x7777777);  // not in the table: nothing changes
  EXPECT_EQ(1, window->StockIndex());
  window->SelectStockID(0x1010000);
  EXPECT_EQ(0, window->StockIndex());
  EXPECT_EQ(0, window->BrowsePos());
  EXPECT_EQ(QStringLiteral("600000 其他股票"), window->Caption());
  window->SelectStock(-1);
  EXPECT_EQ(QStringLiteral("图线分析"), window->Caption());
  EXPECT_EQ(QString(), window->Title());
}

TEST(KlineStockTable, AMissingOrEmptyTableIsReported) {
  struct Case {
    bool table;
    const char* hint;
  };
  const Case cases[] = {{false, "内部错误，无法获取股票列表"},
                        {true, "您还没有接收行情数据，请先接收数据，接收完成后再打开图线分析"}};
  for (const Case& c : cases) {
    QStringList hints;
    TKlineWindowServices services;
    if (c.table) services.NewStockTable = [] { return qxcom::ComPtr<IStkIDs>(new FakeStockTable({})); };
    services.Hint = [&](const QString& text, int32_t) { hints << text; };
    TfrmKLine window(services);
    EXPECT_EQ(QStringList{QString::fromUtf8(c.hint)}, hints);
    EXPECT_EQ(-1, window.StockIndex());
  }
}

// Loads through a task manager that the test drives: bodies and completions
// run when the test says, as worker threads and the main thread would.
class KlineWindowTaskTest : public KlineWindowTest {
 protected:
  std::unique_ptr<TfrmKLine> openHeld(std::function<qxcom::ComPtr<IQuoteEnum2>()> NewQuoteEnum) {
    const std::vector<DayQuote> records = GeneratedSeries(300, 4);
    quotes_ = prepare(records, CalendarOf(records));
    TKlineWindowServices services;
    services.Load = moduleLoad();
    services.Load.NewQuoteEnum = std::move(NewQuoteEnum);
    services.IndexSources.NewQuoteEnum = [this] { return newQuoteEnum(); };
    services.NewDateServer = [] { return qxcom::ComPtr<Iqx2DateServer>(new FakeDateServer); };
    services.NewStockTable = [] {
      return qxcom::ComPtr<IStkIDs>(
          new FakeStockTable({{kStockID, QStringLiteral("600001"), QStringLiteral("示例股票")},
                              {0x1010000, QStringLiteral("600000"), QStringLiteral("其他股票")}}));
    };
    services.Hint = [this](const QString& text, int32_t) { hints_ << text; };
    services.SubmitTask = [this](Tqx2UITask& task) { return held_.Submit(task); };
    services.CancelTask = [this](Tqx2UITask& task) { held_.Cancel(task); };
    auto window = std::make_unique<TfrmKLine>(services);
    window->resize(900, 600);
    window->show();
    QApplication::processEvents();
    finish(0);  // the stock table
    return window;
  }
  void finish(size_t task) {
    HeldTasks::RunBody(*held_.Tasks.at(task));
    HeldTasks::Complete(*held_.Tasks.at(task));
  }

  HeldTasks held_;
};

TEST_F(KlineWindowTaskTest, ALoadOvertakenByAnotherStockShowsNothing) {
  const auto window = openHeld([this] { return quotes_; });
  window->SelectStockID(0x1010000);  // task 1
  HeldTasks::RunBody(*held_.Tasks.at(1));
  window->SelectStockID(kStockID);  // task 2 overtakes task 1, whose completion is still to come
  ASSERT_EQ(3u, held_.Tasks.size());
  EXPECT_EQ(held_.Tasks[2].get(), window->LoadTask());
  EXPECT_EQ(nullptr, window->DateServer());  // nothing shown before the load completes
  finish(2);
  EXPECT_EQ(nullptr, window->LoadTask());
  ASSERT_NE(nullptr, window->DateServer());
  int32_t dates = 0;
  window->DateServer()->Get_DateCount(&dates);
  EXPECT_GT(dates, 250);
  HeldTasks::Complete(*held_.Tasks[1]);  // the late completion of the overtaken load
  window->DateServer()->Get_DateCount(&dates);
  EXPECT_GT(dates, 250);
  EXPECT_EQ(QStringLiteral("600001 示例股票"), window->Caption());
  EXPECT_TRUE(hints_.isEmpty());
}

// A load fills data of its own on its task; the window shows it only once
// the completion has handed it over on the GUI thread.
TEST_F(KlineWindowTaskTest, ALoadFillsItsOwnDataThatTheCompletionHandsOver) {
  const auto window = openHeld([this] { return newQuoteEnum(); });
  window->SelectStockID(kStockID);  // task 1
  const TKlineWindowState& data = window->State();
  const auto macCount = [&] {
    int32_t count = -1;
    data.MacLists[0]->Get_Count(&count);
    return count;
  };
  HeldTasks::RunBody(*held_.Tasks.at(1));
  float flow = 0;
  EXPECT_FALSE(data.Quotes);
  EXPECT_EQ(0, macCount());
  EXPECT_FALSE(data.Common.Float(200, TCommonIndexRecord::MoneyFlow, flow));
  EXPECT_TRUE(data.DayFigures.empty());
  EXPECT_FALSE(data.IndexQuotes);
  HeldTasks::Complete(*held_.Tasks[1]);
  ASSERT_TRUE(data.Quotes);
  int32_t records = 0;
  data.Quotes->Get_Count(&records);
  EXPECT_GT(records, 300);
  EXPECT_EQ(records, macCount());
  EXPECT_TRUE(data.Common.Float(200, TCommonIndexRecord::MoneyFlow, flow));
  EXPECT_EQ(size_t(records), data.DayFigures.size());
  EXPECT_TRUE(data.IndexQuotes);
}

TEST_F(KlineWindowTaskTest, TheErrorOfAnOvertakenLoadIsNotShownButItsOwnIs) {
  int calls = 0;
  const auto window = openHeld([&]() -> qxcom::ComPtr<IQuoteEnum2> { return ++calls == 1 ? nullptr : quotes_; });
  window->SelectStockID(kStockID);  // task 1 fails: no quote enumerator
  HeldTasks::RunBody(*held_.Tasks.at(1));
  window->SelectStockID(0x1010000);  // task 2, still queued, is dropped by the next selection
  window->SelectStockID(kStockID);   // task 3
  EXPECT_EQ(Tqx2CustomTask::tsCanceled, held_.Tasks.at(2)->GetTaskState());
  finish(3);
  HeldTasks::Complete(*held_.Tasks[1]);
  HeldTasks::Complete(*held_.Tasks[2]);
  EXPECT_TRUE(hints_.isEmpty());
  ASSERT_NE(nullptr, window->DateServer());
  // A failure of the current load is reported.
  calls = 0;
  window->SelectStockID(0x1010000);
  finish(4);
  EXPECT_EQ(QStringList{QStringLiteral("读取行情数据出现意外错误。")}, hints_);
}

// A load's timing lines reach standard output (which the host logs) when the
// window takes the load over on the GUI thread; the load's own thread leaves
// the plug-in object alone.
TEST_F(KlineWindowTaskTest, TheLoadsTimingsAreWrittenWhenTheWindowTakesItOver) {
  const qxcom::ComPtr<TestHost> host(new TestHost);
  const PluginBinding binding(host.get());
  const auto window = openHeld([this] { return newQuoteEnum(); });
  window->SelectStockID(kStockID);  // task 1
  testing::internal::CaptureStdout();
  HeldTasks::RunBody(*held_.Tasks.at(1));
  const std::string duringLoad = testing::internal::GetCapturedStdout();
  testing::internal::CaptureStdout();
  HeldTasks::Complete(*held_.Tasks[1]);
  const std::string onHandOver = testing::internal::GetCapturedStdout();
  for (const char* line : {"读取个股行情数据：", "开始计算指标 COMMON：", "计算指标完毕 COMMON：", "开始读取MAC: ", " 开始读取WIR: "}) {
    EXPECT_EQ(std::string::npos, duringLoad.find(line)) << line << "\n" << duringLoad;
    EXPECT_NE(std::string::npos, onHandOver.find(line)) << line << "\n" << onHandOver;
  }
}

// The quote module's calculation, recording the batch a load puts together;
// with Fail its run fails as a broken one would.
class RecordingCalculation final : public TDispatchedObject<RecordingCalculation, Iqx2IndexFactory> {
 public:
  static constexpr qxcom::InterfaceEntry<RecordingCalculation> interfaceTable[] = {
      qxcom::interfaceEntry<RecordingCalculation, Iqx2IndexFactory>(IID_Iqx2IndexFactory)};

  HRESULT AddIndexName(BSTR Name) override {
    Calls.push_back("AddIndexName " + qxcom::utf16ToUtf8(std::u16string(Name, SysStringLen(Name))));
    return Real->AddIndexName(Name);
  }
  HRESULT AddStockID(int32_t StockID) override {
    Calls.push_back("AddStockID " + std::to_string(StockID));
    return Real->AddStockID(StockID);
  }
  HRESULT AddDate(int32_t Date) override {
    Dates.push_back(Date);
    return Real->AddDate(Date);
  }
  HRESULT Calculate(IProgressEvent* Sink, int32_t Mode, int32_t A, int32_t B) override {
    Calls.push_back(std::string("Calculate ") + (Sink ? "sink " : "") + std::to_string(Mode) + " " + std::to_string(A) +
                    " " + std::to_string(B));
    return Fail ? E_UNEXPECTED : Real->Calculate(Sink, Mode, A, B);
  }
  HRESULT Get_IndexCache(QxIndexCache** Result) override { return Real->Get_IndexCache(Result); }
  HRESULT Set_IndexCache(QxIndexCache* Cache) override {
    Calls.push_back("Set_IndexCache");
    return Real->Set_IndexCache(Cache);
  }
  HRESULT Prepare() override { return Real->Prepare(); }
  HRESULT Clear() override {
    Calls.push_back("Clear");
    Dates.clear();
    return Real->Clear();
  }
  HRESULT Get_Value(const void** Entries, int32_t* Count) override { return Real->Get_Value(Entries, Count); }
  QxIndexCache* Get_Reader() override { return Real->Get_Reader(); }
  QxIndexCache* Set_Reader(QxIndexCache* Reader) override { return Real->Set_Reader(Reader); }
  QxEngineObject* Get_EngineObject() override { return Real->Get_EngineObject(); }
  QxEngineObject* Set_EngineObject(QxEngineObject* Object) override { return Real->Set_EngineObject(Object); }

  std::vector<std::string> Calls;
  std::vector<int32_t> Dates;
  bool Fail = false;

 private:
  qxcom::ComPtr<Iqx2IndexFactory> Real{static_cast<Iqx2IndexFactory*>(new VKN::COM::CIndexFactory)};
};

// The stock's COMMON and MAGIC values come from the quote module: the load
// has it calculate both packs for the stock's trade days, in one batch, and
// shows what the calculation put into the window's indicator cache. A
// calculation that fails leaves the chart without them and no hint.
TEST_F(KlineWindowTest, TheQuoteModuleCalculatesCommonAndMagicOfTheTradeDays) {
  const std::vector<DayQuote> records = GeneratedSeries(300, 5);
  std::vector<int32_t> tradeDays;
  for (const DayQuote& q : records)
    if (IsTradeDay(q.state)) tradeDays.push_back(+q.date);
  ASSERT_LT(tradeDays.size(), records.size()) << "the series has a suspended day";
  const qxcom::ComPtr<RecordingCalculation> calculation(new RecordingCalculation);
  indexFactory_ = calculation;
  const auto window = open(records);
  EXPECT_EQ((std::vector<std::string>{"Set_IndexCache", "Clear", "AddStockID " + std::to_string(kStockID),
                                      "AddIndexName VKN.INDEX.PACK.COMMON", "AddIndexName VKN.INDEX.PACK.MAGIC",
                                      "Calculate 1 0 1"}),
            calculation->Calls);
  EXPECT_EQ(tradeDays, calculation->Dates);
  const TKlineWindowState& data = window->State();
  int32_t shown = 0;
  for (int32_t r = 0; r < int32_t(records.size()); ++r) {
    float mac = 0, fromMagic = 0, flow = 0;
    VARIANT_BOOL valid = VARIANT_FALSE;
    data.MacLists[0]->Get_Valid(r, &valid);
    ASSERT_EQ(data.Magic.Float(r, TMagicIndexRecord::MAC8, fromMagic), valid != VARIANT_FALSE) << r;
    ASSERT_EQ(IsTradeDay(records[size_t(r)].state), data.Common.Float(r, TCommonIndexRecord::MoneyFlow, flow)) << r;
    if (valid == VARIANT_FALSE) continue;
    data.MacLists[0]->Get_Item(r, &mac);
    EXPECT_EQ(fromMagic, mac);
    ++shown;
  }
  EXPECT_GT(shown, 250);

  calculation->Fail = true;
  selectAndWait(*window, 0x1010000);
  selectAndWait(*window, kStockID);
  EXPECT_TRUE(hints_.isEmpty());
  float mac = 0;
  EXPECT_FALSE(data.Magic.Float(250, TMagicIndexRecord::MAC8, mac));
  ASSERT_NE(nullptr, window->DateServer());
  int32_t dates = 0;
  window->DateServer()->Get_DateCount(&dates);
  EXPECT_EQ(int32_t(tradeDays.size()), dates);
}

// What a window calculates is shown, never stored: once the window is gone
// the store still holds no COMMON or MAGIC value of the stock.
TEST_F(KlineWindowTest, CalculatedValuesAreNotWrittenToTheStore) {
  const std::vector<DayQuote> records = GeneratedSeries(300, 5);
  auto window = open(records);
  int32_t last = int32_t(records.size()) - 1;
  while (!IsTradeDay(records[size_t(last)].state)) --last;
  float flow = 0;
  ASSERT_TRUE(window->State().Common.Float(last, TCommonIndexRecord::MoneyFlow, flow));
  window.reset();

  qxcom::ComPtr<Iqx2IndexCache> stored(new VKN::COM::CIndexCache);
  for (const char* pack : {kCommonPackName.Utf8, kMagicPackName.Utf8}) {
    int32_t length = 0;
    const void* value = nullptr;
    stored->GetValues(kStockID, records[size_t(last)].date, qxcom::WideString::fromUtf8(pack).get(), &length, &value);
    EXPECT_EQ(nullptr, value) << pack;
  }
}

// Where the window keeps the test stock's drawings in its settings.
const QString kDrawingKey = QStringLiteral("UIITEM2_") + QString::number(kStockID);

// The two days of a series the drawing tests draw between: 40 and 5 days
// before its end.
std::pair<DayQuote, DayQuote> lineEnds(const std::vector<DayQuote>& records) {
  return {records[records.size() - 40], records[records.size() - 5]};
}

// Draws a line with the mouse from a day's close to a date and price.
void drawLine(TqxUIManager& drawings, const DayQuote& from, int32_t toDate, double toPrice) {
  drawings.MouseDown(mbqxLeft, 0, from.date, from.close);
  drawings.MouseMove(ssqxLeft, toDate, toPrice);
  drawings.MouseUp(mbqxLeft, 0, toDate, toPrice);
}

// The tests of drawings that stay stored.
class KlineDrawingsTest : public KlineWindowTest {
 protected:
  // The stored text of one line drawn over `records` in a window that then
  // leaves the stock.
  QString storeALine(const std::vector<DayQuote>& records) {
    const auto drawn = open(records);
    const auto [a, b] = lineEnds(records);
    drawLine(drawn->DrawingManager(), a, b.date, b.close);
    selectAndWait(*drawn, 0x1010000);
    return section_->Values[kDrawingKey].toString();
  }

  // A window on the test stock whose loads fail while `failing` is set.
  std::unique_ptr<TfrmKLine> openFailingWhile(const std::atomic<bool>& failing) {
    TKlineWindowServices services = servicesFor(kStockID);
    services.Load.NewQuoteEnum = [&failing, quotes = services.Load.NewQuoteEnum] {
      return failing ? qxcom::ComPtr<IQuoteEnum2>() : quotes();
    };
    auto window = std::make_unique<TfrmKLine>(services);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->StockTable() != nullptr; }, qxtest::kHangGuardMs));
    return window;
  }
};

TEST_F(KlineWindowTest, DrawingsAreKeptPerStockAsUpperCaseHex) {
  const std::vector<DayQuote> records = GeneratedSeries(300, 8);
  const auto window = open(records);
  const QString& key = kDrawingKey;
  TqxUIManager& drawings = window->DrawingManager();
  const auto [a, b] = lineEnds(records);
  drawLine(drawings, a, b.date, b.close);
  ASSERT_EQ(1, drawings.ItemCount());
  const qxcom::ComPtr<TDefaultqx2Writer> writer(new TDefaultqx2Writer);
  drawings.SaveToWriter(writer.get());
  const size_t streamBytes = writer->Bytes().size();

  selectAndWait(*window, 0x1010000);  // leaving the stock stores its drawing
  const QString stored = section_->Values[key].toString();
  EXPECT_EQ(qsizetype(2 * streamBytes), stored.size());
  EXPECT_EQ(stored.toUpper(), stored);
  EXPECT_EQ(0, drawings.ItemCount());
  selectAndWait(*window, kStockID);  // and coming back restores it
  ASSERT_EQ(1, drawings.ItemCount());
  // The line is placed on the chart through the window's axes.
  QPoint first;
  EXPECT_TRUE(window->UIHost().ValueToPoint({double(a.date), double(a.close)}, first));

  drawings.ClearItems();
  selectAndWait(*window, 0x1010000);  // no drawing: the key goes
  EXPECT_EQ(0u, section_->Values.count(key));
  for (const QString& damaged : {stored.left(stored.size() - 1), QStringLiteral("ZZ") + stored.mid(2)}) {
    section_->Values[key] = damaged;
    selectAndWait(*window, kStockID);
    EXPECT_EQ(0, drawings.ItemCount());
    EXPECT_TRUE(hints_.isEmpty());
    selectAndWait(*window, 0x1010000);
  }
}

// The messages logged while an action runs.
QStringList* loggedMessages = nullptr;
void logMessage(QtMsgType, const QMessageLogContext&, const QString& text) { *loggedMessages << text; }

QStringList messagesLoggedDuring(const std::function<void()>& Action) {
  QStringList messages;
  loggedMessages = &messages;
  const QtMessageHandler previous = qInstallMessageHandler(logMessage);
  Action();
  qInstallMessageHandler(previous);
  loggedMessages = nullptr;
  return messages;
}

// A stored line to a price far off the chart (a damaged stream) is refused
// with the stream's message; the line stored before it and the chart stay,
// and coming back to the stock takes no longer than any other.
TEST_F(KlineWindowTest, AStoredLineFarOffThePricesIsRefusedAndTheChartStays) {
  const std::vector<DayQuote> records = GeneratedSeries(300, 8);
  const auto window = open(records);
  const QString& key = kDrawingKey;
  TqxUIManager& drawings = window->DrawingManager();
  const auto [a, b] = lineEnds(records);
  for (const double end : {double(b.close), double(a.close)}) drawLine(drawings, a, b.date, end);
  const qxcom::ComPtr<TDefaultqx2Writer> writer(new TDefaultqx2Writer);
  drawings.SaveToWriter(writer.get());
  std::vector<uint8_t> bytes = writer->Bytes();
  // The last line's end price lies before its colour (5 bytes), width and style (2 each).
  const double farOff = 1e9;
  std::memcpy(bytes.data() + bytes.size() - 9 - sizeof farOff, &farOff, sizeof farOff);

  selectAndWait(*window, 0x1010000);
  section_->Values[key] = DrawingBytesToHex(bytes);
  const QStringList messages = messagesLoggedDuring([&] { selectAndWait(*window, kStockID); });

  ASSERT_EQ(1, drawings.ItemCount());
  auto* kept = static_cast<Tqx2UILineItem*>(static_cast<Tqx2UIItem*>(drawings.GetItem(0).get()));
  EXPECT_EQ(double(b.close), kept->GetLastPoint().Y);
  EXPECT_EQ(1, messages.filter(QStringLiteral("out of the range of dates and prices")).size())
      << messages.join('\n').toStdString();
  const QImage chart = render(window->KlinePane());
  EXPECT_GT(count(chart, 0xFF0000, QRect(60, 40, chart.width() - 120, chart.height() - 140)), 50);
}

// Stored drawings that do not load whole lose nothing: a refused line is
// skipped and the lines after it load, and the stored text is kept under a
// key of its own before the lines that loaded are saved over it.
TEST_F(KlineWindowTest, StoredDrawingsThatDoNotLoadWholeAreKeptAside) {
  const std::vector<DayQuote> records = GeneratedSeries(300, 8);
  const auto window = open(records);
  TqxUIManager& drawings = window->DrawingManager();
  const auto [a, b] = lineEnds(records);
  const double ends[] = {double(b.close), double(a.close), double(b.close) * 1.01};
  for (const double end : ends) drawLine(drawings, a, b.date, end);
  const qxcom::ComPtr<TDefaultqx2Writer> writer(new TDefaultqx2Writer);
  drawings.SaveToWriter(writer.get());
  const std::vector<uint8_t> three = writer->Bytes();
  const size_t line = (three.size() - 2) / 3;  // after the count, three lines of one size
  // Each line's end price lies before its colour (5 bytes), width and style (2 each).
  auto endPriceAt = [&](size_t index) { return 2 + line * (index + 1) - 9 - sizeof(double); };
  std::vector<uint8_t> refusedMiddle = three;
  const double farOff = 1e9;
  std::memcpy(refusedMiddle.data() + endPriceAt(1), &farOff, sizeof farOff);
  const std::vector<uint8_t> cutInLast(three.begin(), three.begin() + ptrdiff_t(2 + 2 * line + 20));
  const QString other = QStringLiteral("0201");  // text kept aside before, of another stream

  struct Case {
    const char* name;
    QString stored;
    std::vector<double> loaded;  // the end prices of the lines that load
    QString keptBefore;          // what ".bad" held before
    QString asideKey;            // where the stored text goes; empty: nowhere
  };
  const QString key = kDrawingKey;
  const Case cases[] = {
      {"a whole stream", DrawingBytesToHex(three), {ends[0], ends[1], ends[2]}, {}, {}},
      {"a refused line between two good ones", DrawingBytesToHex(refusedMiddle), {ends[0], ends[2]}, {}, key + ".bad"},
      {"a stream cut in its last line", DrawingBytesToHex(cutInLast), {ends[0], ends[1]}, {}, key + ".bad"},
      {"text that is not hexadecimal", QStringLiteral("ZZ") + DrawingBytesToHex(three).mid(2), {}, {}, key + ".bad"},
      {"a refused line with other text kept before",
       DrawingBytesToHex(refusedMiddle),
       {ends[0], ends[2]},
       other,
       key + ".bad2"},
  };
  for (const Case& c : cases) {
    selectAndWait(*window, 0x1010000);
    section_->Values.clear();
    section_->Values[key] = c.stored;
    if (!c.keptBefore.isEmpty()) section_->Values[key + ".bad"] = c.keptBefore;
    const QStringList messages = messagesLoggedDuring([&] { selectAndWait(*window, kStockID); });

    ASSERT_EQ(int32_t(c.loaded.size()), drawings.ItemCount()) << c.name;
    for (int32_t i = 0; i < drawings.ItemCount(); ++i) {
      auto* loaded = static_cast<Tqx2UILineItem*>(static_cast<Tqx2UIItem*>(drawings.GetItem(i).get()));
      EXPECT_EQ(c.loaded[size_t(i)], loaded->GetLastPoint().Y) << c.name << " " << i;
    }
    const int noted = int(messages.filter(QStringLiteral("did not load whole")).size());
    EXPECT_EQ(c.asideKey.isEmpty() ? 0 : 1, noted) << c.name << "\n" << messages.join('\n').toStdString();
    if (!c.asideKey.isEmpty()) {
      EXPECT_EQ(c.stored, section_->Values[c.asideKey].toString()) << c.name;
      EXPECT_TRUE(messages.filter(c.asideKey).size() == 1) << c.name;
    }
    if (!c.keptBefore.isEmpty()) {
      EXPECT_EQ(c.keptBefore, section_->Values[key + ".bad"].toString()) << c.name;
    }

    // Leaving the stock saves the lines that loaded; the text kept aside stays.
    selectAndWait(*window, 0x1010000);
    EXPECT_EQ(c.loaded.empty(), section_->Values.count(key) == 0) << c.name;
    if (!c.loaded.empty()) {
      std::vector<uint8_t> saved;
      ASSERT_TRUE(DrawingBytesFromHex(section_->Values[key].toString(), saved)) << c.name;
      EXPECT_EQ(c.loaded.size(), size_t(saved[1])) << c.name;  // the tagged count
    }
    if (!c.asideKey.isEmpty()) {
      EXPECT_EQ(c.stored, section_->Values[c.asideKey].toString()) << c.name;
    }
  }
}

// The two ways of leaving a stock: the table's other stock, or closing the window.
const struct LeavingCase {
  const char* name;
  bool closing;
} kLeaving[] = {{"the next stock", false}, {"closing the window", true}};

void leaveStock(std::unique_ptr<TfrmKLine>& window, bool closing) {
  if (!closing) {
    window->SelectStockID(0x1010000);
    return;
  }
  window->DoDestroy();
  window.reset();
}

// A stock whose load failed never had its drawings restored: leaving it
// keeps what is stored.
TEST_F(KlineDrawingsTest, TheDrawingsOfAStockWhoseLoadFailedStayStored) {
  const std::vector<DayQuote> records = GeneratedSeries(300, 8);
  quotes_ = prepare(records, CalendarOf(records));
  const QString stored = QStringLiteral("0201");
  for (const LeavingCase& c : kLeaving) {
    section_->Values = {{kDrawingKey, stored}};
    hints_.clear();
    std::atomic<bool> failing{true};
    auto window = openFailingWhile(failing);
    ASSERT_NE(nullptr, window->StockTable());
    selectAndWait(*window, kStockID);
    ASSERT_EQ(QStringList{QStringLiteral("读取行情数据出现意外错误。")}, hints_) << c.name;
    failing = false;
    leaveStock(window, c.closing);
    if (threadTasks_) {
      ASSERT_TRUE(threadTasks_->Settle());
    }
    EXPECT_EQ(stored.toStdString(), section_->Values[kDrawingKey].toString().toStdString()) << c.name;
  }
}

// With the loads on workers, a stock left while its load waits (before it
// came back) never had its drawings restored either, and keeps them. Without
// the switch the load has run at once: its drawings were restored, and
// leaving writes the same back.
TEST_F(KlineDrawingsTest, TheDrawingsOfAStockLeftWhileItLoadsStayStored) {
  const std::vector<DayQuote> records = GeneratedSeries(300, 8);
  const QString stored = storeALine(records);
  ASSERT_FALSE(stored.isEmpty());
  for (const LeavingCase& c : kLeaving) {
    section_->Values = {{kDrawingKey, stored}};
    // On a worker the load waits until leaving the stock has cancelled it.
    HeldLoad held;
    auto window = openHoldingLoads(held);
    window->SelectStockID(kStockID);
    const qxcom::ComPtr<Tqx2UITask> load(window->LoadTask());
    if (threadTasks_) {
      ASSERT_TRUE(load) << c.name;
      held.Task = load.get();
      ASSERT_TRUE(QTest::qWaitFor([&] { return held.Reached.load(); }, qxtest::kHangGuardMs));
    } else {
      EXPECT_EQ(1, window->DrawingManager().ItemCount()) << c.name << ": loaded at once";
    }
    leaveStock(window, c.closing);
    if (threadTasks_) {
      ASSERT_TRUE(threadTasks_->Settle());
      EXPECT_TRUE(load->GetIsCanceled()) << c.name;
    }
    EXPECT_EQ(stored.toStdString(), section_->Values[kDrawingKey].toString().toStdString()) << c.name;
  }
}

Tqx2UILineItem& lineAt(TqxUIManager& Drawings, int32_t Index) {
  return *static_cast<Tqx2UILineItem*>(static_cast<Tqx2UIItem*>(Drawings.GetItem(Index).get()));
}

// The end prices of the lines of a stored text that load, in their order.
std::vector<double> lineEndsIn(const QString& Stored) {
  std::vector<uint8_t> bytes;
  if (Stored.isEmpty() || !DrawingBytesFromHex(Stored, bytes)) return {};
  const qxcom::ComPtr<TqxUIManager> drawings(new TqxUIManager);
  const qxcom::ComPtr<TDefaultqx2UIItemFactory> factory(new TDefaultqx2UIItemFactory);
  const qxcom::ComPtr<Iqx2UIItemCreator> creator(new Tqx2UILineItemCreator);
  factory->RegisterCreator(CLSID_qx2UILineItemCreator, creator.get());
  const qxcom::ComPtr<TDefaultqx2Reader> reader(new TDefaultqx2Reader(&bytes));
  try {
    drawings->LoadFromReader(reader.get(), factory.get());
  } catch (const EQxDrawingStreamError&) {  // the lines read whole stay
  }
  std::vector<double> ends;
  for (int32_t i = 0; i < drawings->ItemCount(); ++i) ends.push_back(lineAt(*drawings, i).GetLastPoint().Y);
  return ends;
}

// Every stock query opens a window of its own, so one stock is often shown
// twice. Leaving a window applies what the user added and removed in it to
// what is stored then: a line drawn in either window stays, a line removed in
// one does not come back from the other, whichever window is left last.
TEST_F(KlineWindowTest, OfTwoWindowsOnAStockEachWritesBackOnlyWhatChangedInIt) {
  const std::vector<DayQuote> records = GeneratedSeries(300, 8);
  const auto [a, b] = lineEnds(records);
  const double l0 = b.close, l1 = a.close, l2 = b.close * 1.01;  // the lines' end prices
  // Stored texts: line 0; lines 0 and 2; lines 0 and 2 cut in the last, which loads line 0 only.
  QString storedL0, storedL0L2, cutL2;
  {
    const auto window = open(records);
    drawLine(window->DrawingManager(), a, b.date, l0);
    selectAndWait(*window, 0x1010000);
    storedL0 = section_->Values[kDrawingKey].toString();
    selectAndWait(*window, kStockID);
    drawLine(window->DrawingManager(), a, b.date, l2);
    selectAndWait(*window, 0x1010000);
    storedL0L2 = section_->Values[kDrawingKey].toString();
    cutL2 = storedL0L2.left(storedL0L2.size() - 20);
  }
  ASSERT_EQ(std::vector<double>{l0}, lineEndsIn(storedL0));
  ASSERT_EQ((std::vector<double>{l0, l2}), lineEndsIn(storedL0L2));
  ASSERT_EQ(std::vector<double>{l0}, lineEndsIn(cutL2));
  const QString unreadable = QStringLiteral("ZZ");  // no lines load of it

  using Action = std::function<void(TqxUIManager&)>;
  const Action nothing = [](TqxUIManager&) {};
  const auto draw = [&](double end) -> Action {
    return [&, end](TqxUIManager& drawings) { drawLine(drawings, a, b.date, end); };
  };
  // A click on the chart starts a line and drops it again: nothing is drawn.
  const Action click = [&](TqxUIManager& drawings) {
    drawings.MouseDown(mbqxLeft, 0, a.date, a.close);
    drawings.MouseUp(mbqxLeft, 0, a.date, a.close);
  };
  // Esc, a right click on a line, and moving the first line's end.
  const Action clear = [](TqxUIManager& drawings) { drawings.ClearItems(); };
  const auto removeAt = [](int32_t index) -> Action {
    return [index](TqxUIManager& drawings) { drawings.RemoveItem(drawings.GetItem(index).get()); };
  };
  const Action removeFirst = removeAt(0);
  const Action moveEnd = [&](TqxUIManager& drawings) { lineAt(drawings, 0).SetLastPoint({double(b.date), l1}); };
  const auto both = [](Action first, Action then) -> Action {
    return [=](TqxUIManager& drawings) {
      first(drawings);
      then(drawings);
    };
  };
  struct Case {
    const char* name;
    QString storedBefore;  // when both windows open
    Action inFirst, inSecond;
    // Afterwards, when the first window is left last, and when the second is.
    std::vector<double> storedFirstLast, storedSecondLast;
    QString storedMeanwhile = {};  // put into the store once both acted; empty: nothing
  };
  const Case cases[] = {
      {"a line drawn in the second", {}, nothing, draw(l1), {l1}, {l1}},
      {"a line drawn in the second, a click in the first", {}, click, draw(l1), {l1}, {l1}},
      {"the stored line cleared in the second", storedL0, nothing, clear, {}, {}},
      {"the stored line removed in the first", storedL0, removeFirst, nothing, {}, {}},
      {"the stored line removed in both", storedL0, removeFirst, removeFirst, {}, {}},
      {"the stored line's end moved in the first", storedL0, moveEnd, nothing, {l1}, {l1}},
      {"both draw", storedL0, draw(l1), draw(l2), {l0, l2, l1}, {l0, l1, l2}},
      {"the first draws, the second removes the stored line", storedL0, draw(l1), removeFirst, {l1}, {l1}},
      {"the first moves the stored line's end, the second draws", storedL0, moveEnd, draw(l2), {l2, l1}, {l1, l2}},
      {"each removes another stored line and draws",
       storedL0L2,
       both(removeFirst, draw(l1)),
       both(removeAt(1), draw(l1 * 1.01)),
       {l1 * 1.01, l1},
       {l1, l1 * 1.01}},
      {"a line drawn in the second over lines that did not load whole", cutL2, nothing, draw(l1), {l0, l1}, {l0, l1}},
      {"both draw over lines that did not load whole", cutL2, draw(l1), draw(l2), {l0, l2, l1}, {l0, l1, l2}},
      {"a line drawn in the first over lines stored meanwhile that do not load whole",
       {},
       draw(l1),
       nothing,
       {l0, l1},
       {l0, l1},
       cutL2},
      {"a line drawn in the first over its restored lines, their stored text cut meanwhile",
       storedL0L2,
       draw(l1),
       nothing,
       {l0, l2, l1},
       {l0, l2, l1},
       cutL2},
      {"a restored line removed and a line drawn in the first, their stored text unreadable meanwhile",
       storedL0L2,
       both(removeAt(1), draw(l1)),
       nothing,
       {l0, l1},
       {l0, l1},
       unreadable},
  };
  for (const LeavingCase& leaving : kLeaving)
    for (const bool firstLeftLast : {true, false})
      for (const Case& c : cases) {
        const std::string name = std::string(c.name) + ", leaving by " + leaving.name + ", the " +
                                 (firstLeftLast ? "first" : "second") + " left last";
        section_->Values.clear();
        if (!c.storedBefore.isEmpty()) section_->Values[kDrawingKey] = c.storedBefore;
        std::unique_ptr<TfrmKLine> first = openPrepared(), second = openPrepared();
        ASSERT_EQ(int32_t(lineEndsIn(c.storedBefore).size()), second->DrawingManager().ItemCount()) << name;
        c.inFirst(first->DrawingManager());
        c.inSecond(second->DrawingManager());
        if (!c.storedMeanwhile.isEmpty()) section_->Values[kDrawingKey] = c.storedMeanwhile;
        leaveStock(firstLeftLast ? second : first, leaving.closing);
        leaveStock(firstLeftLast ? first : second, leaving.closing);
        if (threadTasks_) {
          ASSERT_TRUE(threadTasks_->Settle()) << name;
        }
        EXPECT_EQ(firstLeftLast ? c.storedFirstLast : c.storedSecondLast, lineEndsIn(section_->ReadString(kDrawingKey)))
            << name;
        // Stored text that did not load whole is kept as it was.
        const QString damaged = c.storedMeanwhile.isEmpty() ? c.storedBefore : c.storedMeanwhile;
        if (damaged == cutL2 || damaged == unreadable) {
          EXPECT_EQ(damaged.toStdString(), section_->ReadString(kDrawingKey + ".bad").toStdString()) << name;
        }
      }
}

// A window that restored a stock's drawings and then shows a stock whose load
// fails holds nothing of the first stock's any more: leaving the second stock
// (back to the first, or closing the window) keeps the first one's stored.
TEST_F(KlineDrawingsTest, TheDrawingsOfTheStockShownBeforeAFailedLoadStayStored) {
  const std::vector<DayQuote> records = GeneratedSeries(300, 8);
  const QString stored = storeALine(records);
  ASSERT_FALSE(stored.isEmpty());
  for (const LeavingCase& c : kLeaving) {
    section_->Values = {{kDrawingKey, stored}};
    hints_.clear();
    std::atomic<bool> failing{false};
    auto window = openFailingWhile(failing);
    ASSERT_NE(nullptr, window->StockTable());
    selectAndWait(*window, kStockID);
    ASSERT_EQ(1, window->DrawingManager().ItemCount()) << c.name;
    failing = true;
    selectAndWait(*window, 0x1010000);
    ASSERT_EQ(QStringList{QStringLiteral("读取行情数据出现意外错误。")}, hints_) << c.name;
    failing = false;
    if (c.closing) {
      window->DoDestroy();
      window.reset();
    } else {
      window->SelectStockID(kStockID);
    }
    if (threadTasks_) {
      ASSERT_TRUE(threadTasks_->Settle());
    }
    EXPECT_EQ(stored.toStdString(), section_->Values[kDrawingKey].toString().toStdString()) << c.name;
  }
}

TEST_F(KlineWindowTest, TheDrawingHostMapsDatesAndPricesBothWays) {
  const std::vector<DayQuote> records = GeneratedSeries(300, 6);
  const auto window = open(records);
  Iqx2UIHost& host = window->UIHost();
  const DayQuote& day = records[records.size() - 20];
  ASSERT_TRUE(IsTradeDay(day.state));
  const int32_t date = day.date;
  const double close = day.close;
  QPoint point;
  ASSERT_TRUE(host.ValueToPoint({double(date), close}, point));
  RPointF value;
  ASSERT_TRUE(host.PointToValue(point, value));
  EXPECT_EQ(date, int32_t(value.X));
  EXPECT_NEAR(close, value.Y, close * 0.02);
  // A date off the axis and a point left of the chart have no counterpart.
  EXPECT_FALSE(host.ValueToPoint({20991231.0, close}, point));
  EXPECT_FALSE(host.PointToValue({-500, point.y()}, value));
  EXPECT_EQ(&window->KlinePane().Layers(), host.GetDrawCanvas().get());
}

TEST_F(KlineWindowTest, TheWebLinkPictureOpensOnlyAWebPage) {
  const std::vector<DayQuote> records = GeneratedSeries(100, 1);
  quotes_ = prepare(records, CalendarOf(records));
  for (const char* address : {"https://example.org/room", "file:///etc/passwd"}) {
    QList<QUrl> opened;
    TKlineWindowServices services;
    services.WebLink = QUrl(QString::fromLatin1(address));
    services.OpenUrl = [&](const QUrl& url) { opened << url; };
    TfrmKLine window(services);
    window.resize(600, 400);
    window.show();
    QApplication::processEvents();
    QLabel* picture = window.WebLinkPicture();
    if (!IsWebLinkAllowed(services.WebLink)) {
      EXPECT_EQ(nullptr, picture) << address;
      continue;
    }
    ASSERT_NE(nullptr, picture);
    EXPECT_TRUE(picture->isVisible());
    sendMouse(*picture, QEvent::MouseButtonPress, {5, 5});
    sendMouse(*picture, QEvent::MouseButtonRelease, {5, 5});
    EXPECT_EQ(QList<QUrl>{services.WebLink}, opened);
  }
}

// The MAC lines are drawn as one polyline per run with each pixel column
// reduced; the pixels must stay those of drawing every segment, and a gap of
// invalid values must stay empty.
TEST(KlineMacLine, ColumnReducedLineCoversTheSegmentsPixels) {
  constexpr int kWidth = 300, kHeight = 200, kCount = 6000, kGapFrom = 3000, kGapTo = 3400;
  const qxcom::ComPtr<Tqx2ValueEnumImpl> series(new Tqx2ValueEnumImpl);
  series->InitValues(kCount, VARIANT_FALSE, 0);
  for (int32_t i = 0; i < kCount; ++i)
    if (i < kGapFrom || i >= kGapTo)
      series->Setqx2Value(i, float(50 + 30 * std::sin(i * 0.01) + 10 * std::sin(i * 0.7)));
  const qxcom::ComPtr<Tqx2baseValuePosMapper> values(new Tqx2baseValuePosMapper);
  values->InitMap(0, 100, kHeight - 1, 0);
  const qxcom::ComPtr<Tqx2baseDatePosMapper> dates(new Tqx2baseDatePosMapper);
  dates->InitMap(kCount, 0, kWidth - 1);
  for (int width : {1, 2}) {
    QImage fast(kWidth, kHeight, QImage::Format_RGB32), segments(kWidth, kHeight, QImage::Format_RGB32);
    fast.fill(Qt::black);
    segments.fill(Qt::black);
    {
      qxui::Canvas canvas(&fast);
      canvas.pen.width = width;
      canvas.pen.color = 0x00FFFF;
      DrawValueLine(canvas, *series, *values, *dates);
    }
    {
      qxui::Canvas canvas(&segments);
      canvas.pen.width = width;
      const qxcom::ComPtr<Tqx2KlineSimpleCanvas> simple(
          new Tqx2KlineSimpleCanvas(canvas, TRect{0, 0, kWidth, kHeight}));
      simple->Set_RisingColor(0x00FFFF);
      simple->Set_FallingColor(0x00FFFF);
      const qxcom::ComPtr<Tqx2ValueDrawer> drawer(new Tqx2ValueDrawer);
      drawer->DrawLine(simple.get(), series.get(), values.get(), dates.get());
    }
    int lit = 0, missing = 0, extra = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const bool a = fast.pixel(x, y) != qRgb(0, 0, 0), b = segments.pixel(x, y) != qRgb(0, 0, 0);
        lit += b;
        missing += b && !a;
        extra += a && !b;
      }
    EXPECT_GT(lit, kWidth) << width;
    // Every pixel of the segments; a few next to them where a column turns.
    EXPECT_LT(missing, lit / 200) << width;
    EXPECT_LT(extra, lit / 25) << width;
    // Nothing inside the gap.
    int32_t gapLeft = 0, gapRight = 0;
    dates->GetPos(kGapFrom, &gapLeft);
    dates->GetPos(kGapTo - 1, &gapRight);
    for (int x = gapLeft + 2; x < gapRight - 1; ++x)
      for (int y = 0; y < kHeight; ++y) ASSERT_EQ(qRgb(0, 0, 0), fast.pixel(x, y)) << x;
  }
}

TEST(KlineIndexPanes, ZeroAreaRunsMeetTheZeroLineAtTheCrossing) {
  // x 0, 10, 20, 30 with +2, -2 (crossing at 5), then a gap, then -1, -3.
  const std::vector<TZeroAreaDay> days = {{0, true, 2}, {10, true, -2}, {20, false, 0}, {30, true, -1}, {40, true, -3}};
  const auto runs = ZeroAreaRuns(
      days, [](double v) { return int32_t(50 - 10 * v); }, 50);
  ASSERT_EQ(3u, runs.size());
  EXPECT_EQ((std::vector<QPoint>{{0, 50}, {0, 30}, {5, 50}}), runs[0].Polygon);
  EXPECT_TRUE(runs[0].Positive);
  // The outline leaves out the base point at the gap's side, keeps the crossing.
  EXPECT_EQ((std::vector<QPoint>{{0, 30}, {5, 50}}), runs[0].Outline);
  EXPECT_EQ((std::vector<QPoint>{{5, 50}, {10, 70}, {10, 50}}), runs[1].Polygon);
  EXPECT_EQ((std::vector<QPoint>{{5, 50}, {10, 70}}), runs[1].Outline);
  EXPECT_FALSE(runs[1].Positive);
  EXPECT_EQ((std::vector<QPoint>{{30, 50}, {30, 60}, {40, 80}, {40, 50}}), runs[2].Polygon);
  EXPECT_EQ((std::vector<QPoint>{{30, 60}, {40, 80}}), runs[2].Outline);
}

TEST_F(KlineWindowTest, IndexPanesComeInTheirOrderAndTwoAreShown) {
  const auto window = open(GeneratedSeries(300, 12));
  const auto& panes = window->IndexItems();
  QStringList names;
  for (const auto& pane : panes) names << pane->GetName();
  const QStringList expected = {
      QStringLiteral("上证指数 1A0001"),  QStringLiteral("资金流量 VKN_MF"),  QStringLiteral("资金存量 VKN_CAS"),
      QStringLiteral("基础位移 VKN_BPR"), QStringLiteral("换手率"),           QStringLiteral("机构预测"),
      QStringLiteral("浮动赢利(8)"),      QStringLiteral("浮动赢利(21)"),     QStringLiteral("浮动赢利(60)"),
      QStringLiteral("浮动赢利(∞)"),      QStringLiteral("成本乖离(8)_(21)"), QStringLiteral("成本乖离(21)_(60)"),
      QStringLiteral("成本乖离(60)_(∞)"), QStringLiteral("博弈K线"),          QStringLiteral("近邻筹码 ASR"),
      QStringLiteral("获利纵横"),         QStringLiteral("市场预期")};
  EXPECT_EQ(expected, names);
  // Two panes shown one under the other, the second after a separator row.
  const int h = (window->IndexPane().height() + 1) / 2;
  EXPECT_EQ(h, panes[0]->PaneLayer().Get_Bounds().Height);
  EXPECT_FALSE(panes[0]->SeparatorLayer().Get_LayerVisible());
  EXPECT_EQ(h, panes[1]->SeparatorLayer().Get_Bounds().Top);
  EXPECT_EQ(h + 1, panes[1]->PaneLayer().Get_Bounds().Top);
  EXPECT_FALSE(panes[2]->PaneLayer().Get_LayerVisible());
}

TEST_F(KlineWindowTest, TurnoverColumnsAndFloatingProfitAreas) {
  section_->Values = {
      {"index.count", 2}, {"index.0", QStringLiteral("换手率")}, {"index.1", QStringLiteral("浮动赢利(8)")}};
  const auto window = open(GeneratedSeries(300, 12));
  ASSERT_EQ(QStringLiteral("浮动赢利(8)"), window->IndexItems()[1]->GetName());
  const QImage image = render(window->IndexPane());
  const int h = (window->IndexPane().height() + 1) / 2;
  EXPECT_GT(count(image, 0xFF0000, QRect(0, 0, image.width(), h)), 200);
  const QRect lower(0, h + 1, image.width(), image.height() - h - 1);
  EXPECT_GT(count(image, 0x800080, lower), 50);
  EXPECT_GT(count(image, 0xFF8080, lower), 50);
}

TEST_F(KlineWindowTest, ZeroAreaValuesFollowTheFormulasAndSkipAZeroCost) {
  const std::vector<DayQuote> records = GeneratedSeries(300, 3);
  const auto window = open(records);
  TKlineWindowState& data = window->State();
  const int32_t r = 250;
  ASSERT_TRUE(IsTradeDay(records[r].state));
  float mac8 = 0, mac21 = 0;
  data.MacLists[0]->Get_Item(r, &mac8);
  data.MacLists[1]->Get_Item(r, &mac21);
  const TZeroAreaIndexItem pr(data, window->IndexPane().Layers(), TZeroAreaIndexItem::kFloatingProfit, 0);
  const TZeroAreaIndexItem bias(data, window->IndexPane().Layers(), TZeroAreaIndexItem::kCostBias, 0);
  double value = 0;
  ASSERT_TRUE(pr.ValueAt(r, value));
  EXPECT_NEAR(std::log(double(records[r].close) * records[r].TotalDR / mac8) / std::log(1.1), value, 1e-4);
  ASSERT_TRUE(bias.ValueAt(r, value));
  EXPECT_NEAR((double(mac8) - mac21) / mac21 * 100, value, 1e-3);
  data.MacLists[0]->Setqx2Value(r, 0);
  data.MacLists[1]->Setqx2Value(r + 1, 0);
  EXPECT_FALSE(pr.ValueAt(r, value));
  EXPECT_FALSE(bias.ValueAt(r + 1, value));
}

TEST_F(KlineWindowTest, TheTurnoverPaneOfAnIndexStaysEmpty) {
  const auto window = open(GeneratedSeries(200, 5));
  TExchangeIndexItem turnover(window->State(), window->IndexPane().Layers());
  const auto valid = [&] {
    int32_t n = 0;
    float v = 0;
    for (int32_t i = 0; i < 200; ++i) n += turnover.ValueAt(i, v);
    return n;
  };
  EXPECT_GT(valid(), 150);
  TKlineStockData load = window->State().NewLoad(0x1090001);  // an index
  load.Quotes = quotes_;
  turnover.LoadData(load);
  window->State().TakeLoad(std::move(load));
  EXPECT_EQ(0, valid());
}

TEST_F(KlineWindowTest, StoredPaneNamesChooseTheShownPanes) {
  section_->Values = {
      {"index.count", 3}, {"index.0", QStringLiteral("成本乖离(21)_(60)")}, {"index.1", QStringLiteral("换手率")}};
  const auto window = open(GeneratedSeries(200, 5));
  const auto& panes = window->IndexItems();
  EXPECT_EQ(QStringLiteral("成本乖离(21)_(60)"), panes[0]->GetName());
  EXPECT_EQ(QStringLiteral("换手率"), panes[1]->GetName());
  EXPECT_TRUE(panes[2]->PaneLayer().Get_LayerVisible());
  EXPECT_FALSE(panes[3]->PaneLayer().Get_LayerVisible());
}

TEST_F(KlineWindowTest, ChipPanesDrawNearChipsAndProfitOnAFixedScale) {
  section_->Values = {
      {"index.count", 2}, {"index.0", QStringLiteral("近邻筹码 ASR")}, {"index.1", QStringLiteral("获利纵横")}};
  const auto window = open(GeneratedSeries(300, 21));
  const auto& panes = window->IndexItems();
  ASSERT_EQ(QStringLiteral("近邻筹码 ASR"), panes[0]->GetName());
  const QImage image = render(window->IndexPane());
  const int h = (window->IndexPane().height() + 1) / 2;
  const QRect upper(60, 20, image.width() - 60, h - 20), lower(60, h + 20, image.width() - 60, image.height() - h - 20);
  EXPECT_GT(count(image, 0x00FFFF, upper), 100);  // the ASR line, 2 px
  EXPECT_GT(count(image, 0xFFFFFF, lower), 50);   // ASR in white under the profit ratio
  EXPECT_GT(count(image, 0x00FFFF, lower), 50);   // the profit ratio in yellow
  // The fixed scale: 50 sits in the middle of the plot whatever the values.
  int32_t top = 0, bottom = 0, middle = 0;
  panes[0]->Mapper().Get_MaxPos(&top);
  panes[0]->Mapper().Get_MinPos(&bottom);
  panes[0]->Mapper().GetPos(50, &middle);
  EXPECT_NEAR((top + bottom) / 2.0, middle, 1);
}

TEST_F(KlineWindowTest, CostCandlesMarkARiseOnSmallTurnover) {
  section_->Values = {{"index.count", 1}, {"index.0", QStringLiteral("博弈K线")}};
  const auto window = open(GeneratedSeries(300, 17));
  const auto& panes = window->IndexItems();
  ASSERT_EQ(QStringLiteral("博弈K线"), panes[0]->GetName());
  const QImage plain = render(window->IndexPane());
  const QRect plot(60, 20, plain.width() - 60, plain.height() - 20);
  EXPECT_GT(count(plain, 0x0000FF, plot) + count(plain, 0x00FF00, plot), 300);
  const int quietBefore = count(plain, 0xFF00FF, plot);
  // The last trade day made a quiet rise: turnover below 3, close 30 above the day before.
  TKlineWindowState& data = window->State();
  int32_t last = int32_t(data.DayFigures.size()) - 1, before = last - 1;
  while (!data.GetDayFigures(last)) --last;
  before = last - 1;
  while (!data.GetDayFigures(before)) --before;
  data.DayFigures[size_t(before)].PrevRatioClose = 40;
  TDayChipFigures& day = data.DayFigures[size_t(last)];
  day.Turnover = 1;
  day.PrevRatioOpen = 45;
  day.PrevRatioClose = 70;
  day.PrevRatioLow = 40;
  day.PrevRatioHigh = 75;
  const auto& costCandles = static_cast<const TCostDistKLine&>(*panes[0]);
  ASSERT_EQ(&data.DayFigures[size_t(before)], costCandles.PreviousDay(last));
  panes[0]->RepaintPane();
  EXPECT_GT(count(render(window->IndexPane()), 0xFF00FF, plot), quietBefore + 10);
  // Only a difference above 20 on turnover below 3 counts.
  const TDayChipFigures previous{true, 0, 0, 0, 0, 40, 0, 0, 0};
  EXPECT_TRUE(TCostDistKLine::IsQuietRise(day, previous));
  day.PrevRatioClose = 60;
  EXPECT_FALSE(TCostDistKLine::IsQuietRise(day, previous));
  day.PrevRatioClose = 70;
  day.Turnover = 3;
  EXPECT_FALSE(TCostDistKLine::IsQuietRise(day, previous));
}

TEST_F(KlineWindowTest, PackPanesFormatTheirValuesAndDrawColumnsFromZero) {
  section_->Values = {{"index.count", 2},
                      {"index.0", QStringLiteral("资金流量 VKN_MF")},
                      {"index.1", QStringLiteral("资金存量 VKN_CAS")}};
  const auto window = open(GeneratedSeries(300, 19));
  const auto& panes = window->IndexItems();
  ASSERT_EQ(QStringLiteral("资金流量 VKN_MF"), panes[0]->GetName());
  ASSERT_EQ(QStringLiteral("资金存量 VKN_CAS"), panes[1]->GetName());
  TKlineWindowState& data = window->State();
  TPackValueIndexItem moneyFlow(data, window->IndexPane().Layers(), TPackValueIndexItem::kMoneyFlow);
  TPackValueIndexItem basePosition(data, window->IndexPane().Layers(), TPackValueIndexItem::kBasePosition);
  struct Case {
    const TPackValueIndexItem& pane;
    double value;
    const char* text;
  };
  const Case cases[] = {{moneyFlow, 5000, "5000.0 [万元]"},
                        {moneyFlow, 20000, "2.00 [亿元]"},
                        {moneyFlow, -300, "-300.0 [万元]"},
                        {basePosition, 1.5, "1.50 [格]"}};
  for (const Case& c : cases) EXPECT_EQ(QString::fromUtf8(c.text), c.pane.FormatValue(c.value)) << c.value;
  // The mouse text of money flow is one unit level up.
  moneyFlow.Mapper().InitMap(-10000, 10000, 200, 0);
  EXPECT_EQ(QStringLiteral("5000.0万"), moneyFlow.GetValueTextAt(50));
  basePosition.Mapper().InitMap(-10, 10, 200, 0);
  EXPECT_EQ(QStringLiteral("5.00"), basePosition.GetValueTextAt(50));
  // The money-flow pane: columns up in red and down in blue from the zero row.
  const QImage image = render(window->IndexPane());
  const int h = (window->IndexPane().height() + 1) / 2;
  const QRect upper(60, 20, image.width() - 60, h - 20);
  EXPECT_GT(count(image, 0x0000FF, upper), 100);
  EXPECT_GT(count(image, 0xFF0000, upper), 100);
  // The capital stock as a yellow line.
  EXPECT_GT(count(image, 0x00FFFF, QRect(60, h + 20, image.width() - 60, image.height() - h - 20)), 100);
}

// Money flows of ±1.7亿 (in 10,000 yuan) put "-8500.0万" and "8500.0万" on the
// quarter rows, texts that fill the axis column (measured for "-000.000") or
// more: each label is painted whole inside the column, clear of its left
// edge, the negative one led by its minus sign.
TEST_F(KlineWindowTest, MoneyFlowAxisLabelsStayWholeInTheAxisColumn) {
  const auto window = openWithMoneyFlows(1.7e8f);
  TKlineWindowState& data = window->State();
  TIndexItem& pane = *window->IndexItems()[0];
  const QImage image = render(window->IndexPane());
  int32_t minPos = 0, maxPos = 0;
  pane.Mapper().Get_MinPos(&minPos);
  pane.Mapper().Get_MaxPos(&maxPos);
  ASSERT_GT(minPos - maxPos, 100) << "room for the quarter rows";
  const int column = data.Drawer->Config().KlineLeft() - 1;  // the label box ends left of the plot
  const int half = data.Drawer->Config().TopDateHeight() / 2;
  const struct {
    int32_t row;
    bool negative;
  } labels[] = {{(minPos * 3 + maxPos) / 4, true}, {(minPos + maxPos * 3) / 4, false}};
  for (const auto& label : labels) {
    const auto inkRows = [&](int x) {
      std::vector<int> rows;
      for (int y = label.row - half; y <= label.row + half; ++y)
        if (Chart::At(image, x, y) != 0) rows.push_back(y);
      return rows;
    };
    int left = 0;
    while (left < column && inkRows(left).empty()) ++left;
    ASSERT_LT(left, column) << "no label drawn on row " << label.row;
    EXPECT_GT(left, 0) << "the label on row " << label.row << " is cut at the column's left edge";
    if (label.negative) {
      EXPECT_LE(inkRows(left).size(), 2u) << "a minus sign, a thin bar, leads the label on row " << label.row;
    }
  }
}

}  // namespace

TEST(KlineIndexPanes, ExpectationShadingRunsFromCrossingToCrossing) {
  // The upper line (the larger average) at x 0, 10, ..., 70: 60, 40, 30, 70, 45, 48, 44, 40.
  const std::vector<TExpectationPoint> points = {{0, 60, 10},  {10, 40, 20}, {20, 10, 30}, {30, 70, 60},
                                                 {40, 20, 45}, {50, 48, 10}, {60, 44, 40}, {70, 40, 40}};
  const auto areas = ExpectationShading(points, [](double v) { return int32_t(100 - v); });
  ASSERT_EQ(2u, areas.size());
  // 60 -> 40 meets 50 at x 5; 30 -> 70 leaves it at x 25.
  EXPECT_EQ((std::vector<QPoint>{{5, 50}, {10, 60}, {20, 70}, {25, 50}}), areas[0]);
  // 70 -> 45 meets 50 at x 38; the run lasts to the end of the data.
  EXPECT_EQ((std::vector<QPoint>{{38, 50}, {40, 55}, {50, 52}, {60, 56}, {70, 60}, {70, 50}}), areas[1]);
  // A single point below 50 is not shaded; a run at the start begins at its
  // own x (40 -> 55 leaves 50 at x 17).
  const std::vector<TExpectationPoint> short_ = {{0, 30, 30}, {10, 40, 10}, {20, 55, 0}, {30, 45, 0}, {40, 60, 0}};
  const auto start = ExpectationShading(short_, [](double v) { return int32_t(100 - v); });
  ASSERT_EQ(1u, start.size());
  EXPECT_EQ((std::vector<QPoint>{{0, 50}, {0, 70}, {10, 60}, {17, 50}}), start[0]);
}

// The stock's trade dates, oldest first.
std::vector<int32_t> tradeDates(const std::vector<DayQuote>& records) {
  std::vector<int32_t> dates;
  for (const DayQuote& q : records)
    if (IsTradeDay(q.state)) dates.push_back(int32_t{q.date});  // a copy: the record is packed
  return dates;
}

TEST_F(KlineWindowTest, CompositeIndexPaneDrawsTheIndexCandlesOfTheVisibleDates) {
  const std::vector<DayQuote> records = GeneratedSeries(300, 12);
  const std::vector<int32_t> dates = tradeDates(records);
  // The index ends three of the stock's trade dates before the stock.
  std::vector<DayQuote> index = GeneratedSeries(400, 30);
  std::erase_if(index, [&](const DayQuote& q) { return q.date > dates[dates.size() - 4]; });
  for (DayQuote& q : index) q.id = TSZZSKlineDrawItem::kIndexID;
  storeQuotes(index);
  section_->Values = {{"index.count", 1}, {"index.0", QStringLiteral("上证指数 1A0001")}};
  const auto window = open(records);
  auto& pane = static_cast<TSZZSKlineDrawItem&>(*window->IndexItems()[0]);
  ASSERT_EQ(QStringLiteral("上证指数 1A0001"), pane.GetName());
  const QImage image = render(window->IndexPane());
  Iqx2DatePosMapper& dateMapper = window->State().Drawer->GetDateMapper();
  auto candleAt = [&](int32_t slot, int y) {
    int32_t x = 0;
    dateMapper.GetPos(slot, &x);
    const qxui::TColor color = Chart::At(image, x, y);
    return color == 0x0000FF || color == 0x00FF00;
  };
  // A candle spans its high to its low at the slot's x; the last three slots have none.
  const int32_t slot = 90;
  const int32_t date = dates[dates.size() - 100 + slot];  // the page shows the last 100 trade dates
  const auto day = std::find_if(index.begin(), index.end(), [&](const DayQuote& q) { return q.date == date; });
  ASSERT_NE(index.end(), day);
  int32_t high = 0, low = 0;
  pane.Mapper().GetPos(day->high, &high);
  pane.Mapper().GetPos(day->low, &low);
  EXPECT_TRUE(candleAt(slot, high));
  EXPECT_TRUE(candleAt(slot, (high + low) / 2));
  EXPECT_FALSE(candleAt(slot, high - 2));
  for (int32_t last = 97; last < 100; ++last)
    for (int y = 20; y < image.height(); ++y) ASSERT_FALSE(candleAt(last, y)) << last << " " << y;
  // The value text: the change only after the index's first record.
  const TTextPieces first = pane.ValuePieces(0);
  ASSERT_EQ(4u, first.size());
  EXPECT_TRUE(first[0].first.startsWith(QStringLiteral(" 开: ")));
  const int32_t r = int32_t(day - index.begin());
  const TTextPieces pieces = pane.ValuePieces(r);
  ASSERT_EQ(5u, pieces.size());
  const double change = (double(day->close) / index[size_t(r) - 1].close - 1) * 100;
  EXPECT_TRUE(pieces[4].first.startsWith(QStringLiteral(" 涨幅: ")));
  EXPECT_NEAR(change, pieces[4].first.mid(5).chopped(1).toDouble(), 0.006);
  EXPECT_EQ(change >= 0 ? 0x0000FF : 0x00FF00, pieces[4].second);
  EXPECT_EQ(-1, IndexRecordOfDate(*newQuoteEnum(), dates.back()));
}

TEST_F(KlineWindowTest, WithoutAQuoteEnumeratorTheIndexPaneRaisesTheComponentError) {
  const auto window = open(GeneratedSeries(100, 3));
  TSZZSKlineDrawItem pane(window->State(), window->IndexPane().Layers(), [] { return qxcom::ComPtr<IQuoteEnum2>(); });
  TKlineStockData load;
  EXPECT_THROW(pane.LoadData(load), EQXCompError);
}

TEST_F(KlineWindowTest, ForecastPanesFindTheSeriesByDate) {
  const std::vector<DayQuote> records = GeneratedSeries(300, 12);
  const std::vector<int32_t> dates = tradeDates(records);
  // The series' first record, two early ones, then 70 % bullish / 20 % bearish,
  // and for the last 30 trade dates 20 % / 30 %.
  std::vector<VKN::VKNChunk::CCCTVData> series = {
      {{20011128, 50, 50, 0}}, {{dates[0], 10, 40, 0}}, {{dates[1], 31, 41, 0}}};
  for (size_t i = 2; i < dates.size(); ++i)
    series.push_back(i + 30 < dates.size() ? VKN::VKNChunk::CCCTVData{{dates[i], 70, 20, 0}}
                                           : VKN::VKNChunk::CCCTVData{{dates[i], 20, 30, 0}});
  forecasts_ = storeForecasts(series);
  section_->Values = {
      {"index.count", 2}, {"index.0", QStringLiteral("机构预测")}, {"index.1", QStringLiteral("市场预期")}};
  const auto window = open(records);
  const auto& forecast = static_cast<const TCCTVKlineDrawItem&>(*window->IndexItems()[0]);
  const auto& expectation = static_cast<const TCCTVKlineDrawItem&>(*window->IndexItems()[1]);
  ASSERT_EQ(QStringLiteral("市场预期"), expectation.GetName());
  // Value texts; the averages of the third record use the three records there are.
  EXPECT_EQ((TTextPieces{{QStringLiteral("看涨：10%"), 0x00FFFF}, {QStringLiteral("看跌：40%"), 0xFF00FF}}),
            forecast.ValuePieces(1));
  EXPECT_EQ((TTextPieces{{QStringLiteral("多空差：-14%"), 0xFF00FF}}), expectation.ValuePieces(2));
  EXPECT_EQ((TTextPieces{{QStringLiteral("多空差：50%"), 0x00FFFF}}), expectation.ValuePieces(50));

  const QImage image = render(window->IndexPane());
  Iqx2DatePosMapper& dateMapper = window->State().Drawer->GetDateMapper();
  auto xOf = [&](int32_t slot) {
    int32_t x = 0;
    dateMapper.GetPos(slot, &x);
    return x;
  };
  // Forecast bars at a 70 / 20 day: red up to 70, blue down to 80, black between.
  auto forecastRow = [&](float v) {
    int32_t y = 0;
    forecast.Mapper().GetPos(v, &y);
    return y;
  };
  EXPECT_EQ(0x0000FF, Chart::At(image, xOf(20), forecastRow(60)));
  EXPECT_EQ(0xFF0000, Chart::At(image, xOf(20), forecastRow(90)));
  EXPECT_EQ(0x000000, Chart::At(image, xOf(20), forecastRow(75)));
  // The expectation: purple bars while bullish leads, blue bars and shading
  // below 50 over the last 30 days only.
  const int top = expectation.PaneLayer().Get_Bounds().Top;
  const QRect lower(0, top, image.width(), image.height() - top);
  // Bullish leads up to slot 73; both averages lie below 50 from slot 72 on.
  const QRect before(0, top, xOf(70), lower.height());
  const QRect after(xOf(74) - 2, top, image.width() - xOf(74) + 2, lower.height());
  EXPECT_GT(count(image, 0x800080, before), 100);
  EXPECT_EQ(0, count(image, 0xFF8080, before));
  EXPECT_GT(count(image, 0xFF8080, after), 100);
  EXPECT_GT(count(image, 0xFF0000, after), 20);
  EXPECT_EQ(0, count(image, 0x800080, after));
}
