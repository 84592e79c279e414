// The alive-spot frame on the plug-in object over the demo market: the
// services plug-in's stock table and date server, the real quote module and
// indicator cache with the alive-spot indicators computed. It opens on the
// last trade day with every traded stock as a spot, follows range moves and
// the date combo, and reports a missing services plug-in.
#include "platform/com/codec.h"
#include "platform/ui/fonts.h"
#include "platform/ui/messages.h"
#include "plugins/pulse/frm_AliveSpot2.h"
#include "plugins/pulse/un_AliveSpotCalc.h"
#include "plugins/pulse/un_AliveSpotCapture.h"
#include "plugins/standin/un_Calculators.h"
#include "plugins/tools/un_StockTable.h"
#include "plugins/tools/un_qx2DateServer.h"
#include "quote/com/COMIndexCache.h"
#include "quote/com/COMQuoteEnum.h"
#include "quote/com/COMStoreAddresses.h"
#include "qx2base/frames/un_ClientFrame.h"
#include "qx2base/frames/un_QueryToolControlHelper.h"
#include "qx2base/interfaces/qxhost50PlainInterface.h"
#include "qxPublic/un_KlineDrawerComponent.h"
#include "qxPublic/un_qx2PluginMain.h"
#include "tests/fakes/fake_app_context.h"
#include "tests/fakes/hang_guard.h"
#include "tests/fakes/index_cache_stub.h"
#include "tests/fakes/load_gate.h"
#include "tests/fakes/queued_load.h"
#include "tests/fakes/screenshot_folder.h"
#include "tests/fakes/service_fakes.h"
#include "tests/fakes/spot_view_host.h"
#include "tests/fakes/thread_tasks.h"
#include "tests/fakes/tools_fakes.h"
#include "tests/plugins/chart/browser_host.h"
#include "tests/plugins/pulse/market_indicators.h"
#include "tests/plugins/standin/market_store.h"
#include "tests/quote/com/quote_host_fakes.h"
#include "tests/qxPublic/plugin_fixture.h"

#include <QAction>
#include <QDateEdit>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QSplitter>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <vector>

namespace {

using qxcom::ComPtr;

class MarketTools final : public TDispatchedObject<MarketTools, Iqx2tools> {
 public:
  static constexpr qxcom::InterfaceEntry<MarketTools> interfaceTable[] = {
      qxcom::interfaceEntry<MarketTools, Iqx2tools>(IID_Iqx2tools)};

  MarketTools(std::vector<tools_test::StockRow> Rows, std::vector<int32_t> Dates) : Dates(std::move(Dates)) {
    const ComPtr<tools_test::FakeStockEnum> source(new tools_test::FakeStockEnum(std::move(Rows)));
    Table = std::make_shared<const TInternalStockEnum>(*source);
  }
  std::shared_ptr<const TInternalStockEnum> Table;
  std::vector<int32_t> Dates;

  HRESULT RefreshTradeDates(VARIANT_BOOL) override { return S_OK; }
  HRESULT RefreshStockTable(VARIANT_BOOL) override { return S_OK; }
  HRESULT CreateStkIDs(IStkIDs** Result) override {
    return *Result = ComPtr<IStkIDs>(new TStkIDsImpl2(Table)).detach(), S_OK;
  }
  HRESULT CreateStkIDs2(Iqx2StkIDs** Result) override {
    return *Result = ComPtr<Iqx2StkIDs>(new TStkIDsImpl2(Table)).detach(), S_OK;
  }
  HRESULT CreateDateServer(Iqx2DateServer** Result) override {
    return *Result = ComPtr<Iqx2DateServer>(new Tqx2DateServer(Dates)).detach(), S_OK;
  }
};

// An indicator cache that knows no packs, whose pack lookups wait at a gate:
// a day's load holds there, on its worker, until the test opens it.
class GatedIndexCache final : public qxtest::IndexCacheStub<GatedIndexCache> {
 public:
  int32_t IndexOfPack(const char*) override {
    Gate.Pass();
    return 0;
  }

  qxtest::LoadGate Gate;
};

// The index-calculation dialog: its answer, and what running it does.
class FakeCalculateDialog final : public qxcom::RefCounted<FakeCalculateDialog, Iqx2SimpleIndexCalculateDialog> {
 public:
  static constexpr qxcom::InterfaceEntry<FakeCalculateDialog> interfaceTable[] = {
      qxcom::interfaceEntry<FakeCalculateDialog, Iqx2SimpleIndexCalculateDialog>(IID_Iqx2SimpleIndexCalculateDialog)};

  int Executed = 0;
  bool Answer = false;
  std::function<void()> OnAccept;

