// The two frames over fakes of the host's services: the board's load failing
// without its services, closing either frame while its load runs on a worker
// thread, and the browser's quarters. With the thread-task switch every load
// runs on a worker.
#include "platform/ui/messages.h"
#include "plugins/tools/un_qx2DateServer.h"
#include "plugins/trust/frm_FundEx.h"
#include "plugins/trust/frm_FundStock.h"
#include "tests/fakes/date_server.h"
#include "tests/fakes/hang_guard.h"
#include "tests/fakes/queued_load.h"
#include "tests/fakes/service_fakes.h"
#include "tests/fakes/thread_tasks.h"
#include "tests/plugins/trust/trust_fakes.h"
#include "tests/qxPublic/plugin_fixture.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QTimer>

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

// A frame of the class over the fake host, closed at the end; the loads
// still running end before the host goes.
template <class TFrame>
class FrameTest : public qxpublic_test::PluginTest {
 protected:
  void TearDown() override {
    if (frame) {
      frame->BeforeDestruction();
      delete frame;
    }
    settle();  // the late notifications find no frame
    plugin.reset();
    threads.reset();
    PluginTest::TearDown();
  }
  // The loads run on workers, also without the switch.
  void onWorkers() {
    if (!threads) threads = std::make_unique<qxtest::TestThreadTasks>();
  }
  void create() {
    if (threads)
      offer<Iqx2ThreadTaskManager>(IID_Iqx2ThreadTaskManager, qxcom::ComPtr<TThreadTaskManager>(&threads->manager()));
    plugin = initialized();
    frame = TfrmQXBase::Create<TFrame>();
  }
  // Until every load has come back.
  void settle() {
    if (threads) {
      ASSERT_TRUE(threads->Settle());
    }
  }
  // The frame goes as the main window lets go of a page.
  void close() {
    frame->BeforeDestruction();
    delete frame;
    frame = nullptr;
  }

  std::unique_ptr<qxtest::TestThreadTasks> threads = qxtest::ThreadTasksIfWanted();
  qxcom::ComPtr<Iqx2Plugin2> plugin;
  TFrame* frame = nullptr;
};

class BoardFrame : public FrameTest<TfrmFundEx> {
 protected:
  // Unless told not to, until the loads have come back.
  void open(bool Settled = true) {
    create();
    frame->resize(800, 400);
    ASSERT_TRUE(frame->DoInitialize(nullptr));
    if (Settled) settle();
  }

  qxcom::ComPtr<ToolsStandIn> tools{new ToolsStandIn};
};

TEST_F(BoardFrame, WithoutTheServicesTheNoticeSaysThereIsNothingToShow) {
  open();
  EXPECT_FALSE(frame->IsLoading());
  EXPECT_TRUE(frame->Board()->Items().empty());
  EXPECT_EQ(frame->Board()->Notice()->text(), QStringLiteral("没有可以显示的数据"));
}

// The net-value load fills value lists of its own on a worker; each cell
// takes its list when the load reports the fund. Closing the board cancels
// the load without waiting: it stops between funds, and its notification is
// dropped on the main thread.
TEST_F(BoardFrame, ClosedDuringTheNetValueLoadTheBoardHearsNothingOfIt) {
  tools->Dates = Weekdays(20240102, 120);
  std::vector<FakeFund> funds;
  std::vector<NetValueRecord> values;
  for (int32_t id = 1; id <= 40; ++id) {
    funds.push_back({id, u"5100" + std::u16string(1, char16_t(u'0' + id / 10)) + char16_t(u'0' + id % 10), u"基金"});
    for (int32_t date : tools->Dates) values.push_back({id, date, 1.0f + 0.01f * float(id), 0});
  }
  qxcom::ComPtr<FakeFundEnum> fundList(new FakeFundEnum(funds));
  qxcom::ComPtr<FakeNetValues> netValues(new FakeNetValues(values));
  netValues->Hold.Arm(4);
  offer<Iqx2tools>(IID_Iqx2tools, tools);
  offer<Iqx2FundEnum>(IID_Iqx2FundEnum, fundList);
  offer<Iqx2FundNetValueEnum>(IID_Iqx2FundNetValueEnum, netValues);
  onWorkers();
  open(false);
  ASSERT_TRUE(qxui::waitWhilePumping([&] { return netValues->Hold.IsReached(); }, qxtest::kHangGuardMs));
  ASSERT_EQ(frame->Board()->Items().size(), 40u);
  ASSERT_TRUE(frame->IsLoading());
  // The three funds reported so far show their values; the rest none yet.
  const auto valueAt = [](TFundItem* Cell) {
    float value = 0;
    VARIANT_BOOL valid = VARIANT_FALSE;
    Cell->NetValues()->Get_Valid(119, &valid);
    if (valid) Cell->NetValues()->Get_Item(119, &value);
    return value;
  };
  ASSERT_TRUE(qxui::waitWhilePumping([&] { return valueAt(frame->Board()->Items()[2]) > 0; }, qxtest::kHangGuardMs));
  EXPECT_FLOAT_EQ(valueAt(frame->Board()->Items()[0]), 1.01f);
  EXPECT_EQ(valueAt(frame->Board()->Items()[3]), 0);

  const qxcom::ComPtr<Tqx2UITask> load(frame->LoadTask());
  close();
  netValues->Hold.Release();
  settle();
  EXPECT_EQ(load->Notification(), Tqx2UITask::TNotification::OwnerGone);
  EXPECT_TRUE(load->GetIsCanceled());
  EXPECT_EQ(netValues->PreparedFunds.load(), 4) << "stopped after the fund it was in";
}

