/*
 * Checks how the chart mappers turn values and date indexes into pixel positions and back: the
 * linear and logarithmic value mappers, the equal-share date mapper and the K-line bar mapper.
 * Each test builds a mapper with make, calls InitMap, and then queries it through helpers that
 * also expect S_OK from every call. Each helper seeds its output with -12345 so that a call that
 * succeeds without writing shows up as a mismatch. The tests also pin down how degenerate ranges,
 * calls made before InitMap, and rounding of half pixels behave.
 */
#include "qx2base/chart/un_KlineTool.h"
#include "qx2base/routines/un_qxPublic.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

template <class Mapper>
qxcom::ComPtr<Mapper> make() {
  return qxcom::ComPtr<Mapper>(new Mapper);
}

int32_t posOf(Iqx2ValuePosMapper& m, float value) {
  int32_t pos = -12345;
  EXPECT_EQ(m.GetPos(value, &pos), S_OK);
  return pos;
}

float valueOf(Iqx2ValuePosMapper& m, int32_t pos) {
  float value = -12345;
  EXPECT_EQ(m.GetValue(pos, &value), S_OK);
  return value;
}

TEST(ValuePosMapper, LinearMappingIsNotClamped) {
  auto m = make<Tqx2baseValuePosMapper>();
  // Value 10 maps to pixel 300 and value 20 to pixel 100, giving a rate of (100-300)/(20-10) = -20
  // pixels per unit. For example, 12.5 maps to 300 + 2.5·(-20) = 250, and 25 maps to 0.
  ASSERT_EQ(m->InitMap(10, 20, 300, 100), S_OK);
  EXPECT_EQ(m->GetSlope(), ms_Slope);
  EXPECT_EQ(m->GetRate(), -20);
  struct Case {
    float value;
    int32_t pos;
  } cases[] = {{10, 300},
               {20, 100},
               {12.5f, 250},
               {25, 0},
               {30, -100},
               {0, 500},
               // Halves go to the even pixel: 10.125 -> 297.5, 10.375 -> 292.5.
               {10.125f, 298},
               {10.375f, 292}};
  // Streaming c.value labels any failure with the input that produced it.
  for (const Case& c : cases) EXPECT_EQ(posOf(*m, c.value), c.pos) << c.value;
  EXPECT_EQ(valueOf(*m, 250), 12.5f);
  EXPECT_EQ(valueOf(*m, 0), 25.0f);
  float f = 0;
  int32_t i = 0;
  EXPECT_EQ(m->Get_MinValue(&f), S_OK);
  EXPECT_EQ(f, 10);
  EXPECT_EQ(m->Get_MaxValue(&f), S_OK);
  EXPECT_EQ(f, 20);
  EXPECT_EQ(m->Get_MinPos(&i), S_OK);
  EXPECT_EQ(i, 300);
  EXPECT_EQ(m->Get_MaxPos(&i), S_OK);
  EXPECT_EQ(i, 100);
}

TEST(ValuePosMapper, DegenerateRangesAreStates) {
  struct Case {
    float minValue, maxValue;
    int32_t minPos, maxPos;
    TMapperSlope slope;
    int32_t anyPos;
    float anyValue;
  } cases[] = {
      {5, 5, 0, 100, ms_SameValue, 0, 5},
      {5, 6, 50, 50, ms_SamePos, 50, 5},
      {5, 5, 50, 50, ms_Invalid, 50, 5},
  };
  // A single mapper is reused across the cases, so each InitMap must fully reset the slope state.
  // When the two values are equal, every value maps to minPos and every pixel to minValue,
  // whatever the input.
  auto m = make<Tqx2baseValuePosMapper>();
  for (const Case& c : cases) {
    ASSERT_EQ(m->InitMap(c.minValue, c.maxValue, c.minPos, c.maxPos), S_OK);
    EXPECT_EQ(m->GetSlope(), c.slope);
    for (float v : {-1e6f, 0.0f, 5.0f, 123.0f}) EXPECT_EQ(posOf(*m, v), c.anyPos);
    for (int32_t p : {-7, 0, 50, 999}) EXPECT_EQ(valueOf(*m, p), c.anyValue);
  }
  // Re-initialising replaces the whole state.
  ASSERT_EQ(m->InitMap(0, 1, 0, 10), S_OK);
  // 0.5 on 0..1 scales onto 0..10 as pixel 5, which shows that the earlier ms_Invalid state is
  // gone.
  EXPECT_EQ(posOf(*m, 0.5f), 5);
}

TEST(ValuePosMapper, UninitialisedMapperFailsGetValue) {
  auto m = make<Tqx2baseValuePosMapper>();
  // Without InitMap, GetPos still reports success and gives 0, while GetValue fails below.
  EXPECT_EQ(posOf(*m, 42), 0);
  float value = 7;
  EXPECT_TRUE(FAILED(m->GetValue(10, &value)));
  EXPECT_EQ(value, 7);  // untouched
  // The failed GetValue leaves error info behind, and it is collected here.
  const auto error = qxcom::takeErrorInfo();
  ASSERT_TRUE(error.has_value());
}

