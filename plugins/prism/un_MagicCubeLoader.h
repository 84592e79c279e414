// Reading the boards' sector indicators of a date range from the indicator
// cache: first (once per cube, until a board is found stale) whether every
// board's stored indicators are current, then each board's record of
// "VKN.INDEX.PACK.SECTOR.COMMON" and the composite index's record of
// "VKN.INDEX.PACK.INDEX.COMMON" for every date of the range not read yet.
#pragma once

#include "qx2base/interfaces/IndicatorPackRecords.h"
#include "qx2base/interfaces/VKNCOMInterface_TLB.h"

#include <QByteArray>
#include <cstdint>
#include <functional>
#include <vector>

// The indicator check: 0 not checked, 1 missing or stale indicators found,
// 2 the calculation was offered (by the cube, or by a download since).
enum TIndicatorCheck : int { icUnchecked = 0, icStale = 1, icOffered = 2 };

// One load of a range: made on the main thread from what the cube holds,
// filled wherever the load runs, and taken back by the cube on the main
// thread. It holds copies only: the load touches nothing of the cube.
struct TMagicCubeLoad {
  struct Board {
    int32_t SectorNumber = 0;
    uint32_t ChangeCount = 0;
    // The board's records of the range's dates (index: date index − RangeStart):
    // those the cube had, and what the load reads where it had none.
    std::vector<QByteArray> Values;
  };
  std::vector<Board> Boards;
  std::vector<int32_t> Dates;  // the trade date of each index
  int32_t RangeStart = 0;
  int32_t RangeEnd = -1;
  int32_t PageSize = 1;
  std::vector<QByteArray> IndexValues;  // the composite index's records of the range's dates, as Values
  int Check = icUnchecked;              // the cube's indicator check; the load may find a board stale

  // Reads what is missing; stops quietly when Canceled answers true. Progress
  // (may be null) gets the percentage of the page done after each date.
  void Run(Iqx2IndexCache& Cache, const std::function<bool()>& Canceled, const std::function<void(int)>& Progress);

 private:
  bool upToDate(Iqx2IndexCache& Cache, const Board& Entry) const;
};

// The cache's record of the pack for the id and date; empty when none.
QByteArray ReadIndexRecord(Iqx2IndexCache& Cache, int32_t ID, int32_t Date, const char16_t* Pack);