  bool Execute() override {
    ++Executed;
    if (Answer) OnAccept();
    return Answer;
  }
  void SetAutoStart(bool) override {}
  bool GetAutoStart() override { return false; }
};

class FrameOverMarket : public qxtest::MarketStoreTest {
 protected:
  FrameOverMarket() {
    storeMarket("demo", 60);
    cache_ = openCache();
    Quotes = ComPtr<IQuoteEnum2>(new VKN::COM::CQuoteEnum1_2);
    EXPECT_EQ(S_OK, Quotes->Set_QuoteCache(VKN::COM::automationAddress(cache_.get())));
  }
  ~FrameOverMarket() override { CloseFrame(); }

  // The frame and the plug-in object go, as when the main window closes;
  // loads still running on workers end first.
  void CloseFrame() {
    if (Frame) {
      Frame->BeforeDestruction();
      delete Frame;
      Frame = nullptr;
    }
    Settle();
    Plugin.reset();
    qxpublic_test::dropPluginObject();
    PluginInitData() = {};
  }

  std::vector<int32_t> AllStocks() const {
    std::vector<int32_t> ids;
    for (const auto& stock : Stocks) ids.push_back(stock.id);
    return ids;
  }
  // Opens the frame and, unless told not to, waits until its loads have
  // come back.
  void Open(bool WithTools, bool Settled = true) {
    PluginInitData() = {};
    Host->Offer(IID_IqxLog, static_cast<IqxLog*>(Log.get()));
    if (ThreadTasks)
      Host->Offer(IID_Iqx2ThreadTaskManager, static_cast<Iqx2ThreadTaskManager*>(&ThreadTasks->manager()));
    if (WithTools) {
      std::vector<tools_test::StockRow> rows;
      for (const auto& stock : Stocks)
        rows.push_back(
            {stock.id, qxcom::utf8ToUtf16(stock.code), qxcom::gbkToUtf16(stock.name), u"", stock.listingDate});
      Tools = ComPtr<MarketTools>(new MarketTools(rows, Dates));
      Host->Offer(IID_Iqx2tools, static_cast<Iqx2tools*>(Tools.get()));
    }
    // Each lookup gets an indicator cache of its own, as the quote module
    // hands them out: it reads what was stored until it opens.
    Host->OfferNew<Iqx2IndexCache, VKN::COM::CIndexCache>(IID_Iqx2IndexCache);
    Host->Offer(IID_IQuoteEnum2, Quotes.get());
    // The candlestick pane's own daily records (a cache of its own, as the
    // module gives every enumerator: its load runs beside the map's) and
    // trade-date server.
    paneCache_ = openCache();
    PaneQuotes = ComPtr<IQuoteEnum2>(new VKN::COM::CQuoteEnum1_2);
    EXPECT_EQ(S_OK, PaneQuotes->Set_QuoteCache(VKN::COM::automationAddress(paneCache_.get())));
    Host->Offer(IID_IQuoteEnum, static_cast<IQuoteEnum*>(PaneQuotes.get()));
    Host->Offer(IID_Iqx2DateServer, static_cast<Iqx2DateServer*>(new Tqx2DateServer));
    qxcom::ComPtr<IUnknown> answer;
    ASSERT_EQ(S_OK, VKNQueryInterface(IID_Iqx2Plugin2, answer.put()));
    Plugin = ComPtr<Iqx2Plugin2>::attach(static_cast<Iqx2Plugin2*>(answer.detach()));
    ASSERT_EQ(S_OK, Plugin->Initialize(Host.get()));
    Frame = TfrmQXBase::Create<TfrmAliveSpot2>();
    // As the main window adds a page: shown, then initialised.
    Frame->resize(1200, 760);
    Frame->show();
    Frame->DoInitialize(nullptr);
    if (Settled) Settle();
  }
  // With the loads on workers, until every load has come back.
  void Settle() {
    if (ThreadTasks) {
      ASSERT_TRUE(ThreadTasks->Settle());
    }
  }
  // As the quote module does, the next lookup of the quote enumerator (and
  // Quotes) gets a new one, over a cache of its own that reads what was
  // stored since; the one a frame holds keeps what it read.
  void RenewQuotes() {
    renewedCaches_.push_back(openCache());
    Quotes = ComPtr<IQuoteEnum2>(new VKN::COM::CQuoteEnum1_2);
    ASSERT_EQ(S_OK, Quotes->Set_QuoteCache(VKN::COM::automationAddress(renewedCaches_.back().get())));
    for (auto& [iid, service] : Host->Services)
      if (iid == IID_IQuoteEnum2) service = ComPtr<IUnknown>(Quotes);
  }
  // The window activated, what it loads then read.
  void Activate(QWidget& Window) {
    Window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Window));
    Settle();
  }
  int32_t Viewed() const { return Frame->ViewedDate(); }
  static int32_t DateOf(const QDate& d) { return d.year() * 10000 + d.month() * 100 + d.day(); }

  VKN::Vantix::Util::InterfaceHandle<VKN::Vantix::IO::IQuoteCache> cache_, paneCache_;
  std::vector<VKN::Vantix::Util::InterfaceHandle<VKN::Vantix::IO::IQuoteCache>> renewedCaches_;
  ComPtr<IQuoteEnum2> Quotes;
  ComPtr<IQuoteEnum2> PaneQuotes;
  ComPtr<qxfake::TFakeAppContext> Host{new qxfake::TFakeAppContext};
  ComPtr<quote_com_test::FakeLog> Log{new quote_com_test::FakeLog};
  ComPtr<MarketTools> Tools;
  ComPtr<Iqx2Plugin2> Plugin;
  TfrmAliveSpot2* Frame = nullptr;
  // Last, so that its workers stop first (the frame is gone by then).
  std::unique_ptr<qxtest::TestThreadTasks> ThreadTasks = qxtest::ThreadTasksIfWanted();
};

