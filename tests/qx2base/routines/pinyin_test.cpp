/*
 * Tests the initial-letter helpers. GetPYCode turns GBK text into the first letter of each Chinese
 * character's reading and leaves single-byte characters in place. MatchInitial checks whether a
 * key begins a text or its initials. MatchStrEx checks a key at chosen positions against both the
 * text and its initials, and its retry flag also compares the key's own initials. The wide
 * overloads go through GBK, so a character GBK cannot hold turns into '?'.
 */
#include "qx2base/routines/un_MatchInitial.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// GBK bytes as `iconv -f UTF-8 -t GBK` writes them.
const std::string kShangZhengAGu =
    "\xc9\xcf\xd6\xa4"
    "A"
    "\xb9\xc9";                                                       // 上证A股
const std::string kPuFaYinHang = "\xc6\xd6\xb7\xa2\xd2\xf8\xd0\xd0";  // 浦发银行
const std::string kPuFaOther = "\xc6\xd5\xb7\xa2";                    // 普发

// Two-byte characters are looked up by their place in the GBK code table. Characters with no
// letter, such as full-width signs, add nothing, and a lead byte with no usable trail byte after
// it is copied as a single byte.
TEST(GetPYCode, InitialsOfGbkText) {
  struct Case {
    const char* what;
    std::string gbk;
    std::string initials;
  } cases[] = {
      {"上证A股: single bytes stay in place", kShangZhengAGu, "SZAG"},
      {"浦发银行", kPuFaYinHang, "PFYX"},
      {"万科Ａ: a full-width letter drops out", "\xcd\xf2\xbf\xc6\xa3\xc1", "WK"},
      {"ＳＴ东海", "\xa3\xd3\xa3\xd4\xb6\xab\xba\xa3", "DH"},
      {"full-width comma", "\xa3\xac", ""},
      {"empty", "", ""},
      {"ASCII passes unchanged", "600000 pfyh", "600000 pfyh"},
      // Level-1 boundaries: the first and last character of a row.
      {"啊 1601", "\xb0\xa1", "A"},
      {"澳 1636", "\xb0\xc4", "A"},
      {"芭 1637", "\xb0\xc5", "B"},
      {"匝 5249", "\xd4\xd1", "Z"},
      {"座 5589, the last level-1 character", "\xd7\xf9", "Z"},
      {"empty position 5590 of area 55", "\xd7\xfa", ""},
      // Level 2.
      {"亍, the first level-2 character", "\xd8\xa1", "C"},
      {"亓", "\xd8\xc1", "Q"},
      {"丨 has no reading", "\xd8\xad", "["},
      {"齄, the last level-2 character", "\xf7\xfe", "Z"},
      // GBK characters outside GB2312 go through the same arithmetic.
      {"堃 (lead 0x88)", "\x88\xd2", ""},
      {"喆 (lead 0x86)", "\x86\xb4", ""},
      {"玥 (area 11)", "\xab\x68", ""},
      {"珺 (area 12)", "\xac\x42", ""},
      {"赟 (area 58, trail 0x53) lands in the level-2 table", "\xda\x53", "C"},
      {"镕 (area 73, trail 0x46) lands in the level-2 table", "\xe9\x46", "Y"},
      {"a lead byte cut off at the end stays a single byte", "A\xc9", "A\xc9"},
      {"a lead byte before NUL stays a single byte", std::string("\xc9\0B", 3), std::string("\xc9\0B", 3)},
  };
  for (const Case& c : cases) EXPECT_EQ(GetPYCode(c.gbk), c.initials) << c.what;
}

TEST(GetPYCode, WideTextGoesThroughGbk) {
  EXPECT_EQ(GetPYCode(u"上证A股"), u"SZAG");
  EXPECT_EQ(GetPYCode(u"中国平安"), u"ZGPA");
  // A character GBK cannot hold becomes '?' on the way and stays.
  EXPECT_EQ(GetPYCode(u"\U00020000平安"), u"?PA");
}

