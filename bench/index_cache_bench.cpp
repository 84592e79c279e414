// The indicator cache's read of whole indicator histories (get_ValuesOfStock
// of every stock from a cold cache: one store read per stock) against a raw
// Berkeley DB cursor scan of the same tables copying the same values. The
// store is filled through the cache itself (put_Value, a flush per 30
// stocks), and the fill rate is printed.
//
// Size: QX_BENCH_STOCKS stocks (default 200) x QX_BENCH_DAYS trade days
// (default 6000); the full market is 5000 x 6000. The store lies in a
// temporary folder (QX_BENCH_DIR, default the system's), removed at the end.
// The last line gives the ratio cache / raw.
#include <benchmark/benchmark.h>

#include "bench/BenchSettings.h"
#include "bench/RatioReporter.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "quote/db/Allocator.h"
#include "quote/db/ClientDBEnv.h"
#include "quote/db/DbFlags.h"
#include "quote/db/SharedDB.h"
#include "quote/vantix/io/DayKey.h"
#include "quote/vantix/io/DefaultIndexCache.h"
#include "quote/vantix/io/MultiTableQuoteWriter.h"
#include "quote/vantix/io/SectorTreeSet.h"

namespace {

using VKN::Util::Handle;
using VKN::Vantix::IO::DefaultIndexCache;
using VKN::Vantix::IO::IIndexCache;
using VKN::Vantix::IO::MultiTableQuoteWriter;
using VKN::Vantix::IO::StockEntry;
using VKN::Vantix::Util::InterfaceHandle;
using VKN::VKNChunk::CSharedDB;
using VKN::VKNChunk::CSharedDBMap;
using VKN::VKNChunk::CVKNClientDB;

// Every value is written and read under this one indicator id, so the cache read and the cursor
// scan cover the same records.
constexpr std::uint32_t kIndexId = 1;
constexpr std::size_t kValueSize = 24;  // tag and a small record
// Stocks written per flush: 30 x 6000 values stay below the cache's capacity.
constexpr int kStocksPerFlush = 30;

using qxbench::setting;

using qxbench::tradeDates;

// Builds the benchmark store once: the env path and allocator host come first, then the sector and
// index tables, the quote lists, the cache, and last the fill through that cache.
class Store {
 public:
  Store() : stocks_(setting("QX_BENCH_STOCKS", 200)), dates_(tradeDates(setting("QX_BENCH_DAYS", 6000))) {
    folder_ = qxbench::makeBenchFolder("qxbench-");
    envPath_ = new VKN::Util::CSharedString(VKN::VKNChunk::CSharedClientDbEnv::kEnvPathName, folder_ + "/env");
    host_ = std::make_unique<VKN::Util::CAllocatorHost>(false, folder_ + "/stat.log");
    sectors_ = new CSharedDB(VKN::Vantix::IO::kDefaultSharingName, "sectors.bin::vantix::DB_HASH");
    map_ = new CSharedDBMap("bench-index", DefaultIndexCache::kDefaultIndexDatabaseId);
    writeQuoteLists();
    cache_ = DefaultIndexCache::create("bench-index", "", "", "");
    fill();
  }

