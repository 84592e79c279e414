/*
 * Tests shared routines: trade-day states, conversion between yyyymmdd integers and TDateTime day
 * counts from 1899-12-30, date texts ending in a weekday character, FloatToString's scaled number
 * texts, unsigned pointer comparison, and SortList, a quicksort over a vector of pointers with a
 * caller-supplied compare and parameter. Invalid dates and day counts outside the calendar raise
 * QxConvertError, while TryIntToDate and IntToDateDef report them through their result.
 */
#include "qx2base/routines/un_qxPublic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

TEST(IsTradeDay, States) {
  for (int32_t state : {0, 2, 4, 5}) EXPECT_TRUE(IsTradeDay(state)) << state;
  for (int32_t state : {1, 3, 6, 255, -1}) EXPECT_FALSE(IsTradeDay(state)) << state;
}

TEST(TradeDates, ConversionsBothWays) {
  // 1996-01-01 is day 35065 after 1899-12-30.
  EXPECT_EQ(IntToDate(19960101), 35065.0);
  // DateToInt drops the time of day, so 35065 plus 14.5/24 of a day still gives 1996-01-01.
  EXPECT_EQ(DateToInt(35065.0 + 14.5 / 24), 19960101);  // 14:30 the same day
  EXPECT_EQ(DateToInt(0), 18991230);
  EXPECT_EQ(DateToInt(-1.25), 18991229);  // before the epoch the fraction is the time
  // The round trips cover a leap day, the last day of year 9999 and the first day of year 1.
  EXPECT_EQ(DateToInt(IntToDate(20000229)), 20000229);
  EXPECT_EQ(DateToInt(IntToDate(99991231)), 99991231);
  EXPECT_EQ(DateToInt(IntToDate(10101)), 10101);  // 0001-01-01

  struct Bad {
    int32_t value;
    const char* why;
  } bad[] = {{20080230, "30 February"},     {0, "zero"},
             {20081301, "month 13"},        {20080100, "day 0"},
             {19000229, "not a leap year"}, {-20080101, "negative"},
             {100000101, "year 10000"}};
  // Each bad value is refused in all three forms: IntToDate throws, TryIntToDate returns false,
  // and IntToDateDef returns the given default.
  for (const Bad& b : bad) {
    EXPECT_THROW(IntToDate(b.value), QxConvertError) << b.why;
    TDateTime out = 7;
    EXPECT_FALSE(TryIntToDate(b.value, out)) << b.why;
    EXPECT_EQ(IntToDateDef(b.value, 42.5), 42.5) << b.why;
  }
  TDateTime out = 0;
  EXPECT_TRUE(TryIntToDate(20080105, out));
  // For a valid date IntToDateDef ignores its default and gives the same day count that
  // TryIntToDate wrote.
  EXPECT_EQ(IntToDateDef(20080105, 1), out);
}

TEST(TradeDates, DayCountsOutsideTheCalendarAreRefused) {
  // DateToInt and DateToStringDate both refuse non-finite and out-of-range day counts.
  for (double d : {std::nan(""), std::numeric_limits<double>::infinity(), 1e300, -1e9, 2958466.0}) {
    EXPECT_THROW(DateToInt(d), QxConvertError) << d;
    EXPECT_THROW(DateToStringDate(d, true), QxConvertError) << d;
  }
}

TEST(DateTexts, WithAndWithoutYear) {
  const TDateTime saturday = IntToDate(20080105);
  // With the year the text is yyyy-mm-dd, without it mm.dd, each followed by the weekday's Chinese
  // character; 2008-01-05 is a Saturday.
  EXPECT_EQ(DateToStringDate(saturday, true), u"2008-01-05六");
  EXPECT_EQ(DateToStringDate(saturday, false), u"01.05六");
  // Adding 1.75 days moves to the next date, so the time part is dropped before the weekday is
  // chosen.
  EXPECT_EQ(DateToStringDate(saturday + 1.75, false), u"01.06日");
  EXPECT_EQ(DateToString(20081231, true), u"2008-12-31三");
  EXPECT_EQ(DateToString(20080107, false), u"01.07一");
  EXPECT_THROW(DateToString(20080230, true), QxConvertError);
}

