// Packing and unpacking of whole stock histories (the stored form of the
// day-quote store) against a plain copy of the same day records.
//
// Size: QX_BENCH_STOCKS stocks (default 5000) x QX_BENCH_DAYS trade days
// (default 6000), the full market, handled one history at a time. The last
// lines give the ratios pack / copy and unpack / copy.
#include <benchmark/benchmark.h>

#include "bench/BenchSettings.h"
#include "bench/RatioReporter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "quote/model/StockDate.h"

namespace {

using VKN::ChunkDataType::ByteArray;
using VKN::ChunkDataType::CTStockDate;
using VKN::ChunkDataType::CTStockDatePack;

using qxbench::setting;

// A few distinct histories, used in turn for every stock: prices that move,
// float shares that change every 250 days, a factor every 500 days and a
// suspension every 300 days.
struct Market {
  Market() : stocks(setting("QX_BENCH_STOCKS", 5000)) {
    const int days = setting("QX_BENCH_DAYS", 6000);
    for (int i = 0; i < days; ++i) dates.push_back((1990 + i / 336) * 10000 + (i / 28 % 12 + 1) * 100 + i % 28 + 1);
    for (int variant = 0; variant < kVariants; ++variant) {
      std::vector<CTStockDate> history(static_cast<std::size_t>(days));
      for (int i = 0; i < days; ++i) {
        CTStockDate& d = history[static_cast<std::size_t>(i)];
        d.stockId = 600000 + variant;
        d.date = dates[static_cast<std::size_t>(i)];
        d.close = 10.0f + static_cast<float>((i * 7 + variant) % 100) / 10.0f;
        d.open = d.close - 0.1f;
        d.high = d.close + 0.2f;
        d.low = d.close - 0.3f;
        d.volume = static_cast<float>(1000 + i);
        d.amount = d.volume * d.close;
        d.floatShares = static_cast<float>(1e6 + (i / 250) * 1e4);
        d.adjustFactor = i % 500 == 499 ? 0.9f : 1.0f;
        d.state = i % 300 == 150 ? 1 : 0;
      }
      histories.push_back(std::move(history));
      CTStockDatePack pack;
      pack.packRecords(600000 + variant, histories.back());
      stored.emplace_back();
      pack.writeTo(stored.back());
    }
  }

  static constexpr int kVariants = 8;
  int stocks;
  std::vector<std::int32_t> dates;
  std::vector<std::vector<CTStockDate>> histories;
  std::vector<ByteArray> stored;
};

const Market& market() {
  static const Market instance;
  return instance;
}

void setCounters(benchmark::State& state, std::int64_t records) {
  state.counters["records/s"] = benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsRate);
}

void PackHistories(benchmark::State& state) {
  const Market& m = market();
  CTStockDatePack pack;
  ByteArray bytes;
  std::int64_t records = 0;
  for (auto _ : state) {
    for (int stock = 0; stock < m.stocks; ++stock) {
      const auto& history = m.histories[static_cast<std::size_t>(stock % Market::kVariants)];
      pack.packRecords(stock, history);
      pack.writeTo(bytes);
      benchmark::DoNotOptimize(bytes.data());
      records += static_cast<std::int64_t>(history.size());
    }
  }
  setCounters(state, records);
}

void UnpackHistories(benchmark::State& state) {
  const Market& m = market();
  CTStockDatePack pack;
  std::vector<CTStockDate> history;
  std::int32_t stockId = 0;
  std::int64_t records = 0;
  for (auto _ : state) {
    for (int stock = 0; stock < m.stocks; ++stock) {
      const ByteArray& bytes = m.stored[static_cast<std::size_t>(stock % Market::kVariants)];
      pack.readFrom(bytes.data(), bytes.size());
      pack.unpackRecords(m.dates, stockId, history);
      benchmark::DoNotOptimize(history.data());
      records += static_cast<std::int64_t>(history.size());
    }
  }
  setCounters(state, records);
}

// The reference: the same records copied as they lie in memory.
void CopyHistories(benchmark::State& state) {
  const Market& m = market();
  std::vector<CTStockDate> copy;
  std::int64_t records = 0;
  for (auto _ : state) {
    for (int stock = 0; stock < m.stocks; ++stock) {
      const auto& history = m.histories[static_cast<std::size_t>(stock % Market::kVariants)];
      copy.resize(history.size());
      std::memcpy(copy.data(), history.data(), history.size() * sizeof(CTStockDate));
      benchmark::DoNotOptimize(copy.data());
      records += static_cast<std::int64_t>(history.size());
    }
  }
  setCounters(state, records);
}

BENCHMARK(PackHistories)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(UnpackHistories)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CopyHistories)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  market();  // build the data before any timing
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double copy = reporter.seconds("CopyHistories");
  if (copy > 0) {
    std::printf("ratio pack / copy: %.2f\n", reporter.seconds("PackHistories") / copy);
    std::printf("ratio unpack / copy: %.2f\n", reporter.seconds("UnpackHistories") / copy);
  }
  benchmark::Shutdown();
  return 0;
}
