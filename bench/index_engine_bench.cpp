// The indicator engine's range form (calculateBatch of the common and magic
// packs over every stock and trade date, values written back to the store)
// against two references:
// - the compute floor: the same formulas (the packs' own figure functions)
//   as a plain loop over arrays of the same day records, no caches, no store;
// - the store's write rate: db5.3_load of a dump with as many records of
//   the same key and value sizes as the engine stores.
//
// The stores are laid out as the quote module's start-up opens them
// (ModuleStores.h): the quote store in data211.qxdb, the indicator values in
// the unlogged temporary index file index211.qxdb ("xindex" tables). Only the
// calculation and the flush are timed.
//
// Size: QX_BENCH_STOCKS stocks (default 200) x QX_BENCH_DAYS trade days
// (default 6000); the full market is 5000 x 6000. The store lies in a
// temporary folder (QX_BENCH_DIR, default the system's), removed at the end.
// The last lines give the ratios engine / floor and engine / load, as ratios
// of the times for the same number of day records.
#include <benchmark/benchmark.h>

#include "bench/BenchSettings.h"
#include "bench/ModuleStores.h"
#include "bench/RatioReporter.h"

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "quote/db/Allocator.h"
#include "quote/db/ClientDBEnv.h"
#include "quote/db/SharedDB.h"
#include "quote/vantix/index/BasicIndecis.h"
#include "quote/vantix/index/DefaultIndexFactory.h"
#include "quote/vantix/index/MagicSpot.h"
#include "quote/vantix/io/DefaultIndexCache.h"
#include "quote/vantix/io/DefaultQuoteCache.h"
#include "quote/vantix/io/MultiTableQuoteWriter.h"

namespace {

using VKN::Util::Handle;
using VKN::Vantix::Index::computeCommon;
using VKN::Vantix::Index::computeMagic;
using VKN::Vantix::Index::DefaultIndexFactory;
using VKN::Vantix::IO::DayQuote;
using VKN::Vantix::IO::DefaultIndexCache;
using VKN::Vantix::IO::IIndexCache;
using VKN::Vantix::IO::MultiTableQuoteWriter;
using VKN::Vantix::IO::StockEntry;
using VKN::Vantix::Util::InterfaceHandle;

using qxbench::setting;
using qxbench::tradeDates;

const std::vector<std::string> kPacks = {"VKN.INDEX.PACK.COMMON", "VKN.INDEX.PACK.MAGIC"};
constexpr std::size_t kKeySize = 12;  // the stored key of an indicator value

std::int32_t stockId(int stock) { return 0x1010000 + stock; }  // kind 0x01: computed by both packs

// One stock's history: a first record, then a random walk with a
// three-day suspension every 997 days.
std::vector<DayQuote> history(int stock, const std::vector<std::int32_t>& dates) {
  std::vector<DayQuote> days(dates.size());
  std::uint32_t seed = 2166136261u ^ static_cast<std::uint32_t>(stock);
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>(seed >> 8) / 16777216.0f;
  };
  float close = 5.0f + 20.0f * next();
  std::int32_t lastTraded = 0;
  std::uint16_t suspended = 0, traded = 0;
  for (std::size_t i = 0; i < dates.size(); ++i) {
    DayQuote& q = days[i];
    q.id = stockId(stock);
    q.date = dates[i];
    q.prevDate = lastTraded;
    q.prevClose = i == 0 ? 0.0f : close;
    q.TQ = 1.0e6f;
    const bool suspendedDay = i % 997 >= 994;
    if (i == 0) {
      q.state = VKN::Vantix::IO::kDayFirstRecord;
    } else if (suspendedDay) {
      q.state = VKN::Vantix::IO::kDaySuspended;
      ++suspended;
    } else {
      q.state = suspended ? VKN::Vantix::IO::kDayFirstAfterSuspend : VKN::Vantix::IO::kDayNormal;
      q.suspendedDays = suspended;
      suspended = 0;
      close *= 0.97f + 0.06f * next();
      q.volume = 1.0e4f * (1.0f + 9.0f * next());
    }
    q.open = q.prevClose > 0 ? float{q.prevClose} : close;
    q.close = close;
    q.high = close * 1.01f;
    q.low = close * 0.99f;
    if (!suspendedDay) {
      lastTraded = q.date;
      q.tradingDays = traded++;
    }
  }
  return days;
}

