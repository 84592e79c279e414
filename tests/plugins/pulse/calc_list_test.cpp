// The alive-spot indicator calculation list with its progress box, over the
// plug-in object with a fake host: every stock goes through the calculator
// with the four indicators, progress reaches the box, the frames hear of the
// end once (WParam 1 only when done and not cancelled), "No" to the cancel
// question lets it go on, and the list gives itself up exactly once, whether
// the task runs in the calling thread or on the task manager's worker.
#include "platform/ui/messages.h"
#include "plugins/pulse/un_AliveSpotCalc.h"
#include "plugins/standin/un_ThreadTaskManager.h"
#include "qx2base/interfaces/VKNCOMInterface_TLB.h"
#include "tests/fakes/hang_guard.h"
#include "tests/qxPublic/plugin_fixture.h"
#include "tests/fakes/service_fakes.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>
#include <string>
#include <vector>

namespace {

using qxcom::ComPtr;
using qxpublic_test::CallRecorder;
using qxpublic_test::FakeStockTable;

// Records each setter call as text, returns E_NOTIMPL from the getters, and keeps the event
// handler so a test can click the box.
class FakeProgressBox final : public TDispatchedObject<FakeProgressBox, Iqx2ProgressMessageBox>, public CallRecorder {
 public:
  static constexpr qxcom::InterfaceEntry<FakeProgressBox> interfaceTable[] = {
      qxcom::interfaceEntry<FakeProgressBox, Iqx2ProgressMessageBox>(IID_Iqx2ProgressMessageBox)};

  HRESULT Show() override { return record("Show"); }
  HRESULT Close() override { return record("Close"); }
  HRESULT Get_Text(BSTR*) override { return E_NOTIMPL; }
  HRESULT Set_Text(BSTR Value) override {
    return record("Set_Text " + qxcom::utf16ToUtf8(qxpublic_test::textOf(Value)));
  }
  HRESULT Get_Delay(int32_t*) override { return E_NOTIMPL; }
  HRESULT Set_Delay(int32_t Value) override { return record("Set_Delay " + std::to_string(Value)); }
  HRESULT Get_AutoClose(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT Set_AutoClose(VARIANT_BOOL Value) override { return record("Set_AutoClose " + std::to_string(Value)); }
  HRESULT Get_Event(Iqx2MessageBoxEvent**) override { return E_NOTIMPL; }
  // The list sets a handler before Show and clears it with null before Close, as the expected
  // calls in the first test show.
  HRESULT Set_Event(Iqx2MessageBoxEvent* Value) override {
    Event = ComPtr<Iqx2MessageBoxEvent>(Value);
    return record(Value ? "Set_Event" : "Set_Event null");
  }
  HRESULT Get_Progress(int32_t*) override { return E_NOTIMPL; }
  // With three stocks the list sends 33, 67 and 100: 100/3 and 200/3 rounded to the nearest whole
  // number.
  HRESULT Set_Progress(int32_t Value) override { return record("Progress " + std::to_string(Value)); }

  ComPtr<Iqx2MessageBoxEvent> Event;
};

// Records the calls; OnCalculate runs after each stock's calculation.
class FakeCalculator final : public TDispatchedObject<FakeCalculator, Iqx2Calculator>, public CallRecorder {
 public:
  static constexpr qxcom::InterfaceEntry<FakeCalculator> interfaceTable[] = {
      qxcom::interfaceEntry<FakeCalculator, Iqx2Calculator>(IID_Iqx2Calculator)};

  // A no-op by default, so Calculate always has something to call; the tests replace it to click
  // the box or to block.
  std::function<void()> OnCalculate = [] {};

