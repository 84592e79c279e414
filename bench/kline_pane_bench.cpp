// The common K-line pane at full-screen size: a full repaint (the candle layer
// rendered and composed onto the back buffer) and a mouse move (cursor lines
// and labels only), over a generated series of 6,100 trade days.

#include "qx2base/chart/kline_pane.h"
#include "tests/fakes/date_server.h"
#include "tests/fakes/quote_enum.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int kWidth = 1920, kHeight = 1080, kDays = 6100;  // room to move a 6,000-day page

struct Pane {
  explicit Pane(int visibleDays) : server(new FakeDateServer) {
    const auto dates = Weekdays(20000103, kDays);
    quotes = qxcom::ComPtr<FakeQuoteEnum>(new FakeQuoteEnum(dates, GenerateSeries(dates, 5000)));
    pane.ResizeBuffer(kWidth, kHeight);
    pane.drawer().StockCode = QStringLiteral("600000");
    pane.drawer().StockName = QStringLiteral("示例股票");
    pane.drawer().Set_QuoteEnum(quotes.get());
    server->Set_PageSize(visibleDays);
    server->AddDateClient(&pane.drawer());
    server->Load(dates);
  }
  ~Pane() { server->RemoveAllClients(); }

  qxcom::ComPtr<FakeDateServer> server;
  qxcom::ComPtr<FakeQuoteEnum> quotes;
  KlinePane pane;
};

// A range move renders the candle layer whole and copies it onto the back buffer.
void FullRepaint(benchmark::State& state) {
  Pane p(int(state.range(0)));
  int32_t step = 1;
  for (auto _ : state) {
    p.server->MoveRange(-step);  // alternate between two ranges: every move renders
    step = -step;
  }
  state.SetLabel(std::to_string(state.range(0)) + " days");
}
BENCHMARK(FullRepaint)->Arg(250)->Arg(1000)->Arg(6000)->Unit(benchmark::kMillisecond);

// A mouse move: the date cursor, both cursor lines and the value label.
void MouseMove(benchmark::State& state) {
  Pane p(int(state.range(0)));
  int x = 200;
  for (auto _ : state) {
    p.pane.drawer().SetMousePosition({x, 300 + x % 200});
    x = x >= kWidth - 100 ? 200 : x + 7;
  }
  state.SetLabel(std::to_string(state.range(0)) + " days");
}
BENCHMARK(MouseMove)->Arg(250)->Arg(6000)->Unit(benchmark::kMillisecond);

}  // namespace
