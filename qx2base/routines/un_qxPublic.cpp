/*
 * Shared helpers of several kinds: day counts from kDayZero converted to and from yyyymmdd
 * integers and to short date text; numbers printed with 万 and 亿 units; the stock IDs of a board
 * and its sub-boards gathered or removed through ISector; arithmetic on left-top-width-height
 * bounds; and two COM mappers. Tqx2baseDatePosMapper holds a Tqx2baseValuePosMapper, created on
 * its first InitMap, that maps the values 0 to the date count onto the pixel span. Each of its
 * calls goes through that inner mapper, so none works before InitMap.
 */
#include "qx2base/routines/un_qxPublic.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using namespace std::chrono;

// Day count 0 is this day and each whole unit one day later, so 1 is the next day; negative counts
// fall before it.
constexpr sys_days kDayZero = sys_days(year(1899) / December / 30);
constexpr sys_days kFirstDay = sys_days(year(1) / January / 1);
constexpr sys_days kLastDay = sys_days(year(9999) / December / 31);

// The calendar day of a day count (its integer part, toward zero).
sys_days decodeDay(TDateTime date) {
  // The accepted range reaches to just under one day beyond each end, so any fraction within the
  // first or last day passes; NaN fails every comparison and is rejected by the negated test.
  const double first = (kFirstDay - kDayZero).count();
  const double last = (kLastDay - kDayZero).count();
  if (!(date > first - 1 && date < last + 1)) {
    throw QxConvertError("date value out of range: " + std::to_string(date));
  }
  // Truncation toward zero takes -1.5 to -1, the day before kDayZero, not to -2.
  return kDayZero + days(static_cast<int32_t>(std::trunc(date)));
}

bool encodeDate(int32_t value, TDateTime& date) {
  if (value <= 0) return false;
  // value / 10000 is the year, the next two digits the month and the last two the day; a month 13,
  // or day 30 of month 2, fails ok() and gives false.
  const year_month_day ymd{year(value / 10000), month(unsigned(value / 100 % 100)), day(unsigned(value % 100))};
  if (!ymd.ok() || ymd.year() < year(1) || ymd.year() > year(9999)) return false;
  date = (sys_days(ymd) - kDayZero).count();
  return true;
}

// Each byte becomes one UTF-16 unit, which gives the right text for ASCII input only.
std::u16string widen(const char* ascii) { return std::u16string(ascii, ascii + std::strlen(ascii)); }

// Fixed-point text of a non-negative finite value, rounding an exact half away
// from zero on the value's 18-digit decimal form, as the platform's number
// formatting did.
std::string formatFixed(double value, int decimals) {
  char buf[40];
  // %.17e yields one digit, a point, 17 digits and an exponent: 18 significant digits, and the
  // point's byte is skipped when they are copied.
  std::snprintf(buf, sizeof buf, "%.17e", std::fabs(value));  // no sign for -0
  std::string digits(1, buf[0]);
  digits.append(buf + 2, 17);
  // The exponent plus one counts the integer digits; 0.05 has exponent -2, so point is -1 and two
  // zeros go in front, making the first digit the ones place.
  int point = std::atoi(std::strchr(buf, 'e') + 1) + 1;  // integer digits
  if (point < 1) {
    digits.insert(0, size_t(1 - point), '0');
    point = 1;
  }
  const size_t keep = size_t(point + decimals);
  if (keep < digits.size()) {
    // Rounding looks only at the digit after the last one kept: 99.996 with 2 decimals keeps 9999,
    // sees 6, and the carry turns each 9 to 0 and prepends 1, giving 100.00.
    const bool up = digits[keep] >= '5';
    digits.resize(keep);
    if (up) {
      ptrdiff_t i = ptrdiff_t(keep) - 1;
      for (; i >= 0 && digits[size_t(i)] == '9'; --i) digits[size_t(i)] = '0';
      if (i < 0) {
        digits.insert(0, 1, '1');
        ++point;
      } else {
        ++digits[size_t(i)];
      }
    }
  } else {
    // Fewer digits than needed are padded with zeros.
    digits.append(keep - digits.size(), '0');
  }
  size_t lead = 0;
  while (lead + 1 < size_t(point) && digits[lead] == '0') ++lead;
  std::string text = digits.substr(lead, size_t(point) - lead);
  if (decimals > 0) text.append(".").append(digits, size_t(point));
  return text;
}

}  // namespace

