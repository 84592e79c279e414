// What the sector pack (Sector.cpp) shares with the composite index pack
// (Index.cpp): the day form's member and finish steps and the range
// functions, which both packs register.
#pragma once

#include <cstdint>

#include "quote/vantix/index/CompositeValue.h"
#include "quote/vantix/index/IndexEngineInterfaces.h"

namespace VKN::Vantix::Index {

// Bytes of a group's output area in the range forms.
inline constexpr std::uint32_t kCompositeAreaSize = CompositeValue::kAreaSize;

// The catalogue entry of the common pack (id 0 when the catalogue lacks
// it: no common value is then found).
IO::IndexInfo commonInfoOf(IO::IIndexCache& cache);

// Day form: adds the member's day (its record of the context's date, its
// common value and, after a suspension or at an upgrade marker, its
// previous record) to `value`; a member without a record that day adds
// nothing. A missing common value raises IndexNotInCacheException from
// `source`, naming the date of the common value asked for when
// `namesCommonDate`, else the context's date.
void addMemberDay(DayContext& context, const IO::IndexInfo& common, const IO::StockEntry& member, CompositeValue& value,
                  const char* source, bool namesCommonDate);

// How a day-form message names the group whose previous value is missing.
struct GroupName {
  const char* first;
  const char* second;
  std::int32_t id;
};

// Day form: finishes the group's value of the context's date against its
// value of the previous trade date and stores it.
void finishGroupDay(DayContext& context, std::int32_t groupId, CompositeValue& value, const GroupName& name,
                    const char* source);

// Range forms, shared by both packs: a source stock's days are added to
// the target group's area of each date; finishing turns the areas into
// values, date by date, and stores them.
std::int32_t compositeSource(RangeContext& context);
std::int32_t compositeBeginTarget(RangeContext& context);
std::int32_t compositeFinishTarget(RangeContext& context);

}  // namespace VKN::Vantix::Index