TEST(LogarithmicValuePosMapper, MapsLogarithms) {
  auto m = make<TKlineLogarithmicValuePosMapper>();
  // log10 runs from 0 to 3 over 300 pixels, so each decade takes 100 pixels, and pixel 150 is
  // log10 = 1.5, which is 10^1.5 = √1000.
  ASSERT_EQ(m->InitMap(1, 1000, 300, 0), S_OK);
  EXPECT_EQ(posOf(*m, 1), 300);
  EXPECT_EQ(posOf(*m, 10), 200);
  EXPECT_EQ(posOf(*m, 100), 100);
  EXPECT_EQ(posOf(*m, 1000), 0);
  EXPECT_NEAR(valueOf(*m, 200), 10, 1e-4);
  EXPECT_NEAR(valueOf(*m, 150), std::sqrt(1000.0f), 1e-3);
  float f = 0;
  m->Get_MaxValue(&f);
  EXPECT_EQ(f, 1000);
}

TEST(LogarithmicValuePosMapper, NonPositiveBoundsAreReplaced) {
  auto m = make<TKlineLogarithmicValuePosMapper>();
  // A minimum of 0 cannot be taken as a logarithm, so InitMap stores 0.00001 in its place, while
  // the positive maximum is kept.
  ASSERT_EQ(m->InitMap(0, 100, 400, 0), S_OK);
  float minValue = 0, maxValue = 0;
  m->Get_MinValue(&minValue);
  m->Get_MaxValue(&maxValue);
  EXPECT_EQ(minValue, 0.00001f);
  EXPECT_EQ(maxValue, 100);
  EXPECT_EQ(m->GetSlope(), ms_Slope);
  EXPECT_EQ(posOf(*m, 0), 400);  // not positive: MinPos
  EXPECT_EQ(posOf(*m, -3), 400);
  EXPECT_EQ(posOf(*m, 100), 0);
  // Value 1 lies 5 of the 7 decades above the minimum, so its pixel is 400 − 5·400/7 ≈ 114.3,
  // which rounds to 114.
  EXPECT_EQ(posOf(*m, 1), 114);  // log10 range -5 .. 2 over 400 pixels
  EXPECT_NEAR(valueOf(*m, 0), 100, 1e-3);

  // Both negative bounds become 0.00001, so the range collapses to a single value and the slope
  // reports ms_SameValue.
  ASSERT_EQ(m->InitMap(-1, -2, 400, 0), S_OK);
  m->Get_MinValue(&minValue);
  m->Get_MaxValue(&maxValue);
  EXPECT_EQ(minValue, 0.00001f);
  EXPECT_EQ(maxValue, 0.00001f);
  EXPECT_EQ(m->GetSlope(), ms_SameValue);

  // The interface reaches the logarithmic operations.
  qxcom::ComPtr<Iqx2ValuePosMapper> asInterface = m.as<Iqx2ValuePosMapper>(IID_Iqx2ValuePosMapper);
  // A failed interface query would give an empty pointer, so presence is checked before the call
  // through it.
  ASSERT_TRUE(asInterface);
  asInterface->Get_MaxValue(&maxValue);
  EXPECT_EQ(maxValue, 0.00001f);
}

// The defaulted equality lets EXPECT_EQ compare and print whole pixel ranges.
struct Range {
  int32_t from, to;
  bool operator==(const Range&) const = default;
};

Range rangeOf(Iqx2DatePosMapper& m, int32_t index) {
  Range r{-1, -1};
  EXPECT_EQ(m.GetDateRange(index, &r.from, &r.to), S_OK);
  return r;
}

int32_t datePos(Iqx2DatePosMapper& m, int32_t index) {
  int32_t pos = -12345;
  EXPECT_EQ(m.GetPos(index, &pos), S_OK);
  return pos;
}

int32_t dateIndex(Iqx2DatePosMapper& m, int32_t pos) {
  int32_t index = -12345;
  EXPECT_EQ(m.GetDateIndex(pos, &index), S_OK);
  return index;
}

