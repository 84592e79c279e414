// A K-line window left open while downloads update its store: the real quote
// module and services plug-in bound by the host's plug-in manager, the
// stand-in service serving a generated market, and this program's own
// plug-in object (the chart's) initialised with that host, so the window
// takes its services from the host as it does in the client. Each download
// ends as the main window's does: the services plug-in reads the trade dates
// and the stocks again and the calculation runs over the whole market.
// The window open across a download, once activated again and after a
// switch of stock, shows what a window opened afterwards shows, in the
// stock's panes, in the composite index's and in the report quarters' pane;
// so does the institution watch beside it, its zoom kept. With the
// thread-task switch on (tests/fakes/thread_tasks.h) the windows' loads run
// on workers.
#include "platform/ui/fonts.h"
#include "plugins/chart/frm_CCTV.h"
#include "plugins/chart/frm_KLine.h"
#include "plugins/chart/un_KlineIndexQuotePane.h"
#include "plugins/chart/un_KlineWindowHost.h"
#include "qx2base/interfaces/QuoteRecords.h"
#include "qxPublic/un_qx2PluginMain.h"
#include "tests/fakes/hang_guard.h"
#include "tests/fakes/screenshot_folder.h"
#include "tests/fakes/store_host.h"
#include "tests/fakes/thread_tasks.h"
#include "tests/plugins/chart/cross_leave_check.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QDate>
#include <QTest>

#include <algorithm>
#include <climits>
#include <functional>
#include <ostream>

