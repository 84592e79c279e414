/*
 * Implements the K-line chart objects: value and date mappers that turn data into pixel positions,
 * a simple canvas drawing in rising or falling colours, a K-line list built from a quote
 * enumeration, a value list with validity flags, and drawers for candles, bars and lines. Drawers
 * read data through the interfaces, and when no mapper is given they build linear value and bar
 * date mappers from the canvas rectangle. They call the canvas once per wick, body or segment.
 * Method bodies run inside safeCall, and check turns a failed HRESULT from a callee into a raised
 * error.
 */
#include "qx2base/chart/un_KlineTool.h"

#include "platform/ui/canvas.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

// ---- logarithmic value mapper ----

HRESULT TKlineLogarithmicValuePosMapper::InitMap(float MinValue, float MaxValue, int32_t MinPos, int32_t MaxPos) {
  return safeCall([&] {
    // A MaxValue not above 0 (or NaN) collapses both ends to kSmallestValue. A MinValue not above
    // 0 is raised to kSmallestValue, since log10 needs positive input.
    if (!(MaxValue > 0)) {
      MinValue = kSmallestValue;
      MaxValue = kSmallestValue;
    } else if (!(MinValue > 0)) {
      MinValue = kSmallestValue;
    }
    // The clamped ends are kept for Get_MinValue and Get_MaxValue, while the linear part works on
    // their base-10 logarithms.
    RawMinValue = MinValue;
    RawMaxValue = MaxValue;
    initLinear(float(std::log10(MinValue)), float(std::log10(MaxValue)), MinPos, MaxPos);
  });
}

HRESULT TKlineLogarithmicValuePosMapper::GetPos(float Value, int32_t* Result) {
  // Values not above 0 have no logarithm and are placed at the minimum position.
  return safeCall([&] { *Result = Value > 0 ? linearPos(float(std::log10(Value))) : minPos(); });
}

HRESULT TKlineLogarithmicValuePosMapper::GetValue(int32_t Pos, float* Result) {
  // The inverse of GetPos: the linear value at Pos is used as an exponent of 10.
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
      // The bar width leaves a gap between dates. 500 pixels for 50 dates gives 10, less 2, for 8;
      // 200 dates give 2, less 1, for 1. The width is at least 1, and with no dates it stays 1.
      // The sum is done in 64 bits so wide ranges cannot overflow.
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
  // A bar starts at the date's inner position and spans BarWidth pixels: from 100 with width 8, to
  // is 107.
  return {from, int32_t(int64_t{from} + BarWidth - 1)};
}

