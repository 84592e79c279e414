// The quote store's read of whole stock histories (the quote cache's load:
// readByTradeDates over every trade date, into a byte vector) against a raw
// Berkeley DB cursor scan of the same tables copying the same bytes; and the
// quote cache's get_QuotesOfStock of every stock, cold (records come from
// the store: the default capacity holds fewer than all) and warm (the
// stock's history is in the cache), against the same scan.
//
// Size: QX_BENCH_STOCKS stocks (default 200) x QX_BENCH_DAYS trade days
// (default 6000); the full market is 5000 x 6000. The store is built once in
// a temporary folder (QX_BENCH_DIR, default the system's) and removed at the
// end. The last line gives the ratio store / raw.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchSettings.h"
#include "bench/RatioReporter.h"
#include "quote/db/Allocator.h"
#include "quote/db/ClientDBEnv.h"
#include "quote/db/DbFlags.h"
#include "quote/db/SharedDB.h"
#include "quote/vantix/io/DayKey.h"
#include "quote/vantix/io/DefaultQuoteCache.h"
#include "quote/vantix/io/MultiTableQuoteReader.h"
#include "quote/vantix/io/MultiTableQuoteWriter.h"
#include "quote/vantix/util/InterfaceHandle.h"

namespace {

using VKN::Util::Handle;
using VKN::Vantix::IO::DayQuote;
using VKN::Vantix::IO::DefaultQuoteCache;
using VKN::Vantix::IO::IQuoteCache;
using VKN::Vantix::IO::MultiTableQuoteReader;
using VKN::Vantix::IO::MultiTableQuoteWriter;
using VKN::Vantix::Util::InterfaceHandle;
using VKN::VKNChunk::CSharedDBMap;
using VKN::VKNChunk::CVKNClientDB;

using qxbench::setting;

using qxbench::tradeDates;

// Owns a store built once in a temporary folder. The environment path, allocator host, sector
// database, shared map and reader are set up in that order, then the map is filled; the destructor
// releases them in reverse before deleting the folder.
class Store {
 public:
  Store() : stocks_(setting("QX_BENCH_STOCKS", 200)), dates_(tradeDates(setting("QX_BENCH_DAYS", 6000))) {
    folder_ = qxbench::makeBenchFolder("qxbench-");
    envPath_ = new VKN::Util::CSharedString(VKN::VKNChunk::CSharedClientDbEnv::kEnvPathName, folder_ + "/env");
    host_ = std::make_unique<VKN::Util::CAllocatorHost>(false, folder_ + "/stat.log");
    // The quote cache's own place, so that a cache made by create() shares the
    // map; the sector database registered beside it as the module does.
    sectors_ = new VKN::VKNChunk::CSharedDB(VKN::Vantix::IO::kDefaultSharingName, "sectors.bin::vantix::DB_HASH");
    // The reader, the writer in fill() and the table() lookups all go through this one map.
    map_ = new CSharedDBMap(VKN::Vantix::IO::kDefaultSharingName, VKN::Vantix::IO::kDefaultQuoteDatabaseId);
    reader_ = new MultiTableQuoteReader;
    reader_->setDBMap(map_);
    // All data is written here, so the store is complete before any benchmark touches it.
    fill();
  }

