// What a user sees: the market browser and the market-index analysis over
// the demo market.
//
// The market browser over the demo market (the market the
// stand-in service publishes), its stocks and trade dates from the services
// plug-in and its quotes from the quote module, all asked for through the
// host. COMMON and MAGIC of the last two days are in the indicator cache (as
// the module's pack routines compute them); the browse date's cost
// distribution is missing at first, the full calculation dialog computes it
// with the module's own index factory, and the reload shows it. Saved as a
// screenshot.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QProgressBar>
#include <array>
#include <map>

#include "platform/ui/fonts.h"
#include "platform/ui/frozen_table.h"
#include "plugins/chart/frm_CCTV.h"
#include "plugins/chart/frm_KlineAnalysis.h"
#include "plugins/chart/frm_MarketBrowser2.h"
#include "plugins/tools/un_qx2DateServer.h"
#include "plugins/tools/un_qx2toolsImpl.h"
#include "quote/client/DayQuoteRun.h"
#include "quote/com/COMCCTVDataEnum.h"
#include "quote/com/COMCacheFactory.h"
#include "quote/com/COMIndexCache.h"
#include "quote/com/COMIndexFactory.h"
#include "quote/com/COMQuoteEnum.h"
#include "quote/com/COMStockEnum.h"
#include "quote/vantix/index/BasicIndecis.h"
#include "quote/vantix/index/MagicSpot.h"
#include "qx2base/chart/kline_pane.h"
#include "qx2base/frames/dlg_resGlobal.h"
#include "testbed/marketgen/Market.h"
#include "tests/fakes/screenshot_folder.h"
#include "tests/plugins/chart/browser_host.h"
#include "tests/quote/vantix/io/cache_test_support.h"

namespace {

using namespace chart_test;
using mb::TMBColumn;
using qxcom::ComPtr;
using VKN::Vantix::IO::DayQuote;

// The full calculation dialog of the main window, reduced to its work: it
// computes what the index factory was asked for, writes the values to the
// store and ends with OK.
class ComputingDialog final : public TDispatchedObject<ComputingDialog, Iqx2IndexCalculateDialog> {
 public:
  static constexpr qxcom::InterfaceEntry<ComputingDialog> interfaceTable[] = {
      qxcom::interfaceEntry<ComputingDialog, Iqx2IndexCalculateDialog>(IID_Iqx2IndexCalculateDialog)};

  int Runs = 0;

  HRESULT Set_IndexFactory(Iqx2IndexFactory2* Value) override {
    Factory = ComPtr<Iqx2IndexFactory2>(Value);
    return S_OK;
  }
  HRESULT Execute(VARIANT_BOOL* Result) override {
    ++Runs;
    *Result = Factory && SUCCEEDED(Factory->CalculateAll(nullptr, 0, 1)) ? VARIANT_TRUE : VARIANT_FALSE;
    if (Factory) Factory->Prepare();
    return S_OK;
  }
  HRESULT Get_IndexFactory(Iqx2IndexFactory2**) override { return E_NOTIMPL; }
  HRESULT Get_AutoStart(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT Set_AutoStart(VARIANT_BOOL) override { return E_NOTIMPL; }

 private:
  ComPtr<Iqx2IndexFactory2> Factory;
};

class ChartDemoMarket : public qxtest::QuoteCacheTest {
 protected:
  // Every stock's records as the download stores them: a stock's first
  // record starts its chains, the first day after a suspension says so and
  // counts the suspended days; the trading-day count the rises walk over.
  void storeDemoMarket() {
    Testbed::Market market(Testbed::marketSize("demo", Testbed::testDemoLastDate), 2024);
    // The composite index (whose records give the trade dates) in the lists the
    // module's start-up reads, as its built-in entry is.
    std::vector<VKN::Vantix::IO::StockEntry> stocks = market.stockList();
    for (auto& stock : stocks)
      if (stock.id == Testbed::shanghaiComposite) stock.kinds = 3;
    storeStocks(stocks);
    storeDates(market.tradeDates());
    std::map<int32_t, std::vector<DayQuote>> records;  // by stock: one store transaction at a time
    std::map<int32_t, uint16_t> suspended;
    for (std::size_t d = 0; d < market.tradeDates().size(); ++d) {
      for (const auto& r : market.nextDay().records) {
        DayQuote q = VKN::Client::DayQuoteRun::fromDownloaded(r);
        std::vector<DayQuote>& stock = records[r.stockId];
        uint16_t& run = suspended[r.stockId];
        if (stock.empty()) {
          q.state = VKN::Vantix::IO::kDayFirstRecord;
          q.tradingDays = 0;
        } else {
          if (q.state != VKN::Vantix::IO::kDaySuspended && run > 0) q.state = VKN::Vantix::IO::kDayFirstAfterSuspend;
          q.tradingDays = uint16_t(stock.back().tradingDays + (q.state != VKN::Vantix::IO::kDaySuspended));
        }
        q.suspendedDays = run;
        run = q.state == VKN::Vantix::IO::kDaySuspended ? uint16_t(run + 1) : 0;
        stock.push_back(q);
      }
    }
    for (const auto& [id, stock] : records) {
      storeQuotes(stock);
      storeCommonAndMagic(stock);
    }
    storeComposite(records.at(Testbed::shanghaiComposite));
    values.reset();  // written back to the store for the window's own caches
    lastDate = market.tradeDates().back();
    tradeDates = market.tradeDates();
  }

