// The magic cube's indicator calculation over fakes of the progress box, the
// sector-pack list and the outside calculator, with frames that record the
// messages posted to them.
#include "platform/ui/messages.h"
#include "plugins/prism/un_MagicCubeIndexCalcList.h"
#include "tests/qxPublic/plugin_fixture.h"
#include "tests/fakes/service_fakes.h"

#include <QCoreApplication>

namespace {

using qxpublic_test::CallRecorder;

// Records every setter and Show and Close as text in Calls, so a test can compare the whole
// sequence the list drives; every getter answers E_NOTIMPL.
class FakeProgressBox final : public TDispatchedObject<FakeProgressBox, Iqx2ProgressMessageBox>, public CallRecorder {
 public:
  static constexpr qxcom::InterfaceEntry<FakeProgressBox> interfaceTable[] = {
      qxcom::interfaceEntry<FakeProgressBox, Iqx2ProgressMessageBox>(IID_Iqx2ProgressMessageBox)};

  // The sink the list under test installs; kept here so a test can click the box through it, and
  // released again when the list sets it to null.
  qxcom::ComPtr<Iqx2MessageBoxEvent> Event;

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
  HRESULT Set_Event(Iqx2MessageBoxEvent* Value) override {
    Event = qxcom::ComPtr<Iqx2MessageBoxEvent>(Value);
    return record(Value ? "Set_Event sink" : "Set_Event null");
  }
  HRESULT Get_Progress(int32_t*) override { return E_NOTIMPL; }
  HRESULT Set_Progress(int32_t Value) override { return record("Set_Progress " + std::to_string(Value)); }
};

// Only Get_Guid answers, because the calculation needs nothing from a pack but its GUID to pass on
// to AddSectorPack.
class FakePack final : public qxcom::RefCounted<FakePack, ISectorPack> {
 public:
  static constexpr qxcom::InterfaceEntry<FakePack> interfaceTable[] = {
      qxcom::interfaceEntry<FakePack, ISectorPack>(IID_ISectorPack)};
  explicit FakePack(GUID Id) : Id(Id) {}
  HRESULT Get_Guid(GUID* Result) override {
    *Result = Id;
    return S_OK;
  }
  HRESULT Get_RootSector(ISector**) override { return E_NOTIMPL; }
  HRESULT Get_Name(BSTR*) override { return E_NOTIMPL; }
  HRESULT Get_Description(BSTR*) override { return E_NOTIMPL; }
  HRESULT Set_Name(BSTR) override { return E_NOTIMPL; }
  HRESULT Reserved8(int32_t) override { return E_NOTIMPL; }
  HRESULT Reserved9(BSTR*) override { return E_NOTIMPL; }
  HRESULT Reserved10(BSTR) override { return E_NOTIMPL; }
  GUID Id;
};

// Refresh reports the size of Packs, and Get_Item hands the packs out in vector order, which fixes
// the order of the AddSectorPack calls.
class FakePackList final : public qxcom::RefCounted<FakePackList, ISectorPackEnum> {
 public:
  static constexpr qxcom::InterfaceEntry<FakePackList> interfaceTable[] = {
      qxcom::interfaceEntry<FakePackList, ISectorPackEnum>(IID_ISectorPackEnum)};
  std::vector<qxcom::ComPtr<FakePack>> Packs;
  HRESULT Refresh(int32_t* Count) override {
    *Count = int32_t(Packs.size());
    return S_OK;
  }
  HRESULT Get_Item(int32_t Index, ISectorPack** Result) override {
    *Result = qxcom::ComPtr<ISectorPack>(Packs.at(std::size_t(Index)).get()).detach();
    return S_OK;
  }
  HRESULT Get_PackByGuid(GUID, ISectorPack**) override { return E_NOTIMPL; }
  HRESULT SavePack(ISectorPack*) override { return E_NOTIMPL; }
  HRESULT CreatePack(GUID, BSTR, BSTR, ISectorPack**) override { return E_NOTIMPL; }
  HRESULT DeletePack(GUID) override { return E_NOTIMPL; }
  QxQuoteCache* Get_Store() override { return nullptr; }
  void Set_Store(QxQuoteCache*) override {}
  ISectorPack* ImportPack(GUID, const char*, const char*) override { return nullptr; }
  int32_t Open(const char*, const char*) override { return 0; }
  void Close() override {}
};

// The calculator component: records its calls; its calculation reports
// progress and asks whether it was cancelled, as the hook says.
class FakeCalculator final : public qxcom::RefCounted<FakeCalculator, Iqx2CalculatorEnum, Iqx2SectorCalculator>,
                             public CallRecorder {
 public:
  static constexpr qxcom::InterfaceEntry<FakeCalculator> interfaceTable[] = {
      qxcom::interfaceEntry<FakeCalculator, Iqx2CalculatorEnum>(IID_Iqx2CalculatorEnum),
      qxcom::interfaceEntry<FakeCalculator, Iqx2SectorCalculator>(IID_Iqx2SectorCalculator)};

  // Run from inside Calculate with the sink from Set_ProgressEvent, so a test can report progress
  // while the calculation is in progress.
  std::function<void(IProgressEvent&)> During;

  HRESULT CreateCalculator(Iqx2Calculator**) override { return E_NOTIMPL; }
  HRESULT CreateSectorCalculator(Iqx2SectorCalculator** Result) override {
    *Result = qxcom::ComPtr<Iqx2SectorCalculator>(this).detach();
    return S_OK;
  }
  HRESULT AddSectorPack(GUID Pack) override { return record("AddSectorPack " + qxcom::formatGuid(Pack)); }
  HRESULT AddIndex(BSTR Index) override {
    return record("AddIndex " + qxcom::utf16ToUtf8(qxpublic_test::textOf(Index)));
  }
  HRESULT Reserved5() override { return E_NOTIMPL; }
  HRESULT Set_ProgressEvent(IProgressEvent* Sink) override {
    Progress = qxcom::ComPtr<IProgressEvent>(Sink);
    return record(Sink ? "Set_ProgressEvent sink" : "Set_ProgressEvent null");
  }
  HRESULT Calculate() override {
    if (During) During(*Progress);
    return record("Calculate");
  }
  HRESULT Reserved8() override { return E_NOTIMPL; }
  HRESULT Reserved9() override { return E_NOTIMPL; }
  HRESULT Reserved10() override { return E_NOTIMPL; }
  HRESULT Reserved11() override { return E_NOTIMPL; }
  HRESULT Reserved12() override { return E_NOTIMPL; }

  qxcom::ComPtr<IProgressEvent> Progress;
};

// A frame as far as the calculation sees it: the messages posted to it.
class ListeningFrame final : public QObject {
 public:
  // Pairs of message id and wParam in the order they were delivered; returning true marks such a
  // window message as handled.
  std::vector<std::pair<uint32_t, intptr_t>> Messages;
  bool event(QEvent* e) override {
    if (auto* message = qxui::windowMessage(e)) {
      Messages.emplace_back(message->msg, message->wParam);
      return true;
    }
    return QObject::event(e);
  }
};

// A task manager that keeps the task, so that the test runs it when it likes.
class HoldingTaskManager final : public TDispatchedObject<HoldingTaskManager, Iqx2ThreadTaskManager> {
 public:
  static constexpr qxcom::InterfaceEntry<HoldingTaskManager> interfaceTable[] = {
      qxcom::interfaceEntry<HoldingTaskManager, Iqx2ThreadTaskManager>(IID_Iqx2ThreadTaskManager)};
  // Tasks are queued here and run only when the test calls RunAll, so the calculation counts as
  // running for as long as the test wishes.
  std::vector<qxcom::ComPtr<Iqx2ThreadTask>> Tasks;
  HRESULT AddTask(Iqx2ThreadTask* Task) override {
    Tasks.emplace_back(Task);
    return S_OK;
  }
  HRESULT CancelTask(Iqx2ThreadTask* Task) override { return Task->tm_CancelTask(); }
  HRESULT GetTaskPriority(int32_t*) override { return E_NOTIMPL; }
  HRESULT SetTaskPriority(int32_t) override { return S_OK; }
  void RunAll() {
    // exchange empties Tasks before the loop, so a task added while another runs is not run in
    // this pass, and each task runs and is then notified on the calling thread.
    for (const auto& task : std::exchange(Tasks, {})) {
      task->tm_RunTask(this);
      task->tm_SyncNotify(this);
    }
  }
};

// Two packs with different GUIDs; the expected AddSectorPack lines list A before B as SetUp stores
// them.
constexpr GUID kPackA = qxcom::makeGuid("{11111111-2222-3333-4444-555555555555}");
constexpr GUID kPackB = qxcom::makeGuid("{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}");

class CalcList : public qxpublic_test::PluginTest {
 protected:
  // The box and the pack list are offered to every test; the calculator and a task manager are
  // offered per test, so a test can leave the calculator out.
  void SetUp() override {
    PluginTest::SetUp();
    offer<Iqx2ProgressMessageBox>(IID_Iqx2ProgressMessageBox, box);
    packs->Packs = {qxcom::ComPtr<FakePack>(new FakePack(kPackA)), qxcom::ComPtr<FakePack>(new FakePack(kPackB))};
    offer<ISectorPackEnum>(IID_ISectorPackEnum, packs);
  }
  void TearDown() override {
    // The plugin is released before the base fixture tears its services down.
    plugin.reset();
    PluginTest::TearDown();
  }
  void start() { plugin = initialized(); }
  // The frames receive their messages as posted events, so Messages stays empty until the posted
  // events are delivered.
  static void deliver() { QCoreApplication::sendPostedEvents(); }
  bool logged(const std::string& line) const {
    return std::find(log->Lines.begin(), log->Lines.end(), line) != log->Lines.end();
  }