TEST_F(FrameOverMarket, OpensOnTheLastTradeDayWithEveryTradedStockAsASpot) {
  pulse_test::CalculateAliveSpotIndicators(Quotes.get(), AllStocks());
  Open(true);
  ASSERT_NE(Frame->DateServer(), nullptr);
  EXPECT_EQ(Dates.back(), Viewed());
  EXPECT_FALSE(Frame->Loading());
  // The index is left out of the spots.
  EXPECT_EQ(int(Stocks.size()) - 1, Frame->Spots().Count());
  EXPECT_EQ(nullptr, Frame->Spots().FindByID(Stocks.front().id));
  const int withData = Frame->Spots().DataCount();
  EXPECT_GT(withData, Frame->Spots().Count() / 2);
  EXPECT_EQ(std::size_t(withData), Frame->DrawList().size());
  for (TAliveSpotEx* spot : Frame->DrawList()) EXPECT_EQ(Dates.back(), spot->ValueDate.load());
  EXPECT_EQ(Dates.back(), DateOf(Frame->DateCombo()->date()));
  EXPECT_EQ(QStringLiteral("读取完成"), Frame->ProgressCaption()->text());
  // The one drawn last answers, unless the current spot lies there too.
  TAliveSpotEx* top = Frame->DrawList().back();
  TAliveSpotEx* bottom = Frame->DrawList().front();
  EXPECT_EQ(top, Frame->SpotAt(top->Pos));
  Frame->SetCurrentSpot(bottom);
  SetSpotPos(*bottom, top->Pos.x(), top->Pos.y());
  EXPECT_EQ(bottom, Frame->SpotAt(top->Pos + QPoint(2, -2)));
  EXPECT_EQ(nullptr, Frame->SpotAt(QPoint(-100, -100)));
}

TEST_F(FrameOverMarket, RangeMovesAndTheDateComboReloadTheDay) {
  pulse_test::CalculateAliveSpotIndicators(Quotes.get(), AllStocks());
  Open(true);
  Frame->StepDay(false);
  Settle();
  EXPECT_EQ(Dates[Dates.size() - 2], Viewed());
  EXPECT_EQ(Viewed(), DateOf(Frame->DateCombo()->date()));
  EXPECT_FALSE(Frame->DrawList().empty());
  for (TAliveSpotEx* spot : Frame->DrawList()) EXPECT_EQ(Viewed(), spot->ValueDate.load());

  // Picking an earlier trade day moves there.
  Frame->DateCombo()->setDate(QDate::fromString(QString::number(Dates[40]), QStringLiteral("yyyyMMdd")));
  Settle();
  EXPECT_EQ(Dates[40], Viewed());
  // A day with no trading right after the viewed one leaves the range and
  // puts the combo back.
  const QDate viewed = QDate::fromString(QString::number(Dates[40]), QStringLiteral("yyyyMMdd"));
  const QDate next = QDate::fromString(QString::number(Dates[41]), QStringLiteral("yyyyMMdd"));
  if (viewed.daysTo(next) > 1) {
    Frame->DateCombo()->setDate(viewed.addDays(1));
    EXPECT_EQ(Dates[40], Viewed());
    EXPECT_EQ(viewed, Frame->DateCombo()->date());
  }

  // The tool bar's day buttons step the range by one trade day.
  const auto toolButton = [this](const QString& Caption) -> QAction* {
    for (QAction* action : Frame->findChildren<QAction*>())
      if (action->text() == Caption) return action;
    return nullptr;
  };
  ASSERT_NE(toolButton(QStringLiteral("后一天")), nullptr);
  toolButton(QStringLiteral("后一天"))->trigger();
  EXPECT_EQ(Dates[41], Viewed());
  toolButton(QStringLiteral("前一天"))->trigger();
  EXPECT_EQ(Dates[40], Viewed());
  Settle();
}

