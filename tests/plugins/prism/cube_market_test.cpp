// The magic cube over the demo market: its stocks, trade dates and closes
// from a store of the real quote module, and the boards of its industries.
// The PB-ROE view reads finance reports written into the shared finance cache
// for every traded stock (the generator's own statements give no plausible
// valuations: PB in the hundreds) through the module's cache factory and
// finance figures. The money-flow view reads board day records made from the
// market's days (each board's flow the sum of its stocks' moves times
// volume), as the sector calculation would store them. Screenshots show the
// scatter with its band, the band's settings dialog and the money flow, each
// checked for what a user reads off it.
#include "platform/com/codec.h"
#include "platform/ui/color.h"
#include "platform/ui/fonts.h"
#include "plugins/prism/frm_MagicCube.h"
#include "plugins/prism/dlg_BalanceTrapSetting.h"
#include "plugins/prism/un_MagicCubeLoader.h"
#include "plugins/prism/un_PBROE.h"
#include "plugins/prism/un_BoardList.h"
#include "plugins/prism/un_SectorMF.h"
#include "qx2base/frames/CMPaint.h"
#include "qxPublic/un_BoardPublic.h"
#include "quote/com/COMCacheFactory.h"
#include "quote/com/COMIndexCache.h"
#include "quote/com/COMQuoteEnum.h"
#include "quote/com/COMStoreAddresses.h"
#include "qxPublic/un_qx2PluginMain.h"
#include "testbed/marketgen/Market.h"
#include "tests/fakes/fake_app_context.h"
#include "tests/fakes/screenshot_folder.h"
#include "tests/plugins/standin/market_store.h"
#include "tests/fakes/cache_standin.h"
#include "tests/fakes/close_during_load.h"
#include "tests/fakes/picture_checks.h"
#include "tests/fakes/prism_fakes.h"
#include "tests/fakes/sector_fakes.h"
#include "tests/fakes/thread_tasks.h"
#include "tests/qxPublic/plugin_fixture.h"
#include "tests/quote/com/quote_host_fakes.h"

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTest>
#include <QToolBar>
#include <cmath>
#include <cstring>
#include <map>

namespace {

using qxcom::ComPtr;

constexpr const char* kFinanceCache = "2dc675c3-2334-4ccb-b430-f8f857d91d47";

// A report value: 2, stock id, quarter, figures as doubles at their offsets.
std::vector<uint8_t> report(int32_t Stock, int32_t Quarter, std::size_t Size,
                            std::initializer_list<std::pair<std::size_t, double>> Figures) {
  std::vector<uint8_t> value(Size);
  value[0] = 2;
  std::memcpy(value.data() + 1, &Stock, 4);
  std::memcpy(value.data() + 5, &Quarter, 4);
  for (const auto& [offset, figure] : Figures) std::memcpy(value.data() + offset, &figure, 8);
  return value;
}

// The pixels of the colour in the area of the picture.
int PixelsOf(const QImage& Picture, const QRect& Area, qxui::TColor Colour) {
  const QRgb wanted = qxui::toQColor(Colour).rgb();
  int count = 0;
  const QRect inside = Area & Picture.rect();
  for (int y = inside.top(); y <= inside.bottom(); ++y)
    for (int x = inside.left(); x <= inside.right(); ++x) count += Picture.pixel(x, y) == wanted ? 1 : 0;
  return count;
}

// A number in [0, 1) fixed by the stock and a salt.
double noise(int32_t Stock, uint32_t Salt) {
  uint32_t x = uint32_t(Stock) * 2654435761u ^ Salt * 40503u;
  x ^= x >> 15, x *= 2246822519u, x ^= x >> 13;
  return double(x % 10000) / 10000;
}

class PBROEOverMarket : public qxtest::MarketStoreTest {
 protected:
  PBROEOverMarket() {
    storeMarket("demo", 130);
    cache_ = openCache();
    Quotes = ComPtr<IQuoteEnum2>(new VKN::COM::CQuoteEnum1_2);
    EXPECT_EQ(S_OK, Quotes->Set_QuoteCache(VKN::COM::automationAddress(cache_.get())));
  }
  ~PBROEOverMarket() override {
    close();
    Plugin.reset();
    qxpublic_test::dropPluginObject();
    PluginInitData() = {};
  }

