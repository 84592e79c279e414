// Both day-quote clients end to end: the stand-in serves the tiny market, the
// client downloads, converts and stores it; a second run finds nothing new;
// a changed day on the service resets that stock's indicators; a stopped
// write-back keeps its indicator resets and offers its dates again; a stock
// list that lags the day files refuses none of them.

#include <algorithm>
#include <cstring>
#include <fstream>
#include <limits>
#include <tuple>

#include "quote/chunkfile/ChunkFile.h"
#include "quote/chunkfile/Md5.h"
#include "quote/client/ListedStocks.h"
#include "quote/client/QuoteGroup2Client.h"
#include "quote/client/StockQuoteClient.h"
#include "quote/db/LoadTimeConstants.h"
#include "quote/typed/DayFile.h"
#include "quote/typed/StockQuote.h"
#include "quote/vantix/io/DefaultIndexCache.h"
#include "quote/vantix/io/DefaultQuoteCache.h"
#include "quote/vantix/io/MultiTableQuoteWriter.h"
#include "quote/vantix/io/StockList.h"
#include "tests/quote/chunkfile/zlib_bomb.h"
#include "tests/quote/client/client_test_support.h"
#include "tests/quote/service/file_helpers.h"
#include "tests/quote/typed/day_file_bytes.h"

namespace fs = std::filesystem;
using namespace VKN::Client;
using namespace VKN::Vantix::IO;
using VKN::ChunkDataType::CTStockDate;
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

// The records of a served day file.
std::vector<CTStockDate> servedDay(std::int32_t date) {
  VKN::VKNChunk::DayFileHeader header;
  VKN::VKNChunk::ByteArray body;
  EXPECT_TRUE(VKN::VKNChunk::readDayFileRecords(
      (servedData() / "chunks/stockquote" / (std::to_string(date) + ".bin")).string(), VKN::VKNChunk::kDayQuoteFile,
      std::numeric_limits<std::size_t>::max(), header, body));
  std::vector<CTStockDate> records(body.size() / CTStockDate::kPackedSize);
  for (std::size_t i = 0; i < records.size(); ++i) records[i].unpack(body.data() + i * CTStockDate::kPackedSize);
  return records;
}

// Every stock of the served market: those of its last day.
Ids servedStocks() {
  Ids ids;
  for (const CTStockDate& record : servedDay(servedTradeDates().back())) ids.push_back(record.stockId);
  return ids;
}

// The stock list the service serves, as the list update stores it. It lags
// the day files: the stocks listed on the market's last date are not in it.
ByteVector servedStockList() {
  const std::string file = readText(servedData() / "blobs/miscQuote/stock_2_5_2.bin");
  VKN::VKNChunk::CChunkFileReader reader;
  reader.attach(file.data(), file.size());
  const std::uint8_t *key = nullptr, *value = nullptr;
  std::int32_t keyLength = 0, valueLength = 0;
  EXPECT_EQ(reader.next(&key, &keyLength, &value, &valueLength), 0);
  return ByteVector(value, value + valueLength);
}

// The served list as a run on `date` stored it: the stocks listed by then.
ByteVector servedStockListOf(std::int32_t date) {
  std::vector<StockEntry> listed;
  for (const StockEntry& entry : decodeStockList(servedStockList(), ~0u))
    if (entry.listingDate <= date) listed.push_back(entry);
  return encodeStockList(listed.data(), static_cast<std::uint32_t>(listed.size()));
}

// The stocks of the market's last day that the served list does not name.
Ids unlistedStocks() {
  Ids unlisted;
  const std::vector<StockEntry> listed = decodeStockList(servedStockList(), ~0u);
  for (std::int32_t id : servedStocks())
    if (std::none_of(listed.begin(), listed.end(), [id](const StockEntry& entry) { return entry.id == id; }))
      unlisted.push_back(id);
  return unlisted;
}

// The day file of `records`, compressed as the service does, with their
// count and MD5 in the header.
std::string dayFileOfRecords(std::int32_t date, const std::vector<CTStockDate>& records) {
  VKN::VKNChunk::ByteArray packed(records.size() * CTStockDate::kPackedSize);
  for (std::size_t i = 0; i < records.size(); ++i) records[i].pack(packed.data() + i * CTStockDate::kPackedSize);
  return dayFileOf(date, packed, CTStockDate::kPackedSize, true);
}

// The served path of a date's day file.
std::string servedDayPath(std::int32_t date) { return "chunks/stockquote/" + std::to_string(date) + ".bin"; }

// Serves other records as the day file of a date for as long as it lives.
class ServedDay {
 public:
  ServedDay(std::int32_t date, const std::vector<CTStockDate>& records)
      : served_(servedDayPath(date), dayFileOfRecords(date, records)) {}

 private:
  ServedFile served_;
};

// Changes the close of the first record of a served day file for as long as
// it lives; answers that record's stock id.
class ChangedServedDay {
 public:
  explicit ChangedServedDay(std::int32_t date) : ChangedServedDay(date, servedDay(date)) {}

  const std::int32_t stockId;