// A magnitude above 10000 is divided by 10000 per unit, 万 then 亿, so 12345 shows as 1.23万, while
// exactly 10000, or 1e12 after one 亿 division, stays undivided. After scaling, a magnitude above
// 100 gets one decimal and anything else two, so 100 prints 100.00 but 100.04 prints 100.0, and
// 99.999 rounds up to 100.00. The step counts 万 units already applied: 500 at step 1 reads 500.0万.
TEST(FloatToString, UnitsAndDecimals) {
  struct Case {
    double value;
    int32_t step;
    const char16_t* text;
  } cases[] = {
      {12345, 0, u"1.23万"},
      {123456789, 0, u"1.23亿"},
      {10000, 0, u"10000.0"},  // exactly 10000 is not divided
      {1.5e12, 0, u"1.50万亿"},
      {1e12, 0, u"10000.0亿"},
      {-123, 0, u"-123.0"},
      {-12345, 0, u"-1.23万"},
      {100, 0, u"100.00"},
      {100.04, 0, u"100.0"},
      {0, 0, u"0.00"},
      {-0.0, 0, u"0.00"},
      {0.004, 0, u"0.00"},
      {0.006, 0, u"0.01"},
      {99.999, 0, u"100.00"},
      {500, 1, u"500.0万"},
      {12345, 1, u"1.23亿"},
      {1.5, 4, u"1.50亿亿"},
      // An exact half goes away from zero.
      {0.125, 0, u"0.13"},
      {0.375, 0, u"0.38"},
      {100.25, 0, u"100.3"},
      {9999.95, 0, u"10000.0"},
  };
  for (const Case& c : cases) EXPECT_EQ(FloatToString(c.value, c.step), c.text) << c.value << " step " << c.step;
}

TEST(FloatToString, NotANumberAndInfinity) {
  // Non-finite values print as "--" whatever the step.
  EXPECT_EQ(FloatToString(std::nan(""), 0), u"--");
  EXPECT_EQ(FloatToString(std::numeric_limits<double>::infinity(), 0), u"--");
  EXPECT_EQ(FloatToString(-std::numeric_limits<double>::infinity(), 1), u"--");
}

// Pointers compare as unsigned addresses, so the all-ones address is greater than 1 rather than
// being taken as -1.
TEST(ComparePointer, ComparesAsUnsigned) {
  const auto* low = reinterpret_cast<const void*>(uintptr_t{1});
  const auto* high = reinterpret_cast<const void*>(~uintptr_t{0});
  EXPECT_EQ(ComparePointer(low, high), -1);
  EXPECT_EQ(ComparePointer(high, low), 1);
  EXPECT_EQ(ComparePointer(low, low), 0);
}

struct Keyed {
  int key;
  char name;
};

// Joins the one-letter names in list order so that an order can be checked as one string.
std::string names(const std::vector<Keyed*>& list) {
  std::string s;
  for (const Keyed* k : list) s += k->name;
  return s;
}

TEST(SortList, SortsWithTheUserParameter) {
  Keyed a{3, 'a'}, b{1, 'b'}, c{2, 'c'}, d{5, 'd'}, e{4, 'e'};
  std::vector<Keyed*> list{&a, &b, &c, &d, &e};
  int calls = 0;
  // The compare receives the list itself, the two items and the user parameter; multiplying by the
  // parameter -1 reverses the order.
  auto byKey = [&](const std::vector<Keyed*>& l, Keyed* x, Keyed* y, intptr_t direction) -> int32_t {
    EXPECT_EQ(&l, &list);
    ++calls;
    return int32_t((x->key - y->key) * direction);
  };
  SortList(&list, byKey, 1);
  EXPECT_EQ(names(list), "bcaed");
  SortList(&list, byKey, -1);
  EXPECT_EQ(names(list), "deacb");
  EXPECT_GT(calls, 0);

  std::vector<Keyed*> empty;
  SortList(&empty, byKey, 1);
  // An empty list and a null list pointer are both accepted without an error.
  SortList<Keyed*>(nullptr, byKey, 1);
}

TEST(SortList, OrderOfEqualItemsIsTheQuicksortsOwn) {
  // Callers that rank by one key depend on where equal items end up.
  Keyed a{1, 'a'}, b{1, 'b'}, c{0, 'c'}, d{1, 'd'};
  std::vector<Keyed*> list{&a, &b, &c, &d};
  SortList(
      &list, [](const std::vector<Keyed*>&, Keyed* x, Keyed* y, intptr_t) { return int32_t(x->key - y->key); }, 0);
  // The sort is not stable: the items with key 1, which started as a, b, d, end as d, a, b after
  // c.
  EXPECT_EQ(names(list), "cdab");
}

}  // namespace
