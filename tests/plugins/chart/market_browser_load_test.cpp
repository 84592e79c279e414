// The market browser's load over the quote module's own enumerator and
// indicator cache on a small store: two stocks over ten trade dates, A
// suspended on the eighth, B listed on the ninth. The window asks for
// everything through the host: the services plug-in's tools object over the
// same store, and recording stand-ins for settings, dialogs and factories.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>
#include <set>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "platform/ui/frozen_table.h"
#include "plugins/chart/frm_MarketBrowser2.h"
#include "plugins/chart/un_MBColumns.h"
#include "plugins/chart/un_MBLoader.h"
#include "plugins/chart/un_MarketBrowser.h"
#include "plugins/tools/un_qx2toolsImpl.h"
#include "quote/com/COMCacheFactory.h"
#include "quote/com/COMIndexCache.h"
#include "quote/com/COMQuoteEnum.h"
#include "quote/com/COMStockEnum.h"
#include "qx2base/frames/dlg_resGlobal.h"
#include "tests/plugins/chart/browser_host.h"
#include "tests/quote/vantix/io/cache_test_support.h"
#include "tests/fakes/fake_shell.h"
#include "tests/fakes/service_fakes.h"
#include "tests/fakes/close_during_load.h"
#include "tests/fakes/queued_load.h"
#include "tests/fakes/thread_tasks.h"

namespace {

using namespace mb;
using namespace chart_test;
using qxcom::ComPtr;
using VKN::Vantix::IO::DayQuote;

// The plug-in reads the module's packed daily records field by field.
TEST(MarketBrowserRecord, ReadsTheModulesDailyRecord) {
  static_assert(sizeof(DayQuote) == TMBDayQuote::kSize);
  DayQuote q = qxtest::dayQuote(0x1010001, 20240105, 12.5f, 20240104);
  q.open = 11.0f;
  q.state = 4;
  q.TQ = 300.0f;
  q.TotalDR = 0.5f;
  q.prevClose = 12.0f;
  q.tradingDays = 1234;
  const TMBDayQuote read = TMBDayQuote::load(reinterpret_cast<const uint8_t*>(&q));
  EXPECT_EQ(read.StockID, +q.id);
  EXPECT_EQ(read.Date, +q.date);
  EXPECT_EQ(read.Open, +q.open);
  EXPECT_EQ(read.Close, +q.close);
  EXPECT_EQ(read.State, +q.state);
  EXPECT_EQ(read.FloatShares, +q.TQ);
  EXPECT_EQ(read.TotalDR, +q.TotalDR);
  EXPECT_EQ(read.PrevClose, +q.prevClose);
  EXPECT_EQ(read.PrevDate, +q.prevDate);
  EXPECT_EQ(read.TradingDays, +q.tradingDays);
  std::array<uint8_t, TMBDayQuote::kSize> back;
  read.store(back.data());
  EXPECT_EQ(DayQuote::load(back.data()).bytes(), q.bytes()) << "a stored copy keeps every field read";
}

constexpr int32_t kA = 0x1010001, kB = 0x1070002, kIndex = 0x1054001;
const std::vector<int32_t> kDates = {20240102, 20240103, 20240104, 20240105, 20240108,
                                     20240109, 20240110, 20240111, 20240112, 20240115};

class MarketBrowserLoad : public qxtest::QuoteCacheTest {
 protected:
  MarketBrowserLoad() {
    storeStocks({{kA, kDates[0], "a", "600001", "A", 1},
                 {kIndex, kDates[0], "sz", "1A0001", "SZ", 1},
                 {kB, kDates[8], "b", "600002", "B", 1}});
    storeDates(kDates);
    std::vector<DayQuote> records;
    // Trading days count from 0 on the first record; a suspended day adds none.
    uint16_t days = 0;
    for (std::size_t i = 0; i < kDates.size(); ++i) {
      DayQuote a = qxtest::dayQuote(kA, kDates[i], 20.0f + float(i), i ? kDates[i - 1] : 0);
      a.prevClose = 19.0f + float(i);
      if (i == 7) a.state = VKN::Vantix::IO::kDaySuspended;
      if (i > 0 && i != 7) ++days;
      a.tradingDays = days;
      records.push_back(a);
    }
    DayQuote first = qxtest::dayQuote(kB, kDates[8], 8.0f, 0);
    first.state = VKN::Vantix::IO::kDayFirstRecord;
    first.tradingDays = 0;
    DayQuote second = qxtest::dayQuote(kB, kDates[9], 9.0f, kDates[8]);
    second.tradingDays = 1;
    records.push_back(first);
    records.push_back(second);
    // The composite index's records give the module's trade dates.
    for (std::size_t i = 0; i < kDates.size(); ++i)
      records.push_back(qxtest::dayQuote(kIndex, kDates[i], 3000.0f, i ? kDates[i - 1] : 0));
    storeQuotes(records);
    quotes = ComPtr<IQuoteEnum2>(new VKN::COM::CQuoteEnum1_2());
    indexCache = ComPtr<Iqx2IndexCache>(new VKN::COM::CIndexCache());
    items.Add(kA, 0);
    items.Add(kB, 1);
  }

  void putCommon(int32_t stock, int32_t date, float moneyFlow) {
    std::vector<uint8_t> value(33);
    std::memcpy(value.data() + 13, &moneyFlow, 4);
    indexCache->GetValues5(stock, date, indexCache->RegisterPackName("VKN.INDEX.PACK.COMMON"), value.data(), 33);
  }

