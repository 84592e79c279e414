// The tools object over stand-ins of the quote module: its start-up load with
// and without a task manager, refreshes, lists that keep their table, and
// failures that keep what was loaded.
#include "plugins/tools/un_qx2toolsImpl.h"
#include "tests/fakes/thread_tasks.h"
#include "tests/fakes/tools_fakes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using qxcom::ComPtr;
using tools_test::FakeSite;
using tools_test::FakeStockEnum;
using tools_test::FakeTradeDates;

// Three rows, one of them an index. It is kept in the table, so every list counts 3.
const std::vector<tools_test::StockRow> kRows = {
    {0x01054001, u"1A0001", u"上证指数", u"SZZS", 20240102},
    {0x01010001, u"600000", u"浦发银行", u"PFYH", 20240102},
    {0x02010001, u"000001", u"平安银行", u"PAYH", 20240103},
};
// With four dates, a new server reports start and end 3 (the last position), page size 1 and
// cursor 0, as the first test expects.
const std::vector<int32_t> kDates = {20240102, 20240103, 20240104, 20240105};

// Takes the thread's error info and returns its description in UTF-8, or "" when there is none.
// Used both as a failure message and to check the text of a failure.
std::string ErrorText() {
  auto details = qxcom::takeErrorInfo();
  return details ? qxcom::utf16ToUtf8(details->description) : "";
}

// Starts at -1 so a failed Get_Count shows in the comparison.
int32_t CountOf(IStkIDs& list) {
  int32_t count = -1;
  list.Get_Count(&count);
  return count;
}

class ToolsObject : public ::testing::Test {
 protected:
  // The tools object asks the site for the stock enumerator under IStockEnum2 and for the dates
  // under IQuoteEnum.
  ToolsObject() {
    site.Offer(IID_IStockEnum2, stocks.get());
    site.Offer(IID_IQuoteEnum, dates.get());
  }

  ComPtr<IStkIDs> List() {
    ComPtr<IStkIDs> list;
    EXPECT_EQ(tools->CreateStkIDs(list.put()), S_OK) << ErrorText();
    return list;
  }

  // Members are destroyed in reverse order, so tools goes first and stocks, dates and site outlive
  // it.
  ComPtr<FakeStockEnum> stocks{new FakeStockEnum(kRows)};
  ComPtr<FakeTradeDates> dates{new FakeTradeDates(kDates)};
  FakeSite site;  // outlives the tools object
  ComPtr<Tqx2toolsImpl> tools{new Tqx2toolsImpl(site)};
};

TEST_F(ToolsObject, LoadsOnceAtStartAndHandsOutListsAndDateServers) {
  // Prepares is already 1 when StartLoading returns, so without a manager the load ran on the
  // calling thread.
  tools->StartLoading();
  EXPECT_EQ(stocks->Prepares, 1);
  EXPECT_EQ(dates->Reads, 1);

  ComPtr<IStkIDs> list = List();
  ComPtr<Iqx2StkIDs> list2;
  ASSERT_EQ(tools->CreateStkIDs2(list2.put()), S_OK);
  EXPECT_EQ(CountOf(*list), 3);
  EXPECT_EQ(CountOf(*list2), 3);
  // Both creators make a new list; the cast puts list2 in the same type as list for the
  // comparison.
  EXPECT_NE(static_cast<IStkIDs*>(list2.get()), list.get()) << "a new list per request";

  ComPtr<Iqx2DateServer> first, second;
  ASSERT_EQ(tools->CreateDateServer(first.put()), S_OK);
  ASSERT_EQ(tools->CreateDateServer(second.put()), S_OK);
  EXPECT_NE(first.get(), second.get());
  int32_t count = 0, start = -1, end = -1, page = 0, cursor = -1;
  first->Get_DateCount(&count);
  first->Get_RangeStart(&start);
  first->Get_RangeEnd(&end);
  first->Get_PageSize(&page);
  first->Get_Cursor(&cursor);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(start, 3);
  EXPECT_EQ(end, 3);
  EXPECT_EQ(page, 1);
  EXPECT_EQ(cursor, 0);

  // Each server has its own copy of the dates.
  first->Set_PageSize(2);
  second->Get_RangeStart(&start);
  EXPECT_EQ(start, 3);

  EXPECT_EQ(stocks->Prepares, 1) << "nothing loaded again";
  EXPECT_EQ(dates->Reads, 1);
  EXPECT_EQ(site.Submitted, 1) << "the start-up load was offered to a task manager";
}