QxConvertError::~QxConvertError() = default;

bool IsTradeDay(int32_t state) { return state == 0 || state == 2 || state == 4 || state == 5; }

int32_t DateToInt(TDateTime date) {
  const year_month_day ymd{decodeDay(date)};
  return int32_t(ymd.year()) * 10000 + int32_t(unsigned(ymd.month())) * 100 + int32_t(unsigned(ymd.day()));
}

TDateTime IntToDate(int32_t value) {
  TDateTime date;
  if (!encodeDate(value, date)) throw QxConvertError("invalid date: " + std::to_string(value));
  return date;
}

bool TryIntToDate(int32_t value, TDateTime& date) { return encodeDate(value, date); }

TDateTime IntToDateDef(int32_t value, TDateTime defaultDate) {
  TDateTime date;
  return encodeDate(value, date) ? date : defaultDate;
}

std::u16string DateToStringDate(TDateTime date, bool withYear) {
  // weekday c_encoding counts Sunday as 0 and indexes this string from its first character.
  static constexpr char16_t kWeekdays[] = u"日一二三四五六";
  const sys_days day = decodeDay(date);
  const year_month_day ymd{day};
  char buf[32];
  if (withYear) {
    // %.2d pads to at least two digits; the year keeps all of its digits.
    std::snprintf(buf, sizeof buf, "%.2d-%.2d-%.2d", int(ymd.year()), int(unsigned(ymd.month())),
                  int(unsigned(ymd.day())));
  } else {
    std::snprintf(buf, sizeof buf, "%.2d.%.2d", int(unsigned(ymd.month())), int(unsigned(ymd.day())));
  }
  return widen(buf) + kWeekdays[weekday(day).c_encoding()];
}

// The integer goes through IntToDate, so an invalid one throws QxConvertError instead of being
// printed.
std::u16string DateToString(int32_t date, bool withYear) { return DateToStringDate(IntToDate(date), withYear); }

std::u16string FloatToString(double value, int32_t unitStep) {
  if (!std::isfinite(value)) return u"--";
  // The magnitude is printed after a minus sign, so units and decimals follow the same rules as
  // for positive values.
  if (value < 0) return std::u16string(u"-").append(FloatToString(-value, unitStep));
  // Each division by 10000 adds one unit step: 123456789 becomes 1.23456789 after two and prints
  // "1.23亿"; exactly 10000 is not divided.
  while (value > 10000) {
    value /= 10000;
    ++unitStep;
  }
  // Values above 100 keep one decimal and the rest two, so 50000 prints "5.00万".
  std::u16string text = widen(formatFixed(value, value > 100 ? 1 : 2).c_str());
  while (unitStep > 0) {
    // An odd step count spends one step on 万 first, then 亿 takes two at a time, so a count of 3
    // appends 万 then 亿.
    if (unitStep % 2 == 1) {
      text += u'万';
      unitStep -= 1;
    } else {
      text += u'亿';
      unitStep -= 2;
    }
  }
  return text;
}

int32_t ComparePointer(const void* A, const void* B) {
  // The addresses are compared as unsigned integers, answering 1, -1 or 0.
  const auto a = reinterpret_cast<uintptr_t>(A);
  const auto b = reinterpret_cast<uintptr_t>(B);
  return a > b ? 1 : (a < b ? -1 : 0);
}

int32_t VarArrayToDates(const VARIANT& value, Tqx2DateArray& dates) {
  dates.clear();
  // A variant without VT_ARRAY leaves the array empty and answers 0.
  if (!(value.vt & VT_ARRAY)) return 0;
  dates = qxcom::intArray(value.parray);
  return int32_t(dates.size());
}

// ---- boards ----

