// The relative return view over boards whose day records the test writes:
// loading, ranks and red triangles, board values, zoom, wheel and the handle,
// and its picture.
#include "platform/ui/canvas.h"
#include "plugins/prism/un_MagicCubeBoards.h"
#include "plugins/prism/un_SectorRelativeReturn.h"
#include "plugins/prism/un_TopStocks.h"
#include "plugins/tools/un_qx2DateServer.h"
#include "tests/fakes/fake_quote_module.h"
#include "tests/fakes/prism_fakes.h"
#include "tests/fakes/screenshot_folder.h"
#include "tests/fakes/sector_fakes.h"

#include <gtest/gtest.h>
#include <QDate>
#include <QStandardItem>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

using Cube = prism_test::CubeStandIn;

// Marks a missing day record; board D has one at index 2, and the tests expect D to be unloaded,
// unranked and without a value.
constexpr float kNone = std::numeric_limits<float>::quiet_NaN();

class RelativeReturn : public ::testing::Test {
 protected:
  // Eight consecutive dates from 20240102 to 20240109. A page of 8 holds them all, and the cursor
  // at index 2 is the current date.
  void SetUp() override {
    std::vector<int32_t> dates;
    for (int i = 0; i < 8; ++i) dates.push_back(20240102 + i);
    cube.Server = qxcom::ComPtr<Tqx2DateServer>(new Tqx2DateServer(dates));
    cube.Server->Set_PageSize(8);
    // INT_MAX moves the range as far as it goes, to the last page.
    cube.Server->MoveRange(INT_MAX);
    cube.Server->Set_Cursor(2);
    a = cube.add("A", {0, 1, 2, 3, 4, 5, 6, 7});       // steady rise
    b = cube.add("B", {0, 0, 0, 0, 0, 0, 0, 10});      // a leap on the last day
    c = cube.add("C", {0, 2, 2, 2, 2, 2, 2, 2});       // flat after day 1
    d = cube.add("D", {0, 1, kNone, 3, 4, 5, 6, 30});  // a record missing
    for (auto* board : {a, b, c, d}) view.Boards().push_back(board);
  }

  Cube cube;
  // Declared after cube, so the cube is built first and destroyed after the view that holds its
  // address.
  TSectorRelativeReturnDrawItem view{&cube};
  TFinanceBoardData *a, *b, *c, *d;
};

TEST_F(RelativeReturn, RanksLoadedBoardsOnEveryDateButTheLast) {
  view.LoadData();
  EXPECT_TRUE(view.DataOf(*a)->Loaded);
  EXPECT_FALSE(view.DataOf(*d)->Loaded);
  // From date 0 to the end: B +10, A +7, C +2.
  EXPECT_EQ(view.DataOf(*b)->Ranks, (std::vector<int32_t>{1, 1, 1, 1, 1, 1, 1, 0}));
  EXPECT_EQ(view.DataOf(*a)->Ranks, (std::vector<int32_t>{2, 2, 2, 2, 2, 2, 2, 0}));
  EXPECT_EQ(view.DataOf(*c)->Ranks, (std::vector<int32_t>{3, 3, 3, 3, 3, 3, 3, 0}));
  EXPECT_EQ(view.DataOf(*d)->Ranks, std::vector<int32_t>(8, 0)) << "a board missing a record takes no place";
  // A has seven ranked dates and counts seven; D is unranked and counts none.
  EXPECT_EQ(a->RedTriangleCount, 7u);
  EXPECT_EQ(d->RedTriangleCount, 0u);

  // Values: from the current date (index 2) to the end.
  view.ComputeBoardValues();
  EXPECT_TRUE(a->HasValue);
  // A goes from 2 at index 2 to 7 at index 7, so 7 - 2 = 5; B goes from 0 to 10. The 5 in the
  // title is the same five steps.
  EXPECT_DOUBLE_EQ(a->Value, 5);
  EXPECT_DOUBLE_EQ(b->Value, 10);
  EXPECT_FALSE(d->HasValue) << "no record on the current date";
  EXPECT_EQ(view.Title(), QStringLiteral("5日收益分析——板块"));
}

