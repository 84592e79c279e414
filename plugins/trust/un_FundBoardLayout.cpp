/*
 * Works out the fund board's geometry and fills its data. It places fixed-size cells in a grid
 * centred in the client width, computes the zoom and arrow steps of the shared date axis, and puts
 * one fund's net values into per-date slots. The view calls LayoutFundCells whenever it lays out
 * and the step helpers on key presses. NewNetValueList gives each cell empty slots, and
 * LoadFundNetValues later fills them; both are sized by the dates DateServerDates reads.
 */
#include "plugins/trust/un_FundBoardLayout.h"

#include "platform/com/safecall.h"
#include "platform/com/variant.h"
#include "qx2base/chart/un_KlineTool.h"
#include "qx2base/routines/un_qxPublic.h"

#include <algorithm>
#include <cmath>

namespace {

// Rounding to the nearest integer, halves to the even neighbour.
int32_t roundHalfEven(double Value) { return int32_t(std::nearbyint(Value)); }

}  // namespace

std::vector<TCellPlace> LayoutFundCells(int32_t Count, int32_t ClientWidth, int32_t ScrollPos,
                                        const TFundBoardGeometry& Geometry) {
  // Each column takes the cell width, spacing on both sides and 3 more pixels, so the defaults
  // give 240 + 4 + 3 = 247.
  const int32_t step = Geometry.ItemWidth + 2 * Geometry.ItemSpacing + 3;
  const int32_t width = std::max(ClientWidth, 1);
  // One pixel is held back before dividing. A width of 1000 gives 999 / 247 = 4 columns, and the
  // leftover 11 halves to a margin of 5, so the lefts are 7, 254, 501 and 748.
  int32_t columns = (width - 1) / step;
  int32_t margin = ((width - 1) % step) / 2;
  // A client narrower than one step still gets a single column, flush left.
  if (columns == 0) {
    columns = 1;
    margin = 0;
  }
  std::vector<TCellPlace> places;
  places.reserve(size_t(std::max(Count, 0)));
  int32_t rowTop = 2 - ScrollPos;
  for (int32_t i = 0; i < Count; ++i) {
    const int32_t column = i % columns;
    // Rows advance by the same padded height step, 167 pixels with the defaults.
    if (i > 0 && column == 0) rowTop += Geometry.ItemHeight + 2 * Geometry.ItemSpacing + 3;
    places.push_back({step * column + margin + Geometry.ItemSpacing, rowTop});
  }
  return places;
}

// nearbyint rounds in the current rounding mode. For example, 100 becomes 91 with Fewer and 110
// without.
int32_t ZoomedPageSize(int32_t PageSize, bool Fewer) { return roundHalfEven(Fewer ? PageSize / 1.1 : PageSize * 1.1); }

int32_t ArrowStep(int32_t PageSize, bool Shift, bool Ctrl) {
  if (Shift) return PageSize;
  if (Ctrl) return 1;
  // A page of 250 gives 2.5, which rounds to 2. A page of 30 gives 0, which is raised to 1.
  return std::max(1, roundHalfEven(PageSize / 100.0));
}

std::vector<int32_t> DateServerDates(Iqx2DateServer* Dates) {
  VARIANT list{};
  qxcom::check(Dates->Get_DateArray(&list));
  // A VARIANT without an array yields no dates, and VariantClear frees whatever it holds in either
  // case.
  std::vector<int32_t> dates = (list.vt & VT_ARRAY) ? qxcom::intArray(list.parray) : std::vector<int32_t>{};
  VariantClear(&list);
  return dates;
}

qxcom::ComPtr<Iqx2ValueEnum> NewNetValueList(int32_t DateCount) {
  qxcom::ComPtr<Tqx2ValueEnumImpl> values(new Tqx2ValueEnumImpl);
  qxcom::check(values->InitValues(DateCount, VARIANT_FALSE, 0));
  return qxcom::ComPtr<Iqx2ValueEnum>(values.get());
}

void LoadFundNetValues(Iqx2FundNetValueEnum* Source, int32_t FundID, const std::vector<int32_t>& Dates,
                       Iqx2ValueEnum* NetValues) {
  using qxcom::check;
  check(Source->PrepareByFund(FundID));
  int32_t count = 0;
  check(Source->Get_Count(&count));
  // The records come in date order: each search starts where the last ended.
  auto from = Dates.begin();
  for (int32_t k = 0; k < count; ++k) {
    int32_t flag = 0, date = 0;
    float value = 0;
    check(Source->Get_FlagAt(k, &flag));
    if (!IsTradeDay(flag)) continue;
    check(Source->Get_NetValueAt(k, &value));
    if (!(value > 0)) continue;
    check(Source->Get_ValueDateAt(k, &date));
    // A record dated before the previous match restarts the search from the first date, so records
    // out of order are still found.
    if (from != Dates.begin() && date < *(from - 1)) from = Dates.begin();
    from = std::lower_bound(from, Dates.end(), date);
    // Only an exact date gets a value. With dates 10, 11 and 13, a record dated 12 falls between
    // 11 and 13 and is dropped.
    if (from != Dates.end() && *from == date) check(NetValues->Setqx2Value(int32_t(from - Dates.begin()), value));
  }
}
