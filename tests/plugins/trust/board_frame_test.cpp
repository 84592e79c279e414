// The net-value board's frame over fakes of the host's services: a load
// that fails without its services, and closing the board while the
// net-value load runs on a worker thread.
#include "platform/ui/messages.h"
#include "plugins/tools/un_qx2DateServer.h"
#include "plugins/trust/frm_FundEx.h"
#include "tests/fakes/date_server.h"
#include "tests/plugins/trust/trust_fakes.h"
#include "tests/qxPublic/plugin_fixture.h"

#include <QApplication>
#include <QLabel>
#include <QMetaObject>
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
      QMetaObject::invokeMethod(
          qApp, [this, task] { task->tm_SyncNotify(this); }, Qt::QueuedConnection);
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
  std::vector<std::thread> Workers;
};

class BoardFrame : public qxpublic_test::PluginTest {
 protected:
  void TearDown() override {
    if (frame) {
      frame->BeforeDestruction();
      delete frame;
    }
    runner->Join();
    QApplication::processEvents();  // the late completions find no frame
    plugin.reset();
    PluginTest::TearDown();
  }
  void open() {
    plugin = initialized();
    frame = TfrmQXBase::Create<TfrmFundEx>();
    frame->resize(800, 400);
    ASSERT_TRUE(frame->DoInitialize(nullptr));
  }

  qxcom::ComPtr<ToolsStandIn> tools{new ToolsStandIn};
  qxcom::ComPtr<ThreadRunner> runner{new ThreadRunner};
  qxcom::ComPtr<Iqx2Plugin2> plugin;
  TfrmFundEx* frame = nullptr;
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

}  // namespace
