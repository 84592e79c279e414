/*
 * Converts between yyyymmdd integers, day counts and calendar days through std::chrono, with day 0
 * at 1899-12-30 and only the years 1 to 9999 accepted. The date texts decode a day count and
 * append a weekday character. FloatToString scales by 10000 per unit and formats with formatFixed,
 * which rounds on the printed decimal digits, not on the binary value.
 */
#include "qx2base/un_qxPublic.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using namespace std::chrono;

constexpr sys_days kDayZero = sys_days(year(1899) / December / 30);
constexpr sys_days kFirstDay = sys_days(year(1) / January / 1);
constexpr sys_days kLastDay = sys_days(year(9999) / December / 31);

// The calendar day of a day count (its integer part, toward zero).
sys_days decodeDay(TDateTime date) {
  const double first = (kFirstDay - kDayZero).count();
  const double last = (kLastDay - kDayZero).count();
  // The bounds are exclusive and widened by one day, so a fraction of the last day passes; NaN
  // fails because every comparison with it is false.
  if (!(date > first - 1 && date < last + 1)) {
    throw QxConvertError("date value out of range: " + std::to_string(date));
  }
  // Truncation goes toward zero, e.g. -1.5 becomes -1, that is 1899-12-29.
  return kDayZero + days(static_cast<int32_t>(std::trunc(date)));
}

bool encodeDate(int32_t value, TDateTime& date) {
  if (value <= 0) return false;
  // E.g. 20080105 splits into 2008, 1 and 5; 20080230 fails ok() and gives false.
  const year_month_day ymd{year(value / 10000), month(unsigned(value / 100 % 100)),
                           day(unsigned(value % 100))};
  if (!ymd.ok() || ymd.year() < year(1) || ymd.year() > year(9999)) return false;
  date = (sys_days(ymd) - kDayZero).count();
  return true;
}

std::u16string widen(const char* ascii) { return std::u16string(ascii, ascii + std::strlen(ascii)); }

// Fixed-point text of a non-negative finite value, rounding an exact half away
// from zero on the value's 18-digit decimal form, as the platform's number
// formatting did.
std::string formatFixed(double value, int decimals) {
  char buf[40];
  // "%.17e" prints 18 significant digits; digits keeps them without the point, and point is the
  // exponent plus one, the count of integer digits.
  std::snprintf(buf, sizeof buf, "%.17e", std::fabs(value));  // no sign for -0
  std::string digits(1, buf[0]);
  digits.append(buf + 2, 17);
  int point = std::atoi(std::strchr(buf, 'e') + 1) + 1;  // integer digits
  if (point < 1) {
    // A value below 1 gets leading zeros so point is at least 1, e.g. 0.005 has exponent -3, point
    // -2, three zeros inserted.
    digits.insert(0, size_t(1 - point), '0');
    point = 1;
  }
  const size_t keep = size_t(point + decimals);
  if (keep < digits.size()) {
    // Round half up on the first dropped digit, carrying through nines, e.g. 9.996 with 2 decimals
    // keeps "999", carries to "000", gets a leading '1' and point 2, giving "10.00".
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
    digits.append(keep - digits.size(), '0');
  }
  size_t lead = 0;
  while (lead + 1 < size_t(point) && digits[lead] == '0') ++lead;
  std::string text = digits.substr(lead, size_t(point) - lead);
  if (decimals > 0) text += "." + digits.substr(size_t(point));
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
  static constexpr char16_t kWeekdays[] = u"日一二三四五六";
  const sys_days day = decodeDay(date);
  const year_month_day ymd{day};
  char buf[32];
  if (withYear) {
    std::snprintf(buf, sizeof buf, "%.2d-%.2d-%.2d", int(ymd.year()), int(unsigned(ymd.month())),
                  int(unsigned(ymd.day())));
  } else {
    std::snprintf(buf, sizeof buf, "%.2d.%.2d", int(unsigned(ymd.month())), int(unsigned(ymd.day())));
  }
  return widen(buf) + kWeekdays[weekday(day).c_encoding()];
}

std::u16string DateToString(int32_t date, bool withYear) {
  return DateToStringDate(IntToDate(date), withYear);
}

std::u16string FloatToString(double value, int32_t unitStep) {
  if (std::isnan(value)) return u"NaN";
  // Negatives recurse on the magnitude so "-INF" and negative amounts get one minus; -0 is not
  // below 0 and gives "0.00".
  if (value < 0) return u"-" + FloatToString(-value, unitStep);
  if (std::isinf(value)) return u"INF";
  // E.g. 123456789 with unitStep 0 is divided twice to 1.23456789 with unitStep 2, then printed
  // "1.23" followed by 亿; 5000 stays and prints "5000.0".
  while (value > 10000) {
    value /= 10000;
    ++unitStep;
  }
  std::u16string text = widen(formatFixed(value, value > 100 ? 1 : 2).c_str());
  while (unitStep > 0) {
    // An odd step count appends 万 first, so step 3 gives 万 then 亿.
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
  const auto a = reinterpret_cast<uintptr_t>(A);
  const auto b = reinterpret_cast<uintptr_t>(B);
  return a > b ? 1 : (a < b ? -1 : 0);
}