namespace {

using qxcom::ComPtr;
using qxcom::WideString;

void Check(HRESULT Result, const char* What) {
  if (FAILED(Result)) throw std::runtime_error(What);
}

// The tiny market of seed 7 whose calendar ends on Last, made into Folder.
void GenerateMarket(const std::filesystem::path& Folder, const QDate& Last) {
  const std::string command = std::string(QX_MARKETGEN) + " --size tiny --seed 7 --last-date " +
                              Last.toString(u"yyyyMMdd"_qs).toStdString() + " --out " + Folder.string() +
                              " > /dev/null";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("marketgen failed");
}

// The last days of the two markets served one after the other: in the second
// month of today's quarter a year ago, two weeks apart. A window shows the
// reports of the eight quarters ending two before today's; the first market
// (six weeks of days) issues those of the two quarters before its last
// day's, and the later one, which starts after the first of them ended,
// issues that quarter's anew, made of its own days: other figures of a
// quarter the window shows.
QDate FirstMarketsLastDay() {
  const QDate today = QDate::currentDate();
  return QDate(today.year() - 1, (today.month() - 1) / 3 * 3 + 2, 1);
}
QDate LaterMarketsLastDay() { return FirstMarketsLastDay().addDays(14); }

// What a window shows of its stock and of the composite index.
struct TWindowFigures {
  int32_t StockID = 0;
  int32_t StockRecords = 0;
  int32_t LastDate = 0;  // of the visible range
  int32_t VisibleDates = 0;
  int32_t IndexRecords = 0;
  // Visible dates the index pane finds an index record of (its candles).
  int32_t IndexDatesShown = 0;
  // The report quarters' pane: ROE and WIR of each quarter with reports.
  struct TReport {
    int32_t Quarter = 0;
    float ROE = 0, WIR = 0;
    bool operator==(const TReport&) const = default;
  };
  std::vector<TReport> Reports;
  bool operator==(const TWindowFigures&) const = default;
};

void PrintTo(const TWindowFigures& F, std::ostream* Out) {
  *Out << "stock " << std::hex << F.StockID << std::dec << ": " << F.StockRecords << " records, visible "
       << F.VisibleDates << " dates to " << F.LastDate << ", index " << F.IndexRecords << " records, shown on "
       << F.IndexDatesShown << " dates, reports";
  for (const auto& report : F.Reports) *Out << " " << report.Quarter << " ROE " << report.ROE << " WIR " << report.WIR;
}

TWindowFigures FiguresOf(TfrmKLine& Window) {
  TWindowFigures figures;
  TKlineWindowState& data = Window.State();
  figures.StockID = data.StockID;
  for (const TReportQuarterSlot& quarter : data.Quarters)
    if (quarter.HasData) figures.Reports.push_back({quarter.QuarterCode, quarter.ROE, quarter.WIR});
  if (data.Quotes) data.Quotes->Get_Count(&figures.StockRecords);
  if (data.IndexQuotes) data.IndexQuotes->Get_Count(&figures.IndexRecords);
  Iqx2DateServer* dates = Window.DateServer();
  if (!dates) return figures;
  int32_t start = 0;
  dates->Get_RangeStart(&start);
  dates->Get_RangeCount(&figures.VisibleDates);
  dates->Get_RangeEndDate(&figures.LastDate);
  for (int32_t slot = 0; slot < figures.VisibleDates; ++slot) {
    int32_t date = 0;
    dates->Get_Dates(start + slot, &date);
    if (data.IndexQuotes && IndexRecordOfDate(*data.IndexQuotes, date) >= 0) ++figures.IndexDatesShown;
  }
  return figures;
}

// What the institution watch shows: the store's dates, its page of them,
// the current date with its status line, the composite's candles on the
// page and the forecast series.
struct TWatchFigures {
  int32_t Dates = 0, FirstDate = 0, LastDate = 0;
  int32_t PageSize = 0, RangeEndDate = 0, CurrentDate = 0;
  int32_t IndexDatesShown = 0, LastCandleDate = 0;
  float MinLow = 0, MaxHigh = 0;
  int32_t Forecasts = 0, LastForecastDate = 0, LastBull = 0, LastBear = 0;
  QString Status;
  bool operator==(const TWatchFigures&) const = default;
};

void PrintTo(const TWatchFigures& F, std::ostream* Out) {
  *Out << F.Dates << " dates " << F.FirstDate << " to " << F.LastDate << ", page " << F.PageSize << " to "
       << F.RangeEndDate << ", current " << F.CurrentDate << ", candles on " << F.IndexDatesShown << " dates to "
       << F.LastCandleDate << " from " << F.MinLow << " to " << F.MaxHigh << ", " << F.Forecasts << " forecasts to "
       << F.LastForecastDate << " (" << F.LastBull << "/" << F.LastBear << "), status \"" << F.Status.toStdString()
       << '"';
}

TWatchFigures FiguresOf(TfrmCCTV& Window) {
  TWatchFigures figures;
  const std::vector<TForecastRecord>& forecasts = Window.Forecasts();
  figures.Forecasts = int32_t(forecasts.size());
  if (!forecasts.empty()) {
    figures.LastForecastDate = forecasts.back().Date;
    figures.LastBull = forecasts.back().Bull;
    figures.LastBear = forecasts.back().Bear;
  }
  figures.Status = Window.StatusLine().text();
  Iqx2DateServer* dates = Window.DateServer();
  if (!dates) return figures;
  dates->Get_DateCount(&figures.Dates);
  dates->Get_Dates(0, &figures.FirstDate);
  dates->Get_Dates(figures.Dates - 1, &figures.LastDate);
  dates->Get_PageSize(&figures.PageSize);
  dates->Get_RangeEndDate(&figures.RangeEndDate);
  dates->Get_CurrentDate(&figures.CurrentDate);
  const int32_t start = Window.RangeStart();
  for (int32_t index = start; index < start + Window.RangeCount(); ++index) {
    int32_t record = -1;
    if (!Window.RecordOf(index, record)) continue;
    ++figures.IndexDatesShown;
    figures.LastCandleDate = Window.RecordData(record).Date;
  }
  figures.MinLow = Window.MinLow();
  figures.MaxHigh = Window.MaxHigh();
  return figures;
}

class KlineWindowAcrossDownloads : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    qxui::setupApplicationFonts(*qApp);
    GenerateMarket(Folder / "served", FirstMarketsLastDay());
    GenerateMarket(Folder / "later", LaterMarketsLastDay());
    host = new tools_test::StoreHost(tools_test::GeneratedMarket{Folder / "served"},
                                     std::filesystem::path(QX_TOOLS_PLUGIN).parent_path(), false);
    IUnknown* answer = nullptr;
    ASSERT_EQ(VKNQueryInterface(IID_Iqx2Plugin3, &answer), S_OK);
    plugin = new ComPtr<Iqx2Plugin2>(ComPtr<Iqx2Plugin2>::attach(static_cast<Iqx2Plugin2*>(answer)));
    ASSERT_EQ((*plugin)->Initialize(static_cast<Iqx2AppContext*>(host->Manager.get())), S_OK);
    // The windows that submit through the plug-in object find the manager
    // as they find the client's.
    threads = qxtest::ThreadTasksIfWanted().release();
    if (threads) PluginMain->AddService(static_cast<Iqx2ThreadTaskManager*>(&threads->manager()));
  }
  static void TearDownTestSuite() {
    (*plugin)->Finalize();
    delete plugin;
    delete threads;  // its workers stop before the host goes
    delete host;
  }

  // The quotes' base data and the due days but the newest LeftOut, then
  // what the main window's download does after it.
  static void Download(std::size_t LeftOut = 0) {
    auto factory = host->Ask<ICommonSessionFactory>(IID_ICommonSessionFactory);
    ComPtr<ICommonSession> session;
    Check(factory->CreateSession(WideString(u"demo").get(), WideString(u"pw").get(), session.put()), "login");
    ComPtr<IChunkClient> quotes;
    Check(session->CreateChunkClient(WideString(u"stockquote").get(), quotes.put()), "chunk client");
    Check(quotes.as<IStockQuoteChunkClient>(IID_IStockQuoteChunkClient)->DownloadQuotes(0), "base data");
    VARIANT due{};
    Check(quotes->Get_DueChunks(&due), "due chunks");
    std::vector<int32_t> chunks = due.vt & VT_ARRAY ? qxcom::intArray(due.parray) : std::vector<int32_t>{};
    VariantClear(&due);
    std::sort(chunks.begin(), chunks.end());
    chunks.resize(chunks.size() - std::min(LeftOut, chunks.size()));
    for (int32_t chunk : chunks) Check(quotes->AddRequest(chunk, 1), "request");
    Check(quotes->Download(0), "download");
    Check(quotes->RemoveTempFiles(), "write-back");
    const auto tools = host->Ask<Iqx2tools>(IID_Iqx2tools);
    Check(tools->RefreshTradeDates(VARIANT_TRUE), "trade dates");
    Check(tools->RefreshStockTable(VARIANT_TRUE), "stock table");
    Calculate();
  }

  // The whole market's calculation, over objects of its own as the
  // calculation dialog's.
  static void Calculate() {
    const auto quotes = host->Ask<IQuoteEnum2>(IID_IQuoteEnum2);
    const auto factory = host->Ask<Iqx2IndexFactory2>(IID_Iqx2IndexFactory2);
    const auto cache = host->Ask<Iqx2IndexCache>(IID_Iqx2IndexCache);
    quotes->Set_CacheCount(10000);
    Check(cache->Set_QuoteSource(quotes->Get_QuoteCachePtr()), "quote source");
    QxIndexCache* store = nullptr;
    Check(cache->Get_Cache(&store), "indicator cache");
    Check(factory->Set_IndexCache(store), "calculation's cache");
    Check(factory->CalculateAll(nullptr, 0, 1), "calculation");
    Check(factory->Prepare(), "write-back of the values");
  }

  // Shares of the store (kind byte 1).
  static std::vector<int32_t> Shares() {
    VARIANT list{};
    Check(host->Ask<IQuoteEnum2>(IID_IQuoteEnum2)->Get_StockIDList(&list), "stock list");
    std::vector<int32_t> shares;
    for (int32_t id : qxcom::intArray(list.parray))
      if ((id & 0xFF0000) == 0x010000) shares.push_back(id);
    VariantClear(&list);
    return shares;
  }

  // A window on the stock as the main window opens one (at the newest date),
  // its load ended; a page of MainWindow when one is given.
  std::unique_ptr<TfrmKLine> Open(int32_t StockID, QWidget* MainWindow = nullptr) {
    TKlineWindowServices services = HostKlineServices();
    if (threads) {
      services.SubmitTask = [this](Tqx2UITask& Task) { return SUCCEEDED(threads->manager().AddTask(&Task)); };
      services.CancelTask = [this](Tqx2UITask& Task) { threads->manager().CancelTask(&Task); };
    }
    auto window = std::make_unique<TfrmKLine>(services, MainWindow);
    window->SetWindowDate(INT_MAX);
    window->resize(900, 600);
    window->show();
    if (MainWindow) MainWindow->show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->StockTable() != nullptr; }, qxtest::kHangGuardMs));
    Select(*window, StockID);
    return window;
  }

  void Settle(TfrmKLine& Window) {
    if (threads) {
      EXPECT_TRUE(threads->Settle());
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return Window.LoadTask() == nullptr; }, qxtest::kHangGuardMs));
  }
  void Select(TfrmKLine& Window, int32_t StockID) {
    Window.SelectStockID(StockID);
    Settle(Window);
  }
  // The user goes to the download dialog, and after the download back to
  // the window.
  void Activate(QWidget& Window) {
    Window.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&Window));
  }
  void ComeBack(TfrmKLine& Window) {
    Activate(*Window.window());
    Settle(Window);
  }

  static void Close(std::unique_ptr<TfrmKLine>& Window) {
    Window->DoDestroy();
    Window.reset();
  }

  // The institution watch as the main window opens one, its load ended; a
  // page of MainWindow when one is given.
  std::unique_ptr<TfrmCCTV> OpenWatch(QWidget* MainWindow = nullptr) {
    std::unique_ptr<TfrmCCTV> window(TfrmQXBase::Create<TfrmCCTV>(MainWindow));
    window->resize(900, 600);
    window->DoInitialize(nullptr);
    window->show();
    if (MainWindow) MainWindow->show();
    Settle(*window);
    return window;
  }
  void Settle(TfrmCCTV& Window) {
    if (threads) {
      EXPECT_TRUE(threads->Settle());
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return Window.LoadTask() == nullptr; }, qxtest::kHangGuardMs));
  }
  // The user zooms in by one step (the Up key).
  static void ZoomIn(TfrmCCTV& Window) { QTest::keyClick(&Window.KlinePane(), Qt::Key_Up); }
  static void Close(std::unique_ptr<TfrmCCTV>& Window) {
    Window->DoDestroy();
    Window.reset();
  }

  static inline qxtest::TempFolder Folder;
  static inline tools_test::StoreHost* host;
  static inline ComPtr<Iqx2Plugin2>* plugin;
  static inline qxtest::TestThreadTasks* threads;
};