// A download of a later day while the board is open (the user in the
// download dialog): the services plug-in has the new trade dates, as after
// every download, and the board activated again shows the day with every
// fund's value, its cells made anew.
TEST_F(BoardFrame, ActivatedAfterADownloadItShowsTheNewDay) {
  const std::vector<int32_t> downloaded = Weekdays(20240102, 61);
  tools->Dates.assign(downloaded.begin(), downloaded.end() - 1);
  std::vector<FakeFund> funds;
  std::vector<NetValueRecord> values;
  for (int32_t id = 1; id <= 3; ++id) {
    funds.push_back({id, u"51000" + std::u16string(1, char16_t(u'0' + id)), u"基金"});
    for (int32_t date : downloaded) values.push_back({id, date, 1.0f + 0.01f * float(id), 0});
  }
  offer<Iqx2tools>(IID_Iqx2tools, tools);
  offer<Iqx2FundEnum>(IID_Iqx2FundEnum, qxcom::ComPtr<FakeFundEnum>(new FakeFundEnum(funds)));
  offer<Iqx2FundNetValueEnum>(IID_Iqx2FundNetValueEnum, qxcom::ComPtr<FakeNetValues>(new FakeNetValues(values)));
  open();
  frame->show();
  const auto lastDate = [&] {
    int32_t date = 0;
    frame->Board()->DateServer()->Get_RangeEndDate(&date);
    return date;
  };
  ASSERT_EQ(lastDate(), tools->Dates.back());
  QWidget dialog;
  dialog.show();
  dialog.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));

  tools->Dates = downloaded;
  frame->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
  settle();
  ASSERT_TRUE(qxui::waitWhilePumping([&] { return !frame->IsLoading(); }, qxtest::kHangGuardMs));
  EXPECT_EQ(lastDate(), downloaded.back());
  ASSERT_EQ(frame->Board()->Items().size(), 3u);
  for (TFundItem* cell : frame->Board()->Items()) {
    VARIANT_BOOL valid = VARIANT_FALSE;
    cell->NetValues()->Get_Valid(int32_t(downloaded.size()) - 1, &valid);
    EXPECT_TRUE(valid) << cell->Code().toStdString();
  }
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
    ASSERT_TRUE(qxui::waitWhilePumping([&] { return !frame->IsLoading(); }, qxtest::kHangGuardMs));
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

// A download of a later quarter's holdings while the browser is open (the
// user in the download dialog; the day quotes of the same run bring the
// services plug-in new trade dates): activated again, the browser offers the
// new quarter and shows it.
TEST_F(BrowserFrame, ActivatedAfterADownloadItOffersTheNewQuarter) {
  const qxcom::ComPtr<ToolsStandIn> tools(new ToolsStandIn);
  tools->Dates = Weekdays(20110103, 60);
  offer<Iqx2tools>(IID_Iqx2tools, tools);
  holdings->Quarters = {20111};
  open();
  frame->show();
  ASSERT_EQ(frame->QuarterCombo()->count(), 1);
  QWidget dialog;
  dialog.show();
  dialog.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));

  holdings->Quarters = {20111, 20112};
  tools->Dates = Weekdays(20110103, 61);
  frame->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
  settle();
  ASSERT_TRUE(qxui::waitWhilePumping([&] { return !frame->IsLoading(); }, qxtest::kHangGuardMs));
  QStringList texts;
  for (int i = 0; i < frame->QuarterCombo()->count(); ++i) texts << frame->QuarterCombo()->itemText(i);
  EXPECT_EQ(texts, (QStringList{"2011 年第 二 季度", "2011 年第 一 季度"}));
  EXPECT_EQ(frame->QuarterIndex(), 1);
  EXPECT_EQ(frame->QuarterCombo()->currentText(), QStringLiteral("2011 年第 二 季度"));
}

