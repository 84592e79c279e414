#pragma once

// TLinear: a straight line through (BaseX, BaseY) and (EndX, EndY), used to map
// one coordinate onto the other (item indexes onto pixels and back).

#include "qx2base/export.h"

#include <cstdint>

enum TLinearType : uint8_t { lnHorizontal, lnVertical, lnInclined };

class QX2BASE_API TLinear {
 public:
  TLinearType GetLinearType() const { return LinearType; }
  double GetRate() const { return Rate; }
  double GetBaseX() const { return BaseX; }
  double GetBaseY() const { return BaseY; }
  double GetEndX() const { return EndX; }
  double GetEndY() const { return EndY; }

  // A new value is stored and the rate recomputed; an equal value changes nothing.
  void SetBaseX(double value);
  void SetBaseY(double value);
  void SetEndX(double value);
  void SetEndY(double value);

  // Note the order: both X values first, then both Y values.
  void SetRate(double baseX, double endX, double baseY, double endY);
  // IsX: sets BaseX and EndX, otherwise BaseY and EndY.
  void SetRate(double v1, double v2, bool isX);
  // The line through (baseX, baseY) with the given slope. The type set here
  // stands as it is (the rate is not recomputed from the points).
  void SetRate(double baseX, double baseY, double rate);
  void SetRate(const TLinear& src);

  // Recomputes the type and the rate from the two points.
  void UpdateRate();

  // Y on the line at X.
  double LineValue(double X) const;
  // X on the line at Y.
  double LineRValue(double Y) const;
  // The same, rounded to the nearest integer (an exact half to the even one).
  int32_t LineValueInt(double X) const;
  int32_t LineRValueInt(double Y) const;

 private:
  TLinearType LinearType = lnHorizontal;
  double Rate = 0;
  double BaseX = 0;
  double BaseY = 0;
  double EndX = 0;
  double EndY = 0;
};