  bool load(std::size_t browseIndex, Iqx2IndexFactory2* factory = nullptr) {
    TMBLoader loader({quotes, {}, indexCache, {}, ComPtr<Iqx2IndexFactory2>(factory)});
    const bool done =
        loader.Load(items, kDates, int32_t(browseIndex), {[this](int p) { progress.push_back(p); }, {}, {}});
    missing = loader.ValuesMissing();
    return done;
  }

  ComPtr<IQuoteEnum2> quotes;
  ComPtr<Iqx2IndexCache> indexCache;
  TMBDataCollection items;
  std::vector<int> progress;
  bool missing = false;
};

TEST_F(MarketBrowserLoad, QuotesRisesAndPackValuesOfTheLastDate) {
  putCommon(kA, kDates[9], 0.5f);
  putCommon(kA, kDates[8], 0.25f);
  ASSERT_TRUE(load(9));
  const TMBDataItem& a = *items.Items(0);
  EXPECT_EQ(MBColumnText(a, TMBColumn::Close), "29.00");
  // Three trading days back over the suspended day: 20240110; five: 20240105; twenty: the first record.
  EXPECT_NEAR(a.Rise(0).value_or(NAN), (29.0 / 25 - 1) * 100, 1e-4);
  EXPECT_NEAR(a.Rise(1).value_or(NAN), (29.0 / 23 - 1) * 100, 1e-4);
  EXPECT_NEAR(a.Rise(2).value_or(NAN), (29.0 / 20 - 1) * 100, 1e-4);
  EXPECT_EQ(MBColumnText(a, TMBColumn::MFChanged), "2500.0");
  EXPECT_FALSE(a.Magic());
  EXPECT_TRUE(missing) << "MAGIC is not in the cache";

  // B has one earlier record: its rises all reach it.
  const TMBDataItem& b = *items.Items(1);
  EXPECT_NEAR(b.Rise(0).value_or(NAN), 12.5, 1e-4);
  EXPECT_NEAR(b.Rise(2).value_or(NAN), 12.5, 1e-4);

  EXPECT_GT(progress.front(), 0);
  EXPECT_EQ(progress.back(), 100);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
}

TEST_F(MarketBrowserLoad, SuspendedAndFirstRecordDays) {
  ASSERT_TRUE(load(7));
  EXPECT_FALSE(items.Items(0)->DayQuote()) << "suspended on the browse date: code and name only";
  items.ClearAll();
  ASSERT_TRUE(load(8));
  const TMBDataItem& b = *items.Items(1);
  ASSERT_TRUE(b.DayQuote());
  EXPECT_FALSE(MBColumnValue(b, TMBColumn::Markup));
  EXPECT_FALSE(b.Rise(0)) << "no earlier record";
  EXPECT_FALSE(b.Common()) << "no COMMON for a first record";
}

// What a load asks the index factory to calculate: the browse date's COMMON
// and MAGIC from where the cache ends, the cost distribution of that day
// and, when absent too, of the previous one (which the next load reads); a
// first record asks for no COMMON or MAGIC and has no previous day, and a
// suspended previous day is never calculated, so never asked for.
TEST_F(MarketBrowserLoad, MissingValuesAreAskedOfTheIndexFactory) {
  putCommon(kA, kDates[9], 0.5f);
  ComPtr<RecordingIndexFactory> factory(new RecordingIndexFactory);
  ASSERT_TRUE(load(9, factory.get()));
  const std::string a = std::to_string(kA), b = std::to_string(kB), day = std::to_string(kDates[9]),
                    before = std::to_string(kDates[8]);
  const std::string cost = "CalculateRange VKN.INDEX.PACK.COSTDISTRIBUTION.3 ";
  EXPECT_EQ(factory->Calls, (std::vector<std::string>{
                                "CalculateRange VKN.INDEX.PACK.MAGIC " + a + " " + day + " 0",
                                cost + a + " " + day + " " + day,
                                cost + a + " " + before + " " + before,
                                cost + a + " " + day + " " + day,
                                "CalculateRange VKN.INDEX.PACK.COMMON " + b + " " + day + " 0",
                                "CalculateRange VKN.INDEX.PACK.MAGIC " + b + " " + day + " 0",
                                cost + b + " " + day + " " + day,
                                cost + b + " " + before + " " + before,
                                cost + b + " " + day + " " + day,
                            }));
  factory->Calls.clear();
  items.ClearAll();
  ASSERT_TRUE(load(8, factory.get()));
  for (const std::string& call : factory->Calls) {
    EXPECT_EQ(call.find("CalculateRange VKN.INDEX.PACK.COMMON " + b), std::string::npos) << call;
    EXPECT_NE(call, cost + b + " 0 0");
    EXPECT_EQ(call.find(cost + a + " " + std::to_string(kDates[7])), std::string::npos) << call;
  }
}

TEST_F(MarketBrowserLoad, CancelStopsBetweenStocks) {
  TMBLoader loader({quotes, {}, indexCache, {}, {}});
  int asked = 0;
  EXPECT_FALSE(loader.Load(items, kDates, 9, {{}, [&] { return ++asked == 2; }, {}}));
  EXPECT_TRUE(items.Items(0)->DayQuote());
  EXPECT_FALSE(items.Items(1)->DayQuote());
}

using qxpublic_test::FakeKlineFactory;
using qxpublic_test::FakeMessageBox;
using qxpublic_test::FakeNewBoard;

// The window as the plug-in opens it, over the host.
class MarketBrowserWindowOverHost : public MarketBrowserLoad {
 protected:
  MarketBrowserWindowOverHost() {
    GetResourceDialog();
    AnswerWithQuoteModule(*host);
    tools = ComPtr<Tqx2toolsImpl>(new Tqx2toolsImpl(site));
    tools->StartLoading();
    host->AnswerWith<Iqx2tools>(IID_Iqx2tools, tools);
    host->AnswerWith<Iqx2UserInfoFactory>(IID_Iqx2UserInfoFactory, settings);
    host->AnswerWith<Iqx2MessageBox>(IID_Iqx2MessageBox, hint);
    host->AnswerWith<Iqx2KlineFrameFactory>(IID_Iqx2KlineFrameFactory, kline);
    host->AnswerWith<Iqx2CreateNewBoard>(IID_Iqx2CreateNewBoard, board);
    host->AnswerWith<Iqx2SimpleIndexCalculateDialog>(IID_Iqx2SimpleIndexCalculateDialog, simpleDialog);
  }
  ~MarketBrowserWindowOverHost() override { delete frame; }

