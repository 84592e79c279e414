// The index calculation dialogs and the test window on their real widgets,
// over a recording calculation engine (or a recording index factory handed
// in from outside), the services plug-in's real stock list and date server,
// and boards made of fake sectors.
#include "platform/ui/fonts.h"
#include "platform/ui/main_thread_queue.h"
#include "platform/ui/messages.h"
#include "plugins/shell/dlg_AdvanceIndexCalculator.h"
#include "plugins/shell/dlg_IndexCalculator.h"
#include "plugins/shell/dlg_Test.h"
#include "plugins/shell/dlg_UpdateData.h"
#include "plugins/shell/frm_qxshell.h"
#include "plugins/shell/un_qxshellModule.h"
#include "plugins/tools/un_StockTable.h"
#include "plugins/tools/un_qx2DateServer.h"
#include "tests/fakes/hang_guard.h"
#include "tests/fakes/index_cache_stub.h"
#include "tests/fakes/queued_load.h"
#include "tests/fakes/screenshot_folder.h"
#include "tests/fakes/sector_fakes.h"
#include "tests/fakes/thread_tasks.h"
#include "tests/fakes/tools_fakes.h"
#include "tests/plugins/shell/shell_host.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTime>
#include <QTimer>
#include <QWindow>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <stdexcept>

namespace {

using qxcom::ComPtr;
using sector_test::FakeSector;

// ---- fakes ----

// How many engines calculate at once, and the most that did.
struct CalculatingEngines {
  std::atomic<int> Now{0};
  std::atomic<int> Most{0};
};

// Keeps every call as a line; CalculateAll reports Steps progress steps
// (stopping when cancelled) and may fail.
class RecordingEngine final : public ICalcEngine {
 public:
  explicit RecordingEngine(QStringList& Calls) : Calls(Calls) {}

  QStringList& Calls;
  CalculatingEngines* Calculating = nullptr;
  std::vector<TCalcPack> Packs;
  int Steps = 0;
  int32_t ProgressStock = 0x01010001;
  std::function<void(int Step)> AtStep;
  bool Fail = false;
  // Each stock's trading day before the run's date, and the cost
  // distributions the cache holds (stock, date).
  std::map<int32_t, int32_t> PreviousDays;
  std::set<std::pair<int32_t, int32_t>> StoredCosts;

  void PrepareQuoteSide() override { Calls << "PrepareQuoteSide"; }
  void PrepareNewCaches() override { Calls << "PrepareNewCaches"; }
  std::vector<TCalcPack> LoadPacks() override { return Packs; }
  int32_t PreviousTradingDay(int32_t StockID, int32_t) override {
    const auto found = PreviousDays.find(StockID);
    return found == PreviousDays.end() ? 0 : found->second;
  }
  bool HasValue(const char* Pack, int32_t StockID, int32_t Date) override {
    return std::string_view(Pack) == kCostDistributionPackName.Utf8 && StoredCosts.contains({StockID, Date});
  }
  void Clear() override { Calls << "Clear"; }
  void CalculateRange(const char* Pack, int32_t StockID, int32_t EndDate, int32_t StartDate, bool Force) override {
    Calls << QString("%1 %2 %3 %4%5")
                 .arg(QString(Pack).section('.', 3, 3))
                 .arg(StockID, 0, 16)
                 .arg(EndDate)
                 .arg(StartDate)
                 .arg(Force ? " force" : "");
  }
  void CalculateAll(IProgressEvent* Sink, int32_t A, int32_t B) override {
    struct Counted {
      CalculatingEngines* Engines;
      explicit Counted(CalculatingEngines* Engines) : Engines(Engines) {
        if (!Engines) return;
        const int now = ++Engines->Now;
        for (int most = Engines->Most; most < now && !Engines->Most.compare_exchange_weak(most, now);) {}
      }
      ~Counted() {
        if (Engines) --Engines->Now;
      }
    } counted(Calculating);
    Calls << QString("CalculateAll %1 %2").arg(A).arg(B);
    const qxcom::WideString stock(qxcom::utf8ToUtf16(std::to_string(ProgressStock)));
    for (int step = 0; step < Steps; ++step) {
      int32_t canceled = 0;
      Sink->Get_Canceled(&canceled);
      if (canceled) return void(Calls << "stopped");
      Sink->OnProgress(step, Steps, stock.get(), nullptr);
      if (AtStep) AtStep(step);
    }
    if (Fail) throw std::runtime_error("磁盘已满");
  }
  void Prepare() override { Calls << "Prepare"; }
};

// A factory handed in from outside: records the run.
class FakeIndexFactory final : public qxcom::RefCounted<FakeIndexFactory, Iqx2IndexFactory2> {
 public:
  static constexpr qxcom::InterfaceEntry<FakeIndexFactory> interfaceTable[] = {
      qxcom::interfaceEntry<FakeIndexFactory, Iqx2IndexFactory2>(IID_Iqx2IndexFactory2)};
  QStringList Calls;

