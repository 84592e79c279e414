// The magic-cube page on a bound plug-in object over stand-ins of the host's
// services, and the plug-in's registration: menu words, the numeric command
// and its one service.
#include "platform/ui/fonts.h"
#include "platform/ui/messages.h"
#include "plugins/prism/frm_MagicCube.h"
#include "plugins/prism/un_MCMain.h"
#include "qxPublic/dlg_BoardStock.h"
#include "plugins/prism/un_BoardList.h"
#include "plugins/prism/un_MagicCubeBoards.h"
#include "plugins/prism/un_MagicCubeIndexCalcList.h"
#include "plugins/prism/un_MagicCubeLoader.h"
#include "plugins/prism/un_SectorMF.h"
#include "plugins/prism/un_qxUIIntf.h"
#include "qxPublic/un_BoardPublic.h"
#include "qx2base/frames/CMPaint.h"
#include "tests/fakes/cache_standin.h"
#include "tests/fakes/fake_cmdline_manager.h"
#include "tests/fakes/fake_shell.h"
#include "tests/fakes/hang_guard.h"
#include "tests/fakes/prism_fakes.h"
#include "tests/fakes/screenshot_folder.h"
#include "tests/fakes/picture_checks.h"
#include "tests/fakes/queued_load.h"
#include "tests/fakes/sector_fakes.h"
#include "tests/fakes/thread_tasks.h"
#include "tests/qxPublic/plugin_fixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QMenu>
#include <QProgressBar>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <QTableView>
#include <QToolButton>
#include <QTreeView>
#include <atomic>
#include <future>
#include <optional>
#include <ostream>
#include <string>

namespace {

using namespace prism_test;
using qxpublic_test::FakeKlineFactory;

std::vector<int32_t> weekdays(int count) {
  std::vector<int32_t> dates;
  QDate day(2024, 1, 2);
  while (int(dates.size()) < count) {
    if (day.dayOfWeek() <= 5) dates.push_back(day.year() * 10000 + day.month() * 100 + day.day());
    day = day.addDays(1);
  }
  return dates;
}

// The system pack: two categories of industries (one board with sub-boards,
// one without stocks) and a concept category.
std::unique_ptr<TSectorPacks> demoPacks() {
  using sector_test::FakeSector;
  using sector_test::FakeSectorPack;
  qxcom::ComPtr<FakeSectorPack> pack(new FakeSectorPack(DEFAULT_QX50_PACK, u"青霄板块"));
  FakeSector* industries = pack->Root->Add(u"行业板块");
  industries->Add(u"有色金属", {600111, 600362});
  industries->Add(u"银行", {600000, 600016, 600036});
  industries->Add(u"空板块");
  FakeSector* machines = industries->Add(u"机械");
  machines->Add(u"工程机械", {600031});
  FakeSector* concepts = pack->Root->Add(u"概念板块");
  concepts->Add(u"稀土永磁", {600111});
  auto packs = std::make_unique<TSectorPacks>();
  packs->AddPack(qxcom::ComPtr<ISectorPack>(pack.get()));
  return packs;
}

// A view that shows its boards with made-up values.
class ValueView final : public TMagicCubeDrawItem {
 public:
  using TMagicCubeDrawItem::TMagicCubeDrawItem;
  void Paint(qxui::Canvas& Canvas, const QRect& Rect) override {
    DrawMessage(Canvas, Rect, QStringLiteral("没有行情数据"));
  }
  QString DataID() const override { return QStringLiteral("Values"); }
  QString Title() const override { return QStringLiteral("测试视图"); }
  void ComputeBoardValues() override {
    for (int i = 0; i < BoardCount(); ++i) {
      Board(i)->HasValue = true;
      Board(i)->Value = 1.5 * (i + 1);
    }
  }
};

class CubeFrame : public qxpublic_test::PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    offer<Iqx2UserInfoFactory>(IID_Iqx2UserInfoFactory, settings);
    offer<Iqx2MessageBox>(IID_Iqx2MessageBox, hints);
    if (threadTasks)
      offer<Iqx2ThreadTaskManager>(IID_Iqx2ThreadTaskManager, qxcom::ComPtr<TThreadTaskManager>(&threadTasks->manager()));
  }
  void TearDown() override {
    close();
    plugin.reset();
    PluginTest::TearDown();
  }
  void open(bool withDates) {
    if (withDates) {
      tools->Dates = weekdays(120);
      if (tools->Stocks->Rows.empty()) tools->Stocks->Rows = {{600000, u"600000", u"浦发银行"}};
      offer<Iqx2tools>(IID_Iqx2tools, tools);
    }
    plugin = initialized();
    frame = TfrmQXBase::Create<TfrmMagicCube>();
    frame->resize(931, 666);
    frame->DoInitialize(nullptr);
    settle();
  }
  // The boards of the demo packs, with their records of the range read.
  void showPacks() {
    frame->ShowPacks(demoPacks());
    settle();
  }
  // Every load that went to a worker has come back.
  void settle() {
    if (threadTasks) {
      ASSERT_TRUE(threadTasks->Settle());
    }
  }
  void close() {
    if (!frame) return;
    frame->BeforeDestruction();
    delete frame;
    frame = nullptr;
  }
  int32_t rangeEnd() {
    int32_t end = 0;
    frame->DateServer()->Get_RangeEnd(&end);
    return end;
  }

  qxcom::ComPtr<SettingsFactory> settings{new SettingsFactory};
  qxcom::ComPtr<qxpublic_test::FakeMessageBox> hints{new qxpublic_test::FakeMessageBox};
  qxcom::ComPtr<ToolsStandIn> tools{new ToolsStandIn};
  qxcom::ComPtr<Iqx2Plugin2> plugin;
  TfrmMagicCube* frame = nullptr;
  // Last, so that its workers stop before the rest goes.
  std::unique_ptr<qxtest::TestThreadTasks> threadTasks = qxtest::ThreadTasksIfWanted();
};