  TfrmMB2* open() {
    frame = TfrmQXBase::Create<TfrmMB2>();
    frame->DoInitialize(nullptr);
    frame->show();
    return frame;
  }
  // Destroys the window as the main window does: its settings are stored.
  void close() {
    frame->QueryClose(nullptr);
    frame->BeforeDestruction();
    delete frame;
    frame = nullptr;
  }
  QString cell(int row, TMBColumn column) const { return frame->Proxy()->index(row, int(column)).data().toString(); }
  std::vector<std::string> hintTexts() const {
    std::vector<std::string> texts;
    for (const std::string& call : hint->Calls)
      if (call.starts_with("Set_Text ")) texts.push_back(call.substr(9));
    return texts;
  }

  ComPtr<TestHost> host{new TestHost};
  PluginBinding binding{host.get()};
  ToolsSite site{*host};
  ComPtr<Tqx2toolsImpl> tools;
  ComPtr<MemoryUserInfoFactory> settings{new MemoryUserInfoFactory};
  ComPtr<FakeMessageBox> hint{new FakeMessageBox};
  ComPtr<FakeKlineFactory> kline{new FakeKlineFactory};
  ComPtr<FakeNewBoard> board{new FakeNewBoard};
  ComPtr<FakeSimpleCalculateDialog> simpleDialog{new FakeSimpleCalculateDialog};
  TfrmMB2* frame = nullptr;
};

TEST_F(MarketBrowserWindowOverHost, OpensOnTheLastTradeDateWithTheListedKinds) {
  open();
  EXPECT_EQ(frame->BrowseDate(), kDates.back());
  ASSERT_EQ(frame->Proxy()->rowCount(), 2) << "the index takes no row";
  EXPECT_EQ(cell(0, TMBColumn::Close), "29.00");
  EXPECT_EQ(cell(1, TMBColumn::Code), "600002");
  EXPECT_EQ(frame->Get_Title(), "行情浏览[2024-01-15]");
  EXPECT_TRUE(hintTexts().empty());
}

TEST_F(MarketBrowserWindowOverHost, PreviousAndNextDayReload) {
  open();
  frame->DateServer()->MoveRange(-2);
  EXPECT_EQ(frame->BrowseDate(), kDates[7]);
  EXPECT_EQ(cell(0, TMBColumn::Close), "") << "A is suspended on 20240111";
  EXPECT_EQ(cell(0, TMBColumn::Code), "600001");
  frame->DateServer()->MoveRange(1);
  EXPECT_EQ(cell(0, TMBColumn::Close), "28.00");
  EXPECT_TRUE(cell(1, TMBColumn::Markup).isEmpty()) << "B's first record";
  QTest::keyClick(frame->Grid(), Qt::Key_F5);
  EXPECT_EQ(cell(0, TMBColumn::Close), "28.00");
}

// A download of a later day while the window is open (the user in the
// download dialog): the services plug-in reads the trade dates again, as
// after every download. Activated again, a window on the newest day moves to
// the new day and one on an earlier day stays there, both over what the
// store holds now.
TEST_F(MarketBrowserWindowOverHost, ActivatedAfterADownloadItShowsTheStoreAsItIsNow) {
  const struct {
    const char* Window;
    int Back;  // days before the newest it browses
    int32_t NewDay;
    int32_t Expected;
    const char* CloseOfA;
  } cases[] = {{"on the newest day", 0, 20240116, 20240116, "40.00"},
               {"on an earlier day", 2, 20240117, kDates[8], "28.00"}};
  std::vector<int32_t> dates = kDates;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Window);
    open();
    frame->DateServer()->MoveRange(-c.Back);
    QWidget dialog;
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    storeQuotes({qxtest::dayQuote(kA, c.NewDay, 40.0f, dates.back()),
                 qxtest::dayQuote(kIndex, c.NewDay, 3000.0f, dates.back())});
    dates.push_back(c.NewDay);
    storeDates(dates);
    ASSERT_EQ(tools->RefreshTradeDates(VARIANT_TRUE), S_OK);

    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !frame->Loading(); }, qxtest::kHangGuardMs));
    EXPECT_EQ(frame->BrowseDate(), c.Expected);
    EXPECT_EQ(cell(0, TMBColumn::Close).toStdString(), c.CloseOfA);
    close();
  }
}

// A download of a later day for A while the window is open on the newest
// day with every value of its day (the user in the download dialog): the
// download stores the quotes and the services plug-in reads the trade dates
// again, then the download's calculation stores the day's values. The
// download asks for that calculation: the window asks for none (neither the
// simple dialog nor, over the module's index factory, the full one with its
// requests). With the thread-task switch on, its loads run on workers.
class MarketBrowserAcrossADownload : public MarketBrowserWindowOverHost, public ::testing::WithParamInterface<bool> {
 protected:
  static constexpr int32_t kNewDay = 20240116;