  HRESULT CalculateAll(IProgressEvent*, int32_t A, int32_t B) override {
    Calls << QString("CalculateAll %1 %2").arg(A).arg(B);
    return S_OK;
  }
  HRESULT Prepare() override {
    Calls << "Prepare";
    return S_OK;
  }
  HRESULT CalculateRange(const char*, int32_t, int32_t, int32_t, VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT Get_State(int32_t*) override { return E_NOTIMPL; }
  HRESULT AddIndexName(BSTR) override { return E_NOTIMPL; }
  HRESULT AddStockID(int32_t) override { return E_NOTIMPL; }
  HRESULT AddDate(int32_t) override { return E_NOTIMPL; }
  HRESULT Calculate(IProgressEvent*, int32_t, int32_t, int32_t) override { return E_NOTIMPL; }
  HRESULT Get_IndexCache(QxIndexCache**) override { return E_NOTIMPL; }
  HRESULT Set_IndexCache(QxIndexCache*) override { return E_NOTIMPL; }
  HRESULT Clear() override { return E_NOTIMPL; }
  HRESULT Get_Value(const void**, int32_t*) override { return E_NOTIMPL; }
  QxIndexCache* Get_Reader() override { return nullptr; }
  QxIndexCache* Set_Reader(QxIndexCache*) override { return nullptr; }
  QxEngineObject* Get_EngineObject() override { return nullptr; }
  QxEngineObject* Set_EngineObject(QxEngineObject*) override { return nullptr; }
};

// The services plug-in's object over a fixed stock table and trade dates.
class FakeTools final : public TDispatchedObject<FakeTools, Iqx2tools> {
 public:
  static constexpr qxcom::InterfaceEntry<FakeTools> interfaceTable[] = {
      qxcom::interfaceEntry<FakeTools, Iqx2tools>(IID_Iqx2tools)};