namespace {

// Depth first: a board's own stock IDs are appended before those of each sub-board in turn, and a
// null sub-board is skipped.
void collectStocks(ISector* sector, TStkIDArray& list, bool withSubSectors) {
  int32_t count = 0;
  qxcom::check(sector->Get_StockIDCount(&count));
  for (int32_t i = 0; i < count; ++i) {
    int32_t id = 0;
    qxcom::check(sector->Get_StockValue(i, &id));
    list.push_back(id);
  }
  if (!withSubSectors) return;
  int32_t subCount = 0;
  qxcom::check(sector->Get_SubSectorCount(&subCount));
  for (int32_t i = 0; i < subCount; ++i) {
    qxcom::ComPtr<ISector> sub;
    qxcom::check(sector->Get_SubSector(i, sub.put()));
    if (sub) collectStocks(sub.get(), list, true);
  }
}

}  // namespace

int32_t GetSectorStocks(ISector* sector, TStkIDArray* list, bool withSubSectors) {
  TStkIDArray temporary;
  // With a null list the IDs go to a local array, so only the count reaches the caller.
  TStkIDArray& ids = list ? *list : temporary;
  ids.clear();
  // A null board leaves the list empty and gives 0.
  if (sector) collectStocks(sector, ids, withSubSectors);
  // IDs are ordered as unsigned numbers, so negative ones come after all positive ones; sorting
  // brings repeats together so unique drops IDs listed under several boards.
  std::sort(ids.begin(), ids.end(), [](int32_t a, int32_t b) { return uint32_t(a) < uint32_t(b); });
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return int32_t(ids.size());
}

// The board must not be null; its sub-boards may be.
void RemoveSectorStock(ISector* sector, int32_t stockID) {
  int32_t count = 0;
  qxcom::check(sector->Get_StockIDCount(&count));
  // Walking from the end means each removal happens above every index still to visit, so every
  // entry equal to the ID is removed, not only the first.
  for (int32_t i = count - 1; i >= 0; --i) {
    int32_t id = 0;
    qxcom::check(sector->Get_StockValue(i, &id));
    if (id == stockID) qxcom::check(sector->RemoveStockAt(i));
  }
  int32_t subCount = 0;
  qxcom::check(sector->Get_SubSectorCount(&subCount));
  for (int32_t i = 0; i < subCount; ++i) {
    qxcom::ComPtr<ISector> sub;
    qxcom::check(sector->Get_SubSector(i, sub.put()));
    if (sub) RemoveSectorStock(sub.get(), stockID);
  }
}

// ---- bounds ----

Tqx2Bounds QX2Bounds(int32_t left, int32_t top, int32_t width, int32_t height) { return {left, top, width, height}; }

Tqx2Bounds OffsetBounds(const Tqx2Bounds& bounds, int32_t dX, int32_t dY) {
  return {bounds.Left + dX, bounds.Top + dY, bounds.Width, bounds.Height};
}

Tqx2Bounds EmptyBounds() { return {0, 0, 0, 0}; }

// Zero or negative width or height counts as empty.
bool IsBoundsEmpty(const Tqx2Bounds& bounds) { return bounds.Width <= 0 || bounds.Height <= 0; }

bool IsEqualBounds(const Tqx2Bounds& a, const Tqx2Bounds& b) {
  return a.Left == b.Left && a.Top == b.Top && a.Width == b.Width && a.Height == b.Height;
}

// a (0, 0, 100, 50) and b (30, 20, 100, 100) give (30, 20, 70, 30); bounds that do not overlap end
// with a width or height of 0 or less and come back as EmptyBounds.
Tqx2Bounds InterSectBounds(const Tqx2Bounds& a, const Tqx2Bounds& b) {
  if (IsBoundsEmpty(a) || IsBoundsEmpty(b)) return EmptyBounds();
  Tqx2Bounds r = a;
  if (b.Left > r.Left) {
    r.Width -= b.Left - r.Left;
    r.Left = b.Left;
  }
  if (b.Top > r.Top) {
    r.Height -= b.Top - r.Top;
    r.Top = b.Top;
  }
  if (b.Top + b.Height < r.Top + r.Height) r.Height = b.Top + b.Height - r.Top;
  if (b.Left + b.Width < r.Left + r.Width) r.Width = b.Left + b.Width - r.Left;
  return IsBoundsEmpty(r) ? EmptyBounds() : r;
}