  MarketBrowserAcrossADownload() {
    if (GetParam()) {
      host->AnswerWith<Iqx2IndexFactory2>(IID_Iqx2IndexFactory2,
                                          ComPtr<RecordingIndexFactory>(new RecordingIndexFactory));
      host->AnswerWith<Iqx2IndexCalculateDialog>(IID_Iqx2IndexCalculateDialog, full);
    }
    if (threads)
      host->AnswerWith<Iqx2ThreadTaskManager>(IID_Iqx2ThreadTaskManager,
                                              ComPtr<TThreadTaskManager>(&threads->manager()));
    storeCalculated({kA, kB}, {kDates[8], kDates[9]});
  }
  ~MarketBrowserAcrossADownload() override {
    if (frame) close();  // before the workers stop
  }

  // The three packs' values of the stocks on the days, written back to the
  // store as a calculation writes them (the cache writes them back when it goes).
  static void storeCalculated(const std::vector<int32_t>& Stocks, const std::vector<int32_t>& Days) {
    ComPtr<Iqx2IndexCache> calculated(new VKN::COM::CIndexCache());
    for (const int32_t stock : Stocks)
      for (const int32_t day : Days)
        for (const auto& [pack, size] :
             {std::pair{kCommonPackName.Utf8, std::size_t(33)}, std::pair{kMagicPackName.Utf8, std::size_t(40)},
              std::pair{kCostDistributionPackName.Utf8, TMBCostDist::kSize}}) {
          const std::vector<uint8_t> value(size, 0x3F);
          calculated->GetValues5(stock, day, calculated->RegisterPackName(pack), value.data(), int32_t(size));
        }
  }
  // The window activated (its load, if any, ended).
  void activate(QWidget& Window) {
    Window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Window));
    settle();
  }
  void settle() {
    if (threads) {
      ASSERT_TRUE(threads->Settle());
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return !frame->Loading(); }, qxtest::kHangGuardMs));
  }
  // The quotes of the new day stored and the trade dates read again.
  void storeTheNewDay() {
    storeQuotes({qxtest::dayQuote(kA, kNewDay, 40.0f, kDates.back()),
                 qxtest::dayQuote(kIndex, kNewDay, 3000.0f, kDates.back())});
    std::vector<int32_t> dates = kDates;
    dates.push_back(kNewDay);
    storeDates(dates);
    ASSERT_EQ(tools->RefreshTradeDates(VARIANT_TRUE), S_OK);
  }
  int offered() const { return simpleDialog->Executed + int(std::ranges::count(full->Calls, "Execute")); }
  // Every cell of every row, in the rows' order.
  std::vector<std::vector<std::string>> cells() const {
    std::vector<std::vector<std::string>> rows;
    const mb::TMBGridModel& model = *frame->Model();
    for (int row = 0; row < model.rowCount(); ++row) {
      rows.emplace_back();
      for (int column = 0; column < model.columnCount(); ++column)
        rows.back().push_back(model.index(row, column).data().toString().toStdString());
    }
    return rows;
  }

  ComPtr<FakeCalculateDialog> full{new FakeCalculateDialog};
  QWidget download;
  // Last, so that its workers stop first (the windows are gone by then).
  std::unique_ptr<qxtest::TestThreadTasks> threads = qxtest::ThreadTasksIfWanted();
};

// Activated again before the calculation has stored anything, the window
// reads the new day and asks for no calculation.
TEST_P(MarketBrowserAcrossADownload, ItsReloadAsksNoCalculation) {
  open();
  settle();
  ASSERT_EQ(offered(), 0) << "every value of the day there";
  download.show();
  activate(download);
  storeTheNewDay();

  activate(*frame);
  ASSERT_EQ(frame->BrowseDate(), kNewDay);
  EXPECT_EQ(offered(), 0);
}

// Activated between the store of the quotes and the calculation, the window
// reads the day without its values; activated again after the calculation,
// it shows what a window opened then shows.
TEST_P(MarketBrowserAcrossADownload, ActivatedAfterTheCalculationItShowsWhatANewWindowShows) {
  open();
  settle();
  download.show();
  activate(download);
  storeTheNewDay();
  activate(*frame);
  ASSERT_EQ(frame->BrowseDate(), kNewDay);
  ASSERT_EQ(cell(0, TMBColumn::MF), "") << "read before the calculation";

  activate(download);
  storeCalculated({kA}, {kNewDay});  // the download's calculation
  activate(*frame);
  TfrmMB2* across = frame;
  open();  // opened after the calculation
  settle();
  const auto expected = cells();
  EXPECT_NE(cell(0, TMBColumn::MF), "");
  close();
  frame = across;
  EXPECT_EQ(cells(), expected);
  EXPECT_EQ(offered(), 0);

  // Later visits read nothing again: the store's records stay as the window read them.
  const QSignalSpy reads(frame->Model(), &QAbstractItemModel::modelReset);
  for (int visit = 0; visit < 2; ++visit) {
    activate(download);
    activate(*frame);
  }
  EXPECT_EQ(reads.count(), 0) << "read again at a later visit";
}