  // The stock's COMMON and MAGIC over its whole history by the module's own
  // pack routines, the last two days kept in the indicator cache.
  void storeCommonAndMagic(const std::vector<DayQuote>& stock) {
    namespace Pack = VKN::Vantix::Index;
    const int32_t commonPack = values->RegisterPackName("VKN.INDEX.PACK.COMMON");
    const int32_t magicPack = values->RegisterPackName("VKN.INDEX.PACK.MAGIC");
    std::vector<std::array<uint8_t, TCommonIndexRecord::kSize>> common(stock.size());
    std::vector<std::array<uint8_t, TMagicIndexRecord::kSize>> magic(stock.size());
    for (std::size_t i = 0; i < stock.size(); ++i) {
      Pack::computeCommon(stock[i], i ? common[i - 1].data() : nullptr, common[i].data());
      Pack::computeMagic(stock[i], common[i].data(), i ? magic[i - 1].data() : nullptr, magic[i].data());
    }
    for (std::size_t i = stock.size() > 2 ? stock.size() - 2 : 0; i < stock.size(); ++i) {
      values->GetValues5(stock[i].id, stock[i].date, commonPack, common[i].data(), TCommonIndexRecord::kSize);
      values->GetValues5(stock[i].id, stock[i].date, magicPack, magic[i].data(), TMagicIndexRecord::kSize);
    }
  }

  // The system's composite day by day, here drawn from the Shanghai
  // composite's moves at a lower level, its money stock growing with the
  // day's amount and its money flow the day's move times its volume.
  void storeComposite(const std::vector<DayQuote>& shanghai) {
    const int32_t pack = values->RegisterPackName(kIndexCommonPackName.Utf8);
    double cas = 5e7;
    for (const DayQuote& day : shanghai) {
      const float scale = 0.35f;
      ka::TCompositeRecord record;
      const auto put = [&](std::size_t at, float v) { std::memcpy(record.Bytes.data() + at, &v, 4); };
      put(1, day.open * scale);
      put(5, day.close * scale);
      put(9, day.high * scale);
      put(13, day.low * scale);
      put(17, day.prevClose * scale);
      put(21, day.volume);
      put(25, day.amount);
      cas = cas * 0.995 + double(day.amount) * 0.05;
      put(41, float(cas));
      put(45, (day.close - day.prevClose) * day.volume);
      values->GetValues5(ka::kSystemComposite, day.date, pack, record.Bytes.data(), int32_t(record.Bytes.size()));
    }
  }