TEST_F(CubeFrame, WithoutTradeDatesItOpensEmptyAndSaysWhy) {
  open(false);
  EXPECT_EQ(frame->CurrentView(), nullptr);
  EXPECT_EQ(frame->Grid()->RowCount(), 0);
  EXPECT_EQ(frame->StatusText(), QStringLiteral("产业魔方： 青霄板块 "));
  EXPECT_NE(std::find(hints->Calls.begin(), hints->Calls.end(),
                      "Set_Text 您还没有接收行情数据，请先接收行情数据，接收完毕后再打开产业魔方。"),
            hints->Calls.end());
  EXPECT_NE(std::find(log->Lines.begin(), log->Lines.end(), "内部错误：Utils组件丢失"), log->Lines.end());
  EXPECT_EQ(settings->Opened, std::vector<QString>{QStringLiteral("MagicCube")});
}

TEST_F(CubeFrame, OpensOnTheLastPageOfTradeDates) {
  open(true);
  Iqx2DateServer* dates = frame->DateServer();
  ASSERT_NE(dates, nullptr);
  int32_t page = 0, cursor = 0;
  dates->Get_PageSize(&page);
  dates->Get_Cursor(&cursor);
  EXPECT_EQ(page, 51);
  EXPECT_EQ(cursor, 34);
  EXPECT_EQ(rangeEnd(), 119) << "moved to the end on the trade-date reset";
  EXPECT_EQ(frame->CurrentDate(), tools->Dates.back());
  EXPECT_EQ(frame->StatusText(), QStringLiteral("产业魔方： 2024-06-17 青霄板块 16日收益分析——板块"))
      << "the relative return view is current";

  // A range move raises the data version.
  const int version = frame->DataVersion();
  dates->MoveRange(-3);
  EXPECT_EQ(frame->DataVersion(), version + 1);
  EXPECT_EQ(frame->CurrentDate(), tools->Dates[116]);
}

// A download of a later day while the cube is open (the user in the download
// dialog): the services plug-in has the new trade dates, as after every
// download, and the cube activated again shows the new day.
TEST_F(CubeFrame, ActivatedAfterADownloadItShowsTheNewDay) {
  open(true);
  frame->show();
  ASSERT_EQ(frame->CurrentDate(), tools->Dates.back());
  QWidget dialog;
  dialog.show();
  dialog.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));

  tools->Dates = weekdays(121);
  frame->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
  settle();
  EXPECT_EQ(frame->CurrentDate(), tools->Dates.back());
  EXPECT_EQ(rangeEnd(), 120);
}

// The indicator caches a host hands out read the store's trade dates and the
// packs' progress records when they open. A download of a later day while the
// cube is open asks for the calculation itself; when the cube is activated
// again, after that calculation or before it has stored anything, its reload
// asks for none, and after it the cube reads the new day's records.
struct TReloadAfterADownload {
  const char* Case;
  bool Calculated;  // the download's calculation has stored the new day
};

void PrintTo(const TReloadAfterADownload& Reload, std::ostream* Out) { *Out << Reload.Case; }

