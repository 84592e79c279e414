// The PB-ROE view over a cube stand-in and loads the test makes: visible
// spots, the selection across reloads, keys, hover order, fund ranking,
// capture into a new board, a failed load and its retry, the wait for a load
// whose manager stopped, the band's dialog and a few pixels of its picture.
#include "platform/ui/canvas.h"
#include "plugins/prism/dlg_BalanceTrapSetting.h"
#include "plugins/prism/un_PBROE.h"
#include "plugins/tools/un_qx2DateServer.h"
#include "tests/fakes/hang_guard.h"
#include "tests/fakes/load_gate.h"
#include "tests/fakes/prism_fakes.h"
#include "tests/fakes/queued_load.h"
#include "tests/fakes/sector_fakes.h"
#include "tests/fakes/thread_tasks.h"
#include "tests/qxPublic/plugin_fixture.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <climits>
#include <functional>
#include <thread>

namespace {

using qxcom::ComPtr;

// The new-board dialog: its name, the ids it was given and whether it showed.
class NewBoard final : public TDispatchedObject<NewBoard, Iqx2CreateNewBoard>, public qxpublic_test::CallRecorder {
 public:
  static constexpr qxcom::InterfaceEntry<NewBoard> interfaceTable[] = {
      qxcom::interfaceEntry<NewBoard, Iqx2CreateNewBoard>(IID_Iqx2CreateNewBoard)};
  HRESULT Set_BoardName(BSTR Value) override {
    return record("Set_BoardName " + qxcom::utf16ToUtf8(qxpublic_test::textOf(Value)));
  }
  HRESULT AddStockIDs(VARIANT IDs) override {
    std::string ids;
    for (int32_t id : qxcom::intArray(IDs.parray)) ids += " " + std::to_string(id);
    return record("AddStockIDs" + ids);
  }
  HRESULT Show() override { return record("Show"); }
  HRESULT Execute(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT Get_BoardName(BSTR*) override { return E_NOTIMPL; }
  HRESULT ClearStocks() override { return E_NOTIMPL; }
  HRESULT AppendStock(int32_t) override { return E_NOTIMPL; }
  HRESULT Get_Board(ISector**) override { return E_NOTIMPL; }
  HRESULT Close() override { return E_NOTIMPL; }
  HRESULT Get_Visible(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT Set_Visible(VARIANT_BOOL) override { return E_NOTIMPL; }
};

struct SpotSpec {
  int32_t ID;
  double PB, ROE;
};

TPBROELoad loadOf(const std::vector<SpotSpec>& Specs) {
  TPBROELoad load;
  std::vector<TBandSpot> points;
  for (const auto& s : Specs) {
    auto spot = std::make_unique<TPBROESpot>();
    spot->StockID = s.ID;
    spot->Code = QString::number(s.ID);
    spot->PB = s.PB;
    spot->ROE = s.ROE;
    points.push_back({s.PB, s.ROE, std::log2(std::max(s.PB, 1e-7))});
    load.Spots.Add(s.ID, std::move(spot));
  }
  load.Band = ComputeBalanceBand(points, TBandParams{});
  return load;
}

// Runs Action on the next modal dialog once it is shown.
void onNextModal(std::function<void(QWidget*)> Action) {
  QTimer::singleShot(0, [Action] {
    if (QWidget* modal = QApplication::activeModalWidget()) return Action(modal);
    onNextModal(Action);
  });
}

class PBROEView : public qxpublic_test::PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    std::vector<int32_t> dates{20240614, 20240617, 20240618, 20240619};
    cube.Server = ComPtr<Tqx2DateServer>(new Tqx2DateServer(dates));
    cube.Server->Set_PageSize(4);
    cube.Server->MoveRange(INT_MAX);
    a = board(u"银行", {1, 2, 3});
    b = board(u"券商", {3, 4, 5});
    view.Boards() = {a, b};
    if (threads)
      offer<Iqx2ThreadTaskManager>(IID_Iqx2ThreadTaskManager, ComPtr<TThreadTaskManager>(&threads->manager()));
  }
  // Every load that went to a worker has come back.
  void settle() {
    if (threads) {
      ASSERT_TRUE(threads->Settle());
    }
  }
  TFinanceBoardData* board(const std::u16string& Name, std::vector<int32_t> Stocks) {
    sectors.emplace_back(new sector_test::FakeSector(Name, std::move(Stocks)));
    cube.Records.push_back(std::make_unique<TFinanceBoardData>(&cube, ComPtr<ISector>(sectors.back().get()), nullptr,
                                                               QString::fromStdU16String(Name)));
    return cube.Records.back().get();
  }
  // The view painted into a picture of the size.
  QImage paint(QSize Size = {600, 400}) {
    QImage image(Size, QImage::Format_RGB32);
    image.fill(qxui::toQColor(view.BackColor()));
    qxui::Canvas canvas(&image);
    view.Paint(canvas, QRect(QPoint(0, 0), Size));
    return image;
  }

