/*
 * Fills the test store with a generated market: the stock list and calendar first, then each kept
 * date's records converted in order, copied per stock into Histories and written through the
 * cache's quote writer.
 */
#include "tests/plugins/standin/market_store.h"

#include "quote/client/DayQuoteRun.h"
#include "quote/vantix/io/DefaultIndexCache.h"
#include "testbed/marketgen/Market.h"

namespace qxtest {

using VKN::Client::DayQuoteRun;

void MarketStoreTest::storeMarket(const std::string& size, int days) {
  Testbed::Market market(Testbed::marketSize(size, size == "demo" ? Testbed::testDemoLastDate : 0), 2024);
  Stocks = market.stockList();
  Dates = market.tradeDates();
  // A days of 0, or more than the calendar holds, keeps every date; 120 keeps the first 120.
  if (days > 0 && std::size_t(days) < Dates.size()) Dates.resize(std::size_t(days));
  storeStocks(Stocks);
  storeDates(Dates);
  // The records linked day by day and written stock by stock, as the
  // download client does.
  const auto quotes = openCache();
  const auto indexes = VKN::Vantix::IO::DefaultIndexCache::create("", "", "", "");
  DayQuoteRun run(DayQuoteRun::Generation::Second);
  // One nextDay per kept date, so days past the cut are never generated.
  for (const std::int32_t date : Dates) run.convert(*quotes, *indexes, date, market.nextDay().records);
  for (const auto& [id, records] : run.stockLists()) Histories[id] = records;
  VKN::Event::EventSource events;
  run.writeStocks(*quotes->get_QuoteWriter(), events, false);
}

}  // namespace qxtest
