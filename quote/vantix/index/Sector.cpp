// The sector pack: a capital-weighted index of the member stocks of a
// sector with market totals, one value per sector and trade date. Its
// range functions serve the composite index pack as well.
#include "quote/vantix/index/Sector.h"

#include <array>
#include <optional>

#include "quote/vantix/index/BasicIndecis.h"
#include "quote/vantix/index/PackRegistry.h"
#include "quote/vantix/index/PackSupport.h"

namespace VKN::Vantix::Index {

namespace {

using IO::DayQuote;
using IO::IIndexCache;
using IO::IQuoteCache;
using IO::StockEntry;

constexpr const char* kSource = "index\\Sector";
constexpr const char* kMissingValue = "计算 %s[%d] 需要用到 %s[%d],stock=%s,%s(%d),date=%d";

using CommonBytes = std::array<std::uint8_t, TCommonIndexRecord::kSize>;

// Only a stock's first day after a suspension, or a day with an upgrade marker, brings its
// previous record into the composite.
bool hasPreviousDay(std::uint8_t state) { return state == IO::kDayFirstAfterSuspend || state == IO::kDayUpgradeMarker; }

// A suspended or non-trading day counts with the common value of the last
// trading day.
std::int32_t commonDateOf(const DayQuote& day) {
  return day.state == IO::kDaySuspended || day.state == IO::kDayNoTrading ? day.prevDate : day.date;
}

// Answers a copy of the stock's record at day.prevDate. It answers nothing when the day's state
// doesn't call for it or the cache lacks that record; addMember then passes null.
std::optional<DayQuote> previousDayOf(IQuoteCache& quotes, std::int32_t stockId, const DayQuote& day) {
  if (!hasPreviousDay(day.state)) return std::nullopt;
  const DayQuote* previous = quotes.get_Quote(stockId, day.prevDate, 1, 1);
  if (!previous) return std::nullopt;
  return *previous;
}

void addMember(CompositeValue& value, const DayQuote& day, const CommonBytes& common,
               const std::optional<DayQuote>& previous) {
  addCompositeMember(value, day, common.data(), previous ? &*previous : nullptr);
}

// Copies the group's stored bytes into a CompositeValue::kSize buffer and decodes them. It answers
// nothing when copyValue finds no value under (group, date, indicator).
std::optional<CompositeValue> storedValue(IIndexCache& cache, std::int32_t groupId, std::int32_t date,
                                          std::int32_t indexId) {
  std::array<std::uint8_t, CompositeValue::kSize> bytes;
  if (!copyValue(cache, groupId, date, indexId, bytes)) return std::nullopt;
  return CompositeValue::load(bytes.data());
}

void putComposite(IIndexCache& cache, std::int32_t groupId, std::int32_t date, std::int32_t indexId,
                  std::uint8_t* out) {
  cache.put_Value(static_cast<std::uint32_t>(groupId), static_cast<std::uint32_t>(date),
                  static_cast<std::uint32_t>(indexId), out, CompositeValue::kSize);
}

// ---------------------------------------------------------------------------
// Day form of the sector pack

std::int32_t sectorDay(DayContext& context) {
  // A context without a sector computes nothing.
  if (!context.sector) return 0;
  const IO::SectorNode& sector = *context.sector;
  const IO::IndexInfo common = commonInfoOf(*context.indexCache);
  const auto quotes = context.indexCache->get_QuoteCache();
  CompositeValue value;
  for (const std::int32_t stockId : sector.stocks) {
    const StockEntry* member = quotes->get_Stock(stockId);
    // Stocks the cache doesn't know, stocks listed after the date, and ids that aren't quote-pack
    // kinds are skipped.
    if (!member || member->listingDate > context.date || !isQuotePackKind(member->id)) continue;
    addMemberDay(context, common, *member, value, kSource, false);
  }
  // The result is stored under the sector key. The sector's two texts and key name it if the
  // previous trade date's value is missing.
  finishGroupDay(context, static_cast<std::int32_t>(sector.key), value,
                 {sector.secondText.c_str(), sector.name.c_str(), static_cast<std::int32_t>(sector.key)}, kSource);
  return 0;
}

// The sector's member stocks.
std::int32_t sectorSources(RangeContext& context, std::vector<std::int32_t>& sources, std::uint32_t& outputSize) {
  // Both outputs are reset first, so a missing sector yields no sources and a zero area size.
  sources.clear();
  outputSize = 0;
  const IO::SectorNode* sector =
      context.indexCache->get_QuoteCache()->get_Sector(static_cast<std::uint32_t>(context.targetId));
  if (!sector) return 0;
  sources = sector->stocks;
  // Each date's output area must hold a CompositeValue area, into which compositeSource
  // accumulates members.
  outputSize = kCompositeAreaSize;
  return 0;
}

}  // namespace

IO::IndexInfo commonInfoOf(IIndexCache& cache) {
  const IO::IndexInfo* common = cache.get_IndexInfo(kCommonPackName.Utf8);
  // With id 0, lookups of the common value are expected to find nothing, and a missing value
  // raises.
  return common ? *common : IO::IndexInfo{0, kCommonPackName.Utf8};
}

void addMemberDay(DayContext& context, const IO::IndexInfo& common, const StockEntry& member, CompositeValue& value,
                  const char* source, bool namesCommonDate) {
  const auto quotes = context.indexCache->get_QuoteCache();
  const DayQuote* quote = quotes->get_Quote(member.id, context.date, 0, context.prefetch);
  // A member without a record for the date contributes nothing.
  if (!quote) return;
  const DayQuote day = *quote;
  // A suspended or non-trading day reads the common value stored under prevDate.
  const std::int32_t commonDate = commonDateOf(day);
  CommonBytes commonValue;
  if (!copyValue(*context.indexCache, member.id, commonDate, common.id, commonValue))
    VANTIX_RAISE(IndexNotInCacheException, source, kMissingValue, context.indexInfo->name.c_str(), context.date,
                 common.name.c_str(), namesCommonDate ? commonDate : context.date, member.code.c_str(),
                 member.name.c_str(), member.id, context.date);
  // The previous record is added only on days hasPreviousDay accepts.
  addMember(value, day, commonValue, previousDayOf(*quotes, member.id, day));
}

void finishGroupDay(DayContext& context, std::int32_t groupId, CompositeValue& value, const GroupName& name,
                    const char* source) {
  const std::int32_t indexId = context.indexInfo->id;
  // The first trade date of the context has no predecessor, so it is finished on its own.
  if (context.datePosition <= 0) {
    finishComposite(value, nullptr);
  } else {
    // The previous trade date's value must already be stored, so a group's dates have to be
    // computed in ascending order; otherwise this raises.
    const std::int32_t previousDate = context.tradeDates[context.datePosition - 1];
    const std::optional<CompositeValue> previous = storedValue(*context.indexCache, groupId, previousDate, indexId);
    if (!previous) {
      const char* own = context.indexInfo->name.c_str();
      VANTIX_RAISE(IndexNotInCacheException, source, kMissingValue, own, context.date, own, previousDate, name.first,
                   name.second, name.id, context.date);
    }
    finishComposite(value, &*previous);
  }
  // The tag is set before storing, so both the output and the cache carry it.
  value.tag = IO::kIndexValueTag;
  value.store(context.output);
  // It is stored under the same key storedValue reads, so the next trade date's finish finds it.
  putComposite(*context.indexCache, groupId, context.date, indexId, context.output);
}

std::int32_t compositeSource(RangeContext& context) {
  if (!isQuotePackKind(context.sourceId)) return 0;
  IIndexCache& cache = *context.indexCache;
  const auto quotes = cache.get_QuoteCache();
  const StockEntry* member = quotes->get_Stock(context.sourceId);
  if (!member || member->listingDate <= 0) return 0;
  const IO::IndexInfo common = commonInfoOf(cache);

  // The member's common value, carried from day to day while its trading
  // days follow each other; read from the cache only where the chain breaks.
  CommonBytes running{};
  // Starting at -1 makes a first tradingDays of 0 count as chained. Take tradingDays 5, 6, 6, 8:
  // day 5 reads the cache (unless its state is a first record or upgrade marker), 6 is computed
  // from 5, the repeated 6 reuses the value unchanged, and 8 breaks the chain and reads the cache
  // again.
  std::int32_t runningDay = -1;
  for (std::uint32_t i = 0; i < context.dateCount; ++i) {
    const std::int32_t date = context.dates[i];
    if (date < member->listingDate) continue;
    const DayQuote* quote = quotes->get_Quote(member->id, date, 0, context.prefetch);
    if (!quote) continue;
    const DayQuote day = *quote;
    const std::int32_t tradingDay = day.tradingDays;
    if (tradingDay != runningDay) {
      const bool chained = tradingDay == runningDay + 1;
      if (chained || day.state == IO::kDayFirstRecord || day.state == IO::kDayUpgradeMarker) {
        CommonBytes next{};
        // computeCommon reads `running` and writes a separate buffer, which is then copied back.
        computeCommon(day, running.data(), next.data());
        running = next;
      } else {
        const std::int32_t commonDate = commonDateOf(day);
        // When the chain breaks, the common value is read from the cache at the day's common date.
        if (!copyValue(cache, member->id, commonDate, common.id, running)) {
          const char* own = context.indexInfo->name.c_str();
          VANTIX_RAISE(IndexNotInCacheException, kSource, kMissingValue, own, date, common.name.c_str(), commonDate,
                       member->code.c_str(), member->name.c_str(), member->id, date);
        }
      }
      runningDay = tradingDay;
    }
    // The area is loaded, extended and written back, so it accumulates every source stock of the
    // target for that date.
    CompositeValue value = CompositeValue::loadArea(context.outputs[i]);
    addMember(value, day, running, previousDayOf(*quotes, member->id, day));
    value.storeArea(context.outputs[i]);
  }
  return 0;
}

std::int32_t compositeBeginTarget(RangeContext&) { return 0; }

std::int32_t compositeFinishTarget(RangeContext& context) {
  IIndexCache& cache = *context.indexCache;
  const auto quotes = cache.get_QuoteCache();
  const std::int32_t indexId = context.indexInfo->id;
  for (std::uint32_t i = 0; i < context.dateCount; ++i) {
    const std::int32_t date = context.dates[i];
    // A negative position means the date isn't a trade date; its area is left unfinished and
    // nothing is stored.
    const std::int32_t position = quotes->get_TradeDateIndex(date);
    if (position < 0) continue;  // not a trade date: nothing to chain from
    CompositeValue value = CompositeValue::loadArea(context.outputs[i]);
    if (position == 0) {
      finishComposite(value, nullptr);
    } else {
      // The previous trade date comes from the quote cache. When context.dates are ascending
      // consecutive trade dates, its value was put on the previous iteration.
      const std::int32_t previousDate = quotes->get_TradeDateAt(position - 1);
      const std::optional<CompositeValue> previous = storedValue(cache, context.targetId, previousDate, indexId);
      if (!previous) {
        const char* own = context.indexInfo->name.c_str();
        VANTIX_RAISE(IndexNotInCacheException, kSource, "计算 %s[%d] 需要用到 %s[%d],stock=(%d),date=%d", own, date,
                     own, previousDate, context.targetId, date);
      }
      finishComposite(value, &*previous);
    }
    value.store(context.outputs[i]);
    putComposite(cache, context.targetId, date, indexId, context.outputs[i]);
  }
  // After at least one date, a target that is a sector records its last date and the sector's
  // changeCount as latest; targets without a sector node skip this.
  if (context.dateCount > 0)
    if (const IO::SectorNode* sector = quotes->get_Sector(static_cast<std::uint32_t>(context.targetId)))
      cache.set_Latest(static_cast<std::uint32_t>(context.targetId), static_cast<std::uint32_t>(indexId),
                       static_cast<std::uint32_t>(context.dates[context.dateCount - 1]),
                       static_cast<std::uint32_t>(sector->changeCount), false);
  return 0;
}

// The day form is sector-specific; the range forms are the shared composite ones.
PackEntry sectorCommonPack() {
  PackEntry entry;
  entry.name = kSectorCommonPackName.Utf8;
  entry.handlers.calculateDay = sectorDay;
  entry.handlers.calculateSource = compositeSource;
  entry.handlers.beginTarget = compositeBeginTarget;
  entry.handlers.finishTarget = compositeFinishTarget;
  entry.handlers.listSources = sectorSources;
  return entry;
}

}  // namespace VKN::Vantix::Index
