// The money-flow view over boards whose day records the test writes: the
// pies' draw list and radii, loading with the absolute and relative switch,
// board values, Enter, the stocks' money-flow column and a few pixels.
#include "platform/ui/canvas.h"
#include "qxPublic/dlg_BoardStock.h"
#include "plugins/prism/un_SectorMF.h"
#include "plugins/tools/un_qx2DateServer.h"
#include "tests/fakes/cache_standin.h"
#include "tests/fakes/prism_fakes.h"
#include "tests/qxPublic/plugin_fixture.h"

#include <gtest/gtest.h>
#include <QImage>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

using Cube = prism_test::CubeStandIn;
// NaN marks a date without a record; add pushes an empty QByteArray for it.
constexpr float kNone = std::numeric_limits<float>::quiet_NaN();

// Copies the floats in the host's byte order, with the flow at offset 45 and the size at offset 29
// of a 53-byte record.
QByteArray flowRecord(float Flow, float Size) {
  QByteArray record(53, '\0');
  std::memcpy(record.data() + 45, &Flow, 4);
  std::memcpy(record.data() + 29, &Size, 4);
  return record;
}

class MoneyFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<int32_t> dates;
    // Ten consecutive integers stand for ten dates; only their order matters here.
    for (int i = 0; i < 10; ++i) dates.push_back(20240102 + i);
    cube.Server = qxcom::ComPtr<Tqx2DateServer>(new Tqx2DateServer(dates));
    cube.Server->Set_PageSize(9);
    cube.Server->MoveRange(INT_MAX);  // dates 1 .. 9
    a = add("A", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 200);
    // B's missing record is date 0, outside the nine shown dates, while D's gap at date 3 lies
    // inside them.
    b = add("B", {kNone, -1, -2, -3, -4, -5, -6, -7, -8, -30}, 100);
    c = add("C", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0);
    d = add("D", {1, 1, 1, kNone, 1, 1, 1, 1, 1, 1}, 50);  // a record missing in the range
    view.Boards() = {a, b, c, d};
  }
  TFinanceBoardData* add(const char* Name, const std::vector<float>& Flows, float Size) {
    TFinanceBoardData* board = cube.add(QString::fromUtf8(Name), {});
    for (float flow : Flows) board->Values.push_back(std::isnan(flow) ? QByteArray() : flowRecord(flow, Size));
    return board;
  }

  Cube cube;
  TSectorMFDrawItem view{&cube};
  TFinanceBoardData *a, *b, *c, *d;
};

TEST(MoneyFlowDrawList, SplitsBySignInAscendingOrderAndLeavesZeroOut) {
  TSectorMFDrawList list;
  const double values[] = {5, -3, 0, 2, -7};
  // The pointers are made from the numbers 1 to 5 and never dereferenced; only the values matter.
  for (std::size_t i = 0; i < 5; ++i) list.Add(reinterpret_cast<TFinanceBoardData*>(i + 1), values[i]);
  // From 5, -3, 0, 2, -7: inflows are sorted ascending to 2, 5 (total 7). Outflows are kept as
  // magnitudes 3, 7 (total 10). The 0 goes in neither list.
  ASSERT_EQ(list.Inflow.size(), 2u);
  EXPECT_EQ(list.Inflow[0].Value, 2);
  EXPECT_EQ(list.Inflow[1].Value, 5);
  ASSERT_EQ(list.Outflow.size(), 2u);
  EXPECT_EQ(list.Outflow[0].Value, 3);
  EXPECT_EQ(list.Outflow[1].Value, 7);
  EXPECT_EQ(list.InflowTotal, 7);
  EXPECT_EQ(list.OutflowTotal, 10);
  // Clear must empty both lists and reset both totals.
  list.Clear();
  EXPECT_TRUE(list.Inflow.empty() && list.Outflow.empty());
  EXPECT_EQ(list.InflowTotal + list.OutflowTotal, 0);
}

TEST(MoneyFlowDrawList, PieRadii) {
  const struct {
    double room;
    int largest;
    double in, out;
    int inflow, outflow;
  } cases[] = {
      {100, 80, 5, 0, 80, 0},                              // only inflow: the largest, no outflow pie
      {100, 80, 0, 5, 0, 80},                              // only outflow
      {100, 80, 3, 3, 50, 50},                             // equal totals: half the room each
      {100, 80, 1, 3, 25, 75},   {100, 60, 1, 3, 25, 60},  // at most the largest
      {100, 80, 1, 1000, 1, 80},                           // at least 1
      {100, 80, 0, 0, 0, 0},
  };
  // From the cases, the room is shared in proportion to the totals, so 1 : 3 gives 25 and 75 of
  // 100. Each radius is capped at largest, taking 75 down to 60. A nonzero side gets at least 1,
  // so 1 : 1000 gives 0.1, raised to 1.
  for (const auto& c : cases) {
    const TPieRadii r = PieRadii(c.room, c.largest, c.in, c.out);
    EXPECT_EQ(r.Inflow, c.inflow) << c.in << " / " << c.out;
    EXPECT_EQ(r.Outflow, c.outflow) << c.in << " / " << c.out;
  }
}

