/*
 * Reads, for day D, the last date of the context's list, each stock's MAR, BPR and SST at D, its
 * MAR one trading day earlier and its BPR and SST four trading days earlier, from the index cache.
 * Run skips stocks not yet listed on D or whose value pack is not computed up to D, and reads
 * exactly through the quote-state pack when that is computed up to D, else by walking the value
 * pack back over the date list. A spot counts as read only once its ValueDate is stored after all
 * its fields; the run posts progress and stops on cancellation.
 */
#include "plugins/pulse/un_AliveSpotReader.h"

#include "qx2base/interfaces/IndicatorPackRecords.h"
#include "qx2base/routines/un_qxPublic.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <thread>

namespace {

// The day state in a record of the quote cache.
constexpr int32_t kDayQuoteStateOffset = 33;
constexpr uint8_t kSuspended = 1;

template <class T>
T At(const void* Record, std::size_t Offset) {
  T value;
  std::memcpy(&value, static_cast<const uint8_t*>(Record) + Offset, sizeof value);
  return value;
}

std::optional<TMagicValue> MagicOf(const void* Record, int32_t Size) {
  using namespace TMagicIndexRecord;
  // A null record, or one shorter than the value record without its deviation part, yields
  // nothing, which callers treat as no value for that day.
  if (!Record || Size < int32_t(kSizeWithoutDeviation)) return std::nullopt;
  return TMagicValue{At<int16_t>(Record, SST), At<float>(Record, BPR), At<float>(Record, MAR)};
}

std::optional<TQuoteState> QuoteStateOf(const void* Record, int32_t Size) {
  using namespace TQuoteStateRecord;
  if (!Record || Size < int32_t(kSize)) return std::nullopt;
  return TQuoteState{At<uint8_t>(Record, State), At<int32_t>(Record, PrevDate), At<uint16_t>(Record, SuspendedDays),
                     At<uint16_t>(Record, TradingDays)};
}

class TDayReader {
 public:
  explicit TDayReader(const TAliveSpotReadContext& Context) : C(Context) {}

  void Run();

 private:
  // at() throws for a position outside the list, including -1 when the list is empty.
  int32_t DateAt(int32_t Pos) const { return C.Dates.at(size_t(Pos)); }
  int32_t RangeEnd() const { return int32_t(C.Dates.size()) - 1; }
  // The computed-up-to date of the stock's pack, 0 when the pack has none.
  uint32_t ComputedUpTo(int32_t StockID, const char16_t* Pack) const {
    const intptr_t entry = C.IndexCache.FindPackEntry(StockID, qxcom::WideString(Pack).get());
    return entry ? At<uint32_t>(reinterpret_cast<const void*>(entry), TIndexDescriptorRecord::LatestDate) : 0;
  }
  std::optional<TMagicValue> MagicByIndex(int32_t StockID, int32_t Date) const {
    int32_t size = 0;
    const intptr_t value = C.IndexCache.Get_PackInfo(StockID, Date, MagicIndex, 1, &size);
    return MagicOf(reinterpret_cast<const void*>(value), size);
  }
  std::optional<TQuoteState> StateAt(int32_t StockID, int32_t Date) const {
    int32_t size = 0;
    const intptr_t value = C.IndexCache.Get_PackInfo(StockID, Date, QuoteStateIndex, 1, &size);
    return QuoteStateOf(reinterpret_cast<const void*>(value), size);
  }
  std::optional<TMagicValue> MagicByName(int32_t StockID, int32_t Date) const {
    int32_t length = 0;
    const void* value = nullptr;
    qxcom::check(C.IndexCache.GetValues(StockID, Date, qxcom::WideString(kMagicPackName.Utf16).get(), &length, &value));
    return MagicOf(value, length);
  }
  // The (Skip + 1)-th value walking back from Pos, or the value at the last
  // position visited when the walk ends first; Pos stays where it stopped.
  std::optional<TMagicValue> FindMagicBack(int32_t StockID, int Skip, int32_t& Pos, int32_t MinDate) const;

