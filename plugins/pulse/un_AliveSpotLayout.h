// What the alive-spot frame computes once a day is loaded: the scales of the
// map and the side panels, the moving averages of MAR along the two
// rankings, and the draw order with the hot spots.
#pragma once

#include "plugins/pulse/un_AliveSpot.h"
#include "qx2base/routines/un_qxPublic.h"

#include <array>

// The five value-to-pixel mappers of the frame.
struct TAliveSpotScales {
  TAliveSpotScales();
  qxcom::ComPtr<Tqx2baseValuePosMapper> Bpr, Sst, SpaceValue, TimeValue, Rank;
};

// The spots left out of each end of the BPR and SST scales:
// Round(N * TrimFraction / 2), half to even.
int32_t TrimCount(int32_t N, double TrimFraction);

// After a read of day D: a spot has data exactly when D >= 1 and its values
// are of D.
void MarkSpotsWithData(TAliveSpots& Spots, int32_t D);

// The board slots' marks again (a reset clears them): slot list i marks its
// spots with mark i + 1.
void RestoreBoardMarks(const std::array<TAliveSpots::TList, 3>& BoardSlots);

// With N spots with data (N > 0): value ranges of the map from the trimmed
// sorted BPR and SST lists, every spot's position, the moving averages over
// +-25 ranks of the spots with |MAR| < 0.2, and the side panels' ranges.
// Pixel ranges are kept. Nothing changes with N = 0.
void ApplyLoadedDay(TAliveSpots& Spots, const TAliveSpotOpt& Opt, TAliveSpotScales& Scales);

// The spots with data sorted by MAR: the middle ones (sign 0), the HotCount
// lowest (sign -1), the HotCount highest (sign +1), HotCount being halved
// when the list is short and 0 when hot spots are off; then the spots of
// the board slots and the captured ones moved to the end, in that order.
TAliveSpots::TList RebuildDrawOrder(TAliveSpots& Spots, bool HotSpotsOn, int32_t HotCount,
                                    const std::array<TAliveSpots::TList, 3>& BoardSlots);
