// What a user sees: the drawer over one stock of the demo market (the market
// the stand-in service publishes), with its ex-right markers, the cursor on a
// day and a 250-day page, saved as a screenshot.

#include "quote/client/DayQuoteRun.h"
#include "testbed/marketgen/Market.h"
#include "tests/fakes/screenshot_folder.h"
#include "tests/plugins/chart/chart_store.h"

#include <gtest/gtest.h>


namespace {

using namespace chart_test;

using KlineDrawer2Screenshot = ChartStoreTest;

// The stored daily record of a generated one, as the download client converts it.
DayQuote dayQuoteOf(const VKN::ChunkDataType::CTStockDate& r, uint16_t suspendedBefore) {
  DayQuote q = VKN::Client::DayQuoteRun::fromDownloaded(r);
  q.suspendedDays = suspendedBefore;
  return q;
}

TEST_F(KlineDrawer2Screenshot, AStockOfTheDemoMarket) {
  Testbed::Market market(Testbed::marketSize("demo", Testbed::testDemoLastDate), 2024);
  const auto stocks = market.stockList();
  // The first stock with an ex-right event and a suspension in its last 250 days.
  std::map<int32_t, std::vector<DayQuote>> records;
  std::map<int32_t, std::vector<RightInfo>> rights;
  std::map<int32_t, uint16_t> suspended;
  for (size_t d = 0; d < market.tradeDates().size(); ++d) {
    const Testbed::Day day = market.nextDay();
    for (const auto& r : day.records) {
      uint16_t& run = suspended[r.stockId];
      records[r.stockId].push_back(dayQuoteOf(r, run));
      run = r.state == 1 ? uint16_t(run + 1) : 0;
    }
    for (const auto& r : day.rights) rights[+r.id].push_back(r);  // packed: copy the id
  }
  const int32_t pageStart = market.tradeDates()[market.tradeDates().size() - 250];
  const VKN::Vantix::IO::StockEntry* chosen = nullptr;
  for (const auto& stock : stocks) {
    const auto& events = rights[stock.id];
    if (stock.id == Testbed::shanghaiComposite || records[stock.id].size() < 400) continue;
    if (std::any_of(events.begin(), events.end(), [&](const RightInfo& r) { return r.date >= pageStart; })) {
      chosen = &stock;
      break;
    }
  }
  ASSERT_NE(nullptr, chosen);
  const auto quotes = prepare(records[chosen->id], market.tradeDates(), rights[chosen->id], chosen);
  Chart chart(quotes.get(), market.tradeDates(), 250, 1000, 600);
  chart.Drawer.SetStockName(QString::fromStdString(chosen->code),
                            QString::fromStdString(qxcom::gbkToUtf8(chosen->name)));
  chart.Drawer.SetMousePosition({700, 260});
  const QImage shot = chart.Render();

  int red = 0, green = 0;
  for (int y = 0; y < shot.height(); y += 2)
    for (int x = 0; x < shot.width(); x += 2) {
      const qxui::TColor c = Chart::At(shot, x, y);
      red += c == 0x0000FF;
      green += c == 0x00FF00;
    }
  EXPECT_GT(red, 500);
  EXPECT_GT(green, 500);
  EXPECT_FALSE(chart.Drawer.GetHotDateText().isEmpty());
  const QString folder = qxtest::screenshotFolder();
  EXPECT_TRUE(shot.save(folder + QStringLiteral("/kline_drawer2_demo.png")));
}

}  // namespace