Tqx2Bounds UnionBounds(const Tqx2Bounds& a, const Tqx2Bounds& b) {
  // An empty operand is ignored, however far from the other it lies.
  if (IsBoundsEmpty(a)) return b;
  if (IsBoundsEmpty(b)) return a;
  const int32_t right = std::max(a.Left + a.Width, b.Left + b.Width);
  const int32_t bottom = std::max(a.Top + a.Height, b.Top + b.Height);
  const int32_t left = std::min(a.Left, b.Left);
  const int32_t top = std::min(a.Top, b.Top);
  return {left, top, right - left, bottom - top};
}

// Right and Bottom are Left + Width and Top + Height, the inverse of RectToBounds.
TRect BoundsToRect(const Tqx2Bounds& bounds) {
  return {bounds.Left, bounds.Top, bounds.Left + bounds.Width, bounds.Top + bounds.Height};
}

Tqx2Bounds RectToBounds(const TRect& rect) {
  return {rect.Left, rect.Top, rect.Right - rect.Left, rect.Bottom - rect.Top};
}

// ---- value mapper ----

namespace {

// The nearest integer, an exact half to the even one.
int32_t roundPixel(double value) { return static_cast<int32_t>(std::lrint(value)); }

}  // namespace

// Values 0 to 100 onto positions 200 to 0 give Rate -2, so value 25 maps to 150; the rate is
// worked out in double and stored as float.
void Tqx2baseValuePosMapper::initLinear(float minValue, float maxValue, int32_t minPos, int32_t maxPos) {
  MinValue = minValue;
  MaxValue = maxValue;
  MinPos = minPos;
  MaxPos = maxPos;
  const bool sameValue = minValue == maxValue;
  const bool samePos = minPos == maxPos;
  // Each non-sloped state leaves Rate as it was, and linearPos then answers MinPos for any value
  // while linearValue answers MinValue for any position.
  if (sameValue && samePos) {
    Slope = ms_Invalid;
  } else if (sameValue) {
    Slope = ms_SameValue;
  } else if (samePos) {
    Slope = ms_SamePos;
  } else {
    Slope = ms_Slope;
    Rate = float((double(maxPos) - minPos) / (double(maxValue) - minValue));
  }
}

int32_t Tqx2baseValuePosMapper::linearPos(float value) const {
  if (Slope != ms_Slope) return MinPos;
  return roundPixel((double(value) - MinValue) * Rate + MinPos);
}

float Tqx2baseValuePosMapper::linearValue(int32_t pos) const {
  if (Slope != ms_Slope) return MinValue;
  if (Rate == 0) throw std::domain_error("floating-point division by zero: the value mapper has no scale");
  return float((double(pos) - MinPos) / Rate + MinValue);
}

HRESULT Tqx2baseValuePosMapper::InitMap(float minValue, float maxValue, int32_t minPos, int32_t maxPos) {
  // Every COM entry point runs its body through safeCall, whose result is the HRESULT returned.
  return safeCall([&] { initLinear(minValue, maxValue, minPos, maxPos); });
}

HRESULT Tqx2baseValuePosMapper::GetPos(float Value, int32_t* Result) {
  return safeCall([&] { *Result = linearPos(Value); });
}

HRESULT Tqx2baseValuePosMapper::GetValue(int32_t Pos, float* Result) {
  return safeCall([&] { *Result = linearValue(Pos); });
}

HRESULT Tqx2baseValuePosMapper::Get_MinValue(float* Result) {
  return safeCall([&] { *Result = MinValue; });
}

HRESULT Tqx2baseValuePosMapper::Get_MaxValue(float* Result) {
  return safeCall([&] { *Result = MaxValue; });
}