// A download of the last day while the map is open (the user in the download
// dialog): the services plug-in has the new trade dates, as after every
// download, and the map and its candlestick pane show the new day once the
// window is activated again.
TEST_F(FrameOverMarket, ActivatedAfterADownloadItShowsTheNewDay) {
  pulse_test::CalculateAliveSpotIndicators(Quotes.get(), AllStocks());
  const std::vector<int32_t> downloaded = Dates;
  Dates.pop_back();
  Open(true);
  ASSERT_EQ(Dates.back(), Viewed());
  QWidget dialog;
  dialog.show();
  dialog.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));

  Tools->Dates = downloaded;
  Frame->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(Frame));
  Settle();
  EXPECT_EQ(downloaded.back(), Viewed());
  EXPECT_EQ(downloaded.back(), DateOf(Frame->DateCombo()->date()));
  EXPECT_FALSE(Frame->DrawList().empty());
  for (TAliveSpotEx* spot : Frame->DrawList()) EXPECT_EQ(downloaded.back(), spot->ValueDate.load());
  EXPECT_TRUE(QTest::qWaitFor([&] { return !Frame->KlinePane()->Loading(); }, qxtest::kHangGuardMs));
  EXPECT_EQ(downloaded.back(), Frame->KlinePane()->EndDate());
}

// Activated after a download, the map's store check waits for its running
// day's load; the page is closed in that wait, as the main window closes a
// page. It stays until the check has returned, and goes then.
TEST_F(FrameOverMarket, APageClosedWhileItsStoreCheckWaitsGoesAfterTheCheck) {
  if (!ThreadTasks) ThreadTasks = std::make_unique<qxtest::TestThreadTasks>();
  const ComPtr<GatedIndexCache> gated(new GatedIndexCache);
  qxtest::LoadGate& gate = gated->Gate;
  Host->Offer(IID_Iqx2IndexCache, static_cast<Iqx2IndexCache*>(gated.get()));
  const std::vector<int32_t> downloaded = Dates;
  Dates.pop_back();
  Open(true, false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return gate.Reached(); }, qxtest::kHangGuardMs));
  Tools->Dates = downloaded;
  const QPointer<TfrmAliveSpot2> frame(Frame);
  ComPtr<IqxFrame> page(new TqxFrameImp(Frame, true));
  qxui::postToMainThread([&] {  // run within the check's wait
    gate.Open();
    VARIANT_BOOL canClose = VARIANT_FALSE;
    EXPECT_EQ(S_OK, page->QueryClose(VARIANT_TRUE, &canClose));
    page.reset();
  });
  QEvent activate(QEvent::WindowActivate);
  QApplication::sendEvent(Frame, &activate);
  EXPECT_FALSE(page);
  ASSERT_FALSE(frame.isNull()) << "freed under its check";
  EXPECT_EQ(downloaded.back(), Viewed()) << "the check went on over the whole page";
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(frame.isNull());
  Frame = nullptr;
}

// The download asks for the calculation of the day it brought; the map,
// activated before that calculation has stored anything, reads the new day
// without asking for one of its own.
TEST_F(FrameOverMarket, ActivatedAfterADownloadItAsksNoCalculation) {
  ComPtr<FakeCalculateDialog> calculation(new FakeCalculateDialog);
  Host->Offer(IID_Iqx2SimpleIndexCalculateDialog, static_cast<Iqx2SimpleIndexCalculateDialog*>(calculation.get()));
  pulse_test::CalculateAliveSpotIndicators(Quotes.get(), AllStocks());
  Open(true);
  ASSERT_EQ(0, calculation->Executed) << "every indicator computed";
  QWidget dialog;
  dialog.show();
  dialog.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));

  storeMarket("demo", int(Dates.size()) + 1);  // a day without indicators
  Tools->Dates = Dates;
  RenewQuotes();
  Frame->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(Frame));
  Settle();
  ASSERT_EQ(Dates.back(), Viewed());
  EXPECT_EQ(0, calculation->Executed);
}

// What a map shows of each spot: its values and their date.
struct TSpotFigures {
  int32_t StockID;
  bool HasData;
  int32_t ValueDate;
  double Mar, Mar1, Bpr, Bpr4;
  int32_t Sst, Sst4;
  bool operator==(const TSpotFigures&) const = default;
};

void PrintTo(const TSpotFigures& F, std::ostream* Out) {
  *Out << std::hex << F.StockID << std::dec << (F.HasData ? " on " : " no data ") << F.ValueDate << " MAR " << F.Mar
       << "/" << F.Mar1 << " BPR " << F.Bpr << "/" << F.Bpr4 << " SST " << F.Sst << "/" << F.Sst4;
}

