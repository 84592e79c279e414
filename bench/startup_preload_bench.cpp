// The start-up window's quote pre-load over a downloaded store, without the
// window: the module's start-up (stores, the index file's per-stock tables
// opened ahead on a thread of their own), then the quote module's calls in the
// order the window makes them (the store's upgrade, both caches limited to one
// item, the trade dates and the stock list, one ReadQuote of the last date per
// stock, then one Get_PackInfo of indicator pack 1 per stock), each step
// timed. The reference is the same two passes again over the tables the first
// passes opened, with both caches emptied: the reads alone, without opening a
// table per stock. The indicator pass less its reference is what the pass
// waits for tables still being opened. QX_BENCH_OPEN_AHEAD=0 leaves the tables
// to the pass, as before the opener.
//
// Usage: bench_startup_preload APP
//   APP  a program folder whose Data/ holds a store (bench_download with
//        QX_BENCH_KEEP=APP); the client must not be running on it.
// Each pass is also given in processor time of the whole process (both
// threads), which tells work from waiting on a busy machine.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchSettings.h"
#include "bench/ModuleStores.h"
#include "platform/com/qxcom.h"
#include "quote/com/COMDBUpgrader.h"
#include "quote/com/COMIndexCache.h"
#include "quote/com/COMQuoteEnum.h"
#include "quote/db/Allocator.h"
#include "quote/db/ClientDBEnv.h"
#include "quote/vantix/io/StockList.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point& start) {
  const Clock::time_point now = Clock::now();
  const double seconds = std::chrono::duration<double>(now - start).count();
  start = now;
  return seconds;
}

// Processor seconds the process used so far, every thread counted.
double processorSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Passes {
  double quotes = 0;
  double indicators = 0;
  double quotesProcessor = 0;
  double indicatorsProcessor = 0;
};

Passes readPasses(IQuoteEnum2& quotes, Iqx2IndexCache& indexCache, const std::vector<int32_t>& stocks,
                  int32_t lastDate) {
  Passes passes;
  Clock::time_point start = Clock::now();
  double processor = processorSeconds();
  for (const int32_t stock : stocks) quotes.ReadQuote(stock, lastDate, 0, 1);
  passes.quotes = secondsSince(start);
  passes.quotesProcessor = processorSeconds() - processor;
  processor += passes.quotesProcessor;
  for (const int32_t stock : stocks) {
    int32_t length = 0;
    indexCache.Get_PackInfo(stock, lastDate, 1, 1, &length);
  }
  passes.indicators = secondsSince(start);
  passes.indicatorsProcessor = processorSeconds() - processor;
  return passes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_startup_preload APP\n");
    return 2;
  }
  const std::string data = std::string(argv[1]) + "/Data";
  Clock::time_point start = Clock::now();
  VKN::Util::Handle<VKN::Util::CSharedString> envPath =
      new VKN::Util::CSharedString(VKN::VKNChunk::CSharedClientDbEnv::kEnvPathName, data + "/Env21");
  auto host = std::make_unique<VKN::Util::CAllocatorHost>(false, data + "/bench-stat.log");
  auto stores = std::make_unique<qxbench::ModuleStores>(data + "/OnLine", data + "/RunIndex");
  std::unique_ptr<VKN::VKNChunk::CTableOpener> opener;
  if (qxbench::setting("QX_BENCH_OPEN_AHEAD", 1))
    opener = VKN::Vantix::IO::openStockTablesAhead(stores->indexes(), stores->quotes());
  const Clock::time_point openerStart = Clock::now();
  const double environment = secondsSince(start);

  qxcom::ComPtr<Iqx2DBUpgrader>(new VKN::COM::CCOMDBUpgrader())->Upgrade(nullptr);
  const double upgrade = secondsSince(start);

  qxcom::ComPtr<IQuoteEnum2> quotes(new VKN::COM::CQuoteEnum1_2());
  quotes->Set_CacheCount(1);
  qxcom::ComPtr<Iqx2IndexCache> indexCache(new VKN::COM::CIndexCache());
  indexCache->Set_ItemLimit(1);
  const int32_t dateCount = quotes->Get_TradeDateCount();
  const int32_t lastDate = dateCount >= 1 ? quotes->Get_TradeDateAt(dateCount - 1) : 99999999;
  VARIANT list;
  VariantInit(&list);
  qxcom::check(quotes->Get_StockIDList(&list));
  const std::vector<int32_t> stocks = (list.vt & VT_ARRAY) ? qxcom::intArray(list.parray) : std::vector<int32_t>{};
  VariantClear(&list);
  const double caches = secondsSince(start);

  const Passes first = readPasses(*quotes, *indexCache, stocks, lastDate);
  // When the pass ended the opener had ended, or ends now.
  const std::size_t openedAhead = opener ? opener->wait() : 0;
  const double openerSeconds = std::chrono::duration<double>(Clock::now() - openerStart).count();
  quotes->Refresh();
  indexCache->Clear();
  const Passes again = readPasses(*quotes, *indexCache, stocks, lastDate);

  std::printf("store %s: %zu stocks, last date %d\n", data.c_str(), stocks.size(), lastDate);
  std::printf("environment and stores   %8.3f s\n", environment);
  std::printf("upgrade                  %8.3f s\n", upgrade);
  std::printf("caches, dates, stocks    %8.3f s\n", caches);
  std::printf("quote pass               %8.3f s (processor %.3f s)   again (tables open) %8.3f s\n", first.quotes,
              first.quotesProcessor, again.quotes);
  std::printf("indicator pass           %8.3f s (processor %.3f s)   again (tables open) %8.3f s\n", first.indicators,
              first.indicatorsProcessor, again.indicators);
  if (opener)
    std::printf("tables opened ahead      %8zu, all open at most %.3f s after the opener started\n", openedAhead,
                openerSeconds);
  std::printf("pre-load                 %8.3f s   ratio to the reads with open tables %.1f\n",
              upgrade + caches + first.quotes + first.indicators,
              (upgrade + caches + first.quotes + first.indicators) / (again.quotes + again.indicators));
  indexCache.reset();
  quotes.reset();
  stores.reset();
  host.reset();
  return 0;
}
