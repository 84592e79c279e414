#pragma once

// Small routines for the system's data conventions: trade dates as yyyymmdd
// integers and day counts, short date texts, amounts with the units 万 and 亿,
// list sorting with a user parameter, and the day-state test of daily records.

#include "qx2base/export.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// Days since 1899-12-30, with the time of day as the fraction.
using TDateTime = double;

using TIntArray = std::vector<int32_t>;
using TStkIDArray = std::vector<int32_t>;
using Tqx2DateArray = std::vector<int32_t>;
using Tqx2Values = std::vector<float>;

// Raised for a date that does not exist (or lies outside the years 1 to 9999).
class QX2BASE_API QxConvertError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
  ~QxConvertError() override;
};

// True for the day states of a daily record that count as trade days (0, 2, 4, 5).
QX2BASE_API bool IsTradeDay(int32_t state);

// yyyymmdd of the date part.
QX2BASE_API int32_t DateToInt(TDateTime date);
// The day count of a yyyymmdd date at midnight; throws QxConvertError for an impossible date.
QX2BASE_API TDateTime IntToDate(int32_t value);
QX2BASE_API bool TryIntToDate(int32_t value, TDateTime& date);
QX2BASE_API TDateTime IntToDateDef(int32_t value, TDateTime defaultDate);

// "2008-01-05六" with the year, "01.05六" without.
QX2BASE_API std::u16string DateToStringDate(TDateTime date, bool withYear);
QX2BASE_API std::u16string DateToString(int32_t date, bool withYear);

// A value as a short text with the units 万 and 亿: two decimals, one above
// 100, divided by 10000 while above 10000. unitStep is the number of times the
// value has already been divided by 10000 (1 for amounts counted in 万).
QX2BASE_API std::u16string FloatToString(double value, int32_t unitStep);

// 1, -1 or 0 comparing the two addresses as unsigned numbers.
QX2BASE_API int32_t ComparePointer(const void* A, const void* B);

// Sorts the list in place with the quicksort whose order of equal items
// callers rely on. compare(list, item1, item2, userParam) answers a negative
// number when item1 goes before item2, 0 when they are equal and a positive
// number otherwise. Nothing happens for no list or an empty one.
template <class Item, class Compare>
void SortList(std::vector<Item>* list, Compare&& compare, intptr_t userParam) {
  if (!list || list->empty()) return;
  std::vector<Item>& items = *list;
  auto sortRange = [&](auto& self, ptrdiff_t L, ptrdiff_t R) -> void {
    ptrdiff_t I;
    do {
      I = L;
      ptrdiff_t J = R;
      const Item pivot = items[size_t(L + R) >> 1];
      do {
        while (compare(items, items[I], pivot, userParam) < 0) ++I;
        while (compare(items, items[J], pivot, userParam) > 0) --J;
        if (I <= J) {
          std::swap(items[I], items[J]);
          ++I;
          --J;
        }
      } while (I <= J);
      if (L < J) self(self, L, J);
      L = I;
    } while (I < R);
  };
  sortRange(sortRange, 0, ptrdiff_t(items.size()) - 1);
}