std::vector<TSpotFigures> FiguresOf(TfrmAliveSpot2& Map) {
  std::vector<TSpotFigures> figures;
  for (int i = 0; i < Map.Spots().Count(); ++i) {
    const TAliveSpotEx& spot = Map.Spots().Item(i);
    figures.push_back({spot.StockID, spot.HasData, spot.ValueDate.load(), spot.Mar, spot.Mar1, spot.Bpr, spot.Bpr4,
                       spot.Sst, spot.Sst4});
  }
  return figures;
}

// The download stores the quotes of a day and the services plug-in reads the
// trade dates again; the map, activated before the download's calculation
// has stored the day's indicators, reads the day without them, and activated
// again after it, it shows what a map opened then shows. It asks for no
// calculation of its own.
TEST_F(FrameOverMarket, ActivatedAfterTheDownloadsCalculationItShowsWhatANewMapShows) {
  ComPtr<FakeCalculateDialog> calculation(new FakeCalculateDialog);
  Host->Offer(IID_Iqx2SimpleIndexCalculateDialog, static_cast<Iqx2SimpleIndexCalculateDialog*>(calculation.get()));
  pulse_test::CalculateAliveSpotIndicators(Quotes.get(), AllStocks());
  Open(true);
  QWidget download;
  download.show();
  Activate(download);

  storeMarket("demo", int(Dates.size()) + 1);
  Tools->Dates = Dates;
  RenewQuotes();
  Activate(*Frame);
  ASSERT_EQ(Dates.back(), Viewed());
  ASSERT_EQ(0, Frame->Spots().DataCount()) << "read before the calculation";

  Activate(download);
  pulse_test::CalculateAliveSpotIndicators(Quotes.get(), AllStocks());  // the download's calculation
  Activate(*Frame);
  TfrmAliveSpot2* across = Frame;
  Frame = TfrmQXBase::Create<TfrmAliveSpot2>();  // opened after the calculation
  Frame->resize(across->size());
  Frame->show();
  Frame->DoInitialize(nullptr);
  Settle();
  const std::vector<TSpotFigures> expected = FiguresOf(*Frame);
  EXPECT_GT(Frame->Spots().DataCount(), Frame->Spots().Count() / 2);
  Frame->BeforeDestruction();
  delete Frame;
  Frame = across;
  EXPECT_EQ(FiguresOf(*Frame), expected);
  EXPECT_EQ(0, calculation->Executed);

  // Later visits read nothing again: the store's records stay as the map
  // read them. A read takes reader services of its own.
  const auto reads = [&] { return std::count(Host->Lookups.begin(), Host->Lookups.end(), IID_IQuoteEnum2); };
  const auto readBefore = reads();
  for (int visit = 0; visit < 2; ++visit) {
    Activate(download);
    Activate(*Frame);
  }
  EXPECT_EQ(reads(), readBefore) << "read again at a later visit";
}

TEST_F(FrameOverMarket, WithoutTheServicesPluginTheFrameStaysEmptyAndSaysSo) {
  Open(false);
  EXPECT_EQ(nullptr, Frame->DateServer());
  EXPECT_EQ(0, Frame->Spots().Count());
  EXPECT_NE(std::find(Log->Lines.begin(), Log->Lines.end(), "活点地图：加载Utils组件失败"), Log->Lines.end());
  Frame->StepDay(true);  // nothing without a date server
  EXPECT_EQ(0, Viewed());
}

TEST_F(FrameOverMarket, UncomputedIndicatorsGiveNoSpots) {
  Open(true);
  EXPECT_EQ(0, Frame->Spots().DataCount());
  EXPECT_TRUE(Frame->DrawList().empty());
}