// A window on an earlier day stays there across the download. The
// download's calculation reaches the download's last day only: the full
// dialog is offered again for the earlier day's missing values, as a dialog
// that ended without OK is; the simple one, which the download showed, is
// not.
TEST_P(MarketBrowserAcrossADownload, OnAnEarlierDayItsReloadOffersTheFullDialogAsBefore) {
  open();
  settle();
  ASSERT_EQ(S_OK, frame->DateServer()->MoveRange(-3));
  settle();
  ASSERT_EQ(frame->BrowseDate(), kDates[6]);
  const int before = offered();
  ASSERT_EQ(before, 1) << "A's values of that day are missing";
  download.show();
  activate(download);
  storeTheNewDay();

  activate(*frame);
  ASSERT_EQ(frame->BrowseDate(), kDates[6]);
  EXPECT_EQ(offered(), before + (GetParam() ? 1 : 0));
}

INSTANTIATE_TEST_SUITE_P(MarketBrowserWindowOverHost, MarketBrowserAcrossADownload, ::testing::Bool(),
                         [](const auto& Info) { return std::string(Info.param ? "FullDialog" : "SimpleDialog"); });

TEST_F(MarketBrowserWindowOverHost, SetStocksShowsTheKnownIdsInListOrder) {
  open();
  frame->SetStocks("自选", {kB, 0x1019999, kA});
  ASSERT_EQ(frame->Proxy()->rowCount(), 2) << "no row for an unknown id";
  EXPECT_EQ(cell(0, TMBColumn::Code), "600002");
  EXPECT_EQ(cell(1, TMBColumn::Close), "29.00") << "loaded";
  EXPECT_EQ(frame->Get_Caption(), "行情浏览——自选");
  frame->ShowAllStocks();
  EXPECT_EQ(frame->Get_Caption(), "行情浏览");
  EXPECT_EQ(cell(0, TMBColumn::Code), "600001");
}

TEST_F(MarketBrowserWindowOverHost, FactoryQueueFillsTheNewWindow) {
  ComPtr<Tqx2MarketBrowserFactoryImpl> factory(new Tqx2MarketBrowserFactoryImpl);
  for (int32_t id : {kB, kA, kB}) factory->AddStock(id);
  // Without a main window no frame is made, and the queue stays.
  IqxFrame* made = reinterpret_cast<IqxFrame*>(1);
  EXPECT_EQ(factory->CreateFrame(20240105, &made), S_OK);
  EXPECT_EQ(made, nullptr);
  EXPECT_EQ(*factory->QueuedStocks(), (std::vector<int32_t>{kA, kB}));
  EXPECT_EQ(factory->Clear(), S_OK);
  EXPECT_TRUE(factory->QueuedStocks()->empty());
}

// A day chosen in the keyboard query on another page, or another view's
// date, opens the browser on that trade date; a day without trading on the
// trade date before it; no date, or the latest-date mark, on the last.
TEST_F(MarketBrowserWindowOverHost, TheFactorysDateIsTheBrowseDate) {
  const ComPtr<FakeShell> shell(new FakeShell);
  host->AnswerWith<Iqxshell>(IID_Iqxshell, shell);
  struct Case {
    int32_t Given, Browsed;
    const char* Close;  // A's close on the browse date
  };
  const Case cases[] = {{kDates[3], kDates[3], "23.00"},
                        {20240107, kDates[3], "23.00"},  // a Sunday
                        {kDates.back(), kDates.back(), "29.00"},
                        {0, kDates.back(), "29.00"},
                        {99999999, kDates.back(), "29.00"}};
  for (const Case& c : cases) {
    ComPtr<Tqx2MarketBrowserFactoryImpl> factory(new Tqx2MarketBrowserFactoryImpl);
    ComPtr<IqxFrame> made;
    ASSERT_EQ(factory->CreateFrame(c.Given, made.put()), S_OK);
    ASSERT_TRUE(made);
    ASSERT_EQ(made->DoInitialize(), S_OK) << "as the main window does with a new page";
    intptr_t control = 0;
    made->Get_DControl(&control);
    auto* browser = dynamic_cast<TfrmMB2*>(reinterpret_cast<QWidget*>(control));
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->BrowseDate(), c.Browsed) << c.Given;
    EXPECT_EQ(browser->Proxy()->index(0, int(TMBColumn::Close)).data().toString().toStdString(), c.Close) << c.Given;
    browser->QueryClose(nullptr);
    browser->BeforeDestruction();
    // The page goes with the main window's references.
    shell->Manager->Added.clear();
    shell->Manager->Activated.clear();
    shell->Manager->Updated.clear();
  }
}

