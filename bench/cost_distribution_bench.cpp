// The chart's cost distribution of a low-turnover stock with 6,000 trade days
// (about 0.07 % of the float a day, so the walk back reaches the first day):
// one date, and every date of a 250-day page, against the 16 ms of one frame
// and against the quote module's chip distribution over the same days.

#include "bench/BenchSettings.h"
#include "bench/RatioReporter.h"
#include "plugins/chart/un_CostDistribution.h"
#include "quote/vantix/index/ChipDistribution.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <vector>

namespace {

using VKN::Vantix::IO::DayQuote;

constexpr int32_t kBins = 200;
constexpr int32_t kPage = 250;

// Adjusted days, oldest first.
std::vector<DayQuote> lowTurnoverStock(int32_t days) {
  std::mt19937 random(6000);
  std::uniform_real_distribution<double> move(-0.05, 0.05), turnover(0.0002, 0.0012), spread(0, 0.02);
  std::vector<DayQuote> out(static_cast<size_t>(days));
  double close = 10;
  for (DayQuote& q : out) {
    const double open = close;
    close = std::max(1.0, close * (1 + move(random)));
    q.open = float(open);
    q.close = float(close);
    q.high = float(std::max(open, close) * (1 + spread(random)));
    q.low = float(std::min(open, close) * (1 - spread(random)));
    q.TQ = 1e8f;
    q.volume = float(q.TQ * turnover(random));
    q.state = 0;
  }
  return out;
}

// The days from Start back to the first, newest first.
class Walk final : public TDispatchedObject<Walk, ICDCallBack> {
 public:
  static constexpr qxcom::InterfaceEntry<Walk> interfaceTable[] = {
      qxcom::interfaceEntry<Walk, ICDCallBack>(IID_IUnknown)};
  Walk(const std::vector<DayQuote>& days, int32_t start) : Days(days), Cursor(start) {}
  bool NextQuote(double& High, double& Low, double& Open, double& Close, double& Volume, double& FloatShares) override {
    if (Cursor < 0) return false;
    const DayQuote& q = Days[size_t(Cursor--)];
    High = q.high;
    Low = q.low;
    Open = q.open;
    Close = q.close;
    Volume = q.volume;
    FloatShares = q.TQ;
    return true;
  }

 private:
  const std::vector<DayQuote>& Days;
  int32_t Cursor;
};

const std::vector<DayQuote>& stock() {
  static const std::vector<DayQuote> days = lowTurnoverStock(qxbench::setting("QX_BENCH_DAYS", 6000));
  return days;
}

double covered = 0;  // the share of the float the last distribution covers, printed at the end

int32_t distributionAt(int32_t date, std::vector<TCostDistBin>& bins) {
  const qxcom::ComPtr<Walk> walk(new Walk(stock(), date));
  return CalcCostDistribution(*walk, bins, kBins - 1);
}

void OneDate(benchmark::State& state) {
  std::vector<TCostDistBin> bins(kBins);
  const int32_t last = int32_t(stock().size()) - 1;
  for (auto _ : state) benchmark::DoNotOptimize(distributionAt(last, bins));
  covered = 0;
  for (const TCostDistBin& bin : bins) covered += bin.Share;
}
BENCHMARK(OneDate)->Unit(benchmark::kMillisecond);

void Page250Dates(benchmark::State& state) {
  std::vector<TCostDistBin> bins(kBins);
  const int32_t last = int32_t(stock().size()) - 1;
  for (auto _ : state)
    for (int32_t date = last - kPage + 1; date <= last; ++date) benchmark::DoNotOptimize(distributionAt(date, bins));
}
BENCHMARK(Page250Dates)->Unit(benchmark::kMillisecond);

// The quote module's pack: the same model over the same days.
void PackOneDate(benchmark::State& state) {
  for (auto _ : state) {
    VKN::Vantix::Index::ChipWalk walk;
    for (auto q = stock().rbegin(); q != stock().rend(); ++q)
      if (walk.add(*q) >= VKN::Vantix::Index::ChipWalk::kCoverageLimit) break;
    const VKN::Vantix::Index::ChipDistribution distribution(walk);
    benchmark::DoNotOptimize(distribution.profitRatio(10));
  }
}
BENCHMARK(PackOneDate)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // The runs report milliseconds.
  const double one = reporter.seconds("OneDate"), page = reporter.seconds("Page250Dates");
  const double pack = reporter.seconds("PackOneDate");
  std::printf("walk: all %zu days, covering %.1f %% of the float\n", stock().size(), covered * 100);
  if (one > 0) std::printf("one date: %.2f ms, %.0f %% of a 16 ms frame\n", one, one / 16 * 100);
  if (page > 0) std::printf("250 dates: %.0f ms, %.1f frames of 16 ms\n", page, page / 16);
  if (one > 0 && pack > 0) std::printf("ratio chart / quote module's chip distribution: %.2f\n", one / pack);
}
