/*
 * Checks the qxcom text conversions between GBK, UTF-8 and UTF-16. It covers round trips, how bad
 * input in each direction is replaced, and that conversions on several threads do not disturb each
 * other.
 */
#include "platform/com/codec.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::string_literals;

// "青霄组件错误：数据层" in GBK.
const std::string kGbkText = "\xC7\xE0\xCF\xF6\xD7\xE9\xBC\xFE\xB4\xED\xCE\xF3\xA3\xBA\xCA\xFD\xBE\xDD\xB2\xE3";
const std::u16string kText = u"青霄组件错误：数据层";

TEST(Codec, ChineseTextRoundTripsThroughGbk) {
  EXPECT_EQ(qxcom::gbkToUtf16(kGbkText), kText);
  EXPECT_EQ(qxcom::utf16ToGbk(kText), kGbkText);
  EXPECT_EQ(qxcom::gbkToUtf8(kGbkText), qxcom::utf16ToUtf8(kText));
  EXPECT_EQ(qxcom::utf8ToGbk(qxcom::utf16ToUtf8(kText)), kGbkText);
  const std::string mixed = "SH600000 " + kGbkText + "\0x"s;
  // ASCII and an embedded NUL survive a round trip unchanged next to GBK text.
  EXPECT_EQ(qxcom::utf16ToGbk(qxcom::gbkToUtf16(mixed)), mixed);
}

TEST(Codec, ReadingAcceptsGb18030FourByteForms) {
  // Reading accepts four-byte forms, including one that lies beyond the BMP and comes out as a
  // surrogate pair.
  EXPECT_EQ(qxcom::gbkToUtf16("\x95\x32\x82\x36"), u"\U00020000");
  EXPECT_EQ(qxcom::gbkToUtf16("\x81\x30\x81\x30"), u"\u0080");
}

struct Case {
  const char* name;
  std::string in;
  std::u16string out;
};

TEST(Codec, InvalidGbkBytesBecomeReplacementCharacters) {
  const Case cases[] = {
      {"lone 0x80",
       "a\x80"
       "b",
       u"a\uFFFDb"},
      {"0xFF", "\xFF", u"\uFFFD"},
      {"lead byte cut off at the end", "ab\xC7", u"ab\uFFFD"},
      {"lead byte before a blank keeps the blank", "\xC7 \xC7\xE0", u"\uFFFD 青"},
      {"four-byte form cut off", "\x95\x32\x82", u"\uFFFD"},
  };
  // Each invalid lead byte becomes one U+FFFD. A lead byte followed by one that cannot trail it
  // loses only itself, so the blank survives, and a cut-off four-byte form becomes a single
  // replacement.
  for (const Case& c : cases) EXPECT_EQ(qxcom::gbkToUtf16(c.in), c.out) << c.name;
}

TEST(Codec, WhatGbkCannotWriteBecomesOneQuestionMark) {
  // A character outside the BMP is written as one question mark, not one per surrogate.
  EXPECT_EQ(qxcom::utf16ToGbk(u"价\U0001F600格"), "\xBC\xDB?\xB8\xF1");
  EXPECT_EQ(qxcom::utf16ToGbk(u"x\xD800y"), "x?y");        // unpaired high surrogate
  EXPECT_EQ(qxcom::utf16ToGbk(u"\xDC00"), "?");            // unpaired low surrogate
  EXPECT_EQ(qxcom::utf16ToGbk(u"数\xD800"), "\xCA\xFD?");  // high surrogate at the end
  // An invalid UTF-8 byte also becomes a question mark, and the character after it is kept.
  EXPECT_EQ(qxcom::utf8ToGbk("\xFF数"), "?\xCA\xFD");      // invalid UTF-8
}

TEST(Codec, Utf8AndUtf16RoundTripEveryPlane) {
  const std::u16string text = u"A\u00E9\u9752\U0001F600\uFFFF";
  EXPECT_EQ(qxcom::utf16ToUtf8(text), "A\xC3\xA9\xE9\x9D\x92\xF0\x9F\x98\x80\xEF\xBF\xBF");
  EXPECT_EQ(qxcom::utf8ToUtf16(qxcom::utf16ToUtf8(text)), text);
  // A lone surrogate in UTF-16 is written to UTF-8 as the three bytes of U+FFFD.
  EXPECT_EQ(qxcom::utf16ToUtf8(u"a\xDC00"
                               "b"),
            "a\xEF\xBF\xBD"
            "b");
}

TEST(Codec, IllFormedUtf8BecomesOneReplacementPerMaximalPart) {
  const Case cases[] = {
      {"stray continuation",
       "a\x80"
       "b",
       u"a\uFFFDb"},
      {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"overlong three-byte", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
      {"truncated three-byte", "\xE9\x9D", u"\uFFFD"},
      {"truncated before ASCII",
       "\xE9\x9D"
       "x",
       u"\uFFFDx"},
      {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"largest code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
  };
  // Each maximal invalid part becomes one U+FFFD. A truncated sequence counts as one part, while
  // in overlong, surrogate and out-of-range forms each byte counts alone, since none of them can
  // continue a valid sequence there.
  for (const Case& c : cases) EXPECT_EQ(qxcom::utf8ToUtf16(c.in), c.out) << c.name;
}

TEST(Codec, ThreadsConvertIndependently) {
  std::vector<std::thread> threads;
  std::vector<int> mismatches(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        // Each thread counts only its own slot of mismatches, so the vector needs no lock.
        if (qxcom::gbkToUtf16(kGbkText) != kText) ++mismatches[t];
        if (qxcom::utf16ToGbk(kText) != kGbkText) ++mismatches[t];
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

}  // namespace
