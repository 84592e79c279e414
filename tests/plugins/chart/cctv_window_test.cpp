// The institution watch: the five-record averages, the shaded band of the
// expectation pane, and the window over the quote module's own objects on a
// small store (thirty dates of the Shanghai composite and a forecast series),
// asked for through the host.

#include "plugins/chart/frm_CCTV.h"
#include "plugins/tools/un_qx2DateServer.h"
#include "quote/com/COMCCTVDataEnum.h"
#include "tests/fakes/close_during_load.h"
#include "tests/fakes/date_server.h"
#include "tests/fakes/hang_guard.h"
#include "tests/fakes/load_gate.h"
#include "tests/fakes/thread_tasks.h"
#include "tests/plugins/chart/browser_host.h"
#include "tests/plugins/chart/cross_leave_check.h"
#include "tests/quote/vantix/io/cache_test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWheelEvent>

namespace {

using namespace chart_test;
using qxcom::ComPtr;
using VKN::Vantix::IO::DayQuote;

TEST(CCTVForecast, AveragesUseTheRecordsThereAreAndTruncateOrRound) {
  const std::vector<TForecastRecord> records = {{1, 10, 20}, {2, 11, 21}, {3, 13, 30},
                                                {4, 14, 31}, {5, 15, 32}, {6, 40, 60}};
  struct Case {
    int32_t index;
    bool rounded;
    int32_t bull, bear;
  };
  const Case cases[] = {
      {0, false, 10, 20},                      // the first record alone
      {1, false, 10, 20},                      // 10.5 and 20.5 truncated
      {1, true, 10, 20},                       // and rounded to the even neighbour
      {2, true, 11, 24},                       // 11.33 and 23.67
      {4, false, 12, 26},                      // five records: 12.6 and 26.8
      {4, true, 13, 27},  {5, false, 18, 34},  // the first record has left the window: 93/5, 174/5
      {6, false, 0, 0},                        // past the end
  };
  for (const Case& c : cases) {
    const TForecastAverage average = ForecastAverage(records, c.index, c.rounded);
    EXPECT_EQ(c.bull, average.Bull) << c.index << " " << c.rounded;
    EXPECT_EQ(c.bear, average.Bear) << c.index << " " << c.rounded;
  }
}

TEST(CCTVForecast, TheShadedBandRunsBelowTheMiddleLineAndMeetsItAtTheCrossings) {
  // Rows grow downwards; the 50 % line is row 50. Bull points decide the x.
  const std::vector<QPoint> bulls = {{0, 40}, {10, 60}, {20, 70}, {30, 80}, {40, 30}, {50, 55}, {60, 65}, {70, 90}};
  const std::vector<QPoint> bears = {{0, 45}, {10, 65}, {20, 62}, {30, 55}, {40, 35}, {50, 50}, {60, 75}, {70, 58}};
  const auto runs = ExpectationShade(bulls, bears, 50);
  ASSERT_EQ(2u, runs.size());
  // Dates 1 .. 3 below the line (the upper points 60, 62, 55): from the
  // crossing of bull 1 -> upper 0 to that of bull 3 -> upper 4.
  EXPECT_EQ((std::vector<QPoint>{{5, 50}, {10, 60}, {20, 62}, {30, 55}, {36, 50}}), runs[0]);
  // Date 5 sits on the line (neither starts nor ends a run); 6 and 7 stay
  // below to the end, closed at the last bull point. The run starts where the
  // line from bull 6 to the upper point of date 5 meets the 50 % row.
  EXPECT_EQ((std::vector<QPoint>{{50, 50}, {60, 65}, {70, 58}, {70, 50}}), runs[1]);
  // A run of one date is no area; a run from the first date starts at its x.
  EXPECT_TRUE(ExpectationShade({{0, 60}, {10, 40}}, {{0, 70}, {10, 45}}, 50).empty());
  const auto first = ExpectationShade({{0, 60}, {10, 70}}, {{0, 65}, {10, 75}}, 50);
  ASSERT_EQ(1u, first.size());
  EXPECT_EQ(QPoint(0, 50), first[0].front());
  EXPECT_EQ(QPoint(10, 50), first[0].back());
}

// Thirty weekdays; the composite's records start at date 2 and date 7 is a
// suspension; the forecast series covers dates 3 to 29.
class CCTVWindowTest : public qxtest::QuoteCacheTest {
 protected:
  static constexpr char kForecastFile[] = "data21.qxdb";

