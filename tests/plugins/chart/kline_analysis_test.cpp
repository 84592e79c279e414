// The market-index analysis: the composite as a quote enumeration, the value
// axes of its panes, and the window over the quote module's own objects on a
// small store (ten trade dates of the Shanghai composite), asked for
// through the host.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSplitter>
#include <QTest>
#include <QWheelEvent>
#include <cmath>
#include <cstring>

#include "plugins/chart/frm_KlineAnalysis.h"
#include "plugins/tools/un_qx2DateServer.h"
#include "quote/com/COMIndexCache.h"
#include "qx2base/chart/kline_pane.h"
#include "qx2base/frames/dlg_resGlobal.h"
#include "tests/fakes/close_during_load.h"
#include "tests/fakes/hang_guard.h"
#include "tests/fakes/queued_load.h"
#include "tests/fakes/thread_tasks.h"
#include "tests/plugins/chart/browser_host.h"
#include "tests/plugins/chart/cross_leave_check.h"
#include "tests/quote/vantix/io/cache_test_support.h"

namespace {

using namespace chart_test;
using qxcom::ComPtr;
using VKN::Vantix::IO::DayQuote;

const std::vector<int32_t> kDates = {20240102, 20240103, 20240104, 20240105, 20240108,
                                     20240109, 20240110, 20240111, 20240112, 20240115};

ka::TCompositeRecord compositeRecord(float close, float cas, float mf) {
  ka::TCompositeRecord r;
  const auto put = [&](std::size_t at, float v) { std::memcpy(r.Bytes.data() + at, &v, 4); };
  put(1, close - 1);
  put(5, close);
  put(9, close + 2);
  put(13, close - 3);
  put(17, close - 0.5f);
  put(21, 1000);
  put(25, 2e8f);
  put(41, cas);
  put(45, mf);
  return r;
}

TEST(KlineAnalysisComposite, SlotTableLoadedAndNot) {
  ComPtr<Tqx2DateServer> server(new Tqx2DateServer(kDates));
  ComPtr<TqxSZZSEnum> composite(new TqxSZZSEnum);
  IQuoteEnum& quotes = *composite;
  int32_t count = -1;
  quotes.Get_Count(&count);
  EXPECT_EQ(count, 0) << "no date server yet";
  composite->SetDateServer(server.get());
  composite->SetRecord(3, compositeRecord(3000, 5, -2));
  quotes.Get_Count(&count);
  EXPECT_EQ(count, 10);

  struct Case {
    int32_t index;
    float close, high, volume, last;
    int32_t state;
  };
  for (const Case& c : {Case{3, 3000, 3002, 1000, 2999.5f, 0}, Case{4, 0, 0, 0, 0, 3}}) {
    float close = -1, high = -1, volume = -1, last = -1;
    int32_t state = -1, stock = 0, date = 0;
    quotes.Get_CloseAt(c.index, &close);
    quotes.Get_HighAt(c.index, &high);
    quotes.Get_VolumeAt(c.index, &volume);
    quotes.Get_LastCloseAt(c.index, &last);
    quotes.Get_StateAt(c.index, &state);
    quotes.Get_StockIDAt(c.index, &stock);
    quotes.Get_DateAt(c.index, &date);
    EXPECT_EQ(close, c.close) << c.index;
    EXPECT_EQ(high, c.high) << c.index;
    EXPECT_EQ(volume, c.volume) << c.index;
    EXPECT_EQ(last, c.last) << c.index;
    EXPECT_EQ(state, c.state) << c.index;
    EXPECT_EQ(stock, 0x1054001);
    EXPECT_EQ(date, kDates[std::size_t(c.index)]);
  }
  int32_t index = 0;
  EXPECT_EQ(quotes.GetDateIndex(kDates[3], &index), S_OK);
  EXPECT_EQ(index, 3);
  quotes.GetDateIndex(kDates[4], &index);
  EXPECT_EQ(index, -1) << "no record there";
  quotes.GetDateIndex(20240106, &index);
  EXPECT_EQ(index, -1) << "a date the server does not hold";
  float dr = 0, total = 0, shares = -1;
  quotes.Get_DRAt(4, &dr);
  quotes.Get_TotalDRAt(4, &total);
  quotes.Get_TQAt(3, &shares);
  EXPECT_EQ(dr, 1.0f);
  EXPECT_EQ(total, 1.0f);
  EXPECT_EQ(shares, 0.0f);
  VARIANT list{};
  quotes.Get_TradeDateList(&list);
  EXPECT_EQ(list.vt, VT_NULL);
  int32_t last = 0;
  quotes.Get_LastTradeDateAt(0, &last);
  EXPECT_EQ(last, -1);

  // The same server keeps the records; another one starts empty.
  composite->SetDateServer(server.get());
  EXPECT_TRUE(composite->Loaded(3));
  ComPtr<Tqx2DateServer> other(new Tqx2DateServer(kDates));
  composite->SetDateServer(other.get());
  EXPECT_FALSE(composite->Loaded(3));
}

TEST(KlineAnalysisAxes, MoneyFlowSymmetricAndMoneyStockPositive) {
  ComPtr<Tqx2ValueEnumImpl> values(new Tqx2ValueEnumImpl);
  values->InitValues(5, VARIANT_FALSE, 0);
  EXPECT_FALSE(ka::MfAxisHalf(*values, 0, 4)) << "no valid value";
  EXPECT_FALSE(ka::CasAxisRange(*values, 0, 4));
  for (auto [i, v] : {std::pair{1, -7.0f}, {2, 0.0f}, {3, -2.0f}}) values->Setqx2Value(i, v);
  EXPECT_EQ(ka::MfAxisHalf(*values, 0, 4), 7.0f) << "the highest is exactly 0: -|min| .. |min|";
  const auto cas = ka::CasAxisRange(*values, 0, 4);
  ASSERT_TRUE(cas);
  EXPECT_EQ(cas->first, 0.000001f);
  EXPECT_EQ(cas->second, 0.000001f);
  values->Setqx2Value(4, 9);
  EXPECT_EQ(ka::MfAxisHalf(*values, 0, 4), 9.0f);
  EXPECT_EQ(ka::CasAxisRange(*values, 3, 4)->second, 9.0f);
}

class KlineAnalysisWindow : public qxtest::QuoteCacheTest {
 protected:
  KlineAnalysisWindow() {
    GetResourceDialog();
    storeStocks({{0x1054001, kDates[0], "sz", "1A0001", "SZ", 3}});
    storeDates(kDates);
    std::vector<DayQuote> records;
    for (std::size_t i = 0; i < kDates.size(); ++i)
      records.push_back(qxtest::dayQuote(0x1054001, kDates[i], 3000.0f + float(i), i ? kDates[i - 1] : 0));
    storeQuotes(records);
    AnswerWithQuoteModule(*host);
    if (threadTasks)
      host->AnswerWith<Iqx2ThreadTaskManager>(IID_Iqx2ThreadTaskManager,
                                              ComPtr<TThreadTaskManager>(&threadTasks->manager()));
    host->Answer(IID_Iqx2DateServer, [] { return ComPtr<IUnknown>(new Tqx2DateServer); });
    host->AnswerWith<Iqx2UserInfoFactory>(IID_Iqx2UserInfoFactory, settings);
    host->AnswerWith<Iqx2MessageBox>(IID_Iqx2MessageBox, box);
    host->AnswerWith<Iqx2SimpleIndexCalculateDialog>(IID_Iqx2SimpleIndexCalculateDialog, dialog);
  }
  ~KlineAnalysisWindow() override { delete frame; }