  // Half-year reports of every stock traded on the last date: PB rising with
  // ROE on the log scale, with a spread; one stock without reports and one
  // with negative net assets. A later Issue of the reports, as a download
  // brings one, has other figures.
  void storeReports(uint32_t Issue = 0) {
    const int32_t last = Dates.back();
    ComPtr<Iqx2CacheFactory> factory(new VKN::COM::CCOMCacheFactory);
    ComPtr<Iqx2IndexCache> finance(new VKN::COM::CIndexCache);
    ASSERT_EQ(S_OK, finance->Set_Cache(factory->CreateSharedQuoteCache(kFinanceCache, "")));
    const int32_t income = finance->RegisterPackName("VKN.INDEX.PACK.FINANCE.RETURN");
    const int32_t balance = finance->RegisterPackName("VKN.INDEX.PACK.FINANCE.ASSET");
    const int32_t quarter = (last / 10000) * 10 + (last / 100 % 100 - 1) / 3;  // the quarter before
    Reported = 0;
    for (const auto& [id, history] : Histories) {
      if (history.empty() || history.back().date != last || id == Testbed::shanghaiComposite) continue;
      if (!WithoutReports) WithoutReports = id;
      if (id == WithoutReports) continue;
      if (!NegativeBook) NegativeBook = id;
      const double roe = -4 + 34 * noise(id, 1 + 2 * Issue),
                   pb = std::exp2(-0.2 + 0.07 * roe + 1.1 * (noise(id, 2) - 0.5));
      const double shares = 1e8, book = history.back().close * shares / pb, annual = roe / 100 * book;
      const double profit = annual / 2,
                   netAssets = id == NegativeBook ? -book : book - profit;  // q 2: book = assets + profit
      const auto put = [&](int32_t Pack, const std::vector<uint8_t>& Value) {
        finance->GetValues5(id, quarter, Pack, Value.data(), int32_t(Value.size()));
      };
      put(income, report(id, quarter, 201, {{121, profit}}));
      put(balance, report(id, quarter, 193, {{137, netAssets}, {145, shares}}));
      ++Reported;
    }
    ReportQuarter = quarter;
  }

  // The industries of the demo market as the boards of the system pack.
  std::unique_ptr<TSectorPacks> industryPacks() {
    const Testbed::Market market(Testbed::marketSize("demo", Testbed::testDemoLastDate), 2024);
    ComPtr<sector_test::FakeSectorPack> pack(new sector_test::FakeSectorPack(DEFAULT_QX50_PACK, u"青霄板块"));
    sector_test::FakeSector* category = pack->Root->Add(u"行业板块");
    std::vector<std::vector<int32_t>> members(Testbed::industries().size());
    for (const auto& stock : market.stocks()) members[std::size_t(stock.industry)].push_back(stock.entry.id);
    for (std::size_t i = 0; i < members.size(); ++i)
      category->Add(qxcom::gbkToUtf16(Testbed::industries()[i]), members[i]);
    auto packs = std::make_unique<TSectorPacks>();
    packs->AddPack(ComPtr<ISectorPack>(pack.get()));
    return packs;
  }

  // Indicators: the module's cache, or a stand-in the test fills.
  void open(IUnknown* Indicators = nullptr) {
    PluginInitData() = {};
    Host->Offer(IID_IqxLog, static_cast<IqxLog*>(Log.get()));
    for (const auto& stock : Stocks)
      Tools->Stocks->Rows.push_back({stock.id, qxcom::utf8ToUtf16(stock.code), qxcom::gbkToUtf16(stock.name)});
    Tools->Dates = Dates;
    Host->Offer(IID_Iqx2tools, static_cast<Iqx2tools*>(Tools.get()));
    Host->Offer(IID_Iqx2UserInfoFactory, static_cast<Iqx2UserInfoFactory*>(Settings.get()));
    Host->Offer(IID_Iqx2MessageBox, static_cast<Iqx2MessageBox*>(Hints.get()));
    Host->Offer(IID_IQuoteEnum2, Quotes.get());
    // Without a stand-in, every lookup gets an indicator cache of its own, as
    // the quote module hands them out: the cube's loads and the PB-ROE view's
    // finance reports each use theirs on their own workers.
    if (Indicators)
      Host->Offer(IID_Iqx2IndexCache, Indicators);
    else
      Host->OfferNew<Iqx2IndexCache, VKN::COM::CIndexCache>(IID_Iqx2IndexCache);
    Host->Offer(IID_Iqx2CacheFactory, static_cast<Iqx2CacheFactory*>(new VKN::COM::CCOMCacheFactory));
    Host->Offer(IID_Iqx2FundStockEnum, static_cast<Iqx2FundStockEnum*>(Funds.get()));
    if (Threads)
      Host->Offer(IID_Iqx2ThreadTaskManager, static_cast<Iqx2ThreadTaskManager*>(&Threads->manager()));
    ComPtr<IUnknown> answer;
    ASSERT_EQ(S_OK, VKNQueryInterface(IID_Iqx2Plugin2, answer.put()));
    Plugin = ComPtr<Iqx2Plugin2>::attach(static_cast<Iqx2Plugin2*>(answer.detach()));
    ASSERT_EQ(S_OK, Plugin->Initialize(Host.get()));
    Frame = TfrmQXBase::Create<TfrmMagicCube>();
    Frame->resize(1180, 760);
    Frame->DoInitialize(nullptr);
    Frame->ShowPacks(industryPacks());
    settle();
  }
  // Every load that went to a worker has come back.
  void settle() {
    if (Threads) {
      ASSERT_TRUE(Threads->Settle());
    }
  }
  void close() {
    if (!Frame) return;
    Frame->BeforeDestruction();
    delete Frame;
    Frame = nullptr;
  }

