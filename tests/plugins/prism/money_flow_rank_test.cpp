// The money-flow ranking view over boards whose day records the test writes:
// ranks per date with boards missing a record left out, red triangles, board
// values, the flow texts, the hovered date and activation, and its picture.
#include "platform/ui/canvas.h"
#include "plugins/prism/un_SectorMFCompotition.h"
#include "plugins/tools/un_qx2DateServer.h"
#include "tests/fakes/prism_fakes.h"
#include "tests/fakes/screenshot_folder.h"

#include <gtest/gtest.h>
#include <QDate>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

using Cube = prism_test::CubeStandIn;

// NaN marks a day without a record: addFlows leaves that day's bytes empty instead of writing a
// flow.
constexpr float kNone = std::numeric_limits<float>::quiet_NaN();

// Writes the float's bit pattern least significant byte first, so the record's layout does not
// depend on the host's byte order.
void putFloat(QByteArray& Bytes, int Offset, float Value) {
  uint32_t bits = 0;
  std::memcpy(&bits, &Value, sizeof bits);
  for (int i = 0; i < 4; ++i) Bytes[Offset + i] = char((bits >> (8 * i)) & 0xFF);
}

// A board with a money flow per date (byte 45) and a size (byte 29); NaN: no
// record that day.
TFinanceBoardData* addFlows(Cube& cube, const QString& Name, const std::vector<float>& Flows, float Size = 200) {
  TFinanceBoardData* board = cube.add(Name, {});
  for (float flow : Flows) {
    QByteArray record;
    // A missing day still pushes an empty record, which keeps Values at one entry per date. 53
    // bytes leaves room for the four-byte floats at offsets 29 and 45.
    if (!std::isnan(flow)) {
      record = QByteArray(53, '\0');
      putFloat(record, 45, flow);
      putFloat(record, 29, Size);
    }
    board->Values.push_back(record);
  }
  return board;
}

// Walks calendar days from the start and keeps Monday to Friday (Qt numbers them 1 to 5) as
// yyyymmdd integers, so a Friday is followed by the Monday three days later.
std::vector<int32_t> tradeDates(int Count) {
  std::vector<int32_t> dates;
  for (QDate day(2024, 1, 2); int(dates.size()) < Count; day = day.addDays(1))
    if (day.dayOfWeek() <= 5) dates.push_back(day.year() * 10000 + day.month() * 100 + day.day());
  return dates;
}

class MoneyFlowRank : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::vector<int32_t> dates = tradeDates(5);
    cube.Server = qxcom::ComPtr<Tqx2DateServer>(new Tqx2DateServer(dates));
    cube.Server->Set_PageSize(5);
    // A page size of 5 over five dates, with a move to the end, puts every date in view.
    cube.Server->MoveRange(INT_MAX);
    a = addFlows(cube, "A", {5, 1, 3, 0, -2});
    b = addFlows(cube, "B", {4, kNone, 9, -1, 7}, 0);  // no size: relative flow 0
    c = addFlows(cube, "C", {-3, 2, 3, kNone, 1});
    for (auto* board : {a, b, c}) view.Boards().push_back(board);
  }

  const std::vector<int32_t>& ranks(TFinanceBoardData* Board) { return view.DataOf(*Board)->Ranks; }

  Cube cube;
  // Declared after cube, so the cube it points to is built first.
  TSectorMFCompotitionDrawItem view{&cube};
  TFinanceBoardData *a, *b, *c;
};

TEST_F(MoneyFlowRank, RanksEveryDateLeavingOutBoardsWithoutARecord) {
  // Worked through: on the middle date A has 3, B 9 and C 3, so B ranks 1, then A 2 ahead of C 3
  // on the tie. On the second date B has no record, so C is 1 and A is 2, and B gets 0 without
  // pushing anyone down.
  view.RankBoards();
  EXPECT_EQ(ranks(a), (std::vector<int32_t>{1, 2, 2, 1, 3}));
  EXPECT_EQ(ranks(b), (std::vector<int32_t>{2, 0, 1, 2, 1})) << "no record: no rank, and no place taken";
  EXPECT_EQ(ranks(c), (std::vector<int32_t>{3, 1, 3, 0, 2})) << "ties keep the board order; the last date ranks";
  EXPECT_EQ(a->RedTriangleCount, 5u);
  EXPECT_EQ(b->RedTriangleCount, 4u);

  view.ComputeBoardValues();
  EXPECT_DOUBLE_EQ(a->Value, -2);
  EXPECT_DOUBLE_EQ(b->Value, 7);
  EXPECT_TRUE(c->HasValue);

  cube.Relative = true;
  view.ComputeBoardValues();
  // A's last flow is -2 over size 200: -2 x 100 / 200 = -1.
  EXPECT_DOUBLE_EQ(a->Value, -1) << "flow x 100 / size";
  EXPECT_DOUBLE_EQ(b->Value, 0) << "no size";
  // The relative last-date flows are A -1, B 0 and C 1 x 100 / 200 = 0.5, which ranks C, then B,
  // then A.
  view.RankBoards();
  EXPECT_EQ(ranks(b)[4], 2) << "relative flows rank";
}