  CCTVWindowTest() {
    storeStocks({{TfrmCCTV::kIndexID, dates[0], "sz", "1A0001", "SZ", 3}});
    storeDates(dates);
    std::vector<DayQuote> records;
    for (std::size_t i = 0; i < dates.size(); ++i) {
      if (i < 2) continue;
      DayQuote q = qxtest::dayQuote(TfrmCCTV::kIndexID, dates[i], 3000.0f + 10 * float(i % 7),
                                    records.empty() ? 0 : records.back().date);
      q.high = q.close + 15;
      q.low = q.close - 12;
      q.open = q.close - 5;
      q.prevClose = records.empty() ? 0 : records.back().close;
      q.volume = 1e4f;
      q.amount = 2e8f + 1e7f * float(i);
      if (i == 7) q.state = VKN::Vantix::IO::kDaySuspended;
      records.push_back(q);
    }
    storeQuotes(records);
    storeForecast();
    AnswerWithQuoteModule(*host);
    if (threadTasks)
      host->AnswerWith<Iqx2ThreadTaskManager>(IID_Iqx2ThreadTaskManager,
                                              ComPtr<TThreadTaskManager>(&threadTasks->manager()));
    host->Answer(IID_Iqx2DateServer, [] { return ComPtr<IUnknown>(new Tqx2DateServer); });
    host->Answer(IID_Iqx2CCTVDataEnum, [] {
      return ComPtr<IUnknown>(static_cast<Iqx2CCTVDataEnum*>(new VKN::COM::CCOMCCTVDataEnum(kForecastFile)));
    });
  }
  ~CCTVWindowTest() override { delete frame; }

  void storeForecast() {
    std::vector<std::array<int32_t, 3>> days;
    for (std::size_t i = 3; i < dates.size(); ++i) days.push_back({dates[i], 20 + int32_t(i) * 2, 60 - int32_t(i)});
    StoreForecastSeries(kForecastFile, days);
  }

  TfrmCCTV* open() {
    frame = TfrmQXBase::Create<TfrmCCTV>();
    frame->resize(900, 700);
    frame->DoInitialize(nullptr);
    frame->show();
    QApplication::processEvents();
    EXPECT_TRUE(QTest::qWaitFor([&] { return frame->LoadTask() == nullptr; },
                                qxtest::kHangGuardMs));  // a load on a task thread
    return frame;
  }
  int32_t slotOf(int32_t date) const {
    int32_t index = -1;
    frame->DateServer()->IndexOfDate(date, &index);
    return index - frame->RangeStart();
  }
  static QImage render(TKlinePaintBox& pane) {
    QImage out(pane.size(), QImage::Format_RGB32);
    out.fill(Qt::black);
    qxui::Canvas canvas(&out);
    pane.Layers().PaintTo(&canvas, pane.Layers().Get_CanvasBounds());
    return out;
  }
  static int count(const QImage& image, QRgb colour, QRect area) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x) n += (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
    return n;
  }
  // The pixel columns of the bar of a date.
  QRect barColumns(int32_t date, int height) const {
    int32_t from = 0, to = 0;
    frame->DateMapper().GetDateRange(slotOf(date), &from, &to);
    return QRect(QPoint(std::min(from, to), 0), QPoint(std::max(from, to), height - 1));
  }

  const std::vector<int32_t> dates = Weekdays(20240102, 30);
  ComPtr<TestHost> host{new TestHost};
  PluginBinding binding{host.get()};
  TfrmCCTV* frame = nullptr;
  // Last, so that its workers stop before the host goes (the frame is gone by then).
  std::unique_ptr<qxtest::TestThreadTasks> threadTasks = qxtest::ThreadTasksIfWanted();
};