TEST_F(FrameOverMarket, Screenshot) {
  qxui::setupApplicationFonts(*qApp);
  pulse_test::CalculateAliveSpotIndicators(Quotes.get(), AllStocks());
  Open(true);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Frame));
  Frame->DoAfterShow();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Frame->KlinePane()->Loading(); }, qxtest::kHangGuardMs));
  EXPECT_EQ(0, Frame->ProgressItem()->value());
  EXPECT_EQ(QStringLiteral("读取完成"), Frame->ProgressCaption()->text());
  EXPECT_EQ(0x01054001, Frame->KlinePane()->StockID()) << "the composite index without a current spot";
  EXPECT_EQ(Dates.back(), Frame->KlinePane()->EndDate());
  const QImage shot = Frame->grab().toImage();
  const QString folder = qxtest::screenshotFolder();
  EXPECT_TRUE(shot.save(folder + QStringLiteral("/alive_spot_frame.png")));
  // The map's panel is black; the splitter puts it in the left 70 %.
  const QSize map = Frame->LeftSplitter()->size();
  EXPECT_NEAR(0.7, double(map.width()) / Frame->MainSplitter()->width(), 0.02);

  // The candlestick pane under the space panel: rising (red) and falling
  // (green) candles, and the red label of the viewed date at its right end,
  // placed for the pane's shown size.
  QWidget* bottomRight = Frame->RightSplitter()->widget(1);
  const QRect pane(bottomRight->mapTo(Frame, QPoint(0, 0)), bottomRight->size());
  int rising = 0, falling = 0, labelLeft = pane.right();
  for (int y = pane.top(); y <= pane.bottom(); ++y)
    for (int x = pane.left(); x <= pane.right(); ++x) {
      const QColor c = shot.pixelColor(x, y);
      if (c == Qt::red && y < pane.top() + 16) labelLeft = std::min(labelLeft, x);
      rising += c == Qt::red;
      falling += c == Qt::green;
    }
  EXPECT_GT(rising, 100);
  EXPECT_GT(falling, 100);
  EXPECT_GT(labelLeft, pane.center().x());
}

// The loads run on workers: a second range move while the first load runs
// cancels it, and only the last day is shown.
TEST_F(FrameOverMarket, QuickRangeMovesOnAWorkerShowOnlyTheLastDay) {
  pulse_test::CalculateAliveSpotIndicators(Quotes.get(), AllStocks());
  if (!ThreadTasks) ThreadTasks = std::make_unique<qxtest::TestThreadTasks>();
  Open(true, false);
  EXPECT_TRUE(Frame->Loading());
  Frame->StepDay(false);
  Frame->StepDay(false);
  Settle();
  EXPECT_FALSE(Frame->Loading());
  const int32_t shown = Dates[Dates.size() - 3];
  EXPECT_EQ(shown, Viewed());
  EXPECT_EQ(QStringLiteral("读取完成"), Frame->ProgressCaption()->text());
  EXPECT_GT(Frame->DrawList().size(), 0u);
  for (TAliveSpotEx* spot : Frame->DrawList()) EXPECT_EQ(shown, spot->ValueDate.load());
}

// A frame closed while its day loads on a worker does not wait for it: the
// load ends on its own, and its notification, handed to the main thread
// afterwards, is dropped there.
TEST_F(FrameOverMarket, AFrameClosedDuringItsLoadHearsNothingOfIt) {
  pulse_test::CalculateAliveSpotIndicators(Quotes.get(), AllStocks());
  if (!ThreadTasks) ThreadTasks = std::make_unique<qxtest::TestThreadTasks>();
  Open(true, false);
  const ComPtr<Tqx2UITask> load(Frame->LoadTask());
  ASSERT_NE(nullptr, load.get()) << "the day is loading";
  Frame->BeforeDestruction();
  delete Frame;
  Frame = nullptr;
  Settle();
  EXPECT_EQ(Tqx2UITask::TNotification::OwnerGone, load->Notification());
  EXPECT_TRUE(load->GetIsCanceled() || load->GetIsRunOk()) << load->GetErrorMessage();
}

// Every worker busy (a download and a calculation): a day that still waits
// in the queue is taken back and ended at once when the frame moves to
// another day or closes, instead of waiting for a worker; a new day's load
// takes its place in the queue.
TEST_F(FrameOverMarket, AReDateOrCloseWhileEveryWorkerIsBusyDoesNotWaitForTheQueuedDay) {
  pulse_test::CalculateAliveSpotIndicators(Quotes.get(), AllStocks());
  if (!ThreadTasks) ThreadTasks = std::make_unique<qxtest::TestThreadTasks>();
  Open(true);
  const auto loading = [this](bool Expected) {
    return [=, this](Tqx2UITask&) { EXPECT_EQ(Frame->Loading(), Expected); };
  };
  qxtest::EndTheQueuedLoadWhileEveryWorkerIsBusy(
      *ThreadTasks,
      [this] {
        Frame->StepDay(false);
        return Frame->LoadTask();
      },
      {{"re-dated", [this] { Frame->StepDay(false); }, loading(true)},
       {"closed", [this] { EXPECT_TRUE(Frame->QueryClose(nullptr)); }, loading(false)}});
}