  FakeTools(std::vector<tools_test::StockRow> Rows, std::vector<int32_t> Dates) : Dates(std::move(Dates)) {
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

// Answers the values of any stock and pack: 1234 of them.
class FakeIndexCache final : public qxtest::IndexCacheStub<FakeIndexCache> {
 public:
  QStringList Reads;
  std::vector<int32_t> Dates = std::vector<int32_t>(1234, 20240104);
  std::vector<const void*> Values = std::vector<const void*>(1234, nullptr);

  HRESULT GetValueArray(int32_t StockID, BSTR PackName, int32_t* Count, const int32_t** DateList,
                        const void* const** ValueList) override {
    Reads << QString::number(StockID, 16) + " " + QString::fromUtf16(PackName, SysStringLen(PackName));
    *Count = int32_t(Dates.size());
    *DateList = Dates.data();
    *ValueList = Values.data();
    return S_OK;
  }
};

// The runs go to Threads' workers when it is set, else they run at once.
class FakeCalcSite final : public IIndexCalcSite {
 public:
  std::vector<std::pair<GUID, ComPtr<IUnknown>>> Services;
  std::vector<GUID> Asked;
  qxtest::TestThreadTasks* Threads = nullptr;

  template <class T>
  void Offer(const GUID& Iid, T* Service) {
    Services.emplace_back(Iid, ComPtr<IUnknown>(static_cast<IUnknown*>(Service)));
  }
  ComPtr<IUnknown> QueryService(const GUID& Iid) override {
    Asked.push_back(Iid);
    for (const auto& [iid, service] : Services)
      if (iid == Iid) return service;
    return {};
  }
  bool SubmitTask(Iqx2ThreadTask* Task) override { return Threads && SUCCEEDED(Threads->manager().AddTask(Task)); }
  void CancelTask(Iqx2ThreadTask* Task) override {
    qxcom::check(Threads ? Threads->manager().CancelTask(Task) : Task->tm_CancelTask());
  }
};

void SaveShot(QWidget& Window, const char* Name) {
  EXPECT_TRUE(Window.grab().save(qxtest::screenshotFolder() + "/" + Name));
}

// ---- fixture ----

class IndexCalc : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { qxui::setupApplicationFonts(*qApp); }

  IndexCalc() { site.Offer(IID_Iqx2tools, tools.get()); }

  // Two boards packs: one with a board of stocks, a parent board with one
  // leaf, and an empty board; one without a root. A board's number in the
  // store (what it is calculated under) is not its code.
  std::vector<TCalcPack> Packs() {
    const ComPtr<FakeSector> root(new FakeSector(u"行业", {}, 0x300));
    const auto board = [](FakeSector* Board, int32_t Code, int32_t Index) {
      Board->Code = Code;
      Board->Index = Index;
      return Board;
    };
    board(root->Add(u"银行", {0x01010001, 0x02010001}), 0x301, 0x21);
    FakeSector* parent = board(root->Add(u"消费", {0x01010001}), 0x302, 0x22);
    board(parent->Add(u"白酒", {0x01010001}), 0x303, 0x23);
    board(root->Add(u"空板块"), 0x304, 0x24);
    return {{"青霄板块", ComPtr<ISector>(root.get())}, {"我的板块", {}}};
  }

  template <class Dialog>
  void UseRecorder(Dialog& Window) {
    UseRecordingEngine(Window);
    Window.ShowMessage = [this](const QString& Text, unsigned) { messages << Text; };
  }
  template <class Dialog>
  void UseRecordingEngine(Dialog& Window) {
    Window.EngineMaker = [this](ComPtr<Iqx2IndexFactory2>) {
      auto engine = std::make_unique<RecordingEngine>(calls);
      engine->Packs = Packs();
      engine->Steps = steps;
      engine->AtStep = atStep;
      engine->Fail = fail;
      engine->PreviousDays = {{0x01010001, 20240103}, {0x02010001, 20240103}};
      engine->StoredCosts = {{0x01010001, 20240103}};
      return engine;
    };
  }

  // Runs While with the dialog showing modally.
  static int ExecWith(QDialog& Window, const std::function<void()>& While) {
    QTimer::singleShot(0, &Window, [&Window, While] {
      While();
      if (Window.isVisible()) Window.reject();
    });
    return Window.exec();
  }

  FakeCalcSite site;
  ComPtr<FakeTools> tools{new FakeTools({{0x01010001, u"600000", u"浦发银行", u"PFYH", 20000101},
                                         {0x02010001, u"000001", u"平安银行", u"PAYH", 20000101}},
                                        {20240102, 20240103, 20240104})};
  QStringList calls;
  QStringList messages;
  int steps = 0;
  std::function<void(int)> atStep;
  bool fail = false;
};

// ---- 指标计算 ----

TEST_F(IndexCalc, AWholeMarketRunRequestsEveryStockEveryLeafBoardThenTheCompositeIndex) {
  TdlgIndexCalculator dialog(site);
  UseRecorder(dialog);
  ExecWith(dialog, [&] { QTest::mouseClick(dialog.StartButton, Qt::LeftButton); });
  // Stocks in the table's order; the cost distribution from the day before
  // when the cache lacks it.
  EXPECT_EQ(calls, QStringList({"PrepareQuoteSide", "COMMON 2010001 20240104 0", "MAGIC 2010001 20240104 0",
                                "COSTDISTRIBUTION 2010001 20240104 20240103", "COMMON 1010001 20240104 0",
                                "MAGIC 1010001 20240104 0", "COSTDISTRIBUTION 1010001 20240104 20240104",
                                "SECTOR 21 20240104 0", "SECTOR 23 20240104 0", "INDEX 1100001 20240104 0",
                                "CalculateAll 0 50", "Prepare"}));
  EXPECT_EQ(messages, QStringList{"计算指标成功完成！"});
}

TEST_F(IndexCalc, AFailedRunStillEmptiesTheCachesAndCanRunAgain) {
  fail = true;
  TdlgIndexCalculator dialog(site);
  UseRecorder(dialog);
  ExecWith(dialog, [&] {
    QTest::mouseClick(dialog.StartButton, Qt::LeftButton);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.StartButton->isHidden());
    EXPECT_TRUE(dialog.StopButton->isHidden());
    EXPECT_TRUE(dialog.AdvancedButton->isEnabled());
    fail = false;
    QTest::mouseClick(dialog.StartButton, Qt::LeftButton);
  });
  EXPECT_EQ(calls.mid(10, 3), QStringList({"CalculateAll 0 50", "Prepare", "PrepareQuoteSide"}));
  EXPECT_EQ(messages, QStringList({"计算指标出现错误：磁盘已满", "计算指标成功完成！"}));
}

TEST_F(IndexCalc, WithoutTradeDatesARunEndsAtOnceWithSuccess) {
  tools->Dates.clear();
  TdlgIndexCalculator dialog(site);
  UseRecorder(dialog);
  ExecWith(dialog, [&] { QTest::mouseClick(dialog.StartButton, Qt::LeftButton); });
  EXPECT_TRUE(calls.isEmpty());
  EXPECT_EQ(messages, QStringList{"计算指标成功完成！"});
}

TEST_F(IndexCalc, WithoutTheServicesPlugInTheRunNamesWhatIsMissing) {
  site.Services.clear();
  TdlgIndexCalculator dialog(site);
  UseRecorder(dialog);
  ExecWith(dialog, [&] { QTest::mouseClick(dialog.StartButton, Qt::LeftButton); });
  ASSERT_EQ(messages.size(), 1);
  EXPECT_EQ(messages[0], "计算指标出现错误：青霄组件错误：{62F3C721-6B90-49AA-B840-7BDD70A4463D}");
}

// The program ends while the calculation runs (a session end, or an upgrade
// handed over: the main window's menu is out of reach behind the modal
// dialog), in this thread or on a worker: the run stops at its next step,
// its dialog closes without a message, and the application's loop ends.
class QuitDuringCalculation : public IndexCalc, public ::testing::WithParamInterface<bool> {};

TEST_P(QuitDuringCalculation, TheRunStopsItsDialogClosesSilentlyAndTheLoopEnds) {
  qxtest::TestThreadTasks threads;
  if (GetParam()) site.Threads = &threads;
  const ComPtr<qxshelltest::TShellHost> host(new qxshelltest::TShellHost);
  const ComPtr<Iqx2Plugin2> plugin = qxshelltest::StartShellPlugin(host.get());
  Tfmqxshell window;
  ConnectShellWork(window);
  window.show();
  TdlgIndexCalculator dialog(site, &window);
  UseRecorder(dialog);
  steps = 100000;
  atStep = [&](int Step) {
    if (Step != 3) return;
    if (qxui::onMainThread()) return window.DoCommand(1);
    std::promise<void> quit;
    qxui::postToMainThread([&] {
      window.DoCommand(1);
      quit.set_value();
    });
    quit.get_future().wait();
  };
  QTimer::singleShot(0, [&] {
    QTimer::singleShot(0, [&] { QTest::mouseClick(dialog.StartButton, Qt::LeftButton); });
    dialog.exec();
  });
  QTimer bound;
  QObject::connect(&bound, &QTimer::timeout, [] { QCoreApplication::exit(1); });
  bound.start(qxtest::kHangGuardMs);
  EXPECT_EQ(QCoreApplication::exec(), 0);
  EXPECT_TRUE(threads.Settle(qxtest::kHangGuardMs));
  site.Threads = nullptr;
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_FALSE(dialog.Running());
  EXPECT_EQ(calls.filter("stopped").size(), 1) << calls.join(' ').toStdString();
  EXPECT_TRUE(messages.isEmpty()) << messages.join(' ').toStdString();
}

INSTANTIATE_TEST_SUITE_P(InThisThreadAndOnWorkers, QuitDuringCalculation, ::testing::Bool());

TEST_F(IndexCalc, ProgressShowsThePositionOfTheCountAndTheStock) {
  TCalcLists lists;
  lists.Make(site);
  struct Case {
    intptr_t WParam, LParam;
    int Percent;
    const char* Line;
  };
  const Case cases[] = {
      {(10 << 16) | 4, 0x01010001, 50, "正在计算股票...600000 浦发银行 [5/10]"},
      {(10 << 16) | 4, 0x7777, 50, "正在计算指标...[5/10]"},
      {(3 << 16) | 0, 0, 33, "正在计算指标...[1/3]"},
      {(3 << 16) | 2, 0x02010001, 100, "正在计算股票...000001 平安银行 [3/3]"},
      {0, 0, 0, ""},
  };
  for (const Case& c : cases) {
    const TCalcProgress progress = DescribeProgress(c.WParam, c.LParam, lists);
    EXPECT_EQ(progress.Percent, c.Percent) << c.Line;
    EXPECT_EQ(progress.Line, c.Line);
  }

  // The engine's progress reaches the window during the run.
  steps = 10;
  TdlgIndexCalculator dialog(site);
  UseRecorder(dialog);
  EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize()) << "a dialog border: no resize handle";
  QElapsedTimer sinceStart;  // started before the run's own clock
  atStep = [&](int step) {
    if (step != 4) return;
    EXPECT_EQ(dialog.Progress->value(), 50);
    EXPECT_EQ(dialog.CurrentLine->text(), "正在计算股票...600000 浦发银行 [5/10]");
    // The run's time so far in whole seconds: no more than the test has waited.
    const QTime shown = QTime::fromString(dialog.ElapsedTime->text(), "HH:mm:ss");
    EXPECT_TRUE(shown.isValid()) << dialog.ElapsedTime->text().toStdString();
    EXPECT_LE(shown.msecsSinceStartOfDay(), sinceStart.elapsed()) << dialog.ElapsedTime->text().toStdString();
    EXPECT_FALSE(dialog.ElapsedTime->isHidden());
    EXPECT_FALSE(dialog.AdvancedButton->isEnabled());
    EXPECT_TRUE(dialog.StartButton->isHidden());
    SaveShot(dialog, "index_calculator.png");
  };
  sinceStart.start();
  ExecWith(dialog, [&] { QTest::mouseClick(dialog.StartButton, Qt::LeftButton); });
  EXPECT_EQ(dialog.Progress->value(), 0);
  EXPECT_TRUE(dialog.CurrentLine->text().isEmpty());
  EXPECT_TRUE(dialog.ElapsedTime->isHidden());
}

TEST_F(IndexCalc, StoppingEndsTheRunQuietlyAndClosingWaitsForIt) {
  steps = 100;
  TdlgIndexCalculator dialog(site);
  UseRecorder(dialog);
  atStep = [&](int step) {
    if (step == 3) QTest::mouseClick(dialog.StopButton, Qt::LeftButton);
  };
  ExecWith(dialog, [&] { QTest::mouseClick(dialog.StartButton, Qt::LeftButton); });
  EXPECT_EQ(calls.mid(calls.indexOf("CalculateAll 0 50")), QStringList({"CalculateAll 0 50", "stopped", "Prepare"}));
  EXPECT_TRUE(messages.isEmpty());

  // Esc during a run cancels it and closes once it has ended.
  calls.clear();
  atStep = [&](int step) {
    if (step != 3) return;
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_TRUE(dialog.isVisible()) << "closed before the run ended";
  };
  const int result = ExecWith(dialog, [&] {
    QTest::mouseClick(dialog.StartButton, Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
  });
  EXPECT_EQ(result, QDialog::Rejected);
  EXPECT_TRUE(calls.contains("stopped"));
  EXPECT_TRUE(messages.isEmpty());
}

// A dialog that goes while its run works on a worker does not wait for it:
// the run sees the cancel at its next step, empties the caches and ends
// alone, and its end step is dropped on the main thread.
TEST_F(IndexCalc, ADialogClosedDuringItsRunLeavesTheRunToEndAlone) {
  qxtest::TestThreadTasks threads;
  site.Threads = &threads;
  steps = 100;
  std::promise<void> closed;
  const std::shared_future<void> whenClosed = closed.get_future().share();
  std::atomic<bool> held{false};
  atStep = [&](int step) {
    if (step != 3) return;
    held = true;
    whenClosed.wait();
  };
  auto* dialog = new TdlgIndexCalculator(site);
  UseRecorder(*dialog);
  dialog->Start();
  ASSERT_TRUE(qxui::waitWhilePumping([&] { return held.load(); }, qxtest::kHangGuardMs));
  // The step's progress travels to the main thread on its own.
  EXPECT_TRUE(qxui::waitWhilePumping([&] { return dialog->Progress->value() == 4; }, qxtest::kHangGuardMs))
      << "its progress came while it was there";
  const ComPtr<Tqx2UITask> run(dialog->RunTask());
  delete dialog;
  closed.set_value();
  ASSERT_TRUE(threads.Settle());
  site.Threads = nullptr;
  EXPECT_EQ(run->Notification(), Tqx2UITask::TNotification::OwnerGone);
  EXPECT_EQ(calls.mid(calls.size() - 2), QStringList({"stopped", "Prepare"}));
  EXPECT_TRUE(messages.isEmpty());
}

// Every worker busy (a download and a calculation): a run that still waits in
// the queue is taken back when the user stops it or closes the dialog, and
// ends at once, calculating nothing, instead of staying until a worker comes
// free.
TEST_F(IndexCalc, AQueuedRunStoppedOrClosedEndsWithoutWaitingForAWorker) {
  qxtest::TestThreadTasks threads;
  site.Threads = &threads;
  std::unique_ptr<TdlgIndexCalculator> dialog;
  const auto notRunning = [&](Tqx2UITask&) { EXPECT_FALSE(dialog->Running()); };
  const auto escape = [&] { static_cast<QDialog&>(*dialog).reject(); };
  qxtest::EndTheQueuedLoadWhileEveryWorkerIsBusy(
      threads,
      [&] {
        dialog = std::make_unique<TdlgIndexCalculator>(site);
        UseRecorder(*dialog);
        dialog->Start();
        return dialog->RunTask();
      },
      {{"stopped", [&] { dialog->StopButton->click(); }, notRunning}, {"closed", escape, notRunning}});
  dialog.reset();
  site.Threads = nullptr;
  EXPECT_TRUE(calls.isEmpty()) << calls.join(u'|').toStdString();
  EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
}

// Two calculations never write at once. A run asked while another runs on a
// worker waits for it, then runs; one asked on the main thread from the
// events that a run there lets through cannot wait for it, and fails saying
// why, while the first goes on alone.
TEST_F(IndexCalc, TwoRunsNeverCalculateAtOnce) {
  CalculatingEngines calculating;
  QStringList firstCalls, secondCalls;
  std::promise<void> opened;
  const std::shared_future<void> gate = opened.get_future().share();
  std::atomic<bool> held{false};
  std::function<void()> atFirstsStep;
  const auto prepare = [&](TdlgIndexCalculator& Dialog, QStringList& Calls, bool First) {
    Dialog.ShowMessage = [this](const QString& Text, unsigned) { messages << Text; };
    Dialog.EngineMaker = [&calculating, &atFirstsStep, Into = &Calls, First](ComPtr<Iqx2IndexFactory2>) {
      auto engine = std::make_unique<RecordingEngine>(*Into);
      engine->Steps = 6;
      engine->Calculating = &calculating;
      if (First)
        engine->AtStep = [&](int Step) {
          if (Step == 3) atFirstsStep();
        };
      return engine;
    };
  };

  {
    SCOPED_TRACE("on workers");
    qxtest::TestThreadTasks threads;
    site.Threads = &threads;
    TdlgIndexCalculator first(site), second(site);
    prepare(first, firstCalls, true);
    prepare(second, secondCalls, false);
    atFirstsStep = [&] {
      held = true;
      gate.wait();
    };
    first.Start();
    ASSERT_TRUE(qxui::waitWhilePumping([&] { return held.load(); }, qxtest::kHangGuardMs));
    second.Start();
    // Long enough for a second run that does not wait to begin calculating.
    qxui::waitWhilePumping([&] { return calculating.Most > 1; }, 500);
    EXPECT_EQ(calculating.Most, 1) << "the second run calculated beside the first";
    opened.set_value();
    ASSERT_TRUE(qxui::waitWhilePumping([&] { return !first.Running() && !second.Running(); }, qxtest::kHangGuardMs));
    EXPECT_EQ(calculating.Most, 1);
    EXPECT_EQ(messages, QStringList({"计算指标成功完成！", "计算指标成功完成！"}));
    EXPECT_TRUE(secondCalls.contains("CalculateAll 0 50")) << "the second ran once the first had ended";
    EXPECT_TRUE(threads.Settle());
    site.Threads = nullptr;
  }
  {
    SCOPED_TRACE("on the main thread");
    messages.clear();
    firstCalls.clear();
    secondCalls.clear();
    calculating.Most = 0;
    TdlgIndexCalculator first(site), second(site);
    prepare(first, firstCalls, true);
    prepare(second, secondCalls, false);
    atFirstsStep = [&] { second.Start(); };
    first.Start();
    EXPECT_EQ(calculating.Most, 1) << "the second run calculated inside the first";
    EXPECT_FALSE(secondCalls.contains("CalculateAll 0 50"));
    EXPECT_EQ(messages, QStringList({"计算指标出现错误：另一个指标计算正在进行中，请在它结束后再计算", "计算指标成功完成！"}));
  }
}

TEST_F(IndexCalc, TheCountdownStartsByItselfOrGivesWayToTheButtons) {
  TdlgIndexCalculator dialog(site);
  UseRecorder(dialog);
  dialog.AutoStart = true;
  ExecWith(dialog, [&] {
    EXPECT_EQ(dialog.windowTitle(), "指标计算 ( 9 )");
    QTest::mouseClick(dialog.StartButton, Qt::LeftButton);
    EXPECT_EQ(dialog.windowTitle(), "指标计算");
  });
  EXPECT_EQ(messages, QStringList{"计算指标成功完成！"});

  // With a second to spare the countdown runs down to the start.
  calls.clear();
  TdlgIndexCalculator counted(site);
  UseRecorder(counted);
  counted.AutoStart = true;
  ExecWith(counted, [&] {
    qxui::waitWhilePumping([&] { return counted.windowTitle() != "指标计算 ( 9 )"; },
                           qxtest::kHangGuardMs);  // the first tick
    EXPECT_EQ(counted.windowTitle(), "指标计算 ( 8 )");
    QTest::keyClick(&counted, Qt::Key_Escape);
  });
  EXPECT_TRUE(calls.isEmpty()) << "closing stopped the countdown";
}

TEST_F(IndexCalc, ExecuteWithAGivenFactoryRunsAtOnceAndAnswersOk) {
  const ComPtr<FakeIndexFactory> factory(new FakeIndexFactory);
  bool counted = false;
  const ComPtr<Tqx2SimpleIndexCalculateDialog> service(
      new Tqx2SimpleIndexCalculateDialog(site, [&](TdlgIndexCalculator& Dialog) {
        Dialog.ShowMessage = [&](const QString& Text, unsigned) { messages << Text; };
        QTimer::singleShot(0, &Dialog, [&] { counted = Dialog.windowTitle() != "指标计算"; });
      }));
  ComPtr<Iqx2IndexCalculateDialog> automation;
  ASSERT_EQ(service->QueryInterface(IID_Iqx2IndexCalculateDialog, reinterpret_cast<void**>(automation.put())), S_OK);
  EXPECT_EQ(automation->Set_IndexFactory(factory.get()), S_OK);
  VARIANT_BOOL autoStart = VARIANT_FALSE, ok = VARIANT_FALSE;
  automation->Get_AutoStart(&autoStart);
  EXPECT_EQ(autoStart, VARIANT_TRUE);
  EXPECT_EQ(automation->Execute(&ok), S_OK);
  EXPECT_EQ(ok, VARIANT_TRUE);
  EXPECT_FALSE(counted) << "no countdown with a given factory";
  EXPECT_EQ(factory->Calls, QStringList({"CalculateAll 0 50", "Prepare"}));
  EXPECT_EQ(messages, QStringList{"计算指标成功完成！"});

  ComPtr<Iqx2SimpleIndexCalculateDialog> plain;
  ASSERT_EQ(service->QueryInterface(IID_Iqx2SimpleIndexCalculateDialog, reinterpret_cast<void**>(plain.put())), S_OK);
  plain->SetAutoStart(false);
  EXPECT_FALSE(plain->GetAutoStart());
}

// True when Owner is Window or owns it, through Window's line of parents and
// through the windows its window manager keeps it above.
bool KeptAbove(QWidget* Window, QWidget* Owner) {
  bool owned = false;
  for (QWidget* w = Window; w && !owned; w = w->parentWidget()) owned = w == Owner;
  bool transient = false;
  for (QWindow* w = Window->windowHandle(); w && !transient; w = w->transientParent())
    transient = w == Owner->windowHandle();
  return owned && transient;
}

// The shell plug-in started, its main window and the download window shown.
class IndexCalcBesideTheDownloadWindow : public IndexCalc {
 protected:
  IndexCalcBesideTheDownloadWindow() {
    window.show();
    download.show();
  }

  const ComPtr<qxshelltest::TShellHost> host{new qxshelltest::TShellHost};
  const ComPtr<Iqx2Plugin2> plugin = qxshelltest::StartShellPlugin(host.get());
  Tfmqxshell window;
  TdlgUpdateData download{site};
};

// A calculation asked while the download window (which stays on top) shows
// opens above it with its box, whoever asks for it: the download after new
// quotes, a plug-in through the service (the magic cube's reload after a
// download), the test window.
TEST_F(IndexCalcBesideTheDownloadWindow, ACalculationAndItsBoxOpenAboveTheDownloadWindow) {
  TdlgTest test(site, &window);
  test.PrepareCalculator = [this](TdlgIndexCalculator& Calculator) { UseRecordingEngine(Calculator); };
  test.show();
  const ComPtr<FakeIndexFactory> factory(new FakeIndexFactory);
  const ComPtr<Tqx2SimpleIndexCalculateDialog> service(new Tqx2SimpleIndexCalculateDialog(site));
  ASSERT_EQ(service->Set_IndexFactory(factory.get()), S_OK);
  const struct {
    const char* Name;
    std::function<void()> Ask;
  } asks[] = {{"the download after new quotes", [&] { download.RunIndexCalculation(); }},
              {"a plug-in through the service",
               [&] { static_cast<Iqx2SimpleIndexCalculateDialog*>(service.get())->Execute(); }},
              {"the test window", [&] { test.ShowCalculator(); }}};
  for (const auto& ask : asks) {
    SCOPED_TRACE(ask.Name);
    bool calculatorSeen = false, calculatorAbove = false, boxAbove = false, boxSeen = false, started = false;
    const auto note = [&](QWidget* Calculator) {
      if (calculatorSeen || !dynamic_cast<TdlgIndexCalculator*>(Calculator) || !Calculator->isVisible()) return;
      calculatorSeen = true;
      calculatorAbove = KeptAbove(Calculator, &download);
    };
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (auto* box = qobject_cast<QMessageBox*>(modal); box && !boxSeen) {
        boxSeen = true;
        boxAbove = box->isVisible() && KeptAbove(box, &download);
        note(box->parentWidget());  // a run that started at once
        return box->defaultButton()->click();
      }
      note(modal);
      auto* shown = dynamic_cast<TdlgIndexCalculator*>(modal);
      if (!shown || !shown->isVisible()) return;
      if (boxSeen) return static_cast<void>(shown->close());  // a run that does not close it
      if (started || shown->Running()) return;
      started = true;
      QTimer::singleShot(0, shown, [shown] { shown->StartButton->click(); });  // the run shows its box
    });
    watch.start(5);
    ask.Ask();
    EXPECT_TRUE(calculatorSeen);
    EXPECT_TRUE(calculatorAbove);
    EXPECT_TRUE(boxSeen);
    EXPECT_TRUE(boxAbove);
  }
}

