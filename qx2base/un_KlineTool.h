#pragma once

// The candlestick chart's mappers: a logarithmic value axis and a date axis
// whose bars all have the same whole-pixel width.

#include "qx2base/export.h"
#include "qx2base/un_qxPublic.h"

// The linear mapping over the decimal logarithm of the value. Bounds that are
// not positive are replaced by 0.00001 (the logarithm needs a positive value);
// the value range reported is the one after that replacement.
class QX2BASE_API TKlineLogarithmicValuePosMapper : public Tqx2baseValuePosMapper {
public:
  static constexpr float kSmallestValue = 0.00001f;

  HRESULT InitMap(float MinValue, float MaxValue, int32_t MinPos, int32_t MaxPos) override;
  // A value that is not positive maps to MinPos.
  HRESULT GetPos(float Value, int32_t* Result) override;
  HRESULT GetValue(int32_t Pos, float* Result) override;
  HRESULT Get_MinValue(float* Result) override;
  HRESULT Get_MaxValue(float* Result) override;

private:
  float RawMinValue = 0;
  float RawMaxValue = 0;
};

// Every date's share gets a bar of BarWidth pixels followed by a gap: share
// width - 2 above 4 pixels, else - 1, at least 1.
class QX2BASE_API Tqx2KlineDatePosMapper : public Tqx2baseDatePosMapper {
public:
  HRESULT InitMap(int32_t DateCount, int32_t StartPos, int32_t EndPos) override;
  // The middle of the bar.
  HRESULT GetPos(int32_t DateIndex, int32_t* Result) override;
  // The bar: from the left edge of the date's share, BarWidth pixels.
  HRESULT GetDateRange(int32_t DateIndex, int32_t* FromPos, int32_t* ToPos) override;

  int32_t GetBarWidth() const { return BarWidth; }

private:
  struct Bar {
    int32_t from;
    int32_t to;
  };
  Bar barOf(int32_t dateIndex) const;

  int32_t BarWidth = 0;
};