  HRESULT Set_StockID(int32_t ID) override { return record("Set_StockID " + std::to_string(ID)); }
  HRESULT AddIndex(BSTR Name) override { return record(qxcom::utf16ToUtf8(qxpublic_test::textOf(Name))); }
  HRESULT Calculate() override {
    record("Calculate");
    OnCalculate();
    return S_OK;
  }
  HRESULT Reset() override { return record("Reset"); }
  HRESULT Reserved6() override { return E_NOTIMPL; }
  HRESULT Reserved7() override { return E_NOTIMPL; }
  HRESULT Reserved8() override { return E_NOTIMPL; }
  HRESULT Reserved9() override { return E_NOTIMPL; }
  HRESULT Reserved10() override { return E_NOTIMPL; }
  HRESULT Reserved11() override { return E_NOTIMPL; }
  HRESULT Reserved12() override { return E_NOTIMPL; }
  HRESULT Reserved13() override { return E_NOTIMPL; }
  HRESULT Reserved14() override { return E_NOTIMPL; }
  HRESULT Reserved16() override { return E_NOTIMPL; }
  HRESULT Reserved17() override { return E_NOTIMPL; }
  HRESULT Reserved18() override { return E_NOTIMPL; }
  HRESULT Reserved19() override { return E_NOTIMPL; }
  HRESULT Reserved20() override { return E_NOTIMPL; }
  HRESULT Reserved21() override { return E_NOTIMPL; }
  HRESULT Reserved22() override { return E_NOTIMPL; }
  HRESULT Reserved23() override { return E_NOTIMPL; }
};

class FakeCalculatorEnum final : public TDispatchedObject<FakeCalculatorEnum, Iqx2CalculatorEnum> {
 public:
  static constexpr qxcom::InterfaceEntry<FakeCalculatorEnum> interfaceTable[] = {
      qxcom::interfaceEntry<FakeCalculatorEnum, Iqx2CalculatorEnum>(IID_Iqx2CalculatorEnum)};
  ComPtr<FakeCalculator> Calculator{new FakeCalculator};
  // Each call hands out the one shared calculator, so its Calls collect every stock's calls in
  // order.
  HRESULT CreateCalculator(Iqx2Calculator** Result) override {
    *Result = ComPtr<Iqx2Calculator>(Calculator.get()).detach();
    return S_OK;
  }
  HRESULT CreateSectorCalculator(Iqx2SectorCalculator**) override { return E_NOTIMPL; }
};

// A frame as far as the list sees it: the 0x046A messages it receives.
class FakeFrame final : public QObject {
 public:
  std::vector<intptr_t> Done;

 protected:
  // Keeps only the wParam of WM_AS_CALC_DONE. These messages arrive as events, so the tests call
  // processEvents before they read Done.
  void customEvent(QEvent* Event) override {
    if (auto* message = qxui::windowMessage(Event); message && message->msg == WM_AS_CALC_DONE)
      Done.push_back(message->wParam);
  }
};

class CalcListTest : public qxpublic_test::PluginTest {
 protected:
  // Three stocks. Every service is offered before initialized(), so the plugin finds them when it
  // starts.
  void SetUp() override {
    PluginTest::SetUp();
    stocks->Rows = {{0x01010001, u"600001", u"甲"}, {0x01010002, u"600002", u"乙"}, {0x02020003, u"000003", u"丙"}};
    offer<IStkIDs>(IID_IStkIDs, stocks);
    offer<Iqx2ProgressMessageBox>(IID_Iqx2ProgressMessageBox, box);
    offer<Iqx2CalculatorEnum>(IID_Iqx2CalculatorEnum, calculators);
    offer<Iqx2MessageBox>(IID_Iqx2MessageBox, message);
    plugin = initialized();
  }
  void TearDown() override {
    // AskCancel is static and a test's lambda captures that test's locals, so it is cleared before
    // the next test runs.
    TAliveSpotIndexCalcList::AskCancel = nullptr;
    plugin->Finalize();
    plugin.reset();
    PluginTest::TearDown();
  }
  // The seven calls one stock gets: Reset, its ID, the four indicators, then Calculate.
  static std::vector<std::string> StockCalls(int32_t id) {
    return {"Reset",           "Set_StockID " + std::to_string(id),
            "VKN.INDEX.PAUSE", "VKN.INDEX.MAR",
            "VKN.INDEX.BPR",   "VKN.INDEX.SST",
            "Calculate"};
  }