TEST_F(ToolsObject, RefreshesLoadWhenForcedOrEmpty) {
  tools->StartLoading();
  // With data loaded, an unforced refresh reads nothing; a forced one reads again.
  EXPECT_EQ(tools->RefreshStockTable(VARIANT_FALSE), S_OK);
  EXPECT_EQ(tools->RefreshTradeDates(VARIANT_FALSE), S_OK);
  EXPECT_EQ(stocks->Prepares, 1);
  EXPECT_EQ(dates->Reads, 1);
  EXPECT_EQ(tools->RefreshStockTable(VARIANT_TRUE), S_OK);
  EXPECT_EQ(tools->RefreshTradeDates(VARIANT_TRUE), S_OK);
  EXPECT_EQ(stocks->Prepares, 2);
  EXPECT_EQ(dates->Reads, 2);

  // An empty store is asked again at each request.
  stocks->Rows.clear();
  dates->Dates.clear();
  EXPECT_EQ(tools->RefreshStockTable(VARIANT_TRUE), S_OK);
  EXPECT_EQ(tools->RefreshTradeDates(VARIANT_TRUE), S_OK);
  EXPECT_EQ(CountOf(*List()), 0);
  ComPtr<Iqx2DateServer> server;
  EXPECT_EQ(tools->CreateDateServer(server.put()), S_OK);
  EXPECT_EQ(stocks->Prepares, 4);
  EXPECT_EQ(dates->Reads, 4);
}

TEST_F(ToolsObject, AForcedReloadLeavesOlderListsAsTheyWere) {
  tools->StartLoading();
  // The older list is bound to the table in place when it was made. A reload swaps in a new table
  // and leaves that one alone.
  ComPtr<IStkIDs> older = List();
  ComPtr<Iqx2StkIDs> olderUser = older.as<Iqx2StkIDs>(IID_Iqx2StkIDs);
  olderUser->Set_UserData(1, 9);

  stocks->Rows.push_back({0x01010002, u"600002", u"齐鲁石化", u"QLSH", 20240104});
  ASSERT_EQ(tools->RefreshStockTable(VARIANT_TRUE), S_OK);
  ComPtr<IStkIDs> newer = List();
  EXPECT_EQ(CountOf(*older), 3);
  EXPECT_EQ(CountOf(*newer), 4);
  int32_t index = -1, value = -1;
  VARIANT_BOOL found = VARIANT_TRUE;
  // The stock added before the reload is absent from the older table.
  older->IndexOfID(0x01010002, &index, &found);
  EXPECT_EQ(found, VARIANT_FALSE);
  olderUser->Get_UserData(1, &value);
  EXPECT_EQ(value, 9);
  newer.as<Iqx2StkIDs>(IID_Iqx2StkIDs)->Get_UserData(1, &value);
  EXPECT_EQ(value, 0) << "a new table starts without user data";
}

TEST_F(ToolsObject, AFailedLoadKeepsThePreviousTable) {
  tools->StartLoading();
  stocks->PrepareAnswer = E_ACCESSDENIED;
  // Without a manager, the failing HRESULT comes back as it is.
  EXPECT_EQ(tools->RefreshStockTable(VARIANT_TRUE), E_ACCESSDENIED);
  stocks->PrepareAnswer = S_OK;
  stocks->NameAnswer = E_ACCESSDENIED;  // the build fails half-way
  EXPECT_EQ(tools->RefreshStockTable(VARIANT_TRUE), E_ACCESSDENIED);
  EXPECT_EQ(CountOf(*List()), 3) << "the first table is still there, without loading again";
  // Prepares: 1 from start-up plus 2 failed refreshes. List() reads nothing, because a table is
  // loaded.
  EXPECT_EQ(stocks->Prepares, 3);
}

TEST_F(ToolsObject, RepeatedIdsAreLogged) {
  stocks->Rows.push_back({0x01010001, u"600099", u"重复", u"CF", 0});
  tools->StartLoading();
  EXPECT_EQ(CountOf(*List()), 3);
  // 16842753 is 0x01010001 in decimal; the repeated row is dropped and the count stays 3.
  EXPECT_EQ(site.Lines, std::vector<std::string>{"股票代码表中重复的股票编号（保留第一个）：16842753"});
}

TEST_F(ToolsObject, WithoutTheQuoteModuleItReportsTheMissingComponent) {
  // With no services offered, StartLoading throws and its message names a GUID.
  site.Services.clear();
  try {
    tools->StartLoading();
    ADD_FAILURE() << "loaded";
  } catch (const std::exception& error) {
    EXPECT_STREQ(error.what(), "青霄组件错误：{E352E848-AA46-499A-8E6F-097CE4538505}");
  }
  site.Offer(IID_IQuoteEnum, dates.get());
  ComPtr<IStkIDs> list;
  // Only the dates are offered again, so making a list fails with E_UNEXPECTED, sets error info
  // and leaves list null.
  EXPECT_EQ(tools->CreateStkIDs(list.put()), E_UNEXPECTED);
  EXPECT_EQ(ErrorText(), "青霄组件错误：{6C89AF28-DD45-4DC1-A67F-37C7BF2EFC87}") << "named as IStockEnum";
  EXPECT_FALSE(list);
}

