// The PB-ROE view's full paint of 5,000 spots (QX_BENCH_SPOTS) at 1,100 x 700
// pixels: axes, grid, band and strip, every spot shown (ten boards of 500
// stocks), 300 fund-held stocks and one chosen board of 500 stocks. The
// budget is one 16 ms frame; the reference is a plain QPainter drawing the
// same number of filled circles.
#include <benchmark/benchmark.h>

#include "bench/BenchSettings.h"
#include "bench/RatioReporter.h"

#include "platform/ui/canvas.h"
#include "plugins/prism/un_PBROE.h"
#include "tests/fakes/prism_fakes.h"
#include "tests/fakes/sector_fakes.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <climits>
#include <cmath>
#include <cstdio>

namespace {

// Both benchmarks draw into an image of this size, so their times compare like for like.
constexpr QSize kSize(1100, 700);
// Stocks per board: 5,000 spots give ten full boards, and 5,200 would add an eleventh of 200.
constexpr int kBoardSize = 500;

// Builds the view's data once in the constructor; paint() then redraws the whole image each time
// it is called.
class Scatter {
 public:
  Scatter() : spots_(qxbench::setting("QX_BENCH_SPOTS", 5000)) {
    cube.Server = qxcom::ComPtr<Tqx2DateServer>(new Tqx2DateServer(qxbench::tradeDates(60)));
    cube.Server->Set_PageSize(51);
    cube.Server->MoveRange(INT_MAX);
    TPBROELoad load;
    std::vector<TBandSpot> points;
    for (int i = 0; i < spots_; ++i) {
      const int32_t id = 1000 + i;
      auto spot = std::make_unique<TPBROESpot>();
      spot->StockID = id;
      spot->Code = QString::number(600000 + i);
      // The fractional part stays in [0, 1), so ROE stays in [-3, 30); for i = 1 it is -3 + 33 ×
      // 0.618034 ≈ 17.39.
      spot->ROE = -3 + 33 * std::fmod(i * 0.618034, 1.0);
      // log2 PB follows ROE with a sine wobble of at most ±1: for i = 1, 0.07 × 17.39 + sin 1.3 ≈
      // 2.18, so PB ≈ 4.53.
      spot->PB = std::exp2(0.07 * spot->ROE + std::sin(i * 1.3));
      spot->OlderReport = i % 7 == 0;
      points.push_back({spot->PB, spot->ROE, std::log2(spot->PB)});
      load.Spots.Add(id, std::move(spot));
    }
    load.Band = ComputeBalanceBand(points, TBandParams{});
    for (int i = 0; i < 300 && i < spots_; ++i) {
      // With 5,000 spots the ids run 1000, 1007, … 3093, all distinct. With fewer spots the modulo
      // can repeat an id, and a repeated spot is not pushed again but takes the later ratio and
      // rank.
      TPBROESpot* spot = load.Spots.Find(1000 + i * 7 % spots_);
      spot->FundRatio = 1.0 / (i + 1);
      if (!spot->FundRank) load.Funds.push_back(spot);
      spot->FundRank = int32_t(load.Funds.size());
    }
    // One board per 500 spots, the last possibly short; cube.Records owns each board and
    // view.Boards() only points at it.
    for (int b = 0; b * kBoardSize < spots_; ++b) {
      std::vector<int32_t> stocks;
      for (int i = b * kBoardSize; i < std::min(spots_, (b + 1) * kBoardSize); ++i) stocks.push_back(1000 + i);
      sectors.emplace_back(new sector_test::FakeSector(u"板块", stocks));
      cube.Records.push_back(std::make_unique<TFinanceBoardData>(&cube, qxcom::ComPtr<ISector>(sectors.back().get()),
                                                                 nullptr, QString::number(b)));
      view.Boards().push_back(cube.Records.back().get());
    }
    // front() needs at least one board, so QX_BENCH_SPOTS must be at least 1.
    cube.Chosen = cube.Records.front().get();
    view.Loaded(cube.Server ? cube.CurrentDate() : 0, std::move(load));
    view.SetShowNames(true);
  }

  void paint() {
    qxui::Canvas canvas(&image);
    canvas.brush = {view.BackColor(), qxui::BrushStyle::Solid};
    canvas.FillRect(QRect(QPoint(0, 0), kSize));
    view.Paint(canvas, QRect(QPoint(0, 0), kSize));
  }

  int spots_;
  prism_test::CubeStandIn cube;
  std::vector<qxcom::ComPtr<sector_test::FakeSector>> sectors;
  TPB_ROEDrawItem view{&cube};
  QImage image{kSize, QImage::Format_RGB32};
};

void BM_FullPaint(benchmark::State& state) {
  Scatter scatter;
  scatter.paint();  // the strip and board marks computed once, as after a load
  for (auto _ : state) scatter.paint();
  state.SetLabel(std::to_string(scatter.view.VisibleSpots().size()) + " spots shown");
}

void BM_Reference(benchmark::State& state) {
  const int spots = qxbench::setting("QX_BENCH_SPOTS", 5000);
  QImage image(kSize, QImage::Format_RGB32);
  for (auto _ : state) {
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(Qt::black);
    painter.setBrush(Qt::green);
    // Centres stay within 40–1039 by 20–659, inside the image; for i = 150 the circle sits at (90,
    // 50).
    for (int i = 0; i < spots; ++i) painter.drawEllipse(QPoint(40 + i * 7 % 1000, 20 + i * 13 % 640), 4, 4);
  }
}

BENCHMARK(BM_FullPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reference)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Set before QApplication exists so the platform choice takes effect; offscreen lets the bench
  // run without a display, while a value already set is kept.
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Both in milliseconds, the benchmarks' unit.
  const double paint = reporter.seconds("BM_FullPaint"), reference = reporter.seconds("BM_Reference");
  // Both times must be positive, which also keeps the ratio from dividing by zero.
  if (paint > 0 && reference > 0)
    std::printf("full paint %.1f ms (budget 16 ms), %.1f x the plain circles\n", paint, paint / reference);
  benchmark::Shutdown();
  return 0;
}