// A date chosen in the keyboard query reaches the factory (a new one for each
// query, as the host hands it out) without stocks: when a browser of every
// stock shows the trade date it leads to, that page comes to the front; any
// other date, or a date given with stocks, opens a new page.
TEST_F(MarketBrowserWindowOverHost, ADateAlreadyShownBringsItsPageToTheFront) {
  const ComPtr<FakeShell> shell(new FakeShell);
  host->AnswerWith<Iqxshell>(IID_Iqxshell, shell);
  FakeFrameManager& pages = *shell->Manager;
  const auto browserOf = [](IqxFrame* page) {
    intptr_t control = 0;
    page->Get_DControl(&control);
    return dynamic_cast<TfrmMB2*>(reinterpret_cast<QWidget*>(control));
  };
  struct Case {
    const char* what;
    int32_t Date;
    std::vector<int32_t> Stocks;
    int Page;  // the page shown: its place among the pages
  };
  const Case cases[] = {{"a first date", kDates[3], {}, 0},
                        {"the same date", kDates[3], {}, 0},
                        {"another date", kDates[5], {}, 1},
                        {"a Sunday, after the first date", 20240107, {}, 0},
                        {"the first date with a list of stocks", kDates[3], {kA}, 2},
                        {"the first date again", kDates[3], {}, 0},
                        {"the latest date", 99999999, {}, 3},
                        {"the latest date again", 0, {}, 3}};
  const auto query = [&](int32_t date, const std::vector<int32_t>& stocks) {
    ComPtr<Tqx2MarketBrowserFactoryImpl> factory(new Tqx2MarketBrowserFactoryImpl);
    for (int32_t id : stocks) factory->AddStock(id);
    const std::size_t before = pages.Added.size();
    ComPtr<IqxFrame> shown;
    EXPECT_EQ(factory->CreateFrame(date, shown.put()), S_OK);
    if (shown && pages.Added.size() > before) shown->DoInitialize();  // as the main window does with a new page
    return shown;
  };
  for (const Case& c : cases) {
    const ComPtr<IqxFrame> shown = query(c.Date, c.Stocks);
    ASSERT_TRUE(shown) << c.what;
    ASSERT_LT(std::size_t(c.Page), pages.Added.size()) << c.what;
    EXPECT_EQ(pages.Added[std::size_t(c.Page)].get(), shown.get()) << c.what;
    EXPECT_EQ(pages.Activated.back().get(), shown.get()) << c.what << ": in front";
  }
  EXPECT_EQ(4u, pages.Added.size());
  // A page moved on to another date no longer shows the first date.
  browserOf(pages.Added[0].get())->DateServer()->MoveRange(1);
  query(kDates[3], {});
  EXPECT_EQ(5u, pages.Added.size());

  for (const auto& page : pages.Added) {
    TfrmMB2* browser = browserOf(page.get());
    browser->QueryClose(nullptr);
    browser->BeforeDestruction();
  }
  pages.Added.clear();
  pages.Activated.clear();
  pages.Updated.clear();
}

TEST_F(MarketBrowserWindowOverHost, MissingValuesOfferTheSimpleDialogOncePerWindow) {
  open();
  EXPECT_EQ(simpleDialog->Executed, 1) << "MAGIC and the cost distribution are missing";
  QTest::keyClick(frame->Grid(), Qt::Key_F5);
  EXPECT_EQ(simpleDialog->Executed, 1);
  // The toolbar's 指标计算 runs it again; OK reloads.
  simpleDialog->Answer = true;
  frame->CalculateIndexes();
  EXPECT_EQ(simpleDialog->Executed, 2);

  host->Forget(IID_Iqx2SimpleIndexCalculateDialog);
  frame->CalculateIndexes();
  EXPECT_EQ(hintTexts().back(), "创建指标计算对话框出现错误");
}

TEST_F(MarketBrowserWindowOverHost, PendingRequestsOfferTheFullDialogOncePerBrowseDate) {
  ComPtr<RecordingIndexFactory> factory(new RecordingIndexFactory);
  ComPtr<FakeCalculateDialog> dialog(new FakeCalculateDialog);
  host->AnswerWith<Iqx2IndexFactory2>(IID_Iqx2IndexFactory2, factory);
  host->AnswerWith<Iqx2IndexCalculateDialog>(IID_Iqx2IndexCalculateDialog, dialog);
  dialog->Answer = true;  // OK reloads, and the date is not offered again
  open();
  EXPECT_EQ(dialog->Calls, (std::vector<std::string>{"Set_IndexFactory", "Execute"}));
  QTest::keyClick(frame->Grid(), Qt::Key_F5);
  EXPECT_EQ(dialog->Calls.size(), 2u);
  frame->DateServer()->MoveRange(-1);
  EXPECT_EQ(dialog->Calls.size(), 4u) << "another browse date";
  EXPECT_EQ(simpleDialog->Executed, 0);
}

TEST_F(MarketBrowserWindowOverHost, AFailedLoadShowsItsMessage) {
  host->Forget(IID_Iqx2IndexCache);
  open();
  EXPECT_EQ(hintTexts(), std::vector<std::string>{"读取行情数据出现意外错误。"});
  EXPECT_FALSE(frame->Loading());
  EXPECT_EQ(cell(0, TMBColumn::Close), "");
}

// A window destroyed while its first load runs on a worker (thread-task
// switch on), without QueryClose's wait, never hears of that load: no
// message; without the switch the load has run at once.
TEST_F(MarketBrowserWindowOverHost, AWindowClosedDuringItsLoadNeverHearsOfIt) {
  const std::unique_ptr<qxtest::TestThreadTasks> threadTasks = qxtest::ThreadTasksIfWanted();
  qxtest::LoadGate gate;
  if (threadTasks) {
    host->AnswerWith<Iqx2ThreadTaskManager>(IID_Iqx2ThreadTaskManager,
                                            ComPtr<TThreadTaskManager>(&threadTasks->manager()));
    host->AnswerWith<Iqx2CacheFactory>(IID_Iqx2CacheFactory, ComPtr<GatedCacheFactory>(new GatedCacheFactory(gate)));
  }
  open();
  if (!threadTasks) {
    EXPECT_FALSE(frame->Loading()) << "loaded at once";
    EXPECT_NE(cell(0, TMBColumn::Close), "");
    close();
    EXPECT_TRUE(hintTexts().empty());
    return;
  }
  qxtest::CloseWhileTheLoadWaits(frame->LoadTask(), gate, *threadTasks, [&] {
    frame->BeforeDestruction();  // cancels the load
    delete frame;
    frame = nullptr;
  });
  EXPECT_TRUE(hintTexts().empty());
}