  ComPtr<FakeStockTable> stocks{new FakeStockTable};
  ComPtr<FakeProgressBox> box{new FakeProgressBox};
  ComPtr<FakeCalculatorEnum> calculators{new FakeCalculatorEnum};
  ComPtr<qxpublic_test::FakeMessageBox> message{new qxpublic_test::FakeMessageBox};
  ComPtr<Iqx2Plugin2> plugin;
  FakeFrame frame;
};

TEST_F(CalcListTest, WithoutATaskManagerTheCalculationRunsAtOnceAndEndsForEveryone) {
  // With no task manager offered, Register runs the whole calculation before it returns, so every
  // call below is already recorded.
  TAliveSpotIndexCalcList::Instance().Register(&frame);
  std::vector<std::string> expected;
  for (const auto& row : stocks->Rows)
    for (const auto& call : StockCalls(row.ID)) expected.push_back(call);
  EXPECT_EQ(expected, calculators->Calculator->Calls);
  EXPECT_EQ((std::vector<std::string>{"Set_Event", "Set_Delay 0", "Set_AutoClose 0",
                                      "Set_Text 正在计算活点地图指标，请稍候...", "Show", "Progress 33", "Progress 67",
                                      "Progress 100", "Set_Event null", "Close"}),
            box->Calls);
  EXPECT_EQ(nullptr, AliveSpotCalcList) << "the list gave itself up at the end";
  QCoreApplication::processEvents();
  // Exactly one message with wParam 1: the run finished and was not cancelled.
  EXPECT_EQ((std::vector<intptr_t>{1}), frame.Done);
  EXPECT_TRUE(message->Calls.empty());
}

// Each calculation goes over the stock table of its time: a download between
// two brings a stock that the second calculates.
TEST_F(CalcListTest, EachCalculationTakesTheStockTableOfItsTime) {
  TAliveSpotIndexCalcList::Instance().Register(&frame);
  // The first run gave the list up, so the second Register works with a list built from scratch.
  ASSERT_EQ(nullptr, AliveSpotCalcList);
  const ComPtr<FakeStockTable> downloaded(new FakeStockTable);
  downloaded->Rows = {{0x01010004, u"600004", u"丁"}};
  // Removes the old IStkIDs service, so the downloaded table is the only one offered.
  std::erase_if(host->Services, [](const auto& service) { return service.first == IID_IStkIDs; });
  offer<IStkIDs>(IID_IStkIDs, downloaded);
  calculators->Calculator->Calls.clear();
  TAliveSpotIndexCalcList::Instance().Register(&frame);
  EXPECT_EQ(StockCalls(0x01010004), calculators->Calculator->Calls);
}

TEST_F(CalcListTest, NoToTheCancelQuestionGoesOnAndYesStopsWithWParam0) {
  int asked = 0;
  // Returns false on the first question (No) and true on the second (Yes).
  TAliveSpotIndexCalcList::AskCancel = [&] { return ++asked == 2; };  // No, then Yes
  // Clicking after each Calculate asks the question once per stock. It continues after the first
  // stock and stops after the second, so 2 × 7 calls.
  calculators->Calculator->OnCalculate = [&] { box->Event->OnClick(box.get()); };
  TAliveSpotIndexCalcList::Instance().Register(&frame);
  EXPECT_EQ(2, asked);
  EXPECT_EQ(2 * StockCalls(0).size(), calculators->Calculator->Calls.size()) << "stopped before the third stock";
  QCoreApplication::processEvents();
  EXPECT_EQ((std::vector<intptr_t>{0}), frame.Done);
}

TEST_F(CalcListTest, AFailedCalculationIsReportedAndTheFramesGetWParam0) {
  // Without a calculator enumerator the calculation fails. The error goes to the message box, the
  // frames get 0, and the list is still given up.
  host->Services.erase(std::remove_if(host->Services.begin(), host->Services.end(),
                                      [](const auto& s) { return s.first == IID_Iqx2CalculatorEnum; }),
                       host->Services.end());
  TAliveSpotIndexCalcList::Instance().Register(&frame);
  EXPECT_EQ((std::vector<std::string>{"Set_Text 计算活点地图指标出现未曾预料的错误", "Show"}), message->Calls);
  QCoreApplication::processEvents();
  EXPECT_EQ((std::vector<intptr_t>{0}), frame.Done);
  EXPECT_EQ(nullptr, AliveSpotCalcList);
}

TEST_F(CalcListTest, OnTheTaskManagerTwoFramesShareOneRunAndTheLastToLeaveLetsItStop) {
  // A manager with one worker thread, so the calculation runs off the calling thread.
  ComPtr<TThreadTaskManager> manager(new TThreadTaskManager(1));
  offer<Iqx2ThreadTaskManager>(IID_Iqx2ThreadTaskManager, manager);
  FakeFrame second;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // Every Calculate blocks until release, so the first stock is still running while both frames
  // register and leave.
  calculators->Calculator->OnCalculate = [released] { released.wait(); };
  TAliveSpotIndexCalcList& list = TAliveSpotIndexCalcList::Instance();
  list.Register(&frame);
  list.Register(&second);
  // One frame is still registered, so the run is not cancelled.
  list.Unregister(&second);
  EXPECT_FALSE(list.IsCancelled()) << "one frame still waits";
  list.Unregister(&frame);
  EXPECT_TRUE(list.IsCancelled());
  // Cancelled, but it stays alive until the pending task ends.
  EXPECT_EQ(&list, AliveSpotCalcList) << "kept while its task is pending";
  release.set_value();
  // Pumps events while waiting, so the worker's end can reach this thread. kHangGuardMs bounds the
  // wait.
  ASSERT_TRUE(qxui::waitWhilePumping([] { return AliveSpotCalcList == nullptr; }, qxtest::kHangGuardMs));
  // Frames that already left get no done message, not even one with 0.
  EXPECT_TRUE(frame.Done.empty() && second.Done.empty()) << "both had left";
  // At most the seven calls of the stock that was blocked when both frames left.
  EXPECT_LE(calculators->Calculator->Calls.size(), StockCalls(0).size()) << "no stock after the one running";
  // Stops the worker before the fixture tears the plugin down.
  manager->Shutdown();
}

}  // namespace
