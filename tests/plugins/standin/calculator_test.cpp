// The calculator component over the real quote module's objects and a store
// holding a generated market: the indicator names and their packs, one
// stock's alive-spot packs computed into the store, and a whole-market
// calculation run by the task manager, which leaves the main thread free to
// handle its events and stops when cancelled.
#include "plugins/standin/un_Calculators.h"
#include "plugins/standin/un_ThreadTaskManager.h"
#include "quote/com/COMIndexCache.h"
#include "quote/com/COMIndexFactory.h"
#include "quote/com/COMQuoteEnum.h"
#include "quote/com/COMStoreAddresses.h"
#include "qx2base/objects/un_qx2Task.h"
#include "tests/plugins/standin/market_store.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using qxcom::ComPtr;
using qxcom::WideString;

TEST(PackListTest, IndicatorNamesGiveTheirPacksOnceInTheOrderTheEngineNeedsThem) {
  struct Case {
    std::vector<std::u16string> Names;
    bool Sector;
    std::vector<std::string> Packs;
  };
  const std::vector<Case> cases = {
      {{u"VKN.INDEX.PAUSE", u"VKN.INDEX.MAR", u"VKN.INDEX.BPR", u"VKN.INDEX.SST"},
       false,
       {"VKN.INDEX.PACK.QUOTESTATE", "VKN.INDEX.PACK.COMMON", "VKN.INDEX.PACK.MAGIC"}},
      {{u"VKN.INDEX.SST"}, false, {"VKN.INDEX.PACK.COMMON", "VKN.INDEX.PACK.MAGIC"}},
      {{u"VKN.SECTOR.INDEX.DAR.SIMPLE", u"VKN.SECTOR.INDEX.MF"},
       true,
       {"VKN.INDEX.PACK.SECTOR.COMMON", "VKN.INDEX.PACK.INDEX.COMMON"}},
  };
  for (const Case& c : cases) {
    TPackList packs;
    for (const auto& name : c.Names) EXPECT_TRUE(packs.AddIndexName(name, c.Sector));
    EXPECT_EQ(c.Packs, packs.Packs());
  }
  TPackList packs;
  EXPECT_FALSE(packs.AddIndexName(u"VKN.INDEX.MF", false));
  EXPECT_FALSE(packs.AddIndexName(u"vkn.index.mar", false)) << "names are matched exactly";
  EXPECT_FALSE(packs.AddIndexName(u"VKN.SECTOR.INDEX.MF", false)) << "a sector indicator is not a stock's";
  EXPECT_FALSE(packs.AddIndexName(u"VKN.INDEX.MAR", true));
  EXPECT_TRUE(packs.Packs().empty());
}

// The calculators reach the module's objects as the host would hand them out.
class CalculatorOverMarket : public qxtest::MarketStoreTest {
 protected:
  CalculatorOverMarket() {
    storeMarket("demo", 120);
    cache_ = openCache();
    Lookup = [this](const GUID& iid) -> ComPtr<IUnknown> {
      if (iid == IID_Iqx2IndexFactory2)
        return ComPtr<IUnknown>(static_cast<Iqx2IndexFactory2*>(new VKN::COM::CIndexFactory));
      if (iid == IID_IQuoteEnum2) {
        ComPtr<IQuoteEnum2> quotes(new VKN::COM::CQuoteEnum1_2);
        EXPECT_EQ(S_OK, quotes->Set_QuoteCache(VKN::COM::automationAddress(cache_.get())));
        return ComPtr<IUnknown>(quotes.get());
      }
      return {};
    };
  }

  ComPtr<Iqx2Calculator> NewCalculator() {
    ComPtr<Iqx2CalculatorEnum> calculators(new TCalculatorEnum(Lookup));
    ComPtr<Iqx2Calculator> calculator;
    EXPECT_EQ(S_OK, calculators->CreateCalculator(calculator.put()));
    return calculator;
  }
  // A new indicator cache reads the store.
  static bool HasValue(int32_t stock, int32_t date, const char16_t* pack) {
    ComPtr<Iqx2IndexCache> cache(new VKN::COM::CIndexCache);
    int32_t length = 0;
    const void* value = nullptr;
    EXPECT_EQ(S_OK, cache->GetValues(stock, date, WideString(pack).get(), &length, &value));
    return value != nullptr;
  }

  VKN::Vantix::Util::InterfaceHandle<VKN::Vantix::IO::IQuoteCache> cache_;
  TServiceLookup Lookup;
};

// The alive-spot calculation of one stock, as the alive-spot plug-in calls it.
void CalculateStock(Iqx2Calculator& calculator, int32_t stock) {
  static const char16_t* const kIndexes[] = {u"VKN.INDEX.PAUSE", u"VKN.INDEX.MAR", u"VKN.INDEX.BPR", u"VKN.INDEX.SST"};
  ASSERT_EQ(S_OK, calculator.Reset());
  ASSERT_EQ(S_OK, calculator.Set_StockID(stock));
  for (const char16_t* index : kIndexes) ASSERT_EQ(S_OK, calculator.AddIndex(WideString(index).get()));
  ASSERT_EQ(S_OK, calculator.Calculate());
}