TEST_F(ToolsObject, ListsAreMadeAndReadWhileAnotherThreadReloads) {
  tools->StartLoading();
  std::atomic<bool> done{false};
  std::thread reloader([&] {
    // 200 forced reloads on another thread.
    for (int i = 0; i < 200; ++i) EXPECT_EQ(tools->RefreshStockTable(VARIANT_TRUE), S_OK);
    done = true;
  });
  do {
    ComPtr<IStkIDs> list = List();
    int32_t index = -1;
    VARIANT_BOOL found = VARIANT_FALSE;
    // Each list made during the reloads must see a complete three-row table.
    list->IndexOfCode(qxcom::WideString(u"600000").get(), &index, &found);
    EXPECT_EQ(found, VARIANT_TRUE);
    EXPECT_EQ(CountOf(*list), 3);
  } while (!done);
  reloader.join();
  // 1 start-up load plus the 200 reloads.
  EXPECT_EQ(stocks->Prepares, 201);
}

TEST_F(ToolsObject, WithATaskManagerTheStartUpLoadRunsAsideAndIsWaitedFor) {
  site.WithManager = true;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // The fake runs this inside Prepare, holding the task until release is set.
  stocks->WhilePreparing = [released] { released.wait(); };

  tools->StartLoading();  // returns while the task waits inside Prepare
  auto asked = std::async(std::launch::async, [&] {
    ComPtr<IStkIDs> list;
    const HRESULT result = tools->CreateStkIDs(list.put());
    return result == S_OK ? CountOf(*list) : -1;
  });
  // Still pending after 50 ms: CreateStkIDs blocks until the start-up load ends.
  EXPECT_EQ(asked.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout)
      << "the list waits for the load";
  release.set_value();
  EXPECT_EQ(asked.get(), 3);
  EXPECT_EQ(stocks->Prepares, 1) << "the list was made over the start-up load's table";
  // Waits for the fake's task threads before the next loads.
  site.JoinTasks();

  // Later loads from the main thread go to the manager too, and are waited for.
  stocks->WhilePreparing = nullptr;
  EXPECT_EQ(tools->RefreshStockTable(VARIANT_TRUE), S_OK);
  // Start-up load plus this refresh.
  EXPECT_EQ(site.Submitted, 2);
  EXPECT_EQ(stocks->Prepares, 2);
  stocks->PrepareAnswer = E_ACCESSDENIED;
  // A failing task comes back as E_FAIL, not as the HRESULT from Prepare as it did without a
  // manager.
  EXPECT_EQ(tools->RefreshStockTable(VARIANT_TRUE), E_FAIL) << "a failed task is a failure";
  site.JoinTasks();
  // The tasks read through the quote module's objects; they were asked for
  // here, in the thread that started each load.
  const std::vector<std::thread::id> askedOn = site.AskedOn();
  EXPECT_EQ(askedOn.size(), 4u);
  for (const std::thread::id thread : askedOn) EXPECT_EQ(thread, std::this_thread::get_id());
}

// The site of a plug-in whose task manager is the stand-in's.
class ManagedSite final : public IToolsPluginSite {
 public:
  // Forwards services and log lines to the FakeSite and hands tasks to the real manager. A
  // submission counts only when AddTask returns S_OK.
  ManagedSite(FakeSite& Services, TThreadTaskManager& Manager) : Services(Services), Manager(Manager) {}
  qxcom::ComPtr<IUnknown> QueryService(const GUID& Iid) override { return Services.QueryService(Iid); }
  bool SubmitTask(Iqx2ThreadTask* Task) override { return Manager.AddTask(Task) == S_OK; }
  void Log(const std::u16string& Line) override { Services.Log(Line); }

 private:
  FakeSite& Services;
  TThreadTaskManager& Manager;
};

// With every worker of the task manager busy, the start-up load a list waits
// for and a forced reload end at once on the main thread.
TEST_F(ToolsObject, LoadsEndWhileEveryWorkerOfTheManagerIsBusy) {
  qxtest::TestThreadTasks threads;
  // Holds all kWorkers workers of the manager, so no submitted task can start on one.
  qxtest::BusyWorkers busy(threads.manager(), qxtest::TestThreadTasks::kWorkers);
  ManagedSite managed(site, threads.manager());
  const ComPtr<Tqx2toolsImpl> managedTools(new Tqx2toolsImpl(managed));
  managedTools->StartLoading();
  ComPtr<IStkIDs> list;
  ASSERT_EQ(managedTools->CreateStkIDs(list.put()), S_OK) << ErrorText();
  EXPECT_EQ(CountOf(*list), 3);
  EXPECT_EQ(managedTools->RefreshStockTable(VARIANT_TRUE), S_OK) << ErrorText();
  EXPECT_TRUE(busy.Held()) << "a load waited for a worker";
  // Both the start-up load and the forced reload read the enumerator.
  EXPECT_EQ(stocks->Prepares, 2);
}

}  // namespace
