/*
 * Checks TQuarter, which packs a year and a quarter into one code of year times ten plus quarter,
 * so 20084 is the fourth quarter of 2008. The first test is table-driven: each case builds a
 * quarter from its start code, counts OnChange notices while one step or setter runs, then
 * compares the resulting code and count. The second covers the static code helpers, construction
 * from a QDate, and the default value.
 */
#include "plugins/prism/un_Quarter.h"

#include <gtest/gtest.h>

namespace {

// One case: the start code, the action to run, and the code and the number of OnChange calls
// expected afterwards.
struct QuarterCase {
  const char* what;
  int32_t startCode;
  void (*act)(TQuarter&);
  int32_t expectedCode;
  int expectedNotices;
};

void prior(TQuarter& q) { q.Prior(); }
// 5 is no quarter, so the code must stay 20084 and nothing fires; codeQ0 does the same with 0.
void codeQ5(TQuarter& q) { q.SetCode(20085); }
void codeQ0(TQuarter& q) { q.SetCode(20080); }
void codeSame(TQuarter& q) { q.SetCode(20084); }
void codeOther(TQuarter& q) { q.SetCode(20092); }
void sameQuarterDate(TQuarter& q) { q.SetDateInt(20081231); }
void otherQuarterDate(TQuarter& q) { q.SetDateInt(20090401); }
void sameQuarterQDate(TQuarter& q) { q.SetDate(QDate(2008, 10, 1)); }

TEST(Quarter, StepsAndSettersFireOnlyOnChange) {
  const QuarterCase cases[] = {
      {"Prior steps into the previous year and fires", 20101, prior, 20094, 1},
      {"Prior within a year", 20083, prior, 20082, 1},
      {"quarter 5 ignored", 20084, codeQ5, 20084, 0},
      {"quarter 0 ignored", 20084, codeQ0, 20084, 0},
      {"the current code fires nothing", 20084, codeSame, 20084, 0},
      {"another code is stored and fires", 20084, codeOther, 20092, 1},
      {"a date in the same quarter fires nothing", 20084, sameQuarterDate, 20084, 0},
      {"a date in another quarter fires", 20084, otherQuarterDate, 20092, 1},
      {"SetDate in the same quarter fires nothing", 20084, sameQuarterQDate, 20084, 0},
  };
  for (const auto& c : cases) {
    // Splits the start code back into its parts: 20101 / 10 gives year 2010 and 20101 % 10 gives
    // quarter 1.
    TQuarter quarter(c.startCode / 10, uint8_t(c.startCode % 10));
    int notices = 0;
    quarter.OnChange = [&](TQuarter* sender) {
      EXPECT_EQ(sender, &quarter);
      ++notices;
    };
    c.act(quarter);
    EXPECT_EQ(quarter.Code(), c.expectedCode) << c.what;
    EXPECT_EQ(notices, c.expectedNotices) << c.what;
  }
}

TEST(Quarter, CodesOfDatesAndYears) {
  EXPECT_EQ(TQuarter::QuarterCodeOfDateInt(20080331), 20081);
  EXPECT_EQ(TQuarter::QuarterCodeOfDateInt(20080401), 20082);
  EXPECT_EQ(TQuarter::QuarterCodeOfDateInt(20081231), 20084);
  // Year -5 with quarter 2 gives -52, so the sign covers the whole code and the quarter is not
  // added as +2.
  EXPECT_EQ(TQuarter::QuarterCode(-5, 2), -52);
  EXPECT_EQ(TQuarter(QDate(2008, 9, 30)).Code(), 20083);
  const TQuarter fresh;
  EXPECT_EQ(fresh.Year(), 0);
  EXPECT_EQ(fresh.Quarter(), 1);
}

}  // namespace
