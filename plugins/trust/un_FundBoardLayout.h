#pragma once

// The arithmetic of the fund net-value board: where the cells go, how the
// time axis zooms and steps, and how one fund's net values fill its cell.

#include "qx2base/interfaces/VKNCOMInterface_TLB.h"
#include "qx2base/interfaces/qxhost50_TLB.h"

#include <vector>

struct TFundBoardGeometry {
  int32_t ItemWidth = 240;
  int32_t ItemHeight = 160;
  int32_t ItemSpacing = 2;
};

struct TCellPlace {
  int32_t Left;
  int32_t Top;
  bool operator==(const TCellPlace&) const = default;
};

// The top-left corners of Count cells in rows, the grid centred in the client
// width (a width below 1 counts as 1 and gives one column at the left), the
// first row 2 pixels below the top less the vertical scroll position.
std::vector<TCellPlace> LayoutFundCells(int32_t Count, int32_t ClientWidth, int32_t ScrollPos,
                                        const TFundBoardGeometry& Geometry = {});

// The page size after one zoom step: Fewer divides it by 1.1, else it is
// multiplied by 1.1; rounded to the nearest, halves to the even neighbour.
int32_t ZoomedPageSize(int32_t PageSize, bool Fewer);

// The dates one Left or Right key moves: a page with Shift, one with Ctrl,
// else a hundredth of the page (rounded, halves to even), at least one.
int32_t ArrowStep(int32_t PageSize, bool Shift, bool Ctrl);

// The dates of the server, ascending.
std::vector<int32_t> DateServerDates(Iqx2DateServer* Dates);

// A cell's net values before they load: one slot per date, all invalid.
qxcom::ComPtr<Iqx2ValueEnum> NewNetValueList(int32_t DateCount);

// Fills NetValues (one slot per date of Dates, ascending) with the fund's net
// values on trade days: records of other day states, values not above 0 and
// dates not in Dates are skipped.
void LoadFundNetValues(Iqx2FundNetValueEnum* Source, int32_t FundID, const std::vector<int32_t>& Dates,
                       Iqx2ValueEnum* NetValues);