// The forecast series of the quote module, prepared only once the gate opens.
class GatedForecast final : public qxcom::RefCounted<GatedForecast, Iqx2CCTVDataEnum> {
 public:
  static constexpr qxcom::InterfaceEntry<GatedForecast> interfaceTable[] = {
      qxcom::interfaceEntry<GatedForecast, Iqx2CCTVDataEnum>(IID_Iqx2CCTVDataEnum)};

  GatedForecast(ComPtr<Iqx2CCTVDataEnum> Module, qxtest::LoadGate& Gate) : Module(std::move(Module)), Gate(Gate) {}

  HRESULT Prepare() override {
    Gate.Pass();
    return Module->Prepare();
  }
  HRESULT Get_Count(int32_t* Result) override { return Module->Get_Count(Result); }
  HRESULT Get_Value0At(int32_t Index, int32_t* Result) override { return Module->Get_Value0At(Index, Result); }
  HRESULT Get_Value1At(int32_t Index, int32_t* Result) override { return Module->Get_Value1At(Index, Result); }
  HRESULT Get_Value2At(int32_t Index, int32_t* Result) override { return Module->Get_Value2At(Index, Result); }
  HRESULT Get_Value3At(int32_t Index, int32_t* Result) override { return Module->Get_Value3At(Index, Result); }

 private:
  ComPtr<Iqx2CCTVDataEnum> Module;
  qxtest::LoadGate& Gate;
};

// A window closed while its load runs on a worker (thread-task switch on)
// never hears of that load: its notification is dropped; without the switch
// the load has run at once, and closing is quiet either way.
TEST_F(CCTVWindowTest, AWindowClosedDuringItsLoadNeverHearsOfIt) {
  qxtest::LoadGate gate;
  if (threadTasks) {
    host->Answer(IID_Iqx2CCTVDataEnum, [&gate] {
      const ComPtr<Iqx2CCTVDataEnum> module(new VKN::COM::CCOMCCTVDataEnum(kForecastFile));
      return ComPtr<IUnknown>(static_cast<Iqx2CCTVDataEnum*>(new GatedForecast(module, gate)));
    });
  }
  frame = TfrmQXBase::Create<TfrmCCTV>();
  if (!threadTasks) {
    EXPECT_EQ(nullptr, frame->LoadTask()) << "loaded at once";
    EXPECT_EQ(28u, frame->Forecasts().size());
    frame->DoDestroy();
    return;
  }
  qxtest::CloseWhileTheLoadWaits(frame->LoadTask(), gate, *threadTasks, [&] {
    frame->DoDestroy();
    delete frame;
    frame = nullptr;
  });
}

TEST_F(CCTVWindowTest, LoadsTheCompositeAndTheForecastOnAllTradeDates) {
  open();
  ASSERT_NE(nullptr, frame->DateServer());
  EXPECT_EQ(QStringLiteral("机构看盘"), frame->Get_Caption());
  EXPECT_EQ(30, frame->RangeCount());
  EXPECT_EQ(28, frame->Forecasts().size());
  EXPECT_EQ(1, frame->ForecastOf(3)) << "the series' first record is its start day";
  EXPECT_EQ(-1, frame->ForecastOf(2));
  // Candles only where the composite traded.
  Tqx2KlineData item{};
  frame->CandleData().Get_Item(slotOf(dates[1]), &item);
  EXPECT_EQ(-1, item.Date) << "before the index's first record";
  frame->CandleData().Get_Item(slotOf(dates[7]), &item);
  EXPECT_EQ(-1, item.Date) << "a suspension";
  frame->CandleData().Get_Item(slotOf(dates[6]), &item);
  EXPECT_EQ(dates[6], item.Date);
  EXPECT_EQ(3000.0f - 12, frame->MinLow()) << "dates 14, 21 and 28; 7 is suspended";
  EXPECT_EQ(3060.0f + 15, frame->MaxHigh());
  // Volume and amount count in 10,000 already: one unit level up.
  EXPECT_EQ(QStringLiteral(" 2024-02-12 1A0001 上证指数 开: 3005.0 高: 3025.0 低: 2998.0 收: 3010.0 涨幅: 0.33% "
                           "量: 10000.0万 额: 4.90万亿"),
            frame->StatusLine().text())
      << frame->StatusLine().text().toStdString();
}