  prism_test::CubeStandIn cube;
  std::vector<ComPtr<sector_test::FakeSector>> sectors;
  TPB_ROEDrawItem view{&cube};
  TFinanceBoardData *a, *b;
  std::unique_ptr<qxtest::TestThreadTasks> threads = qxtest::ThreadTasksIfWanted();
};

TEST_F(PBROEView, ShowsTheShownBoardsStocksOnceWithAPositivePB) {
  view.Loaded(20240619, loadOf({{1, 2, 10}, {2, 1.5, 5}, {3, 3, 12}, {4, -1, 8}, {5, 0, 7}, {6, 2, 9}}));
  std::vector<int32_t> visible;
  for (const TPBROESpot* spot : view.VisibleSpots()) visible.push_back(spot->StockID);
  EXPECT_EQ(visible, (std::vector<int32_t>{1, 2, 3})) << "3 once; PB 0 and below never; 6 is in no shown board";
  EXPECT_EQ(view.SpotCount(), 6);
  EXPECT_EQ(view.LoadedDate(), 20240619);
  EXPECT_FALSE(view.Band().X.empty());
  EXPECT_EQ(view.Title(), QStringLiteral("PB-ROE 采用 2024 年第 1 季度财务数据"));
}

TEST_F(PBROEView, AReloadSelectsTheSameStockAgain) {
  view.Loaded(20240619, loadOf({{1, 2, 10}, {2, 1.5, 5}}));
  view.SelectStock(2);
  ASSERT_NE(view.Selected(), nullptr);
  view.Loaded(20240619, loadOf({{1, 2, 10}}));
  EXPECT_EQ(view.Selected(), nullptr) << "no spot of the stock on this date";
  view.Loaded(20240619, loadOf({{2, 1.7, 6}, {1, 2, 10}}));
  ASSERT_NE(view.Selected(), nullptr) << "the stock id was remembered";
  EXPECT_EQ(view.Selected()->StockID, 2);
  EXPECT_TRUE(view.Selected()->Selected);
  view.SelectStock(-5);
  view.Loaded(20240619, loadOf({{2, 1.7, 6}}));
  EXPECT_EQ(view.Selected(), nullptr) << "selecting nothing forgets the stock";
}

TEST_F(PBROEView, F7CyclesTheDisplayStyleAndF8TheNames) {
  for (int style : {1, 2, 0}) {
    EXPECT_TRUE(view.KeyDown(Qt::Key_F7, {}));
    EXPECT_EQ(view.DisplayStyle(), style);
  }
  EXPECT_EQ(cube.OptionChanges, 3) << "the frame's menu follows every press";
  EXPECT_TRUE(view.KeyDown(Qt::Key_F8, {}));
  EXPECT_TRUE(view.ShowNames());
  EXPECT_TRUE(view.KeyDown(Qt::Key_F8, {}));
  EXPECT_FALSE(view.ShowNames());
}

TEST(PBROEHover, Order) {
  const auto spot = [](const char* Code, bool Selected, int32_t Leading, int32_t Fund) {
    auto s = std::make_unique<TPBROESpot>();
    s->Code = QString::fromUtf8(Code);
    s->Selected = Selected;
    s->LeadingRank = Leading;
    s->FundRank = Fund;
    return s;
  };
  std::vector<std::unique_ptr<TPBROESpot>> owned;
  owned.push_back(spot("a1", false, 0, 0));
  owned.push_back(spot("A2", false, 0, 0));
  owned.push_back(spot("f", false, 0, 3));
  owned.push_back(spot("g", false, 0, 40));
  owned.push_back(spot("r", false, 2, 1));
  owned.push_back(spot("s", false, 7, 0));
  owned.push_back(spot("sel", true, 0, 0));
  std::vector<TPBROESpot*> list;
  for (auto& s : owned) list.push_back(s.get());
  std::sort(list.begin(), list.end(), HoversBefore);
  QStringList codes;
  for (const TPBROESpot* s : list) codes << s->Code;
  EXPECT_EQ(codes.join(' '), QStringLiteral("sel s r g f A2 a1"))
      << "selected; leading ranks (larger first); fund ranks (larger first); codes descending, any case";
}

TEST(PBROEFunds, RatiosSkipMissingSpotsAndStocksWithoutFloatShares) {
  TPBROELoad load = loadOf({{1, 2, 10}, {2, 1.5, 5}, {3, 3, 12}});
  ComPtr<prism_test::FundHoldings> holdings(new prism_test::FundHoldings);
  holdings->Rows = {{1, 10, 100}, {2, 5, 0}, {9, 50, 100}, {3, 30, 100}, {1, 30, 100}, {3, -4, 100}};
  RankFundHoldings(*holdings, load);
  EXPECT_DOUBLE_EQ(load.Spots.Find(1)->FundRatio, 0.4);
  EXPECT_DOUBLE_EQ(load.Spots.Find(2)->FundRatio, 0) << "no float shares: the holding is skipped";
  EXPECT_DOUBLE_EQ(load.Spots.Find(3)->FundRatio, 0.3);
  ASSERT_EQ(load.Funds.size(), 2u);
  EXPECT_EQ(load.Funds[0]->StockID, 1);
  EXPECT_EQ(load.Funds[0]->FundRank, 1);
  EXPECT_EQ(load.Funds[1]->FundRank, 2);
  EXPECT_EQ(load.Spots.Find(2)->FundRank, 0);
}

TEST_F(PBROEView, CaptureNamesTheNewBoardOnceAndAddsTheSpotsInside) {
  ComPtr<NewBoard> dialog(new NewBoard);
  offer<Iqx2CreateNewBoard>(IID_Iqx2CreateNewBoard, dialog);
  const auto plugin = initialized();
  view.Loaded(20240619, loadOf({{1, 2, 10}, {2, 1.5, 5}, {3, 3, 25}}));
  paint();
  const QPoint p1 = view.Spot(1)->Point, p2 = view.Spot(2)->Point;
  const QRect around = QRect(p1, p2).normalized().adjusted(-1, -1, 2, 2);
  view.CaptureStocks({around.left(), around.top(), around.right(), around.bottom()});
  view.CaptureStocks({0, 0, 2, 2});  // nothing there: nothing happens
  view.CaptureStocks({p1.x(), p1.y(), p1.x() + 1, p1.y() + 1});
  EXPECT_EQ(dialog->Calls, (std::vector<std::string>{"Set_BoardName 产业魔方 2024-06-19", "AddStockIDs 1 2", "Show",
                                                     "AddStockIDs 1", "Show"}));
}

TEST_F(PBROEView, AFailedLoadIsToldAndRetriedAtTheNextDataChange) {
  ComPtr<qxpublic_test::FakeMessageBox> hints(new qxpublic_test::FakeMessageBox);
  offer<Iqx2MessageBox>(IID_Iqx2MessageBox, hints);
  const auto plugin = initialized();
  view.DataChanged();  // no cache factory: the load fails
  settle();
  EXPECT_FALSE(view.IsLoadRunning());
  ASSERT_EQ(std::count(hints->Calls.begin(), hints->Calls.end(), "Set_Text 读取 PB-ROE 数值出现错误。"), 1);
  EXPECT_NE(std::find(hints->Calls.begin(), hints->Calls.end(), "Set_Delay 5"), hints->Calls.end());
  view.DataChanged();
  settle();
  EXPECT_EQ(std::count(hints->Calls.begin(), hints->Calls.end(), "Set_Text 读取 PB-ROE 数值出现错误。"), 2)
      << "the same date is asked for again";
  EXPECT_EQ(view.LoadedDate(), 0);
}

// A task that runs alone, so that no other task starts while it waits at
// its gate.
class ExclusiveGateTask final : public Tqx2CustomTask {
 public:
  explicit ExclusiveGateTask(qxtest::LoadGate& Gate) : Gate(Gate) {}