HRESULT Tqx2KlineDatePosMapper::GetPos(int32_t DateIndex, int32_t* Result) {
  return safeCall([&] {
    // The middle of the bar, rounded up: (100 + 107 + 1) / 2 = 104.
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

// ---- simple canvas ----

namespace {

using qxcom::check;

bool isTrue(VARIANT_BOOL value) { return value != VARIANT_FALSE; }

VARIANT_BOOL toVariantBool(bool value) { return value ? VARIANT_TRUE : VARIANT_FALSE; }

[[noreturn]] void invalidIndex(int32_t index) {
  throw qxcom::OleError(E_INVALIDARG, u"索引越界：" + qxcom::utf8ToUtf16(std::to_string(index)));
}

template <class T>
HRESULT answer(T* result, T value) {
  // A null out pointer answers E_POINTER without raising, so getters built on this need no
  // safeCall.
  if (!result) return E_POINTER;
  *result = value;
  return S_OK;
}

template <class T>
void handOut(const qxcom::ComPtr<T>& object, T** result) {
  // A copy of the held pointer is detached into the out parameter, so the drawer keeps its own
  // hold on the object.
  if (!result) throw qxcom::OleError(E_POINTER);
  *result = qxcom::ComPtr<T>(object).detach();
}

struct PosRange {
  int32_t from;
  int32_t to;
};

PosRange dateRange(Iqx2DatePosMapper& mapper, int32_t index) {
  PosRange range{};
  check(mapper.GetDateRange(index, &range.from, &range.to));
  // Mappers may report a range in either direction, and callers rely on from <= to.
  if (range.from > range.to) std::swap(range.from, range.to);
  return range;
}

int32_t valuePos(Iqx2ValuePosMapper& mapper, float value) {
  int32_t pos = 0;
  check(mapper.GetPos(value, &pos));
  return pos;
}

int32_t datePos(Iqx2DatePosMapper& mapper, int32_t index) {
  int32_t pos = 0;
  check(mapper.GetPos(index, &pos));
  return pos;
}

struct CanvasRect {
  int32_t left, top, width, height;
};

CanvasRect canvasRect(Iqx2KlineSimpleCanvas& canvas) {
  CanvasRect r{};
  check(canvas.Get_Left(&r.left));
  check(canvas.Get_Top(&r.top));
  check(canvas.Get_Width(&r.width));
  check(canvas.Get_Height(&r.height));
  return r;
}

qxcom::ComPtr<Iqx2ValuePosMapper> linearMapper(float min, float max, const CanvasRect& r) {
  qxcom::ComPtr<Iqx2ValuePosMapper> mapper(new Tqx2baseValuePosMapper);
  // The minimum value maps to the rectangle's bottom and the maximum to its top, because screen y
  // grows downward.
  check(mapper->InitMap(min, max, r.top + r.height, r.top));
  return mapper;
}

qxcom::ComPtr<Iqx2DatePosMapper> barMapper(int32_t count, const CanvasRect& r) {
  qxcom::ComPtr<Iqx2DatePosMapper> mapper(new Tqx2KlineDatePosMapper);
  check(mapper->InitMap(count, r.left, r.left + r.width));
  return mapper;
}

}  // namespace

Tqx2KlineSimpleCanvas::Tqx2KlineSimpleCanvas(qxui::Canvas& Canvas, const TRect& Rect) : Canvas(Canvas), Rect(Rect) {}

namespace {

// A one-pixel solid pen that copies its colour: its line covers exactly the
// pixels a fill of the same colour would.
bool plainThinPen(const qxui::Pen& pen) {
  return pen.style == qxui::PenStyle::Solid && pen.width <= 1 && pen.mode == qxui::PenMode::Copy;
}

// The pixels of a line along one axis from (X1, Y1) to (X2, Y2), the end
// point left out; empty for a line of no length.
QRect axisLinePixels(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  // For example, (5, 10) to (5, 20) gives rows 10 to 19 at column 5, and (5, 20) to (5, 10) gives
  // rows 11 to 20. In both cases the end point is left out, as a line drawn to it would leave it
  // out.
  const int32_t dx = X2 - X1, dy = Y2 - Y1;
  if (dx == 0 && dy == 0) return {};
  const int32_t left = dx >= 0 ? X1 : X2 + 1;
  const int32_t top = dy >= 0 ? Y1 : Y2 + 1;
  return {left, top, std::max(std::abs(dx), 1), std::max(std::abs(dy), 1)};
}

// One opaque fill, without a brush object per call.
void fillPixels(qxui::Canvas& Canvas, const QRect& Pixels, qxui::TColor Color) {
  if (Pixels.isEmpty()) return;
  QPainter& painter = Canvas.painter();
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter.fillRect(Pixels, qxui::toQColor(Color));
}

}  // namespace

HRESULT Tqx2KlineSimpleCanvas::DrawLine(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, VARIANT_BOOL Rising) {
  return safeCall([&] {
    Canvas.pen.color = isTrue(Rising) ? RisingColor : FallingColor;
    // A candle's wick is upright: a fill instead of a pixel walk.
    if ((X1 == X2 || Y1 == Y2) && plainThinPen(Canvas.pen)) {
      // The pen position ends at the end point, where LineTo would have left it.
      Canvas.MoveTo(X2, Y2);
      fillPixels(Canvas, axisLinePixels(X1, Y1, X2, Y2), Canvas.pen.color);
      return;
    }
    Canvas.MoveTo(X1, Y1);
    Canvas.LineTo(X2, Y2);
  });
}

HRESULT Tqx2KlineSimpleCanvas::DrawRect(int32_t X, int32_t Y, int32_t Width, int32_t Height, VARIANT_BOOL Rising) {
  return safeCall([&] {
    const qxui::TColor color = isTrue(Rising) ? RisingColor : FallingColor;
    Canvas.pen.color = color;
    Canvas.brush.color = color;
    // The rectangle from (X, Y) to (X + Width, Y + Height) is filled as |Width| by |Height| pixels
    // from its smaller corner. For example, Width -4 from X 10 covers columns 6 to 9.
    if (Canvas.brush.style == qxui::BrushStyle::Solid && plainThinPen(Canvas.pen)) {
      // Pen and brush of one colour cover exactly the filled pixels: one fill does.
      fillPixels(
          Canvas,
          QRect(QPoint(std::min(X, X + Width), std::min(Y, Y + Height)), QSize(std::abs(Width), std::abs(Height))),
          color);
      return;
    }
    Canvas.Rectangle(X, Y, X + Width, Y + Height);
  });
}

HRESULT Tqx2KlineSimpleCanvas::Get_Left(int32_t* Result) { return answer(Result, Rect.Left); }
HRESULT Tqx2KlineSimpleCanvas::Get_Top(int32_t* Result) { return answer(Result, Rect.Top); }
HRESULT Tqx2KlineSimpleCanvas::Get_Height(int32_t* Result) { return answer(Result, Rect.Bottom - Rect.Top); }
HRESULT Tqx2KlineSimpleCanvas::Get_Width(int32_t* Result) { return answer(Result, Rect.Right - Rect.Left); }
HRESULT Tqx2KlineSimpleCanvas::Get_RisingColor(int32_t* Result) { return answer(Result, RisingColor); }
HRESULT Tqx2KlineSimpleCanvas::Get_FallingColor(int32_t* Result) { return answer(Result, FallingColor); }

HRESULT Tqx2KlineSimpleCanvas::Set_RisingColor(int32_t Value) {
  RisingColor = Value;
  return S_OK;
}

HRESULT Tqx2KlineSimpleCanvas::Set_FallingColor(int32_t Value) {
  FallingColor = Value;
  return S_OK;
}

// ---- K-line data ----

Tqx2KlineDataEnum::Tqx2KlineDataEnum(IQuoteEnum* QuoteEnum, int32_t Count) {
  // Every slot starts with Date -1, which drawBars skips, so slots the records cannot fill stay
  // blank at the front.
  Items.assign(size_t(std::max(Count, 0)), Tqx2KlineData{-1, 0, 0, 0, 0, 0});
  if (!QuoteEnum) return;
  int32_t record = 0;
  check(QuoteEnum->Get_Count(&record));
  // Starts at the newest record; with no records, record is -1 and the fill loop never runs.
  --record;
  // Steps back to the nearest trading day at or before record; record 0 is taken untested.
  auto skipPauses = [&] {
    for (;;) {
      if (record <= 0) return;
      int32_t state = 0;
      check(QuoteEnum->Get_StateAt(record, &state));
      if (IsTradeDay(state)) return;
      --record;
    }
  };
  skipPauses();
  bool first = true;
  // Fills from the last slot backwards with ever older trading days. With Count 3 and records 0 to
  // 4, where record 3 is a pause: slot 2 gets record 4, slot 1 gets record 2, and slot 0 gets
  // record 1.
  for (size_t slot = Items.size(); slot-- > 0 && record >= 0;) {
    Tqx2KlineData& item = Items[slot];
    check(QuoteEnum->Get_DateAt(record, &item.Date));
    check(QuoteEnum->Get_OpenAt(record, &item.Open));
    check(QuoteEnum->Get_HighAt(record, &item.High));
    check(QuoteEnum->Get_LowAt(record, &item.Low));
    check(QuoteEnum->Get_CloseAt(record, &item.Close));
    check(QuoteEnum->Get_LastCloseAt(record, &item.LastClose));
    // Min and Max are seeded from the first filled item and then widened; when no item is filled,
    // they are not set here.
    if (first) {
      Min = item.Low;
      Max = item.High;
      first = false;
    }
    Min = std::min(Min, item.Low);
    Max = std::max(Max, item.High);
    --record;
    skipPauses();
  }
}

HRESULT Tqx2KlineDataEnum::Get_Count(int32_t* Result) { return answer(Result, int32_t(Items.size())); }

HRESULT Tqx2KlineDataEnum::Get_Item(int32_t Index, Tqx2KlineData* Item) {
  return safeCall([&] {
    if (Index < 0 || size_t(Index) >= Items.size()) invalidIndex(Index);
    *Item = Items[size_t(Index)];
  });
}

HRESULT Tqx2KlineDataEnum::Get_Min(float* Result) { return answer(Result, Min); }
HRESULT Tqx2KlineDataEnum::Get_Max(float* Result) { return answer(Result, Max); }

// ---- candle drawer ----

HRESULT Tqx2KlineDrawer::DrawKline(Iqx2KlineSimpleCanvas* Canvas, Iqx2KlineDataEnum* Data) {
  return safeCall([&]() -> HRESULT {
    int32_t count = 0;
    float min = 0, max = 0;
    check(Data->Get_Count(&count));
    check(Data->Get_Min(&min));
    check(Data->Get_Max(&max));
    // An empty list, or one whose range is 0 to 0, draws nothing and succeeds.
    if (count <= 0 || (min == 0 && max == 0)) return S_OK;
    return DrawKlineEx(Canvas, Data, nullptr, nullptr, nullptr);
  });
}

HRESULT Tqx2KlineDrawer::DrawKlineEx(Iqx2KlineSimpleCanvas* Canvas, Iqx2KlineDataEnum* Data,
                                     Iqx2ValuePosMapper* ValueMapper, Iqx2DatePosMapper* DateMapper,
                                     Iqx2KlineDrawEvent* Event) {
  return safeCall([&] {
    // The arguments are stored so that the event callbacks, which are handed this drawer, can read
    // them through the Get_ accessors while drawing.
    KlineCanvas = qxcom::ComPtr<Iqx2KlineSimpleCanvas>(Canvas);
    KlineData = qxcom::ComPtr<Iqx2KlineDataEnum>(Data);
    ValuePosMapper = qxcom::ComPtr<Iqx2ValuePosMapper>(ValueMapper);
    DatePosMapper = qxcom::ComPtr<Iqx2DatePosMapper>(DateMapper);
    const CanvasRect r = canvasRect(*Canvas);
    if (!ValuePosMapper) {
      float min = 0, max = 0;
      check(Data->Get_Min(&min));
      check(Data->Get_Max(&max));
      ValuePosMapper = linearMapper(min, max, r);
    }
    if (!DatePosMapper) {
      int32_t count = 0;
      check(Data->Get_Count(&count));
      DatePosMapper = barMapper(count, r);
    }
    drawBars(Event);
    // Emptied only after a complete drawing: a failure leaves them for inspection.
    KlineCanvas.reset();
    KlineData.reset();
    ValuePosMapper.reset();
    DatePosMapper.reset();
  });
}

void Tqx2KlineDrawer::drawBars(Iqx2KlineDrawEvent* Event) {
  Iqx2KlineSimpleCanvas& canvas = *KlineCanvas;
  Iqx2ValuePosMapper& values = *ValuePosMapper;
  Iqx2DatePosMapper& dates = *DatePosMapper;
  if (Event) check(Event->DoBeforeDraw(this));
  int32_t count = 0;
  check(KlineData->Get_Count(&count));
  for (int32_t i = 0; i < count; ++i) {
    Tqx2KlineData bar{};
    check(KlineData->Get_Item(i, &bar));
    // Blank slots (Date -1 or 0) are skipped and raise no events.
    if (bar.Date <= 0) continue;
    // A bar is rising when it opens below its close; when open equals close, it is rising if close
    // is above the previous close. For example, open 10, close 10 and last close 9.5 is rising.
    const bool rising = bar.Open != bar.Close ? bar.Open < bar.Close : bar.Close > bar.LastClose;
    const VARIANT_BOOL flag = toVariantBool(rising);
    if (Event) check(Event->DoBeforeDrawItem(this, i, flag));
    const int32_t x = datePos(dates, i);
    // The wick runs from the high's position to the low's position at the bar's middle.
    check(canvas.DrawLine(x, valuePos(values, bar.High), x, valuePos(values, bar.Low), flag));
    const PosRange body = dateRange(dates, i);
    int32_t upper = valuePos(values, bar.Open);
    int32_t lower = valuePos(values, bar.Close);
    // Sorted so the body height is positive; the + 1 makes both end rows inclusive.
    if (upper > lower) std::swap(upper, lower);
    check(canvas.DrawRect(body.from, upper, body.to - body.from + 1, lower - upper + 1, flag));
    if (Event) check(Event->DoAfterDrawItem(this, i, flag));
  }
  if (Event) check(Event->DoAfterDraw(this));
}

HRESULT Tqx2KlineDrawer::Get_KlineCanvas(Iqx2KlineSimpleCanvas** Result) {
  return safeCall([&] { handOut(KlineCanvas, Result); });
}
HRESULT Tqx2KlineDrawer::Get_KlineData(Iqx2KlineDataEnum** Result) {
  return safeCall([&] { handOut(KlineData, Result); });
}
HRESULT Tqx2KlineDrawer::Get_DatePosMapper(Iqx2DatePosMapper** Result) {
  return safeCall([&] { handOut(DatePosMapper, Result); });
}
HRESULT Tqx2KlineDrawer::Get_ValuePosMapper(Iqx2ValuePosMapper** Result) {
  return safeCall([&] { handOut(ValuePosMapper, Result); });
}

// ---- value list ----

Tqx2ValueEnumImpl::Tqx2ValueEnumImpl(const Tqx2Values& Source, int32_t Start) {
  // Start is clamped into the list: with 10 values, Start -3 keeps all of them and Start 12 keeps
  // none.
  const size_t first = size_t(std::clamp<int64_t>(Start, 0, int64_t(Source.size())));
  Values.assign(Source.begin() + ptrdiff_t(first), Source.end());
  Flags.assign(Values.size(), 1);
  ValidCount = int32_t(Values.size());
  if (!Values.empty()) {
    const auto [lowest, highest] = std::minmax_element(Values.begin(), Values.end());
    Min = *lowest;
    Max = *highest;
  }
}

void Tqx2ValueEnumImpl::checkIndex(int32_t Index) const {
  if (Index < 0 || size_t(Index) >= Values.size()) invalidIndex(Index);
}

HRESULT Tqx2ValueEnumImpl::Get_Count(int32_t* Result) { return answer(Result, int32_t(Values.size())); }
HRESULT Tqx2ValueEnumImpl::Get_Min(float* Result) { return answer(Result, Min); }
HRESULT Tqx2ValueEnumImpl::Get_Max(float* Result) { return answer(Result, Max); }

HRESULT Tqx2ValueEnumImpl::Get_Item(int32_t Index, float* Result) {
  return safeCall([&] {
    checkIndex(Index);
    *Result = Values[size_t(Index)];
  });
}

HRESULT Tqx2ValueEnumImpl::Get_Valid(int32_t Index, VARIANT_BOOL* Result) {
  // Out-of-range indices are reported as invalid rather than raised.
  return answer(Result, toVariantBool(Index >= 0 && size_t(Index) < Flags.size() && Flags[size_t(Index)] == 1));
}

HRESULT Tqx2ValueEnumImpl::Get_Empty(VARIANT_BOOL* Result) { return answer(Result, toVariantBool(ValidCount == 0)); }

HRESULT Tqx2ValueEnumImpl::InitValues(int32_t Count, VARIANT_BOOL AllValid, float Value) {
  return safeCall([&] {
    const size_t count = size_t(std::max(Count, 0));
    if (isTrue(AllValid)) {
      // Every slot is set to Value and marked valid, so Value is both Min and Max.
      Values.assign(count, Value);
      Flags.assign(count, 1);
      ValidCount = int32_t(count);
      Min = Max = Value;
    } else {
      // Existing values keep their places, new ones are 0, and all are marked invalid; Min and Max
      // are left as they were.
      Values.resize(count, 0.0f);
      Flags.assign(count, 0);
      ValidCount = 0;
    }
  });
}

HRESULT Tqx2ValueEnumImpl::Setqx2Value(int32_t Index, float Value) {
  return safeCall([&] {
    checkIndex(Index);
    // Counted only when the slot turns valid, so setting the same slot twice counts it once.
    if (Flags[size_t(Index)] == 0) ++ValidCount;
    Flags[size_t(Index)] = 1;
    Values[size_t(Index)] = Value;
    // Min and Max only widen; overwriting a slot never narrows them.
    if (Value < Min)
      Min = Value;
    else if (Value > Max)
      Max = Value;
  });
}

HRESULT Tqx2ValueEnumImpl::GetMinMax(int32_t FromIndex, int32_t ToIndex, float* MinOut, float* MaxOut,
                                     VARIANT_BOOL* Found) {
  return safeCall([&] {
    *Found = VARIANT_FALSE;
    // The range is clamped to the list. When ToIndex ends up below FromIndex, nothing is read,
    // Found stays false and both outputs are left untouched.
    FromIndex = std::max(FromIndex, 0);
    ToIndex = std::min<int64_t>(ToIndex, int64_t(Values.size()) - 1);
    for (int32_t i = FromIndex; i <= ToIndex; ++i) {
      if (Flags[size_t(i)] != 1) continue;
      const float v = Values[size_t(i)];
      if (!isTrue(*Found)) {
        *MinOut = *MaxOut = v;
        *Found = VARIANT_TRUE;
      } else if (v < *MinOut) {
        *MinOut = v;
      } else if (v > *MaxOut) {
        *MaxOut = v;
      }
    }
  });
}

// ---- value drawer ----

namespace {

struct ValueSource {
  Iqx2ValueEnum& values;
  int32_t count = 0;
  float min = 0, max = 0;

  // Count, Min and Max are read once, when the source is made.
  explicit ValueSource(Iqx2ValueEnum& v) : values(v) {
    check(values.Get_Count(&count));
    check(values.Get_Min(&min));
    check(values.Get_Max(&max));
  }
  bool valid(int32_t i) const {
    VARIANT_BOOL flag = VARIANT_FALSE;
    check(values.Get_Valid(i, &flag));
    return isTrue(flag);
  }
  float item(int32_t i) const {
    float v = 0;
    check(values.Get_Item(i, &v));
    return v;
  }
};

}  // namespace

HRESULT Tqx2ValueDrawer::DrawBar(Iqx2KlineSimpleCanvas* Canvas, Iqx2ValueEnum* Values, Iqx2ValuePosMapper* ValueMapper,
                                 Iqx2DatePosMapper* DateMapper, int32_t SignedRange) {
  return safeCall([&] {
    const ValueSource source(*Values);
    const CanvasRect r = canvasRect(*Canvas);
    qxcom::ComPtr<Iqx2ValuePosMapper> valueMapper(ValueMapper);
    if (!valueMapper) {
      float low = source.min, high = source.max;
      // Unsigned: the range is stretched to include 0, so [2, 9] becomes [0, 9] and [-7, -1]
      // becomes [-7, 0].
      if (VARIANT_BOOL(SignedRange) == VARIANT_FALSE) {
        if (high < 0)
          high = 0;
        else if (low > 0)
          low = 0;
      } else {
        // Symmetric around 0 by the larger magnitude.
        float a = high;
        // Worked examples: [-3, 5] gives ±5, [-8, 2] gives ±8, and [-3, -1] gives ±3.
        if (high < 0 || (low < 0 && -low > high)) a = -low;
        low = -a;
        high = a;
      }
      valueMapper = linearMapper(low, high, r);
    }
    qxcom::ComPtr<Iqx2DatePosMapper> dateMapper(DateMapper);
    if (!dateMapper) dateMapper = barMapper(source.count, r);
    int32_t base = 0;
    // Each bar runs between this position and its value's position; the + 1 makes both ends
    // inclusive.
    check(valueMapper->Get_MinPos(&base));
    for (int32_t i = 0; i < source.count; ++i) {
      if (!source.valid(i)) continue;
      const float v = source.item(i);
      const int32_t y = valuePos(*valueMapper, v);
      const PosRange bar = dateRange(*dateMapper, i);
      // Non-negative values are flagged rising and negative ones falling.
      check(Canvas->DrawRect(bar.from, std::min(y, base), bar.to - bar.from + 1, std::abs(y - base) + 1,
                             toVariantBool(v >= 0)));
    }
  });
}

HRESULT Tqx2ValueDrawer::DrawLine(Iqx2KlineSimpleCanvas* Canvas, Iqx2ValueEnum* Values, Iqx2ValuePosMapper* ValueMapper,
                                  Iqx2DatePosMapper* DateMapper) {
  return safeCall([&] {
    const ValueSource source(*Values);
    const CanvasRect r = canvasRect(*Canvas);
    qxcom::ComPtr<Iqx2ValuePosMapper> valueMapper(ValueMapper);
    if (!valueMapper) valueMapper = linearMapper(source.min, source.max, r);
    qxcom::ComPtr<Iqx2DatePosMapper> dateMapper(DateMapper);
    if (!dateMapper) dateMapper = barMapper(source.count, r);

    // Run tracks whether the current stretch of valid points has only one point so far or has
    // already drawn a segment.
    enum class Run { None, OnePoint, Drawing } run = Run::None;
    int32_t px = 0, py = 0;
    auto endRun = [&] {
      // A stretch with a single valid point is drawn as a line of no length at that point.
      if (run == Run::OnePoint) check(Canvas->DrawLine(px, py, px, py, VARIANT_FALSE));
      run = Run::None;
    };
    for (int32_t i = 0; i < source.count; ++i) {
      if (!source.valid(i)) {
        // An invalid item breaks the line: the next valid point starts a new stretch instead of
        // joining across the gap.
        endRun();
        continue;
      }
      const int32_t x = datePos(*dateMapper, i);
      const int32_t y = valuePos(*valueMapper, source.item(i));
      if (run == Run::None) {
        run = Run::OnePoint;
      } else {
        // Each segment joins the previous valid point to this one, with the rising flag false.
        check(Canvas->DrawLine(px, py, x, y, VARIANT_FALSE));
        run = Run::Drawing;
      }
      px = x;
      py = y;
    }
    // Ends the final stretch so that a trailing single point is drawn too.
    endRun();
  });
}