TEST_F(CCTVWindowTest, PanesDrawCandlesAmountsAndForecastBarsAlsoWithoutAnIndexRecord) {
  open();
  const QImage kline = render(frame->KlinePane());
  const QImage forecast = render(frame->ForecastPane());
  const QImage expect = render(frame->ExpectPane());
  // Date 6 has a candle and an amount bar; the suspended date 7 has neither
  // but its forecast bars.
  EXPECT_GT(count(kline, 0xFF0000, barColumns(dates[6], kline.height())) +
                count(kline, 0x00FF00, barColumns(dates[6], kline.height())),
            10);
  const QRect suspended = barColumns(dates[7], kline.height());
  EXPECT_EQ(0, count(kline, 0xFF0000, suspended) + count(kline, 0x00FF00, suspended));
  EXPECT_GT(count(forecast, 0xFF0000, barColumns(dates[7], forecast.height())), 10);
  EXPECT_GT(count(forecast, 0x0000FF, barColumns(dates[7], forecast.height())), 10);
  EXPECT_EQ(0, count(forecast, 0xFF0000, barColumns(dates[2], forecast.height()))) << "no forecast that day";
  // Bears above bulls at first: blue bars, the band shaded; the red and lime lines.
  EXPECT_GT(count(expect, 0x0000FF, barColumns(dates[4], expect.height())), 5);
  EXPECT_GT(count(expect, 0x8080FF, expect.rect()), 50);
  EXPECT_GT(count(expect, 0x00FF00, expect.rect()), 20);
  // The value texts of the current date: yellow bullish, fuchsia bearish share.
  const QRect values(120, 0, 200, frame->Config().AxisRowHeight);
  EXPECT_GT(count(forecast, 0xFFFF00, values), 5);
  EXPECT_GT(count(forecast, 0xFF00FF, values), 5);
}