// Every worker busy (a download and a calculation): a window closed while
// its load still waits in the queue takes the load back and ends it at once,
// instead of waiting (up to ten seconds) for a worker.
TEST_F(MarketBrowserWindowOverHost, ClosedWhileEveryWorkerIsBusyItDoesNotWaitForTheQueuedLoad) {
  qxtest::TestThreadTasks threads;
  host->AnswerWith<Iqx2ThreadTaskManager>(IID_Iqx2ThreadTaskManager, ComPtr<TThreadTaskManager>(&threads.manager()));
  qxtest::EndTheQueuedLoadWhileEveryWorkerIsBusy(threads,
                                                 [this] {
                                                   open();
                                                   return frame->LoadTask();
                                                 },
                                                 {{"closed", [this] { close(); }}});
  EXPECT_TRUE(hintTexts().empty());
}

// A list picked while the window waits for the load in flight (its first,
// held on a worker) to end before it shows the list picked before it: the
// last pick wins. The rows, the caption and the load that follows are the
// last list's.
TEST_F(MarketBrowserWindowOverHost, AListPickedDuringTheWaitOfTheLastPickWins) {
  qxtest::TestThreadTasks threads;
  host->AnswerWith<Iqx2ThreadTaskManager>(IID_Iqx2ThreadTaskManager, ComPtr<TThreadTaskManager>(&threads.manager()));
  const auto list = [this](const char* title, std::vector<int32_t> stocks) {
    return [=, this] { frame->SetStocks(title, stocks); };
  };
  const auto everyStock = [this] { frame->ShowAllStocks(); };
  struct Case {
    const char* name;
    std::function<void()> pick, pickDuringTheWait;
    std::string caption;
    std::vector<std::string> codes;  // of the rows, with their closes loaded
    bool allStocks;
  };
  const Case cases[] = {
      {"a list, then another", list("板块", {kA, kB}), list("自选", {kB}), "行情浏览——自选", {"600002"}, false},
      {"a list, then every stock", list("自选", {kB}), everyStock, "行情浏览", {"600001", "600002"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qxtest::LoadGate gate;
    host->AnswerWith<Iqx2CacheFactory>(IID_Iqx2CacheFactory, ComPtr<GatedCacheFactory>(new GatedCacheFactory(gate)));
    open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.Reached(); }, qxtest::kHangGuardMs));
    QTimer::singleShot(0, frame, [&] {
      gate.Open();
      c.pickDuringTheWait();
    });
    c.pick();
    ASSERT_TRUE(threads.Settle());
    EXPECT_FALSE(frame->Loading());
    EXPECT_EQ(frame->Get_Caption().toStdString(), c.caption);
    EXPECT_EQ(frame->ShowsAllStocks(), c.allStocks);
    std::vector<std::string> codes;
    for (int row = 0; row < frame->Proxy()->rowCount(); ++row) {
      codes.push_back(cell(row, TMBColumn::Code).toStdString());
      EXPECT_NE(cell(row, TMBColumn::Close), "") << "loaded";
    }
    EXPECT_EQ(codes, c.codes);
    close();
    ASSERT_TRUE(threads.Settle());
  }
}

TEST(MarketBrowserWithoutTools, SaysSoAndShowsNoRows) {
  GetResourceDialog();
  ComPtr<TestHost> host(new TestHost);
  ComPtr<FakeMessageBox> hint(new FakeMessageBox);
  host->AnswerWith<Iqx2MessageBox>(IID_Iqx2MessageBox, hint);
  PluginBinding binding(host.get());
  auto* frame = TfrmQXBase::Create<TfrmMB2>();
  EXPECT_NE(std::find(hint->Calls.begin(), hint->Calls.end(), "Set_Text 内部错误：找不到Utils组件"), hint->Calls.end());
  EXPECT_EQ(frame->Proxy()->rowCount(), 0);
  delete frame;
}

TEST_F(MarketBrowserWindowOverHost, SettingsKeepTheLayoutAndCaptionMode) {
  open();
  frame->SetCaptionMode(TMBCaptionMode::Both);
  frame->Grid()->setColumnHidden(int(TMBColumn::MF), true);
  frame->Grid()->setColumnWidth(int(TMBColumn::Close), 150);
  close();
  auto& section = settings->Sections["MarketBrowser"];
  ASSERT_TRUE(section);
  EXPECT_EQ(section->Values["ColumnName"].toInt(), 2);
  EXPECT_FALSE(section->Values["Viewer"].toByteArray().isEmpty());

  open();
  EXPECT_TRUE(frame->Grid()->isColumnHidden(int(TMBColumn::MF)));
  EXPECT_EQ(frame->Grid()->columnWidth(int(TMBColumn::Close)), 150);
  EXPECT_EQ(frame->Model()->CaptionMode(), TMBCaptionMode::Both);
  close();

  // A damaged layout gives the default one.
  section->Values["Viewer"] = QByteArray("QMB1 damaged");
  open();
  EXPECT_FALSE(frame->Grid()->isColumnHidden(int(TMBColumn::MF)));
}

TEST_F(MarketBrowserWindowOverHost, OpenKlineBrowsesEveryRowInViewOrder) {
  open();
  const QTableView* grid = frame->Grid();
  const QRect second = grid->visualRect(frame->Proxy()->index(1, int(TMBColumn::Close)));
  QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, second.center());
  QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, second.center());
  EXPECT_EQ(kline->Calls, (std::vector<std::string>{"AddStock " + std::to_string(kA), "AddStock " + std::to_string(kB),
                                                    "CreateFrame 20240115 " + std::to_string(kB)}));
}