TEST(MoneyFlowText, RelativeInThreeDecimalsAbsoluteInWan) {
  const struct {
    double value;
    bool relative;
    const char* text;
  } cases[] = {{0.1234, true, "0.123"},    {-0.5, true, "-0.500"},     {25000, true, "2.500万"},
               {12.345, false, "12.35万"}, {-12345, false, "-1.23亿"}, {0, false, "0.00万"}};
  // Relative values keep three decimals, and a relative 25000 is shown as 2.500万. Absolute values
  // are taken in 万 with two decimals, and -12345 becomes -1.23亿 (divided by 10000).
  for (const auto& c : cases) EXPECT_EQ(MoneyFlowText(c.value, c.relative), QString::fromUtf8(c.text)) << c.value;
}

TEST(MoneyFlowRankView, ActivationAtAnotherPageSizeWaitsForTheReload) {
  Cube cube;
  cube.Server = qxcom::ComPtr<Tqx2DateServer>(new Tqx2DateServer(tradeDates(60)));
  cube.Server->Set_PageSize(50);
  TSectorMFCompotitionDrawItem view(&cube);
  view.Boards().push_back(addFlows(cube, "A", std::vector<float>(60, 1)));
  view.Activate();
  int32_t page = 0;
  cube.Server->Get_PageSize(&page);
  // At page size 50, activation leaves the server at 51 dates. Nothing is ranked until DataChanged
  // reports the reloaded frame.
  EXPECT_EQ(page, 51);
  EXPECT_EQ(cube.Sorts, 0) << "ranks only after the frame reloaded";
  view.DataChanged();
  EXPECT_EQ(view.DataOf(*view.Board(0))->Ranks.size(), 51u);
  EXPECT_EQ(cube.Sorts, 1);
}

TEST(MoneyFlowRankPicture, CirclesCurveBarsAndHover) {
  Cube cube;
  cube.Server = qxcom::ComPtr<Tqx2DateServer>(new Tqx2DateServer(tradeDates(51)));
  cube.Server->Set_PageSize(51);
  cube.Server->MoveRange(INT_MAX);
  TSectorMFCompotitionDrawItem view(&cube);
  // 36 boards get sine flows shifted in phase by 0.7 per board. Board 3, the chosen one, swings up
  // to 30000, above every other board's amplitude (at most 3000 + 400 x 35 = 17000).
  for (int b = 0; b < 36; ++b) {
    std::vector<float> flows;
    for (int i = 0; i < 51; ++i)
      flows.push_back(float(std::sin(i * 0.2 + b * 0.7) * (b == 3 ? 30000 : 3000 + 400 * b)));
    view.Boards().push_back(addFlows(cube, QStringLiteral("板块%1").arg(b), flows, 50000));
  }
  cube.Chosen = view.Board(3);
  view.RankBoards();
  // HoverAt needs the day positions that a paint lays out, so before any paint it finds nothing.
  EXPECT_EQ(view.HoverAt(300), -1) << "no hover before the first paint";

  QImage picture(900, 560, QImage::Format_RGB32);
  const auto paint = [&] {
    picture.fill(qxui::toQColor(qxui::ColorToRGB(qxui::clInfoBk)));
    qxui::Canvas canvas(&picture);
    view.Paint(canvas, QRect(1, 1, 898, 558));
  };
  paint();
  // Day k's middle: 2k + 1 half days from x 11 to x 869 over 102 half days.
  const auto middle = [](int k) { return 11 + int(std::lround((2 * k + 1) * 858.0 / 102)); };
  const struct {
    int x;
    int32_t position;
  } hovers[] = {{2, -1}, {895, -1}, {middle(0), 0}, {middle(25), 25}, {middle(50), 50}};
  // Worked: middle(0) = 11 + round(858/102 = 8.41) = 19, and middle(50) = 11 + round(101 x 8.41 =
  // 849.6) = 861. The x values 2 and 895 lie outside 11 to 869 and find no day.
  for (const auto& h : hovers) EXPECT_EQ(view.HoverAt(h.x), h.position) << h.x;

  // Only pixels of these exact colours are counted, so blended edge pixels add nothing.
  int band = 0, orange = 0, red = 0;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) {
      const QColor pixel = picture.pixelColor(x, y);
      band += pixel == QColor(134, 134, 255);
      orange += pixel == QColor(255, 128, 0);
      red += pixel == QColor(Qt::red);
    }
  EXPECT_GT(band, 500) << "the band of the first five";
  EXPECT_GT(orange, 200) << "rank curve and inflow bars";
  EXPECT_GT(red, 50) << "first-rank circles and triangles";
  // Saved so it can be looked at by hand; nothing here checks the file.
  picture.save(qxtest::screenshotFolder() + "/prism_money_flow_rank.png");
}

}  // namespace