TEST_F(CalculatorOverMarket, OneStocksAliveSpotPacksAreComputedUpToTheLastTradeDate) {
  const int32_t stock = Stocks.back().id, other = Stocks[1].id, last = Dates.back();
  EXPECT_FALSE(HasValue(stock, last, u"VKN.INDEX.PACK.MAGIC")) << "a fresh store has no indicators";
  auto calculator = NewCalculator();
  CalculateStock(*calculator, stock);
  EXPECT_TRUE(HasValue(stock, last, u"VKN.INDEX.PACK.MAGIC"));
  EXPECT_TRUE(HasValue(stock, last, u"VKN.INDEX.PACK.QUOTESTATE"));
  EXPECT_FALSE(HasValue(other, last, u"VKN.INDEX.PACK.MAGIC")) << "only the stock asked for";

  // After Reset no name is left: the next stock gets nothing computed.
  ASSERT_EQ(S_OK, calculator->Reset());
  ASSERT_EQ(S_OK, calculator->Set_StockID(other));
  ASSERT_EQ(S_OK, calculator->Calculate());
  EXPECT_FALSE(HasValue(other, last, u"VKN.INDEX.PACK.MAGIC"));

  EXPECT_EQ(E_INVALIDARG, calculator->AddIndex(WideString(u"VKN.INDEX.XYZ").get()));
}

TEST(CalculatorTest, WithoutTheQuoteModuleTheCalculationFailsWithTheComponentError) {
  ComPtr<Iqx2Calculator> calculator(new TCalculator([](const GUID&) { return ComPtr<IUnknown>(); }));
  ASSERT_EQ(S_OK, calculator->AddIndex(WideString(u"VKN.INDEX.MAR").get()));
  EXPECT_TRUE(FAILED(calculator->Calculate()));
  const auto error = qxcom::takeErrorInfo();
  ASSERT_TRUE(error);
  EXPECT_NE(std::u16string::npos, error->description.find(u"青霄组件错误")) << qxcom::utf16ToUtf8(error->description);
}

// One whole-market calculation handed to the task manager, with the main
// thread's event latency measured meanwhile: the longest gap between the
// ticks of a 5-ms timer.
struct MarketRun {
  int Done = 0;
  int32_t State = 0;
  qint64 Milliseconds = 0;
  qint64 LongestGap = 0;
};

MarketRun RunMarket(TThreadTaskManager& manager, Iqx2Calculator& calculator, const std::vector<int32_t>& stocks,
                    int cancelAfter) {
  MarketRun run;
  std::atomic<int> done{0};
  bool notified = false;
  // The body stops between stocks once the task is cancelled, as the
  // alive-spot calculation does.
  ComPtr<Tqx2baseTask> task(new Tqx2baseTask(
      0,
      [&](Tqx2baseTask* self) {
        for (int32_t stock : stocks) {
          if (self->GetIsCanceled()) return;
          CalculateStock(calculator, stock);
          if (++done == cancelAfter) manager.CancelTask(self->Getqx2ThreadTask().get());
        }
      },
      [&](Tqx2baseTask*) { notified = true; }, false));
  QElapsedTimer clock, sinceTick;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { run.LongestGap = std::max(run.LongestGap, sinceTick.restart()); });
  ticker.start(5);
  clock.start();
  sinceTick.start();
  EXPECT_EQ(S_OK, manager.AddTask(task->Getqx2ThreadTask().get()));
  while (!notified && clock.elapsed() < 240000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  ticker.stop();
  EXPECT_TRUE(notified);
  run.Milliseconds = clock.elapsed();
  run.Done = done;
  run.State = task->GetTaskState();
  return run;
}

TEST_F(CalculatorOverMarket, AWholeMarketCalculationOnAWorkerKeepsTheMainThreadResponsiveAndStopsOnCancel) {
  ComPtr<TThreadTaskManager> manager(new TThreadTaskManager(2));
  std::vector<int32_t> stocks;
  for (const auto& stock : Stocks) stocks.push_back(stock.id);
  auto calculator = NewCalculator();

  const MarketRun cancelled = RunMarket(*manager, *calculator, stocks, 3);
  EXPECT_EQ(Tqx2CustomTask::tsCanceled, cancelled.State);
  EXPECT_EQ(3, cancelled.Done);
  EXPECT_FALSE(HasValue(stocks[3], Dates.back(), u"VKN.INDEX.PACK.MAGIC")) << "stopped before the fourth stock";

  const MarketRun whole = RunMarket(*manager, *calculator, stocks, -1);
  EXPECT_EQ(Tqx2CustomTask::tsDone, whole.State);
  EXPECT_EQ(int(stocks.size()), whole.Done);
  EXPECT_TRUE(HasValue(stocks.back(), Dates.back(), u"VKN.INDEX.PACK.MAGIC"));
  // Run in the main thread, the calculation would hold its events for the
  // whole time; on a worker the longest wait is a scheduling hiccup. The
  // bound is relative to the run, so that a loaded machine, which slows both,
  // does not fail it.
  EXPECT_LT(whole.LongestGap * 4, whole.Milliseconds)
      << "over " << stocks.size() << " stocks in " << whole.Milliseconds << " ms";
  std::printf("whole market: %zu stocks in %lld ms, longest main-thread event gap %lld ms\n", stocks.size(),
              static_cast<long long>(whole.Milliseconds), static_cast<long long>(whole.LongestGap));
  manager->Shutdown();
}

}  // namespace