 private:
  ChangedServedDay(std::int32_t date, std::vector<CTStockDate> records)
      : stockId(records.front().stockId), served_(date, closeRaised(std::move(records))) {}
  static std::vector<CTStockDate> closeRaised(std::vector<CTStockDate> records) {
    records.front().close += 0.01f;
    return records;
  }

  ServedDay served_;
};

// A store with the served trade dates and, unless told otherwise, the served
// stock list, as the list update leaves it.
class DayQuoteClientTest : public ClientTest {
 protected:
  explicit DayQuoteClientTest(bool storeServedList = true)
      : dataFile_(folder_ / "data21.qxdb"),
        // As the module's start-up registers the quote data database first.
        data_(new VKN::VKNChunk::CSharedDB(VKN::VKNChunk::kQuoteShareName, dataFile_ + "::vantix::DB_HASH")),
        map_(new VKN::VKNChunk::CSharedDBMap(kDefaultSharingName, kDefaultQuoteDatabaseId)) {
    const Ids dates = servedTradeDates();
    writer()->writeTradeDates(dates.data(), static_cast<std::uint32_t>(dates.size()));
    if (storeServedList) storeStockList(servedStockList());
  }

  InterfaceHandle<MultiTableQuoteWriter> writer() {
    InterfaceHandle<MultiTableQuoteWriter> writer(new MultiTableQuoteWriter);
    writer->setDBMap(map_);
    return writer;
  }
  void storeStockList(const ByteVector& list) {
    writer()->writeStockList(list.data(), static_cast<std::uint32_t>(list.size()));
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
  ASSERT_EQ(stocks.size(), 8u);  // five stocks, the composite index and two listed on the last date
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
  const Ids known(dates.begin(), dates.begin() + 10);
  writer()->writeTradeDates(known.data(), static_cast<std::uint32_t>(known.size()));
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
    EXPECT_EQ(client->writeBack(), static_cast<std::int32_t>(servedDay(dates[20]).size()));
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
  // A stock listed after the first date starts its history with the
  // previous close and cumulative factor the service sent.
  auto cache = DefaultQuoteCache::create("", "");
  int lateStarters = 0;
  for (std::int32_t id : stocks) {
    std::uint32_t count = 0;
    DayQuote* const* history =
        cache->get_QuotesOfStockOnDates(id, &count, dates.data(), static_cast<std::uint32_t>(dates.size()));
    if (count == 0 || +history[0]->date == dates.front()) continue;
    ++lateStarters;
    EXPECT_EQ(+history[0]->state, kDayFirstRecord);
    for (const CTStockDate& served : servedDay(+history[0]->date)) {
      if (served.stockId != id) continue;
      EXPECT_EQ(+history[0]->prevClose, served.prevClose);
      EXPECT_EQ(+history[0]->TotalDR, served.cumulativeFactor);
    }
  }
  EXPECT_GT(lateStarters, 0);

  const auto next = group2Client();
  next->resetServices();
  Ids changed;
  EXPECT_EQ(next->checkUpdate(changed, false), 0);
}


// The stand-in's market downloaded by one generation, then by the other
// into the same store (the download manager fetches "行情数据" and then
// "行情数据二"): the second finds every stored day as it makes it, so it
// resets no stock's indicators and writes every record as it was.
class BothGenerationsTest : public DayQuoteClientTest, public testing::WithParamInterface<bool> {
 protected:
  // Downloads and writes back every changed date with the first generation,
  // or with the second.
  void download(bool secondGeneration) {
    Handle<ChunkClientBase> client = secondGeneration ? Handle<ChunkClientBase>(group2Client())
                                                      : Handle<ChunkClientBase>(stockQuoteClient());
    EXPECT_EQ(downloadChanged(*client), servedTradeDates());
    client->writeBack();
  }
  // Every stored record of the served stocks.
  static std::vector<DayQuote> storedDays() {
    const Ids dates = servedTradeDates();
    auto cache = DefaultQuoteCache::create("", "");
    std::vector<DayQuote> days;
    for (std::int32_t id : servedStocks()) {
      std::uint32_t count = 0;
      DayQuote* const* history =
          cache->get_QuotesOfStockOnDates(id, &count, dates.data(), static_cast<std::uint32_t>(dates.size()));
      for (std::uint32_t i = 0; i < count; ++i) days.push_back(*history[i]);
    }
    return days;
  }
};

TEST_P(BothGenerationsTest, TheSecondDownloadResetsNothingAndWritesTheSameDays) {
  const bool secondFirst = GetParam();
  download(secondFirst);
  const std::vector<DayQuote> stored = storedDays();
  ASSERT_GT(stored.size(), servedTradeDates().size());
  markComputed(servedStocks());
  testing::internal::CaptureStdout();
  download(!secondFirst);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("复位股票历史指标信息"), std::string::npos) << out;
  for (std::int32_t id : servedStocks()) EXPECT_EQ(computedThrough(id), static_cast<std::uint32_t>(servedTradeDates().back())) << id;
  EXPECT_TRUE(storedDays() == stored);
}

INSTANTIATE_TEST_SUITE_P(EitherOrder, BothGenerationsTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& order) {
                           return order.param ? "SecondThenFirst" : "FirstThenSecond";
                         });

