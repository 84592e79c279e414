/*
 * Computes the geometry of one fund cell from the date server, the net-value list and the index
 * quotes. Every function is stateless and throws through qxcom::check when a host call fails. The
 * one exception is isValid, which treats a failed call as an invalid slot. FirstIndexSpan and
 * IndexBarAt both use IndexRecordAt to turn a date-server position into a trade-day record.
 * ComputeFundCellScales takes the span and fits both value ranges to it. NetValueRuns turns the
 * valid slots into pixel runs through the cell's mappers, and AxisLabelTexts and PlaceDateLabel
 * shape the labels.
 */
#include "plugins/trust/un_FundItemScales.h"

#include "platform/com/safecall.h"
#include "qxPublic/un_qxPublicTemp.h"

#include <algorithm>

namespace {

// A failed Get_Valid counts as an invalid slot rather than an error, so a slot the list cannot
// answer only breaks the line.
bool isValid(Iqx2ValueEnum* Values, int32_t Index) {
  VARIANT_BOOL valid = VARIANT_FALSE;
  return SUCCEEDED(Values->Get_Valid(Index, &valid)) && valid != VARIANT_FALSE;
}

float valueAt(Iqx2ValueEnum* Values, int32_t Index) {
  float v = 0;
  qxcom::check(Values->Get_Item(Index, &v));
  return v;
}

int32_t rangeStart(Iqx2DateServer* Dates) { return DateServerValue(Dates, &Iqx2DateServer::Get_RangeStart); }
int32_t rangeEnd(Iqx2DateServer* Dates) { return DateServerValue(Dates, &Iqx2DateServer::Get_RangeEnd); }

}  // namespace

int32_t DateServerValue(Iqx2DateServer* Dates, HRESULT (Iqx2DateServer::*Getter)(int32_t*)) {
  int32_t v = 0;
  qxcom::check((Dates->*Getter)(&v));
  return v;
}

std::optional<TFundCellScales> ComputeFundCellScales(Iqx2ValueEnum* NetValues, int32_t RangeStart, int32_t RangeEnd,
                                                     const std::optional<TIndexSpan>& Index) {
  float mn = 0, mx = 0;
  VARIANT_BOOL found = VARIANT_FALSE;
  qxcom::check(NetValues->GetMinMax(RangeStart, RangeEnd, &mn, &mx, &found));
  if (found == VARIANT_FALSE) return std::nullopt;
  TFundCellScales scales{mn, mx, std::nullopt};
  // Without a span, or with a value that is not positive, the ratios below would divide by zero or
  // change sign, so the fund keeps its own minimum and maximum and IndexRange stays unset.
  if (!Index || Index->FirstClose <= 0 || Index->Low <= 0 || mn <= 0) return scales;

  // Stops at the first valid slot, or at RangeEnd if none comes before it.
  int32_t s = RangeStart;
  while (s < RangeEnd && !isValid(NetValues, s)) ++s;
  const double n0 = valueAt(NetValues, s);
  const double c0 = Index->FirstClose;
  // Worked example: n0 2, mn 1.6, mx 2.4 and c0 3000, Low 2700, High 3300 give down = max(1.25,
  // 1.11) = 1.25 and up = max(1.2, 1.1) = 1.2. The fund range is then 1.6..2.4 and the index range
  // 2400..3600. n0 and c0 both sit halfway up their ranges.
  const double down = std::max(n0 / mn, c0 / Index->Low);
  const double up = std::max(mx / n0, Index->High / c0);
  scales.NetMin = float(n0 / down);
  scales.NetMax = float(n0 * up);
  scales.IndexRange = std::make_pair(float(c0 / down), float(c0 * up));
  return scales;
}

int32_t IndexRecordAt(IQuoteEnum* Index, Iqx2DateServer* Dates, int32_t Position) {
  int32_t date = 0, q = -1, count = 0, state = 0;
  qxcom::check(Dates->Get_Dates(Position, &date));
  qxcom::check(Index->GetDateIndex(date, &q));
  qxcom::check(Index->Get_Count(&count));
  // GetDateIndex may answer a position outside the records, so q is checked against the count
  // before Get_StateAt reads it.
  if (q < 0 || q >= count) return -1;
  qxcom::check(Index->Get_StateAt(q, &state));
  return IsTradeDay(state) ? q : -1;
}