  VKN::Vantix::Util::InterfaceHandle<VKN::Vantix::IO::IQuoteCache> cache_;
  ComPtr<IQuoteEnum2> Quotes;
  ComPtr<qxfake::TFakeAppContext> Host{new qxfake::TFakeAppContext};
  ComPtr<quote_com_test::FakeLog> Log{new quote_com_test::FakeLog};
  ComPtr<prism_test::ToolsStandIn> Tools{new prism_test::ToolsStandIn};
  ComPtr<prism_test::SettingsFactory> Settings{new prism_test::SettingsFactory};
  ComPtr<qxpublic_test::FakeMessageBox> Hints{new qxpublic_test::FakeMessageBox};
  ComPtr<prism_test::FundHoldings> Funds{new prism_test::FundHoldings};
  ComPtr<Iqx2Plugin2> Plugin;
  TfrmMagicCube* Frame = nullptr;
  int32_t WithoutReports = 0, NegativeBook = 0, ReportQuarter = 0;
  int Reported = 0;
  // Last, so that its workers stop before the rest goes.
  std::unique_ptr<qxtest::TestThreadTasks> Threads = qxtest::ThreadTasksIfWanted();
};

TEST_F(PBROEOverMarket, LoadsTheTradedStocksWithReportsAndShowsThemWithTheBand) {
  qxui::setupApplicationFonts(*qApp);
  storeReports();
  ASSERT_GT(Reported, 200);
  // Funds hold the 30 stocks after the first few, most in the first.
  int held = 0;
  for (const auto& [id, history] : Histories)
    if (id != Testbed::shanghaiComposite && ++held > 5 && held <= 35)
      Funds->Rows.push_back({id, float(1e7 * (40 - held)), 1e8f});
  open();
  Frame->ViewButton(2)->click();
  settle();
  TPB_ROEDrawItem* view = Frame->PBROEView;
  ASSERT_EQ(Frame->CurrentView(), view);
  EXPECT_TRUE(Frame->ViewButton(2)->isChecked());
  EXPECT_TRUE(Frame->BoardToolBar()->isVisibleTo(Frame));
  ASSERT_FALSE(view->IsLoadRunning());
  EXPECT_EQ(view->LoadedDate(), Dates.back());
  EXPECT_EQ(view->SpotCount(), Reported) << "every traded stock with usable reports, and no other";
  EXPECT_EQ(view->Spot(WithoutReports), nullptr);
  ASSERT_NE(view->Spot(NegativeBook), nullptr);
  EXPECT_LT(view->Spot(NegativeBook)->PB, 0);
  EXPECT_FALSE(view->Spot(NegativeBook)->Visible) << "no place on the log axis";
  EXPECT_EQ(Funds->Prepared, std::vector<int32_t>{ReportQuarter}) << "the holdings of the quarter before";
  EXPECT_EQ(view->Band().X.size(), 3u);
  EXPECT_GT(view->VisibleSpots().size(), 200u);
  EXPECT_TRUE(Frame->StatusText().endsWith(
      QStringLiteral("PB-ROE 采用 %1 年第 %2 季度财务数据").arg(ReportQuarter / 10).arg(ReportQuarter % 10)));

  Frame->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Frame));
  QApplication::processEvents();
  // The chosen board's stocks carry their leading ranks after a paint.
  ASSERT_GT(Frame->ChosenCount(), 0);
  EXPECT_FALSE(view->BoardStockList().empty());
  const int ranked = int(std::count_if(view->BoardStockList().begin(), view->BoardStockList().end(),
                                       [](const TPBROESpot* s) { return s->LeadingRank > 0; }));
  EXPECT_GT(ranked, 0);
  // A top-four stock selected: its figures in the info lines.
  const auto top = std::find_if(view->BoardStockList().begin(), view->BoardStockList().end(),
                                [](const TPBROESpot* s) { return s->TopFour && s->Visible; });
  ASSERT_NE(top, view->BoardStockList().end());
  view->Select(*top);
  QApplication::processEvents();
  const QImage shot = Frame->grab().toImage();
  EXPECT_TRUE(shot.save(qxtest::screenshotFolder() + QStringLiteral("/prism_pbroe.png")));

  // What the picture shows: the scatter's green points and the olive band in
  // the cube, the chosen stock's figures above them, the boards in the grid,
  // the status line's quarter, and no progress left over.
  using qxtest::AreaIn;
  const QRect cube = AreaIn(*Frame, *Frame->Cube()).adjusted(1, 1, -1, -1);
  EXPECT_GT(PixelsOf(shot, cube, qxui::RGB(0, 128, 0)), 20 * int(view->VisibleSpots().size()) / 2)
      << "a green point for most visible stocks";
  EXPECT_GT(PixelsOf(shot, cube, qxui::clOlive), cube.width() * cube.height() / 100) << "the band";
  EXPECT_GT(PixelsOf(shot, cube, qxui::clAqua), 20) << "the selected stock's ring";
  EXPECT_GT(PixelsOf(shot, cube.adjusted(0, 0, 0, -cube.height() + 40), qxui::RGB(0, 0, 128)), 50)
      << "its figures on the info line";
  const int rows = Frame->Grid()->RowCount();
  EXPECT_EQ(rows, int(view->Boards().size()));
  EXPECT_GT(rows, 5) << "the industries";
  EXPECT_GT(qxtest::DistinctColours(shot, AreaIn(*Frame, *Frame->Grid()->viewport())), 20) << "the grid's rows drawn";
  const QLabel& status = *Frame->StatusLabel();
  EXPECT_EQ(status.text(), Frame->StatusText());
  EXPECT_TRUE(Frame->rect().contains(AreaIn(*Frame, status)));
  EXPECT_GE(status.width(), status.sizeHint().width()) << "the status line is whole";
  EXPECT_TRUE(Frame->ProgressBar()->text().isEmpty()) << "no percentage left over";

  // Back to the view it was opened from, with the same boards.
  const auto shown = view->Boards();
  Frame->TogglePBROE();
  EXPECT_EQ(Frame->CurrentView()->Boards(), shown);
  EXPECT_TRUE(Frame->ViewButton(0)->isChecked());
  EXPECT_FALSE(Frame->BoardToolBar()->isVisibleTo(Frame));
}