TEST(DatePosMapper, EachDateOwnsAnEqualShare) {
  auto m = make<Tqx2baseDatePosMapper>();
  // 100 dates over pixels 0..499 give each date a 5-pixel share. Date i is centred at 5i + 2.5, so
  // date 100 lands at 502.5, which rounds to 502. Pixel-to-index division truncates, so -6/5 =
  // -1.2 becomes -1.
  ASSERT_EQ(m->InitMap(100, 0, 499), S_OK);
  EXPECT_EQ(datePos(*m, 0), 2);  // 2.5 rounds to the even 2
  EXPECT_EQ(datePos(*m, 1), 8);  // 7.5 rounds to 8
  EXPECT_EQ(rangeOf(*m, 0), (Range{0, 4}));
  EXPECT_EQ(rangeOf(*m, 99), (Range{495, 499}));
  EXPECT_EQ(dateIndex(*m, 7), 1);
  EXPECT_EQ(dateIndex(*m, -1), 0);  // toward zero
  EXPECT_EQ(dateIndex(*m, -6), -1);
  EXPECT_EQ(datePos(*m, 100), 502);  // extrapolated, not clamped
  int32_t v = 0;
  m->Get_StartPos(&v);
  EXPECT_EQ(v, 0);
  m->Get_EndPos(&v);
  EXPECT_EQ(v, 499);
  m->Get_DateCount(&v);
  EXPECT_EQ(v, 100);

  // Shares narrower than a pixel: the range never ends before it starts.
  ASSERT_EQ(m->InitMap(10, 0, 4), S_OK);
  // 10 dates over 5 pixels give shares of half a pixel, so date 1 spans 0.5..1.0, and both of its
  // ends round down to pixel 0.
  EXPECT_EQ(rangeOf(*m, 1), (Range{0, 0}));
}

TEST(DatePosMapper, FailsBeforeInitMap) {
  auto m = make<Tqx2baseDatePosMapper>();
  int32_t v = 77, w = 88;
  EXPECT_TRUE(FAILED(m->GetPos(0, &v)));
  EXPECT_TRUE(FAILED(m->GetDateIndex(0, &v)));
  EXPECT_TRUE(FAILED(m->GetDateRange(0, &v, &w)));
  EXPECT_TRUE(FAILED(m->Get_StartPos(&v)));
  EXPECT_TRUE(FAILED(m->Get_EndPos(&v)));
  // The outputs keep their seeded 77 and 88, showing that no failing call writes to them.
  EXPECT_TRUE(FAILED(m->Get_DateCount(&v)));
  EXPECT_EQ(v, 77);
  EXPECT_EQ(w, 88);
  qxcom::takeErrorInfo();
}

TEST(DatePosMapper, NoDates) {
  auto base = make<Tqx2baseDatePosMapper>();
  auto kline = make<Tqx2KlineDatePosMapper>();
  for (Iqx2DatePosMapper* m :
       {static_cast<Iqx2DatePosMapper*>(base.get()), static_cast<Iqx2DatePosMapper*>(kline.get())}) {
    // With zero dates, every index maps to the start pixel 20, every pixel maps to index 0, and
    // each range collapses onto pixel 20.
    ASSERT_EQ(m->InitMap(0, 20, 300), S_OK);
    EXPECT_EQ(datePos(*m, 0), 20);
    EXPECT_EQ(datePos(*m, 5), 20);
    EXPECT_EQ(dateIndex(*m, 150), 0);
    EXPECT_EQ(rangeOf(*m, 3), (Range{20, 20}));
  }
  EXPECT_EQ(kline->GetBarWidth(), 1);
}

TEST(KlineDatePosMapper, BarsOfEqualWidth) {
  auto m = make<Tqx2KlineDatePosMapper>();
  ASSERT_EQ(m->InitMap(100, 0, 499), S_OK);
  // Each share is 5 pixels, and above 4 the gap is 2, so a bar is 5 − 2 = 3 wide. Bar 1 therefore
  // covers pixels 5..7, and its centre is 6.
  EXPECT_EQ(m->GetBarWidth(), 3);
  EXPECT_EQ(rangeOf(*m, 1), (Range{5, 7}));
  EXPECT_EQ(datePos(*m, 1), 6);
  EXPECT_EQ(dateIndex(*m, 7), 1);  // inherited
  int32_t v = 0;
  m->Get_EndPos(&v);
  EXPECT_EQ(v, 499);

  // Bar width by share width; the gap is 1 pixel up to 4 and 2 above.
  const int32_t widths[][2] = {{1, 1}, {2, 1}, {3, 2}, {4, 3}, {5, 3}, {6, 4}, {10, 8}};
  for (const auto& w : widths) {
    // Ten dates over 10·w pixels make each share exactly w wide. For example, share 5 gives a bar
    // of 5 − 2 = 3, and share 4 gives 4 − 1 = 3.
    ASSERT_EQ(m->InitMap(10, 0, 10 * w[0] - 1), S_OK);
    EXPECT_EQ(m->GetBarWidth(), w[1]) << "share " << w[0];
  }
  // A share of less than a pixel still gets a bar of one.
  ASSERT_EQ(m->InitMap(1000, 0, 99), S_OK);
  // 1000 dates over 100 pixels give a share of 0.1 pixel, yet the bar width is held at 1.
  EXPECT_EQ(m->GetBarWidth(), 1);
}

}  // namespace