// True when Window is shown above Owner: Owner owns it, and every window
// between them in the windows its window manager keeps it above is shown
// (one kept above a hidden window is not on the screen).
bool ShownAbove(QWidget* Window, QWidget* Owner) {
  if (!Window->isVisible() || !KeptAbove(Window, Owner)) return false;
  for (QWindow* w = Window->windowHandle(); w && w != Owner->windowHandle(); w = w->transientParent())
    if (!w->isVisible()) return false;
  return Owner->isVisible();
}

// The calculation handed over to the advanced one (the simple dialog hides):
// the advanced run's box shows above the download window, not over the
// hidden dialog.
TEST_F(IndexCalcBesideTheDownloadWindow, TheAdvancedRunsBoxShowsAboveTheDownloadWindow) {
  const ComPtr<Tqx2SimpleIndexCalculateDialog> service(new Tqx2SimpleIndexCalculateDialog(
      site, [this](TdlgIndexCalculator& Calculator) { UseRecordingEngine(Calculator); }));
  ASSERT_EQ(service->Set_AutoStart(VARIANT_FALSE), S_OK);
  bool handedOver = false, started = false, boxSeen = false, boxShownAbove = false;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* simple = dynamic_cast<TdlgIndexCalculator*>(modal); simple && simple->isVisible() && !handedOver) {
      handedOver = true;
      QTimer::singleShot(0, simple, [simple] { simple->AdvancedButton->click(); });
    } else if (auto* advanced = dynamic_cast<TdlgAdvanceIndexCalculator*>(modal);
               advanced && advanced->isVisible() && !started) {
      started = true;
      QTimer::singleShot(0, advanced, [advanced] { advanced->StartButton->click(); });  // the run shows its box
    } else if (auto* box = qobject_cast<QMessageBox*>(modal); box && !boxSeen) {
      boxSeen = true;
      boxShownAbove = ShownAbove(box, &download);
      box->defaultButton()->click();
    }
  });
  watch.start(5);
  EXPECT_TRUE(static_cast<Iqx2SimpleIndexCalculateDialog*>(service.get())->Execute());
  EXPECT_TRUE(handedOver);
  EXPECT_TRUE(boxSeen);
  EXPECT_TRUE(boxShownAbove);
}