// Board day records (money flow at 45, size at 29) per date from the market's
// days, and the composite's candles from the Shanghai index.
TEST_F(PBROEOverMarket, MoneyFlowOfTheIndustries) {
  qxui::setupApplicationFonts(*qApp);
  ComPtr<prism_test::CacheStandIn> indicators(new prism_test::CacheStandIn);
  indicators->Headers[0] = {0, 0, uint32_t(Dates.back()), 0};  // every fake board is sector 0: all up to date
  std::map<int32_t, std::map<int32_t, const VKN::Vantix::IO::DayQuote*>> days;  // by stock and date
  for (const auto& [id, history] : Histories)
    for (const auto& day : history) days[id][int32_t{day.date}] = &day;  // a copy: the record is packed
  for (const auto& [date, day] : days[Testbed::shanghaiComposite]) {
    QByteArray record(17, '\0');
    const float candle[] = {day->open, day->close, day->high, day->low};  // copies: the record is packed
    std::memcpy(record.data() + 1, candle, sizeof candle);
    indicators->Records[{kSystemCompositeStockID, date}] = record;
  }
  open(static_cast<Iqx2IndexCache*>(indicators.get()));
  for (int b = 0; b < Frame->BoardCount(); ++b) {
    TFinanceBoardData& board = *Frame->Boards(b);
    for (std::size_t d = 0; d < Dates.size() && d < board.Values.size(); ++d) {
      float flow = 0, size = 0;
      for (int32_t id : board.StockIDs()) {
        const auto found = days[id].find(Dates[d]);
        if (found == days[id].end()) continue;
        const float close = found->second->close, prevClose = found->second->prevClose, volume = found->second->volume,
                    amount = found->second->amount;
        flow += (close - prevClose) * volume;
        size += amount;
      }
      QByteArray record(53, '\0');
      std::memcpy(record.data() + 45, &flow, 4);
      std::memcpy(record.data() + 29, &size, 4);
      board.Values[d] = record;
    }
  }
  Frame->DoRangeMoved();
  Frame->ViewButton(1)->click();
  settle();
  auto* view = dynamic_cast<TSectorMFDrawItem*>(Frame->CurrentView());
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(Frame->StatusText().right(6), QStringLiteral("资金流量分析"));
  ASSERT_EQ(int(view->LoadedBoards().size()), Frame->BoardCount());
  for (std::size_t i = 1; i < view->LoadedBoards().size(); ++i)
    EXPECT_GE(view->LoadedBoards()[i - 1]->Value, view->LoadedBoards()[i]->Value) << "largest flow first";
  Frame->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Frame));
  QApplication::processEvents();
  const QImage shot = Frame->grab().toImage();
  EXPECT_TRUE(shot.save(qxtest::screenshotFolder() + QStringLiteral("/prism_money_flow.png")));

  // What the picture shows: in the cube the two pies, with their red and blue
  // outlines, and beside the grid's visible rows the eight-day bars in orange
  // and blue; the grid's rows are the industries; the status line names the view.
  using qxtest::AreaIn;
  const QRect cube = AreaIn(*Frame, *Frame->Cube()).adjusted(1, 1, -1, -1);
  const QRect pies(cube.topLeft(), QSize(cube.width() - Frame->GridWidth(), cube.height()));
  const QRect bars(QPoint(pies.right() + 1, cube.top()), cube.bottomRight());
  EXPECT_GT(PixelsOf(shot, pies, qxui::clRed), 100) << "the inflow pie's outline";
  EXPECT_GT(PixelsOf(shot, pies, qxui::clBlue), 100) << "the outflow pie's outline";
  EXPECT_GT(qxtest::DistinctColours(shot, pies), 8) << "the wedges in the boards' colours";
  const int visible = int(Frame->VisibleGridRows().size());
  EXPECT_GT(visible, 3);
  EXPECT_GT(PixelsOf(shot, bars, qxui::RGB(255, 128, 0)) + PixelsOf(shot, bars, qxui::RGB(0, 128, 192)),
            20 * (visible - 1))
      << "bars beside every visible row";
  EXPECT_EQ(Frame->Grid()->RowCount(), Frame->BoardCount());
  EXPECT_GT(qxtest::DistinctColours(shot, AreaIn(*Frame, *Frame->Grid()->viewport())), 20);
  EXPECT_TRUE(Frame->StatusLabel()->text().endsWith(QStringLiteral("资金流量分析")));
  EXPECT_TRUE(Frame->ProgressBar()->text().isEmpty()) << "no percentage left over";
}

