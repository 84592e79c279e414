// The daily candlestick pane on a bound plug-in object whose host answers
// the quote enumeration (test records), a trade-date server and the K-line
// window factory.
#include "platform/ui/fonts.h"
#include "plugins/tools/un_qx2DateServer.h"
#include "qx2base/frames/CMPaint.h"
#include "qxPublic/un_KlineDrawerComponent.h"
#include "tests/fakes/close_during_load.h"
#include "tests/fakes/date_server.h"
#include "tests/fakes/load_gate.h"
#include "tests/fakes/queued_load.h"
#include "tests/fakes/quote_enum.h"
#include "tests/fakes/screenshot_folder.h"
#include "tests/fakes/service_fakes.h"
#include "tests/fakes/thread_tasks.h"
#include "tests/qxPublic/plugin_fixture.h"

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

namespace {

using qxpublic_test::FakeKlineFactory;

constexpr int32_t kStock = 0x01000007;

class KlinePane : public qxpublic_test::PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    dates = Weekdays(20240102, 80);
    records = GenerateSeries(dates, 11);
    for (int suspended : {10, 11, 50}) records[std::size_t(suspended)].State = 1;
    quotes = qxcom::ComPtr<FakeQuoteEnum>(new FakeQuoteEnum(dates, records));
    offer<Iqx2DateServer>(IID_Iqx2DateServer, server);
    offer<Iqx2KlineFrameFactory>(IID_Iqx2KlineFrameFactory, klineWindows);
    control.resize(400, 240);
  }
  void TearDown() override {
    pane.reset();
    plugin.reset();
    PluginTest::TearDown();
  }
  void start(TKlinePaneFlavour flavour, bool withQuotes = true) {
    if (withQuotes) offer<IQuoteEnum>(IID_IQuoteEnum, quotes);
    plugin = initialized();
    pane = std::make_unique<TKlineDrawerComponent>(flavour);
    pane->AttachTo(&control);
  }
  int32_t get(HRESULT (Iqx2DateServer::*getter)(int32_t*)) const {
    int32_t value = 0;
    EXPECT_EQ((server.get()->*getter)(&value), S_OK);
    return value;
  }
  void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) { QTest::keyClick(&control, k, modifiers); }

  std::vector<int32_t> dates;
  std::vector<FakeDayRecord> records;
  qxcom::ComPtr<FakeQuoteEnum> quotes;
  qxcom::ComPtr<Tqx2DateServer> server{new Tqx2DateServer};
  qxcom::ComPtr<FakeKlineFactory> klineWindows{new FakeKlineFactory};
  qxcom::ComPtr<Iqx2Plugin2> plugin;
  TCMPaint control;
  std::unique_ptr<TKlineDrawerComponent> pane;
};

TEST_F(KlinePane, ShowsTheLastSixtyTradeDays) {
  start(TKlinePaneFlavour::MagicCube);
  EXPECT_EQ(pane->EndDate(), 0);
  pane->SetStock(kStock, QStringLiteral("600007"), QStringLiteral("测试股份"), 0);
  EXPECT_FALSE(pane->Loading());
  EXPECT_EQ(pane->StockID(), kStock);
  EXPECT_EQ(get(&Iqx2DateServer::Get_DateCount), 77) << "suspended days are left out";
  int32_t index = 0;
  server->IndexOfDate(dates[10], &index);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(get(&Iqx2DateServer::Get_PageSize), 60);
  EXPECT_EQ(get(&Iqx2DateServer::Get_Cursor), 59);
  EXPECT_EQ(pane->EndDate(), dates.back());
  EXPECT_EQ(pane->Drawer()->StockCode, QStringLiteral("600007"));

  // The same stock with a date only scrolls: records changed since are not read.
  for (auto& record : quotes->records()) record.State = 1;
  pane->SetStock(kStock, QStringLiteral("600007"), QStringLiteral("测试股份"), dates[70]);
  EXPECT_EQ(get(&Iqx2DateServer::Get_DateCount), 77);
  EXPECT_EQ(pane->EndDate(), dates[70]);

  // No stock: the pane empties.
  pane->SetStock(-1, {}, {}, 0);
  EXPECT_EQ(pane->EndDate(), 0);
  EXPECT_TRUE(pane->Drawer()->StockCode.isEmpty());
}