class CubeOverAStore : public CubeFrame {
 protected:
  // A cache as one opened now reads the store: every board (the fake boards
  // are all sector 0) computed up to Last, with a record on each of Dates.
  static qxcom::ComPtr<CacheStandIn> storeAsOpened(const std::vector<int32_t>& Dates, int32_t Last) {
    qxcom::ComPtr<CacheStandIn> cache{new CacheStandIn};
    cache->Headers[0] = {0, 0, uint32_t(Last), 0};
    for (const int32_t date : Dates)
      if (date <= Last) cache->Records[{0, date}] = QByteArray(53, '\1');
    return cache;
  }
  // Caches opened from now on read the store as Cache.
  void storeNowReads(const qxcom::ComPtr<CacheStandIn>& Cache) {
    std::erase_if(host->Services, [](const auto& Service) { return Service.first == IID_Iqx2IndexCache; });
    offer<Iqx2IndexCache>(IID_Iqx2IndexCache, Cache);
  }
  // The cube shown over a store calculated to the last of the dates, its
  // packs listed; the calculation dialog it would ask.
  qxcom::ComPtr<CalculateDialog> openOverACalculatedStore(const std::vector<int32_t>& Dates) {
    qxcom::ComPtr<CalculateDialog> calculation{new CalculateDialog};
    offer<Iqx2SimpleIndexCalculateDialog>(IID_Iqx2SimpleIndexCalculateDialog, calculation);
    storeNowReads(storeAsOpened(Dates, Dates.back()));
    open(true);
    showPacks();
    frame->show();
    return calculation;
  }
  // The cube's window activated, what it loads then read.
  void activate(QWidget& Window) {
    Window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Window));
    settle();
    QCoreApplication::processEvents();  // an offer waits for the page
  }
};

class CubeAcrossADownload : public CubeOverAStore, public ::testing::WithParamInterface<TReloadAfterADownload> {};

TEST_P(CubeAcrossADownload, ItsReloadAsksNoCalculation) {
  const std::vector<int32_t> before = weekdays(120), after = weekdays(121);
  const qxcom::ComPtr<CalculateDialog> calculation = openOverACalculatedStore(before);
  QWidget dialog;
  dialog.show();
  dialog.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  ASSERT_EQ(frame->IndicatorCheck(), icUnchecked) << "every board up to date";

  tools->Dates = after;
  storeNowReads(storeAsOpened(after, GetParam().Calculated ? after.back() : before.back()));
  frame->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
  settle();
  QCoreApplication::processEvents();  // the offer waits for the page
  ASSERT_EQ(frame->CurrentDate(), after.back());
  EXPECT_EQ(calculation->Executed, 0);
  if (GetParam().Calculated) {
    ASSERT_GT(frame->BoardCount(), 0);
    EXPECT_FALSE(frame->Boards(0)->ValuesAt(int(after.size()) - 1).isEmpty()) << "the new day's record";
  }
}

INSTANTIATE_TEST_SUITE_P(CubeFrame, CubeAcrossADownload,
                         ::testing::Values(TReloadAfterADownload{"AfterTheDownloadsCalculation", true},
                                           TReloadAfterADownload{"BeforeIt", false}),
                         [](const auto& Info) { return std::string(Info.param.Case); });

// What a cube shows: its date, the current view's boards in their order with
// their values, and each board's record of the date.
struct TCubeFigures {
  int32_t Date = 0;
  std::vector<QString> Boards;
  std::vector<std::optional<double>> Values;
  std::vector<QByteArray> Records;
  bool operator==(const TCubeFigures&) const = default;
};

void PrintTo(const TCubeFigures& Figures, std::ostream* Out) {
  *Out << Figures.Date << ":";
  for (std::size_t i = 0; i < Figures.Boards.size(); ++i)
    *Out << " " << Figures.Boards[i].toStdString() << "="
         << (Figures.Values[i] ? std::to_string(*Figures.Values[i]) : std::string("none")) << "/"
         << Figures.Records[i].size() << " bytes";
}

TCubeFigures FiguresOf(const TfrmMagicCube& Cube) {
  TCubeFigures figures{Cube.CurrentDate(), {}, {}, {}};
  int32_t end = -1;
  Cube.DateServer()->Get_RangeEnd(&end);
  for (const TFinanceBoardData* board : Cube.CurrentView()->Boards()) {
    figures.Boards.push_back(board->Name);
    figures.Values.push_back(board->HasValue ? std::optional(board->Value) : std::nullopt);
    figures.Records.push_back(board->ValuesAt(end));
  }
  return figures;
}