// ---- 自定义指标计算 ----

class AdvancedCalc : public IndexCalc {
 protected:
  AdvancedCalc() {
    const TCalcEngineMaker maker = [this](ComPtr<Iqx2IndexFactory2>) {
      auto engine = std::make_unique<RecordingEngine>(calls);
      engine->Packs = Packs();
      return engine;
    };
    dialog = std::make_unique<TdlgAdvanceIndexCalculator>(site, maker, nullptr);
    dialog->ShowMessage = [this](const QString& Text, unsigned) { messages << Text; };
    EXPECT_EQ(calls, QStringList{"PrepareNewCaches"});
    calls.clear();
  }
  QStringList Run() {
    ExecWith(*dialog, [&] { QTest::mouseClick(dialog->StartButton, Qt::LeftButton); });
    return calls;
  }

  std::unique_ptr<TdlgAdvanceIndexCalculator> dialog;
};

TEST_F(AdvancedCalc, TreePacksAndDates) {
  QTreeWidget& rows = *dialog->Rows;
  ASSERT_EQ(rows.topLevelItemCount(), 3);
  EXPECT_EQ(rows.topLevelItem(0)->text(0), "所有股票");
  EXPECT_EQ(rows.topLevelItem(0)->child(1)->text(0), "600000 浦发银行");
  EXPECT_EQ(rows.topLevelItem(1)->text(0), "青霄板块");
  EXPECT_EQ(rows.topLevelItem(1)->child(1)->child(0)->text(0), "白酒");
  for (QTreeWidgetItemIterator it(&rows); *it; ++it) EXPECT_EQ((*it)->checkState(0), Qt::Checked);
  QStringList packs;
  for (QCheckBox* item : dialog->PackItems) packs << (item->isChecked() ? "+" : "-") + item->text();
  EXPECT_EQ(packs, QStringList({"+[&1]常用指标", "+[&2]活点地图", "-[&3]筹码分布", "+[&4]板块指标", "+[&5]大盘指标"}));
  EXPECT_FALSE(dialog->StartDate->isEnabled());
  dialog->CustomStartDate->setChecked(true);
  EXPECT_TRUE(dialog->StartDate->isEnabled());
  rows.expandAll();
  SaveShot(*dialog, "advance_index_calculator.png");
}