 protected:
  void ExecuteTask() override { Gate.Pass(); }
  bool IsExclusive() const override { return true; }

 private:
  qxtest::LoadGate& Gate;
};

// The manager stops while the load still waits in its queue: it cancels the
// load, which then never runs, and drops its notification. Waiting for the
// load (as a reload or the frame's close does) ends all the same.
TEST_F(PBROEView, TheWaitForALoadEndsWhenItsManagerStoppedAndDroppedItsNotification) {
  if (!threads) {
    threads = std::make_unique<qxtest::TestThreadTasks>();
    offer<Iqx2ThreadTaskManager>(IID_Iqx2ThreadTaskManager, ComPtr<TThreadTaskManager>(&threads->manager()));
  }
  TThreadTaskManager& manager = threads->manager();
  const auto plugin = initialized();
  qxtest::LoadGate gate;
  ComPtr<ExclusiveGateTask> holder(new ExclusiveGateTask(gate));
  ASSERT_EQ(S_OK, manager.AddTask(holder.get()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return gate.Reached(); }, qxtest::kHangGuardMs));
  view.DataChanged();
  const ComPtr<Tqx2UITask> load(view.RunningLoad());
  ASSERT_TRUE(load) << "queued behind the task that runs alone";
  std::thread stopping([&] { manager.Shutdown(); });
  const bool cancelled = QTest::qWaitFor([&] { return load->GetIsCanceled(); }, qxtest::kHangGuardMs);
  gate.Open();
  stopping.join();
  ASSERT_TRUE(cancelled) << "the stop cancels what is queued";
  ASSERT_EQ(load->GetRunCount(), 0);
  QCoreApplication::processEvents();
  ASSERT_EQ(load->Notification(), Tqx2UITask::TNotification::Pending) << "dropped by the stopped manager";
  ASSERT_TRUE(view.IsLoadRunning());