TEST_F(MoneyFlow, LoadsEveryVisibleDateAndValuesTheBoardsByTheLastOne) {
  // On the last shown date A flows 10, C 0 and B -30, which is the order LoadedBoards gives. D has
  // a gap inside the range, so it is not loaded and gets no value.
  view.DataChanged();
  EXPECT_TRUE(view.DataOf(*a)->Loaded);
  EXPECT_TRUE(view.DataOf(*b)->Loaded) << "its missing record is before the range";
  EXPECT_FALSE(view.DataOf(*d)->Loaded);
  EXPECT_EQ(view.LoadedBoards(), (std::vector<TFinanceBoardData*>{a, c, b})) << "largest flow first";
  EXPECT_EQ(a->Value, 10);
  EXPECT_EQ(b->Value, -30);
  EXPECT_TRUE(c->HasValue);
  EXPECT_FALSE(d->HasValue);
  // One sort per DataChanged call.
  EXPECT_EQ(cube.Sorts, 1);

  cube.Relative = true;
  view.DataChanged();
  // Relative values: A is 10 x 100 / 200 = 5, B is -30 x 100 / 100 = -30, and C has size 0 and
  // gives 0.
  EXPECT_DOUBLE_EQ(a->Value, 10 * 100 / 200.0);
  EXPECT_DOUBLE_EQ(b->Value, -30);
  EXPECT_EQ(c->Value, 0) << "no size: a relative flow of 0";
  // FormatValue follows cube.Relative: three decimals when relative, and 亿 with two decimals for
  // -123456 when absolute.
  EXPECT_EQ(view.FormatValue(-12.34567), QStringLiteral("-12.346"));
  cube.Relative = false;
  EXPECT_EQ(view.FormatValue(-123456), QStringLiteral("-12.35亿"));
}

TEST_F(MoneyFlow, EnterOpensTheRankingView) {
  // KeyDown reports the key as handled, and the press shows up in cube.Pressed as 3.
  EXPECT_TRUE(view.KeyDown(Qt::Key_Return, {}));
  EXPECT_EQ(cube.Pressed, std::vector<int>{3});
}

class MoneyFlowColumn : public qxpublic_test::PluginTest {};

TEST_F(MoneyFlowColumn, ShowsEachStocksFlowOnTheCubesDate) {
  qxcom::ComPtr<qxpublic_test::FakeStockTable> table(new qxpublic_test::FakeStockTable);
  table->Rows = {{600000, u"600000", u"浦发银行"}, {600016, u"600016", u"民生银行"}, {600036, u"600036", u"招商银行"}};
  offer<IStkIDs>(IID_IStkIDs, table);
  const auto plugin = initialized();
  Cube cube;
  cube.Server = qxcom::ComPtr<Tqx2DateServer>(new Tqx2DateServer(std::vector<int32_t>{20240102, 20240103}));
  cube.Server->Set_PageSize(2);
  cube.Server->MoveRange(INT_MAX);
  TSectorMFDrawItem view{&cube};
  qxcom::ComPtr<prism_test::CacheStandIn> cache(new prism_test::CacheStandIn);
  // A 17-byte record carries the stock's flow as a float at offset 13; the 13-byte record ends
  // before it.
  QByteArray common(17, '\0');
  const float flow = -42.5f;
  std::memcpy(common.data() + 13, &flow, 4);
  cache->Records[{600000, cube.CurrentDate()}] = common;
  cache->Records[{600016, cube.CurrentDate()}] = QByteArray(13, '\0');  // too short for a flow
  cube.Indicators = qxcom::ComPtr<Iqx2IndexCache>(cache.get());
  TdlgBoardStock dialog;
  // Of the board's three stocks, 600036 has no cache record at all, so both it and 600016 show no
  // value.
  dialog.ShowBoard(QStringLiteral("银行"), {600000, 600016, 600036});
  TFinanceBoardData board(&cube, nullptr, nullptr, QStringLiteral("银行"));
  view.SetupStockColumns(dialog);
  view.FillStockColumns(dialog, board);
  EXPECT_EQ(dialog.Stocks().ValueCaption(), QStringLiteral("MF[万元]"));
  const auto& rows = dialog.Stocks().GetRows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].Value, std::optional<double>(-42.5));
  EXPECT_FALSE(rows[1].Value);
  EXPECT_FALSE(rows[2].Value);
}

TEST_F(MoneyFlow, PictureHasAnInflowPieWithTheChosenBoardInBlue) {
  cube.Chosen = a;
  view.DataChanged();
  QImage image(700, 500, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    qxui::Canvas canvas(&image);
    view.Paint(canvas, QRect(0, 0, 700, 500));
  }
  // The middle area: 541 wide between strips of Round(541/8) = 68; the square
  // of side min(541, 364) - 20 = 344; A flows 10 in and B 30 out, so the
  // inflow pie takes a quarter of the room.
  const int s = 344, k = int(std::lround((s - std::sqrt(0.5) * 3) / (std::sqrt(0.5) + 1)));
  const TPieRadii radii = PieRadii((s - std::sqrt(0.5) * 3) / (std::sqrt(0.5) + 1), 138, 10, 30);
  EXPECT_EQ(radii.Inflow, int(std::lround(k / 4.0)));
  // The square's corner is (270 - 172, 68 + 182 - 172) = (98, 78).
  const QPoint squareCorner(541 / 2 - s / 2, 68 + 364 / 2 - s / 2);
  // The blue check samples half a radius left of and a quarter radius below this centre, well
  // inside the pie.
  const QPoint inflowCentre = squareCorner + QPoint(radii.Inflow, radii.Inflow);
  // A (the chosen board) is the whole inflow: blue around the centre.
  EXPECT_EQ(qxui::fromQColor(image.pixelColor(inflowCentre + QPoint(-radii.Inflow / 2, radii.Inflow / 4))),
            qxui::clBlue);
  int red = 0;
  // Three pixels across the pie's left edge at the centre's height, allowing one pixel of rounding
  // either way.
  for (int dx = -1; dx <= 1; ++dx)
    red += qxui::fromQColor(image.pixelColor(inflowCentre + QPoint(dx - radii.Inflow, 0))) == qxui::clRed;
  EXPECT_GT(red, 0) << "the inflow pie's red outline";
}

}  // namespace
