// The net-value board's arithmetic: cell layout, zoom and arrow steps of the
// time axis, and the net-value load of one fund.

#include "plugins/trust/un_FundBoardLayout.h"
#include "qx2base/chart/un_KlineTool.h"
#include "qx2base/objects/un_DispatchedObject.h"
#include "tests/fakes/date_server.h"
#include "tests/plugins/trust/trust_fakes.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(FundBoardLayout, GridIsCentredInTheClientWidth) {
  struct Case {
    int32_t width;
    std::vector<int32_t> lefts;
  } cases[] = {
      {1000, {7, 254, 501, 748, 7}},  // 4 columns, 5 pixels to spare on each side
      {200, {2, 2}},                  // narrower than a cell: one column at the left
      {0, {2, 2}},                    // not shown yet: as narrow as possible
      {495, {2, 249, 2}},             // exactly two steps and a pixel
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    const auto places = LayoutFundCells(int32_t(c.lefts.size()), c.width, 0);
    std::vector<int32_t> lefts;
    for (const TCellPlace& p : places) lefts.push_back(p.Left);
    EXPECT_EQ(lefts, c.lefts);
  }
}

TEST(FundBoardLayout, RowsStepDownAndFollowTheScrollPosition) {
  const auto places = LayoutFundCells(5, 500, 100);
  ASSERT_EQ(places.size(), 5u);
  EXPECT_EQ(places[0].Top, -98);
  EXPECT_EQ(places[1].Top, -98);
  EXPECT_EQ(places[2].Top, 69);
  EXPECT_EQ(places[4].Top, 236);
  EXPECT_TRUE(LayoutFundCells(0, 500, 0).empty());
}

TEST(FundBoardAxis, ZoomAndArrowStepsRoundHalvesToEven) {
  struct Zoom {
    int32_t page;
    bool fewer;
    int32_t result;
  } zooms[] = {
      {60, false, 66}, {60, true, 55}, {1, false, 1}, {4, false, 4}, {5, false, 6}, {1, true, 1}, {11, true, 10},
  };
  for (const Zoom& z : zooms) {
    SCOPED_TRACE(testing::Message() << z.page << (z.fewer ? " fewer" : " more"));
    EXPECT_EQ(ZoomedPageSize(z.page, z.fewer), z.result);
  }
  struct Step {
    int32_t page;
    bool shift, ctrl;
    int32_t result;
  } steps[] = {
      {60, false, false, 1}, {250, false, false, 2}, {350, false, false, 4},
      {60, true, false, 60}, {60, false, true, 1},   {300, true, true, 300},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << s.page << " shift " << s.shift << " ctrl " << s.ctrl);
    EXPECT_EQ(ArrowStep(s.page, s.shift, s.ctrl), s.result);
  }
}

TEST(FundNetValueLoad, KeepsPositiveValuesOfTradeDaysTheServerHolds) {
  const std::vector<int32_t> dates = Weekdays(20240102, 8);
  qxcom::ComPtr<FakeNetValues> source(new FakeNetValues({
      {7, dates[0], 1.00f, 0},
      {7, dates[1], 1.01f, 1},  // suspended: skipped
      {7, dates[2], 1.02f, 2},
      {7, dates[3], 1.03f, 3},  // not a trade day: skipped
      {7, 20240106, 1.50f, 0},  // a Saturday among the dates: not held
      {7, dates[4], 1.04f, 4},
      {7, dates[5], 1.05f, 5},
      {7, dates[6], 0.0f, 0},   // no value
      {7, dates[7], -1.0f, 0},  // no value
      {7, 20231231, 0.99f, 0},  // out of order and not held
      {8, dates[1], 2.00f, 0},  // another fund
  }));
  qxcom::ComPtr<Tqx2ValueEnumImpl> values(new Tqx2ValueEnumImpl);
  qxcom::check(values->InitValues(int32_t(dates.size()), VARIANT_FALSE, 0));

  LoadFundNetValues(source.get(), 7, dates, values.get());

  const bool expectedValid[] = {true, false, true, false, true, true, false, false};
  for (int32_t i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    VARIANT_BOOL valid = VARIANT_FALSE;
    qxcom::check(values->Get_Valid(i, &valid));
    EXPECT_EQ(valid != VARIANT_FALSE, expectedValid[i]);
  }
  float v = 0;
  qxcom::check(values->Get_Item(5, &v));
  EXPECT_FLOAT_EQ(v, 1.05f);
}

}  // namespace