  qxcom::ComPtr<FakeProgressBox> box{new FakeProgressBox};
  qxcom::ComPtr<FakePackList> packs{new FakePackList};
  qxcom::ComPtr<FakeCalculator> calculator{new FakeCalculator};
  qxcom::ComPtr<Iqx2Plugin2> plugin;
  ListeningFrame frameA, frameB;
};

// No task manager is offered here, so every call below is already recorded when Register returns.
TEST_F(CalcList, CalculatesEveryPackBothIndicatorsAndTellsTheFrame) {
  offer<Iqx2CalculatorEnum>(IID_Iqx2CalculatorEnum, calculator);
  start();
  // Progress 1 of 3 gives Set_Progress 33 (100 * 1 / 3 rounded down); the call with a total of 0
  // adds no Set_Progress line.
  calculator->During = [](IProgressEvent& progress) {
    progress.OnProgress(1, 3, nullptr, nullptr);
    progress.OnProgress(5, 0, nullptr, nullptr);  // no total: nothing
  };
  TMagicCubeIndexCalcList::Obtain()->Register(&frameA);
  EXPECT_EQ(calculator->Calls,
            (std::vector<std::string>{"AddSectorPack " + qxcom::formatGuid(kPackA),
                                      "AddSectorPack " + qxcom::formatGuid(kPackB),
                                      "AddIndex VKN.SECTOR.INDEX.DAR.SIMPLE", "AddIndex VKN.SECTOR.INDEX.MF",
                                      "Set_ProgressEvent sink", "Calculate", "Set_ProgressEvent null"}));
  EXPECT_EQ(box->Calls,
            (std::vector<std::string>{"Set_Text 正在计算产业魔方指标，请稍候...", "Set_Delay 0", "Set_AutoClose 0",
                                      "Set_Event sink", "Show", "Set_Progress 33", "Set_Event null", "Close"}));
  EXPECT_TRUE(logged("开始计算产业魔方指标"));
  EXPECT_TRUE(logged("计算产业魔方指标完毕"));
  EXPECT_EQ(TMagicCubeIndexCalcList::Current(), nullptr) << "gone once the references are given back";
  deliver();
  // A single WM_MC_CALC_DONE with wParam 1 reaches the registered frame once the posted events are
  // delivered.
  EXPECT_EQ(frameA.Messages, (std::vector<std::pair<uint32_t, intptr_t>>{{WM_MC_CALC_DONE, 1}}));
}

TEST_F(CalcList, AMissingCalculatorIsLoggedAndStillReportsDone) {
  // No Iqx2CalculatorEnum is offered, so obtaining it fails and the log line names the missing
  // interface by its GUID.
  start();
  TMagicCubeIndexCalcList::Obtain()->Register(&frameA);
  EXPECT_TRUE(logged("计算产业魔方指标错误：青霄组件错误：" + qxcom::formatGuid(IID_Iqx2CalculatorEnum)));
  deliver();
  EXPECT_EQ(frameA.Messages, (std::vector<std::pair<uint32_t, intptr_t>>{{WM_MC_CALC_DONE, 1}}));
  EXPECT_EQ(TMagicCubeIndexCalcList::Current(), nullptr);
}

// With a task manager the task stays queued: frames join the running
// calculation, and the box's events reach the list.
TEST_F(CalcList, FramesJoinARunningCalculationAndTheBoxCancelsIt) {
  // The task manager keeps the calculation's task queued, so it has not run while the frames
  // register.
  qxcom::ComPtr<HoldingTaskManager> manager{new HoldingTaskManager};
  offer<Iqx2ThreadTaskManager>(IID_Iqx2ThreadTaskManager, manager);
  offer<Iqx2CalculatorEnum>(IID_Iqx2CalculatorEnum, calculator);
  start();
  TMagicCubeIndexCalcList* list = TMagicCubeIndexCalcList::Obtain();
  list->Register(&frameA);
  list->Register(&frameB);
  list->Register(&frameA);  // once only
  // Three registrations queue a single task: the first starts the calculation and the later ones
  // join it.
  EXPECT_EQ(manager->Tasks.size(), 1u);
  EXPECT_TRUE(list->Running());
  // The box is shown on each Register, the repeated one for frame A as well.
  EXPECT_EQ(std::count(box->Calls.begin(), box->Calls.end(), "Show"), 3);

  int answers = 0;
  // A static hook that stands in for the cancel question; here it answers no the first time and
  // yes the second.
  TMagicCubeIndexCalcList::ConfirmCancel() = [&] { return ++answers == 2; };
  ASSERT_TRUE(box->Event);
  box->Event->OnClick(box.get());
  EXPECT_FALSE(list->Canceled()) << "No leaves it running";
  box->Event->OnClick(box.get());
  EXPECT_TRUE(list->Canceled());
  box->Event->OnClick(box.get());
  EXPECT_EQ(answers, 2) << "no second question once cancelled";
  int32_t canceled = 0;
  // The list itself is the progress sink the calculator asks, and it reports the cancel as 1.
  static_cast<IProgressEvent*>(list)->Get_Canceled(&canceled);
  EXPECT_EQ(canceled, 1);

  // Frame B leaves; A stays until the end.
  list->Unregister(&frameB);
  // Unregistering a frame that is no longer registered changes nothing; the list stays current
  // while frame A still listens.
  list->Unregister(&frameB);
  EXPECT_EQ(TMagicCubeIndexCalcList::Current(), list);
  EXPECT_EQ(std::count(box->Calls.begin(), box->Calls.end(), "Close"), 0) << "a leaving frame does not close the box";

  // The calculation ends: the frame still listening hears of it once.
  manager->RunAll();
  deliver();
  EXPECT_EQ(frameA.Messages, (std::vector<std::pair<uint32_t, intptr_t>>{{WM_MC_CALC_DONE, 1}}));
  EXPECT_TRUE(frameB.Messages.empty());
  EXPECT_EQ(TMagicCubeIndexCalcList::Current(), nullptr);
  // The hook is static, so it is cleared here to keep this test's lambda, which refers to locals
  // of this test, out of later tests.
  TMagicCubeIndexCalcList::ConfirmCancel() = nullptr;
}

}  // namespace
