// The two frames over fakes of the host's services: the board's load failing
// without its services, closing either frame while its load runs on a worker
// thread, and the browser's quarters.
#include "platform/ui/main_thread_queue.h"
#include "platform/ui/messages.h"
#include "plugins/tools/un_qx2DateServer.h"
#include "plugins/trust/frm_FundEx.h"
#include "plugins/trust/frm_FundStock.h"
#include "tests/fakes/date_server.h"
#include "tests/plugins/trust/trust_fakes.h"
#include "tests/qxPublic/plugin_fixture.h"
#include "tests/fakes/service_fakes.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <thread>

namespace {

// The services object: date servers over fixed dates.
class ToolsStandIn final : public TDispatchedObject<ToolsStandIn, Iqx2tools> {
 public:
  static constexpr qxcom::InterfaceEntry<ToolsStandIn> interfaceTable[] = {
      qxcom::interfaceEntry<ToolsStandIn, Iqx2tools>(IID_Iqx2tools)};
  std::vector<int32_t> Dates;

  HRESULT RefreshTradeDates(VARIANT_BOOL) override { return S_OK; }
  HRESULT RefreshStockTable(VARIANT_BOOL) override { return S_OK; }
  HRESULT CreateStkIDs(IStkIDs**) override { return E_NOTIMPL; }
  HRESULT CreateDateServer(Iqx2DateServer** Result) override {
    *Result = qxcom::ComPtr<Iqx2DateServer>(new Tqx2DateServer(Dates)).detach();
    return S_OK;
  }
  HRESULT CreateStkIDs2(Iqx2StkIDs**) override { return E_NOTIMPL; }
};

// A task runner with one worker thread per task; completions run on the main
// thread afterwards, also for cancelled tasks.
class ThreadRunner final : public TDispatchedObject<ThreadRunner, Iqx2ThreadTaskManager> {
 public:
  static constexpr qxcom::InterfaceEntry<ThreadRunner> interfaceTable[] = {
      qxcom::interfaceEntry<ThreadRunner, Iqx2ThreadTaskManager>(IID_Iqx2ThreadTaskManager)};
  ~ThreadRunner() override { Join(); }

  HRESULT AddTask(Iqx2ThreadTask* Task) override {
    qxcom::ComPtr<Iqx2ThreadTask> task(Task);
    task->tm_TaskAdded();
    Workers.emplace_back([this, task] {
      task->tm_RunTask(this);
      MainThread.Post([this, task] { task->tm_SyncNotify(this); });
    });
    return S_OK;
  }
  HRESULT CancelTask(Iqx2ThreadTask* Task) override { return Task->tm_CancelTask(); }
  HRESULT GetTaskPriority(int32_t*) override { return E_NOTIMPL; }
  HRESULT SetTaskPriority(int32_t) override { return S_OK; }
  void Join() {
    for (std::thread& worker : Workers) worker.join();
    Workers.clear();
  }

 private:
  qxui::MainThreadQueue MainThread;  // the stand-in's hand-over, which the thread sanitizer follows
  std::vector<std::thread> Workers;
};

// A frame of the class over the fake host, closed at the end; the worker
// threads of its loads are joined before the host goes.
template <class TFrame>
class FrameTest : public qxpublic_test::PluginTest {
 protected:
  void TearDown() override {
    if (frame) {
      frame->BeforeDestruction();
      delete frame;
    }
    runner->Join();
    QCoreApplication::sendPostedEvents();  // the late completions find no frame
    plugin.reset();
    PluginTest::TearDown();
  }
  void create() {
    plugin = initialized();
    frame = TfrmQXBase::Create<TFrame>();
  }

  qxcom::ComPtr<ThreadRunner> runner{new ThreadRunner};
  qxcom::ComPtr<Iqx2Plugin2> plugin;
  TFrame* frame = nullptr;
};

class BoardFrame : public FrameTest<TfrmFundEx> {
 protected:
  void open() {
    create();
    frame->resize(800, 400);
    ASSERT_TRUE(frame->DoInitialize(nullptr));
  }

