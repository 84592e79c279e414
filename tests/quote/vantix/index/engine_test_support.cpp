/*
 * Fixture code for the engine suites. The constructor builds a shared sector database and a quote
 * database map at the default sharing name, and points a MultiTableQuoteWriter at the map, so the
 * store helpers write stock lists, trade dates and day quotes through it. open() then creates the
 * index cache and a DefaultIndexFactory over it. value, indexId and pendingCount read back through
 * that cache, so they need open() first. RecordingEvents logs each callback and answers scripted
 * stop flags by counting its progress calls and stop questions.
 */
#include "tests/quote/vantix/index/engine_test_support.h"

#include "quote/vantix/io/DefaultIndexCache.h"
#include "quote/vantix/io/DefaultQuoteCache.h"
#include "quote/vantix/io/SectorTreeSet.h"

namespace qxtest {

using namespace VKN::Vantix::IO;

void RecordingEvents::onStart(std::int32_t* stop) {
  calls.push_back("start");
  *stop = startFlag;
}

void RecordingEvents::onProgress(std::int32_t done, std::int32_t total, std::int32_t* stop) {
  calls.push_back("progress " + std::to_string(done) + "/" + std::to_string(total));
  // progressCalls_ counts every progress call, so progressFlags keys are zero-based call numbers;
  // a call without an entry never writes *stop.
  auto flag = progressFlags.find(progressCalls_++);
  if (flag != progressFlags.end()) *stop = flag->second;
}

// The post-increment compares the count before this call, so stopAtQuestion 0 answers true on the
// first question; the default -1 is never reached by a count starting at 0.
bool RecordingEvents::isStopRequested() { return questions_++ == stopAtQuestion; }

EngineTest::EngineTest()
    : sectors_(new VKN::VKNChunk::CSharedDB(kDefaultSharingName, "sectors.bin::vantix::DB_HASH")),
      map_(new VKN::VKNChunk::CSharedDBMap(kDefaultSharingName, kDefaultQuoteDatabaseId)) {
  writer_ = new MultiTableQuoteWriter;
  writer_->setDBMap(map_);
}

void EngineTest::storeStocks(const std::vector<StockEntry>& stocks) {
  writer_->writeStockList(stocks.data(), static_cast<std::uint32_t>(stocks.size()));
}

void EngineTest::storeDates(const std::vector<std::int32_t>& dates) {
  writer_->writeTradeDates(dates.data(), static_cast<std::uint32_t>(dates.size()));
}

void EngineTest::storeQuotes(const std::vector<DayQuote>& records) {
  writer_->writeQuotes(records.data(), static_cast<std::uint32_t>(records.size()));
}

void EngineTest::open() {
  cache_ = DefaultIndexCache::create("", "", "", "");
  engine_ = new VKN::Vantix::Index::DefaultIndexFactory;
  engine_->set_IndexCache(cache_);
}

Bytes EngineTest::value(std::int32_t stock, std::int32_t date, const std::string& pack) {
  std::uint32_t length = 0;
  const std::uint8_t* data = cache_->get_Value(static_cast<std::uint32_t>(stock), static_cast<std::uint32_t>(date),
                                               static_cast<std::uint32_t>(indexId(pack)), &length, 0, 1);
  // A null pointer means no value, and length is only used when data is set.
  return data ? Bytes(data, data + length) : Bytes();
}

std::int32_t EngineTest::indexId(const std::string& pack) {
  const IndexInfo* info = cache_->get_IndexInfo(pack);
  // An unknown pack gives -1, which value() then casts to 0xFFFFFFFF as the index id.
  return info ? info->id : -1;
}

std::uint32_t EngineTest::pendingCount() {
  std::uint32_t count = 0;
  cache_->get_PendingKeys(&count);
  return count;
}

}  // namespace qxtest
