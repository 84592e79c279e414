// The load of the market browser: the browse date's daily record and the
// rises of every stock from the quote enumerator (first pass), then the
// indicator values of the packs COMMON, MAGIC and COSTDISTRIBUTION.3 and the
// finance figures (second pass). Missing pack values are asked of the index
// factory when there is one.
#pragma once

#include "plugins/chart/un_MBRiseWalk.h"
#include "qx2base/interfaces/VKNCOMInterface_TLB.h"

#include <functional>
#include <string>
#include <vector>

namespace mb {

// The quote enumerator and the trade-date calendar as a walk reads them. The
// enumerator hands out the packed daily records of its cache.
class TMBEnumSource final : public TMBQuoteSource {
 public:
  TMBEnumSource(IQuoteEnum2& quotes, std::vector<int32_t> tradeDates)
      : Quotes(quotes), TradeDates(std::move(tradeDates)) {}
  std::optional<TMBDayQuote> ReadQuote(int32_t stockID, int32_t date) override;
  std::optional<int32_t> IndexOfDate(int32_t date) override;
  int32_t DateAt(int32_t index) override { return TradeDates.at(static_cast<std::size_t>(index)); }

 private:
  IQuoteEnum2& Quotes;
  std::vector<int32_t> TradeDates;
};

struct TMBLoadHooks {
  std::function<void(int percent)> Progress;       // called when the percentage changes
  std::function<bool()> Cancelled;                 // checked between stocks
  std::function<void(const std::string&)> Report;  // the timing lines
};

// The quote module's objects a load reads; only Quotes is required. The
// cache factory keeps the caches it made alive.
struct TMBQuoteObjects {
  qxcom::ComPtr<IQuoteEnum2> Quotes;
  qxcom::ComPtr<Iqx2CacheFactory> Caches;
  qxcom::ComPtr<Iqx2IndexCache> IndexCache;
  qxcom::ComPtr<Iqx2IndexCache> FinanceCache;
  qxcom::ComPtr<Iqx2IndexFactory2> IndexFactory;  // may be absent: nothing is calculated
};

// Gives the objects as the host hands them out their caches, once, on a
// window's first load: the enumerator a quote cache of its own that keeps
// everything read, the indicator cache that quote cache, the finance cache
// the shared finance database, the index factory the indicator cache. Raises
// the component error for a missing enumerator, cache factory or indicator
// cache.
void WireQuoteObjects(TMBQuoteObjects& objects);

class TMBLoader {
 public:
  explicit TMBLoader(TMBQuoteObjects objects);

  // Fills the items for the trade date at browseIndex of the calendar;
  // false when cancelled.
  bool Load(TMBDataCollection& items, std::vector<int32_t> tradeDates, int32_t browseIndex, const TMBLoadHooks& hooks);
  // A pack value was missing in a load since the loader was made.
  bool ValuesMissing() const { return Missing; }
  Iqx2IndexFactory2* IndexFactory() const { return Objects.IndexFactory.get(); }

 private:
  void Prepare(TMBEnumSource& source, int32_t browseIndex);
  void ReadQuoteAndRises(TMBEnumSource& source, TMBDataItem& item, int32_t browseDate);
  void ReadPackValues(TMBDataItem& item, int32_t browseDate);
  void ReadFinance(TMBDataItem& item, int32_t browseDate, float close);
  // The pack's value block for the stock and date; empty when absent.
  std::span<const uint8_t> PackValue(int32_t stockID, int32_t date, const char* pack);
  // Asks the index factory to calculate the pack from first to last.
  void Request(const char* pack, int32_t stockID, int32_t last, int32_t first);
  // Asks for the pack on that one day when the stock traded on it.
  void RequestDay(const char* pack, int32_t stockID, int32_t date);

  TMBQuoteObjects Objects;
  bool Missing = false;
};

}  // namespace mb