TEST_F(KlineWindowAcrossDownloads, ShowsTheNewDataInEveryPaneAsAWindowOpenedAfterwards) {
  // The store as a download that was stopped left it: the trade dates all
  // there, the newest days' quotes not yet.
  Download(5);
  const std::vector<int32_t> shares = Shares();
  ASSERT_GE(shares.size(), 2u);
  QWidget mainWindow;  // the window open across the downloads is one of its pages
  mainWindow.resize(900, 600);
  auto across = Open(shares[0], &mainWindow);
  const TWindowFigures first = FiguresOf(*across);
  ASSERT_GT(first.IndexDatesShown, 0) << ::testing::PrintToString(first);
  ASSERT_FALSE(first.Reports.empty()) << "the quarters' pane shows reports";
  auto watch = OpenWatch(&mainWindow);
  ZoomIn(*watch);
  TWatchFigures watched = FiguresOf(*watch);
  ASSERT_GT(watched.IndexDatesShown, 0) << ::testing::PrintToString(watched);
  ASSERT_GT(watched.Forecasts, 0);
  // Coming back without a download reads nothing again (the watch's dates
  // are the store's calendar, not the trade dates the check compares).
  const TForecastRecord* read = watch->Forecasts().data();
  QWidget dialog;
  dialog.show();
  Activate(dialog);
  Activate(mainWindow);
  Settle(*watch);
  EXPECT_EQ(watch->Forecasts().data(), read) << "no download, no load";

  const struct {
    const char* Download;
    bool NewReports;    // of the quarters the window shows
    bool NewForecasts;  // the watch's series goes on
    std::function<void()> Run;
  } downloads[] = {
      {"the rest of the stopped download", false, false, [] { Download(); }},
      {"a market that went on to later dates", true, true,
       [] {
         std::filesystem::rename(Folder / "served", Folder / "earlier");
         std::filesystem::rename(Folder / "later", Folder / "served");
         Download();
       }},
  };
  TWindowFigures shown = first;
  for (const auto& download : downloads) {
    SCOPED_TRACE(download.Download);
    Activate(dialog);
    download.Run();
    ComeBack(*across);
    auto afterwards = Open(shares[0]);
    const TWindowFigures expected = FiguresOf(*afterwards);
    EXPECT_GT(expected.LastDate, shown.LastDate) << "the download brings later dates";
    EXPECT_EQ(expected.Reports != shown.Reports, download.NewReports) << ::testing::PrintToString(expected);
    EXPECT_EQ(FiguresOf(*across), expected);

    // The next stock (PageDown), in both windows.
    for (TfrmKLine* window : {across.get(), afterwards.get()}) Select(*window, shares[1]);
    EXPECT_EQ(FiguresOf(*across), FiguresOf(*afterwards));
    EXPECT_GT(FiguresOf(*across).IndexDatesShown, 0);
    Select(*across, shares[0]);
    shown = FiguresOf(*across);
    Close(afterwards);

    // The institution watch, activated with the K-line window.
    Settle(*watch);
    auto watchAfterwards = OpenWatch();
    ZoomIn(*watchAfterwards);
    const TWatchFigures expectedWatch = FiguresOf(*watchAfterwards);
    EXPECT_GT(expectedWatch.LastCandleDate, watched.LastCandleDate) << "the download brings later days";
    EXPECT_EQ(expectedWatch.LastForecastDate != watched.LastForecastDate, download.NewForecasts)
        << ::testing::PrintToString(expectedWatch);
    EXPECT_EQ(FiguresOf(*watch), expectedWatch);
    watched = FiguresOf(*watch);
    Close(watchAfterwards);
  }
  across->grab().save(qxtest::screenshotFolder() + u"/kline_across_downloads.png"_qs);
  Close(across);

  // The cross of the reloaded watch still goes with the mouse.
  TKlinePaintBox& chart = watch->KlinePane();
  int32_t y = 0;
  watch->PriceMapper().GetPos((watched.MinLow + watched.MaxHigh) / 2, &y);
  const QPoint overCandles(chart.width() / 2, y);
  chart_test::ExpectTheCrossGoesWithTheMouse(
      {&chart,
       overCandles,
       {{&chart, y, "its price label"},
        {&watch->ExpectPane(), watch->ExpectPane().height() / 2, "the expectation pane"}},
       "the watch's chart"});
  Close(watch);
}

}  // namespace