  // The composite's records of the given days of the calendar, written back
  // to the store as a calculation writes them.
  void storeComposite(const std::vector<std::size_t>& days, const std::vector<int32_t>& calendar = kDates) {
    ComPtr<Iqx2IndexCache> cache(new VKN::COM::CIndexCache());
    const int32_t pack = cache->RegisterPackName(kIndexCommonPackName.Utf8);
    for (std::size_t d : days) {
      const auto record = compositeRecord(1000.0f + float(d), float(d + 1) * 1e6f, d % 2 ? -5e5f : 7e5f);
      cache->GetValues5(ka::kSystemComposite, calendar[d], pack, record.Bytes.data(), int32_t(record.Bytes.size()));
    }
  }
  // A download's quotes of two later days, stored with the new calendar; that calendar.
  std::vector<int32_t> storeTwoLaterDays() {
    std::vector<int32_t> dates = kDates;
    std::vector<DayQuote> records;
    for (const int32_t date : {20240116, 20240117}) {
      records.push_back(qxtest::dayQuote(0x1054001, date, 3100.0f, dates.back()));
      dates.push_back(date);
    }
    storeDates(dates);
    storeQuotes(records);
    return dates;
  }
  TfrmKLineAnalysis* open() {
    frame = TfrmQXBase::Create<TfrmKLineAnalysis>();
    frame->resize(1000, 600);
    frame->DoInitialize(nullptr);
    frame->show();
    QApplication::processEvents();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !frame->Loading(); }, qxtest::kHangGuardMs));  // a load on a task thread
    return frame;
  }
  std::vector<std::string> boxTexts() const {
    std::vector<std::string> texts;
    for (const std::string& call : box->Calls)
      if (call.starts_with("Set_Text ")) texts.push_back(call.substr(9));
    return texts;
  }

  ComPtr<TestHost> host{new TestHost};
  PluginBinding binding{host.get()};
  ComPtr<MemoryUserInfoFactory> settings{new MemoryUserInfoFactory};
  ComPtr<qxpublic_test::FakeMessageBox> box{new qxpublic_test::FakeMessageBox};
  ComPtr<FakeSimpleCalculateDialog> dialog{new FakeSimpleCalculateDialog};
  TfrmKLineAnalysis* frame = nullptr;
  // Last, so that its workers stop before the host goes (the frame is gone by then).
  std::unique_ptr<qxtest::TestThreadTasks> threadTasks = qxtest::ThreadTasksIfWanted();
};

