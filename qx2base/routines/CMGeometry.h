#pragma once

// Double-precision points, rectangles and lines with the segment tests the
// drawing code uses. Comparisons of coordinates are exact.

#include "qx2base/export.h"
#include "qx2base/objects/TObject.h"

#include <cstdint>

struct RPointF {
  double X = 0;
  double Y = 0;
};

struct RRectF {
  double Left = 0;
  double Top = 0;
  double Right = 0;
  double Bottom = 0;
};

class QX2BASE_API TPointF : public TObject {
 public:
  double X = 0;
  double Y = 0;

  TPointF() = default;
  TPointF(double x, double y) : X(x), Y(y) {}
  explicit TPointF(const RPointF& p) : X(p.X), Y(p.Y) {}

  static TPointF Add(const TPointF& A, const TPointF& B);
  static TPointF Substract(const TPointF& A, const TPointF& B);
  static double CrossProduct(const TPointF& A, const TPointF& B);
  // The cross product of A and B taken from the origin O.
  static double CrossProductEx(const TPointF& A, const TPointF& B, const TPointF& O);
  // 1, 0 or -1: the sign of CrossProductEx(P3, P2, P1).
  static int32_t TurnDirection(const TPointF& P1, const TPointF& P2, const TPointF& P3);
  // True when P lies on the closed segment A-B.
  static bool PtInLine(const TPointF& A, const TPointF& B, const TPointF& P);
  // True when the segments P1-P2 and P3-P4 meet. Segments whose bounding boxes
  // overlap only in a line (zero width or height) never meet.
  static bool IsIntersectant(const TPointF& P1, const TPointF& P2, const TPointF& P3, const TPointF& P4);
};

class QX2BASE_API TRectF : public TObject {
 public:
  double Left = 0;
  double Top = 0;
  double Right = 0;
  double Bottom = 0;

  TRectF() = default;
  TRectF(double left, double top, double right, double bottom) : Left(left), Top(top), Right(right), Bottom(bottom) {}
  explicit TRectF(const RRectF& r) : Left(r.Left), Top(r.Top), Right(r.Right), Bottom(r.Bottom) {}
  // Left and Top from P1, Right and Bottom from P2, not normalised.
  TRectF(const TPointF& P1, const TPointF& P2) : Left(P1.X), Top(P1.Y), Right(P2.X), Bottom(P2.Y) {}
  TRectF(const RPointF& P1, const RPointF& P2) : Left(P1.X), Top(P1.Y), Right(P2.X), Bottom(P2.Y) {}

  // The rectangle of the two corners, normalised so that Left <= Right and Top <= Bottom.
  static TRectF MakeRect(const TPointF& P1, const TPointF& P2);
  // True unless Right > Left and Bottom > Top.
  static bool IsEmpty(const TRectF& R);
  // The overlap of A and B; all zero when it is empty.
  static TRectF Intersect(const TRectF& A, const TRectF& B);
  // A extended by a non-empty B; all zero when the result is empty. An empty A
  // is not skipped: its coordinates take part.
  static TRectF Union(const TRectF& A, const TRectF& B);
};

enum TSlopeType : uint8_t { stInclined, stHorizontal, stVertical };

// A straight line through Point1 (and Point2). The slope types keep their
// established meaning: two points with the same X give stHorizontal, two with
// the same Y give stVertical.
class QX2BASE_API TLineF {
 public:
  TSlopeType SlopeType = stInclined;
  double Slope = 0;
  RPointF Point1;
  RPointF Point2;

  TLineF() = default;
  TLineF(const RPointF& P, double slope, TSlopeType slopeType);
  // Throws std::invalid_argument("错误的直线参数") when P1 and P2 coincide.
  TLineF(const RPointF& P1, const RPointF& P2);

  void ResetLine(const TLineF& Src);
  void ResetLine(const RPointF& P, double slope, TSlopeType slopeType);
  // Throws std::invalid_argument("错误的直线参数") when P1 and P2 coincide and
  // then leaves the line unchanged.
  void ResetLine(const RPointF& P1, const RPointF& P2);

  double YofX(double X) const;
  // Throws std::domain_error for an inclined line of slope 0.
  double XofY(double Y) const;
};