  // Should the wait hang, the notification is handed over after all, so that
  // the test ends and says so.
  bool handedOver = false;
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [&] {
    handedOver = true;
    load->tm_SyncNotify(nullptr);
  });
  watchdog.start(10000);
  view.WaitForLoad();
  EXPECT_FALSE(handedOver) << "the wait lasted until the notification came";
  EXPECT_FALSE(view.IsLoadRunning());
  EXPECT_EQ(view.LoadedDate(), 0);
}

// Every worker busy (a download and a calculation, say): a load that no
// worker has started is taken back when the view is closed (the frame's
// close waits for it) or re-dated, so neither waits for a worker to come
// free; the re-dated view's new load waits in the queue in its place.
TEST_F(PBROEView, ACloseOrAReDateEndsAQueuedLoadAtOnceWhileEveryWorkerIsBusy) {
  if (!threads) {
    threads = std::make_unique<qxtest::TestThreadTasks>();
    offer<Iqx2ThreadTaskManager>(IID_Iqx2ThreadTaskManager, ComPtr<TThreadTaskManager>(&threads->manager()));
  }
  const auto plugin = initialized();
  cube.Server->Set_PageSize(1);  // every move a new date
  const auto moveOn = [this] {
    cube.Server->MoveRange(-1);
    view.DataChanged();
  };
  qxtest::EndTheQueuedLoadWhileEveryWorkerIsBusy(
      *threads,
      [&] {
        moveOn();
        return view.RunningLoad();
      },
      {{"closed", [this] { view.WaitForLoad(); }, [this](Tqx2UITask&) { EXPECT_FALSE(view.IsLoadRunning()); }},
       {"re-dated", moveOn, [this](Tqx2UITask& Queued) {
          EXPECT_NE(view.RunningLoad(), &Queued);
          EXPECT_TRUE(view.IsLoadRunning()) << "the new date's load is queued";
        }}});
}

TEST_F(PBROEView, BandDialogReopensOnWrongInputAndHidesTheBandWithoutRecomputing) {
  view.Loaded(20240619, loadOf({{1, 2, 10}, {2, 1.5, 5}, {3, 3, 12}, {4, 1.2, 3}}));
  const std::vector<double> before = view.Band().X;
  int shown = 0;
  QString warning;
  std::function<void(QWidget*)> step = [&](QWidget* Modal) {
    ++shown;
    if (auto* box = qobject_cast<QMessageBox*>(Modal)) {
      warning = box->text();
      box->accept();
      onNextModal(step);
      return;
    }
    auto* dialog = static_cast<TdlgBalanceTrapSetting*>(Modal);
    EXPECT_EQ(dialog->edtROEStep->text(), QStringLiteral("6")) << "the view's values each time";
    if (shown == 1) {
      dialog->pgc1->setCurrentIndex(bmAverage);
      dialog->edtCount->setText(QStringLiteral("0"));
      onNextModal(step);
    } else {
      dialog->chk1->setChecked(true);
    }
    dialog->accept();
  };
  onNextModal(step);
  view.EditBand();
  EXPECT_EQ(shown, 3) << "dialog, warning, dialog again";
  EXPECT_EQ(warning, QStringLiteral("设置错误，股票数必须是正整数。"));
  EXPECT_TRUE(view.BandSettings().HideBand);
  EXPECT_EQ(view.BandSettings().Params, TBandParams{});
  EXPECT_EQ(view.Band().X, before);
}

