// The market browser's full reload of one day (5,000 stocks by default),
// warm: the load's two passes (daily record and rises from the quote
// enumerator, indicator values from the indicator cache) and the grid's one
// model reset, against the sum of the underlying cache reads the load makes
// (the same ReadQuote and GetValues calls without the browser's work).
#include <benchmark/benchmark.h>

#include "bench/BenchSettings.h"
#include "bench/RatioReporter.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "plugins/chart/un_MBGridModel.h"
#include "plugins/chart/un_MBLoader.h"
#include "quote/com/COMIndexCache.h"
#include "quote/com/COMQuoteEnum.h"
#include "quote/db/Allocator.h"
#include "quote/db/ClientDBEnv.h"
#include "quote/db/SharedDB.h"
#include "quote/vantix/io/DefaultQuoteCache.h"
#include "quote/vantix/io/MultiTableQuoteWriter.h"

namespace {

using VKN::Util::Handle;
using VKN::Vantix::IO::DayQuote;
using VKN::Vantix::IO::MultiTableQuoteWriter;
using VKN::Vantix::IO::StockEntry;
using VKN::Vantix::Util::InterfaceHandle;
using VKN::VKNChunk::CSharedDB;
using VKN::VKNChunk::CSharedDBMap;

// The three packs the browser reads, in the order both benchmarks index them; kPackSizes below
// gives the value length for each pack at the same position.
constexpr const char16_t* kPacks[] = {u"VKN.INDEX.PACK.COMMON", u"VKN.INDEX.PACK.MAGIC",
                                      u"VKN.INDEX.PACK.COSTDISTRIBUTION.3"};
// Bytes written per pack by writeValues; the 33-byte buffer there matches the largest of these.
constexpr int32_t kPackSizes[] = {33, 32, 29};

// Builds the market once for both benchmarks: stocks_ stocks over 40 trade dates in the quote
// store and its fast cache, indicator values for the last two dates, and a browser item per stock.
class Market {
 public:
  // The order matters: the shared environment path, optional cache size, allocator host and stores
  // come first, the quotes are written before the quote enumerator and indicator cache are made,
  // and writeValues needs indexCache_.
  Market() : stocks_(qxbench::setting("QX_BENCH_STOCKS", 5000)), dates_(qxbench::tradeDates(40)) {
    folder_ = qxbench::makeBenchFolder("qxbench-browser-");
    envPath_ = new VKN::Util::CSharedString(VKN::VKNChunk::CSharedClientDbEnv::kEnvPathName, folder_ + "/env");
    // QX_BENCH_DBCACHESIZE is in megabytes; unset or 0 leaves cacheSize_ empty. For example 64
    // gives 67,108,864 bytes.
    if (const int megabytes = qxbench::setting("QX_BENCH_DBCACHESIZE", 0); megabytes > 0) {
      const std::int32_t bytes = megabytes * 1048576;
      cacheSize_ = new VKN::Util::CInternalSharedMemory(VKN::VKNChunk::kDbCacheSizeName, sizeof bytes, &bytes);
    }
    host_ = std::make_unique<VKN::Util::CAllocatorHost>(false, folder_ + "/stat.log");
    sectors_ = new CSharedDB(VKN::Vantix::IO::kDefaultSharingName, "sectors.bin::vantix::DB_HASH");
    map_ = new CSharedDBMap(VKN::Vantix::IO::kDefaultSharingName, VKN::Vantix::IO::kDefaultQuoteDatabaseId);
    writeQuotes();
    quotes_ = qxcom::ComPtr<IQuoteEnum2>(new VKN::COM::CQuoteEnum1_2());
    indexCache_ = qxcom::ComPtr<Iqx2IndexCache>(new VKN::COM::CIndexCache());
    writeValues();
    for (int i = 0; i < stocks_; ++i) items_.Add(stockId(i), i);
  }
  // Releases the cache, enumerator and stores in reverse order of creation before deleting the
  // folder that holds their files.
  ~Market() {
    indexCache_.reset();
    quotes_.reset();
    map_.reset();
    sectors_.reset();
    host_.reset();
    envPath_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  static int32_t stockId(int i) { return 0x1010000 + i; }
  // The newest date is the one browsed: index 39 with 40 dates.
  int32_t browseIndex() const { return int32_t(dates_.size()) - 1; }
  IQuoteEnum2& quotes() { return *quotes_; }
  Iqx2IndexCache& indexCache() { return *indexCache_; }
  const std::vector<int32_t>& dates() const { return dates_; }
  mb::TMBDataCollection& items() { return items_; }
  int stocks() const { return stocks_; }

 private:
  // records holds every stock's rows for the single writeQuotes call; days holds the same rows
  // grouped by date for the fast cache.
  void writeQuotes() {
    InterfaceHandle<MultiTableQuoteWriter> writer = new MultiTableQuoteWriter;
    writer->setDBMap(map_);
    std::vector<StockEntry> entries;
    std::vector<DayQuote> records;
    std::vector<std::vector<DayQuote>> days(dates_.size());
    // One stock in 40 is suspended for the last 30 dates: no record on them,
    // as a real day lacks 2-3 % of the listed stocks.
    const std::size_t suspendedFrom = dates_.size() > 30 ? dates_.size() - 30 : 0;
    for (int s = 0; s < stocks_; ++s) {
      entries.push_back({stockId(s), dates_.front(), "s", "600000", "S", 1});
      // Stocks 39, 79, 119, … stop after date index 9 when there are 40 dates (40 − 30 = 10),
      // which makes 125 of the default 5,000 stocks.
      const std::size_t end = s % 40 == 39 ? suspendedFrom : dates_.size();
      for (std::size_t i = 0; i < end; ++i) {
        DayQuote q;
        q.id = stockId(s);
        q.date = dates_[i];
        // Prices cycle through 10..59. prevClose is the previous step of that cycle, so stock 0 on
        // date 0 has close 10 and prevClose 59.
        q.open = q.high = q.low = q.close = 10.0f + float((s + i) % 50);
        q.prevClose = 10.0f + float((s + i + 49) % 50);
        q.prevDate = i ? dates_[i - 1] : 0;
        // State 2 marks each stock's first record; every later record is normal.
        q.state = i ? 0 : 2;
        q.volume = 1000;
        q.TQ = 5000;
        q.tradingDays = uint16_t(i);
        records.push_back(q);
        days[i].push_back(q);
      }
    }
    writer->writeStockList(entries.data(), uint32_t(entries.size()));
    writer->writeTradeDates(dates_.data(), uint32_t(dates_.size()));
    writer->writeQuotes(records.data(), uint32_t(records.size()));
    // Every date's records in the fast cache, as the day-quote download leaves the last 100 dates.
    InterfaceHandle<VKN::Vantix::IO::IQuoteCache> cache =
        VKN::Vantix::IO::DefaultQuoteCache::create(VKN::Vantix::IO::kDefaultSharingName, "");
    // Suspended stocks simply have no rows in the later dates' fast-cache batches.
    for (std::size_t i = 0; i < dates_.size(); ++i)
      cache->write_FastCache(dates_[i], days[i].data(), uint32_t(days[i].size()));
  }
  // Registers each pack and passes the same buffer of ones to GetValues5 for every stock on the
  // last two dates, using the first kPackSizes[p] bytes. Suspended stocks are not skipped here.
  void writeValues() {
    std::vector<uint8_t> value(33, 1);
    for (std::size_t p = 0; p < std::size(kPacks); ++p) {
      const std::string name = qxcom::utf16ToUtf8(kPacks[p]);
      const int32_t pack = indexCache_->RegisterPackName(name.c_str());
      for (int s = 0; s < stocks_; ++s)
        for (int32_t d : {dates_[dates_.size() - 2], dates_.back()})
          indexCache_->GetValues5(stockId(s), d, pack, value.data(), kPackSizes[p]);
    }
  }

  int stocks_;
  std::vector<int32_t> dates_;
  std::string folder_;
  Handle<VKN::Util::CSharedString> envPath_;
  Handle<VKN::Util::CInternalSharedMemory> cacheSize_;
  std::unique_ptr<VKN::Util::CAllocatorHost> host_;
  Handle<CSharedDB> sectors_;
  Handle<CSharedDBMap> map_;
  qxcom::ComPtr<IQuoteEnum2> quotes_;
  qxcom::ComPtr<Iqx2IndexCache> indexCache_;
  mb::TMBDataCollection items_;
};

Market& market() {
  static Market instance;
  return instance;
}

void FullReload(benchmark::State& state) {
  Market& m = market();
  // The loader works over the market's own enumerator and indicator cache, so the loads are warm
  // after the first one.
  mb::TMBLoader loader(
      {qxcom::ComPtr<IQuoteEnum2>(&m.quotes()), {}, qxcom::ComPtr<Iqx2IndexCache>(&m.indexCache()), {}, {}});
  mb::TMBGridModel model;
  for (auto _ : state) {
    // Items are cleared each time so every iteration is a complete reload, not an update of the
    // previous one.
    m.items().ClearAll();
    loader.Load(m.items(), m.dates(), m.browseIndex(), {});
    std::vector<mb::TMBRow> rows;
    rows.reserve(m.items().Count());
    for (std::size_t i = 0; i < m.items().Count(); ++i)
      rows.push_back({m.items().Items(i)->StockID, u"600000"_qs, u"股票"_qs, m.items().Items(i)});
    model.SetRows(std::move(rows));
  }
  // Counted after the final load: with_rises shows how many stocks got their rises, and
  // with_values how many got cost-distribution values.
  int quoted = 0, valued = 0;
  for (std::size_t i = 0; i < m.items().Count(); ++i) {
    quoted += m.items().Items(i)->Has(mb::TMBRecord::Rises);
    valued += m.items().Items(i)->Has(mb::TMBRecord::CostDist);
  }
  state.counters["stocks"] = m.stocks();
  state.counters["with_rises"] = quoted;
  state.counters["with_values"] = valued;
}

// The reads alone: the browse date and three earlier dates per stock, and
// the five indicator values.
void CacheReads(benchmark::State& state) {
  Market& m = market();
  const auto& dates = m.dates();
  const int32_t last = m.browseIndex();
  std::vector<qxcom::WideString> names;
  for (const char16_t* pack : kPacks) names.emplace_back(pack);
  for (auto _ : state) {
    for (int s = 0; s < m.stocks(); ++s) {
      const int32_t id = Market::stockId(s);
      // Four quote reads per stock: with 40 dates, indices 39, 36, 34 and 19.
      for (int32_t back : {0, 3, 5, 20}) benchmark::DoNotOptimize(m.quotes().ReadQuote(id, dates[last - back], 1, 1));
      int32_t length = 0;
      const void* values = nullptr;
      // Every pack on the browse date; together with the two reads below, this makes the five
      // indicator values.
      for (std::size_t p = 0; p < names.size(); ++p)
        m.indexCache().GetValues(id, dates[last], names[p].get(), &length, &values);
      // The common and cost-distribution packs again on the day before the browse date.
      for (std::size_t p : {0u, 2u}) m.indexCache().GetValues(id, dates[last - 1], names[p].get(), &length, &values);
    }
  }
}

// Wall-clock time, so waits outside the benchmark thread are counted as well.
BENCHMARK(FullReload)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CacheReads)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Builds the store here so that writing it is not timed inside whichever benchmark runs first.
  market();  // build the data before any timing
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double reads = reporter.seconds("CacheReads");
  // Printed only when CacheReads ran and recorded a time, for example not when a filter excludes
  // it.
  if (reads > 0) std::printf("ratio reload / cache reads: %.2f\n", reporter.seconds("FullReload") / reads);
  benchmark::Shutdown();
  return 0;
}