TEST_F(KlinePane, AFailedLoadDoesNotHoldUpTheNextStock) {
  start(TKlinePaneFlavour::MagicCube, false);
  pane->SetStock(kStock, QStringLiteral("600007"), QString(), 0);  // no quote module: the load fails
  EXPECT_FALSE(pane->Loading());
  EXPECT_EQ(pane->EndDate(), 0);
  offer<IQuoteEnum>(IID_IQuoteEnum, quotes);
  pane->SetStock(kStock + 1, QStringLiteral("600008"), QString(), 0);
  EXPECT_FALSE(pane->Loading());
  EXPECT_EQ(get(&Iqx2DateServer::Get_DateCount), 77);
}

// A pane destroyed while its load runs on a worker (thread-task switch on)
// never hears of that load: the date server it would fill stays empty;
// without the switch the load has run at once.
TEST_F(KlinePane, APaneDestroyedDuringItsLoadNeverHearsOfIt) {
  const std::unique_ptr<qxtest::TestThreadTasks> threadTasks = qxtest::ThreadTasksIfWanted();
  qxtest::LoadGate gate;
  if (threadTasks) {
    offer<Iqx2ThreadTaskManager>(IID_Iqx2ThreadTaskManager, qxcom::ComPtr<TThreadTaskManager>(&threadTasks->manager()));
    quotes->OnPrepare = [&gate] { gate.Pass(); };
  }
  start(TKlinePaneFlavour::MagicCube);
  pane->SetStock(kStock, QStringLiteral("600007"), QStringLiteral("测试股份"), 0);
  if (!threadTasks) {
    EXPECT_FALSE(pane->Loading()) << "loaded at once";
    EXPECT_EQ(get(&Iqx2DateServer::Get_DateCount), 77);
    return;
  }
  qxtest::CloseWhileTheLoadWaits(pane->LoadTask(), gate, *threadTasks, [&] { pane.reset(); });
  quotes->OnPrepare = nullptr;
  EXPECT_EQ(get(&Iqx2DateServer::Get_DateCount), 0);
}

// Every worker busy (a download and a calculation): a new stock while the
// last one's load still waits in the queue takes that load back and ends it
// at once, instead of waiting for a worker; the new stock's load takes its
// place in the queue.
TEST_F(KlinePane, ANewStockWhileEveryWorkerIsBusyDoesNotWaitForTheQueuedLoad) {
  qxtest::TestThreadTasks threads;
  offer<Iqx2ThreadTaskManager>(IID_Iqx2ThreadTaskManager, qxcom::ComPtr<TThreadTaskManager>(&threads.manager()));
  start(TKlinePaneFlavour::MagicCube);
  qxtest::EndTheQueuedLoadWhileEveryWorkerIsBusy(
      threads,
      [this] {
        pane->SetStock(kStock, QStringLiteral("600007"), QStringLiteral("测试股份"), 0);
        return pane->LoadTask();
      },
      {{"another stock", [this] { pane->SetStock(kStock + 1, QStringLiteral("600008"), QString(), 0); },
        [this](Tqx2UITask& Queued) {
          EXPECT_NE(pane->LoadTask(), &Queued);
          EXPECT_TRUE(pane->Loading());
        }}});
  EXPECT_EQ(pane->StockID(), kStock + 1);
  EXPECT_EQ(pane->Drawer()->StockCode, QStringLiteral("600008"));
  EXPECT_EQ(get(&Iqx2DateServer::Get_DateCount), 77);
}

// A stock picked while the last pick still waits for the load in flight (the
// events flow during that wait): the last pick wins. The pane shows the last
// pick's stock, and no load runs on.
TEST_F(KlinePane, AStockPickedDuringTheWaitOfTheLastPickWins) {
  qxtest::TestThreadTasks threads;
  offer<Iqx2ThreadTaskManager>(IID_Iqx2ThreadTaskManager, qxcom::ComPtr<TThreadTaskManager>(&threads.manager()));
  qxtest::LoadGate gate;
  quotes->OnPrepare = [&gate] { gate.Pass(); };
  start(TKlinePaneFlavour::MagicCube);
  pane->SetStock(kStock, QStringLiteral("600007"), QStringLiteral("测试股份"), 0);  // its load waits at the gate
  ASSERT_TRUE(QTest::qWaitFor([&] { return gate.Reached(); }, qxtest::kHangGuardMs));
  // During the wait of the pick below, the held load lets go: another pick.
  QTimer::singleShot(0, &control, [this, &gate] {
    gate.Open();
    pane->SetStock(kStock + 2, QStringLiteral("600009"), QString(), 0);
  });
  pane->SetStock(kStock + 1, QStringLiteral("600008"), QString(), 0);
  ASSERT_TRUE(threads.Settle());
  quotes->OnPrepare = nullptr;
  EXPECT_FALSE(pane->Loading());
  EXPECT_EQ(pane->StockID(), kStock + 2);
  EXPECT_EQ(pane->Drawer()->StockCode.toStdString(), "600009");
  EXPECT_EQ(get(&Iqx2DateServer::Get_DateCount), 77);
}

