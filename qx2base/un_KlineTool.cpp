/*
 * Builds the candlestick mappers on the base mappers. The logarithmic mapper keeps the bounds
 * after any replacement for reporting and gives their decimal logarithms to initLinear, so
 * rounding and slope handling stay in the base class. The date mapper lets initDates split the
 * pixels into equal shares per date, then fixes one bar width for all shares; barOf lays each bar
 * from its share's left edge.
 */
#include "qx2base/un_KlineTool.h"

#include <cmath>

// ---- logarithmic value mapper ----

HRESULT TKlineLogarithmicValuePosMapper::InitMap(float MinValue, float MaxValue, int32_t MinPos, int32_t MaxPos) {
  return safeCall([&] {
    // A maximum that is not positive, NaN included, collapses both bounds to kSmallestValue, a
    // single-value range; otherwise only a bad minimum is replaced.
    if (!(MaxValue > 0)) {
      MinValue = kSmallestValue;
      MaxValue = kSmallestValue;
    } else if (!(MinValue > 0)) {
      MinValue = kSmallestValue;
    }
    RawMinValue = MinValue;
    RawMaxValue = MaxValue;
    initLinear(float(std::log10(MinValue)), float(std::log10(MaxValue)), MinPos, MaxPos);
  });
}

HRESULT TKlineLogarithmicValuePosMapper::GetPos(float Value, int32_t* Result) {
  return safeCall([&] {
    *Result = Value > 0 ? linearPos(float(std::log10(Value))) : minPos();
  });
}

HRESULT TKlineLogarithmicValuePosMapper::GetValue(int32_t Pos, float* Result) {
  return safeCall([&] { *Result = float(std::pow(10.0, double(linearValue(Pos)))); });
}

HRESULT TKlineLogarithmicValuePosMapper::Get_MinValue(float* Result) {
  return safeCall([&] { *Result = RawMinValue; });
}

HRESULT TKlineLogarithmicValuePosMapper::Get_MaxValue(float* Result) {
  return safeCall([&] { *Result = RawMaxValue; });
}

// ---- K-line date mapper ----

HRESULT Tqx2KlineDatePosMapper::InitMap(int32_t DateCount, int32_t StartPos, int32_t EndPos) {
  return safeCall([&] {
    int64_t width = 1;
    if (DateCount != 0) {
      // Share width with 64-bit arithmetic so wide ranges do not overflow, e.g. 10 dates over
      // 0..99 give 100 / 10 = 10, minus 2 = 8-pixel bars; a share of 3 gives 2, a share of 1 gives
      // 0 and so 1.
      width = (int64_t{EndPos} - StartPos + 1) / DateCount;
      width -= width > 4 ? 2 : 1;
      if (width <= 0) width = 1;
    }
    initDates(DateCount, StartPos, EndPos);
    BarWidth = int32_t(width);
  });
}

Tqx2KlineDatePosMapper::Bar Tqx2KlineDatePosMapper::barOf(int32_t dateIndex) const {
  const int32_t from = innerPos(float(dateIndex));
  return {from, int32_t(int64_t{from} + BarWidth - 1)};
}

HRESULT Tqx2KlineDatePosMapper::GetPos(int32_t DateIndex, int32_t* Result) {
  return safeCall([&] {
    const Bar bar = barOf(DateIndex);
    *Result = int32_t((int64_t{bar.from} + bar.to + 1) / 2);
  });
}

HRESULT Tqx2KlineDatePosMapper::GetDateRange(int32_t DateIndex, int32_t* FromPos, int32_t* ToPos) {
  return safeCall([&] {
    const Bar bar = barOf(DateIndex);
    *FromPos = bar.from;
    *ToPos = bar.to;
  });
}