// A day file whose header counts more records than the stored list allows,
// or whose records repeat one record, is refused whole by either generation
// with an error naming the chunk: nothing of it reaches the run or the store,
// and the date is offered again. A count of millions is refused from the
// header, before its body (one that would inflate to 266 MB) is read.
TEST_F(DayQuoteClientTest, ADayFileBeyondTheBoundOrRepeatingARecordIsRefusedWhole) {
  const Ids dates = servedTradeDates();
  const std::int32_t day = dates[5];
  CTStockDate index;
  for (const CTStockDate& record : servedDay(day))
    if (record.stockId == kShanghaiCompositeId) index = record;
  const std::size_t allowed = mostRecordsOfADate(listedStocks(servedStockList()));
  const auto refusedCount = [allowed](std::size_t count) {
    return "the header counts " + std::to_string(count) + " records, the list allows " + std::to_string(allowed);
  };
  constexpr std::int32_t kMillions = 4300000;
  const ByteArray bomb = quote_chunk_test::zlibOfZeros(std::size_t{kMillions} * CTStockDate::kPackedSize);
  struct Case {
    const char* what;
    std::string file;
    std::string refusal;
  };
  const std::string twice = "id " + std::to_string(kShanghaiCompositeId) + " has two records";
  const Case cases[] = {
      {"more than allowed", dayFileOfRecords(day, std::vector<CTStockDate>(allowed + 1, index)),
       refusedCount(allowed + 1)},
      {"millions announced", dayFileBytes(dayFileHeader(day, kMillions, true, bomb), bomb), refusedCount(kMillions)},
      {"a record twice", dayFileOfRecords(day, std::vector<CTStockDate>(2, index)), twice},
  };
  for (const bool secondGeneration : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (secondGeneration ? ", second generation" : ", first generation"));
      const ServedFile refused(servedDayPath(day), c.file);
      Handle<ChunkClientBase> client = secondGeneration ? Handle<ChunkClientBase>(group2Client())
                                                        : Handle<ChunkClientBase>(stockQuoteClient());
      const DayQuoteRun& run = secondGeneration ? static_cast<QuoteGroup2Client&>(*client).run()
                                                : static_cast<CStockQuoteClient&>(*client).run();
      try {
        downloadChanged(*client);
        ADD_FAILURE() << "accepted";
      } catch (const VKN::Util::CBadQuoteDataException& error) {
        const std::string chunk = tempDir_ + (secondGeneration ? "stockquote_new/" : "stockquote/") +
                                  std::to_string(day) + ".bin";
        EXPECT_EQ(error.message(), "day file " + chunk + ": " + c.refusal);
      }
      for (const auto& [id, records] : run.stockLists())
        for (const DayQuote& record : records) EXPECT_LT(+record.date, day) << id;
      client->writeBack();
      EXPECT_TRUE(storedStocks(servedStocks(), day).empty());
      client->resetServices();
      Ids offered;
      client->checkUpdate(offered, false);
      ASSERT_FALSE(offered.empty()) << "its checksum was not saved";
      EXPECT_EQ(offered.front(), day);
    }
  }
}

// The stock list is downloaded apart from the day files and lags them: the
// served list does not name the two stocks listed on the market's last date,
// "行情数据二" may run alone on the list an older "行情数据" run stored, and a
// store may hold trade dates but no list. Either generation stores every
// day, the new listings' first day too.
enum class StoredList { Served, OfTheFirstDate, None };

class LaggingListTest : public DayQuoteClientTest,
                        public testing::WithParamInterface<std::tuple<bool, StoredList>> {
 protected:
  LaggingListTest() : DayQuoteClientTest(std::get<1>(GetParam()) == StoredList::Served) {
    if (std::get<1>(GetParam()) == StoredList::OfTheFirstDate)
      storeStockList(servedStockListOf(servedTradeDates().front()));
  }
};

TEST_P(LaggingListTest, EveryDayIsStoredTheNewListingsToo) {
  ASSERT_EQ(unlistedStocks().size(), 2u) << "the served market lists two stocks after its list";
  Handle<ChunkClientBase> client = std::get<0>(GetParam()) ? Handle<ChunkClientBase>(group2Client())
                                                           : Handle<ChunkClientBase>(stockQuoteClient());
  EXPECT_EQ(downloadChanged(*client), servedTradeDates());
  client->writeBack();
  EXPECT_EQ(storedStocks(servedStocks(), servedTradeDates().back()), servedStocks());
  EXPECT_EQ(storedStocks(unlistedStocks(), servedTradeDates().back()), unlistedStocks());
}

std::string laggingListCase(const testing::TestParamInfo<LaggingListTest::ParamType>& info) {
  static const char* const lists[] = {"ServedList", "ListOfTheFirstDate", "NoList"};
  return std::string(std::get<0>(info.param) ? "Second" : "First") + lists[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(
    BothGenerations, LaggingListTest,
    testing::Combine(testing::Bool(), testing::Values(StoredList::Served, StoredList::OfTheFirstDate, StoredList::None)),
    laggingListCase);

}  // namespace
}  // namespace qxtest
