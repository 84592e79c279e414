#include "qxPublic/un_IndicatorProgress.h"

#include "platform/com/bstr.h"
#include "qx2base/interfaces/IndicatorPackRecords.h"
#include "qx2base/interfaces/QuoteRecords.h"
#include "qxPublic/un_qx2PluginMain.h"

TIndicatorProgress TIndicatorProgress::Now(std::vector<TPackIDs> Keys) {
  TIndicatorProgress progress;
  progress.Records = StoreRecords(Keys);
  progress.Keys = std::move(Keys);
  return progress;
}

bool TIndicatorProgress::Moved() const { return !Keys.empty() && StoreRecords(Keys) != Records; }

std::vector<TIndicatorProgress::TRecord> TIndicatorProgress::StoreRecords(const std::vector<TPackIDs>& Keys) {
  std::vector<TRecord> records;
  if (Keys.empty()) return records;
  const auto cache = PluginService<Iqx2IndexCache>(IID_Iqx2IndexCache);
  // Given no quote source before its first use, the cache opens without a
  // quote cache of its own (which would read the market's lists and the
  // composite index's history): it is asked for progress records only.
  if (!cache || FAILED(cache->Set_QuoteSource(nullptr))) return records;
  for (const TPackIDs& key : Keys) {
    const qxcom::WideString pack(key.Pack);
    for (const int32_t id : key.IDs) {
      TRecord record{};
      if (const intptr_t entry = cache->FindPackEntry(id, pack.get())) {
        const auto* fields = reinterpret_cast<const void*>(entry);
        record = {qxrecord::fieldAt<uint32_t>(fields, TIndexDescriptorRecord::LatestDate),
                  qxrecord::fieldAt<uint32_t>(fields, TIndexDescriptorRecord::Version)};
      }
      records.push_back(record);
    }
  }
  return records;
}
