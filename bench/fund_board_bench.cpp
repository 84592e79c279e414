// The fund net-value board's net-value load over 2,000 funds of 3,000 stored
// days each (QX_BENCH_FUNDS, QX_BENCH_FUND_DAYS): every fund's series read
// through the quote module's net-value enumerator and placed into the fund
// cell's value list over the store's trade dates, as the board's load step
// does, against the enumerator's reads of the same series alone. The goal
// is one second for the whole load.
#include <benchmark/benchmark.h>

#include "bench/BenchSettings.h"
#include "bench/RatioReporter.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "plugins/tools/un_qx2DateServer.h"
#include "plugins/trust/un_FundBoardLayout.h"
#include "quote/com/COMFundEnum.h"
#include "quote/db/Allocator.h"
#include "quote/db/ClientDBEnv.h"
#include "quote/model/InternalContext.h"
#include "quote/pub/NamedObjects.h"
#include "quote/typed/FundNetValue.h"
#include "qx2base/chart/un_KlineTool.h"
#include "qx2base/routines/un_qxPublic.h"

namespace {

using VKN::Util::Handle;
using VKN::VKNChunk::CFundNetValueQuoteChunkEnum;
using VKN::VKNChunk::InternalContext;

constexpr char kFile[] = "data21.qxdb";

// The stored series: fund ids 1.., each from the same first day on, one
// record per calendar day, weekends as copies of the Friday (flag 1).
class FundStore {
 public:
  FundStore() : funds_(qxbench::setting("QX_BENCH_FUNDS", 2000)), days_(qxbench::setting("QX_BENCH_FUND_DAYS", 3000)) {
    folder_ = qxbench::makeBenchFolder("qxbench-funds-");
    envPath_ = new VKN::Util::CSharedString(VKN::VKNChunk::CSharedClientDbEnv::kEnvPathName, folder_ + "/env");
    host_ = std::make_unique<VKN::Util::CAllocatorHost>(false, folder_ + "/stat.log");
    context_ = InternalContext::getInstance().handle();
    if (!context_->isInitialised()) context_->setup({}, {}, {});
    std::vector<int32_t> calendar;
    context_->getCalendar(calendar);
    // The calendar starts on a Monday; the series start on the Monday 2010-01-04.
    const auto first = std::size_t(std::find(calendar.begin(), calendar.end(), 20100104) - calendar.begin());
    store_ = new CFundNetValueQuoteChunkEnum(kFile, context_);
    CFundNetValueQuoteChunkEnum::Series series(static_cast<std::size_t>(days_));
    for (int f = 1; f <= funds_; ++f) {
      float value = 1.0f;
      for (int n = 0; n < days_; ++n) {
        const bool weekend = (first + std::size_t(n)) % 7 >= 5;
        if (!weekend) value *= 1.0f + 0.001f * float((f * 7 + n * 13) % 21 - 10);
        series[std::size_t(n)] = {f, calendar[first + std::size_t(n)], value,
                                  weekend ? VKN::ChunkDataType::CFundNetValue::kFilled : std::uint8_t(0)};
        if (f == 1 && !weekend) tradeDates_.push_back(calendar[first + std::size_t(n)]);
      }
      store_->insertSeries(f, series);
    }
  }
  ~FundStore() {
    store_.reset();
    host_.reset();
    envPath_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  int funds() const { return funds_; }
  const std::vector<int32_t>& tradeDates() const { return tradeDates_; }
  const Handle<InternalContext>& context() const { return context_; }

 private:
  int funds_;
  int days_;
  std::string folder_;
  Handle<VKN::Util::CSharedString> envPath_;
  std::unique_ptr<VKN::Util::CAllocatorHost> host_;
  Handle<InternalContext> context_;
  Handle<CFundNetValueQuoteChunkEnum> store_;
  std::vector<int32_t> tradeDates_;
};

FundStore& store() {
  static FundStore instance;
  return instance;
}

// The load step: a fresh value list per fund, filled through the enumerator.
void BM_NetValueLoad(benchmark::State& state) {
  FundStore& s = store();
  const qxcom::ComPtr<Iqx2DateServer> server(new Tqx2DateServer(s.tradeDates()));
  const auto count = int32_t(s.tradeDates().size());
  for (auto _ : state) {
    // A new board's own enumerator, with nothing read yet.
    const qxcom::ComPtr<Iqx2FundNetValueEnum> source(new VKN::COM::CCOMFundNetValueEnum(kFile, s.context()));
    const std::vector<int32_t> dates = DateServerDates(server.get());
    for (int f = 1; f <= s.funds(); ++f) {
      qxcom::ComPtr<Tqx2ValueEnumImpl> values(new Tqx2ValueEnumImpl);
      qxcom::check(values->InitValues(count, VARIANT_FALSE, 0));
      LoadFundNetValues(source.get(), f, dates, values.get());
      VARIANT_BOOL filled = VARIANT_FALSE;
      qxcom::check(values->Get_Valid(count - 1, &filled));
      if (!filled) state.SkipWithError("the last trade date stayed empty");
    }
  }
  state.counters["trade dates"] = count;
}

// The enumerator's reads of the same series, which the load cannot avoid.
void BM_Reference(benchmark::State& state) {
  FundStore& s = store();
  int32_t count = 0;
  for (auto _ : state) {
    const qxcom::ComPtr<Iqx2FundNetValueEnum> source(new VKN::COM::CCOMFundNetValueEnum(kFile, s.context()));
    for (int f = 1; f <= s.funds(); ++f) {
      qxcom::check(source->PrepareByFund(f));
      qxcom::check(source->Get_Count(&count));
    }
  }
  benchmark::DoNotOptimize(count);
}

BENCHMARK(BM_NetValueLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reference)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (const double reference = reporter.seconds("BM_Reference"); reference > 0)
    std::printf("net-value load / enumerator reads: %.2f\n", reporter.seconds("BM_NetValueLoad") / reference);
  benchmark::Shutdown();
  return 0;
}
