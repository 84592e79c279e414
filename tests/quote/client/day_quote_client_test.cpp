// Both day-quote clients end to end: the stand-in serves the tiny market, the
// client downloads, converts and stores it; a second run finds nothing new;
// a changed day on the service resets that stock's indicators; a stopped
// write-back keeps its indicator resets and offers its dates again.

#include <cstring>
#include <fstream>

#include "quote/chunkfile/Md5.h"
#include "quote/client/QuoteGroup2Client.h"
#include "quote/client/StockQuoteClient.h"
#include "quote/db/LoadTimeConstants.h"
#include "quote/typed/DayFile.h"
#include "quote/vantix/io/DefaultIndexCache.h"
#include "quote/vantix/io/DefaultQuoteCache.h"
#include "quote/vantix/io/MultiTableQuoteWriter.h"
#include "tests/quote/client/client_test_support.h"
#include "tests/quote/service/file_helpers.h"

namespace fs = std::filesystem;
using namespace VKN::Client;
using namespace VKN::Vantix::IO;
using VKN::Util::Handle;
using VKN::Vantix::Util::InterfaceHandle;

namespace qxtest {
namespace {

using Ids = std::vector<std::int32_t>;

// The dates of the served market, from the list the session answers.
Ids servedTradeDates() {
  const std::string bytes = readText(servedData() / "tradedates.bin");
  Ids dates(bytes.size() / 4);
  std::memcpy(dates.data(), bytes.data(), dates.size() * 4);
  return dates;
}

// Changes the close of the first record of a served day file for as long as
// it lives; answers that record's stock id.
class ChangedServedDay {
 public:
  explicit ChangedServedDay(std::int32_t date)
      : path_(servedData() / "chunks/stockquote" / (std::to_string(date) + ".bin")), original_(readText(path_)) {
    VKN::VKNChunk::DayFileHeader header;
    VKN::VKNChunk::ByteArray body;
    EXPECT_TRUE(VKN::VKNChunk::readDayFile(path_, header, body));
    if (header.compressed) {
      EXPECT_TRUE(VKN::VKNChunk::inflateDayFileBody(body));
    }
    std::memcpy(&stockId, body.data(), 4);
    float close = 0;
    std::memcpy(&close, body.data() + 20, 4);
    close += 0.01f;
    std::memcpy(body.data() + 20, &close, 4);
    VKN::VKNChunk::ByteArray packed;
    EXPECT_TRUE(VKN::VKNChunk::deflateDayFileBody(body.data(), body.size(), packed));
    header.compressed = 1;
    header.bodyLength = static_cast<std::int32_t>(packed.size());
    VKN::Util::md5Buffer(header.digest, packed.data(), packed.size());
    std::string bytes(VKN::VKNChunk::DayFileHeader::kSize, '\0');
    header.pack(reinterpret_cast<std::uint8_t*>(bytes.data()));
    bytes.append(packed.begin(), packed.end());
    writeBytes(path_, bytes);
  }
  ~ChangedServedDay() { writeBytes(path_, original_); }

  std::int32_t stockId = 0;

 private:
  fs::path path_;
  std::string original_;
};

class DayQuoteClientTest : public ClientTest {
 protected:
  DayQuoteClientTest()
      : dataFile_(folder_ / "data21.qxdb"),
        // As the module's start-up registers the quote data database first.
        data_(new VKN::VKNChunk::CSharedDB(VKN::VKNChunk::kQuoteShareName, dataFile_ + "::vantix::DB_HASH")),
        map_(new VKN::VKNChunk::CSharedDBMap(kDefaultSharingName, kDefaultQuoteDatabaseId)) {
    InterfaceHandle<MultiTableQuoteWriter> writer(new MultiTableQuoteWriter);
    writer->setDBMap(map_);
    const Ids dates = servedTradeDates();
    writer->writeTradeDates(dates.data(), static_cast<std::uint32_t>(dates.size()));
  }

  Handle<CStockQuoteClient> stockQuoteClient() {
    Handle<VKN::VKNChunk::CStockQuoteChunkEnum> chunkEnum(new VKN::VKNChunk::CStockQuoteChunkEnum(dataFile_, 10));
    return new CStockQuoteClient(chunkEnum, client_->communicator(), session_);
  }
  Handle<QuoteGroup2Client> group2Client() { return new QuoteGroup2Client(client_->communicator(), session_); }

  // Requests every changed chunk in ascending order and downloads them →
  // their ids.
  static Ids downloadChanged(ChunkClientBase& client) {
    client.resetServices();
    Ids ids;
    client.checkUpdate(ids, false);
    for (std::int32_t id : ids) EXPECT_EQ(client.requestChunk(id, false), 1);
    client.downloadPending();
    return ids;
  }

