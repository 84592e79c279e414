#pragma once

// The arithmetic of one fund cell of the net-value board: the common scale of
// the fund's net values and the reference index, the index bar of a visible
// date, the runs of the net-value line and the place of the hover date label.
// The cell widget applies the results to its mappers and canvas.

#include "qx2base/interfaces/VKNCOMInterface_TLB.h"
#include "qx2base/interfaces/qxhost50_TLB.h"
#include "qx2base/routines/un_qxPublic.h"

#include <optional>
#include <string>
#include <vector>

// The value ranges of the two value mappers of a cell.
struct TFundCellScales {
  float NetMin = 0;
  float NetMax = 0;
  // Set when the index shares the fund's scale; otherwise the index keeps the
  // mapper it had.
  std::optional<std::pair<float, float>> IndexRange;
};

// The index's part of the common scale: the first close of the visible range
// and the lowest low and highest high over it.
struct TIndexSpan {
  float FirstClose = 0;
  float Low = 0;
  float High = 0;
};

// One integer of the date server (range start, page size, ...); throws on a failure.
int32_t DateServerValue(Iqx2DateServer* Dates, HRESULT (Iqx2DateServer::*Getter)(int32_t*));

// The scales of a cell over the visible positions RangeStart .. RangeEnd of the
// date server; none when no net value lies in the range. With an index span,
// both ranges cover the same ratio of highest to lowest value and the fund's
// first net value sits at the height of the index's first close. An index span
// whose close or low is not positive cannot be scaled against and is ignored.
std::optional<TFundCellScales> ComputeFundCellScales(Iqx2ValueEnum* NetValues, int32_t RangeStart, int32_t RangeEnd,
                                                     const std::optional<TIndexSpan>& Index);

// The first close of the index on a trade day among the visible positions, with
// the board's lowest low and highest high; none when no such record exists.
std::optional<TIndexSpan> FirstIndexSpan(IQuoteEnum* Index, Iqx2DateServer* Dates, float Low, float High);

// The index bar of visible slot Slot: Date -1 past the range end, on a date
// without a record, or on a day that was not traded.
Tqx2KlineData IndexBarAt(IQuoteEnum* Index, Iqx2DateServer* Dates, int32_t Slot);

// The record position of the index on the date-server position, or -1 when
// it has no trade-day record there.
int32_t IndexRecordAt(IQuoteEnum* Index, Iqx2DateServer* Dates, int32_t Position);

struct TLinePoint {
  int32_t X;
  int32_t Y;
  bool operator==(const TLinePoint&) const = default;
};

// The net-value line over the visible range as polylines split at invalid
// slots; the first point of every run is doubled so a lone value still draws.
std::vector<std::vector<TLinePoint>> NetValueRuns(Iqx2ValueEnum* NetValues, int32_t RangeStart, int32_t RangeEnd,
                                                  Iqx2DatePosMapper* DateMapper, Iqx2ValuePosMapper* ValueMapper);

// The texts of the value-axis labels of Values, from the top: the number text
// of each, empty for a label that would read as the one above it.
std::vector<std::u16string> AxisLabelTexts(const std::vector<float>& Values);

// The hover date label of text width Width centred on X, kept between the
// value axis and the right edge of the cell, rows 2 to 22.
TRect PlaceDateLabel(int32_t X, int32_t Width, int32_t ValueAxisWidth, int32_t ItemWidth);
