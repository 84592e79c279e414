/*
 * Fills and queries the process's context. The set-up methods copy the dates and stock ids under a
 * mutex, sort the ids, and turn each date list into a map from date to position. setup also builds
 * the calendar the first time, then publishes initialisation with a release store that
 * isInitialised reads with acquire. The look-ups answer positions from those maps and the
 * calendar, with -1 for anything unknown.
 */
#include "quote/model/InternalContext.h"

#include <algorithm>
#include <chrono>

namespace VKN::VKNChunk {

namespace {

using std::chrono::day;
using std::chrono::month;
using std::chrono::sys_days;
using std::chrono::year;
using std::chrono::year_month_day;

// Splits yyyymmdd arithmetically without checking it: 19960101 gives year 1996, month 1, day 1,
// while a month of 13 gives a year_month_day whose ok() is false.
year_month_day civilDate(std::int32_t date) {
  return year_month_day{year{date / 10000}, month{static_cast<unsigned>(date / 100 % 100)},
                        day{static_cast<unsigned>(date % 100)}};
}

std::int32_t yyyymmdd(const year_month_day& date) {
  return static_cast<std::int32_t>(date.year()) * 10000 +
         static_cast<std::int32_t>(static_cast<unsigned>(date.month())) * 100 +
         static_cast<std::int32_t>(static_cast<unsigned>(date.day()));
}

// Plain civil days: no time zone and no daylight saving can shift them.
InternalContext::DateList buildCalendar() {
  const sys_days first{civilDate(InternalContext::kCalendarFirstDate)};
  const sys_days last{civilDate(InternalContext::kCalendarLastDate)};
  InternalContext::DateList calendar;
  // Counts both ends: the difference in days plus one covers first to last inclusive.
  calendar.reserve(static_cast<std::size_t>((last - first).count()) + 1);
  for (sys_days d = first; d <= last; d += std::chrono::days{1}) {
    calendar.push_back(yyyymmdd(year_month_day{d}));
  }
  return calendar;
}

std::int32_t positionIn(const InternalContext::PositionMap& positions, std::int32_t value) {
  const auto found = positions.find(value);
  return found == positions.end() ? -1 : static_cast<std::int32_t>(found->second);
}

}  // namespace

// Passes the named mutex and mapping to the published-object holder, with a factory that makes a
// new context.
InternalContextInstance InternalContext::getInstance() {
  return InternalContextInstance(kMutexName, kMappingName, [] { return new InternalContext; });
}

// A date that occurs twice keeps the position of its last occurrence.
void InternalContext::rebuildPositions(const DateList& dates, PositionMap& positions) {
  positions.clear();
  positions.reserve(dates.size());
  for (std::size_t i = 0; i < dates.size(); ++i) {
    positions[dates[i]] = static_cast<std::uint32_t>(i);
  }
}

void InternalContext::prepareTradeDates(const DateList& tradeDates, const std::vector<std::int32_t>& stockIds) {
  std::lock_guard lock(setupMutex_);
  tradeDates_ = tradeDates;
  rebuildPositions(tradeDates_, tradeDatePositions_);
  stockIds_ = stockIds;
  std::sort(stockIds_.begin(), stockIds_.end());
}

void InternalContext::setup(const DateList& tradeDates, const std::vector<std::int32_t>& stockIds,
                            const DateList& indexDates) {
  std::lock_guard lock(setupMutex_);
  tradeDates_ = tradeDates;
  indexDates_ = indexDates;
  rebuildPositions(tradeDates_, tradeDatePositions_);
  rebuildPositions(indexDates_, indexDatePositions_);
  stockIds_ = stockIds;
  std::sort(stockIds_.begin(), stockIds_.end());
  // The calendar does not depend on the arguments, so a later setup keeps the one already built.
  if (calendar_.empty()) calendar_ = buildCalendar();
  // Stores with release only after all tables are written, so a thread that sees isInitialised()
  // true also sees them.
  initialised_.store(true, std::memory_order_release);
}

// Positive when a comes later in the list: positions 10 and 7 give 3.
std::int32_t InternalContext::tradeDayDistance(std::int32_t a, std::int32_t b) const {
  const std::int32_t positionA = positionIn(tradeDatePositions_, a);
  const std::int32_t positionB = positionIn(tradeDatePositions_, b);
  if (positionA < 0 || positionB < 0) return -1;
  return positionA - positionB;
}

std::int32_t InternalContext::indexDatePosition(std::int32_t date) const {
  return positionIn(indexDatePositions_, date);
}

std::int32_t InternalContext::calendarIndex(std::int32_t date) const {
  const year_month_day civil = civilDate(date);
  // Rejects zero or negative dates and impossible days before counting.
  if (date <= 0 || !civil.ok()) return -1;
  // Counts days from the first calendar date, so 19960102 gives 1. Before setup calendar_ is
  // empty, so every date falls outside it and answers -1.
  const auto number = (sys_days{civil} - sys_days{civilDate(kCalendarFirstDate)}).count();
  if (number < 0 || static_cast<std::size_t>(number) >= calendar_.size()) return -1;
  return static_cast<std::int32_t>(number);
}

}  // namespace VKN::VKNChunk
