/*
 * Computes vector sums, cross products, segment tests, rectangle overlap and union, and line
 * evaluation on doubles. IsIntersectant first rejects segments by their bounding boxes through
 * MakeRect and Intersect, then checks with cross products that neither segment has both ends
 * strictly on one side of the other's line. TLineF stores a point and a slope and answers Y for X
 * or X for Y.
 */
#include "qx2base/routines/CMGeometry.h"

#include <algorithm>
#include <stdexcept>

TPointF TPointF::Add(const TPointF& A, const TPointF& B) { return {A.X + B.X, A.Y + B.Y}; }

TPointF TPointF::Substract(const TPointF& A, const TPointF& B) { return {A.X - B.X, A.Y - B.Y}; }

double TPointF::CrossProduct(const TPointF& A, const TPointF& B) { return A.X * B.Y - A.Y * B.X; }

double TPointF::CrossProductEx(const TPointF& A, const TPointF& B, const TPointF& O) {
  return (A.X - O.X) * (B.Y - O.Y) - (A.Y - O.Y) * (B.X - O.X);
}

int32_t TPointF::TurnDirection(const TPointF& P1, const TPointF& P2, const TPointF& P3) {
  // Example: P1 (0,0), P2 (1,0) and P3 (1,1) give 1*0 - 1*1 = -1, so the answer is -1.
  const double c = CrossProductEx(P3, P2, P1);
  return c > 0 ? 1 : (c < 0 ? -1 : 0);
}

bool TPointF::PtInLine(const TPointF& A, const TPointF& B, const TPointF& P) {
  if (CrossProductEx(P, B, A) != 0) return false;
  // For a collinear P, a positive product means A and B lie on the same side of P, so P is outside
  // the segment; zero allows an end point.
  if ((A.X - P.X) * (B.X - P.X) > 0) return false;
  if ((A.Y - P.Y) * (B.Y - P.Y) > 0) return false;
  return true;
}

bool TPointF::IsIntersectant(const TPointF& P1, const TPointF& P2, const TPointF& P3, const TPointF& P4) {
  const TRectF overlap = TRectF::Intersect(TRectF::MakeRect(P1, P2), TRectF::MakeRect(P3, P4));
  if (TRectF::IsEmpty(overlap)) return false;
  // P3 and P4 must not lie strictly on one side of the line P1-P2, and P1 and
  // P2 not strictly on one side of the line P3-P4.
  const bool straddles12 = CrossProductEx(P3, P2, P1) * CrossProductEx(P2, P4, P1) >= 0;
  // For P1 (0,0), P2 (2,2), P3 (0,2) and P4 (2,0), both factors here are 4 and both above are -4,
  // so both products are 16 and the segments meet.
  const bool straddles34 = CrossProductEx(P1, P4, P3) * CrossProductEx(P4, P2, P3) >= 0;
  return straddles12 && straddles34;
}

TRectF TRectF::MakeRect(const TPointF& P1, const TPointF& P2) {
  return {std::min(P1.X, P2.X), std::min(P1.Y, P2.Y), std::max(P1.X, P2.X), std::max(P1.Y, P2.Y)};
}

bool TRectF::IsEmpty(const TRectF& R) { return !(R.Right > R.Left && R.Bottom > R.Top); }

TRectF TRectF::Intersect(const TRectF& A, const TRectF& B) {
  TRectF r = A;
  if (B.Left > A.Left) r.Left = B.Left;
  if (B.Top > A.Top) r.Top = B.Top;
  if (B.Right < A.Right) r.Right = B.Right;
  if (B.Bottom < A.Bottom) r.Bottom = B.Bottom;
  // Each side of A is clamped inward to B; disjoint boxes give a crossed result, such as Left 5
  // with Right 3, which collapses to all zero.
  return IsEmpty(r) ? TRectF() : r;
}

TRectF TRectF::Union(const TRectF& A, const TRectF& B) {
  TRectF r = A;
  if (!IsEmpty(B)) {
    r.Left = std::min(A.Left, B.Left);
    r.Top = std::min(A.Top, B.Top);
    r.Right = std::max(A.Right, B.Right);
    r.Bottom = std::max(A.Bottom, B.Bottom);
  }
  return IsEmpty(r) ? TRectF() : r;
}

TLineF::TLineF(const RPointF& P, double slope, TSlopeType slopeType) { ResetLine(P, slope, slopeType); }

TLineF::TLineF(const RPointF& P1, const RPointF& P2) { ResetLine(P1, P2); }

void TLineF::ResetLine(const TLineF& Src) { *this = Src; }

void TLineF::ResetLine(const RPointF& P, double slope, TSlopeType slopeType) {
  Point1 = P;
  Point2 = P;
  SlopeType = slopeType;
  // A slope given with a horizontal or vertical type is stored as 0, and Point2 equals Point1.
  Slope = slopeType == stInclined ? slope : 0;
}

void TLineF::ResetLine(const RPointF& P1, const RPointF& P2) {
  if (P1.X == P2.X && P1.Y == P2.Y) throw std::invalid_argument("错误的直线参数");
  Point1 = P1;
  Point2 = P2;
  if (P1.X == P2.X) {
    SlopeType = stHorizontal;
    Slope = 0;
  } else if (P1.Y == P2.Y) {
    SlopeType = stVertical;
    Slope = 0;
  } else {
    SlopeType = stInclined;
    // Example: (1,1) and (3,5) give (1-5)/(1-3) = 2.
    Slope = (P1.Y - P2.Y) / (P1.X - P2.X);
  }
}

double TLineF::YofX(double X) const { return SlopeType == stInclined ? Point1.Y + (X - Point1.X) * Slope : Point1.Y; }

double TLineF::XofY(double Y) const {
  if (SlopeType != stInclined) return Point1.X;
  if (Slope == 0) throw std::domain_error("floating-point division by zero");
  return Point1.X + (Y - Point1.Y) / Slope;
}