TEST_F(RelativeReturn, ZoomWheelAndHandle) {
  const struct {
    int32_t page;
    bool out;
    int32_t expected;
  } zooms[] = {{5, false, 5}, {9, true, 10}, {51, true, 56}, {51, false, 45}, {10, false, 9}};
  // From 51, zooming out gives 56 and zooming in gives 45, about a tenth each way. 9 out still
  // grows to 10, 10 in shrinks to 9, and 5 in stays at 5.
  for (const auto& z : zooms) EXPECT_EQ(TSectorRelativeReturnDrawItem::ZoomedPageSize(z.page, z.out), z.expected);
  EXPECT_TRUE(view.Zoom(false)) << "the key is always consumed";

  cube.Server->Set_PageSize(8);
  cube.Server->Set_Cursor(2);
  int32_t cursor = 0, end = 0;
  // -240 is two notches of 120 downward and moves the cursor from 2 to 4. The next -1200 asks for
  // ten more notches but stops at the last index, 7.
  view.wheel(0, -240);
  cube.Server->Get_Cursor(&cursor);
  EXPECT_EQ(cursor, 4) << "the plain wheel moves the current date";
  view.wheel(0, -1200);
  cube.Server->Get_Cursor(&cursor);
  EXPECT_EQ(cursor, 7);
  cube.Server->Set_PageSize(5);
  cube.Server->MoveRange(INT_MAX);
  cube.Server->Get_RangeEnd(&end);
  // With Ctrl, one notch up moves the range end back by one date instead of moving the cursor.
  view.wheel(ssCtrl, 120);
  int32_t moved = 0;
  cube.Server->Get_RangeEnd(&moved);
  EXPECT_EQ(moved, end - 1) << "with a modifier the range moves";
}

// Forty weekdays starting 2024-01-02. The cursor is at index 10 and the page shows all of them.
TEST(RelativeReturnPicture, CurvesTheChosenBoardsTrianglesAndTheHandle) {
  Cube cube;
  std::vector<int32_t> dates;
  for (QDate day(2024, 1, 2); dates.size() < 40; day = day.addDays(1))
    if (day.dayOfWeek() <= 5) dates.push_back(day.year() * 10000 + day.month() * 100 + day.day());
  cube.Server = qxcom::ComPtr<Tqx2DateServer>(new Tqx2DateServer(dates));
  cube.Server->Set_PageSize(40);
  cube.Server->MoveRange(INT_MAX);
  cube.Server->Set_Cursor(10);
  TSectorRelativeReturnDrawItem view(&cube);
  const qxui::TColor colours[] = {kDefaultBoardColor, kDefaultBoardColor,     qxui::RGB(0, 160, 0),
                                  kDefaultBoardColor, qxui::RGB(200, 120, 0), kDefaultBoardColor};
  for (int b = 0; b < 6; ++b) {
    std::vector<float> walk;
    // A sine shifted by b with amplitude 1 + 0.3b, plus a drift of 0.05(b - 2) per day: boards 0
    // and 1 fall, board 2 has no drift, and boards 3 to 5 rise.
    for (int i = 0; i < 40; ++i) walk.push_back(float(std::sin(i * 0.15 + b) * (1 + b * 0.3) + i * 0.05 * (b - 2)));
    TFinanceBoardData* board = cube.add(QString::number(b), walk);
    board->Color = colours[b];
    view.Boards().push_back(board);
  }
  // Board 2 is chosen. Its own colour is green, yet the test counts blue pixels for it.
  cube.Chosen = view.Board(2);
  view.LoadData();
  view.ComputeBoardValues();
  QImage picture(640, 360, QImage::Format_RGB32);
  picture.fill(qxui::toQColor(qxui::ColorToRGB(qxui::clInfoBk)));
  {
    // The canvas lives only in this block, so it is gone before the image is saved and its pixels
    // are counted.
    qxui::Canvas canvas(&picture);
    view.Paint(canvas, QRect(1, 1, 638, 358));
  }
  picture.save(qxtest::screenshotFolder() + "/prism_relative_return.png");
  int red = 0, blue = 0;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) {
      red += picture.pixelColor(x, y) == QColor(Qt::red);
      blue += picture.pixelColor(x, y) == QColor(Qt::blue);
    }
  EXPECT_GT(red, 100) << "the top board and the triangles";
  EXPECT_GT(blue, 100) << "the chosen board";
  const QRect handle = view.HandleRect();
  ASSERT_FALSE(handle.isEmpty());
  // Samples a quarter of the handle's width left of its centre and expects a lightness above 240
  // of 255.
  EXPECT_GT(picture.pixelColor(handle.center().x() - handle.width() / 4, handle.center().y()).lightness(), 240)
      << "the white handle";

  // Dragging the handle moves the current date to the day under the mouse.
  view.MouseMove(0, handle.center().x(), handle.center().y());
  view.MouseMove(ssLeft, 630, 100);
  int32_t cursor = 0;
  cube.Server->Get_Cursor(&cursor);
  EXPECT_EQ(cursor, 39);
}

