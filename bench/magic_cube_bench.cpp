// The magic cube over 1,000 boards and a 51-date page (QX_BENCH_BOARDS), the
// indicator cache answering from memory: a full load (every board's record of
// every date read, then the relative-return, money-flow and money-flow
// ranking views load, rank and value the boards) and a warm one-date step of
// the range (the records are loaded; the views run again). Reference: the same cache reads
// and a plain sort of the boards' values per date.
#include <benchmark/benchmark.h>

#include "bench/BenchSettings.h"
#include "bench/RatioReporter.h"

#include "plugins/prism/un_MagicCubeLoader.h"
#include "plugins/prism/un_SectorMF.h"
#include "plugins/prism/un_SectorMFCompotition.h"
#include "plugins/prism/un_SectorRelativeReturn.h"
#include "tests/fakes/cache_standin.h"
#include "tests/fakes/prism_fakes.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

namespace {

constexpr int kPage = 51;

void putFloat(QByteArray& Bytes, int Offset, float Value) {
  uint32_t bits = 0;
  std::memcpy(&bits, &Value, sizeof bits);
  for (int i = 0; i < 4; ++i) Bytes[Offset + i] = char((bits >> (8 * i)) & 0xFF);
}

class Cube {
 public:
  Cube() : boards_(qxbench::setting("QX_BENCH_BOARDS", 1000)), dates_(qxbench::tradeDates(kPage + 1)) {
    cube.Server = qxcom::ComPtr<Tqx2DateServer>(new Tqx2DateServer(dates_));
    cube.Server->Set_PageSize(kPage);
    cube.Server->MoveRange(INT_MAX);
    for (int b = 0; b < boards_; ++b) {
      TFinanceBoardData* board = cube.add(QString::number(b), {});
      cache->Headers[100 + b] = {0, 0, uint32_t(dates_.back()), 1};
      for (std::size_t d = 0; d < dates_.size(); ++d) {
        QByteArray record(53, '\0');
        putFloat(record, 29, 100.0f + float(b));
        putFloat(record, 45, float(std::sin(double(d) * 0.3 + b) * 1000));
        putFloat(record, 49, float(std::cos(double(d) * 0.2 + b * 0.5)));
        cache->Records[{100 + b, dates_[d]}] = record;
      }
      relative.Boards().push_back(board);
      flow.Boards().push_back(board);
      ranking.Boards().push_back(board);
    }
    for (int32_t date : dates_) cache->Records[{kSystemCompositeStockID, date}] = QByteArray(17, '\0');
    clear();
  }

  // Forgets every loaded record.
  void clear() {
    for (const auto& board : cube.Records) board->Values.assign(dates_.size(), QByteArray());
    indexValues_.assign(dates_.size(), QByteArray());
  }
  // Reads what the range lacks as the cube does (a load of copies of the
  // range's records, the records read taken back), then the views load, rank
  // and value the boards.
  void reload() {
    TMagicCubeLoad load = rangeLoad();
    load.Run(*cache, {}, {});
    take(load);
    relative.DataChanged();
    flow.DataChanged();
    ranking.DataChanged();
  }
  int boards() const { return boards_; }

  prism_test::CubeStandIn cube;
  TSectorRelativeReturnDrawItem relative{&cube};
  TSectorMFDrawItem flow{&cube};
  TSectorMFCompotitionDrawItem ranking{&cube};
  qxcom::ComPtr<prism_test::CacheStandIn> cache{new prism_test::CacheStandIn};

 private:
  // The cube's load of its range: copies of the records it holds there.
  TMagicCubeLoad rangeLoad() const {
    TMagicCubeLoad load;
    cube.Server->Get_RangeStart(&load.RangeStart);
    cube.Server->Get_RangeEnd(&load.RangeEnd);
    const auto range = [&](const std::vector<QByteArray>& Values) {
      return std::vector<QByteArray>(Values.begin() + load.RangeStart, Values.begin() + load.RangeEnd + 1);
    };
    for (int b = 0; b < boards_; ++b) load.Boards.push_back({100 + b, 1, range(cube.Records[std::size_t(b)]->Values)});
    load.Dates = dates_;
    load.PageSize = kPage;
    load.IndexValues = range(indexValues_);
    load.Check = check_;
    return load;
  }
  // The records the load read, where the cube has none.
  void take(const TMagicCubeLoad& Load) {
    check_ = Load.Check;
    const auto into = [&](std::vector<QByteArray>& Values, const std::vector<QByteArray>& Read) {
      for (std::size_t i = 0; i < Read.size(); ++i)
        if (QByteArray& value = Values[std::size_t(Load.RangeStart) + i]; value.isEmpty()) value = Read[i];
    };
    for (int b = 0; b < boards_; ++b) into(cube.Records[std::size_t(b)]->Values, Load.Boards[std::size_t(b)].Values);
    into(indexValues_, Load.IndexValues);
  }

  int boards_;
  std::vector<int32_t> dates_;
  std::vector<QByteArray> indexValues_;  // the composite index's records
  int check_ = icUnchecked;
};

Cube& cube() {
  static Cube instance;
  return instance;
}

void BM_FullLoad(benchmark::State& state) {
  Cube& c = cube();
  for (auto _ : state) {
    state.PauseTiming();
    c.clear();
    state.ResumeTiming();
    c.reload();
  }
  state.counters["boards"] = c.boards();
}

void BM_OneDateStep(benchmark::State& state) {
  Cube& c = cube();
  c.clear();
  c.reload();
  int direction = -1;
  for (auto _ : state) {
    c.cube.Server->MoveRange(direction);
    c.reload();
    direction = -direction;
  }
}

// The reads a full load makes and a plain sort of the boards' flows per date.
void BM_Reference(benchmark::State& state) {
  Cube& c = cube();
  std::vector<float> values(std::size_t(c.boards()));
  const std::vector<int32_t> dates = qxbench::tradeDates(kPage + 1);
  BSTR pack = nullptr;
  for (auto _ : state) {
    for (int32_t d = 1; d <= kPage; ++d) {
      const int32_t date = dates[std::size_t(d)];
      for (int b = 0; b < c.boards(); ++b) {
        int32_t length = 0;
        const void* bytes = nullptr;
        c.cache->GetValues(100 + b, date, pack, &length, &bytes);
        std::memcpy(&values[std::size_t(b)], static_cast<const char*>(bytes) + 45, sizeof(float));
      }
      std::sort(values.begin(), values.end(), std::greater<>());
      benchmark::DoNotOptimize(values.data());
    }
  }
}

BENCHMARK(BM_FullLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneDateStep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reference)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double reference = reporter.seconds("BM_Reference");
  if (reference > 0) {
    std::printf("full load / reference: %.1f\n", reporter.seconds("BM_FullLoad") / reference);
    std::printf("one-date step / reference: %.1f\n", reporter.seconds("BM_OneDateStep") / reference);
  }
  benchmark::Shutdown();
  return 0;
}
