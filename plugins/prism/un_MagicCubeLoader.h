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

class TFinanceBoardData;

// The indicator check: 0 not checked, 1 missing or stale indicators found,
// 2 the calculation was offered.
enum TIndicatorCheck : int { icUnchecked = 0, icStale = 1, icOffered = 2 };

struct TMagicCubeLoad {
  // The boards with their sector numbers and change counts, read on the main thread.
  struct Board {
    TFinanceBoardData* Record;
    int32_t SectorNumber;
    uint32_t ChangeCount;
  };
  std::vector<Board> Boards;
  std::vector<int32_t> Dates;  // the trade date of each index
  int32_t RangeStart = 0;
  int32_t RangeEnd = -1;
  int32_t PageSize = 1;
  std::vector<QByteArray>* IndexValues = nullptr;  // the composite index's record per date index
  int* Check = nullptr;                            // the cube's indicator check state
  std::function<bool()> Canceled;
  std::function<void(int Percent)> Progress;  // null: no progress reported

  // Reads what is missing; stops quietly when cancelled.
  void Run(Iqx2IndexCache& Cache);

 private:
  bool upToDate(Iqx2IndexCache& Cache, const Board& Entry) const;
};

// The cache's record of the pack for the id and date; empty when none.
QByteArray ReadIndexRecord(Iqx2IndexCache& Cache, int32_t ID, int32_t Date, const char16_t* Pack);
