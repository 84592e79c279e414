/*
 * Implements the spot data: default view options, resetting and copying a spot's indicator values,
 * and the spot collection. The collection keeps a lookup by stock, a data list and a captured
 * list. It rebuilds all six sorted lists at once, only when one is asked for after the data list
 * changed. That rebuild also sets each spot's space and time ranks from its place in the Bpr4 and
 * Sst4 lists, so ranks are current only after a SortedList call. Free functions place a spot,
 * hit-test it and paint it with its board rings.
 */
#include "plugins/pulse/un_AliveSpot.h"

#include "platform/ui/canvas.h"
#include "platform/ui/fonts.h"
#include "qx2base/routines/un_qx1Compatible.h"

#include <algorithm>
#include <cstdlib>

namespace {

using namespace qxui;

TAliveSpotFont MakeFont(const char* Face, int Height, bool Bold, TColor Color) {
  QFont font = makeFont(QString::fromUtf8(Face), Height);
  font.setBold(Bold);
  return {font, Color};
}

// The value a sorted list is ordered by; skKeyCount is not a real key and yields 0.
double KeyOf(const TAliveSpotEx& Spot, TAliveSpotKey Key) {
  switch (Key) {
    case skBpr:
      return Spot.Bpr;
    case skSst:
      return Spot.Sst;
    case skMar:
      return Spot.Mar;
    case skMar1:
      return Spot.Mar1;
    case skBpr4:
      return Spot.Bpr4;
    case skSst4:
      return Spot.Sst4;
    case skKeyCount:
      break;
  }
  return 0;
}

// Erase-remove drops every copy of the pointer; an absent pointer leaves the list unchanged.
void Remove(TAliveSpots::TList& List, const TAliveSpotEx* Spot) {
  List.erase(std::remove(List.begin(), List.end(), Spot), List.end());
}

}  // namespace

void TAliveSpotOpt::SetDefaults() {
  AxisColour = 0x000080;
  TitleFont = MakeFont("楷体_GB2312", -21, true, 0xFFFF00);
  AxisFont = MakeFont("宋体", -12, false, 0x808080);
  HoverFont = MakeFont("宋体", -14, false, 0x00FFFF);
  CurrentColour = RGB(0, 255, 255);
  HotUpColour = RGB(255, 0, 0);
  HotDownColour = RGB(0, 0, 255);
  CapturedColour = RGB(255, 255, 0);
  NeutralColour = RGB(192, 192, 192);
  LevelBelowColour = 0x00FF00;
  LevelAboveColour = RGB(255, 128, 0);
  LevelZeroColour = 0xFFFFFF;
  BarUpColour = 0x0000FF;
  BarDownColour = 0xFF0000;
  CurveColour = 0x00FFFF;
  CaptureBandColour = RGB(73, 79, 175);
  HotCount = 50;
  TrimFraction = 0.02;
  SmallRadius = 4;
  SpotRadius = 6;
}

// ValueDate goes back to 0, so the spot no longer matches any loaded date.
void TAliveSpotEx::Reset() {
  HasData = Captured = false;
  Bpr4 = Mar1 = Mar = Bpr = 0;
  Sst4 = Sst = RankSpace = RankTime = Sign = 0;
  AvgMar1Space = AvgMarSpace = AvgMarTime = 0;
  Marks = {};
  ValueDate.store(0, std::memory_order_relaxed);
}

// ValueDate is loaded first with acquire, pairing with the loader's release store, so the values
// read after it are those written before that store.
void TAliveSpotEx::TakeValues(const TAliveSpotEx& Read) {
  const int32_t date = Read.ValueDate.load(std::memory_order_acquire);
  Bpr4 = Read.Bpr4;
  Sst4 = Read.Sst4;
  Mar1 = Read.Mar1;
  Mar = Read.Mar;
  Bpr = Read.Bpr;
  Sst = Read.Sst;
  ValueDate.store(date, std::memory_order_relaxed);
}

// Items is a deque, so the returned reference and the pointer kept in ByID stay valid as more
// spots are added; a second spot with the same StockID replaces the first in ByID, but both stay
// in Items.
TAliveSpotEx& TAliveSpots::AddSpot(int32_t StockID, const QString& Code, int32_t FirstDate, const QString& Name) {
  TAliveSpotEx& spot = Items.emplace_back();
  spot.StockID = StockID;
  spot.Code = Code;
  spot.FirstDate = FirstDate;
  spot.Name = Name;
  ByID[StockID] = &spot;
  return spot;
}

// Dirty makes the next SortedList rebuild from the now empty data list, dropping the stale
// pointers still held in the sorted lists.
void TAliveSpots::ResetAll() {
  DataList.clear();
  CapturedList.clear();
  for (TAliveSpotEx& spot : Items) spot.Reset();
  Dirty = true;
}

// Every list, the lookup and the current spot are emptied before Items is destroyed, so no pointer
// into the destroyed spots survives.
void TAliveSpots::Clear() {
  DataList.clear();
  CapturedList.clear();
  for (TList& list : Sorted) list.clear();
  ByID.clear();
  CurrentSpot = nullptr;
  Items.clear();
}

