// The K-line window over a generated stock in a store made by the test, with
// helpers to render its panes and count colours and to send mouse events.
// With the thread-task switch on (tests/fakes/thread_tasks.h) its loads run
// on worker threads and the helpers wait for their completions.
#pragma once

#include "plugins/chart/frm_KLine.h"
#include "tests/fakes/hang_guard.h"
#include "tests/fakes/thread_tasks.h"
#include "tests/plugins/chart/chart_store.h"
#include "tests/plugins/chart/kline_window_fakes.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

namespace chart_test {

inline void sendMouse(QWidget& target, QEvent::Type type, QPoint at) {
  const QPointF local(at);
  QMouseEvent event(type, local, target.mapToGlobal(local), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                    type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&target, &event);
}

class KlineWindowTest : public ChartStoreTest {
 protected:
  std::unique_ptr<TfrmKLine> open(const std::vector<DayQuote>& records, int width = 900, int height = 600,
                                  const VKN::Vantix::IO::StockEntry* stock = nullptr) {
    quotes_ = prepare(records, CalendarOf(records), {}, stock);
    return openPrepared(stock ? stock->id : kStockID, width, height);
  }

  // A window on the stock prepared already.
  std::unique_ptr<TfrmKLine> openPrepared(int32_t id = kStockID, int width = 900, int height = 600) {
    auto window = std::make_unique<TfrmKLine>(servicesFor(id));
    window->resize(width, height);
    window->show();
    QApplication::processEvents();
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->StockTable() != nullptr; }, qxtest::kHangGuardMs));
    selectAndWait(*window, id);
    return window;
  }

  // A load held on its worker: the load sets Reached when it gets to the
  // forecast panes (which ask in every load) and waits there until Task is
  // cancelled.
  struct HeldLoad {
    std::atomic<Tqx2UITask*> Task{nullptr};
    std::atomic<bool> Reached{false};
  };
  // A window on the stock prepared already, with its stock table, whose loads
  // are held as Held says when they run on workers (thread-task switch on);
  // without the switch they run at once.
  std::unique_ptr<TfrmKLine> openHoldingLoads(HeldLoad& Held) {
    TKlineWindowServices services = servicesFor(kStockID);
    services.IndexSources.NewForecastEnum = [this, &Held] {
      Held.Reached = true;
      if (threadTasks_)
        for (Tqx2UITask* load = nullptr; !(load = Held.Task.load()) || !load->GetIsCanceled();)
          std::this_thread::yield();
      return forecasts_;
    };
    auto window = std::make_unique<TfrmKLine>(services);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->StockTable() != nullptr; }, qxtest::kHangGuardMs));
    return window;
  }

  // The services over the store prepared, the table holding 0x1010000 and the stock ID.
  TKlineWindowServices servicesFor(int32_t id) {
    TKlineWindowServices services;
    services.Load = moduleLoad();
    services.Load.FinanceFigures = [](int32_t, int32_t quarter, float& roe, float& wir) {
      roe = float(quarter % 10) * 3;
      wir = float(quarter % 10) - 2;
      return quarter % 10 != 4;
    };
    services.IndexSources = {[this] { return newQuoteEnum(); }, [this] { return forecasts_; }};
    services.NewDateServer = newDateServer_;
    services.Hint = [this](const QString& text, int32_t) { hints_ << text; };
    services.Settings = section_;
    services.QueryTool = queryTool_;
    services.NewStockTable = [id] {
      return qxcom::ComPtr<IStkIDs>(new FakeStockTable(
          {{0x1010000, "600000", "其他股票"}, {id, QStringLiteral("600001"), QStringLiteral("示例股票")}}));
    };
    if (threadTasks_) {
      services.SubmitTask = [this](Tqx2UITask& task) { return SUCCEEDED(threadTasks_->manager().AddTask(&task)); };
      services.CancelTask = [this](Tqx2UITask& task) { threadTasks_->manager().CancelTask(&task); };
    }
    return services;
  }

  // Selects the stock and waits until its load has completed.
  static void selectAndWait(TfrmKLine& window, int32_t stockID) {
    window.SelectStockID(stockID);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.LoadTask() == nullptr; }, qxtest::kHangGuardMs));
  }

  // The quote module's objects over the store, with the test's calculation when it set one.
  TKlineLoadServices moduleLoad() {
    TKlineLoadServices load = ChartStoreTest::moduleLoad();
    if (indexFactory_) load.NewIndexFactory = [this] { return indexFactory_; };
    return load;
  }

  // A window whose one indicator pane is the money-flow pane, the flows
  // alternating between +Flow and -Flow, repainted with them.
  std::unique_ptr<TfrmKLine> openWithMoneyFlows(float Flow) {
    section_->Values = {{"index.count", 1}, {"index.0", QStringLiteral("资金流量 VKN_MF")}};
    const std::vector<DayQuote> records = GeneratedSeries(300, 19);
    auto window = open(records);
    TPackValues flows;
    flows.Reset(records.size(), TCommonIndexRecord::kSize);
    for (size_t r = 0; r < records.size(); ++r) {
      uint8_t value[TCommonIndexRecord::kSize] = {};
      const float flow = r % 2 ? Flow : -Flow;
      std::memcpy(value + TCommonIndexRecord::MoneyFlow, &flow, sizeof flow);
      flows.Put(int32_t(r), value, sizeof value);
    }
    window->State().Common = flows;
    window->IndexItems()[0]->RepaintPane();
    return window;
  }

  static QImage render(TKlinePaintBox& pane) {
    QImage out(pane.size(), QImage::Format_RGB32);
    out.fill(Qt::black);
    qxui::Canvas canvas(&out);
    pane.Layers().PaintTo(&canvas, pane.Layers().Get_CanvasBounds());
    return out;
  }

  static int count(const QImage& image, qxui::TColor color, QRect area = {}) {
    if (area.isNull()) area = image.rect();
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x) n += Chart::At(image, x, y) == color;
    return n;
  }

  qxcom::ComPtr<IQuoteEnum2> quotes_;
  qxcom::ComPtr<Iqx2CCTVDataEnum> forecasts_;  // none unless a test stores them
  qxcom::ComPtr<FakeSection> section_{new FakeSection};
  qxcom::ComPtr<Iqx2StandardQueryTool> queryTool_;
  qxcom::ComPtr<Iqx2IndexFactory> indexFactory_;  // the quote module's own unless a test sets one
  std::function<qxcom::ComPtr<Iqx2DateServer>()> newDateServer_ = [] {
    return qxcom::ComPtr<Iqx2DateServer>(new FakeDateServer);
  };
  QStringList hints_;
  std::unique_ptr<qxtest::TestThreadTasks> threadTasks_ = qxtest::ThreadTasksIfWanted();
};

}  // namespace chart_test