TEST_F(KlinePane, KeysAndWheelMoveAndZoomTheRange) {
  start(TKlinePaneFlavour::MagicCube);
  pane->SetStock(kStock, QStringLiteral("600007"), QString(), 0);
  const int32_t last = 76;
  struct Step {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int32_t pageSize;
    int32_t rangeEnd;
  } steps[] = {
      {Qt::Key_Comma, Qt::NoModifier, 66, last},
      {Qt::Key_Comma, Qt::NoModifier, 73, last},
      {Qt::Key_Space, Qt::NoModifier, 60, last},
      {Qt::Key_Period, Qt::NoModifier, 55, last},
      {Qt::Key_Space, Qt::NoModifier, 60, last},
      {Qt::Key_Left, Qt::ControlModifier, 60, last - 1},
      {Qt::Key_Left, Qt::NoModifier, 60, last - 2},  // round(60 / 100) is 1
      {Qt::Key_Home, Qt::NoModifier, 60, 59},
      {Qt::Key_Right, Qt::ShiftModifier, 60, last},  // a page, as far as the dates go
      {Qt::Key_Home, Qt::NoModifier, 60, 59},
      {Qt::Key_End, Qt::NoModifier, 60, last},
  };
  for (const auto& step : steps) {
    key(step.key, step.modifiers);
    EXPECT_EQ(get(&Iqx2DateServer::Get_PageSize), step.pageSize) << QTest::toString(step.key);
    EXPECT_EQ(get(&Iqx2DateServer::Get_RangeEnd), step.rangeEnd) << QTest::toString(step.key);
  }
  key(Qt::Key_Home);
  QWheelEvent down(QPointF(10, 10), control.mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(&control, &down);
  EXPECT_EQ(get(&Iqx2DateServer::Get_RangeEnd), 60) << "a wheel turn towards the user shows a later date";

  QTest::mouseDClick(&control, Qt::LeftButton);
  ASSERT_FALSE(klineWindows->Calls.empty());
  EXPECT_EQ(klineWindows->Calls.back(),
            "CreateFrame " + std::to_string(pane->EndDate()) + " " + std::to_string(kStock));
}

TEST_F(KlinePane, AliveSpotFlavourRecordsTheStockWhenLoadedAndKeepsTheRange) {
  start(TKlinePaneFlavour::AliveSpot);
  pane->SetStock(kStock, QStringLiteral("600007"), QString(), 0);
  EXPECT_EQ(pane->StockID(), kStock);
  EXPECT_EQ(get(&Iqx2DateServer::Get_PageSize), 60);
  pane->SetStock(-1, {}, {}, 0);
  EXPECT_EQ(pane->StockID(), kStock) << "clearing keeps the recorded stock";
  EXPECT_EQ(pane->EndDate(), 0);
  server->Set_PageSize(30);
  pane->SetStock(kStock + 1, QStringLiteral("600008"), QString(), 0);
  EXPECT_EQ(pane->StockID(), kStock + 1);
  EXPECT_EQ(get(&Iqx2DateServer::Get_PageSize), 30) << "later loads keep the pane's page";
}

TEST_F(KlinePane, Screenshot) {
  qxui::setupApplicationFonts(*qApp);
  start(TKlinePaneFlavour::MagicCube);
  pane->SetStock(kStock, QStringLiteral("600007"), QStringLiteral("测试股份"), 0);
  QTest::mouseMove(&control, QPoint(200, 100));
  const QImage shot = control.grab().toImage();
  const QString folder = qxtest::screenshotFolder();
  shot.save(folder + "/prism_kline_pane.png");
  int red = 0, green = 0;
  for (int y = 0; y < shot.height(); ++y) {
    for (int x = 0; x < shot.width(); ++x) {
      const QColor c = shot.pixelColor(x, y);
      red += c.red() > 180 && c.green() < 80 && c.blue() < 80;
      green += c.green() > 150 && c.red() < 80 && c.blue() < 120;
    }
  }
  EXPECT_GT(red, 50);
  EXPECT_GT(green, 50);
  EXPECT_EQ(shot.pixelColor(2, shot.height() / 2), QColor(Qt::black));
}

}  // namespace
