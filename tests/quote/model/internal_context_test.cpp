/*
 * These tests cover the process-wide context: a day calendar from 19960101 to 20991231 indexed
 * from 0, trade-date distances, index-date positions, stock ids, and the single shared instance.
 * The calendar test runs in four time zones, with ZoneScope setting TZ for each run and restoring
 * it afterwards, so the answers must not depend on the zone.
 */
#include "quote/model/InternalContext.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

using VKN::VKNChunk::InternalContext;

// Sets TZ for the scope and restores it.
class ZoneScope {
 public:
  explicit ZoneScope(const char* zone) {
    // Whether TZ was set at all is kept apart from its value, so the destructor can unset a
    // variable that was never there instead of leaving it set to an empty string.
    if (const char* old = std::getenv("TZ")) saved_ = old, hadZone_ = true;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ZoneScope() {
    if (hadZone_) {
      ::setenv("TZ", saved_.c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  std::string saved_;
  bool hadZone_ = false;
};

TEST(InternalContext, CalendarIsTheSameInEveryTimeZone) {
  struct Case {
    std::int32_t date;
    std::int32_t index;
  };
  // 19960301 is index 60 because January's 31 days and 1996's 29 February days come before it;
  // 37985 is the last index, and dates past 2099 or impossible ones (30 February, month 13, zero,
  // negative) give -1.
  const Case cases[] = {
      {19960101, 0},     {19960301, 60},    // 1996 is a leap year
      {19951231, -1},    {20230518, 9999},  // the last day of the old 10,000-day calendar
      {20230519, 10000}, {20250102, 10594}, {20991231, 37985}, {21000101, -1},
      {20230230, -1},    {20231301, -1},    {0, -1},           {-19960101, -1},
  };
  for (const char* zone : {"Asia/Shanghai", "UTC", "America/New_York", "Pacific/Kiritimati"}) {
    ZoneScope scope(zone);
    InternalContext context;
    context.setup({}, {}, {});
    for (const Case& c : cases) EXPECT_EQ(c.index, context.calendarIndex(c.date)) << zone << " " << c.date;
    InternalContext::DateList calendar;
    context.getCalendar(calendar);
    // Indices 0 to 37985 make 37986 days; index 59 is 29 February because January fills indices 0
    // to 30.
    ASSERT_EQ(37986u, calendar.size()) << zone;
    EXPECT_EQ(19960101, calendar.front());
    EXPECT_EQ(19960229, calendar[59]);
    EXPECT_EQ(20991231, calendar.back());
  }
}

TEST(InternalContext, CalendarAnswersNothingBeforeSetup) {
  InternalContext context;
  EXPECT_FALSE(context.isInitialised());
  EXPECT_EQ(-1, context.calendarIndex(19960101));
}

TEST(InternalContext, LookUpsOfTradeAndIndexDates) {
  InternalContext context;
  // Preparing trade dates makes them usable for look-ups without marking the context set up; a
  // distance is the difference of two positions, 2 minus 0 for 20240104 and 20240102, and -1 if
  // either date is unknown.
  context.prepareTradeDates({20240102, 20240103, 20240104}, {3, 1, 2});
  EXPECT_FALSE(context.isInitialised());
  EXPECT_EQ(2, context.tradeDayDistance(20240104, 20240102));
  EXPECT_EQ(0, context.tradeDayDistance(20240103, 20240103));
  EXPECT_EQ(-1, context.tradeDayDistance(20240106, 20240102));
  EXPECT_EQ(-1, context.tradeDayDistance(20240102, 20240106));

  // 20240103 appears at positions 1 and 3, so its distance from 20240102 becomes 3 minus 0; the
  // date list keeps both copies and so has four entries.
  context.setup({20240102, 20240103, 20240104, 20240103}, {3, 1, 2}, {20240103, 20240104});
  EXPECT_TRUE(context.isInitialised());
  // A later duplicate's position wins.
  EXPECT_EQ(3, context.tradeDayDistance(20240103, 20240102));
  EXPECT_EQ(1, context.indexDatePosition(20240104));
  EXPECT_EQ(-1, context.indexDatePosition(20240102));

  std::vector<std::int32_t> ids;
  context.getStockIds(ids);
  // The ids were given as 3, 1, 2 and come back sorted.
  EXPECT_EQ((std::vector<std::int32_t>{1, 2, 3}), ids);
  InternalContext::DateList indexDates;
  context.getIndexDates(indexDates);
  EXPECT_EQ((InternalContext::DateList{20240103, 20240104}), indexDates);

  const InternalContext::DateList* tradeDates = nullptr;
  const InternalContext::PositionMap* positions = nullptr;
  context.tradeDateTables(tradeDates, positions);
  ASSERT_NE(nullptr, tradeDates);
  EXPECT_EQ(4u, tradeDates->size());
  EXPECT_EQ(3u, positions->at(20240103));
}

// Both instances share one handle, so trade dates prepared through one are seen through the other.
TEST(InternalContext, OneContextPerProcess) {
  VKN::VKNChunk::InternalContextInstance first = InternalContext::getInstance();
  VKN::VKNChunk::InternalContextInstance second = InternalContext::getInstance();
  EXPECT_EQ(first.handle().get(), second.handle().get());
  first->prepareTradeDates({20240102}, {});
  EXPECT_EQ(0, second->tradeDayDistance(20240102, 20240102));
}

}  // namespace