// Activated between the download's store of the quotes and its calculation,
// the cube reads the new day without the boards' records; activated again
// once that calculation has stored them, it shows what a cube opened then
// shows, and it asks for no calculation.
TEST_F(CubeOverAStore, ActivatedAfterTheDownloadsCalculationItShowsWhatANewCubeShows) {
  const std::vector<int32_t> before = weekdays(120), after = weekdays(121);
  const qxcom::ComPtr<CalculateDialog> calculation = openOverACalculatedStore(before);
  QWidget download;
  download.show();
  activate(download);

  tools->Dates = after;
  storeNowReads(storeAsOpened(after, before.back()));
  activate(*frame);
  ASSERT_EQ(frame->CurrentDate(), after.back());
  ASSERT_GT(frame->BoardCount(), 0);
  ASSERT_TRUE(frame->Boards(0)->ValuesAt(int(after.size()) - 1).isEmpty()) << "read before the calculation";

  activate(download);
  const qxcom::ComPtr<CacheStandIn> calculated = storeAsOpened(after, after.back());
  storeNowReads(calculated);  // the download's calculation
  activate(*frame);
  TfrmMagicCube* across = frame;
  frame = TfrmQXBase::Create<TfrmMagicCube>();  // opened after the calculation
  frame->resize(across->size());
  frame->DoInitialize(nullptr);
  showPacks();
  frame->show();
  activate(*frame);
  const TCubeFigures expected = FiguresOf(*frame);
  EXPECT_FALSE(expected.Records.front().isEmpty());
  close();
  frame = across;
  EXPECT_EQ(FiguresOf(*frame), expected);
  EXPECT_EQ(calculation->Executed, 0);

  // Later visits read nothing again: the store's records stay as the cube read them.
  const int reads = calculated->Reads;
  for (int visit = 0; visit < 2; ++visit) {
    activate(download);
    activate(*frame);
  }
  EXPECT_EQ(calculated->Reads, reads) << "read again at a later visit";
}

TEST_F(CubeFrame, DayButtonsStepOnceOnAClickAndRepeatWhileHeld) {
  open(true);
  frame->DateServer()->MoveRange(-20);
  const int32_t start = rangeEnd();
  QTest::mouseClick(frame->NextDayButton(), Qt::LeftButton);
  EXPECT_EQ(rangeEnd(), start + 1) << "a short click moves one date";
  QTest::mouseClick(frame->PriorDayButton(), Qt::LeftButton);
  EXPECT_EQ(rangeEnd(), start);

  QElapsedTimer held;
  QTest::mousePress(frame->NextDayButton(), Qt::LeftButton);
  held.start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return rangeEnd() > start; }, qxtest::kHangGuardMs));
  const qint64 first = held.elapsed();
  // Ten ticks of 40 milliseconds, each of which a coarse timer may fire 5 % early.
  EXPECT_GE(first, 350) << "the first move after ten ticks";
  // Four moves more take four ticks, forty at the first move's pace: timed
  // against the first move, which a busy machine slows alike.
  ASSERT_TRUE(QTest::qWaitFor([&] { return rangeEnd() >= start + 5; }, qxtest::kHangGuardMs));
  EXPECT_LT(held.elapsed() - first, 2 * first) << "then a date every tick";
  const int32_t moved = rangeEnd();
  QTest::mouseRelease(frame->NextDayButton(), Qt::LeftButton);
  EXPECT_LE(rangeEnd() - moved, 1) << "releasing after moves adds none";
}

// Whether the tree model told its views that the node changed.
bool announced(const QSignalSpy& Changes, const QStandardItem* Node) {
  const QModelIndex at = Node->index();
  for (const QList<QVariant>& change : Changes) {
    const QModelIndex from = change[0].toModelIndex(), to = change[1].toModelIndex();
    if (from.parent() == at.parent() && from.row() <= at.row() && at.row() <= to.row()) return true;
  }
  return false;
}

// The tree on screen shows the check marks of the boards the current view
// shows: those a click on a group sets and those a change of view sets.
TEST_F(CubeFrame, TheTreeShowsTheBoardsOfTheCurrentView) {
  open(true);
  showPacks();
  QStandardItemModel& tree = *frame->BoardTree();
  QStandardItem* concepts = tree.findItems(QStringLiteral("概念板块"), Qt::MatchRecursive).value(0);
  QStandardItem* magnets = tree.findItems(QStringLiteral("稀土永磁"), Qt::MatchRecursive).value(0);
  ASSERT_TRUE(concepts && magnets);
  const auto treeFollowsView = [&] {
    for (int i = 0; i < frame->BoardCount(); ++i) {
      TFinanceBoardData* board = frame->Boards(i);
      const auto& shown = frame->CurrentView()->Boards();
      EXPECT_EQ(IsNodeChecked(board->Node), std::find(shown.begin(), shown.end(), board) != shown.end())
          << board->Name.toStdString();
    }
  };
  QSignalSpy changes(&tree, &QAbstractItemModel::dataChanged);

  concepts->setCheckState(Qt::Checked);  // as a click on its box does
  EXPECT_TRUE(announced(changes, magnets)) << "the group's board ticked on screen too";
  EXPECT_EQ(frame->CurrentView()->BoardCount(), 4);
  treeFollowsView();

  // The money flow shows the industries it picked: the concept board is unticked.
  changes.clear();
  frame->ViewButton(1)->click();
  EXPECT_EQ(frame->CurrentView()->Title(), QStringLiteral("资金流量分析"));
  EXPECT_EQ(frame->Grid()->RowCount(), 3);
  EXPECT_FALSE(IsNodeChecked(magnets));
  EXPECT_TRUE(announced(changes, magnets));
  treeFollowsView();
}