TEST_F(CCTVWindowTest, KeysAndWheelZoomAndMoveAndCtrlWWhitensThePanes) {
  open();
  TKlinePaintBox& pane = frame->KlinePane();
  pane.setFocus();
  int32_t page = 0;
  QTest::keyClick(&pane, Qt::Key_Up);
  frame->DateServer()->Get_PageSize(&page);
  EXPECT_EQ(91, page);
  QTest::keyClick(&pane, '.');  // a zoom key and a zoom character
  frame->DateServer()->Get_PageSize(&page);
  EXPECT_EQ(75, page);
  QTest::keyClick(&pane, Qt::Key_Space);
  frame->DateServer()->Get_PageSize(&page);
  EXPECT_EQ(100, page);
  frame->DateServer()->Set_PageSize(9);
  const int32_t start = frame->RangeStart();
  QWheelEvent up(QPointF(5, 5), pane.mapToGlobal(QPointF(5, 5)), {}, QPoint(0, 120), Qt::NoButton, {},
                 Qt::NoScrollPhase, false);
  QApplication::sendEvent(frame, &up);
  EXPECT_EQ(start, frame->RangeStart()) << "a page of 9 has no tenth to move by";
  QApplication::sendEvent(frame, &up);
  QWheelEvent shifted(QPointF(5, 5), pane.mapToGlobal(QPointF(5, 5)), {}, QPoint(0, 120), Qt::NoButton,
                      Qt::ShiftModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(frame, &shifted);
  EXPECT_EQ(start - 9, frame->RangeStart());
  QTest::keyClick(&pane, Qt::Key_W, Qt::ControlModifier);
  EXPECT_EQ(qxui::clWhite, frame->BackgroundColor());
  EXPECT_EQ(qxui::clWhite, frame->ForecastPane().Layers().Get_BackgroundColor());
}

TEST_F(CCTVWindowTest, TheMouseMovesTheDateAndShowsItsValueAndCrossLinesInEveryPane) {
  open();
  TKlinePaintBox& pane = frame->KlinePane();
  int32_t x = 0;
  frame->DateMapper().GetPos(slotOf(dates[10]), &x);
  int32_t y = 0;
  frame->PriceMapper().GetPos(3030, &y);
  QMouseEvent move(QEvent::MouseMove, QPointF(x, y), pane.mapToGlobal(QPointF(x, y)), Qt::NoButton, Qt::NoButton, {});
  QApplication::sendEvent(&pane, &move);
  int32_t current = 0;
  frame->DateServer()->Get_CurrentDate(&current);
  EXPECT_EQ(dates[10], current);
  EXPECT_TRUE(frame->StatusLine().text().startsWith(QStringLiteral(" 2024-01-16 1A0001 上证指数 开: ")));
  EXPECT_TRUE(frame->HotValueLayer().Get_LayerVisible());
  const Tqx2Bounds value = frame->HotValueLayer().Get_Bounds();
  EXPECT_EQ(frame->Config().AxisLabelWidth - 1, value.Left + value.Width);
  const Tqx2Bounds hot = frame->HotDateLayer().Get_Bounds();
  EXPECT_LE(hot.Left, x);
  EXPECT_GE(hot.Left + hot.Width, x);
  for (int k = 0; k < 3; ++k) EXPECT_TRUE(frame->CrossLayer(k, true).Get_LayerVisible()) << k;
  EXPECT_TRUE(frame->CrossLayer(0, false).Get_LayerVisible());
  EXPECT_FALSE(frame->CrossLayer(2, false).Get_LayerVisible()) << "the row is above the forecast pane";
  EXPECT_EQ(frame->Config().TitleHeight, frame->CrossLayer(0, true).Get_Bounds().Top);
  // Over the date row there is no value.
  QMouseEvent top(QEvent::MouseMove, QPointF(x, 2), pane.mapToGlobal(QPointF(x, 2)), Qt::NoButton, Qt::NoButton, {});
  QApplication::sendEvent(&pane, &top);
  EXPECT_FALSE(frame->HotValueLayer().Get_LayerVisible());
}

// Out of any pane the cross lines go from all three and the price label
// from the chart.
TEST_F(CCTVWindowTest, TheCrossAndThePriceLabelGoWhenTheMouseLeavesAPane) {
  open();
  TKlinePaintBox& chart = frame->KlinePane();
  TKlinePaintBox& expect = frame->ExpectPane();
  TKlinePaintBox& forecast = frame->ForecastPane();
  int32_t y = 0;
  frame->PriceMapper().GetPos(3030, &y);
  const QPoint overCandles(chart.width() / 2, y);
  const QPoint overExpect(expect.width() / 2, expect.height() / 2);
  const int forecastMiddle = forecast.height() / 2;
  const TCrossLeaveCase cases[] = {
      {&chart,
       overCandles,
       {{&chart, overCandles.y(), "its price label"},
        {&expect, overExpect.y(), "the expectation pane"},
        {&forecast, forecastMiddle, "the forecast pane"}},
       "the chart"},
      {&expect,
       overExpect,
       {{&expect, overExpect.y(), "its cross"}, {&chart, overCandles.y(), "the chart"}},
       "the expectation pane"},
  };
  for (const TCrossLeaveCase& c : cases) ExpectTheCrossGoesWithTheMouse(c);
  EXPECT_FALSE(frame->HotValueLayer().Get_LayerVisible());
}

TEST_F(CCTVWindowTest, WithoutAForecastServiceTheLowerPanesShowOnlyTheirFrames) {
  host->Forget(IID_Iqx2CCTVDataEnum);
  open();
  EXPECT_TRUE(frame->Forecasts().empty());
  const QImage forecast = render(frame->ForecastPane());
  EXPECT_EQ(0, count(forecast, 0xFF0000, forecast.rect()));
  EXPECT_GT(count(frame->KlinePane().grab().toImage(), 0xFF0000, QRect(0, 0, 900, 400)), 10);
}

}  // namespace