  qxcom::ComPtr<ToolsStandIn> tools{new ToolsStandIn};
};

TEST_F(BoardFrame, WithoutTheServicesTheNoticeSaysThereIsNothingToShow) {
  open();
  EXPECT_FALSE(frame->IsLoading());
  EXPECT_TRUE(frame->Board()->Items().empty());
  EXPECT_EQ(frame->Board()->Notice()->text(), QStringLiteral("没有可以显示的数据"));
}

// The load writes into the cells' value lists on its worker thread: closing
// the board stops it and waits for it before the cells go.
TEST_F(BoardFrame, ClosingDuringTheNetValueLoadStopsItBeforeTheCellsGo) {
  tools->Dates = Weekdays(20240102, 120);
  std::vector<FakeFund> funds;
  std::vector<NetValueRecord> values;
  for (int32_t id = 1; id <= 40; ++id) {
    funds.push_back({id, u"5100" + std::u16string(1, char16_t(u'0' + id / 10)) + char16_t(u'0' + id % 10), u"基金"});
    for (int32_t date : tools->Dates) values.push_back({id, date, 1.0f + 0.01f * float(id), 0});
  }
  qxcom::ComPtr<FakeFundEnum> fundList(new FakeFundEnum(funds));
  qxcom::ComPtr<FakeNetValues> netValues(new FakeNetValues(values));
  netValues->Delay = std::chrono::milliseconds(20);
  offer<Iqx2tools>(IID_Iqx2tools, tools);
  offer<Iqx2FundEnum>(IID_Iqx2FundEnum, fundList);
  offer<Iqx2FundNetValueEnum>(IID_Iqx2FundNetValueEnum, netValues);
  offer<Iqx2ThreadTaskManager>(IID_Iqx2ThreadTaskManager, runner);
  open();
  ASSERT_TRUE(qxui::waitWhilePumping([&] { return netValues->PreparedFunds.load() >= 3; }, 10000));
  ASSERT_EQ(frame->Board()->Items().size(), 40u);
  EXPECT_TRUE(frame->IsLoading());

  frame->BeforeDestruction();
  const int prepared = netValues->PreparedFunds.load();
  delete frame;
  frame = nullptr;
  EXPECT_LT(prepared, 40) << "stopped between funds";
  runner->Join();
  EXPECT_EQ(netValues->PreparedFunds.load(), prepared) << "nothing ran after the board went";
}

class BrowserFrame : public FrameTest<TfrmFundStock> {
 protected:
  BrowserFrame() {
    stocks->Rows = {{600000, u"600000", u"浦发银行"}};
    offer<IStkIDs>(IID_IStkIDs, stocks);
    offer<Iqx2FundEnum>(IID_Iqx2FundEnum, funds);
    offer<Iqx2FundStockEnum>(IID_Iqx2FundStockEnum, holdings);
    offer<Iqx2MessageBox>(IID_Iqx2MessageBox, hints);
  }
  void open() {
    create();
    ASSERT_TRUE(frame->DoInitialize(nullptr));
    ASSERT_TRUE(qxui::waitWhilePumping([&] { return !frame->IsLoading(); }, 10000));
  }

  qxcom::ComPtr<qxpublic_test::FakeStockTable> stocks{new qxpublic_test::FakeStockTable};
  qxcom::ComPtr<FakeFundEnum> funds{new FakeFundEnum({{1, u"510001", u"华夏成长"}})};
  qxcom::ComPtr<FakeFundStocks> holdings{new FakeFundStocks};
  qxcom::ComPtr<qxpublic_test::FakeMessageBox> hints{new qxpublic_test::FakeMessageBox};
};

TEST_F(BrowserFrame, QuarterEntriesNewestFirstWithoutCodesOutsideOneToFour) {
  holdings->Quarters = {20104, 20105, 20111, 20113};
  open();
  QStringList texts;
  for (int i = 0; i < frame->QuarterCombo()->count(); ++i) texts << frame->QuarterCombo()->itemText(i);
  EXPECT_EQ(texts, (QStringList{"2011 年第 三 季度", "2011 年第 一 季度", "2010 年第 四 季度"}));
  EXPECT_EQ(frame->QuarterIndex(), 3);
  EXPECT_EQ(frame->QuarterCombo()->currentText(), QStringLiteral("2011 年第 三 季度"));
  EXPECT_TRUE(hints->Calls.empty());
}

TEST_F(BrowserFrame, WithoutQuartersAHintAsksToFetchThem) {
  open();
  EXPECT_EQ(frame->QuarterIndex(), -1);
  EXPECT_EQ(frame->QuarterCombo()->count(), 0);
  EXPECT_EQ(hints->Calls,
            (std::vector<std::string>{"Set_Delay 15", "Set_AutoClose -1", "Set_Text 请先接收基金季报数据。", "Show"}));
}

// A quarter change waits out the load in flight; closing leaves the late
// steps of a running load nothing to reach.
TEST_F(BrowserFrame, QuarterLoadsOnAWorkerAreWaitedForOrOutliveTheFrame) {
  holdings->Quarters = {20111, 20112, 20113};
  offer<Iqx2ThreadTaskManager>(IID_Iqx2ThreadTaskManager, runner);
  open();
  const int initial = holdings->Prepares.load();
  holdings->Delay = std::chrono::milliseconds(50);
  frame->ChooseQuarter(0);
  ASSERT_TRUE(qxui::waitWhilePumping([&] { return holdings->Started.load() > initial; }, 10000));
  frame->ChooseQuarter(1);  // waits for the load in flight first
  EXPECT_EQ(holdings->Prepares.load(), initial + 1);
  EXPECT_EQ(frame->QuarterIndex(), 1);
  ASSERT_TRUE(qxui::waitWhilePumping([&] { return holdings->Started.load() > initial + 1; }, 10000));
  frame->BeforeDestruction();  // while the new load prepares its quarter
  delete frame;
  frame = nullptr;
  runner->Join();
  QApplication::processEvents();  // its completion finds no frame
  EXPECT_EQ(holdings->Prepares.load(), initial + 2) << "the previous quarter is not read after the cancel";
}

}  // namespace