// The bar shows the load's steps as they are read (at once when the load runs
// in place), and returns to 0 at its end.
TEST_F(CubeFrame, TheProgressBarFollowsALoadRunInPlace) {
  qxcom::ComPtr<CacheStandIn> cache{new CacheStandIn};
  cache->Headers[0] = {0, 0, 20991231, 0};  // every board's indicators up to date
  offer<Iqx2IndexCache>(IID_Iqx2IndexCache, cache);
  open(true);
  std::vector<int> whileLoading;
  QObject::connect(frame->ProgressBar(), &QProgressBar::valueChanged, frame->ProgressBar(), [&](int Value) {
    if (frame->IsLoading()) whileLoading.push_back(Value);
  });
  showPacks();  // the boards' indicators of the 51 dates shown are read
  ASSERT_FALSE(whileLoading.empty());
  EXPECT_TRUE(std::is_sorted(whileLoading.begin(), whileLoading.end()));
  EXPECT_EQ(whileLoading.back(), 100);
  QCoreApplication::sendPostedEvents();
  EXPECT_TRUE(frame->ProgressBar()->text().isEmpty()) << "no \"0%\" once the load is done";
}

// A page closed while its load reads on a worker: the load is cancelled and
// stops at the next board; its notification, which comes once the page has
// gone, is dropped (it would run on the page, and show no failure).
TEST_F(CubeFrame, APageClosedDuringItsLoadHearsNothingOfIt) {
  if (!threadTasks) {
    threadTasks = std::make_unique<qxtest::TestThreadTasks>();
    offer<Iqx2ThreadTaskManager>(IID_Iqx2ThreadTaskManager, qxcom::ComPtr<TThreadTaskManager>(&threadTasks->manager()));
  }
  qxcom::ComPtr<CacheStandIn> cache{new CacheStandIn};
  cache->Headers[0] = {0, 0, 20991231, 0};
  std::atomic<bool> reading{false};
  std::promise<void> closed;
  const std::shared_future<void> pageGone = closed.get_future().share();
  cache->BeforeRead = [&] {
    if (reading.exchange(true)) return;
    pageGone.wait();  // the first read waits until the page has gone
  };
  offer<Iqx2IndexCache>(IID_Iqx2IndexCache, cache);
  open(true);
  frame->ShowPacks(demoPacks());
  ASSERT_TRUE(QTest::qWaitFor([&] { return reading.load(); }, qxtest::kHangGuardMs));
  const qxcom::ComPtr<Tqx2UITask> load(frame->Loading());
  ASSERT_TRUE(load);
  close();
  closed.set_value();
  settle();
  EXPECT_EQ(load->Notification(), Tqx2UITask::TNotification::OwnerGone);
  EXPECT_TRUE(load->GetIsCanceled());
  EXPECT_EQ(cache->Reads, 1) << "no read after the cancel";
  EXPECT_EQ(std::count(hints->Calls.begin(), hints->Calls.end(), "Set_Text 读取板块指数出现意外错误。"), 0);
}

// Every worker busy (a download and a calculation): the board stocks' value
// column, which needs the frame's load of the day records, takes that load
// back from the queue and reads it here instead of waiting for a worker.
TEST_F(CubeFrame, TheStockColumnsTakeBackALoadQueuedBehindBusyWorkers) {
  if (!threadTasks) {
    threadTasks = std::make_unique<qxtest::TestThreadTasks>();
    offer<Iqx2ThreadTaskManager>(IID_Iqx2ThreadTaskManager, qxcom::ComPtr<TThreadTaskManager>(&threadTasks->manager()));
  }
  qxcom::ComPtr<CacheStandIn> cache{new CacheStandIn};
  cache->Headers[0] = {0, 0, 20991231, 0};
  offer<Iqx2IndexCache>(IID_Iqx2IndexCache, cache);
  open(true);
  TdlgBoardStock dialog;
  qxtest::EndTheQueuedLoadWhileEveryWorkerIsBusy(
      *threadTasks,
      [this] {
        frame->ShowPacks(demoPacks());
        return frame->Loading();
      },
      {{"the stock column filled", [&] { FillMoneyFlowColumn(*frame, dialog); },
        [&](Tqx2UITask&) {
          EXPECT_FALSE(frame->IsLoading());
          EXPECT_GT(cache->Reads, 0) << "read here";
        },
        false}});
}

