// The alive-spot map at full-screen size over 5,000 spots (the whole market
// with data on one day): a full repaint of the map, of the space panel and of
// the time panel, against the bare drawing of the same 5,000 spots as
// circles on an image of the map's size (the reference). The frame budget is
// 16 ms.

#include "tests/fakes/spot_view_host.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

namespace {

constexpr int kSpots = 5000, kWidth = 1920, kHeight = 1080;

struct Views {
  Views() {
    host.Build(kWidth, kHeight);
    QApplication::processEvents();
  }
  pulse_test::SpotViewHost host{kSpots};
};

void Repaint(benchmark::State& state, QWidget* View) {
  QImage target(View->size(), QImage::Format_RGB32);
  for (auto _ : state) View->render(&target);
  state.SetLabel(std::to_string(View->width()) + " x " + std::to_string(View->height()));
}

void MapRepaint(benchmark::State& state) {
  Views v;
  Repaint(state, v.host.Map);
  int inside = 0;
  for (const TAliveSpotEx* spot : v.host.Draw) inside += RectHolds(v.host.Map->MapRect(), spot->Pos);
  state.counters["spots drawn"] = inside;
}
BENCHMARK(MapRepaint)->Unit(benchmark::kMillisecond);

void SpacePanelRepaint(benchmark::State& state) {
  Views v;
  Repaint(state, v.host.Space);
}
BENCHMARK(SpacePanelRepaint)->Unit(benchmark::kMillisecond);

void TimePanelRepaint(benchmark::State& state) {
  Views v;
  Repaint(state, v.host.Time);
}
BENCHMARK(TimePanelRepaint)->Unit(benchmark::kMillisecond);

// The reference: the spots alone, each a filled circle with a black pen.
void BareSpots(benchmark::State& state) {
  Views v;
  QImage target(v.host.Map->size(), QImage::Format_RGB32);
  const int radius = v.host.Opt.SmallRadius;
  for (auto _ : state) {
    target.fill(Qt::black);
    QPainter painter(&target);
    painter.setPen(Qt::black);
    painter.setBrush(QColor(192, 192, 192));
    for (const TAliveSpotEx* spot : v.host.Draw)
      painter.drawEllipse(QRect(spot->Pos.x() - radius, spot->Pos.y() - radius, 2 * radius, 2 * radius));
  }
}
BENCHMARK(BareSpots)->Unit(benchmark::kMillisecond);

}  // namespace