  // Releases the handles in reverse of the order the constructor made them, then removes the
  // folder; a removal error is ignored.
  ~Store() {
    cache_.reset();
    map_.reset();
    sectors_.reset();
    host_.reset();
    envPath_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  int stocks() const { return stocks_; }
  IIndexCache& cache() const { return *cache_; }
  // Opens the stock's table in the index map by its id, ordered by day key, for the raw scan.
  Handle<CVKNClientDB> table(int stock) const {
    return map_->getById(stockId(stock), &VKN::Vantix::IO::compareDayKeys);
  }
  // Offsets the loop index into an id range: stock 0 gives 0x1000000, stock 199 gives 0x10000C7.
  static std::uint32_t stockId(int stock) { return 0x1000000u + static_cast<std::uint32_t>(stock); }

 private:
  // Lists every stock, each starting at the first generated trade date, and writes the trade
  // dates, so the cache has the stock and date lists it reads against.
  void writeQuoteLists() {
    InterfaceHandle<MultiTableQuoteWriter> writer = new MultiTableQuoteWriter;
    writer->setDBMap(
        new CSharedDBMap(VKN::Vantix::IO::kDefaultSharingName, DefaultIndexCache::kDefaultIndexDatabaseId));
    std::vector<StockEntry> entries;
    for (int stock = 0; stock < stocks_; ++stock)
      entries.push_back({static_cast<std::int32_t>(stockId(stock)), dates_.front(), "s", "c", "p", 1});
    writer->writeStockList(entries.data(), static_cast<std::uint32_t>(entries.size()));
    writer->writeTradeDates(dates_.data(), static_cast<std::uint32_t>(dates_.size()));
  }

  // The 24-byte value stays zeroed except bytes 4 on, which carry the date's index, so each stored
  // value differs by date.
  void fill() {
    std::uint8_t value[kValueSize] = {};
    const auto started = std::chrono::steady_clock::now();
    for (int stock = 0; stock < stocks_; ++stock) {
      for (std::size_t i = 0; i < dates_.size(); ++i) {
        std::memcpy(value + 4, &i, sizeof i);
        cache_->put_Value(stockId(stock), static_cast<std::uint32_t>(dates_[i]), kIndexId, value, kValueSize);
      }
      // Flushes and empties the cache after every 30th stock and after the last: with 200 stocks
      // that is after stocks 29, 59, …, 179 and 199, seven flushes.
      if ((stock + 1) % kStocksPerFlush == 0 || stock + 1 == stocks_) {
        cache_->flush();
        cache_->clear();
      }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // The rate counts every value written, for example 200 x 6000 = 1.2 million values over the
    // seconds the fill took, flushes included.
    const double values = static_cast<double>(stocks_) * static_cast<double>(dates_.size());
    std::fprintf(stderr, "store: %d stocks x %zu days in %s; filled through the cache at %.0f values/s\n", stocks_,
                 dates_.size(), folder_.c_str(), values / seconds);
  }

  int stocks_;
  std::vector<std::int32_t> dates_;
  std::string folder_;
  Handle<VKN::Util::CSharedString> envPath_;
  std::unique_ptr<VKN::Util::CAllocatorHost> host_;
  Handle<CSharedDB> sectors_;
  Handle<CSharedDBMap> map_;
  InterfaceHandle<IIndexCache> cache_;
};

Store& store() {
  static Store instance;
  return instance;
}

// Clearing the cache before each stock keeps every read cold; `values` sums the returned counts
// over all iterations, so the items-per-second figure is values read per second.
void CacheValuesOfStock(benchmark::State& state) {
  Store& s = store();
  std::int64_t values = 0;
  for (auto _ : state) {
    for (int stock = 0; stock < s.stocks(); ++stock) {
      s.cache().clear();
      std::uint32_t count = 0;
      const std::int32_t* dates = nullptr;
      benchmark::DoNotOptimize(s.cache().get_ValuesOfStock(Store::stockId(stock), kIndexId, &count, &dates));
      values += count;
    }
  }
  state.SetItemsProcessed(values);
}

// Walks each stock's table with a read-committed cursor until `get` stops returning 0, counts
// every record, and copies only those longer than one byte whose first byte is 2; `copies` is
// emptied per stock, so it holds one table at a time.
void RawCursorScan(benchmark::State& state) {
  Store& s = store();
  std::vector<std::vector<std::uint8_t>> copies;
  std::int64_t values = 0;
  for (auto _ : state) {
    for (int stock = 0; stock < s.stocks(); ++stock) {
      copies.clear();
      Handle<CVKNClientDB> table = s.table(stock);
      Dbc* cursor = nullptr;
      table->cursor(nullptr, &cursor, VKN::VKNChunk::DbFlags::kCursorReadCommitted);
      Dbt key, value;
      while (cursor->get(&key, &value, DB_NEXT) == 0) {
        const auto* bytes = static_cast<const std::uint8_t*>(value.get_data());
        if (value.get_size() > 1 && bytes[0] == 2) copies.emplace_back(bytes, bytes + value.get_size());
        ++values;
      }
      cursor->close();
      benchmark::DoNotOptimize(copies.data());
    }
  }
  state.SetItemsProcessed(values);
}

// Both runs are timed by wall clock, so waits on the store count as well as CPU time.
BENCHMARK(CacheValuesOfStock)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RawCursorScan)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Building here keeps the fill out of the first benchmark's timing.
  store();  // build the data before any timing
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double raw = reporter.seconds("RawCursorScan");
  // The ratio is printed only when the raw scan ran and took time, so a filtered-out run never
  // divides by zero.
  if (raw > 0) std::printf("ratio cache / raw cursor scan: %.2f\n", reporter.seconds("CacheValuesOfStock") / raw);
  benchmark::Shutdown();
  return 0;
}
