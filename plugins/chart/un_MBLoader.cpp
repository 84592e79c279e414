#include "plugins/chart/un_MBLoader.h"

#include "qx2base/routines/un_qxPublic.h"

#include <algorithm>
#include <thread>

namespace mb {

namespace {
constexpr const char16_t* kCommonPack = u"VKN.INDEX.PACK.COMMON";
constexpr const char16_t* kMagicPack = u"VKN.INDEX.PACK.MAGIC";
constexpr const char16_t* kCostPack = u"VKN.INDEX.PACK.COSTDISTRIBUTION.3";

// Only these kinds of stock have indicator values.
bool takesPackValues(int32_t stockID) {
  const int32_t kind = (stockID >> 16) & 0xFF;
  return kind == 0x01 || kind == 0x02 || kind == 0x07 || kind == 0x0A || kind == 0x09;
}
}  // namespace

std::optional<TMBDayQuote> TMBEnumSource::ReadQuote(int32_t stockID, int32_t date) {
  const auto* address = reinterpret_cast<const uint8_t*>(Quotes.ReadQuote(stockID, date, 1, 1));
  if (!address) return std::nullopt;
  const TMBDayQuote record = TMBDayQuote::load(address);
  if (record.Date != date) return std::nullopt;
  return record;
}

std::optional<int32_t> TMBEnumSource::IndexOfDate(int32_t date) {
  const auto found = std::lower_bound(TradeDates.begin(), TradeDates.end(), date);
  if (found == TradeDates.end() || *found != date) return std::nullopt;
  return static_cast<int32_t>(found - TradeDates.begin());
}

TMBLoader::TMBLoader(IQuoteEnum2& quotes, Iqx2IndexCache* indexCache, std::vector<int32_t> tradeDates)
    : Quotes(quotes), IndexCache(indexCache), Source(quotes, std::move(tradeDates)) {}

void TMBLoader::Prepare(int32_t browseIndex) {
  // The dates the rises reach first, then the browse date, into the fast cache.
  int32_t count = 0;
  for (int32_t n : {20, 5, 3}) {
    Quotes.LookupQuote(Source.DateAt(browseIndex > n ? browseIndex - n : 0), &count);
    Quotes.LookupQuote(Source.DateAt(browseIndex), &count);
  }
}

void TMBLoader::ReadQuoteAndRises(TMBDataItem& item, int32_t browseDate) {
  const std::optional<TMBDayQuote> record = Source.ReadQuote(item.StockID, browseDate);
  if (!record || !IsTradeDay(record->State)) return;
  item.SetDayQuote(*record);
  item.SetRises(RisesOf(Source, *record));
}

std::span<const uint8_t> TMBLoader::PackValue(int32_t stockID, int32_t date, const char16_t* pack) {
  const qxcom::WideString name(pack);
  int32_t length = 0;
  const void* values = nullptr;
  if (FAILED(IndexCache->GetValues(stockID, date, name.get(), &length, &values)) || length <= 0 || !values) {
    Missing = true;
    return {};
  }
  return {static_cast<const uint8_t*>(values), static_cast<std::size_t>(length)};
}

void TMBLoader::ReadPackValues(TMBDataItem& item, int32_t browseDate) {
  const std::optional<TMBDayQuote> record = item.DayQuote();
  if (!record || !takesPackValues(item.StockID)) return;
  const bool firstRecord = record->State == 2 || record->State == 5;
  if (!firstRecord) {
    item.Set(TMBRecord::Common, PackValue(item.StockID, browseDate, kCommonPack));
    item.Set(TMBRecord::Magic, PackValue(item.StockID, browseDate, kMagicPack));
    if (record->PrevDate > 0) {
      const bool missing = Missing;
      item.Set(TMBRecord::PrevCommon, PackValue(item.StockID, record->PrevDate, kCommonPack));
      Missing = missing;  // a previous day's value is not asked for
    }
  }
  const auto cost = PackValue(item.StockID, browseDate, kCostPack);
  if (cost.size() < TMBCostDist::kSize) {
    if (!cost.empty()) Missing = true;
    return;
  }
  item.Set(TMBRecord::CostDist, cost);
  if (record->PrevDate > 0) item.Set(TMBRecord::PrevCostDist, PackValue(item.StockID, record->PrevDate, kCostPack));
}

bool TMBLoader::Load(TMBDataCollection& items, int32_t browseIndex, const TMBLoadHooks& hooks) {
  const int32_t browseDate = Source.DateAt(browseIndex);
  const std::size_t count = items.Count();
  int shown = -1;
  const auto step = [&](std::size_t done) {
    const int percent = count ? static_cast<int>(done * 100 / count / 2) : 100;
    if (percent != shown && hooks.Progress) hooks.Progress(shown = percent);
    std::this_thread::yield();
    return !(hooks.Cancelled && hooks.Cancelled());
  };
  Prepare(browseIndex);
  for (std::size_t i = 0; i < count; ++i) {
    if (!step(i + 1)) return false;
    ReadQuoteAndRises(*items.Items(i), browseDate);
  }
  if (!IndexCache) return true;
  for (std::size_t i = 0; i < count; ++i) {
    if (!step(count + i + 1)) return false;
    ReadPackValues(*items.Items(i), browseDate);
  }
  return true;
}

}  // namespace mb
