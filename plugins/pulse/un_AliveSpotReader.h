// The day reader of the alive-spot map: the indicator values of every spot
// for the date server's range end date D, read from the indicator cache's
// MAGIC pack, with the date four trading days back found through the
// QUOTESTATE pack (or, for a stock without current QUOTESTATE values, by
// walking the trade dates back).
#pragma once

#include "plugins/pulse/un_AliveSpot.h"
#include "qx2base/interfaces/VKNCOMInterface_TLB.h"
#include "qx2base/interfaces/qxhost50_TLB.h"

#include <atomic>
#include <functional>
#include <string>

// What the reader works on and how it reports; the frame fills it.
struct TAliveSpotReadContext {
  TAliveSpots& Spots;
  Iqx2IndexCache& IndexCache;
  IQuoteEnum2& QuoteEnum;
  Iqx2DateServer& DateServer;
  // 0 nothing to ask; 1 a stock traded on D without computed indicators;
  // 2 the question was declined (then never set to 1 again).
  std::atomic<int32_t>& CalcPrompt;
  std::function<bool()> Cancelled;
  // The percentage of the spots read, only when it changes.
  std::function<void(int Percent)> PostProgress;
  // Lines for the standard output, which the host logs.
  std::function<void(const std::string& Line)> WriteStdOut;
};

// Raises for a cache without the two packs and for failures of the cache or
// the date server; a stock with missing values just gets no data.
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