  // Each handle is dropped explicitly so the cache and reader let go of the map before it goes,
  // and the map before the host and environment path. remove_all takes an error code, so a folder
  // that cannot be deleted does not throw during static destruction.
  ~Store() {
    cache_.reset();
    reader_.reset();
    map_.reset();
    sectors_.reset();
    host_.reset();
    envPath_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  int stocks() const { return stocks_; }
  const std::vector<std::int32_t>& dates() const { return dates_; }
  MultiTableQuoteReader& reader() const { return *reader_; }
  // Made on first use and then shared, so whatever the cold benchmark left in it is still there
  // when the warm one runs.
  IQuoteCache& cache() {
    if (!cache_) cache_ = DefaultQuoteCache::create("", "");
    return *cache_;
  }
  // Opens the stock's own table in the map, ordered by compareDayKeys; RawCursorScan walks it
  // directly.
  Handle<CVKNClientDB> table(int stock) const {
    return map_->getById(static_cast<std::uint32_t>(stockId(stock)), &VKN::Vantix::IO::compareDayKeys);
  }
  // Ids start at 0x1000000, so stock 2 has id 0x1000002.
  static std::int32_t stockId(int stock) { return 0x1000000 + stock; }

 private:
  void fill() {
    InterfaceHandle<MultiTableQuoteWriter> writer = new MultiTableQuoteWriter;
    writer->setDBMap(map_);
    // One buffer serves every stock; each pass overwrites the id, date, close, state and trading
    // days of all its records.
    std::vector<DayQuote> history(dates_.size());
    for (int stock = 0; stock < stocks_; ++stock) {
      for (std::size_t i = 0; i < dates_.size(); ++i) {
        DayQuote& q = history[i];
        q.id = stockId(stock);
        q.date = dates_[i];
        // Close cycles from 10.0 to 19.9 every 100 days; day 123 closes at 12.3.
        q.close = 10.0f + static_cast<float>(i % 100) / 10;
        q.state = VKN::Vantix::IO::kDayNormal;
        // Stored in 16 bits, so the count wraps after 65,535 days.
        q.tradingDays = static_cast<std::uint16_t>(i);
      }
      writer->writeQuotes(history.data(), static_cast<std::uint32_t>(history.size()));
    }
    std::vector<VKN::Vantix::IO::StockEntry> entries;
    // Every stock is listed from the first trade date.
    for (int stock = 0; stock < stocks_; ++stock) entries.push_back({stockId(stock), dates_.front(), "s", "c", "p", 1});
    writer->writeStockList(entries.data(), static_cast<std::uint32_t>(entries.size()));
    writer->writeTradeDates(dates_.data(), static_cast<std::uint32_t>(dates_.size()));
    // Goes to stderr so the ratio lines on stdout stay apart from it.
    std::fprintf(stderr, "store: %d stocks x %zu days in %s\n", stocks_, dates_.size(), folder_.c_str());
  }

  int stocks_;
  std::vector<std::int32_t> dates_;
  std::string folder_;
  Handle<VKN::Util::CSharedString> envPath_;
  std::unique_ptr<VKN::Util::CAllocatorHost> host_;
  Handle<VKN::VKNChunk::CSharedDB> sectors_;
  Handle<CSharedDBMap> map_;
  InterfaceHandle<MultiTableQuoteReader> reader_;
  InterfaceHandle<IQuoteCache> cache_;
};

// Built on first call, which main makes before timing, and destroyed at exit.
Store& store() {
  static Store instance;
  return instance;
}

void setCounters(benchmark::State& state, std::int64_t records) {
  state.SetItemsProcessed(records);
  // Bytes are counted as records × DayQuote::kSize for every benchmark, whatever each one actually
  // copies.
  state.SetBytesProcessed(records * static_cast<std::int64_t>(DayQuote::kSize));
}

void StoreReadByTradeDates(benchmark::State& state) {
  Store& s = store();
  std::vector<std::uint8_t> out;
  std::int64_t records = 0;
  for (auto _ : state) {
    for (int stock = 0; stock < s.stocks(); ++stock) {
      // records adds the count readByTradeDates returns; out is reused across stocks and
      // iterations.
      records += s.reader().readByTradeDates(static_cast<std::uint32_t>(Store::stockId(stock)), s.dates().data(),
                                             static_cast<std::int32_t>(s.dates().size()), out);
      benchmark::DoNotOptimize(out.data());
    }
  }
  setCounters(state, records);
}

// For each stock, walks its whole table with a read-committed cursor and appends each record to
// out as an 8-byte key followed by the value.
void RawCursorScan(benchmark::State& state) {
  Store& s = store();
  std::vector<std::uint8_t> out;
  std::int64_t records = 0;
  for (auto _ : state) {
    for (int stock = 0; stock < s.stocks(); ++stock) {
      Handle<CVKNClientDB> table = s.table(stock);
      Dbc* cursor = nullptr;
      table->cursor(nullptr, &cursor, VKN::VKNChunk::DbFlags::kCursorReadCommitted);
      Dbt key, value;
      // offset restarts at 0 for each stock, so out holds one stock's records at a time.
      std::size_t offset = 0;
      while (cursor->get(&key, &value, DB_NEXT) == 0) {
        // out only grows, keeping its largest size across stocks and iterations, so later
        // iterations do no allocation.
        if (out.size() < offset + 8 + value.get_size()) out.resize(offset + 8 + value.get_size());
        // The key's two 4-byte halves go out swapped: bytes 4–7 of the key first, then bytes 0–3.
        std::memcpy(out.data() + offset, static_cast<const std::uint8_t*>(key.get_data()) + 4, 4);
        std::memcpy(out.data() + offset + 4, key.get_data(), 4);
        std::memcpy(out.data() + offset + 8, value.get_data(), value.get_size());
        offset += 8 + value.get_size();
        ++records;
      }
      // Closed before the table handle leaves scope at the end of this iteration.
      cursor->close();
      benchmark::DoNotOptimize(out.data());
    }
  }
  setCounters(state, records);
}

std::int64_t readHistory(IQuoteCache& cache, int stock) {
  std::uint32_t count = 0;
  // The range 0 to 99999999 takes in every stored date, so count is the stock's full history.
  DayQuote* const* quotes = cache.get_QuotesOfStock(Store::stockId(stock), &count, 0, 99999999);
  benchmark::DoNotOptimize(quotes);
  return count;
}

void CacheColdQuotesOfStock(benchmark::State& state) {
  Store& s = store();
  IQuoteCache& cache = s.cache();
  std::int64_t records = 0;
  for (auto _ : state)
    for (int stock = 0; stock < s.stocks(); ++stock) records += readHistory(cache, stock);
  setCounters(state, records);
}

void CacheWarmQuotesOfStock(benchmark::State& state) {
  Store& s = store();
  IQuoteCache& cache = s.cache();
  std::int64_t records = 0;
  for (auto _ : state) {
    for (int stock = 0; stock < s.stocks(); ++stock) {
      // The untimed read brings this stock's history into the cache, so the timed read right after
      // it is served warm even when the cache cannot hold all stocks.
      state.PauseTiming();
      readHistory(cache, stock);
      state.ResumeTiming();
      records += readHistory(cache, stock);
    }
  }
  setCounters(state, records);
}

// Real time rather than processor time, since store reads can wait on the disk.
BENCHMARK(StoreReadByTradeDates)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RawCursorScan)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CacheColdQuotesOfStock)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CacheWarmQuotesOfStock)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  store();  // build the data before any timing
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double raw = reporter.seconds("RawCursorScan");
  // Only when the raw scan ran, which also keeps the ratios from dividing by zero.
  if (raw > 0) {
    std::printf("ratio store / raw cursor scan: %.2f\n", reporter.seconds("StoreReadByTradeDates") / raw);
    std::printf("ratio cache cold / raw cursor scan: %.2f\n", reporter.seconds("CacheColdQuotesOfStock") / raw);
    std::printf("ratio cache warm / raw cursor scan: %.2f\n", reporter.seconds("CacheWarmQuotesOfStock") / raw);
  }
  benchmark::Shutdown();
  return 0;
}
