// The alive-spot map's data: the view options, one spot per stock with its
// indicator values for the viewed date, and the collection of spots with its
// data list, captured list and lazily sorted lists.
#pragma once

#include "platform/ui/color.h"

#include <QFont>
#include <QPoint>
#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <unordered_map>
#include <vector>

namespace qxui {
class Canvas;
}

// A font of the views with its colour.
struct TAliveSpotFont {
  QFont Font;
  qxui::TColor Color;
};

// Colours, fonts and sizes of the views; fixed after construction.
struct TAliveSpotOpt {
  TAliveSpotOpt() { SetDefaults(); }
  void SetDefaults();

  qxui::TColor AxisColour;
  TAliveSpotFont TitleFont, AxisFont, HoverFont;
  qxui::TColor CurrentColour, HotUpColour, HotDownColour, CapturedColour, NeutralColour;
  qxui::TColor LevelBelowColour, LevelAboveColour, LevelZeroColour;
  qxui::TColor BarUpColour, BarDownColour, CurveColour, CaptureBandColour;
  int32_t HotCount;
  double TrimFraction;
  int32_t SmallRadius;
  int32_t SpotRadius;
};

// One stock's spot. A day load fills spots of its own, perhaps on a worker
// thread: it stores ValueDate last (release), and the frame takes the values
// only of a spot whose ValueDate (acquire) is the loaded date.
struct TAliveSpotEx {
  bool HasData = false;
  bool Captured = false;
  int32_t StockID = 0;
  QString Code, Name;
  int32_t FirstDate = 0;
  double Bpr4 = 0;
  int32_t Sst4 = 0;
  double Mar1 = 0, Mar = 0, Bpr = 0;
  int32_t Sst = 0;
  int32_t RankSpace = 0, RankTime = 0;
  double AvgMar1Space = 0, AvgMarSpace = 0, AvgMarTime = 0;
  std::array<bool, 3> Marks{};  // board slots 1 to 3
  int32_t Sign = 0;
  QPoint Pos;
  std::atomic<int32_t> ValueDate{0};

  // Every value back to "no data" (Pos stays).
  void Reset();
  // The indicator values and their date as a day load read them.
  void TakeValues(const TAliveSpotEx& Read);
};

// The keys of the sorted lists.
enum TAliveSpotKey : int { skBpr = 0, skSst, skMar, skMar1, skBpr4, skSst4, skKeyCount };

class TAliveSpots {
 public:
  using TList = std::vector<TAliveSpotEx*>;

  TAliveSpotEx& AddSpot(int32_t StockID, const QString& Code, int32_t FirstDate, const QString& Name);
  // Empties the data and captured lists and resets every spot.
  void ResetAll();
  void Clear();

  int Count() const { return int(Items.size()); }
  TAliveSpotEx& Item(int Index) { return Items[std::size_t(Index)]; }
  const TAliveSpotEx& Item(int Index) const { return Items[std::size_t(Index)]; }
  int DataCount() const { return int(DataList.size()); }
  TAliveSpotEx* DataSpot(int Index) const { return DataList[std::size_t(Index)]; }
  const TList& Data() const { return DataList; }
  const TList& CapturedSpots() const { return CapturedList; }
  // Ascending by the key; resorted first when the data list changed.
  const TList& SortedList(TAliveSpotKey Key);
  // The spot of the stock (the last one added for it), or null.
  TAliveSpotEx* FindByID(int32_t StockID) const;

  TAliveSpotEx* Current() const { return CurrentSpot; }
  void SetCurrent(TAliveSpotEx* Spot) { CurrentSpot = Spot; }
  void SetHasData(TAliveSpotEx& Spot, bool Flag);
  void SetCaptured(TAliveSpotEx& Spot, bool Flag);
  // Slots 1 to 3; others change nothing.
  static void SetBoardMark(TAliveSpotEx& Spot, int Slot, bool Flag);

 private:
  void Resort();

  std::deque<TAliveSpotEx> Items;  // addresses stay valid as spots are added
  std::unordered_map<int32_t, TAliveSpotEx*> ByID;
  TAliveSpotEx* CurrentSpot = nullptr;
  TList DataList, CapturedList;
  std::array<TList, skKeyCount> Sorted;
  bool Dirty = false;
};

void SetSpotPos(TAliveSpotEx& Spot, int X, int Y);
// Within 2 pixels of the spot's position in both directions.
bool HitAliveSpot(const TAliveSpotEx& Spot, QPoint Point);
// A filled circle in the spot's colour with a black pen, and its board rings.
void DrawAliveSpot(const TAliveSpotEx& Spot, bool IsCurrent, qxui::Canvas& Canvas, const TAliveSpotOpt& Opt);
