/*
 * A test harness over the shared quote database. A reader and a writer, both given one database
 * map, let tests store stock lists, trade dates, day records and raw keyed values, and read values
 * back by key. closeStore releases everything and stops the database thread.
 */
#include "tests/quote/vantix/io/cache_test_support.h"

namespace qxtest {

using namespace VKN::Vantix::IO;

// A flat-priced normal day: open, high, low and close all equal the close, with TQ 100.
DayQuote dayQuote(std::int32_t id, std::int32_t date, float close, std::int32_t prevDate) {
  DayQuote q;
  q.id = id;
  q.date = date;
  q.open = q.high = q.low = q.close = close;
  q.state = kDayNormal;
  q.prevDate = prevDate;
  q.TQ = 100;
  return q;
}

// The reader and the writer are given the same map that the constructor creates.
QuoteCacheTest::QuoteCacheTest()
    : sectors_(new VKN::VKNChunk::CSharedDB(kDefaultSharingName, "sectors.bin::vantix::DB_HASH")),
      map_(new VKN::VKNChunk::CSharedDBMap(kDefaultSharingName, kDefaultQuoteDatabaseId)) {
  reader_ = new MultiTableQuoteReader;
  reader_->setDBMap(map_);
  writer_ = new MultiTableQuoteWriter;
  writer_->setDBMap(map_);
}

VKN::Vantix::Util::InterfaceHandle<IQuoteCache> QuoteCacheTest::openCache() {
  return DefaultQuoteCache::create("", "");
}

void QuoteCacheTest::storeStocks(const std::vector<StockEntry>& stocks) {
  writer_->writeStockList(stocks.data(), static_cast<std::uint32_t>(stocks.size()));
}

void QuoteCacheTest::storeDates(const std::vector<std::int32_t>& dates) {
  writer_->writeTradeDates(dates.data(), static_cast<std::uint32_t>(dates.size()));
}

void QuoteCacheTest::storeQuotes(const std::vector<DayQuote>& records) {
  writer_->writeQuotes(records.data(), static_cast<std::uint32_t>(records.size()));
}

std::vector<std::uint8_t> QuoteCacheTest::storedValue(const std::string& key) {
  std::vector<std::uint8_t> value;
  reader_->read(std::vector<std::uint8_t>(key.begin(), key.end()), value);
  return value;
}

void QuoteCacheTest::storeValue(const std::string& key, const std::vector<std::uint8_t>& value) {
  writer_->put(std::vector<std::uint8_t>(key.begin(), key.end()), value);
}

void QuoteCacheTest::closeStore() {
  // The reader and writer, which were given the map, are released before it; the database thread
  // is stopped last.
  reader_.reset();
  writer_.reset();
  map_.reset();
  sectors_.reset();
  stopDatabaseThread();
}

}  // namespace qxtest
