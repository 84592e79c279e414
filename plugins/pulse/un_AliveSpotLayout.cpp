/*
 * Turns a loaded day into layout: the trimmed BPR and SST sorted lists set the map's value ranges
 * and place every spot with data, MAR is averaged along the BPR[4] and SST[4] rankings to size the
 * side panels, and the spots are ordered for drawing. SetValueRange keeps each mapper's pixel
 * range, so only value ranges change here. The steps work on the spots TAliveSpots reports as
 * having data, which MarkSpotsWithData sets from each spot's value date.
 */
#include "plugins/pulse/un_AliveSpotLayout.h"

#include "platform/ui/rounding.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <unordered_map>
#include <utility>

namespace {

constexpr int32_t kAverageWindow = 25;
constexpr double kAverageLimit = 0.2;

// The pixel range stays; the value range becomes [Low, High].
void SetValueRange(Tqx2baseValuePosMapper& Mapper, double Low, double High) {
  int32_t minPos = 0, maxPos = 0;
  Mapper.Get_MinPos(&minPos);
  Mapper.Get_MaxPos(&maxPos);
  qxcom::check(Mapper.InitMap(float(Low), float(High), minPos, maxPos));
}

int32_t PosOf(Tqx2baseValuePosMapper& Mapper, double Value) {
  int32_t pos = 0;
  Mapper.GetPos(float(Value), &pos);
  return pos;
}

// For every position k of the list, Set(spot at k, mean of Value over the
// spots within +-25 positions whose |MAR| < 0.2), or 0 when there is none.
template <class Value, class Set>
void MovingAverage(const TAliveSpots::TList& List, Value value, Set set) {
  const int32_t n = int32_t(List.size());
  for (int32_t k = 0; k < n; ++k) {
    double sum = 0;
    int count = 0;
    // Example: with n = 100, k = 10 averages j from 0 to 35 and k = 90 averages j from 65 to 99,
    // so windows near the ends hold fewer spots.
    for (int32_t j = std::max(k - kAverageWindow, 0); j <= std::min(k + kAverageWindow, n - 1); ++j) {
      const TAliveSpotEx& spot = *List[std::size_t(j)];
      if (std::fabs(spot.Mar) >= kAverageLimit) continue;
      sum += value(spot);
      ++count;
    }
    set(*List[std::size_t(k)], count ? sum / count : 0.0);
  }
}

}  // namespace

void MarkSpotsWithData(TAliveSpots& Spots, int32_t D) {
  for (int i = 0; i < Spots.Count(); ++i) {
    TAliveSpotEx& spot = Spots.Item(i);
    // The acquire load pairs with the reader's release store of ValueDate, so a spot whose date
    // matches D also shows the values written before that store; D = 0 marks every spot as without
    // data.
    Spots.SetHasData(spot, D >= 1 && spot.ValueDate.load(std::memory_order_acquire) == D);
  }
}

void RestoreBoardMarks(const std::array<TAliveSpots::TList, 3>& BoardSlots) {
  for (std::size_t slot = 0; slot < BoardSlots.size(); ++slot)
    for (TAliveSpotEx* spot : BoardSlots[slot]) TAliveSpots::SetBoardMark(*spot, int(slot) + 1, true);
}

TAliveSpotScales::TAliveSpotScales()
    : Bpr(new Tqx2baseValuePosMapper),
      Sst(new Tqx2baseValuePosMapper),
      SpaceValue(new Tqx2baseValuePosMapper),
      TimeValue(new Tqx2baseValuePosMapper),
      Rank(new Tqx2baseValuePosMapper) {
  // Initial value ranges with a pixel range of 0 to 0; Rank gets its range only in ApplyLoadedDay.
  Bpr->InitMap(-6, 10, 0, 0);
  Sst->InitMap(-200, 400, 0, 0);
  SpaceValue->InitMap(-1, 1, 0, 0);
  TimeValue->InitMap(-1, 1, 0, 0);
}

// Example: N = 1001 and TrimFraction 0.1 give Round(50.05) = 50 spots left out at each end.
int32_t TrimCount(int32_t N, double TrimFraction) { return int32_t(qxui::Round(N * TrimFraction / 2)); }