TEST_F(BrowserFrame, WithoutQuartersAHintAsksToFetchThem) {
  open();
  EXPECT_EQ(frame->QuarterIndex(), -1);
  EXPECT_EQ(frame->QuarterCombo()->count(), 0);
  EXPECT_EQ(hints->Calls,
            (std::vector<std::string>{"Set_Delay 15", "Set_AutoClose -1", "Set_Text 请先接收基金季报数据。", "Show"}));
}

// A quarter change waits out the load in flight; closing leaves the late
// notification of a running load nothing to reach.
TEST_F(BrowserFrame, QuarterLoadsOnAWorkerAreWaitedForOrOutliveTheFrame) {
  holdings->Quarters = {20111, 20112, 20113};
  onWorkers();
  open();
  const int initial = holdings->Prepares.load();
  holdings->Hold.Arm(holdings->Started.load() + 1);
  frame->ChooseQuarter(0);  // the first quarter: one preparing, held
  ASSERT_TRUE(qxui::waitWhilePumping([&] { return holdings->Hold.IsReached(); }, qxtest::kHangGuardMs));
  // While the change below waits, the held load goes on, and the new load's
  // first preparing is held.
  QTimer::singleShot(0, frame, [this, next = holdings->Started.load() + 1] { holdings->Hold.Arm(next); });
  frame->ChooseQuarter(1);
  EXPECT_EQ(holdings->Prepares.load(), initial + 1) << "the load in flight ended first";
  EXPECT_EQ(frame->QuarterIndex(), 1);
  ASSERT_TRUE(qxui::waitWhilePumping([&] { return holdings->Hold.IsReached(); }, qxtest::kHangGuardMs));
  const qxcom::ComPtr<Tqx2UITask> load(frame->LoadTask());
  close();  // while the new load prepares its quarter
  holdings->Hold.Release();
  settle();
  EXPECT_EQ(load->Notification(), Tqx2UITask::TNotification::OwnerGone);
  EXPECT_EQ(holdings->Prepares.load(), initial + 2) << "the previous quarter is not read after the cancel";
}

// A quarter picked while the last pick still waits for the load in flight
// (the events flow during that wait): the last pick wins. The grid, the
// combo and the load that follows are the last pick's; the loads started in
// between are cancelled, none runs on.
TEST_F(BrowserFrame, AQuarterPickedDuringTheWaitOfTheLastPickWins) {
  holdings->Quarters = {20104, 20111, 20112, 20113};
  onWorkers();
  open();
  holdings->Hold.Arm(holdings->Started.load() + 1);
  frame->ChooseQuarter(0);  // its load prepares the quarter, held
  ASSERT_TRUE(qxui::waitWhilePumping([&] { return holdings->Hold.IsReached(); }, qxtest::kHangGuardMs));
  // During the wait of the pick below, the held load let go: another pick.
  QTimer::singleShot(0, frame, [this] {
    holdings->Hold.Release();
    frame->ChooseQuarter(2);
  });
  frame->ChooseQuarter(1);
  settle();
  EXPECT_EQ(frame->QuarterIndex(), 2);
  EXPECT_EQ(frame->QuarterCombo()->currentText(), QStringLiteral("2011 年第 二 季度"));
  EXPECT_FALSE(frame->IsLoading());
  const std::vector<int32_t> asked = holdings->PreparedQuarters();
  ASSERT_GE(asked.size(), 2u);
  EXPECT_EQ(std::vector<int32_t>(asked.end() - 2, asked.end()), (std::vector<int32_t>{20112, 20111}))
      << "the last load read the last pick's quarters";
}

// Every worker busy (a download and a calculation): a quarter change or a
// close while the holdings load still waits in the queue takes that load
// back and ends it at once, instead of waiting for a worker; a new quarter's
// load takes its place in the queue.
TEST_F(BrowserFrame, AQuarterChangeOrCloseWhileEveryWorkerIsBusyDoesNotWaitForTheQueuedLoad) {
  holdings->Quarters = {20111, 20112, 20113};
  onWorkers();
  open();
  const auto loading = [this](bool Expected) {
    return [=, this](Tqx2UITask&) { EXPECT_EQ(frame->IsLoading(), Expected); };
  };
  qxtest::EndTheQueuedLoadWhileEveryWorkerIsBusy(
      *threads,
      [this] {
        frame->ChooseQuarter(1);
        return frame->LoadTask();
      },
      {{"another quarter", [this] { frame->ChooseQuarter(0); }, loading(true)},
       {"closed", [this] { EXPECT_TRUE(frame->QueryClose(nullptr)); }, loading(false)}});
}

}  // namespace
