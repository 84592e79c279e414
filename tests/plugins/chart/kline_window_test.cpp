// The K-line window on a quote store made by the test: its settings, report
// quarters, chip figures, the quarter and cost panes drawn to images, the MAC
// lines, and the mouse on the real widget.

#include "plugins/chart/frm_KLine.h"
#include "plugins/chart/un_QuoteRecords.h"
#include "tests/plugins/chart/chart_store.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <cmath>
#include <map>

namespace {

using namespace chart_test;

void sendMouse(QWidget& target, QEvent::Type type, QPoint at) {
  const QPointF local(at);
  QMouseEvent event(type, local, target.mapToGlobal(local), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                    type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&target, &event);
}

void doubleClick(QWidget& target) { sendMouse(target, QEvent::MouseButtonDblClick, {10, 10}); }

// The user's section "Kline" as a map of values.
class FakeSection final : public TDispatchedObject<FakeSection, IqxUserInfo> {
 public:
  static constexpr qxcom::InterfaceEntry<FakeSection> interfaceTable[] = {
      qxcom::interfaceEntry<FakeSection, IqxUserInfo>(IID_IqxUserInfo)};

  QString GetCurrentPath() override { return QStringLiteral("Kline"); }
  void OpenKey(const QString&) override {}
  void OpenPath(const QString&) override {}
  bool KeyExists(const QString& Key) override { return Values.count(Key) > 0; }
  void DeleteKey(const QString& Key) override { Values.erase(Key); }
  void ClearKeys() override { Values.clear(); }
  QVariant ReadVariant(const QString& Name) override { return KeyExists(Name) ? Values[Name] : QVariant(); }
  void WriteVariant(const QString& Name, const QVariant& Value) override { Values[Name] = Value; }
  QString ReadString(const QString& Name) override { return ReadVariant(Name).toString(); }
  void WriteString(const QString& Name, const QString& Value) override { Values[Name] = Value; }
  int32_t ReadInteger(const QString& Name) override { return ReadVariant(Name).toInt(); }
  void WriteInteger(const QString& Name, int32_t Value) override { Values[Name] = Value; }
  bool ReadBool(const QString& Name) override { return ReadVariant(Name).toBool(); }
  void WriteBool(const QString& Name, bool Value) override { Values[Name] = Value; }
  void WriteStream(const QString&, QIODevice*) override {}
  void WriteBuffer(const QString&, const void*, int32_t) override {}
  void ReadStream(const QString&, QIODevice*) override {}
  void NextKey() override {}

  std::map<QString, QVariant> Values;
};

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

// The window over a generated stock in a store made by the test.
class KlineWindowTest : public ChartStoreTest {
 protected:
  std::unique_ptr<TfrmKLine> open(const std::vector<DayQuote>& records, int width = 900, int height = 600,
                                  const VKN::Vantix::IO::StockEntry* stock = nullptr) {
    quotes_ = prepare(records, CalendarOf(records), {}, stock);
    TKlineWindowServices services;
    services.NewQuoteEnum = [this] { return quotes_; };
    services.NewDateServer = [] { return qxcom::ComPtr<Iqx2DateServer>(new FakeDateServer); };
    services.FinanceFigures = [](int32_t, int32_t quarter, float& roe, float& wir) {
      roe = float(quarter % 10) * 3;
      wir = float(quarter % 10) - 2;
      return quarter % 10 != 4;
    };
    services.Hint = [this](const QString& text, int32_t) { hints_ << text; };
    services.Settings = section_;
    auto window = std::make_unique<TfrmKLine>(services);
    window->resize(width, height);
    window->show();
    QApplication::processEvents();
    window->SelectStock(stock ? stock->id : kStockID, QStringLiteral("600001"), QStringLiteral("示例股票"));
    return window;
  }

  static QImage render(TKlinePaintBox& pane) {
    QImage out(pane.size(), QImage::Format_RGB32);
    out.fill(Qt::black);
    qxui::Canvas canvas(&out);
    pane.Layers().PaintTo(&canvas, pane.Layers().Get_CanvasBounds());
    return out;
  }

  static int count(const QImage& image, qxui::TColor color, QRect area = {}) {
    if (area.isNull()) area = image.rect();
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x) n += Chart::At(image, x, y) == color;
    return n;
  }

  qxcom::ComPtr<IQuoteEnum2> quotes_;
  qxcom::ComPtr<FakeSection> section_{new FakeSection};
  QStringList hints_;
};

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

TEST_F(KlineWindowTest, SettingsAreWrittenWhenTheWindowCloses) {
  section_->Values["RightWidth"] = 250;
  { const auto window = open(GeneratedSeries(200, 1), 900, 600); }
  EXPECT_EQ(4000, section_->Values["LastPercent"].toInt());
  EXPECT_NEAR(250, section_->Values["RightWidth"].toInt(), 4);
}

}  // namespace
