// readDate of the day-quote store at full size: every window fill reads and
// unpacks the history of every stock. The reference is a raw Berkeley DB
// cursor scan of the same stored values; the last line gives the ratio
// fill / scan. The store is generated once into QX_BENCH_DATA (default: a
// folder named by the size beside the program) and reused.
//
// Size: QX_BENCH_STOCKS stocks (default 5000) x QX_BENCH_DAYS trade dates
// (default 4000).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string_view>

#include "quote/db/VKNClientDB.h"
#include "quote/typed/StockQuote.h"
#include "tests/fakes/stock_store_builder.h"

namespace {

using VKN::VKNChunk::CStockQuoteChunkEnum;
using VKN::VKNChunk::DayRecords;

constexpr char kFile[] = "data211.qxdb";

int sizeFromEnvironment(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text && std::atoi(text) > 0 ? std::atoi(text) : fallback;
}

const int kStocks = sizeFromEnvironment("QX_BENCH_STOCKS", 5000);
const int kDays = sizeFromEnvironment("QX_BENCH_DAYS", 4000);

std::vector<std::int32_t> tradeDates() {
  // Weekdays from 1 January 2000.
  std::vector<std::int32_t> dates;
  std::tm day{};
  day.tm_year = 100;
  day.tm_mon = 0;
  day.tm_mday = 1;
  day.tm_hour = 12;
  while (static_cast<int>(dates.size()) < kDays) {
    std::time_t t = std::mktime(&day);
    std::tm* now = std::localtime(&t);
    if (now->tm_wday != 0 && now->tm_wday != 6) {
      dates.push_back((now->tm_year + 1900) * 10000 + (now->tm_mon + 1) * 100 + now->tm_mday);
    }
    ++day.tm_mday;
  }
  return dates;
}

// A deterministic random walk; stock k lists on a day of the first half.
void history(const std::vector<std::int32_t>& dates, std::int32_t stockId, DayRecords& out) {
  out.clear();
  const int first = stockId == CStockQuoteChunkEnum::kCompositeIndexId
                        ? 0
                        : static_cast<int>(std::int64_t{stockId} * 7919 % (kDays / 2));
  std::uint32_t seed = static_cast<std::uint32_t>(stockId) * 2654435761u;
  float close = 10.0f + static_cast<float>(stockId % 90);
  float shares = 1e8f;
  for (int i = first; i < kDays; ++i) {
    seed = seed * 1664525u + 1013904223u;
    const float change = (static_cast<float>(seed >> 16) / 65536.0f - 0.5f) * 0.1f * close;
    VKN::ChunkDataType::CTStockDate r;
    r.stockId = stockId;
    r.date = dates[static_cast<std::size_t>(i)];
    r.open = close;
    close = std::max(0.5f, close + change);
    r.close = close;
    r.high = std::max(r.open, close) * 1.01f;
    r.low = std::min(r.open, close) * 0.99f;
    r.volume = static_cast<float>(seed % 1000000);
    r.amount = r.volume * close;
    if (seed % 500 == 0) shares *= 1.1f;
    r.floatShares = shares;
    r.adjustFactor = 1;
    out.push_back(r);
  }
}

std::string dataFolder() {
  if (const char* folder = std::getenv("QX_BENCH_DATA")) return folder;
  char self[4096] = {};
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  return (std::filesystem::path(std::string(self, length > 0 ? static_cast<std::size_t>(length) : 0)).parent_path() /
          ("stockquote-data-" + std::to_string(kStocks) + "x" + std::to_string(kDays)))
      .string();
}

// The store, built on first use.
struct Store {
  Store() : folder(dataFolder()) {
    const std::string complete = folder + "/complete";
    if (!std::filesystem::exists(complete)) {
      std::filesystem::remove_all(folder);
      std::filesystem::create_directories(folder + "/env");
      std::filesystem::create_directories(folder + "/log");
      const std::vector<std::int32_t> dates = tradeDates();
      qxtest::StockStoreSpec spec{folder, kFile, dates, {CStockQuoteChunkEnum::kCompositeIndexId}, {}};
      for (int k = 0; k < kStocks; ++k) spec.stockIds.push_back(0x1000000 + (k < kStocks / 2 ? 0 : 0x1000000) + k);
      spec.history = [&dates](std::int32_t id, DayRecords& out) { history(dates, id, out); };
      std::fprintf(stderr, "generating %d stocks x %d days in %s ...\n", kStocks, kDays, folder.c_str());
      if (!qxtest::buildStockStore(spec)) std::abort();
      std::ofstream(complete) << "done\n";
    }
    host = std::make_unique<qxtest::StoreHost>(folder);
    store = new CStockQuoteChunkEnum(kFile, 10);
  }
  std::string folder;
  std::unique_ptr<qxtest::StoreHost> host;
  VKN::Util::Handle<CStockQuoteChunkEnum> store;
};

Store& theStore() {
  static Store store;
  return store;
}

// Index dates far enough apart that every call misses the cache.
std::int32_t missingDate(std::size_t call) {
  std::vector<std::int32_t> dates;
  theStore().store->getTradeDates(dates);
  const std::size_t span = dates.size() / 2;
  return dates[dates.size() / 4 + (call * 53) % span];
}

void BM_RawCursorScan(benchmark::State& state) {
  auto& s = theStore();
  VKN::Util::Handle<VKN::VKNChunk::CVKNClientDB> db(new VKN::VKNChunk::CVKNClientDB(s.store->getDbEnv(), false, 0));
  db->open(nullptr, kFile, "stockquote", DB_BTREE, DB_THREAD, 0);
  std::size_t bytes = 0;
  for (auto _ : state) {
    Dbc* cursor = nullptr;
    db->cursor(nullptr, &cursor, 0);
    Dbt key, value;
    std::uint64_t sum = 0;
    while (cursor->get(&key, &value, DB_NEXT) == 0) {
      const auto* data = static_cast<const std::uint8_t*>(value.get_data());
      for (std::uint32_t i = 0; i < value.get_size(); i += 64) sum += data[i];
      bytes += value.get_size();
    }
    cursor->close();
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void BM_ReadDateWindowFill(benchmark::State& state) {
  auto& s = theStore();
  DayRecords records;
  std::size_t call = 0, total = 0;
  for (auto _ : state) {
    total += static_cast<std::size_t>(s.store->readDate(missingDate(call++), records));
  }
  state.counters["records_per_date"] = benchmark::Counter(static_cast<double>(total) / static_cast<double>(call));
}

void BM_ReadDateFromCache(benchmark::State& state) {
  auto& s = theStore();
  DayRecords records;
  const std::int32_t date = missingDate(0);
  s.store->readDate(date, records);
  for (auto _ : state) benchmark::DoNotOptimize(s.store->readDate(date, records));
}

}  // namespace

namespace {

// The scan and the window fill run for at least 2 and 5 s, unless the
// command line gives a --benchmark_min_time of its own.
void registerBenchmarks(int argc, char** argv) {
  const bool minTimeGiven = std::any_of(argv + 1, argv + argc, [](const char* argument) {
    return std::string_view(argument).starts_with("--benchmark_min_time");
  });
  auto* scan = benchmark::RegisterBenchmark("BM_RawCursorScan", BM_RawCursorScan);
  auto* fill = benchmark::RegisterBenchmark("BM_ReadDateWindowFill", BM_ReadDateWindowFill);
  scan->Unit(benchmark::kMillisecond)->UseRealTime();
  fill->Unit(benchmark::kMillisecond)->UseRealTime();
  if (!minTimeGiven) {
    scan->MinTime(2.0);
    fill->MinTime(5.0);
  }
  benchmark::RegisterBenchmark("BM_ReadDateFromCache", BM_ReadDateFromCache)->Unit(benchmark::kMicrosecond);
}

// Keeps each run's real time per iteration, to print the ratio at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) seconds_[run.benchmark_name()] = run.GetAdjustedRealTime() * 1e-3;
    ConsoleReporter::ReportRuns(runs);
  }
  // Of the run whose name starts with `name`.
  double seconds(const std::string& name) const {
    const auto found = seconds_.lower_bound(name);
    return found == seconds_.end() || found->first.rfind(name, 0) != 0 ? 0 : found->second;
  }

 private:
  std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
  registerBenchmarks(argc, argv);
  benchmark::Initialize(&argc, argv);
  theStore();  // generated before any timing
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double scan = reporter.seconds("BM_RawCursorScan");
  const double fill = reporter.seconds("BM_ReadDateWindowFill");
  if (scan > 0 && fill > 0) {
    std::printf("readDate window fill: %.1f ms; raw cursor scan: %.1f ms; ratio fill / scan: %.2f\n", fill * 1e3,
                scan * 1e3, fill / scan);
  }
  benchmark::Shutdown();
  return 0;
}