// A stock that traded on the viewed day without computed indicators offers
// the calculation dialog once after the load: missing, it is reported;
// declined, it is not offered again; accepted (it computed them), the day is
// read again with the new values.
TEST_F(FrameOverMarket, TheIndexCalculationIsOfferedOnceUnlessAccepted) {
  struct Case {
    const char* name;
    bool hasDialog;
    bool accept;
  } cases[] = {{"no dialog", false, false}, {"declined", true, false}, {"accepted", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ComPtr<FakeCalculateDialog> dialog(new FakeCalculateDialog);
    dialog->Answer = c.accept;
    dialog->OnAccept = [&] { pulse_test::CalculateAliveSpotIndicators(Quotes.get(), AllStocks()); };
    ComPtr<qxpublic_test::FakeMessageBox> messages(new qxpublic_test::FakeMessageBox);
    Host->Offer(IID_Iqx2MessageBox, static_cast<Iqx2MessageBox*>(messages.get()));
    if (c.hasDialog)
      Host->Offer(IID_Iqx2SimpleIndexCalculateDialog, static_cast<Iqx2SimpleIndexCalculateDialog*>(dialog.get()));
    Open(true);
    EXPECT_EQ(c.hasDialog ? 1 : 0, dialog->Executed);
    const bool reported = std::find(messages->Calls.begin(), messages->Calls.end(),
                                    "Set_Text 创建指标计算对话框出现错误") != messages->Calls.end();
    EXPECT_EQ(!c.hasDialog, reported);
    EXPECT_EQ(c.accept, Frame->Spots().DataCount() > 0);
    Frame->StepDay(false);
    Settle();
    EXPECT_EQ(c.hasDialog ? 1 : 0, dialog->Executed) << "never offered again";
    CloseFrame();
    Host->Services.clear();
  }
}

// The calculation started through the frame's message runs over the stock
// table; its end reloads the day, or says that it failed.
TEST_F(FrameOverMarket, TheCalculationMessagesRunItAndReloadOrReportAFailure) {
  for (const bool withCalculator : {false, true}) {
    SCOPED_TRACE(withCalculator ? "calculator" : "no calculator");
    Host->Offer(IID_Iqx2MessageBox, static_cast<Iqx2MessageBox*>(new qxpublic_test::FakeMessageBox));
    Open(true);
    ASSERT_EQ(0, Frame->Spots().DataCount());
    Host->Offer(IID_IStkIDs, static_cast<IStkIDs*>(new TStkIDsImpl2(Tools->Table)));
    if (withCalculator) {
      Host->Offer(IID_Iqx2CalculatorEnum,
                  static_cast<Iqx2CalculatorEnum*>(new TCalculatorEnum(pulse_test::CalculatorServices(Quotes.get()))));
    }
    qxui::sendMessage(Frame, WM_AS_CALC_START, 0, 0);
    ASSERT_TRUE(QTest::qWaitFor([] { return AliveSpotCalcList == nullptr; }, qxtest::kHangGuardMs));
    QCoreApplication::processEvents();  // the posted end of the calculation
    Settle();
    EXPECT_FALSE(Frame->Loading());
    if (withCalculator) {
      EXPECT_GT(Frame->Spots().DataCount(), Frame->Spots().Count() / 2);
      EXPECT_EQ(QStringLiteral("读取完成"), Frame->ProgressCaption()->text());
    } else {
      EXPECT_EQ(0, Frame->Spots().DataCount());
      EXPECT_EQ(QStringLiteral("计算指标出现故障"), Frame->ProgressCaption()->text());
    }
    CloseFrame();
    Host->Services.clear();
  }
}

// The time panel's share of the height follows a drag of its splitter, and
// later resizes of the frame keep that share; the candlestick pane stays
// level with it.
TEST_F(FrameOverMarket, TheTimePanelKeepsTheShareItWasDraggedTo) {
  Open(false);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Frame));
  QSplitter* left = Frame->LeftSplitter();
  Frame->resize(1200, Frame->height() - left->height() + 402);  // map and time panel: 400 pixels
  QCoreApplication::processEvents();
  ASSERT_EQ(400, left->sizes()[0] + left->sizes()[1]);
  EXPECT_EQ(120, left->sizes()[1]) << "30 % at start";
  QSplitterHandle* handle = left->handle(1);
  const QPoint grip(handle->width() / 2, 1);
  QTest::mousePress(handle, Qt::LeftButton, {}, grip);
  QMouseEvent move(QEvent::MouseMove, QPointF(grip - QPoint(0, 40)), handle->mapToGlobal(QPointF(grip - QPoint(0, 40))),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(handle, &move);
  QTest::mouseRelease(handle, Qt::LeftButton, {}, grip - QPoint(0, 40));
  EXPECT_NEAR(160, left->sizes()[1], 1);
  EXPECT_EQ(40, Frame->TimePanelPercent());
  EXPECT_EQ(left->sizes(), Frame->RightSplitter()->sizes());

  Frame->resize(1200, Frame->height() + 200);
  QCoreApplication::processEvents();
  EXPECT_EQ(240, left->sizes()[1]) << "40 % of 600";
  EXPECT_EQ(left->sizes(), Frame->RightSplitter()->sizes());
}