// A daily record with close and cumulative factor at their places.
std::array<uint8_t, 58> day(float close, float factor) {
  std::array<uint8_t, 58> bytes{};
  // Stores each float's bits lowest byte first: close at offset 13, factor at offset 42.
  for (auto [offset, value] : {std::pair{13, close}, std::pair{42, factor}}) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 4; ++i) bytes[std::size_t(offset + i)] = uint8_t(bits >> (8 * i));
  }
  return bytes;
}

TEST(TopStocks, ReturnsAreLogarithmicInStepsOfTheDailyLimit) {
  const auto p = day(10, 1), q = day(11, 1), split = day(5.5f, 2), none = day(0, 1);
  // 10 to 11 is 10% and counts as one step: ln(11/10) / ln(1.1) = 1. The split close of 5.5 with
  // factor 2 gives the same 11.
  EXPECT_NEAR(*StockReturnOf(p.data(), q.data()), 1.0, 1e-6);
  EXPECT_NEAR(*StockReturnOf(p.data(), split.data()), 1.0, 1e-6) << "the cumulative factor counts";
  EXPECT_NEAR(*StockReturnOf(q.data(), p.data()), -1.0, 1e-6);
  // A missing earlier record, or a close of 0, gives no return at all.
  EXPECT_FALSE(StockReturnOf(nullptr, q.data()));
  EXPECT_FALSE(StockReturnOf(p.data(), none.data()));
}

TEST(TopStocks, LoadRecomputesOnlyWhenTheDatesMove) {
  Cube cube;
  std::vector<int32_t> dates{20240102, 20240103, 20240104, 20240105, 20240108};
  cube.Server = qxcom::ComPtr<Tqx2DateServer>(new Tqx2DateServer(dates));
  cube.Server->Set_PageSize(5);
  cube.Server->MoveRange(INT_MAX);
  cube.Server->Set_Cursor(1);
  qxcom::ComPtr<qxfake::TFakeQuoteEnum2> quotes(new qxfake::TFakeQuoteEnum2);
  cube.Quotes = qxcom::ComPtr<IQuoteEnum2>(quotes.get());
  qxcom::ComPtr<sector_test::FakeSector> sector(new sector_test::FakeSector(u"银行", {600000, 600016}));
  TFinanceBoardData board(&cube, qxcom::ComPtr<ISector>(sector.get()), nullptr, QStringLiteral("银行"));
  // Per-board data of this type, fetched by its name.
  TTopStockSDR& data = *board.GetData<TTopStockSDR>(QStringLiteral("TTopStockSDR"));
  data.Load();
  // Four reads here and four more after the cursor moves, which matches two reads for each of the
  // two stocks.
  EXPECT_EQ(quotes->Reads.size(), 4u);
  EXPECT_EQ(data.StartDate, 20240103);
  EXPECT_EQ(data.EndDate, 20240108);
  EXPECT_EQ(data.StockIDs, (TStkIDArray{600000, 600016})) << "no returns: the order stays";
  EXPECT_FALSE(data.Values[0]);
  data.Load();
  // The dates are unchanged, so Load reads nothing new.
  EXPECT_EQ(quotes->Reads.size(), 4u) << "nothing moved";
  cube.Server->Set_Cursor(2);
  data.Load();
  EXPECT_EQ(quotes->Reads.size(), 8u);
  EXPECT_EQ(std::get<1>(quotes->Reads.back()), 20240108);
}

}  // namespace