TEST_F(KlineAnalysisWindow, AllRecordsPresentShowBothIndexesAndStartNoFurtherLoad) {
  storeComposite({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  open();
  EXPECT_TRUE(boxTexts().empty());
  EXPECT_EQ(frame->CompositeLoads(), 1);
  EXPECT_TRUE(frame->Composite()->Loaded(9));
  EXPECT_EQ(dialog->Executed, 0);
  // No previous close: no change shown.
  EXPECT_EQ(frame->StatusText(1).toStdString(),
            " 2024-01-15 1A0001 上证指数 开: 3009.0 高: 3009.0 低: 3009.0 收: 3009.0 量: 0.00万 额: 0.00万");
  EXPECT_EQ(frame->StatusText(2).toStdString(),
            " 2024-01-15 1Q0001 青霄综指 开: 1008.0 高: 1011.0 低: 1006.0 收: 1009.0 涨幅: 0.05% 量: 1000.0万 额: "
            "2.00万亿");
  // A move inside the loaded dates loads nothing.
  frame->DateServer()->MoveRange(-1);
  EXPECT_EQ(frame->CompositeLoads(), 1);

  // The CAS pane draws its yellow line, the MF pane red and blue bars.
  const QImage cas = frame->CasPanel()->grab().toImage();
  const QImage mf = frame->MfPanel()->grab().toImage();
  const auto has = [](const QImage& image, QColor color) {
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (image.pixelColor(x, y) == color) return true;
    return false;
  };
  EXPECT_TRUE(has(cas, Qt::yellow));
  EXPECT_TRUE(has(mf, Qt::red));
  EXPECT_TRUE(has(mf, Qt::blue));
  // The composite's records arrive after its chart was given them: the chart
  // counts them as trade days all the same and draws its amount averages
  // (the longer one in aqua).
  EXPECT_TRUE(has(frame->RightChart()->grab().toImage(), Qt::cyan));
}

// Out of either chart or index pane, the crosses and value labels go from
// all four, not only from the chart the mouse left.
TEST_F(KlineAnalysisWindow, TheCrossesAndTheirLabelsGoWhenTheMouseLeavesAPane) {
  storeComposite({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  open();
  KlinePane& left = *frame->LeftChart();
  KlinePane& right = *frame->RightChart();
  QWidget& cas = *frame->CasPanel();
  const QPoint overLeft(left.width() / 2, left.height() / 2), overRight(right.width() / 2, right.height() / 2);
  const QPoint overCas(cas.width() / 2, cas.height() / 2);
  const TCrossLeaveCase cases[] = {
      {&left,
       overLeft,
       {{&left, overLeft.y(), "its price label"}, {&cas, overCas.y(), "its index pane"}},
       "the left chart"},
      {&cas,
       overCas,
       {{&cas, overCas.y(), "its value label"},
        {&left, overLeft.y(), "the left chart"},
        {&right, overRight.y(), "the right chart"}},
       "the left index pane"},
      {&right, overRight, {{&right, overRight.y(), "its price label"}}, "the right chart"},
  };
  for (const TCrossLeaveCase& c : cases) ExpectTheCrossGoesWithTheMouse(c);
}

// A window closed while its first load runs on a worker (thread-task switch
// on) never hears of that load: its notification is dropped and no message
// is shown; without the switch the load has run at once.
TEST_F(KlineAnalysisWindow, AWindowClosedDuringItsLoadNeverHearsOfIt) {
  storeComposite({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  qxtest::LoadGate gate;
  if (threadTasks)
    host->AnswerWith<Iqx2CacheFactory>(IID_Iqx2CacheFactory, ComPtr<GatedCacheFactory>(new GatedCacheFactory(gate)));
  frame = TfrmQXBase::Create<TfrmKLineAnalysis>();
  if (!threadTasks) {
    EXPECT_FALSE(frame->Loading()) << "loaded at once";
    EXPECT_NE(nullptr, frame->DateServer());
    frame->BeforeDestruction();
    EXPECT_TRUE(boxTexts().empty());
    return;
  }
  qxtest::CloseWhileTheLoadWaits(frame->PendingLoad(), gate, *threadTasks, [&] {
    frame->BeforeDestruction();
    delete frame;
    frame = nullptr;
  });
  EXPECT_TRUE(boxTexts().empty());
}

// Every worker busy (a download and a calculation): a range change while the
// composite's load still waits in the queue takes that load back and ends it
// at once, instead of waiting (up to ten seconds) for a worker; the new
// range's load takes its place in the queue.
TEST_F(KlineAnalysisWindow, ARangeChangeWhileEveryWorkerIsBusyDoesNotWaitForTheQueuedLoad) {
  qxtest::TestThreadTasks threads;
  host->AnswerWith<Iqx2ThreadTaskManager>(IID_Iqx2ThreadTaskManager, ComPtr<TThreadTaskManager>(&threads.manager()));
  open();
  ASSERT_TRUE(threads.Settle());
  const int loads = frame->CompositeLoads();
  qxtest::EndTheQueuedLoadWhileEveryWorkerIsBusy(
      threads,
      [this] {
        EXPECT_EQ(S_OK, frame->DateServer()->Set_PageSize(5));  // no composite records: read again
        return frame->PendingLoad();
      },
      {{"another range", [this] { ASSERT_EQ(S_OK, frame->DateServer()->MoveRange(-1)); },
        [&](Tqx2UITask&) { EXPECT_EQ(frame->CompositeLoads(), loads + 2); }}});
  frame->BeforeDestruction();  // before the workers stop
  delete frame;
  frame = nullptr;
}

TEST_F(KlineAnalysisWindow, MissingRecordsOfferTheCalculationOnce) {
  storeComposite({0, 1, 2});
  open();
  EXPECT_EQ(dialog->Executed, 1);
  EXPECT_FALSE(frame->Composite()->Loaded(9));
  frame->RangeUpdate();
  EXPECT_EQ(dialog->Executed, 1) << "asked once per window";
  EXPECT_EQ(frame->CompositeLoads(), 2) << "the missing dates are read again";

  host->Forget(IID_Iqx2SimpleIndexCalculateDialog);
  delete frame;
  open();
  EXPECT_EQ(boxTexts().back(), "创建指标计算对话框出现错误");
}

// The window open over the composite's calculated days, with the services
// plug-in's tools that read the trade dates again after a download.
class KlineAnalysisAcrossADownload : public KlineAnalysisWindow {
 protected:
  KlineAnalysisAcrossADownload() {
    storeComposite({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    tools->StartLoading();
    host->AnswerWith<Iqx2tools>(IID_Iqx2tools, tools);
    open();
  }

  ToolsSite site{*host};
  const ComPtr<Tqx2toolsImpl> tools{new Tqx2toolsImpl(site)};
};

// A download of two later days while the window is open (the user in the
// download dialog): the services plug-in reads the trade dates again, as after
// every download, and the window shows the new days once it is activated.
// The download asks for the calculation of what it brought: the window,
// activated before that calculation has stored the new days' composite
// records, asks for none of its own.
TEST_F(KlineAnalysisAcrossADownload, ActivatedAfterADownloadItShowsTheNewDays) {
  const auto lastDate = [&] {
    int32_t date = 0;
    frame->DateServer()->Get_RangeEndDate(&date);
    return date;
  };
  ASSERT_EQ(lastDate(), kDates.back());
  QWidget download;
  download.show();
  for (QWidget* window : {&download, static_cast<QWidget*>(frame)}) {
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  }
  EXPECT_EQ(lastDate(), kDates.back()) << "the store as it was";
  download.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&download));

  storeTwoLaterDays();
  ASSERT_EQ(tools->RefreshTradeDates(VARIANT_TRUE), S_OK);

  frame->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !frame->Loading(); }, qxtest::kHangGuardMs));
  EXPECT_EQ(lastDate(), 20240117);
  EXPECT_TRUE(frame->StatusText(1).startsWith(u" 2024-01-17 1A0001 上证指数 开: 3100.0"_qs))
      << frame->StatusText(1).toStdString();
  int32_t newest = 0;
  frame->DateServer()->Get_RangeEnd(&newest);
  EXPECT_FALSE(frame->Composite()->Loaded(newest)) << "no composite record of the new days yet";
  EXPECT_EQ(dialog->Executed, 0);
}

// What a window shows of the composite: the loaded days of its range with
// their closes, and both status lines.
struct TAnalysisFigures {
  int32_t RangeEndDate = 0;
  std::vector<std::pair<int32_t, float>> Closes;  // date position, close
  std::string Status1, Status2;
  bool operator==(const TAnalysisFigures&) const = default;
};

void PrintTo(const TAnalysisFigures& F, std::ostream* Out) {
  *Out << "to " << F.RangeEndDate << ", closes";
  for (const auto& [position, close] : F.Closes) *Out << " " << position << ":" << close;
  *Out << ", \"" << F.Status1 << "\", \"" << F.Status2 << '"';
}

TAnalysisFigures FiguresOf(TfrmKLineAnalysis& Window) {
  TAnalysisFigures figures;
  Iqx2DateServer& dates = *Window.DateServer();
  int32_t start = 0, end = -1;
  dates.Get_RangeStart(&start);
  dates.Get_RangeEnd(&end);
  dates.Get_RangeEndDate(&figures.RangeEndDate);
  IQuoteEnum& composite = *Window.Composite();
  for (int32_t i = std::max(start, 0); i <= end; ++i) {
    if (!Window.Composite()->Loaded(i)) continue;
    float close = 0;
    composite.Get_CloseAt(i, &close);
    figures.Closes.emplace_back(i, close);
  }
  figures.Status1 = Window.StatusText(1).toStdString();
  figures.Status2 = Window.StatusText(2).toStdString();
  return figures;
}

// The download stores the quotes of two later days, and the services plug-in
// reads the trade dates again; the main window is activated before the
// download's calculation has stored the composite's records of those days
// (the window reads the days without them), and again after it: the window
// shows what a window opened then shows, and asks for no calculation of its
// own. With the thread-task switch on, its loads run on workers.
TEST_F(KlineAnalysisAcrossADownload, ActivatedAfterTheDownloadsCalculationItShowsWhatANewWindowShows) {
  QWidget download;
  download.show();
  const auto activate = [&](QWidget& window) {
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !frame->Loading(); }, qxtest::kHangGuardMs));
  };
  activate(download);

  const std::vector<int32_t> dates = storeTwoLaterDays();
  ASSERT_EQ(tools->RefreshTradeDates(VARIANT_TRUE), S_OK);
  activate(*frame);
  int32_t newest = 0;
  frame->DateServer()->Get_RangeEnd(&newest);
  ASSERT_EQ(newest, 11);
  ASSERT_FALSE(frame->Composite()->Loaded(newest)) << "read before the calculation";

  activate(download);
  storeComposite({10, 11}, dates);  // the download's calculation
  activate(*frame);
  TfrmKLineAnalysis* opened = frame;
  open();  // opened after the calculation
  EXPECT_TRUE(frame->Composite()->Loaded(newest));
  const TAnalysisFigures expected = FiguresOf(*frame);
  delete frame;
  frame = opened;
  EXPECT_EQ(FiguresOf(*frame), expected);
  EXPECT_EQ(dialog->Executed, 0);

  // Later visits read nothing again: the store's records stay as the window read them.
  const int loads = frame->CompositeLoads();
  for (int visit = 0; visit < 2; ++visit) {
    activate(download);
    activate(*frame);
  }
  EXPECT_EQ(frame->CompositeLoads(), loads) << "read again at a later visit";
}