// A download while the cube shows the PB-ROE view (the user in the download
// dialog) brings the next day, a new issue of the quarter's reports and the
// funds' holdings again: activated again, the cube moves to the new day, and
// the view shows each stock's ROE as the reports now stored give it and ranks
// the holdings read anew.
TEST_F(PBROEOverMarket, AfterADownloadItShowsTheNewReportsAndHoldings) {
  storeReports();
  Funds->Rows.push_back({NegativeBook, 1e7f, 1e8f});
  const std::vector<int32_t> dates = Dates;
  Dates.pop_back();  // the day the download brings
  open();
  Frame->show();
  Frame->ViewButton(2)->click();
  settle();
  TPB_ROEDrawItem* view = Frame->PBROEView;
  ASSERT_EQ(view->LoadedDate(), Dates.back());
  ASSERT_EQ(Funds->Prepared, std::vector<int32_t>{ReportQuarter});
  // The ROE of every spot shown, and that of its stock's reports read afresh.
  const auto shownROE = [&] {
    std::map<int32_t, double> figures;
    for (const auto& [id, history] : Histories)
      if (const TPBROESpot* spot = view->Spot(id)) figures[id] = spot->ROE;
    return figures;
  };
  const auto storedROE = [&](const std::map<int32_t, double>& Shown) {
    ComPtr<Iqx2CacheFactory> factory(new VKN::COM::CCOMCacheFactory);
    ComPtr<Iqx2IndexCache> finance(new VKN::COM::CIndexCache);
    EXPECT_EQ(S_OK, finance->Set_Cache(factory->CreateSharedQuoteCache(kFinanceCache, "")));
    std::map<int32_t, double> figures;
    for (const auto& [id, roe] : Shown) {
      TFinanceFigures read{};
      if (GetFinancePBROE(finance.get(), id, view->LoadedDate(), Quotes.get(), read, 1)) figures[id] = read.ROE;
    }
    return figures;
  };
  const std::map<int32_t, double> before = shownROE();
  ASSERT_GT(before.size(), 200u);
  ASSERT_EQ(before, storedROE(before));

  QWidget dialog;
  dialog.show();
  dialog.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  Dates = dates;
  storeReports(1);
  Tools->Dates = Dates;
  Frame->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(Frame));
  settle();
  ASSERT_EQ(view->LoadedDate(), Dates.back());
  const std::map<int32_t, double> after = shownROE();
  ASSERT_GT(after.size(), 200u);
  EXPECT_NE(after, before);
  EXPECT_EQ(after, storedROE(after));
  EXPECT_EQ(Funds->Prepared, (std::vector<int32_t>{ReportQuarter, ReportQuarter}))
      << "the holdings of the quarter read again";
}