  ComPtr<Iqx2IndexCache> values{new VKN::COM::CIndexCache()};
  int32_t lastDate = 0;
  std::vector<int32_t> tradeDates;
};

TEST_F(ChartDemoMarket, MissingValuesComputedThenShown) {
  qxui::setupApplicationFonts(*qApp);
  GetResourceDialog();
  storeDemoMarket();
  ComPtr<TestHost> host(new TestHost);
  AnswerWithQuoteModule(*host);
  host->Answer(IID_Iqx2IndexFactory2, [] { return ComPtr<IUnknown>(new VKN::COM::CIndexFactory()); });
  ComPtr<ComputingDialog> dialog(new ComputingDialog);
  host->AnswerWith<Iqx2IndexCalculateDialog>(IID_Iqx2IndexCalculateDialog, dialog);
  PluginBinding binding(host.get());
  ToolsSite site(*host);
  ComPtr<Tqx2toolsImpl> tools(new Tqx2toolsImpl(site));
  tools->StartLoading();
  host->AnswerWith<Iqx2tools>(IID_Iqx2tools, tools);

  auto* frame = TfrmQXBase::Create<TfrmMB2>();
  frame->resize(1280, 720);
  frame->DoInitialize(nullptr);
  frame->show();
  QApplication::processEvents();

  EXPECT_EQ(dialog->Runs, 1) << "the browse date's cost distribution was missing";
  EXPECT_EQ(frame->BrowseDate(), lastDate);
  ASSERT_GT(frame->Proxy()->rowCount(), 200);
  int withMagic = 0, withCost = 0;
  for (int row = 0; row < frame->Proxy()->rowCount(); ++row) {
    withMagic += !frame->Proxy()->index(row, int(TMBColumn::BPR)).data().toString().isEmpty();
    withCost += !frame->Proxy()->index(row, int(TMBColumn::GainPercent)).data().toString().isEmpty();
  }
  EXPECT_GT(withMagic, frame->Proxy()->rowCount() * 3 / 4);
  EXPECT_GT(withCost, frame->Proxy()->rowCount() * 3 / 4) << "computed and shown after the reload";

  // Sorted by 涨幅 as a user would look at the day.
  QHeaderView* header = frame->Grid()->horizontalHeader();
  header->sectionClicked(int(TMBColumn::Markup));
  QApplication::processEvents();
  const QImage shot = frame->grab().toImage();
  ASSERT_TRUE(shot.save(qxtest::screenshotFolder() + "/market_browser_demo.png"));
  delete frame;

  // The next start: a new window over new caches and a new index factory
  // finds every value the complete calculation brought, the previous day's
  // cost distribution included, and offers no calculation.
  frame = TfrmQXBase::Create<TfrmMB2>();
  frame->DoInitialize(nullptr);
  QApplication::processEvents();
  EXPECT_EQ(dialog->Runs, 1) << "nothing left to calculate after a complete calculation";
  int withPrevCost = 0;
  for (int row = 0; row < frame->Proxy()->rowCount(); ++row)
    withPrevCost += !frame->Proxy()->index(row, int(TMBColumn::gkCloseChanged)).data().toString().isEmpty();
  EXPECT_GT(withPrevCost, frame->Proxy()->rowCount() * 3 / 4);
  delete frame;
}

// The two composites side by side with the money panes, the mouse over the
// charts' middle.
TEST_F(ChartDemoMarket, MarketIndexAnalysis) {
  qxui::setupApplicationFonts(*qApp);
  GetResourceDialog();
  storeDemoMarket();
  ComPtr<TestHost> host(new TestHost);
  AnswerWithQuoteModule(*host);
  host->Answer(IID_Iqx2DateServer, [] { return ComPtr<IUnknown>(new Tqx2DateServer); });
  PluginBinding binding(host.get());

  auto* frame = TfrmQXBase::Create<TfrmKLineAnalysis>();
  frame->resize(1280, 720);
  frame->DoInitialize(nullptr);
  frame->show();
  QApplication::processEvents();
  EXPECT_TRUE(frame->Composite()->Loaded(749)) << "the last date's composite record";
  const QPoint middle = frame->LeftChart()->mapTo(frame, QPoint(frame->LeftChart()->width() / 2, 200));
  QMouseEvent move(QEvent::MouseMove, frame->LeftChart()->mapFromGlobal(frame->mapToGlobal(middle)),
                   frame->mapToGlobal(middle), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(frame->LeftChart(), &move);
  QApplication::processEvents();
  EXPECT_NE(frame->StatusText(1).indexOf(u"1A0001 上证指数 开:"_qs), -1) << frame->StatusText(1).toStdString();
  const QImage shot = frame->grab().toImage();
  ASSERT_TRUE(shot.save(qxtest::screenshotFolder() + "/market_index_analysis.png"));
  frame->BeforeDestruction();
  delete frame;
}

// The institution watch over the demo market with a forecast series whose
// bullish share wanders around 50 %, the mouse over the candles.
TEST_F(ChartDemoMarket, InstitutionWatch) {
  qxui::setupApplicationFonts(*qApp);
  GetResourceDialog();
  storeDemoMarket();
  std::vector<std::array<int32_t, 3>> forecast;
  double bull = 50;
  for (std::size_t d = 0; d < tradeDates.size(); ++d) {
    bull = std::clamp(bull + 9 * std::sin(double(d) * 0.37) + 4 * std::cos(double(d) * 1.7), 8.0, 85.0);
    const int32_t b = int32_t(std::lround(bull));
    forecast.push_back({tradeDates[d], b, std::max(0, 88 - b - int32_t(d % 11))});
  }
  constexpr char kForecastFile[] = "data21.qxdb";
  StoreForecastSeries(kForecastFile, forecast);
  ComPtr<TestHost> host(new TestHost);
  AnswerWithQuoteModule(*host);
  host->Answer(IID_Iqx2DateServer, [] { return ComPtr<IUnknown>(new Tqx2DateServer); });
  host->Answer(IID_Iqx2CCTVDataEnum, [&] {
    return ComPtr<IUnknown>(static_cast<Iqx2CCTVDataEnum*>(new VKN::COM::CCOMCCTVDataEnum(kForecastFile)));
  });
  PluginBinding binding(host.get());

  auto* frame = TfrmQXBase::Create<TfrmCCTV>();
  frame->resize(1280, 720);
  frame->DoInitialize(nullptr);
  frame->show();
  QApplication::processEvents();
  ASSERT_NE(frame->DateServer(), nullptr);
  EXPECT_EQ(frame->RangeCount(), 100);
  const QPoint middle(frame->KlinePane().width() * 2 / 3, frame->KlinePane().height() / 2);
  QMouseEvent move(QEvent::MouseMove, middle, frame->KlinePane().mapToGlobal(middle), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(&frame->KlinePane(), &move);
  QApplication::processEvents();
  EXPECT_NE(frame->StatusLine().text().indexOf(u"1A0001 上证指数 开:"_qs), -1)
      << frame->StatusLine().text().toStdString();
  const QImage shot = frame->grab().toImage();
  ASSERT_TRUE(shot.save(qxtest::screenshotFolder() + "/institution_watch.png"));
  frame->BeforeDestruction();
  delete frame;
}

}  // namespace