TEST_F(KlineAnalysisWindow, AFailedFirstLoadSaysSo) {
  host->Forget(IID_IQuoteEnum2);
  open();
  EXPECT_EQ(boxTexts(), std::vector<std::string>{"内部错误，无法读取上证指数"});
}

TEST_F(KlineAnalysisWindow, SpaceCyclesTheSplitF7SwapsThePanesSettingsRoundTrip) {
  storeComposite({9});
  open();
  const QList<int> before = frame->Splitter()->sizes();
  std::vector<int> percents;
  for (int i = 0; i < 3; ++i) {
    QTest::keyClick(frame->LeftChart(), Qt::Key_Space);
    percents.push_back(frame->SplitPercent());
  }
  EXPECT_EQ(percents, (std::vector<int>{80, 20, 50}));
  EXPECT_NEAR(frame->Splitter()->sizes()[0], before[0], 8);

  const QPoint casAt = frame->CasPanel()->mapTo(frame, QPoint(0, 0));
  QTest::keyClick(frame, Qt::Key_F7);
  EXPECT_TRUE(frame->IndexPanesSwapped());
  EXPECT_GT(frame->CasPanel()->mapTo(frame, QPoint(0, 0)).x(), casAt.x()) << "money stock on the right now";

  EXPECT_TRUE(frame->StatusBarShown(1));
  EXPECT_FALSE(frame->StatusBarShown(2));
  frame->ShowStatusBar(1, false);
  frame->ShowStatusBar(2, true);
  frame->BeforeDestruction();
  delete frame;
  frame = nullptr;
  auto& section = settings->Sections["KlineAnalysis"];
  ASSERT_TRUE(section);
  EXPECT_EQ(section->Values["SZZS_Status"].toBool(), false);
  EXPECT_EQ(section->Values["QXZZ_Status"].toBool(), true);
  open();
  EXPECT_FALSE(frame->StatusBarShown(1));
  EXPECT_TRUE(frame->StatusBarShown(2));
}

