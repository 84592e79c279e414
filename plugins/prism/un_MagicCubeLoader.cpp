/*
 * Reads a date range of sector indicator records from the indicator cache into a TMagicCubeLoad
 * that holds only copies. When the load is still unchecked, Run first walks the boards and marks
 * it stale at the first board whose descriptor entry is missing, has another change count, or ends
 * before the range's last date. It then fills, for each date, only the empty board slots and the
 * empty composite-index slot through ReadIndexRecord, and reports progress after each date.
 */
#include "plugins/prism/un_MagicCubeLoader.h"

#include "platform/com/bstr.h"
#include "qx2base/interfaces/IndicatorPackRecords.h"

#include <cstring>

namespace {

uint32_t fieldAt(intptr_t Record, std::size_t Offset) {
  uint32_t value = 0;
  // memcpy reads the four bytes at any alignment; the offsets come from TIndexDescriptorRecord.
  std::memcpy(&value, reinterpret_cast<const char*>(Record) + Offset, sizeof value);
  return value;
}

}  // namespace

QByteArray ReadIndexRecord(Iqx2IndexCache& Cache, int32_t ID, int32_t Date, const char16_t* Pack) {
  int32_t length = 0;
  const void* values = nullptr;
  const qxcom::WideString name(Pack);
  // A failed call, a non-positive length or a null pointer all give an empty array. Run treats an
  // empty array as not read, so that date is asked for again on the next run.
  if (FAILED(Cache.GetValues(ID, Date, name.get(), &length, &values)) || length <= 0 || !values) return {};
  // The bytes are copied, so the result does not depend on the cache's buffer.
  return QByteArray(static_cast<const char*>(values), length);
}

// The pack's entry for the board: the last date computed and the board's
// change count it was computed for.
bool TMagicCubeLoad::upToDate(Iqx2IndexCache& Cache, const Board& Entry) const {
  const qxcom::WideString name(kSectorCommonPackName.Utf16);
  const intptr_t entry = Cache.FindPackEntry(Entry.SectorNumber, name.get());
  if (!entry) return false;
  const uint32_t lastDate = fieldAt(entry, TIndexDescriptorRecord::LatestDate);
  const uint32_t changeCount = fieldAt(entry, TIndexDescriptorRecord::Version);
  // A RangeEnd outside Dates gives 0 here. With an empty range (RangeEnd -1), only the change
  // count decides.
  const int32_t rangeEndDate = RangeEnd >= 0 && RangeEnd < int32_t(Dates.size()) ? Dates[std::size_t(RangeEnd)] : 0;
  // lastDate is widened to int64_t, so a value above INT32_MAX is not compared as negative.
  return changeCount == Entry.ChangeCount && int64_t(lastDate) >= rangeEndDate;
}

void TMagicCubeLoad::Run(Iqx2IndexCache& Cache, const std::function<bool()>& Canceled,
                         const std::function<void(int)>& Progress) {
  // A null Canceled means the load is never cancelled.
  const auto canceled = [&] { return Canceled && Canceled(); };
  // Once a board is found stale, Check stays icStale and later runs skip this walk.
  if (Check == icUnchecked) {
    for (const Board& entry : Boards) {
      if (canceled()) return;
      if (!upToDate(Cache, entry)) {
        Check = icStale;
        break;
      }
    }
  }
  for (int32_t d = RangeStart; d <= RangeEnd && d < int32_t(Dates.size()); ++d) {
    const int32_t date = Dates[std::size_t(d)];
    // The slot index within the range: RangeStart 40 and d 42 give slot 2.
    const std::size_t at = std::size_t(d - RangeStart);
    for (Board& entry : Boards) {
      if (canceled()) return;
      // Slots past the vector's end and slots already holding a record are left as they are.
      if (at >= entry.Values.size() || !entry.Values[at].isEmpty()) continue;
      entry.Values[at] = ReadIndexRecord(Cache, entry.SectorNumber, date, kSectorCommonPackName.Utf16);
    }
    if (at < IndexValues.size() && IndexValues[at].isEmpty())
      IndexValues[at] = ReadIndexRecord(Cache, kSystemCompositeStockID, date, kIndexCommonPackName.Utf16);
    // Measured against PageSize, not the range length. RangeStart 40, PageSize 20 and d 49 report
    // 50.
    if (Progress && PageSize > 0) Progress((d - RangeStart + 1) * 100 / PageSize);
  }
}