// The column query "数据列": every data column once, found by name, pinyin
// initials or key; the query tool's choice of a column, a stock or a date.
TEST_F(MarketBrowserWindowOverHost, ColumnQueryAndTheQueryToolsChoice) {
  ComPtr<FakeQueryTool> tool(new FakeQueryTool);
  host->AnswerWith<Iqx2StandardQueryTool>(IID_Iqx2StandardQueryTool, tool);
  open();
  TSimpleTextQueryToolProcessor* query = frame->ColumnQuery();
  ASSERT_EQ(tool->Processors.size(), 1u);
  EXPECT_EQ(tool->Processors[0].second, 2147483647);
  int32_t count = 0;
  query->GetCount(&count);
  EXPECT_EQ(count, 0);
  std::set<int> columns;
  for (const TMBQueryItem& item : MBQueryItems()) columns.insert(int(item.Column));
  EXPECT_EQ(columns.size(), std::size_t(kMBColumnCount - kMBInfoColumnCount)) << "each data column once";

  struct Case {
    const char16_t* typed;
    const char* first;
  };
  for (const Case& c :
       {Case{u"spj", "收盘价[close]"}, Case{u"VKN_BIAS(8", "成本乖离[VKN_BIAS](8_21)"}, Case{u"获利", "获利盘"}}) {
    VARIANT_BOOL found = VARIANT_FALSE;
    query->Query(qxcom::WideString(c.typed).get(), &found);
    BSTR first = nullptr;
    ASSERT_EQ(query->GetItemText(0, &first), S_OK) << c.first;
    EXPECT_EQ(qxcom::WideString::attach(first).toUtf8(), c.first);
  }

  // A hidden column chosen: shown first in the data band.
  VARIANT_BOOL found = VARIANT_FALSE;
  query->Query(qxcom::WideString(u"DR").get(), &found);
  tool->Chosen = query;
  tool->Index = 0;
  BSTR chosen = nullptr;
  query->GetItemText(0, &chosen);
  ASSERT_EQ(qxcom::WideString::attach(chosen).toUtf8(), "除权系数[DR]");
  frame->QueryToolChosen();
  EXPECT_FALSE(frame->Grid()->isColumnHidden(int(TMBColumn::DR)));
  EXPECT_EQ(frame->Grid()->horizontalHeader()->visualIndex(int(TMBColumn::DR)), kMBInfoColumnCount);
  EXPECT_EQ(frame->Grid()->currentIndex().column(), int(TMBColumn::DR));

  tool->Chosen = nullptr;
  tool->Stock = kB;
  frame->QueryToolChosen();
  EXPECT_EQ(frame->Grid()->currentIndex().row(), 1);
  EXPECT_EQ(frame->SelectedStocks(), std::vector<int32_t>{kB});

  tool->Stock = 0;
  tool->Date = kDates[5];
  frame->QueryToolChosen();
  EXPECT_EQ(frame->BrowseDate(), kDates[5]);
  close();
  EXPECT_TRUE(tool->Processors.empty()) << "the window takes its processor back";
}

// The stock menu over the selected rows, opening the K-line window on the
// focused stock with the selection to browse.
TEST_F(MarketBrowserWindowOverHost, PopupMenuOverTheSelection) {
  open();
  QTableView* grid = frame->Grid();
  grid->selectionModel()->setCurrentIndex(frame->Proxy()->index(1, int(TMBColumn::Close)),
                                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  grid->selectionModel()->select(frame->Proxy()->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  QStringList items;
  QTimer::singleShot(0, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    QAction* first = nullptr;
    for (QAction* action : menu->actions()) {
      if (action->isSeparator()) continue;
      items << action->text();
      if (!first) first = action;
    }
    first->trigger();
    menu->close();
  });
  frame->ShowPopupMenu(grid->mapToGlobal(QPoint(40, 40)));
  EXPECT_EQ(items, QStringList({"图线分析", "行情浏览", "复制", "保存板块"}));
  ASSERT_FALSE(kline->Calls.empty());
  EXPECT_EQ(kline->Calls.back().substr(0, 12), "CreateFrame ");
  EXPECT_NE(kline->Calls.back().find(std::to_string(kB)), std::string::npos) << "the focused stock";

  // Nothing selected: no menu.
  grid->selectionModel()->clearSelection();
  kline->Calls.clear();
  frame->ShowPopupMenu(grid->mapToGlobal(QPoint(40, 40)));
  EXPECT_TRUE(kline->Calls.empty());
}

TEST_F(MarketBrowserWindowOverHost, SelectedStocksAsBoardClipboardAndGbkFile) {
  open();
  QTableView* grid = frame->Grid();
  grid->selectionModel()->clearSelection();
  for (int row : {1, 0})
    grid->selectionModel()->select(frame->Proxy()->index(row, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
  frame->SaveSelectionAsBoard();
  EXPECT_EQ(board->Calls, std::vector<std::string>{"AddStockIDs " + std::to_string(kB) + " " + std::to_string(kA)});

  // The information box is closed as soon as it shows.
  QTimer::singleShot(0, [] {
    if (QWidget* box = QApplication::activeModalWidget()) box->close();
  });
  frame->CopySelection();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "600002\tb\r\n600001\ta");

  QTemporaryDir dir;
  const QString path = dir.filePath("自选.txt");
  ASSERT_TRUE(TfrmMB2::WriteBoardFile(path, u"600002\t万科Ａ\r\n600001\t浦发银行"_qs));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll().toHex(' '),
            QByteArray("36 30 30 30 30 32 09 cd f2 bf c6 a3 c1 0d 0a 36 30 30 30 30 31 09 c6 d6 b7 a2 d2 f8 d0 d0"));
}

}  // namespace