TEST_F(PBROEView, PictureMarksFundsOnlyAmongTheFirstHundred) {
  std::vector<SpotSpec> specs;
  for (int32_t id = 1; id <= 100; ++id) specs.push_back({id, 1 + id / 50.0, 3 + id / 5.0});
  specs.push_back({101, 0.8, 1.5});  // away from the others
  sectors[0]->Stocks.clear();
  for (int32_t id = 1; id <= 101; ++id) sectors[0]->Stocks.push_back(id);
  TPBROELoad load = loadOf(specs);
  ComPtr<prism_test::FundHoldings> holdings(new prism_test::FundHoldings);
  for (int32_t id = 1; id <= 101; ++id) holdings->Rows.push_back({id, float(200 - id), 1000});
  RankFundHoldings(*holdings, load);
  view.Loaded(20240619, std::move(load));
  const QImage image = paint();
  const auto at = [&](int32_t ID) { return qxui::fromQColor(image.pixelColor(view.Spot(ID)->Point)); };
  EXPECT_EQ(at(1), qxui::clPurple) << "fund rank 1";
  EXPECT_EQ(view.Spot(101)->FundRank, 101);
  EXPECT_EQ(at(101), qxui::RGB(0, 128, 0)) << "fund rank 101: a plain green marker";

  // Without shown boards the view says so and draws no spots.
  view.Boards().clear();
  const QImage empty = paint();
  int purple = 0;
  for (int y = 0; y < empty.height(); ++y)
    for (int x = 0; x < empty.width(); ++x) purple += qxui::fromQColor(empty.pixelColor(x, y)) == qxui::clPurple;
  EXPECT_EQ(purple, 0);
}

// Stocks beyond the axes' ranges (a negative ROE, PB above the top or below
// the bottom, ROE past the right end) sit at the plot area's nearer edge: each
// dot whole inside it, none over the axis labels around it.
TEST_F(PBROEView, DotsBeyondTheAxesShowWholeInsideThePlotArea) {
  const struct {
    SpotSpec Spot;
    const char* What;
  } cases[] = {
      {{1, 2, -6}, "a negative ROE"},
      {{2, 1.5, 10}, "the lowest PB of the box, on the bottom axis"},
      {{3, 3, 12}, "inside the ranges"},
      {{4, 0.05, 8}, "PB below the bottom"},
      {{5, 200, 20}, "the highest PB, at the top"},
      {{6, 2.5, 45}, "ROE past the right end"},
  };
  std::vector<SpotSpec> specs;
  sectors[0]->Stocks.clear();
  for (const auto& c : cases) {
    specs.push_back(c.Spot);
    sectors[0]->Stocks.push_back(c.Spot.ID);
  }
  view.Loaded(20240619, loadOf(specs));
  const QImage image = paint();
  const QRect plot = view.PlotArea();
  ASSERT_FALSE(plot.isEmpty());
  const qxui::TColor green = qxui::RGB(0, 128, 0);
  for (const auto& c : cases) {
    const QPoint at = view.Spot(c.Spot.ID)->Point;
    EXPECT_TRUE(plot.adjusted(4, 4, -4, -4).contains(at)) << c.What;
    int missing = 0;
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx) {
        const QPoint p = at + QPoint(dx, dy);
        missing += !image.rect().contains(p) || qxui::fromQColor(image.pixelColor(p)) != green;
      }
    EXPECT_EQ(missing, 0) << c.What << ": the dot's middle is green all over";
  }
  // Around the plot area: the PB labels to its left, the ROE labels below it,
  // the caption row above and the margin to its right.
  int outside = 0;
  const QRect around = plot.adjusted(-1, -1, 1, 1);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      outside += !around.contains(x, y) && qxui::fromQColor(image.pixelColor(x, y)) == green;
  EXPECT_EQ(outside, 0) << "no dot colour beside the plot area";
}

}  // namespace
