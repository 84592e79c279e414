/*
 * Tests the floating-point geometry helpers and the TLinear line mapper. TPointF offers static
 * cross products, turn direction, sum, difference, point-on-segment and segment-intersection
 * checks. TRectF offers normalising, emptiness, intersection and union. TLineF holds a line as two
 * points or as a point and slope, picks a slope type from them, answers YofX and XofY, and refuses
 * equal points. TLinear maps X to Y through a base point and an end point, recomputes its rate
 * whenever one coordinate changes, and rounds its integer results half to even.
 */
#include "qx2base/routines/CMGeometry.h"
#include "qx2base/routines/un_Linear.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(TPointF, CrossProductsAndTurnDirection) {
  // CrossProduct of (2,3) and (4,5) is 2*5 - 3*4 = -2.
  EXPECT_EQ(TPointF::CrossProduct({2, 3}, {4, 5}), 2 * 5 - 3 * 4);
  // Taken from the origin O = (1, 1): A - O = (1, 2), B - O = (3, 4).
  EXPECT_EQ(TPointF::CrossProductEx({2, 3}, {4, 5}, {1, 1}), 1 * 4 - 2 * 3);

  // Here a positive cross product (1*1 - 0*0 = 1) gives -1, the reversed order gives 1, and
  // collinear points give 0.
  EXPECT_EQ(TPointF::TurnDirection({0, 0}, {1, 0}, {0, 1}), -1);
  EXPECT_EQ(TPointF::TurnDirection({0, 0}, {0, 1}, {1, 0}), 1);
  EXPECT_EQ(TPointF::TurnDirection({0, 0}, {1, 1}, {3, 3}), 0);

  const TPointF sum = TPointF::Add({1, 2}, {10, 20});
  // Substract returns the first point minus the second: (1-10, 2-20) = (-9, -18).
  const TPointF diff = TPointF::Substract({1, 2}, {10, 20});
  EXPECT_EQ(sum.X, 11);
  EXPECT_EQ(sum.Y, 22);
  EXPECT_EQ(diff.X, -9);
  EXPECT_EQ(diff.Y, -18);
}

// The end points (0,0) and (4,4) count as on the segment; (5,5) lies on the line but past the end,
// and (2,3) is off the line.
TEST(TPointF, PtInLineCountsTheEndPoints) {
  struct Case {
    TPointF p;
    bool on;
  } cases[] = {
      {{2, 2}, true}, {{4, 4}, true}, {{0, 0}, true}, {{5, 5}, false}, {{-1, -1}, false}, {{2, 3}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TPointF::PtInLine({0, 0}, {4, 4}, c.p), c.on) << c.p.X << "," << c.p.Y;
  }
}

// Segments meet only when their bounding boxes overlap with some area and each segment straddles
// the other's line, so touching ends and parallel segments fail.
TEST(TPointF, IsIntersectant) {
  struct Case {
    const char* what;
    TPointF p1, p2, p3, p4;
    bool meets;
  } cases[] = {
      {"crossing diagonals", {0, 0}, {4, 4}, {0, 4}, {4, 0}, true},
      {"one end on the other segment", {0, 0}, {4, 4}, {2, 2}, {0, 4}, true},
      // Segments meeting only in a corner have boxes that overlap in one point.
      {"meeting at end points", {0, 0}, {4, 4}, {4, 4}, {8, 0}, false},
      {"parallel, overlapping boxes", {0, 0}, {4, 4}, {0, 1}, {3, 4}, false},
      {"disjoint boxes", {0, 0}, {1, 1}, {2, 2}, {3, 0}, false},
      // A horizontal segment's box has no height, so its overlap is empty.
      {"horizontal segment", {0, 2}, {4, 2}, {2, 0}, {2, 4}, false},
      // P3-P4 straddles the line through P1-P2 beyond P2's end.
      {"line crossed beyond the segment's end", {0, 0}, {4, 4}, {9, 0}, {0, 18}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TPointF::IsIntersectant(c.p1, c.p2, c.p3, c.p4), c.meets) << c.what;
    // Every case also runs with the segments swapped, so the result must not depend on which
    // segment comes first.
    EXPECT_EQ(TPointF::IsIntersectant(c.p3, c.p4, c.p1, c.p2), c.meets) << c.what << " (swapped)";
  }
}

// Compares each edge exactly; the expected values are small whole numbers, which doubles hold
// exactly.
void expectRect(const TRectF& r, double l, double t, double rt, double b) {
  EXPECT_EQ(r.Left, l);
  EXPECT_EQ(r.Top, t);
  EXPECT_EQ(r.Right, rt);
  EXPECT_EQ(r.Bottom, b);
}