// One Resort serves all six keys: after three SetHasData calls, the next SortedList for any key
// sorts once and clears Dirty.
const TAliveSpots::TList& TAliveSpots::SortedList(TAliveSpotKey Key) {
  if (Dirty) Resort();
  return Sorted[std::size_t(Key)];
}

TAliveSpotEx* TAliveSpots::FindByID(int32_t StockID) const {
  const auto found = ByID.find(StockID);
  return found == ByID.end() ? nullptr : found->second;
}

void TAliveSpots::SetHasData(TAliveSpotEx& Spot, bool Flag) {
  // Returning on an unchanged flag keeps DataList free of duplicates; only a real change marks the
  // sorted lists stale.
  if (Spot.HasData == Flag) return;
  Spot.HasData = Flag;
  if (Flag)
    DataList.push_back(&Spot);
  else
    Remove(DataList, &Spot);
  Dirty = true;
}

void TAliveSpots::SetCaptured(TAliveSpotEx& Spot, bool Flag) {
  // The same guard keeps CapturedList free of duplicates; capture plays no part in sorting, so
  // Dirty is left alone.
  if (Spot.Captured == Flag) return;
  Spot.Captured = Flag;
  if (Flag)
    CapturedList.push_back(&Spot);
  else
    Remove(CapturedList, &Spot);
}

void TAliveSpots::SetBoardMark(TAliveSpotEx& Spot, int Slot, bool Flag) {
  // Slot is 1-based: slot 2 sets Marks[1], and slots 0 or 4 are ignored.
  if (Slot >= 1 && Slot <= 3) Spot.Marks[std::size_t(Slot - 1)] = Flag;
}

void TAliveSpots::Resort() {
  for (int key = 0; key < skKeyCount; ++key) {
    TList& list = Sorted[std::size_t(key)];
    // Each key's list is a fresh copy of DataList, so spots without data never appear in any
    // sorted list.
    list = DataList;
    std::sort(list.begin(), list.end(), [key](const TAliveSpotEx* a, const TAliveSpotEx* b) {
      return KeyOf(*a, TAliveSpotKey(key)) < KeyOf(*b, TAliveSpotKey(key));
    });
  }
  // Ranks are zero-based positions in the ascending lists: Bpr4 values 5, 1 and 3 give RankSpace
  // 2, 0 and 1. std::sort is not stable, so tied spots get ranks in no fixed order.
  for (std::size_t i = 0; i < Sorted[skBpr4].size(); ++i) Sorted[skBpr4][i]->RankSpace = int32_t(i);
  for (std::size_t i = 0; i < Sorted[skSst4].size(); ++i) Sorted[skSst4][i]->RankTime = int32_t(i);
  Dirty = false;
}

void SetSpotPos(TAliveSpotEx& Spot, int X, int Y) { Spot.Pos = QPoint(X, Y); }

bool HitAliveSpot(const TAliveSpotEx& Spot, QPoint Point) {
  // A 5-by-5-pixel square: a spot at (10, 10) is hit from (8, 8) to (12, 12).
  return std::abs(Point.x() - Spot.Pos.x()) <= 2 && std::abs(Point.y() - Spot.Pos.y()) <= 2;
}

void DrawAliveSpot(const TAliveSpotEx& Spot, bool IsCurrent, Canvas& Canvas, const TAliveSpotOpt& Opt) {
  int32_t radius = Opt.SpotRadius;
  TColor colour;
  // The current spot wins, then the direction of Sign, then captured or neutral; only non-current
  // spots with Sign 0 shrink to SmallRadius.
  if (IsCurrent)
    colour = Opt.CurrentColour;
  else if (Spot.Sign > 0)
    colour = Opt.HotUpColour;
  else if (Spot.Sign < 0)
    colour = Opt.HotDownColour;
  else {
    colour = Spot.Captured ? Opt.CapturedColour : Opt.NeutralColour;
    radius = Opt.SmallRadius;
  }
  Canvas.pen = Pen{clBlack, 1, PenStyle::Solid, PenMode::Copy};
  Canvas.brush = Brush{colour, BrushStyle::Solid};
  const QPoint p = Spot.Pos;
  // Ellipse takes the bounding box, so the circle is centred on Pos with diameter twice the
  // radius.
  Canvas.Ellipse(p.x() - radius, p.y() - radius, p.x() + radius, p.y() + radius);
  struct TRing {
    int32_t Inner, Outer;
    TColor Colour;
  };
  // Ring bounds come from SmallRadius, not the drawn radius: with SmallRadius 4, slots 1 to 3 get
  // inner and outer values 4–7, 6–8 and 8–10, and they are drawn after the filled circle.
  const int32_t s = Opt.SmallRadius;
  const TRing rings[] = {{s, s + 3, 0x008000}, {s + 2, s + 4, 0x00FFFF}, {s + 4, s + 6, 0xFF00FF}};
  for (std::size_t slot = 0; slot < 3; ++slot)
    if (Spot.Marks[slot])
      DrawRing(Canvas, p, rings[slot].Inner, rings[slot].Outer, rings[slot].Colour, rings[slot].Colour);
}