void ApplyLoadedDay(TAliveSpots& Spots, const TAliveSpotOpt& Opt, TAliveSpotScales& Scales) {
  const int32_t n = Spots.DataCount();
  if (n <= 0) return;
  const int32_t t = TrimCount(n, Opt.TrimFraction);
  const auto& byBpr = Spots.SortedList(skBpr);
  const auto& bySst = Spots.SortedList(skSst);
  // With n = 1001 and t = 50 the BPR range runs from the value at index 50 to the one at index
  // 950, so the 50 lowest and 50 highest fall outside it; the indices stay ordered only while 2t <
  // n.
  SetValueRange(*Scales.Bpr, byBpr[std::size_t(t)]->Bpr, byBpr[std::size_t(n - t - 1)]->Bpr);
  SetValueRange(*Scales.Sst, bySst[std::size_t(t)]->Sst, bySst[std::size_t(n - t - 1)]->Sst);
  // x comes from SST and y from BPR, matching a map rectangle's SST left and right and BPR bottom
  // and top.
  for (TAliveSpotEx* spot : Spots.Data())
    SetSpotPos(*spot, PosOf(*Scales.Sst, spot->Sst), PosOf(*Scales.Bpr, spot->Bpr));

  MovingAverage(
      Spots.SortedList(skBpr4), [](const TAliveSpotEx& s) { return s.Mar1; },
      [](TAliveSpotEx& s, double v) { s.AvgMar1Space = v; });
  MovingAverage(
      Spots.SortedList(skBpr4), [](const TAliveSpotEx& s) { return s.Mar; },
      [](TAliveSpotEx& s, double v) { s.AvgMarSpace = v; });
  MovingAverage(
      Spots.SortedList(skSst4), [](const TAliveSpotEx& s) { return s.Mar; },
      [](TAliveSpotEx& s, double v) { s.AvgMarTime = v; });
  // u and v start at 0, so a day whose averages are all 0 gets the range [0, 0]; otherwise each
  // panel is symmetric about 0 and just wide enough for its largest average in magnitude.
  double u = 0, v = 0;
  for (const TAliveSpotEx* spot : Spots.Data()) {
    u = std::max({u, std::fabs(spot->AvgMar1Space), std::fabs(spot->AvgMarSpace)});
    v = std::max(v, std::fabs(spot->AvgMarTime));
  }
  SetValueRange(*Scales.SpaceValue, -u, u);
  SetValueRange(*Scales.TimeValue, -v, v);
  SetValueRange(*Scales.Rank, 0, n - 1);
}

TAliveSpots::TList RebuildDrawOrder(TAliveSpots& Spots, bool HotSpotsOn, int32_t HotCount,
                                    const std::array<TAliveSpots::TList, 3>& BoardSlots) {
  const TAliveSpots::TList& byMar = Spots.SortedList(skMar);
  const int32_t n = int32_t(byMar.size());
  int32_t a = HotSpotsOn ? HotCount : 0;
  // Example: n = 7 and HotCount = 5 give a = 3: one middle spot, the three lowest and the three
  // highest, so the hot groups never overlap.
  if (2 * a >= n) a = n / 2;
  TAliveSpots::TList order;
  order.reserve(std::size_t(n));
  auto take = [&](int32_t from, int32_t to, int32_t sign) {
    for (int32_t i = from; i < to; ++i) {
      // Sign is rewritten for every spot in the MAR list on each rebuild, so a spot leaving a hot
      // group goes back to 0.
      byMar[std::size_t(i)]->Sign = sign;
      order.push_back(byMar[std::size_t(i)]);
    }
  };
  take(a, n - a, 0);
  take(0, a, -1);
  take(n - a, n, +1);
  // Marked and captured spots last, in slot order, then the captured list's
  // order, as if each were removed and appended in turn (so a spot ends where
  // its last append puts it), done as one sort and one stable pass.
  const TAliveSpots::TList* onTop[] = {&BoardSlots[0], &BoardSlots[1], &BoardSlots[2], &Spots.CapturedSpots()};
  std::unordered_map<const TAliveSpotEx*, std::pair<std::size_t, std::size_t>> lastPlace;
  for (std::size_t list = 0; list < std::size(onTop); ++list)
    for (std::size_t i = 0; i < onTop[list]->size(); ++i)
      if (TAliveSpotEx* spot = (*onTop[list])[i]; spot->HasData) lastPlace[spot] = {list, i};
  TAliveSpots::TList tail;
  tail.reserve(lastPlace.size());
  for (const auto& entry : lastPlace) tail.push_back(const_cast<TAliveSpotEx*>(entry.first));
  std::sort(tail.begin(), tail.end(),
            [&](const TAliveSpotEx* a, const TAliveSpotEx* b) { return lastPlace[a] < lastPlace[b]; });
  // The stable partition keeps the MAR-based order of the other spots ahead of the listed ones;
  // cutting tail.size() elements relies on each listed spot with data occurring once in order, and
  // the tail then re-adds them sorted by key.
  std::stable_partition(order.begin(), order.end(), [&](const TAliveSpotEx* spot) { return !lastPlace.count(spot); });
  order.resize(order.size() - tail.size());
  order.insert(order.end(), tail.begin(), tail.end());
  return order;
}