  static InterfaceHandle<IIndexCache> indexCache() { return DefaultIndexCache::create("", "", "", ""); }
  // Marks every stock's common pack as computed through the last date.
  void markComputed(const Ids& stocks) {
    auto cache = indexCache();
    for (std::int32_t id : stocks) cache->set_Latest(id, commonPack(*cache), servedTradeDates().back(), 1, true);
    cache->flush();
  }
  static std::uint32_t commonPack(IIndexCache& cache) { return cache.get_IndexInfo("VKN.INDEX.PACK.COMMON")->id; }
  static std::uint32_t computedThrough(std::int32_t stockId) {
    auto cache = indexCache();
    return cache->get_Latest(stockId, commonPack(*cache))->latestDate;
  }
  static Ids storedStocks(const Ids& candidates, std::int32_t date) {
    auto cache = DefaultQuoteCache::create("", "");
    Ids found;
    for (std::int32_t id : candidates)
      if (cache->get_Quote(id, date, 0, 1)) found.push_back(id);
    return found;
  }

  std::string dataFile_;
  Handle<VKN::VKNChunk::CSharedDB> data_;
  Handle<VKN::VKNChunk::CSharedDBMap> map_;
};

// Every stock id of the served market (the stock lists of a finished run).
Ids stocksOf(const DayQuoteRun& run) {
  Ids ids;
  for (const auto& [id, records] : run.stockLists()) ids.push_back(id);
  std::sort(ids.begin(), ids.end());
  return ids;
}

TEST_F(DayQuoteClientTest, DownloadsConvertsAndStoresThenFindsNothingNew) {
  const Ids dates = servedTradeDates();
  Ids stocks;
  {
    const auto client = stockQuoteClient();
    EXPECT_EQ(client->getChunkName(), "stockquote_4");
    EXPECT_EQ(downloadChanged(*client), dates);
    EventRecorder events(client->fileEvents());
    stocks = stocksOf(client->run());
    EXPECT_EQ(client->tempFiles().size(), dates.size());
    EXPECT_TRUE(fs::exists(tempDir_ + "stockquote/" + std::to_string(dates[0]) + ".bin"));
    EXPECT_EQ(client->writeBack(), static_cast<std::int32_t>(stocks.size()));
    EXPECT_EQ(events.starts, std::vector<std::string>{"保存已经下载的数据"});
    EXPECT_EQ(events.ends.back(), "Write back to database");
    EXPECT_TRUE(client->tempFiles().empty());
  }
  ASSERT_EQ(stocks.size(), 6u);  // five stocks and the composite index
  EXPECT_EQ(storedStocks(stocks, dates.back()).size(), stocks.size());

  // Every stored day links to the one before it.
  auto cache = DefaultQuoteCache::create("", "");
  std::uint32_t count = 0;
  DayQuote* const* history = cache->get_QuotesOfStockOnDates(kShanghaiCompositeId, &count, dates.data(),
                                                             static_cast<std::uint32_t>(dates.size()));
  ASSERT_EQ(count, dates.size());
  EXPECT_EQ(+history[0]->state, kDayFirstRecord);
  for (std::uint32_t i = 1; i < count; ++i) {
    EXPECT_EQ(+history[i]->prevDate, dates[i - 1]);
    EXPECT_EQ(+history[i]->prevClose, +history[i - 1]->close);
    EXPECT_EQ(+history[i]->tradingDays, static_cast<std::uint16_t>(i));
  }

  {
    const auto next = stockQuoteClient();
    next->resetServices();
    Ids changed;
    EXPECT_EQ(next->checkUpdate(changed, false), 0);
    EXPECT_EQ(next->checkUpdate(changed, true), static_cast<std::int32_t>(dates.size()));
  }

  // The outside tool reads one table per stock.
  cache.reset();
  data_.reset();
  map_.reset();
  stopDatabaseThread();
  const auto listing = runCommand("db5.3_dump -l '" + envPath() + "/vantix.bin'");
  ASSERT_EQ(listing.exitCode, 0) << listing.output;
  for (std::int32_t id : stocks) EXPECT_NE(listing.output.find("vantix" + std::to_string(id)), std::string::npos) << id;
}

TEST_F(DayQuoteClientTest, OnlyTradeDatesAreOffered) {
  const Ids dates = servedTradeDates();
  InterfaceHandle<MultiTableQuoteWriter> writer(new MultiTableQuoteWriter);
  writer->setDBMap(map_);
  const Ids known(dates.begin(), dates.begin() + 10);
  writer->writeTradeDates(known.data(), static_cast<std::uint32_t>(known.size()));
  const auto client = stockQuoteClient();
  client->resetServices();
  Ids offered;
  EXPECT_EQ(client->checkUpdate(offered, false), 10);
  EXPECT_EQ(offered, known);
  EXPECT_EQ(client->requestChunk(dates[10], false), 1);  // listed by the service, so it may be asked for
}

TEST_F(DayQuoteClientTest, AChangedDayResetsThatStocksIndicatorsOnly) {
  const Ids dates = servedTradeDates();
  Ids stocks;
  {
    const auto client = stockQuoteClient();
    downloadChanged(*client);
    stocks = stocksOf(client->run());
    client->writeBack();
  }
  markComputed(stocks);
  const std::int32_t day = dates[12];
  ChangedServedDay changed(day);
  {
    const auto client = stockQuoteClient();
    EXPECT_EQ(downloadChanged(*client), Ids{day});
    client->writeBack();
  }
  for (std::int32_t id : stocks) {
    SCOPED_TRACE(id);
    EXPECT_EQ(computedThrough(id), static_cast<std::uint32_t>(id == changed.stockId ? dates[11] : dates.back()));
  }
}

TEST_F(DayQuoteClientTest, AStoppedWriteBackKeepsItsResetsAndOffersItsDatesAgain) {
  const Ids dates = servedTradeDates();
  Ids stocks;
  {
    const auto client = stockQuoteClient();
    downloadChanged(*client);
    stocks = stocksOf(client->run());
    client->writeBack();
  }
  markComputed(stocks);
  ChangedServedDay changed(dates[20]);
  {
    const auto client = stockQuoteClient();
    downloadChanged(*client);
    EventRecorder stopper(client->fileEvents(), 1);
    EXPECT_EQ(client->writeBack(), static_cast<std::int32_t>(stocks.size()));
    EXPECT_EQ(stopper.progress.size(), 1u);
  }
  EXPECT_EQ(computedThrough(changed.stockId), static_cast<std::uint32_t>(dates[19]));
  const auto rerun = stockQuoteClient();
  EXPECT_EQ(downloadChanged(*rerun), Ids{dates[20]});  // no checksum was saved
  rerun->writeBack();
  Ids left;
  rerun->resetServices();
  EXPECT_EQ(rerun->checkUpdate(left, false), 0);
}

TEST_F(DayQuoteClientTest, SecondGenerationClientStoresTheMarketAndKeepsItsChecksums) {
  const Ids dates = servedTradeDates();
  Ids stocks;
  {
    const auto client = group2Client();
    EXPECT_EQ(downloadChanged(*client), dates);
    EventRecorder stopper(client->fileEvents(), 2);
    stocks = stocksOf(client->run());
    EXPECT_EQ(client->writeBack(), static_cast<std::int32_t>(stocks.size()));
    EXPECT_EQ(stopper.progress.size(), 2u);
  }
  EXPECT_EQ(storedStocks(stocks, dates.back()).size(), 2u);  // the two written before the stop
  {
    const auto client = group2Client();
    EXPECT_EQ(downloadChanged(*client), dates);  // a stopped write-back saved no checksum
    EXPECT_EQ(client->writeBack(), static_cast<std::int32_t>(stocks.size()));
    EXPECT_TRUE(fs::exists(tempDir_ + "stockquote_new"));
  }
  EXPECT_EQ(storedStocks(stocks, dates.back()), stocks);
  // A stock listed after the first date starts with its own close as
  // previous close.
  auto cache = DefaultQuoteCache::create("", "");
  int lateStarters = 0;
  for (std::int32_t id : stocks) {
    std::uint32_t count = 0;
    DayQuote* const* history =
        cache->get_QuotesOfStockOnDates(id, &count, dates.data(), static_cast<std::uint32_t>(dates.size()));
    if (count == 0 || +history[0]->date == dates.front()) continue;
    ++lateStarters;
    EXPECT_EQ(+history[0]->state, kDayFirstRecord);
    EXPECT_EQ(+history[0]->prevClose, +history[0]->close);
    EXPECT_EQ(+history[0]->TotalDR, +history[0]->DR);
  }
  EXPECT_GT(lateStarters, 0);

  const auto next = group2Client();
  next->resetServices();
  Ids changed;
  EXPECT_EQ(next->checkUpdate(changed, false), 0);
}

}  // namespace
}  // namespace qxtest
