// What a user sees: the K-line window over a stock of the demo market (the
// market the stand-in service publishes) with an ex-right event and a
// suspension on its last page, saved as a screenshot.

#include "plugins/chart/frm_KLine.h"
#include "quote/client/DayQuoteRun.h"
#include "testbed/marketgen/Market.h"
#include "tests/fakes/screenshot_folder.h"
#include "tests/plugins/chart/chart_store.h"
#include "tests/plugins/chart/kline_window_fakes.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <algorithm>
#include <random>

namespace {

using namespace chart_test;

using KlineWindowScreenshot = ChartStoreTest;

struct DemoStock {
  const VKN::Vantix::IO::StockEntry* Entry = nullptr;
  std::vector<DayQuote> Records;
  std::vector<RightInfo> Rights;
};

// Every stock's records and events, by stock id, each record linked to the
// stock's record before it as the download links them: a first record
// starts the history, and after a suspension the previous date is the last
// one traded (the quote module's indicators follow those links).
std::map<int32_t, DemoStock> demoRecords(Testbed::Market& market) {
  using namespace VKN::Vantix::IO;
  std::map<int32_t, DemoStock> all;
  for (size_t d = 0; d < market.tradeDates().size(); ++d) {
    const Testbed::Day day = market.nextDay();
    for (const auto& r : day.records) {
      std::vector<DayQuote>& history = all[r.stockId].Records;
      DayQuote q = VKN::Client::DayQuoteRun::fromDownloaded(r);
      if (history.empty()) {
        q.state = kDayFirstRecord;
        q.prevDate = q.date;
      } else {
        const DayQuote& prior = history.back();
        const bool afterSuspension = prior.state == kDaySuspended;
        if (afterSuspension && q.state == kDayNormal) q.state = kDayFirstAfterSuspend;
        q.prevDate = afterSuspension ? prior.prevDate : prior.date;
        q.suspendedDays = afterSuspension ? uint16_t(prior.suspendedDays + 1) : 0;
      }
      history.push_back(q);
    }
    for (const auto& r : day.rights) all[+r.id].Rights.push_back(r);
  }
  return all;
}

// The first stock with both an ex-right event and a suspended day among its
// last PageSize trade dates.
DemoStock pickStock(const Testbed::Market& market, std::map<int32_t, DemoStock>& all,
                    const std::vector<VKN::Vantix::IO::StockEntry>& stocks, size_t PageSize) {
  const int32_t pageStart = market.tradeDates()[market.tradeDates().size() - PageSize];
  for (const auto& stock : stocks) {
    DemoStock& candidate = all[stock.id];
    if (stock.id == Testbed::shanghaiComposite || candidate.Records.size() < 400) continue;
    const bool event = std::any_of(candidate.Rights.begin(), candidate.Rights.end(),
                                   [&](const RightInfo& r) { return r.date >= pageStart; });
    const bool pause = std::any_of(candidate.Records.begin(), candidate.Records.end(),
                                   [&](const DayQuote& q) { return q.date >= pageStart && q.state == 1; });
    if (event && pause) {
      candidate.Entry = &stock;
      return candidate;
    }
  }
  return {};
}

// An institution-forecast series over the market's dates: bullish shares
// wandering between 5 and 90 %, bearish ones in what is left.
std::vector<VKN::VKNChunk::CCCTVData> forecastSeries(const std::vector<int32_t>& Dates) {
  std::vector<VKN::VKNChunk::CCCTVData> series = {{{20011128, 50, 30, 20}}};
  std::mt19937 random(2024);
  double bullish = 50;
  for (const int32_t date : Dates) {
    bullish = std::clamp(bullish + std::normal_distribution<double>(0, 4)(random), 5.0, 90.0);
    const int32_t up = int32_t(std::lround(bullish));
    const int32_t down = std::uniform_int_distribution<int32_t>(0, 95 - up)(random);
    series.push_back({{date, up, down, 100 - up - down}});
  }
  return series;
}

TEST_F(KlineWindowScreenshot, AStockOfTheDemoMarket) {
  Testbed::Market market(Testbed::marketSize("demo", Testbed::testDemoLastDate), 2024);
  const auto stocks = market.stockList();
  std::map<int32_t, DemoStock> all = demoRecords(market);
  const DemoStock stock = pickStock(market, all, stocks, 100);
  ASSERT_NE(nullptr, stock.Entry);
  storeQuotes(all[Testbed::shanghaiComposite].Records);
  const auto forecasts = storeForecasts(forecastSeries(market.tradeDates()));
  prepare(stock.Records, market.tradeDates(), stock.Rights, stock.Entry);
  TKlineWindowServices services;
  services.Load = moduleLoad();
  services.IndexSources = {[this] { return newQuoteEnum(); }, [&] { return forecasts; }};
  services.NewDateServer = [] { return qxcom::ComPtr<Iqx2DateServer>(new FakeDateServer); };
  // Report figures as the finance packs would give them.
  services.Load.FinanceFigures = [](int32_t, int32_t quarter, float& roe, float& wir) {
    roe = float((quarter * 7) % 23) - 4;
    wir = float((quarter * 5) % 17) - 8;
    return true;
  };
  services.NewStockTable = [&] {
    return qxcom::ComPtr<IStkIDs>(new FakeStockTable({{stock.Entry->id, QString::fromStdString(stock.Entry->code),
                                                       QString::fromStdString(qxcom::gbkToUtf8(stock.Entry->name))}}));
  };
  services.WebLink = QUrl(QStringLiteral("https://example.org/"));
  // Five indicator panes, as a user who picked them would see them.
  const qxcom::ComPtr<FakeSection> section(new FakeSection);
  section->Values = {{"LastPercent", 5000},
                     {"index.count", 5},
                     {"index.0", QStringLiteral("上证指数 1A0001")},
                     {"index.1", QStringLiteral("机构预测")},
                     {"index.2", QStringLiteral("市场预期")},
                     {"index.3", QStringLiteral("浮动赢利(8)")},
                     {"index.4", QStringLiteral("资金流量 VKN_MF")}};
  services.Settings = section;
  TfrmKLine window(services);
  window.resize(1100, 700);
  window.show();
  QApplication::processEvents();
  window.SelectStockID(stock.Entry->id);
  TKlinePaintBox& chart = window.KlinePane();
  const QPointF at(chart.width() * 0.7, chart.height() * 0.45);
  QMouseEvent move(QEvent::MouseMove, at, chart.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(&chart, &move);
  QApplication::processEvents();

  const QImage shot = window.grab().toImage();
  EXPECT_FALSE(window.StatusLine().text().isEmpty());
  EXPECT_EQ(7, window.State().LastQuarterWithData);
  const QString folder = qxtest::screenshotFolder();
  EXPECT_TRUE(shot.save(folder + QStringLiteral("/kline_window_demo.png")));
}

}  // namespace
