// The fund cell's arithmetic: the common scale with the index, the index bars
// of the visible dates, the runs of the net-value line and the hover label.

#include "plugins/trust/un_FundItemScales.h"
#include "qx2base/chart/un_KlineTool.h"
#include "tests/fakes/date_server.h"
#include "tests/fakes/quote_enum.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

// Slots given this value are never set in the list built below.
constexpr float kNone = -1;  // an invalid net-value slot in a table

// Builds a list with one slot per entry and sets only the entries that are not kNone.
qxcom::ComPtr<Tqx2ValueEnumImpl> netValues(const std::vector<float>& Values) {
  qxcom::ComPtr<Tqx2ValueEnumImpl> list(new Tqx2ValueEnumImpl);
  qxcom::check(list->InitValues(int32_t(Values.size()), VARIANT_FALSE, 0));
  for (size_t i = 0; i < Values.size(); ++i)
    if (Values[i] != kNone) qxcom::check(list->Setqx2Value(int32_t(i), Values[i]));
  return list;
}

// One table row: the net values, an optional index span, the expected net range, and the expected
// index range or none.
struct ScaleCase {
  const char* name;
  std::vector<float> values;
  std::optional<TIndexSpan> index;
  float netMin, netMax;
  std::optional<std::pair<float, float>> indexRange;
};

TEST(FundCellScales, CommonScaleWithTheIndex) {
  const ScaleCase cases[] = {
      {"the fund alone keeps its own range", {1.0f, 0.9f, 1.2f}, std::nullopt, 0.9f, 1.2f, std::nullopt},
      // Down = max(1/0.9, 100/95), Up = max(1.2/1, 130/100).
      {"the wider ratio of the two lines wins",
       {1.0f, 0.9f, 1.2f},
       TIndexSpan{100, 95, 130},
       0.9f,
       1.3f,
       std::make_pair(90.0f, 130.0f)},
      // Down = max(1, 100/80), Up = max(1.1, 1): the index's fall widens the bottom.
      {"the index's range widens the fund's",
       {1.0f, 1.1f},
       TIndexSpan{100, 80, 100},
       0.8f,
       1.1f,
       std::make_pair(80.0f, 110.0f)},
      // The first net value is the first valid one of the range.
      {"leading gaps are skipped for the first value",
       {kNone, kNone, 2.0f, 2.2f},
       TIndexSpan{10, 10, 10},
       2.0f,
       2.2f,
       std::make_pair(10.0f, 11.0f)},
      {"an index low of zero is not scaled against", {1.0f, 1.2f}, TIndexSpan{100, 0, 130}, 1.0f, 1.2f, std::nullopt},
      {"an index close of zero is not scaled against", {1.0f, 1.2f}, TIndexSpan{0, 95, 130}, 1.0f, 1.2f, std::nullopt},
  };
  for (const ScaleCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto list = netValues(c.values);
    // Each case scales over its whole list, from slot 0 to the last slot.
    const auto scales = ComputeFundCellScales(list.get(), 0, int32_t(c.values.size()) - 1, c.index);
    ASSERT_TRUE(scales);
    EXPECT_NEAR(scales->NetMin, c.netMin, 1e-5);
    EXPECT_NEAR(scales->NetMax, c.netMax, 1e-5);
    // When the index is left out, or its close or low is zero, there must be no index range.
    ASSERT_EQ(scales->IndexRange.has_value(), c.indexRange.has_value());
    if (c.indexRange) {
      EXPECT_NEAR(scales->IndexRange->first, c.indexRange->first, 1e-3);
      EXPECT_NEAR(scales->IndexRange->second, c.indexRange->second, 1e-3);
    }
  }
}

TEST(FundCellScales, NoNetValueInTheVisibleRangeGivesNoScale) {
  auto list = netValues({1.0f, kNone, kNone, 1.5f});
  // Slots 1 to 2 hold only gaps, so there is no scale even with an index. Widening to slot 3 takes
  // in 1.5.
  EXPECT_FALSE(ComputeFundCellScales(list.get(), 1, 2, TIndexSpan{100, 90, 110}));
  EXPECT_TRUE(ComputeFundCellScales(list.get(), 1, 3, std::nullopt));
}

TEST(FundCellLine, RunsSplitAtGapsWithTheirFirstPointDoubled) {
  Tqx2KlineDatePosMapper dates;
  qxcom::check(dates.InitMap(6, 32, 238));
  TKlineLogarithmicValuePosMapper values;
  // Value 1.0 maps to y 154 and 2.0 to y 32, so higher values are drawn higher.
  qxcom::check(values.InitMap(1.0f, 2.0f, 154, 32));
  auto list = netValues({1.0f, 2.0f, kNone, kNone, 1.0f, kNone});
  // Slots 0 and 1 form one run and the gap at slots 2 and 3 ends it. Slot 4 starts a second run,
  // and the gap at slot 5 only closes it.
  const auto runs = NetValueRuns(list.get(), 0, 5, &dates, &values);
  auto x = [&](int32_t slot) {
    int32_t pos = 0;
    qxcom::check(dates.GetPos(slot, &pos));
    return pos;
  };
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0], (std::vector<TLinePoint>{{x(0), 154}, {x(0), 154}, {x(1), 32}}));
  EXPECT_EQ(runs[1], (std::vector<TLinePoint>{{x(4), 154}, {x(4), 154}}));
}