  void NoteUncomputed(const TAliveSpotEx& Spot);
  bool ReadExact(TAliveSpotEx& Spot);
  bool ReadFallback(TAliveSpotEx& Spot);
  // The date four trading days of the stock before D, or its first trade date.
  int32_t FourTradingDaysBack(const TAliveSpotEx& Spot, const TQuoteState& AtD);

  const TAliveSpotReadContext& C;
  int32_t D = 0;
  int32_t QuoteStateIndex = -1, MagicIndex = -1;
};

std::optional<TMagicValue> TDayReader::FindMagicBack(int32_t StockID, int Skip, int32_t& Pos, int32_t MinDate) const {
  for (;;) {
    const std::optional<TMagicValue> value = MagicByName(StockID, DateAt(Pos));
    // Skip counts down only on days that have a value, so Skip = 2 returns the third value found;
    // when the walk runs out, Pos is left one step past the last visited position, at -1 or at a
    // date below MinDate.
    if (value && --Skip < 0) return value;
    if (--Pos < 0) return value;
    if (DateAt(Pos) < MinDate) return value;
  }
}

void TDayReader::NoteUncomputed(const TAliveSpotEx& Spot) {
  if (C.CalcPrompt != 0) return;
  const intptr_t record = C.QuoteEnum.PrepareRecent(Spot.StockID, D);
  // Only the first uncomputed stock that traded on D sets the prompt; later calls return at once.
  if (record && IsTradeDay(At<uint8_t>(reinterpret_cast<const void*>(record), kDayQuoteStateOffset))) C.CalcPrompt = 1;
}

int32_t TDayReader::FourTradingDaysBack(const TAliveSpotEx& Spot, const TQuoteState& AtD) {
  int32_t n = 4;
  int32_t pos = RangeEnd();
  int32_t t = DateAt(pos);
  TQuoteState b = AtD;
  while (n > 0) {
    // A failed lookup keeps the previous state, starting with AtD.
    if (const auto state = StateAt(Spot.StockID, t)) b = *state;
    int32_t next;
    // Example: AtD has TradingDays 100 and SuspendedDays 0; n = 4 gives next = pos - 4, and if the
    // state there has TradingDays 96, n drops by 4 to 0 and t is that date. With 97 there, n
    // becomes 1 and the loop steps again from it.
    if (n < b.TradingDays) {
      next = pos - n - b.SuspendedDays;
    } else {
      next = pos - b.TradingDays - b.SuspendedDays;
      n = 0;
    }
    if (next > pos) {  // counters that move forward in time
      C.WriteStdOut("严重错误：QuoteState中包含错误指标\r\n");
      break;
    }
    if (next < 0) {
      pos = 0;
      n = 0;
    } else {
      pos = next;
    }
    t = DateAt(pos);
    // Ending by the else branch above or by running off the list start lands on the first trade
    // date.
    if (Spot.FirstDate >= t || n == 0) {
      t = Spot.FirstDate;
      n = 0;
    } else {
      const auto there = StateAt(Spot.StockID, t);
      n -= b.TradingDays - (there ? there->TradingDays : 0);
    }
  }
  // Counted back across a suspension, the walk can end on a suspended day,
  // which carries the trading-day count of the day the stock last traded
  // before it and no values: that day is the one four trading days back.
  if (t != Spot.FirstDate)
    if (const auto there = StateAt(Spot.StockID, t); there && there->State == kSuspended) t = there->PrevDate;
  return t;
}

bool TDayReader::ReadExact(TAliveSpotEx& Spot) {
  const auto atD = StateAt(Spot.StockID, D);
  if (!atD || atD->State == kSuspended) return false;
  const int32_t back = FourTradingDaysBack(Spot, *atD);
  const auto m0 = MagicByIndex(Spot.StockID, D);
  // Fields written before a failed lookup stay, but without the ValueDate store the spot still
  // counts as having no data.
  if (!m0) return false;
  Spot.Mar = m0->Mar;
  Spot.Bpr = m0->Bpr;
  Spot.Sst = m0->Sst;
  const auto m1 = MagicByIndex(Spot.StockID, atD->PrevDate);
  if (!m1) return false;
  Spot.Mar1 = m1->Mar;
  const auto m4 = MagicByIndex(Spot.StockID, back);
  if (!m4) return false;
  Spot.Bpr4 = m4->Bpr;
  Spot.Sst4 = m4->Sst;
  return true;
}

bool TDayReader::ReadFallback(TAliveSpotEx& Spot) {
  int32_t pos = RangeEnd();
  // With MinDate D only positions dated D or later are visited, so m0 is a value of D itself or
  // nothing.
  const auto m0 = FindMagicBack(Spot.StockID, 0, pos, D);
  if (!m0) return false;
  // Until earlier values are found the earlier fields repeat today's, and a stock first traded on
  // D keeps them so.
  Spot.Mar = Spot.Mar1 = m0->Mar;
  Spot.Bpr = Spot.Bpr4 = m0->Bpr;
  Spot.Sst = Spot.Sst4 = m0->Sst;
  if (--pos >= 0 && DateAt(pos) > Spot.FirstDate) {
    const auto m1 = FindMagicBack(Spot.StockID, 0, pos, Spot.FirstDate);
    if (!m1) return false;
    Spot.Mar1 = m1->Mar;
    Spot.Bpr4 = m1->Bpr;
    Spot.Sst4 = m1->Sst;
  }
  if (--pos >= 0 && DateAt(pos) > Spot.FirstDate) {
    // Skip 2 takes the third value before m1, four value days back from D, or the last one found
    // when the walk stops at the first trade date.
    const auto m4 = FindMagicBack(Spot.StockID, 2, pos, Spot.FirstDate);
    if (!m4) return false;
    Spot.Bpr4 = m4->Bpr;
    Spot.Sst4 = m4->Sst;
  }
  return true;
}

void TDayReader::Run() {
  D = DateAt(RangeEnd());
  QuoteStateIndex = C.IndexCache.IndexOfPack(kQuoteStatePackName.Utf8);
  MagicIndex = C.IndexCache.IndexOfPack(kMagicPackName.Utf8);
  if (QuoteStateIndex == -1 || MagicIndex == -1) throw std::runtime_error("内部错误，活点地图指标不被系统支持");
  const auto started = std::chrono::steady_clock::now();
  int lastPercent = -1;
  for (int i = 0; i < C.Spots.Count(); ++i) {
    if (C.Cancelled()) return;
    std::this_thread::yield();
    // Example: with 4000 spots, i = 39 gives 1 percent; progress is posted only when the percent
    // changes.
    const int percent = int((int64_t(i) + 1) * 100 / C.Spots.Count());
    if (percent != lastPercent) C.PostProgress(lastPercent = percent);
    TAliveSpotEx& spot = C.Spots.Item(i);
    // Stocks with no first trade date or first traded after D keep their old ValueDate and so
    // count as without data.
    if (spot.FirstDate <= 0 || uint32_t(spot.FirstDate) > uint32_t(D)) continue;
    if (ComputedUpTo(spot.StockID, kMagicPackName.Utf16) < uint32_t(D)) {
      NoteUncomputed(spot);
      continue;
    }
    const bool read =
        ComputedUpTo(spot.StockID, kQuoteStatePackName.Utf16) >= uint32_t(D) ? ReadExact(spot) : ReadFallback(spot);
    // The release store pairs with the acquire load in MarkSpotsWithData, publishing the fields
    // written above.
    if (read) spot.ValueDate.store(D, std::memory_order_release);
  }
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  char line[96];
  std::snprintf(line, sizeof line, "Read MagicSpot Data, Date[%8d] Time[%8d]\r\n", D, int(elapsed));
  C.WriteStdOut(line);
}

}  // namespace

std::vector<int32_t> AliveSpotDatesOf(Iqx2DateServer& DateServer) {
  int32_t end = -1;
  qxcom::check(DateServer.Get_RangeEnd(&end));
  // An end of -1 gives an empty list; position k holds the date at k.
  std::vector<int32_t> dates(size_t(std::max(end + 1, 0)));
  for (int32_t pos = 0; pos <= end; ++pos) qxcom::check(DateServer.Get_Dates(pos, &dates[size_t(pos)]));
  return dates;
}

void ReadAliveSpotDay(const TAliveSpotReadContext& Context) { TDayReader(Context).Run(); }