// The page closed while the PB-ROE view's load, on a worker, waits inside its
// run (at the fund holdings): the load ends cancelled, its notification,
// which comes once the page has gone, is dropped (it would run on the view),
// and no failure is shown.
TEST_F(PBROEOverMarket, APageClosedDuringThePBROELoadHearsNothingOfIt) {
  storeReports();
  if (!Threads) Threads = std::make_unique<qxtest::TestThreadTasks>();
  qxtest::LoadGate gate;
  Funds->OnPrepare = [&gate] { gate.Pass(); };
  open();
  Frame->ViewButton(2)->click();
  qxtest::CloseWhileTheLoadWaits(Frame->PBROEView->RunningLoad(), gate, *Threads, [&] { close(); });
  Funds->OnPrepare = nullptr;
  EXPECT_EQ(std::count(Hints->Calls.begin(), Hints->Calls.end(), "Set_Text 读取 PB-ROE 数值出现错误。"), 0);
}

// The dialog on the segments page with the default values: every number is
// drawn in its field and every caption whole inside the dialog.
TEST(BalanceTrapSetting, Screenshot) {
  qxui::setupApplicationFonts(*qApp);
  TdlgBalanceTrapSetting dialog;
  dialog.ShowValues(TBandParams{}, false);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  const QImage shot = dialog.grab().toImage();
  EXPECT_TRUE(shot.save(qxtest::screenshotFolder() + QStringLiteral("/prism_balance_band.png")));

  EXPECT_EQ(dialog.pgc1->currentIndex(), int(bmSegments));
  const std::pair<QLineEdit*, const char*> fields[] = {
      {dialog.edtROEStep, "6"}, {dialog.Edit1, "6"}, {dialog.edtROEStep2, "17"}, {dialog.lbledt2, "1"}};
  for (const auto& [field, text] : fields) {
    EXPECT_EQ(field->text(), QLatin1String(text));
    const QRect area = qxtest::AreaIn(dialog, *field);
    EXPECT_TRUE(field->isVisible() && dialog.rect().contains(area)) << text;
    EXPECT_GT(qxtest::DistinctColours(shot, area.adjusted(2, 2, -2, -2)), 2) << "the number " << text << " is drawn";
  }
  EXPECT_FALSE(dialog.chk1->isChecked());
  int captions = 0;
  for (const QLabel* label : dialog.findChildren<QLabel*>()) {
    if (!label->isVisible()) continue;
    ++captions;
    EXPECT_TRUE(dialog.rect().contains(qxtest::AreaIn(dialog, *label))) << label->text().toStdString();
    EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString() << " is whole";
  }
  EXPECT_EQ(captions, 6) << "the segments page's five captions and the band width's";
}

}  // namespace
