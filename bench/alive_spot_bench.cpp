// The alive-spot map's day read over every stock (5,000 by default), warm
// (the indicator cache already holds the records) and cold (a new cache
// object per read), against the same cache reads alone, warm and cold; and
// the frame's work after a read with every spot captured and in all three
// board slots: the has-data flags, the scales, the moving averages, the
// board marks and the draw order.
#include <benchmark/benchmark.h>

#include "bench/BenchSettings.h"
#include "bench/RatioReporter.h"

#include <QApplication>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "plugins/pulse/un_AliveSpotLayout.h"
#include "plugins/pulse/un_AliveSpotReader.h"
#include "quote/com/COMIndexCache.h"
#include "quote/com/COMQuoteEnum.h"
#include "quote/db/Allocator.h"
#include "quote/db/ClientDBEnv.h"
#include "quote/db/SharedDB.h"
#include "quote/vantix/io/DefaultQuoteCache.h"
#include "quote/vantix/io/MultiTableQuoteWriter.h"
#include "tests/fakes/date_server.h"

namespace {

using VKN::Util::Handle;
using VKN::Vantix::IO::MultiTableQuoteWriter;
using VKN::Vantix::IO::StockEntry;
using VKN::Vantix::Util::InterfaceHandle;
using VKN::VKNChunk::CSharedDB;
using VKN::VKNChunk::CSharedDBMap;

template <typename T>
void Put(std::vector<uint8_t>& Record, std::size_t Offset, T Value) {
  std::memcpy(Record.data() + Offset, &Value, sizeof Value);
}

// Every stock trades on every date and has both packs stored up to the last.
class Market {
 public:
  Market() : stocks_(qxbench::setting("QX_BENCH_STOCKS", 5000)), dates_(qxbench::tradeDates(40)) {
    folder_ = qxbench::makeBenchFolder("qxbench-alivespot-");
    envPath_ = new VKN::Util::CSharedString(VKN::VKNChunk::CSharedClientDbEnv::kEnvPathName, folder_ + "/env");
    host_ = std::make_unique<VKN::Util::CAllocatorHost>(false, folder_ + "/stat.log");
    sectors_ = new CSharedDB(VKN::Vantix::IO::kDefaultSharingName, "sectors.bin::vantix::DB_HASH");
    map_ = new CSharedDBMap(VKN::Vantix::IO::kDefaultSharingName, VKN::Vantix::IO::kDefaultQuoteDatabaseId);
    server_ = qxcom::ComPtr<FakeDateServer>(new FakeDateServer);
    server_->Load(dates_);
    server_->Set_PageSize(1);
    server_->MoveRangeToDate(dates_.back());
    writeCalendar();
    writeValues();
    for (int s = 0; s < stocks_; ++s) spots_.AddSpot(stockId(s), "600000", dates_.front(), {});
  }
  ~Market() {
    server_.reset();
    quotes_.reset();
    map_ = nullptr;
    sectors_ = nullptr;
    host_.reset();
    envPath_ = nullptr;
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  static int32_t stockId(int i) { return 0x1010000 + i; }
  int stocks() const { return stocks_; }
  const std::vector<int32_t>& dates() const { return dates_; }
  TAliveSpots& spots() { return spots_; }

  // One read of the range end date through the given cache; the spots with data.
  int read(Iqx2IndexCache& Cache) {
    int32_t prompt = 0;
    spots_.ResetAll();
    ReadAliveSpotDay({spots_, Cache, *quotes_, AliveSpotDatesOf(*server_), prompt, [] { return false; }, [](int) {},
                      [](const std::string&) {}});
    int read = 0;
    for (int s = 0; s < spots_.Count(); ++s) read += spots_.Item(s).ValueDate.load() == dates_.back();
    return read;
  }

 private:
  // The stock list and the trade dates, which the indicator cache reads
  // ahead along.
  void writeCalendar() {
    InterfaceHandle<MultiTableQuoteWriter> writer = new MultiTableQuoteWriter;
    writer->setDBMap(map_);
    std::vector<StockEntry> entries;
    for (int s = 0; s < stocks_; ++s) entries.push_back({stockId(s), dates_.front(), "s", "600000", "S", 1});
    writer->writeStockList(entries.data(), uint32_t(entries.size()));
    writer->writeTradeDates(dates_.data(), uint32_t(dates_.size()));
  }
  // The records as the calculation stores them: MAGIC (SST, BPR, MAR) and
  // QUOTESTATE (state, previous date, suspended and trading day counters).
  void writeValues() {
    qxcom::ComPtr<Iqx2IndexCache> cache(new VKN::COM::CIndexCache);
    const int32_t magic = cache->RegisterPackName("VKN.INDEX.PACK.MAGIC");
    const int32_t state = cache->RegisterPackName("VKN.INDEX.PACK.QUOTESTATE");
    std::vector<uint8_t> magicRecord(32), stateRecord(10);
    for (int s = 0; s < stocks_; ++s)
      for (std::size_t i = 0; i < dates_.size(); ++i) {
        Put(magicRecord, 18, int16_t((s + i) % 200));
        Put(magicRecord, 24, float((s * 7 + i) % 100) / 100);
        Put(magicRecord, 28, float((s * 13 + i) % 40) / 100 - 0.2f);
        cache->GetValues5(stockId(s), dates_[i], magic, magicRecord.data(), 32);
        Put(stateRecord, 1, uint8_t(0));
        Put(stateRecord, 2, i ? dates_[i - 1] : 0);
        Put(stateRecord, 6, uint16_t(0));
        Put(stateRecord, 8, uint16_t(i + 1));
        cache->GetValues5(stockId(s), dates_[i], state, stateRecord.data(), 10);
      }
  }

  int stocks_;
  std::vector<int32_t> dates_;
  std::string folder_;
  Handle<VKN::Util::CSharedString> envPath_;
  std::unique_ptr<VKN::Util::CAllocatorHost> host_;
  Handle<CSharedDB> sectors_;
  Handle<CSharedDBMap> map_;
  qxcom::ComPtr<FakeDateServer> server_;
  // Not asked: every stock has its indicators computed.
  qxcom::ComPtr<IQuoteEnum2> quotes_{new VKN::COM::CQuoteEnum1_2};
  TAliveSpots spots_;
};

Market& market() {
  static Market instance;
  return instance;
}

void ReadDayWarm(benchmark::State& state) {
  Market& m = market();
  qxcom::ComPtr<Iqx2IndexCache> cache(new VKN::COM::CIndexCache);
  int read = m.read(*cache);
  for (auto _ : state) read = m.read(*cache);
  state.counters["stocks"] = m.stocks();
  state.counters["with_data"] = read;
}

void ReadDayCold(benchmark::State& state) {
  Market& m = market();
  int read = 0;
  for (auto _ : state) {
    qxcom::ComPtr<Iqx2IndexCache> cache(new VKN::COM::CIndexCache);
    read = m.read(*cache);
  }
  state.counters["with_data"] = read;
}

// The records the read takes per stock with every stock trading: the two
// packs' computed-up-to entries, QUOTESTATE at the date and at the date four
// back, MAGIC at the date, the one before and the one four back.
void ReadAsTheDayReadDoes(Market& m, Iqx2IndexCache& Cache) {
  const int32_t magic = Cache.IndexOfPack("VKN.INDEX.PACK.MAGIC");
  const int32_t quoteState = Cache.IndexOfPack("VKN.INDEX.PACK.QUOTESTATE");
  const qxcom::WideString magicName(u"VKN.INDEX.PACK.MAGIC"), quoteStateName(u"VKN.INDEX.PACK.QUOTESTATE");
  const auto& dates = m.dates();
  const std::size_t last = dates.size() - 1;
  int32_t size = 0;
  for (int s = 0; s < m.stocks(); ++s) {
    const int32_t id = Market::stockId(s);
    benchmark::DoNotOptimize(Cache.FindPackEntry(id, magicName.get()));
    benchmark::DoNotOptimize(Cache.FindPackEntry(id, quoteStateName.get()));
    for (std::size_t back : {0u, 4u})
      benchmark::DoNotOptimize(Cache.Get_PackInfo(id, dates[last - back], quoteState, 1, &size));
    for (std::size_t back : {0u, 1u, 4u})
      benchmark::DoNotOptimize(Cache.Get_PackInfo(id, dates[last - back], magic, 1, &size));
  }
}

void CacheReadsWarm(benchmark::State& state) {
  Market& m = market();
  qxcom::ComPtr<Iqx2IndexCache> cache(new VKN::COM::CIndexCache);
  ReadAsTheDayReadDoes(m, *cache);
  for (auto _ : state) ReadAsTheDayReadDoes(m, *cache);
}

void CacheReadsCold(benchmark::State& state) {
  Market& m = market();
  for (auto _ : state) {
    qxcom::ComPtr<Iqx2IndexCache> cache(new VKN::COM::CIndexCache);
    ReadAsTheDayReadDoes(m, *cache);
  }
}

// After a read: every spot captured and in the three board slots.
void LoadDone(benchmark::State& state) {
  Market& m = market();
  qxcom::ComPtr<Iqx2IndexCache> cache(new VKN::COM::CIndexCache);
  m.read(*cache);
  TAliveSpots& spots = m.spots();
  const int32_t day = m.dates().back();
  MarkSpotsWithData(spots, day);
  const TAliveSpots::TList all(spots.Data());
  const std::array<TAliveSpots::TList, 3> boards{all, all, all};
  const TAliveSpotOpt opt;
  TAliveSpotScales scales;
  scales.Bpr->InitMap(0, 1, 800, 0);
  scales.Sst->InitMap(0, 1, 0, 1200);
  scales.SpaceValue->InitMap(-1, 1, 0, 300);
  scales.TimeValue->InitMap(-1, 1, 0, 300);
  scales.Rank->InitMap(0, 1, 0, 500);
  for (auto _ : state) {
    state.PauseTiming();
    for (TAliveSpotEx* spot : all) {
      spots.SetHasData(*spot, false);
      spots.SetCaptured(*spot, true);
    }
    state.ResumeTiming();
    MarkSpotsWithData(spots, day);
    ApplyLoadedDay(spots, opt, scales);
    RestoreBoardMarks(boards);
    benchmark::DoNotOptimize(RebuildDrawOrder(spots, true, opt.HotCount, boards));
  }
  state.counters["spots"] = double(all.size());
}

BENCHMARK(ReadDayWarm)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReadDayCold)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CacheReadsWarm)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CacheReadsCold)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LoadDone)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // The spots' options make fonts.
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  market();  // build the data before any timing
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double warmReads = reporter.seconds("CacheReadsWarm"), coldReads = reporter.seconds("CacheReadsCold");
  if (warmReads > 0 && coldReads > 0)
    std::printf("ratio warm read / warm cache reads: %.2f, cold read / cold cache reads: %.2f\n",
                reporter.seconds("ReadDayWarm") / warmReads, reporter.seconds("ReadDayCold") / coldReads);
  benchmark::Shutdown();
  return 0;
}
