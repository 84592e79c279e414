// The load of the market browser: the browse date's daily record and the
// rises of every stock from the quote enumerator (first pass), then the
// indicator values of the packs COMMON, MAGIC and COSTDISTRIBUTION.3 from
// the indicator cache (second pass).
#pragma once

#include "plugins/chart/un_MBRiseWalk.h"
#include "qx2base/interfaces/VKNCOMInterface_TLB.h"

#include <functional>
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
  const std::vector<int32_t>& Dates() const { return TradeDates; }

 private:
  IQuoteEnum2& Quotes;
  std::vector<int32_t> TradeDates;
};

struct TMBLoadHooks {
  std::function<void(int percent)> Progress;  // called when the percentage changes
  std::function<bool()> Cancelled;            // checked between stocks
};

class TMBLoader {
 public:
  // indexCache may be null: the indicator columns then stay empty.
  TMBLoader(IQuoteEnum2& quotes, Iqx2IndexCache* indexCache, std::vector<int32_t> tradeDates);

  // Fills the items for the trade date at browseIndex; false when cancelled.
  bool Load(TMBDataCollection& items, int32_t browseIndex, const TMBLoadHooks& hooks);
  // A pack value was missing in a load.
  bool ValuesMissing() const { return Missing; }

 private:
  void Prepare(int32_t browseIndex);
  void ReadQuoteAndRises(TMBDataItem& item, int32_t browseDate);
  void ReadPackValues(TMBDataItem& item, int32_t browseDate);
  // The pack's value block for the stock and date; empty when absent.
  std::span<const uint8_t> PackValue(int32_t stockID, int32_t date, const char16_t* pack);

  IQuoteEnum2& Quotes;
  Iqx2IndexCache* IndexCache;
  TMBEnumSource Source;
  bool Missing = false;
};

}  // namespace mb