TEST_F(AdvancedCalc, OnlyTheCompositeIndexWithAutomaticDates) {
  for (int i = 0; i < 4; ++i) dialog->PackItems[i]->setChecked(false);
  EXPECT_EQ(Run(), QStringList({"Clear", "INDEX 1100001 20240104 0", "CalculateAll 0 5", "Prepare"}));
  EXPECT_EQ(messages, QStringList{"计算指标成功完成！"});
}

TEST_F(AdvancedCalc, ACustomStartForcesFromItToTheLastTradeDate) {
  dialog->PackItems[1]->setChecked(false);
  dialog->CustomStartDate->setChecked(true);
  dialog->StartDate->setDate(QDate(2024, 1, 3));
  EXPECT_EQ(Run(),
            QStringList({"Clear", "COMMON 2010001 20240104 20240103 force", "COMMON 1010001 20240104 20240103 force",
                         "SECTOR 21 20240104 20240103 force", "SECTOR 23 20240104 20240103 force",
                         "INDEX 1100001 20240104 20240103 force", "CalculateAll 0 5", "Prepare"}));
}

TEST_F(AdvancedCalc, UncheckingAllStocksLeavesBoardsAndTheCompositeIndex) {
  dialog->Rows->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
  dialog->Rows->topLevelItem(1)->child(1)->setCheckState(0, Qt::Unchecked);  // 消费 with 白酒
  EXPECT_EQ(Run(),
            QStringList({"Clear", "SECTOR 21 20240104 0", "INDEX 1100001 20240104 0", "CalculateAll 0 5", "Prepare"}));
}