// A key matches when, ignoring case, it is a prefix of the text or of its initials, and the empty
// key matches everything. "zag" fails because it appears only inside the initials, not at their
// start.
TEST(MatchInitial, KeyBeginsTheTextOrItsInitials) {
  struct Case {
    std::string key, text;
    bool match;
  } cases[] = {
      {"", "anything", true},
      {"", "", true},
      {"sz", kShangZhengAGu, true},
      {"SZA", kShangZhengAGu, true},
      {"zag", kShangZhengAGu, false},
      {"\xc9\xcf\xd6\xa4", kShangZhengAGu, true},  // 上证 typed in Chinese
      {"60", "600000", true},
      {"PF", "pfyh", true},
      {"st", "\xa3\xd3\xa3\xd4\xb6\xab\xba\xa3", false},  // ＳＴ东海: full-width letters have no initials
  };
  for (const Case& c : cases) EXPECT_EQ(MatchInitial(c.key, c.text), c.match) << c.key << " / " << c.text;
  // The initials here are ZGPA, so "zgpa" matches while "gp", found only inside them, does not.
  EXPECT_TRUE(MatchInitial(u"zgpa", u"中国平安"));
  EXPECT_FALSE(MatchInitial(u"gp", u"中国平安"));
}

// mpBegin needs the key at the start, mpEnd at the end, and mpInclusion strictly inside with text
// on both sides, so "abab" fails inclusion because its matches touch the ends. Case is ignored, as
// "AB" against "xxAb" shows. An empty set still matches the empty key in the empty text but not
// "ab" in "abxx".
TEST(MatchStrEx, Positions) {
  const TMatchPositions begin{mpBegin}, end{mpEnd}, inside{mpInclusion};
  struct Case {
    std::string key, text;
    TMatchPositions positions;
    bool match;
  } cases[] = {
      {"ab", "abxx", begin, true},
      {"ab", "xxab", begin, false},
      {"ab", "xxab", end, true},
      {"AB", "xxAb", end, true},
      {"ab", "abxx", end, false},
      {"ab", "xabx", inside, true},
      {"ab", "abxx", inside, false},
      {"ab", "xxab", inside, false},
      {"ab", "abab", inside, false},  // only at both ends
      {"ab", "ab", TMatchPositions{mpBegin, mpEnd, mpInclusion}, true},
      {"abc", "ab", TMatchPositions{mpBegin, mpEnd, mpInclusion}, false},  // key longer than the text
      {"", "", TMatchPositions{}, true},
      {"ab", "abxx", TMatchPositions{}, false},
      // Through the initials SZAG of 上证A股.
      {"ag", kShangZhengAGu, end, true},
      {"za", kShangZhengAGu, inside, true},
      {"sz", kShangZhengAGu, end, false},
  };
  for (const Case& c : cases) {
    // With false the retry is off, yet the key is still tried against the text's initials, as the
    // SZAG cases show.
    EXPECT_EQ(MatchStrEx(c.key, c.text, c.positions, false), c.match) << c.key << " / " << c.text;
  }
}

// With the retry on, the Chinese key is compared through its own initials PF against the text's
// initials, so it can begin the text although the characters differ; the retry does not make it an
// end match.
TEST(MatchStrEx, RetryMatchesAChineseKeyThroughItsInitials) {
  // 普发 is not in 浦发银行, but both read P F.
  EXPECT_FALSE(MatchStrEx(kPuFaOther, kPuFaYinHang, {mpBegin}, false));
  EXPECT_TRUE(MatchStrEx(kPuFaOther, kPuFaYinHang, {mpBegin}, true));
  EXPECT_FALSE(MatchStrEx(kPuFaOther, kPuFaYinHang, {mpEnd}, true));
  EXPECT_TRUE(MatchStrEx(u"普发", u"浦发银行", {mpBegin}, true));
  // A plain substring inside the text matches mpInclusion without the retry.
  EXPECT_TRUE(MatchStrEx(u"发银", u"浦发银行", {mpInclusion}, false));
}

}  // namespace
