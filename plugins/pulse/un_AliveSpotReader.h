// The day reader of the alive-spot map: the indicator values of every spot
// for the day D at the date server's range end, read from the indicator cache's
// MAGIC pack, with the date four trading days back found through the
// QUOTESTATE pack (or, for a stock without current QUOTESTATE values, by
// walking the trade dates back).
#pragma once

#include "plugins/pulse/un_AliveSpot.h"
#include "qx2base/interfaces/VKNCOMInterface_TLB.h"
#include "qx2base/interfaces/qxhost50_TLB.h"

#include <functional>
#include <string>
#include <vector>

// What the reader works on and how it reports; the frame fills it. The
// spots are the load's own: the reader runs on whichever thread the task
// manager chooses.
struct TAliveSpotReadContext {
  TAliveSpots& Spots;
  Iqx2IndexCache& IndexCache;
  IQuoteEnum2& QuoteEnum;
  // The date server's dates up to its range end, taken on the GUI thread
  // (AliveSpotDatesOf): the last is D. The server itself is the GUI's and
  // moves while a load runs.
  std::vector<int32_t> Dates;
  // 0 nothing to ask; 1 a stock traded on D without computed indicators;
  // 2 the question was declined (then never set to 1 again).
  int32_t& CalcPrompt;
  std::function<bool()> Cancelled;
  // The percentage of the spots read, only when it changes.
  std::function<void(int Percent)> PostProgress;
  // Lines for the standard output, which the host logs.
  std::function<void(const std::string& Line)> WriteStdOut;
};

// The server's dates from the first up to its range end.
std::vector<int32_t> AliveSpotDatesOf(Iqx2DateServer& DateServer);

// Raises for a cache without the two packs, for failures of the cache and
// for a position outside the dates; a stock with missing values just gets
// no data.
void ReadAliveSpotDay(const TAliveSpotReadContext& Context);

// The fields read from the packs' records.
struct TMagicValue {
  int32_t Sst;
  double Bpr, Mar;
};
struct TQuoteState {
  uint8_t State;
  int32_t PrevDate;
  uint16_t SuspendedDays, TradingDays;
};
