#pragma once

// Small routines for the system's data conventions: trade dates as yyyymmdd
// integers and day counts, short date texts, amounts with the units 万 and 亿,
// list sorting with a user parameter, the stocks of a board, the bounds
// records of the draw canvas and the day-state test of daily records; and the
// value and date position mappers of the charts.

#include "platform/com/qxcom.h"
#include "qx2base/export.h"
#include "qx2base/interfaces/VKNCOMInterface_TLB.h"
#include "qx2base/interfaces/qxhost50_TLB.h"
#include "qx2base/objects/un_DispatchedObject.h"

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// Days since 1899-12-30, with the time of day as the fraction.
using TDateTime = double;

using TIntArray = std::vector<int32_t>;
using TStkIDArray = std::vector<int32_t>;
using Tqx2DateArray = std::vector<int32_t>;
using Tqx2Values = std::vector<float>;
using TGUIDArray = std::vector<GUID>;

// The product's built-in sector pack and the user's own sector pack.
inline constexpr GUID DEFAULT_QX50_PACK = qxcom::makeGuid("{B222E4B9-C0D8-4FBC-A1B4-C75B483FB69C}");
inline constexpr GUID DEFAULT_USER_PACK = qxcom::makeGuid("{DD543CF7-77F2-4640-9551-862B16D7BEEA}");

// A pixel rectangle that excludes its right and bottom edge.
struct TRect {
  int32_t Left;
  int32_t Top;
  int32_t Right;
  int32_t Bottom;
};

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
// A value that is not a number gives "NaN", an infinite one "INF" or "-INF".
QX2BASE_API std::u16string FloatToString(double value, int32_t unitStep);

// 1, -1 or 0 comparing the two addresses as unsigned numbers.
QX2BASE_API int32_t ComparePointer(const void* A, const void* B);

// The comparison of SortList: a negative number when Item1 goes before Item2,
// 0 when they are equal and a positive number otherwise.
template <class Item>
using TSortCompare =
    std::function<int32_t(const std::vector<Item>& List, const Item& Item1, const Item& Item2, intptr_t UserParam)>;