TEST(TRectF, MakeRectNormalisesAndTheConstructorDoesNot) {
  // MakeRect sorts the corners, so (5,1) and (1,7) become 1,1,5,7. The constructor keeps them as
  // given and leaves Right < Left, which IsEmpty reports as empty.
  expectRect(TRectF::MakeRect({5, 1}, {1, 7}), 1, 1, 5, 7);
  expectRect(TRectF(TPointF{5, 1}, TPointF{1, 7}), 5, 1, 1, 7);
  EXPECT_TRUE(TRectF::IsEmpty(TRectF(TPointF{5, 1}, TPointF{1, 7})));
  // Zero height alone makes a rectangle empty.
  EXPECT_TRUE(TRectF::IsEmpty({0, 0, 10, 0}));
  EXPECT_FALSE(TRectF::IsEmpty({0, 0, 10, 1}));
}

TEST(TRectF, IntersectAndUnion) {
  // The overlap takes the larger left and top and the smaller right and bottom: max(0,5)=5,
  // max(0,2)=2, min(10,20)=10, min(10,8)=8.
  expectRect(TRectF::Intersect({0, 0, 10, 10}, {5, 2, 20, 8}), 5, 2, 10, 8);
  // Touching rectangles have an empty overlap, reported as all zero.
  expectRect(TRectF::Intersect({0, 0, 10, 10}, {10, 0, 20, 10}), 0, 0, 0, 0);

  // The union takes the smaller left and top and the larger right and bottom: min(0,5)=0,
  // min(0,-5)=-5, max(10,20)=20, max(10,8)=10.
  expectRect(TRectF::Union({0, 0, 10, 10}, {5, -5, 20, 8}), 0, -5, 20, 10);
  // An empty B leaves A; an empty A still takes part with its coordinates.
  expectRect(TRectF::Union({0, 0, 10, 10}, {30, 30, 30, 40}), 0, 0, 10, 10);
  // Here the empty A at (50,50) still widens the union to right and bottom 50.
  expectRect(TRectF::Union({50, 50, 50, 50}, {0, 0, 10, 10}), 0, 0, 50, 50);
}

TEST(TLineF, ResetLineKinds) {
  // Same X gives stHorizontal and same Y gives stVertical: callers rely on these names.
  TLineF sameX({1, 0}, {1, 5});
  EXPECT_EQ(sameX.SlopeType, stHorizontal);
  // With this kind the line is x = 1, so YofX returns the first point's Y, 0, for any X, and XofY
  // returns 1.
  EXPECT_EQ(sameX.YofX(100), 0);
  EXPECT_EQ(sameX.XofY(100), 1);

  TLineF sameY({0, 2}, {5, 2});
  EXPECT_EQ(sameY.SlopeType, stVertical);
  // The stVertical line here is y = 2, stored with slope 0.
  EXPECT_EQ(sameY.Slope, 0);

  TLineF inclined({0, 0}, {2, 4});
  EXPECT_EQ(inclined.SlopeType, stInclined);
  // The slope is (4-0)/(2-0) = 2, so YofX(3) = 6 and XofY(6) = 3.
  EXPECT_EQ(inclined.Slope, 2);
  EXPECT_EQ(inclined.YofX(3), 6);
  EXPECT_EQ(inclined.XofY(6), 3);

  TLineF copy;
  // ResetLine from another line copies its slope and points.
  copy.ResetLine(inclined);
  EXPECT_EQ(copy.Slope, 2);
  EXPECT_EQ(copy.Point2.Y, 4);
}

TEST(TLineF, SamePointsAreRefusedAndLeaveTheLine) {
  TLineF line({0, 0}, {2, 4});
  try {
    // Equal points throw std::invalid_argument before anything is stored, so the line keeps its
    // inclined kind and its second point.
    line.ResetLine({3, 3}, {3, 3});
    FAIL() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "错误的直线参数");
  }
  EXPECT_EQ(line.SlopeType, stInclined);
  EXPECT_EQ(line.Point2.Y, 4);
  EXPECT_THROW(TLineF({1, 1}, {1, 1}), std::invalid_argument);
}

TEST(TLineF, PointAndSlope) {
  // Built from a point and a slope, the stHorizontal kind ignores the slope 7 and stores 0; YofX
  // then returns the point's Y.
  TLineF horizontal({1, 2}, 7, stHorizontal);
  EXPECT_EQ(horizontal.Slope, 0);
  EXPECT_EQ(horizontal.YofX(50), 2);

  // Here y = 2 + 0.5*(x - 1), so YofX(5) = 4 and XofY(4) = 5.
  TLineF inclined({1, 2}, 0.5, stInclined);
  EXPECT_EQ(inclined.YofX(5), 4);
  EXPECT_EQ(inclined.XofY(4), 5);

  TLineF flat({1, 2}, 0, stInclined);
  EXPECT_EQ(flat.YofX(9), 2);
  // A zero slope still gives Y for any X, but XofY has no single answer and throws
  // std::domain_error.
  EXPECT_THROW(flat.XofY(3), std::domain_error);
}