// Stale indicators: the calculation is offered once the page is up, not
// while the page's load comes back (the page would stay hidden behind the
// dialog until the calculation ended), and once only.
TEST_F(CubeFrame, StaleIndicatorsAreOfferedACalculationOnceThePageIsUp) {
  qxcom::ComPtr<CalculateDialog> calculation{new CalculateDialog};
  offer<Iqx2SimpleIndexCalculateDialog>(IID_Iqx2SimpleIndexCalculateDialog, calculation);
  offer<Iqx2IndexCache>(IID_Iqx2IndexCache, qxcom::ComPtr<CacheStandIn>(new CacheStandIn));  // no board current
  open(true);
  EXPECT_TRUE(frame->ProgressBar()->text().isEmpty()) << "no percentage before a load";
  bool pageShown = false;
  calculation->At = [&] { pageShown = frame->isVisible(); };
  frame->ShowPacks(demoPacks());
  frame->show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return calculation->Executed > 0; }, qxtest::kHangGuardMs));
  EXPECT_TRUE(pageShown);
  settle();
  frame->DateServer()->MoveRange(-60);  // another load, with records to read
  settle();
  QCoreApplication::processEvents();
  EXPECT_EQ(calculation->Executed, 1);
  EXPECT_EQ(frame->IndicatorCheck(), icOffered);
}

TEST_F(CubeFrame, SettingsAreReadCorrectedAndWrittenBack) {
  SettingsStandIn& section = *settings->Section;
  const QString key = QStringLiteral("\\MagicCube\\|");
  section.Values[key + "ViewStyle"] = 7;
  section.Values[key + "TrapWidth"] = QStringLiteral("-2");
  section.Values[key + "TrapROEStep"] = QStringLiteral("18");
  section.Values[key + "TrapROEStep2"] = QStringLiteral("12");
  section.Values[key + "ShowStockPanel"] = true;
  open(true);
  EXPECT_EQ(frame->Settings().ViewStyle, 0);
  EXPECT_EQ(frame->Settings().TrapWidth, 1);
  EXPECT_EQ(frame->Settings().TrapROEStep, 18);
  EXPECT_EQ(frame->Settings().TrapROEStep2, 30);
  EXPECT_FALSE(frame->Settings().StockPanelHeight) << "none stored";
  EXPECT_TRUE(frame->ShowStock()->isChecked());
  frame->ShowStock()->setChecked(false);
  close();
  EXPECT_EQ(section.Values[key + "ShowStockPanel"].toBool(), false);
  EXPECT_EQ(section.Values[key + "TrapROEStep2"].toString(), QStringLiteral("30"));
  EXPECT_EQ(section.Values[key + "ViewStyle"].toInt(), 0);
}

TEST_F(CubeFrame, CalculationDoneMessages) {
  open(true);
  const int version = frame->DataVersion();
  qxui::sendMessage(frame, WM_MC_CALC_DONE, 0, 0);
  EXPECT_EQ(frame->DataVersion(), version) << "WParam 0 changes nothing";
  qxui::sendMessage(frame, WM_MC_PBROE_PROGRESS, intptr_t(frame), 40);
  // Without the calculator the calculation ends at once and the frame reloads.
  qxui::sendMessage(frame, WM_MC_CALC_START, 0, 0);
  settle();
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(TMagicCubeIndexCalcList::Current(), nullptr);
  EXPECT_GT(frame->DataVersion(), version);
}

TEST_F(CubeFrame, StockPanelDocksTheBoardStocksDialog) {
  open(true);
  frame->show();
  frame->ShowStock()->setChecked(true);
  ASSERT_NE(frame->BoardStocks(), nullptr);
  EXPECT_FALSE(frame->BoardStocks()->isWindow());
  EXPECT_TRUE(frame->StockPanel()->isVisible());
  frame->ShowStock()->setChecked(false);
  EXPECT_TRUE(frame->BoardStocks()->isWindow());
  EXPECT_FALSE(frame->BoardStocks()->isVisible()) << "it was not shown before docking";
  EXPECT_FALSE(frame->StockPanel()->isVisible());
}