// Sorts the list in place with the quicksort whose order of equal items
// callers rely on. Nothing happens for no list or an empty one.
template <class Item>
void SortList(std::vector<Item>* list, const std::type_identity_t<TSortCompare<Item>>& compare, intptr_t userParam) {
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

// The elements of a variant array (32-bit integer elements) in index order;
// anything that is not an array gives an empty list. Answers the count.
QX2BASE_API int32_t VarArrayToDates(const VARIANT& value, Tqx2DateArray& dates);

// The distinct stock ids of a board, ascending (as unsigned numbers), with
// those of all its sub-boards when asked. Fills list when one is given;
// answers the count. A failing board operation throws qxcom::OleError, and the
// ids collected so far stay in the list.
QX2BASE_API int32_t GetSectorStocks(ISector* sector, TStkIDArray* list, bool withSubSectors);
// Removes every occurrence of the stock from the board and all its sub-boards.
QX2BASE_API void RemoveSectorStock(ISector* sector, int32_t stockID);

QX2BASE_API Tqx2Bounds QX2Bounds(int32_t left, int32_t top, int32_t width, int32_t height);
QX2BASE_API Tqx2Bounds OffsetBounds(const Tqx2Bounds& bounds, int32_t dX, int32_t dY);
QX2BASE_API Tqx2Bounds EmptyBounds();
// Width or Height not positive.
QX2BASE_API bool IsBoundsEmpty(const Tqx2Bounds& bounds);
QX2BASE_API bool IsEqualBounds(const Tqx2Bounds& a, const Tqx2Bounds& b);
// The common part; all zero when either is empty or they do not overlap.
QX2BASE_API Tqx2Bounds InterSectBounds(const Tqx2Bounds& a, const Tqx2Bounds& b);
// The smallest bounds containing both; an empty A gives B as it is, an empty B gives A.
QX2BASE_API Tqx2Bounds UnionBounds(const Tqx2Bounds& a, const Tqx2Bounds& b);
QX2BASE_API TRect BoundsToRect(const Tqx2Bounds& bounds);
QX2BASE_API Tqx2Bounds RectToBounds(const TRect& rect);

// ---- position mappers ----

// The state of a value mapper.
enum TMapperSlope : uint8_t {
  ms_Slope,      // a proper linear mapping
  ms_SameValue,  // the value range is a single value: every value maps to MinPos
  ms_SamePos,    // the pixel range is a single pixel
  ms_Invalid,    // both
};

// Linear value-to-pixel mapping. Positions are rounded to the nearest pixel
// (an exact half to the even one) and never clamped to the range. A mapper
// that was never initialised maps every value to 0 and fails GetValue.
class QX2BASE_API Tqx2baseValuePosMapper : public TDispatchedObject<Tqx2baseValuePosMapper, Iqx2ValuePosMapper> {
 public:
  static constexpr qxcom::InterfaceEntry<Tqx2baseValuePosMapper> interfaceTable[] = {
      qxcom::interfaceEntry<Tqx2baseValuePosMapper, Iqx2ValuePosMapper>(IID_Iqx2ValuePosMapper)};

  HRESULT InitMap(float MinValue, float MaxValue, int32_t MinPos, int32_t MaxPos) override;
  HRESULT GetPos(float Value, int32_t* Result) override;
  HRESULT GetValue(int32_t Pos, float* Result) override;
  HRESULT Get_MinValue(float* Result) override;
  HRESULT Get_MaxValue(float* Result) override;
  HRESULT Get_MinPos(int32_t* Result) override;
  HRESULT Get_MaxPos(int32_t* Result) override;

  TMapperSlope GetSlope() const { return Slope; }
  float GetRate() const { return Rate; }

 protected:
  void initLinear(float minValue, float maxValue, int32_t minPos, int32_t maxPos);
  int32_t linearPos(float value) const;
  float linearValue(int32_t pos) const;  // throws for a rate of 0
  int32_t minPos() const { return MinPos; }

 private:
  float MinValue = 0;
  float MaxValue = 0;
  int32_t MinPos = 0;
  int32_t MaxPos = 0;
  TMapperSlope Slope = ms_Slope;
  float Rate = 0;
};

// Date index to pixel: each of DateCount dates owns an equal share of the
// pixels StartPos..EndPos. Every operation fails until InitMap has run.
class QX2BASE_API Tqx2baseDatePosMapper : public TDispatchedObject<Tqx2baseDatePosMapper, Iqx2DatePosMapper> {
 public:
  static constexpr qxcom::InterfaceEntry<Tqx2baseDatePosMapper> interfaceTable[] = {
      qxcom::interfaceEntry<Tqx2baseDatePosMapper, Iqx2DatePosMapper>(IID_Iqx2DatePosMapper)};

  HRESULT InitMap(int32_t DateCount, int32_t StartPos, int32_t EndPos) override;
  // The pixel in the middle of the date's share.
  HRESULT GetPos(int32_t DateIndex, int32_t* Result) override;
  // The date whose share holds the pixel (truncated toward zero).
  HRESULT GetDateIndex(int32_t Pos, int32_t* Result) override;
  HRESULT GetDateRange(int32_t DateIndex, int32_t* FromPos, int32_t* ToPos) override;
  HRESULT Get_StartPos(int32_t* Result) override;
  HRESULT Get_EndPos(int32_t* Result) override;
  HRESULT Get_DateCount(int32_t* Result) override;

 protected:
  void initDates(int32_t dateCount, int32_t startPos, int32_t endPos);
  // The inner mapper's position of a value of the date axis.
  int32_t innerPos(float value) const;

 private:
  // Maps 0..DateCount onto StartPos..EndPos + 1; made by the first InitMap.
  qxcom::ComPtr<Iqx2ValuePosMapper> InnerMapper;
  Iqx2ValuePosMapper& inner() const;
};