TEST(KlineAnalysisKeys, LeftAndRightStepAHundredthOfThePagePlusAHalf) {
  // Rounded to the nearest, halves to the even neighbour.
  for (auto [page, step] : {std::pair{0, 0}, {50, 1}, {100, 2}, {149, 2}, {250, 3}, {300, 4}, {500, 6}})
    EXPECT_EQ(TfrmKLineAnalysis::StepOfPage(page), step) << page;
}

TEST_F(KlineAnalysisWindow, KeysWheelAndCtrlWOnEitherChart) {
  storeComposite({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  open();
  Iqx2DateServer& server = *frame->DateServer();
  const auto start = [&] {
    int32_t value = 0;
    server.Get_RangeStart(&value);
    return value;
  };
  server.Set_PageSize(3);
  ASSERT_EQ(start(), 7);
  QTest::keyClick(frame->RightChart(), Qt::Key_Left);
  EXPECT_EQ(start(), 6);
  QTest::keyClick(frame->RightChart(), Qt::Key_Left, Qt::ShiftModifier);
  EXPECT_EQ(start(), 3);
  QTest::keyClick(frame->LeftChart(), Qt::Key_Right, Qt::ControlModifier);
  EXPECT_EQ(start(), 4);
  // A page below ten has no tenth to move by; with Shift the wheel moves a page.
  const auto wheel = [&](int delta, Qt::KeyboardModifiers keys) {
    QWheelEvent event(QPointF(5, 5), frame->LeftChart()->mapToGlobal(QPointF(5, 5)), {}, QPoint(0, delta), Qt::NoButton,
                      keys, Qt::NoScrollPhase, false);
    QApplication::sendEvent(frame->LeftChart(), &event);
  };
  wheel(120, {});
  EXPECT_EQ(start(), 4);
  wheel(-120, Qt::ShiftModifier);
  EXPECT_EQ(start(), 7);
  server.Set_PageSize(20);
  QTest::keyClick(frame->LeftChart(), '=');  // a zoom key and a zoom character
  int32_t page = 0;
  server.Get_PageSize(&page);
  EXPECT_EQ(page, 16);  // 20 -> 18 -> 16

  QTest::keyClick(frame->LeftChart(), Qt::Key_W, Qt::ControlModifier);
  EXPECT_EQ(frame->LeftChart()->Layers().Get_BackgroundColor(), qxui::clWhite);
  EXPECT_EQ(frame->RightChart()->Layers().Get_BackgroundColor(), qxui::clWhite);
  const QImage cas = frame->CasPanel()->grab().toImage();
  EXPECT_EQ(cas.pixelColor(cas.width() - 2, cas.height() - 2), QColor(Qt::white));
}

}  // namespace
