// The composite index pack: the sector pack's index over every stock of
// the stock table of a kind in the composite (青霄综指, "1Q0001"), one value
// per trade date under the composite's own id.
#include "quote/vantix/index/PackRegistry.h"
#include "quote/vantix/index/PackSupport.h"
#include "quote/vantix/index/Sector.h"
#include "qx2base/interfaces/IndicatorPackRecords.h"

namespace VKN::Vantix::Index {

namespace {

using IO::StockEntry;

constexpr const char* kSource = "index\\Index";

bool isCompositeKind(std::int32_t stockId) {
  const std::uint32_t kind = securityKind(stockId);
  return kind == 0x010000 || kind == 0x070000 || kind == 0x0A0000;
}

std::int32_t indexDay(DayContext& context) {
  if (!context.stock || context.stock->id != IO::kSystemCompositeId) return 0;
  const IO::IndexInfo common = commonInfoOf(*context.indexCache);
  CompositeValue value;
  for (std::uint32_t i = 0; i < context.stockCount; ++i) {
    const StockEntry& member = context.stocks[i];
    if (member.listingDate > context.date || !isCompositeKind(member.id)) continue;
    addMemberDay(context, common, member, value, kSource, true);
  }
  finishGroupDay(context, IO::kSystemCompositeId, value, {"青霄综指", "1Q0001", IO::kSystemCompositeId}, kSource);
  return 0;
}

// Every stock of the stock table of a kind in the composite.
std::int32_t indexSources(RangeContext& context, std::vector<std::int32_t>& sources, std::uint32_t& outputSize) {
  sources.clear();
  outputSize = 0;
  if (context.targetId != IO::kSystemCompositeId) return 0;
  std::uint32_t count = 0;
  const StockEntry* stocks = context.indexCache->get_QuoteCache()->get_Stocks(&count);
  for (std::uint32_t i = 0; i < count; ++i)
    if (isCompositeKind(stocks[i].id)) sources.push_back(stocks[i].id);
  outputSize = kCompositeAreaSize;
  return 0;
}

}  // namespace

PackEntry indexCommonPack() {
  PackEntry entry;
  entry.name = kIndexCommonPackName.Utf8;
  entry.handlers.calculateDay = indexDay;
  entry.handlers.calculateSource = compositeSource;
  entry.handlers.beginTarget = compositeBeginTarget;
  entry.handlers.finishTarget = compositeFinishTarget;
  entry.handlers.listSources = indexSources;
  return entry;
}

}  // namespace VKN::Vantix::Index