TEST_F(CubeFrame, AViewShowsItsBoardsInTheGridAndTheTree) {
  qxcom::ComPtr<FakeKlineFactory> windows{new FakeKlineFactory};
  offer<Iqx2KlineFrameFactory>(IID_Iqx2KlineFrameFactory, windows);
  open(true);
  QAbstractButton* button = frame->ViewButton(1);
  auto owned = std::make_unique<ValueView>(frame);
  ValueView* view = owned.get();
  frame->AddView(std::move(owned), button);
  showPacks();
  ASSERT_EQ(view->BoardCount(), 3) << "the concept category is left out";
  frame->SetCurrentView(view);
  EXPECT_TRUE(button->isChecked());
  EXPECT_EQ(frame->Grid()->RowCount(), 3);
  // Sorted by value, highest first; the board chosen in the first view stays
  // chosen (it is shown here too) and the grid moves to its row.
  EXPECT_EQ(view->Board(0)->Name, QStringLiteral("工程机械"));
  EXPECT_EQ(view->Board(0)->Rank, 1);
  ASSERT_EQ(frame->ChosenCount(), 1);
  const auto& shown = view->Boards();
  EXPECT_EQ(frame->Grid()->CurrentRow(),
            int(std::find(shown.begin(), shown.end(), frame->ChosenBoards(0)) - shown.begin()));
  EXPECT_TRUE(IsNodeChecked(view->Board(1)->Node));
  EXPECT_EQ(frame->StatusText(), QStringLiteral("产业魔方： 2024-06-17 青霄板块 测试视图"));

  // One board and no stock: the grid moves to it.
  frame->PopupBoardChoice({view->Board(2)}, 0, {});
  EXPECT_EQ(frame->Grid()->CurrentRow(), 2);
  EXPECT_EQ(frame->ChosenBoards(0), view->Board(2));
  // With a stock the menu opens its K-line window first.
  frame->PopupBoardChoice({view->Board(0), view->Board(1)}, 600000, QStringLiteral("浦发银行"));
  QMenu* menu = frame->BoardChoiceMenu();
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->actions().size(), 4);
  EXPECT_TRUE(menu->actions()[1]->isSeparator());
  menu->close();
  menu->actions()[0]->trigger();
  EXPECT_EQ(windows->Calls.back(), "CreateFrame " + std::to_string(frame->CurrentDate()) + " 600000");
  menu->actions()[3]->trigger();
  EXPECT_EQ(frame->Grid()->CurrentRow(), 1);

  // Unchecking a board in the tree takes it out of the view.
  TFinanceBoardData* dropped = view->Board(0);
  dropped->Node->setCheckState(Qt::Unchecked);
  EXPECT_EQ(view->BoardCount(), 2);
  EXPECT_EQ(std::count(view->Boards().begin(), view->Boards().end(), dropped), 0);
}

TEST_F(CubeFrame, Screenshot) {
  qxui::setupApplicationFonts(*qApp);
  tools->Stocks->Rows = {{600031, u"600031", u"三一重工"}, {600111, u"600111", u"北方稀土"}};
  offer<IStkIDs>(IID_IStkIDs, tools->Stocks);
  open(true);
  auto owned = std::make_unique<ValueView>(frame);
  ValueView* view = owned.get();
  frame->AddView(std::move(owned), nullptr);
  showPacks();
  frame->SetCurrentView(view);
  frame->ShowStock()->setChecked(true);
  frame->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
  const QImage shot = frame->grab().toImage();
  shot.save(qxtest::screenshotFolder() + "/prism_magic_cube.png");
  EXPECT_EQ(shot.size(), QSize(931, 666));

  // The cube shows the view's message, the grid its three boards, the tree
  // the industries partly ticked and the concepts not, the stock panel the
  // chosen board's stock, and the status bar the date and the view.
  using qxtest::AreaIn;
  using qxtest::DistinctColours;
  EXPECT_GT(DistinctColours(shot, AreaIn(*frame, *frame->Cube()).adjusted(1, 1, -1, -1)), 2);
  ASSERT_EQ(frame->Grid()->RowCount(), 3);
  EXPECT_GT(DistinctColours(shot, AreaIn(*frame, *frame->Grid())), 20);
  auto* tree = frame->findChild<QTreeView*>();
  ASSERT_NE(tree, nullptr);
  EXPECT_GT(DistinctColours(shot, AreaIn(*frame, *tree->viewport())), 20);
  const QStandardItemModel& nodes = *frame->BoardTree();
  EXPECT_EQ(nodes.findItems(QStringLiteral("行业板块"), Qt::MatchRecursive).value(0)->checkState(), Qt::PartiallyChecked);
  EXPECT_EQ(nodes.findItems(QStringLiteral("概念板块"), Qt::MatchRecursive).value(0)->checkState(), Qt::Unchecked);
  ASSERT_TRUE(frame->StockPanel()->isVisible());
  EXPECT_TRUE(frame->rect().contains(AreaIn(*frame, *frame->StockPanel())));
  ASSERT_NE(frame->BoardStocks(), nullptr);
  EXPECT_EQ(frame->BoardStocks()->List()->model()->rowCount(), 1);
  EXPECT_GT(DistinctColours(shot, AreaIn(*frame, *frame->BoardStocks()->List()->viewport())), 20);
  EXPECT_EQ(frame->StatusText(), QStringLiteral("产业魔方： 2024-06-17 青霄板块 测试视图"));
}

