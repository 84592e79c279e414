// The value of the sector and composite index packs (TCompositeIndexRecord):
// a capital-weighted index of a group of member stocks with market totals,
// built member by member and then finished against the group's value of the
// previous trade date. Levels start at 1000 on the first date of the
// trade-date list; the divisor follows members that enter or leave.
#pragma once

#include <cstdint>

#include "quote/vantix/io/DayQuote.h"
#include "qx2base/interfaces/IndicatorPackRecords.h"

namespace VKN::Vantix::Index {

struct CompositeValue {
  // Stored bytes; in the range form each date's area holds them and the
  // working sums.
  static constexpr std::uint32_t kSize = TCompositeIndexRecord::kSize;
  static constexpr std::uint32_t kAreaSize = 80;
  static constexpr float kBaseLevel = 1000;
  // Suspended days after which a member leaves, or re-enters as new.
  static constexpr std::uint16_t kLeaveDays = 150;

  std::uint8_t tag = 0;
  // While members are added the four levels hold capital sums at the day's
  // open, close, high and low; finishing turns them into levels.
  float open = 0, close = 0, high = 0, low = 0;
  float previousClose = 0;
  float volume = 0, amount = 0;  // of members trading normally
  float continuingCapital = 0, enteringCapital = 0, leavingCapital = 0;
  float commonCapitalSum = 0;  // of the members' common CapitalStock
  float commonFlowSum = 0;     // of the members' common MoneyFlow
  float equalWeightLevel = 0;  // in steps of ln(1.1)

  // Working sums over the members trading normally; not stored.
  std::int32_t tradingCount = 0;
  double closeSum = 0, previousCloseSum = 0;

  void store(std::uint8_t* out) const;  // kSize bytes
  static CompositeValue load(const std::uint8_t* in);
  void storeArea(std::uint8_t* out) const;  // kAreaSize bytes
  static CompositeValue loadArea(const std::uint8_t* in);
};

// Adds one member's day: its record, its common value (33 bytes) and, for
// a first trade after a suspension or an upgrade marker, its record of the
// previous trade day (null when there is none).
void addCompositeMember(CompositeValue& value, const IO::DayQuote& day, const std::uint8_t* common,
                        const IO::DayQuote* previousDay);

// Turns the sums into the date's value: the base levels when the date is
// the first of the calendar (`previous` null), else levels chained from the
// group's value of the previous trade date.
void finishComposite(CompositeValue& value, const CompositeValue* previous);

}  // namespace VKN::Vantix::Index