HRESULT Tqx2baseValuePosMapper::Get_MinPos(int32_t* Result) {
  return safeCall([&] { *Result = MinPos; });
}

HRESULT Tqx2baseValuePosMapper::Get_MaxPos(int32_t* Result) {
  return safeCall([&] { *Result = MaxPos; });
}

// ---- date mapper ----

namespace {

// Toward zero, as a 32-bit integer keeps the low bits of a 64-bit one.
int32_t truncToInt32(double value) {
  // NaN and magnitudes near or beyond 2^63 fail this test, which keeps the conversion to int64
  // defined.
  if (!(std::fabs(value) < 9.2e18)) throw std::range_error("value out of the integer range");
  return static_cast<int32_t>(static_cast<int64_t>(value));
}

}  // namespace

Iqx2ValuePosMapper& Tqx2baseDatePosMapper::inner() const {
  if (!InnerMapper) throw std::logic_error("the date mapper has not been initialised");
  return *InnerMapper;
}

void Tqx2baseDatePosMapper::initDates(int32_t dateCount, int32_t startPos, int32_t endPos) {
  // The inner mapper is made on the first InitMap only and reused by later ones.
  if (!InnerMapper) InnerMapper = qxcom::ComPtr<Iqx2ValuePosMapper>(new Tqx2baseValuePosMapper);
  // Date index i owns the values i to i + 1, and the span ends one past EndPos, added in 64 bits:
  // 10 dates over positions 0 to 99 map 0..10 onto 0..100, 10 pixels a date.
  qxcom::check(InnerMapper->InitMap(0, float(dateCount), startPos, int32_t(int64_t{endPos} + 1)));
}

int32_t Tqx2baseDatePosMapper::innerPos(float value) const {
  int32_t pos = 0;
  qxcom::check(inner().GetPos(value, &pos));
  return pos;
}

HRESULT Tqx2baseDatePosMapper::InitMap(int32_t DateCount, int32_t StartPos, int32_t EndPos) {
  return safeCall([&] { initDates(DateCount, StartPos, EndPos); });
}

HRESULT Tqx2baseDatePosMapper::GetPos(int32_t DateIndex, int32_t* Result) {
  // The middle of the slot: in that example index 3 maps the value 3.5 to position 35.
  return safeCall([&] { *Result = innerPos(float(DateIndex + 0.5)); });
}

HRESULT Tqx2baseDatePosMapper::GetDateIndex(int32_t Pos, int32_t* Result) {
  return safeCall([&] {
    float value = 0;
    // Truncation: position 37 gives 3.7 and so index 3.
    qxcom::check(inner().GetValue(Pos, &value));
    *Result = truncToInt32(value);
  });
}

HRESULT Tqx2baseDatePosMapper::GetDateRange(int32_t DateIndex, int32_t* FromPos, int32_t* ToPos) {
  return safeCall([&] {
    // Index 3 gives 30 to 39, one pixel before the next date's start; when a date is narrower than
    // a pixel the end is held at the start.
    const int32_t from = innerPos(float(DateIndex));
    *FromPos = from;
    *ToPos = std::max(from, int32_t(int64_t{innerPos(float(int64_t{DateIndex} + 1))} - 1));
  });
}

HRESULT Tqx2baseDatePosMapper::Get_StartPos(int32_t* Result) {
  return safeCall([&] { qxcom::check(inner().Get_MinPos(Result)); });
}

HRESULT Tqx2baseDatePosMapper::Get_EndPos(int32_t* Result) {
  return safeCall([&] {
    int32_t maxPos = 0;
    // The 64-bit minus one undoes InitMap's plus one and gives back EndPos.
    qxcom::check(inner().Get_MaxPos(&maxPos));
    *Result = int32_t(int64_t{maxPos} - 1);
  });
}

HRESULT Tqx2baseDatePosMapper::Get_DateCount(int32_t* Result) {
  return safeCall([&] {
    float maxValue = 0;
    // The float MaxValue is rounded back to the whole DateCount.
    qxcom::check(inner().Get_MaxValue(&maxValue));
    *Result = roundPixel(maxValue);
  });
}