TEST(FundCellLine, OneValueWithoutIndexLiesAtTheBottom) {
  auto list = netValues({kNone, 1.25f, kNone});
  const auto scales = ComputeFundCellScales(list.get(), 0, 2, std::nullopt);
  ASSERT_TRUE(scales);
  TKlineLogarithmicValuePosMapper values;
  qxcom::check(values.InitMap(scales->NetMin, scales->NetMax, 154, 32));
  Tqx2KlineDatePosMapper dates;
  qxcom::check(dates.InitMap(3, 32, 238));
  const auto runs = NetValueRuns(list.get(), 0, 2, &dates, &values);
  ASSERT_EQ(runs.size(), 1u);
  ASSERT_EQ(runs[0].size(), 2u);
  // The only value lands on the bottom edge, y 154.
  EXPECT_EQ(runs[0][0].Y, 154);
}

TEST(FundCellHover, DateLabelStaysBetweenTheAxisAndTheRightEdge) {
  struct Case {
    int32_t x, width, left, right;
  } cases[] = {
      {100, 40, 80, 120},   // centred
      {5, 40, 30, 70},      // pushed right of the value axis
      {235, 70, 170, 240},  // pulled inside the cell
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    // The label is centred on x and clamped between 30 and 240. For x 5 and width 40 the centred
    // left is -15, which is pushed to 30, giving 30 to 70. For x 235 and width 70 the centred
    // right is 270, which is pulled back to 240, giving 170 to 240. The top and bottom stay at 2
    // and 22.
    const TRect r = PlaceDateLabel(c.x, c.width, 30, 240);
    EXPECT_EQ(r.Left, c.left);
    EXPECT_EQ(r.Right, c.right);
    EXPECT_EQ(r.Top, 2);
    EXPECT_EQ(r.Bottom, 22);
  }
}

// Eight trade dates with index records from the third one on; the fifth
// (position 4) is a suspended day. The page holds ten slots.
struct IndexFixture : ::testing::Test {
  std::vector<int32_t> Calendar = Weekdays(20240102, 8);
  qxcom::ComPtr<FakeDateServer> Server{new FakeDateServer};
  qxcom::ComPtr<FakeQuoteEnum> Index;

  void SetUp() override {
    // The first index record falls on Calendar[2].
    std::vector<int32_t> recorded(Calendar.begin() + 2, Calendar.end());
    auto records = GenerateSeries(recorded, 3, 3000);
    // Record 2 falls on Calendar[4], the suspended day.
    records[2].State = 1;
    Index = qxcom::ComPtr<FakeQuoteEnum>(new FakeQuoteEnum(Calendar, records));
    Server->Load(Calendar);
    qxcom::check(Server->Set_PageSize(10));
    // Moved to the end, the ten-slot page maps slots 0 to 7 onto the eight dates and leaves slots
    // 8 and 9 past the last date.
    qxcom::check(Server->MoveRange(INT_MAX));
  }
};

TEST_F(IndexFixture, BarsOnlyOnTradedDatesInsideTheRange) {
  const int32_t expected[] = {-1, -1, Calendar[2], Calendar[3], -1, Calendar[5], Calendar[6], Calendar[7], -1, -1};
  for (int32_t slot = 0; slot < 10; ++slot) {
    SCOPED_TRACE(slot);
    EXPECT_EQ(IndexBarAt(Index.get(), Server.get(), slot).Date, expected[slot]);
  }
  // Slot 3 is Calendar[3], which is index record 1.
  const Tqx2KlineData bar = IndexBarAt(Index.get(), Server.get(), 3);
  EXPECT_EQ(bar.Close, Index->records()[1].Close);
  EXPECT_EQ(bar.LastClose, Index->records()[1].LastClose);
}

TEST_F(IndexFixture, FirstSpanStartsAtTheFirstTradedRecord) {
  // The span takes the first traded record's close and passes the given low and high through
  // unchanged.
  const auto span = FirstIndexSpan(Index.get(), Server.get(), 2900, 3100);
  ASSERT_TRUE(span);
  EXPECT_EQ(span->FirstClose, Index->records()[0].Close);
  EXPECT_EQ(span->Low, 2900);
  EXPECT_EQ(span->High, 3100);

  qxcom::check(Server->Set_PageSize(2));  // only the two dates before the records
  qxcom::check(Server->MoveRange(-6));
  EXPECT_FALSE(FirstIndexSpan(Index.get(), Server.get(), 0, 0));
}

}  // namespace