TEST_F(FrameOverMarket, AMapCaptureReplacesThePaneKeepsItsRangesOverDaysAndTheFrameKeysReachTheMap) {
  pulse_test::CalculateAliveSpotIndicators(Quotes.get(), AllStocks());
  Open(true);
  Frame->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Frame));
  Frame->DoAfterShow();
  TAliveSpotMapView* map = Frame->MapView();
  QTest::keyClick(Frame, Qt::Key_Plus, Qt::KeypadModifier);
  EXPECT_DOUBLE_EQ(1.25, map->Zoom());
  QTest::keyClick(Frame, Qt::Key_Space);
  EXPECT_EQ(1.0, map->Zoom());

  // The upper half of the map.
  const TRect m = map->MapRect();
  pulse_test::Drag(map, {m.Left + 2, m.Top + 2}, {m.Right - 2, (m.Top + m.Bottom) / 2});
  TAliveSpotCaptureArea* area = Frame->CaptureArea();
  ASSERT_TRUE(area->CaptureActive(ckMap));
  const TAliveSpots::TList& captured = Frame->Spots().CapturedSpots();
  ASSERT_FALSE(captured.empty());
  EXPECT_TRUE(area->isVisible());
  EXPECT_FALSE(Frame->KlinePanel()->isVisible());
  EXPECT_EQ(QStringLiteral("股票捕获区：(%1)").arg(captured.size()), area->Caption()->text());
  const auto highestMar = *std::max_element(
      captured.begin(), captured.end(), [](const TAliveSpotEx* a, const TAliveSpotEx* b) { return a->Mar < b->Mar; });
  EXPECT_EQ(highestMar, Frame->CurrentSpot()) << "the list's first node is the current spot";
  pulse_test::Mouse(map, QEvent::MouseMove, captured.back()->Pos, Qt::NoButton);
  EXPECT_FALSE(map->SpotHoverText().isEmpty());
  EXPECT_TRUE(QTest::qWaitFor([&] { return !Frame->KlinePane()->Loading(); }, qxtest::kHangGuardMs));
  const QString folder = qxtest::screenshotFolder();
  EXPECT_TRUE(Frame->grab().save(folder + QStringLiteral("/alive_spot_capture.png")));

  // A day back: the same ranges capture that day's spots.
  const double bprLow = area->State().BprLow, bprHigh = area->State().BprHigh;
  Frame->StepDay(false);
  Settle();
  ASSERT_TRUE(area->CaptureActive(ckMap));
  EXPECT_EQ(QStringLiteral("股票捕获区：(%1)").arg(captured.size()), area->Caption()->text());
  for (const TAliveSpotEx* spot : captured) {
    EXPECT_EQ(Viewed(), spot->ValueDate.load());
    EXPECT_TRUE(bprLow <= spot->Bpr && spot->Bpr <= bprHigh);
  }

  // "清除捕获" brings the pane back with the current spot.
  Frame->SetCurrentSpot(captured.front());
  const int32_t current = captured.front()->StockID;
  area->ClearCapture(7);
  Settle();  // the pane's load
  EXPECT_FALSE(area->isVisible());
  EXPECT_TRUE(Frame->KlinePanel()->isVisible());
  EXPECT_EQ(current, Frame->KlinePane()->StockID());
}

TEST_F(FrameOverMarket, TheQueryToolsChoiceMakesTheCurrentSpotOrMovesToTheDate) {
  pulse_test::CalculateAliveSpotIndicators(Quotes.get(), AllStocks());
  ComPtr<chart_test::FakeQueryTool> tool(new chart_test::FakeQueryTool);
  Host->Offer(IID_Iqx2StandardQueryTool, static_cast<Iqx2StandardQueryTool*>(tool.get()));
  Open(true);
  Tqx2QueryToolControls* controls = Frame->QueryControls();
  ASSERT_EQ(tool.get(), controls->StandardTool());
  EXPECT_EQ(2, controls->Count());  // the stock list and the frame
  TAliveSpotEx* spot = Frame->DrawList().front();
  tool->Stock = spot->StockID;
  controls->OnQueryDone(controls);
  EXPECT_EQ(spot, Frame->CurrentSpot());
  tool->Stock = Stocks.front().id;  // the index has no spot
  controls->OnQueryDone(controls);
  EXPECT_EQ(nullptr, Frame->CurrentSpot());
  tool->Stock = 0;
  tool->Date = Dates[30];
  Frame->QueryToolResult(Frame);  // not the frame's controls: nothing
  EXPECT_EQ(Dates.back(), Viewed());
  controls->OnQueryDone(controls);
  EXPECT_EQ(Dates[30], Viewed());
}

}  // namespace
