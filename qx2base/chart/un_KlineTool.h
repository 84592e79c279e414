#pragma once

// The candlestick chart's mappers: a logarithmic value axis and a date axis
// whose bars all have the same whole-pixel width.

#include "qx2base/export.h"
#include "qx2base/routines/un_qxPublic.h"

#include <vector>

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

// ---- candlestick drawing ----

namespace qxui {
class Canvas;
}

// A rectangle of a canvas with a rising and a falling colour (0x00BBGGRR).
class QX2BASE_API Tqx2KlineSimpleCanvas final : public TDispatchedObject<Tqx2KlineSimpleCanvas, Iqx2KlineSimpleCanvas> {
 public:
  static constexpr qxcom::InterfaceEntry<Tqx2KlineSimpleCanvas> interfaceTable[] = {
      qxcom::interfaceEntry<Tqx2KlineSimpleCanvas, Iqx2KlineSimpleCanvas>(IID_Iqx2KlineSimpleCanvas)};

  static constexpr int32_t kFallingColor = 0x00FF00;
  static constexpr int32_t kRisingColor = 0x0000FF;

  // The canvas is not owned and must outlive the object.
  Tqx2KlineSimpleCanvas(qxui::Canvas& Canvas, const TRect& Rect);

  // The end point itself is not painted.
  HRESULT DrawLine(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, VARIANT_BOOL Rising) override;
  // Fills X .. X + Width - 1 and Y .. Y + Height - 1 in the chosen colour.
  HRESULT DrawRect(int32_t X, int32_t Y, int32_t Width, int32_t Height, VARIANT_BOOL Rising) override;
  HRESULT Get_Left(int32_t* Result) override;
  HRESULT Get_Top(int32_t* Result) override;
  HRESULT Get_Height(int32_t* Result) override;
  HRESULT Get_Width(int32_t* Result) override;
  HRESULT Get_RisingColor(int32_t* Result) override;
  HRESULT Set_RisingColor(int32_t Value) override;
  HRESULT Get_FallingColor(int32_t* Result) override;
  HRESULT Set_FallingColor(int32_t Value) override;

 private:
  qxui::Canvas& Canvas;
  TRect Rect;
  int32_t FallingColor = kFallingColor;
  int32_t RisingColor = kRisingColor;
};

// The last Count trading-day bars of a quote enumeration, right-aligned: the
// newest trading day is in the last slot; slots without a bar have Date -1.
class QX2BASE_API Tqx2KlineDataEnum final : public TDispatchedObject<Tqx2KlineDataEnum, Iqx2KlineDataEnum> {
 public:
  static constexpr qxcom::InterfaceEntry<Tqx2KlineDataEnum> interfaceTable[] = {
      qxcom::interfaceEntry<Tqx2KlineDataEnum, Iqx2KlineDataEnum>(IID_Iqx2KlineDataEnum)};

  // Reads the records now; a failing enumeration throws qxcom::OleError.
  Tqx2KlineDataEnum(IQuoteEnum* QuoteEnum, int32_t Count);

  HRESULT Get_Count(int32_t* Result) override;
  // E_INVALIDARG outside 0 .. Count - 1.
  HRESULT Get_Item(int32_t Index, Tqx2KlineData* Item) override;
  HRESULT Get_Min(float* Result) override;
  HRESULT Get_Max(float* Result) override;

 private:
  std::vector<Tqx2KlineData> Items;
  float Min = 0;
  float Max = 0;
};

// Draws candles: a wick from High to Low and a filled body from Open to Close,
// in the rising colour when the close is above the open (or, for a flat bar,
// above the previous close), else in the falling colour.
class QX2BASE_API Tqx2KlineDrawer final : public TDispatchedObject<Tqx2KlineDrawer, Iqx2KlineDrawer> {
 public:
  static constexpr qxcom::InterfaceEntry<Tqx2KlineDrawer> interfaceTable[] = {
      qxcom::interfaceEntry<Tqx2KlineDrawer, Iqx2KlineDrawer>(IID_Iqx2KlineDrawer)};