class Store {
 public:
  Store() : stocks_(setting("QX_BENCH_STOCKS", 200)), dates_(tradeDates(setting("QX_BENCH_DAYS", 6000))) {
    folder_ = qxbench::makeBenchFolder("qxbench-");
    envPath_ = new VKN::Util::CSharedString(VKN::VKNChunk::CSharedClientDbEnv::kEnvPathName, folder_ + "/env");
    host_ = std::make_unique<VKN::Util::CAllocatorHost>(false, folder_ + "/stat.log");
    stores_ = std::make_unique<qxbench::ModuleStores>(folder_);
    fill();
  }

  ~Store() {
    stores_.reset();
    host_.reset();
    envPath_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  int stocks() const { return stocks_; }
  const std::vector<std::int32_t>& dates() const { return dates_; }
  const std::string& folder() const { return folder_; }
  double records() const { return static_cast<double>(stocks_) * static_cast<double>(dates_.size()); }

 private:
  void fill() {
    const auto started = std::chrono::steady_clock::now();
    InterfaceHandle<MultiTableQuoteWriter> writer = new MultiTableQuoteWriter;
    writer->setDBMap(stores_->quotes());
    std::vector<StockEntry> entries;
    for (int stock = 0; stock < stocks_; ++stock) entries.push_back({stockId(stock), dates_.front(), "s", "c", "p", 1});
    writer->writeStockList(entries.data(), static_cast<std::uint32_t>(entries.size()));
    writer->writeTradeDates(dates_.data(), static_cast<std::uint32_t>(dates_.size()));
    for (int stock = 0; stock < stocks_; ++stock) {
      const std::vector<DayQuote> days = history(stock, dates_);
      writer->writeQuotes(days.data(), static_cast<std::uint32_t>(days.size()));
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::fprintf(stderr, "store: %d stocks x %zu days in %s, written in %.0f s\n", stocks_, dates_.size(),
                 folder_.c_str(), seconds);
  }

  int stocks_;
  std::vector<std::int32_t> dates_;
  std::string folder_;
  Handle<VKN::Util::CSharedString> envPath_;
  std::unique_ptr<VKN::Util::CAllocatorHost> host_;
  std::unique_ptr<qxbench::ModuleStores> stores_;
};

Store& store() {
  static Store instance;
  return instance;
}

// calculateBatch of both packs over every stock and date, then the caches'
// flush: what the engine costs with the store behind it (making the caches
// is not timed).
void EngineBatch(benchmark::State& state) {
  Store& s = store();
  std::vector<std::int32_t> stocks;
  for (int stock = 0; stock < s.stocks(); ++stock) stocks.push_back(stockId(stock));
  for (auto _ : state) {
    InterfaceHandle<IIndexCache> cache = DefaultIndexCache::create("", "", "", "");
    InterfaceHandle<DefaultIndexFactory> engine = new DefaultIndexFactory;
    engine->set_IndexCache(cache);
    const auto started = std::chrono::steady_clock::now();
    engine->calculateBatch(stocks.data(), static_cast<std::uint32_t>(stocks.size()), s.dates().data(),
                           static_cast<std::uint32_t>(s.dates().size()), kPacks, 0, 0, 300);
    engine->flushCaches();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(s.records()) * state.iterations());
}

// The same figures as a plain loop over each stock's records in memory
// (generating the records is not timed).
void ComputeFloor(benchmark::State& state) {
  Store& s = store();
  const std::size_t days = s.dates().size();
  std::vector<std::array<std::uint8_t, TCommonIndexRecord::kSize>> common(days);
  std::vector<std::array<std::uint8_t, TMagicIndexRecord::kSize>> magic(days);
  for (auto _ : state) {
    for (int stock = 0; stock < s.stocks(); ++stock) {
      state.PauseTiming();
      const std::vector<DayQuote> records = history(stock, s.dates());
      state.ResumeTiming();
      const std::uint8_t* lastCommon = nullptr;
      const std::uint8_t* lastMagic = nullptr;
      for (std::size_t i = 0; i < days; ++i) {
        if (records[i].state == VKN::Vantix::IO::kDaySuspended) continue;
        common[i] = {};
        magic[i] = {};
        computeCommon(records[i], lastCommon, common[i].data());
        computeMagic(records[i], common[i].data(), lastMagic, magic[i].data());
        lastCommon = common[i].data();
        lastMagic = magic[i].data();
      }
      benchmark::DoNotOptimize(magic.data());
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(s.records()) * state.iterations());
}

// A dump of as many records as the engine stores (per stock and traded
// day one common and one magic value under a 12-byte key), in key order.
std::string writeEqualDump(const Store& s) {
  const std::string path = s.folder() + "/equal.dump";
  std::ofstream out(path, std::ios::binary);
  out << "VERSION=3\nformat=bytevalue\ntype=btree\ndb_pagesize=4096\nHEADER=END\n";
  static const char kHex[] = "0123456789abcdef";
  std::string line;
  auto hexLine = [&](const std::uint8_t* bytes, std::size_t size) {
    line.assign(1, ' ');
    for (std::size_t i = 0; i < size; ++i) {
      line += kHex[bytes[i] >> 4];
      line += kHex[bytes[i] & 15];
    }
    line += '\n';
    out << line;
  };
  std::array<std::uint8_t, TMagicIndexRecord::kSize> value{};
  for (int stock = 0; stock < s.stocks(); ++stock) {
    const std::vector<DayQuote> days = history(stock, s.dates());
    for (const DayQuote& day : days) {
      if (day.state == VKN::Vantix::IO::kDaySuspended) continue;
      for (std::uint32_t pack = 1; pack <= 2; ++pack) {
        const std::uint32_t fields[3] = {static_cast<std::uint32_t>(stockId(stock)),
                                         static_cast<std::uint32_t>(day.date), pack};
        std::uint8_t key[kKeySize];
        for (std::size_t f = 0; f < 3; ++f)
          for (std::size_t b = 0; b < 4; ++b) key[4 * f + b] = static_cast<std::uint8_t>(fields[f] >> (24 - 8 * b));
        value[0] = 2;
        value[1] = static_cast<std::uint8_t>(day.date);
        hexLine(key, kKeySize);
        hexLine(value.data(), pack == 1 ? TCommonIndexRecord::kSize : TMagicIndexRecord::kSize);
      }
    }
  }
  out << "DATA=END\n";
  return path;
}

void StoreLoad(benchmark::State& state) {
  Store& s = store();
  const std::string dump = writeEqualDump(s);
  const std::string target = s.folder() + "/load.db";
  const std::string command = "db5.3_load -f '" + dump + "' '" + target + "'";
  for (auto _ : state) {
    std::filesystem::remove(target);
    if (std::system(command.c_str()) != 0) state.SkipWithError("db5.3_load failed");
  }
  std::filesystem::remove(target);
  std::filesystem::remove(dump);
  state.SetItemsProcessed(static_cast<std::int64_t>(s.records()) * state.iterations());
}

BENCHMARK(EngineBatch)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(ComputeFloor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(StoreLoad)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  store();  // build the data before any timing
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double engine = reporter.seconds("EngineBatch");
  const double floor = reporter.seconds("ComputeFloor");
  const double load = reporter.seconds("StoreLoad");
  if (engine > 0 && floor > 0) std::printf("ratio engine / compute floor: %.1f\n", engine / floor);
  if (engine > 0 && load > 0) std::printf("ratio engine / store load: %.2f\n", engine / load);
  benchmark::Shutdown();
  return 0;
}
