/*
 * Keeps a line's type and rate in step with its two points. The single setters and the two-point
 * SetRate forms store values and then call UpdateRate, while the slope form sets type and rate
 * directly and derives an end point. Lookups use the rate only for an inclined line.
 */
#include "qx2base/routines/un_Linear.h"

#include <cmath>

namespace {

void storeAndUpdate(TLinear& line, double& field, double value) {
  if (field == value) return;
  field = value;
  line.UpdateRate();
}

int32_t roundHalfEven(double value) { return static_cast<int32_t>(std::lrint(value)); }

}  // namespace

void TLinear::SetBaseX(double value) { storeAndUpdate(*this, BaseX, value); }
void TLinear::SetBaseY(double value) { storeAndUpdate(*this, BaseY, value); }
void TLinear::SetEndX(double value) { storeAndUpdate(*this, EndX, value); }
void TLinear::SetEndY(double value) { storeAndUpdate(*this, EndY, value); }

void TLinear::SetRate(double baseX, double endX, double baseY, double endY) {
  BaseX = baseX;
  EndX = endX;
  BaseY = baseY;
  EndY = endY;
  UpdateRate();
}

void TLinear::SetRate(double v1, double v2, bool isX) {
  if (isX) {
    BaseX = v1;
    EndX = v2;
  } else {
    BaseY = v1;
    EndY = v2;
  }
  UpdateRate();
}

void TLinear::SetRate(double baseX, double baseY, double rate) {
  BaseX = baseX;
  BaseY = baseY;
  Rate = rate;
  // The end point lies at twice baseX, so baseX 10, baseY 5 and rate 2 give (20, 25), whose slope
  // (25 - 5) / (20 - 10) is 2 again.
  EndX = 2 * baseX;
  if (rate == 0) {
    LinearType = lnHorizontal;
    EndY = baseY;
  } else {
    LinearType = lnInclined;
    EndY = baseY + rate * baseX;
  }
}

void TLinear::SetRate(const TLinear& src) { *this = src; }

void TLinear::UpdateRate() {
  // Equal X values are tested first, so two identical points make the line vertical rather than
  // horizontal.
  if (BaseX == EndX) {
    LinearType = lnVertical;
  } else if (BaseY == EndY) {
    LinearType = lnHorizontal;
    Rate = 0;
  } else {
    LinearType = lnInclined;
    Rate = (EndY - BaseY) / (EndX - BaseX);
  }
}

double TLinear::LineValue(double X) const {
  switch (LinearType) {
    case lnHorizontal:
      return BaseY;
    case lnVertical:
      // A vertical line answers its own X whatever X is asked.
      return BaseX;
    case lnInclined:
      break;
  }
  return (X - BaseX) * Rate + BaseY;
}

double TLinear::LineRValue(double Y) const {
  switch (LinearType) {
    case lnHorizontal:
      return BaseY;
    case lnVertical:
      return BaseX;
    case lnInclined:
      break;
  }
  return (Y - BaseY) / Rate + BaseX;
}

int32_t TLinear::LineValueInt(double X) const { return roundHalfEven(LineValue(X)); }

int32_t TLinear::LineRValueInt(double Y) const { return roundHalfEven(LineRValue(Y)); }