  // Nothing for data without bars or with Min and Max both 0.
  HRESULT DrawKline(Iqx2KlineSimpleCanvas* Canvas, Iqx2KlineDataEnum* Data) override;
  // Missing mappers are made from the data's range and the canvas rectangle.
  // A failure stops the drawing; what was drawn stays.
  HRESULT DrawKlineEx(Iqx2KlineSimpleCanvas* Canvas, Iqx2KlineDataEnum* Data, Iqx2ValuePosMapper* ValueMapper,
                      Iqx2DatePosMapper* DateMapper, Iqx2KlineDrawEvent* Event) override;
  // The objects of the drawing that runs; null otherwise.
  HRESULT Get_KlineCanvas(Iqx2KlineSimpleCanvas** Result) override;
  HRESULT Get_KlineData(Iqx2KlineDataEnum** Result) override;
  HRESULT Get_DatePosMapper(Iqx2DatePosMapper** Result) override;
  HRESULT Get_ValuePosMapper(Iqx2ValuePosMapper** Result) override;

 private:
  void drawBars(Iqx2KlineDrawEvent* Event);

  qxcom::ComPtr<Iqx2KlineSimpleCanvas> KlineCanvas;
  qxcom::ComPtr<Iqx2KlineDataEnum> KlineData;
  qxcom::ComPtr<Iqx2DatePosMapper> DatePosMapper;
  qxcom::ComPtr<Iqx2ValuePosMapper> ValuePosMapper;
};

// 32-bit float values with validity flags and a running minimum and maximum.
class QX2BASE_API Tqx2ValueEnumImpl final : public TDispatchedObject<Tqx2ValueEnumImpl, Iqx2ValueEnum> {
 public:
  static constexpr qxcom::InterfaceEntry<Tqx2ValueEnumImpl> interfaceTable[] = {
      qxcom::interfaceEntry<Tqx2ValueEnumImpl, Iqx2ValueEnum>(IID_Iqx2ValueEnum)};

  Tqx2ValueEnumImpl() = default;
  // Values from Start to the end, all valid.
  Tqx2ValueEnumImpl(const Tqx2Values& Values, int32_t Start);

  HRESULT Get_Count(int32_t* Result) override;
  HRESULT Get_Min(float* Result) override;
  HRESULT Get_Max(float* Result) override;
  // E_INVALIDARG outside 0 .. Count - 1.
  HRESULT Get_Item(int32_t Index, float* Result) override;
  // False outside 0 .. Count - 1.
  HRESULT Get_Valid(int32_t Index, VARIANT_BOOL* Result) override;
  // True when no value is valid.
  HRESULT Get_Empty(VARIANT_BOOL* Result) override;
  // Without AllValid every value becomes invalid and Min and Max keep their values.
  HRESULT InitValues(int32_t Count, VARIANT_BOOL AllValid, float Value) override;
  // E_INVALIDARG outside 0 .. Count - 1. Min and Max only widen: after
  // InitValues without AllValid an old Min of 0 stays below positive values.
  HRESULT Setqx2Value(int32_t Index, float Value) override;
  // The range of the valid values From .. To (clamped); Min and Max are left
  // untouched when none is found.
  HRESULT GetMinMax(int32_t FromIndex, int32_t ToIndex, float* Min, float* Max, VARIANT_BOOL* Found) override;

  int32_t GetValidCount() const { return ValidCount; }

 private:
  void checkIndex(int32_t Index) const;

  std::vector<uint8_t> Flags;
  Tqx2Values Values;
  int32_t ValidCount = 0;
  float Min = 0;
  float Max = 0;
};

// Draws a value list as bars standing on the lower edge of the value range, or
// as a polyline broken at invalid values.
class QX2BASE_API Tqx2ValueDrawer final : public TDispatchedObject<Tqx2ValueDrawer, Iqx2ValueDrawer> {
 public:
  static constexpr qxcom::InterfaceEntry<Tqx2ValueDrawer> interfaceTable[] = {
      qxcom::interfaceEntry<Tqx2ValueDrawer, Iqx2ValueDrawer>(IID_Iqx2ValueDrawer)};

  // Without SignedRange the value range is widened to hold 0; with it the
  // range is symmetric around 0.
  HRESULT DrawBar(Iqx2KlineSimpleCanvas* Canvas, Iqx2ValueEnum* Values, Iqx2ValuePosMapper* ValueMapper,
                  Iqx2DatePosMapper* DateMapper, int32_t SignedRange) override;
  // Lines in the canvas's falling colour.
  HRESULT DrawLine(Iqx2KlineSimpleCanvas* Canvas, Iqx2ValueEnum* Values, Iqx2ValuePosMapper* ValueMapper,
                   Iqx2DatePosMapper* DateMapper) override;
};