TEST(TLinear, NewLineIsHorizontalThroughTheOrigin) {
  TLinear line;
  EXPECT_EQ(line.GetLinearType(), lnHorizontal);
  // A default TLinear is the line y = 0, so every X maps to 0.
  EXPECT_EQ(line.LineValue(42), 0);
}

TEST(TLinear, FourValueSetRateTakesBothXFirst) {
  TLinear line;
  // The order is base X, end X, base Y, end Y. The points (0,10) and (100,210) give rate 200/100 =
  // 2, so X 25 maps to 10 + 2*25 = 60 and Y 60 maps back to 25.
  line.SetRate(0, 100, 10, 210);
  EXPECT_EQ(line.GetLinearType(), lnInclined);
  EXPECT_EQ(line.GetRate(), 2);
  EXPECT_EQ(line.GetEndX(), 100);
  EXPECT_EQ(line.GetBaseY(), 10);
  EXPECT_EQ(line.LineValueInt(25), 60);
  EXPECT_EQ(line.LineRValue(60), 25);

  line.SetBaseX(0);  // equal: nothing changes
  EXPECT_EQ(line.GetRate(), 2);
  // Moving the end Y to 410 recomputes the rate as (410-10)/100 = 4.
  line.SetEndY(410);
  EXPECT_EQ(line.GetRate(), 4);
}

// Both integer forms round an exact half to the nearest even integer, so 0.5 goes to 0 and 2.5 to
// 2 rather than up.
TEST(TLinear, RoundedValuesGoHalfToEven) {
  TLinear line;
  line.SetRate(0, 2, 0, 1);                // y = x / 2
  EXPECT_EQ(line.LineValueInt(1), 0);      // 0.5
  EXPECT_EQ(line.LineValueInt(3), 2);      // 1.5
  EXPECT_EQ(line.LineValueInt(5), 2);      // 2.5
  EXPECT_EQ(line.LineValueInt(-3), -2);    // -1.5
  EXPECT_EQ(line.LineRValueInt(1.25), 2);  // 2.5
}

TEST(TLinear, VerticalAndHorizontalLines) {
  TLinear vertical;
  // Equal base and end X make the line vertical, so LineValue and LineRValue both return that X,
  // 3, whatever they are given.
  vertical.SetRate(3, 3, 0, 10);
  EXPECT_EQ(vertical.GetLinearType(), lnVertical);
  EXPECT_EQ(vertical.LineValue(123), 3);
  EXPECT_EQ(vertical.LineRValue(-7), 3);

  TLinear horizontal;
  // Equal Y values make the line horizontal with rate 0, and both directions give that Y, 5.
  horizontal.SetRate(0, 10, 5, 5);
  EXPECT_EQ(horizontal.GetLinearType(), lnHorizontal);
  EXPECT_EQ(horizontal.GetRate(), 0);
  EXPECT_EQ(horizontal.LineValue(8), 5);
  EXPECT_EQ(horizontal.LineRValue(8), 5);

  // Only one pair changes with the two-value form.
  TLinear line;
  line.SetRate(0, 10, 0, 20);
  // false replaces the Y pair: X 0..10 with Y 100..200 gives rate 100/10 = 10. true then replaces
  // the X pair, and X 0..50 gives 100/50 = 2.
  line.SetRate(100, 200, false);
  EXPECT_EQ(line.GetRate(), 10);
  line.SetRate(0, 50, true);
  EXPECT_EQ(line.GetRate(), 2);
}

TEST(TLinear, PointAndRateKeepsItsType) {
  TLinear line;
  line.SetRate(0.0, 5.0, 2.0);  // base X 0: end X is 0 as well, still inclined
  EXPECT_EQ(line.GetLinearType(), lnInclined);
  EXPECT_EQ(line.GetEndX(), 0);
  // With base (0,5) and rate 2, X 3 maps to 5 + 2*3 = 11.
  EXPECT_EQ(line.LineValue(3), 11);
  EXPECT_EQ(line.LineRValue(11), 3);

  // A zero rate gives the horizontal kind, and the end Y equals the base Y, 5.
  line.SetRate(4.0, 5.0, 0.0);
  EXPECT_EQ(line.GetLinearType(), lnHorizontal);
  EXPECT_EQ(line.GetEndY(), 5);

  // With base (4,1) and rate 0.5 the end point is (8,3), where end X is twice the base X and the
  // end Y is 1 + 0.5*4 = 3.
  line.SetRate(4.0, 1.0, 0.5);
  EXPECT_EQ(line.GetEndX(), 8);
  EXPECT_EQ(line.GetEndY(), 3);

  TLinear copy;
  // SetRate from another TLinear takes its type and points, so both lines give the same value at X
  // 6.
  copy.SetRate(line);
  EXPECT_EQ(copy.GetLinearType(), lnInclined);
  EXPECT_EQ(copy.LineValue(6), line.LineValue(6));
}

}  // namespace