TEST_F(AdvancedCalc, ChoicesThatMakeNoRunSaySo) {
  for (QCheckBox* item : dialog->PackItems) item->setChecked(false);
  EXPECT_TRUE(Run().isEmpty());
  dialog->PackItems[0]->setChecked(true);
  dialog->CustomStartDate->setChecked(true);
  dialog->CustomEndDate->setChecked(true);
  dialog->StartDate->setDate(QDate(2024, 1, 4));
  dialog->EndDate->setDate(QDate(2024, 1, 3));
  EXPECT_TRUE(Run().isEmpty());
  EXPECT_EQ(messages, QStringList({"请先选择需要计算的指标", "您设置的开始日期大于结束日期，请重新设置。"}));
}

// A range without a trade day calculates nothing, and says so instead of
// ending as a success: a custom start after the last trade date (the
// pickers start on today), or two custom dates with no trade date between.
TEST_F(AdvancedCalc, ARangeWithoutATradeDayMakesNoRun) {
  dialog->CustomStartDate->setChecked(true);
  dialog->StartDate->setDate(QDate(2024, 1, 5));
  EXPECT_TRUE(Run().isEmpty());
  dialog->CustomEndDate->setChecked(true);
  dialog->StartDate->setDate(QDate(2024, 1, 6));
  dialog->EndDate->setDate(QDate(2024, 1, 7));
  EXPECT_TRUE(Run().isEmpty());
  EXPECT_EQ(messages, QStringList(2, "您设置的日期范围内没有交易日，请重新设置。"));
  dialog->EndDate->setDate(QDate(2024, 1, 4));
  dialog->StartDate->setDate(QDate(2024, 1, 4));
  EXPECT_FALSE(Run().isEmpty()) << "the last trade date alone is a range";
}