std::optional<TIndexSpan> FirstIndexSpan(IQuoteEnum* Index, Iqx2DateServer* Dates, float Low, float High) {
  const int32_t last = rangeEnd(Dates);
  // Negative positions are skipped by clamping the start, and the end is inclusive.
  for (int32_t d = std::max(rangeStart(Dates), 0); d <= last; ++d) {
    const int32_t q = IndexRecordAt(Index, Dates, d);
    if (q < 0) continue;
    // Only FirstClose comes from the record; Low and High are the caller's values, passed on
    // unchanged.
    TIndexSpan span{0, Low, High};
    qxcom::check(Index->Get_CloseAt(q, &span.FirstClose));
    return span;
  }
  return std::nullopt;
}

Tqx2KlineData IndexBarAt(IQuoteEnum* Index, Iqx2DateServer* Dates, int32_t Slot) {
  Tqx2KlineData bar{-1, 0, 0, 0, 0, 0};
  // Slot counts from the range start: RangeStart 40 and Slot 3 read position 43.
  const int32_t p = rangeStart(Dates) + Slot;
  if (p < 0 || p > rangeEnd(Dates)) return bar;
  const int32_t q = IndexRecordAt(Index, Dates, p);
  if (q < 0) return bar;
  qxcom::check(Index->Get_DateAt(q, &bar.Date));
  qxcom::check(Index->Get_OpenAt(q, &bar.Open));
  qxcom::check(Index->Get_HighAt(q, &bar.High));
  qxcom::check(Index->Get_LowAt(q, &bar.Low));
  qxcom::check(Index->Get_CloseAt(q, &bar.Close));
  qxcom::check(Index->Get_LastCloseAt(q, &bar.LastClose));
  return bar;
}

std::vector<std::vector<TLinePoint>> NetValueRuns(Iqx2ValueEnum* NetValues, int32_t RangeStart, int32_t RangeEnd,
                                                  Iqx2DatePosMapper* DateMapper, Iqx2ValuePosMapper* ValueMapper) {
  std::vector<std::vector<TLinePoint>> runs;
  std::vector<TLinePoint> run;
  // clear() after the move puts the moved-from vector back into a known empty state for the next
  // run.
  auto closeRun = [&] {
    if (!run.empty()) runs.push_back(std::move(run));
    run.clear();
  };
  for (int32_t p = RangeStart; p <= RangeEnd; ++p) {
    if (!isValid(NetValues, p)) {
      closeRun();
      continue;
    }
    TLinePoint point{0, 0};
    // X uses the offset from the range start, while validity and value use the absolute position
    // p.
    qxcom::check(DateMapper->GetPos(p - RangeStart, &point.X));
    qxcom::check(ValueMapper->GetPos(valueAt(NetValues, p), &point.Y));
    if (run.empty()) run.push_back(point);
    run.push_back(point);
  }
  // Flushes the last run, which no invalid slot closed.
  closeRun();
  return runs;
}

std::vector<std::u16string> AxisLabelTexts(const std::vector<float>& Values) {
  std::vector<std::u16string> texts;
  for (const float value : Values) texts.push_back(FormatWithUnits(0, 0, value));
  // Walking from the end compares each text with the still-unchanged one above it. So
  // "1.2","1.2","1.2" becomes "1.2","","". A forward walk would compare the third text with an
  // already cleared one and keep it.
  for (std::size_t i = texts.size(); i-- > 1;)
    if (texts[i] == texts[i - 1]) texts[i].clear();
  return texts;
}

TRect PlaceDateLabel(int32_t X, int32_t Width, int32_t ValueAxisWidth, int32_t ItemWidth) {
  TRect r{X - Width / 2, 2, X - Width / 2 + Width, 22};
  if (r.Left < ValueAxisWidth) {
    r.Left = ValueAxisWidth;
    r.Right = ValueAxisWidth + Width;
  }
  // Applied after the left clamp. With ItemWidth 240 and Width 60, X 230 gives 200..260, which is
  // shifted to 180..240. X 40 gives 10..70, which the left clamp moves to 30..90.
  if (r.Right > ItemWidth) {
    r.Left -= r.Right - ItemWidth;
    r.Right = ItemWidth;
  }
  return r;
}