TEST_F(CubeFrame, BoardsAreTheLeavesWithStocks) {
  settings->Section->Values[QStringLiteral("\\MagicCube\\qxsector\\银行|BoardColor")] = 0x00FF00;
  open(true);
  showPacks();
  std::vector<QString> names;
  for (int i = 0; i < frame->BoardCount(); ++i) names.push_back(frame->Boards(i)->Name);
  EXPECT_EQ(names, (std::vector<QString>{QStringLiteral("有色金属"), QStringLiteral("银行"), QStringLiteral("工程机械"),
                                         QStringLiteral("稀土永磁")}));
  EXPECT_EQ(frame->Boards(1)->Color, qxui::TColor(0x00FF00)) << "the saved colour";
  EXPECT_EQ(frame->Boards(0)->Color, kDefaultBoardColor);
  ASSERT_NE(frame->SystemPackNode(), nullptr);
  EXPECT_EQ(frame->SystemPackNode()->text(), QStringLiteral("青霄板块"));
  EXPECT_NE(std::find(log->Lines.begin(), log->Lines.end(), "重置节点状态：4"), log->Lines.end());
  // The board's values per date follow the trade dates.
  EXPECT_EQ(frame->Boards(0)->Values.size(), 120u);
}

// ---- registration ----

TEST(MagicCubeRegistration, TheNumericCommandIsElevenAsAWholeNumber) {
  const std::pair<const char16_t*, bool> cases[] = {{u"11", true},   {u"011", true}, {u"12", false},
                                                    {u"11a", false}, {u"", false},   {u" 11", false}};
  for (const auto& [text, opens] : cases) EXPECT_EQ(IsMagicCubeNumber(text), opens) << qxcom::utf16ToUtf8(text);
}

class Registration : public qxpublic_test::PluginTest {};

TEST_F(Registration, AnswersANewFactoryEachTimeAndNothingElse) {
  qxcom::ComPtr<IUnknown> first, second, other;
  ASSERT_TRUE(qxprismQueryInterface(IID_IqxUIManagerFactory, first));
  ASSERT_TRUE(qxprismQueryInterface(IID_IqxUIManagerFactory, second));
  EXPECT_NE(first.get(), second.get());
  EXPECT_FALSE(qxprismQueryInterface(IID_Iqx2tools, other));
  const auto factory = first.as<IqxUIManagerFactory>(IID_IqxUIManagerFactory);
  ASSERT_TRUE(factory);
  const auto manager = factory->CreateManager(nullptr);
  EXPECT_EQ(manager->GetPainters()->Count(), 2);
  manager->Close();
}

TEST_F(Registration, CommandWordsOpenTheCube) {
  qxcom::ComPtr<qxfake::TFakeCmdLineManager> commands{new qxfake::TFakeCmdLineManager};
  offer<Iqx2CmdLineProcessorManager>(IID_Iqx2CmdLineProcessorManager, commands);
  const auto plugin = initialized();
  qxprismMainFormCreated();  // no main window: no menu entry
  qxcom::ComPtr<FakeShell> shell{new FakeShell};
  offer<Iqxshell>(IID_Iqxshell, shell);
  const auto opened = [&] { return shell->Manager->Added.size(); };
  for (const char16_t* text : {u"cube", u"cymf", u"011"}) {
    const std::size_t before = opened();
    commands->ProcessCmdLine(qxcom::WideString(text).get());
    EXPECT_EQ(opened(), before + 1) << qxcom::utf16ToUtf8(text);
  }
  const std::size_t before = opened();
  commands->ProcessCmdLine(qxcom::WideString(u"产业魔方").get());
  EXPECT_EQ(opened(), before) << "the caption is no command word";
}

}  // namespace