TEST_F(IndexCalc, AdvancedReplacesTheDialogAndPassesItsResultOn) {
  TdlgIndexCalculator dialog(site);
  UseRecorder(dialog);
  dialog.CloseOnSuccess = true;
  const int result = ExecWith(dialog, [&] {
    QTimer::singleShot(0, [&] {
      auto* advanced = dynamic_cast<TdlgAdvanceIndexCalculator*>(QApplication::activeModalWidget());
      ASSERT_NE(advanced, nullptr);
      EXPECT_FALSE(dialog.isVisible());
      QTest::mouseClick(advanced->StartButton, Qt::LeftButton);  // succeeds and closes with OK
    });
    QTest::mouseClick(dialog.AdvancedButton, Qt::LeftButton);
  });
  EXPECT_EQ(result, QDialog::Accepted);
  EXPECT_EQ(messages, QStringList{"计算指标成功完成！"});
  EXPECT_TRUE(calls.contains("CalculateAll 0 5"));
}

// ---- 测试窗口 ----

TEST_F(IndexCalc, TheTestWindowFindsTypedStocksAndReadsNothingForUnknownOnes) {
  const ComPtr<TStkIDsImpl2> stocks(new TStkIDsImpl2(tools->Table));
  site.Offer(IID_Iqx2StkIDs, static_cast<Iqx2StkIDs*>(stocks.get()));
  TdlgTest window(site);
  window.ShowMessage = [this](const QString& Text, unsigned) { messages << Text; };
  EXPECT_EQ(window.windowTitle(), "测试窗口");
  ASSERT_EQ(window.StockBox->count(), 2);
  EXPECT_EQ(window.StockBox->currentText(), "000001 平安银行");
  EXPECT_EQ(window.PackBox->currentText(), "VKN.INDEX.PACK.COMMON");
  EXPECT_EQ(window.PackBox->count(), 4);

  window.StockBox->setEditText("999999");
  QTest::mouseClick(window.ReadButton, Qt::LeftButton);
  window.StockBox->setEditText("600000");
  window.PackBox->setEditText("");
  QTest::mouseClick(window.ReadButton, Qt::LeftButton);
  EXPECT_EQ(messages, QStringList({"找不到股票：999999", "输入指标名称"}));
  EXPECT_EQ(std::count(site.Asked.begin(), site.Asked.end(), IID_Iqx2IndexCache), 0);

  // Without the indicator cache nothing is read.
  window.PackBox->setEditText("VKN.INDEX.PACK.MAGIC");
  QTest::mouseClick(window.ReadButton, Qt::LeftButton);
  EXPECT_EQ(std::count(site.Asked.begin(), site.Asked.end(), IID_Iqx2IndexCache), 1);
  EXPECT_TRUE(window.ResultLine->text().isEmpty());

  // The values of the chosen stock, counted and timed.
  const ComPtr<FakeIndexCache> cache(new FakeIndexCache);
  site.Offer(IID_Iqx2IndexCache, cache.get());
  QTest::mouseClick(window.ReadButton, Qt::LeftButton);
  EXPECT_EQ(cache->Reads, QStringList{"1010001 VKN.INDEX.PACK.MAGIC"});
  EXPECT_TRUE(window.ResultLine->text().startsWith("1234 条，0.0")) << window.ResultLine->text().toStdString();
  EXPECT_TRUE(window.ResultLine->text().endsWith(" 秒"));
  window.show();
  SaveShot(window, "test_dialog.png");
}

}  // namespace
