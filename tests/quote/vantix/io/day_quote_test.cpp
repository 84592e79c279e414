// The day record's stored form: fixed offsets, little-endian, readable at
// any alignment; a new record's defaults; equality over all 58 bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "quote/vantix/io/DayQuote.h"

namespace {

using VKN::Vantix::IO::DayQuote;

DayQuote sampleRecord() {
  DayQuote q;
  q.id = 600000;
  q.date = 20240102;
  q.open = 10.5f;
  q.close = 11.25f;
  q.high = 12.0f;
  q.low = 9.75f;
  q.volume = 123456.0f;
  q.amount = 1.5e6f;
  q.state = VKN::Vantix::IO::kDayFirstAfterSuspend;
  q.TQ = 2.5e8f;
  q.DR = 0.5f;
  q.TotalDR = 2.0f;
  q.prevClose = 22.5f;
  q.prevDate = 20231229;
  q.suspendedDays = 3;
  q.tradingDays = 1234;
  return q;
}

std::string hex(const std::uint8_t* bytes, std::size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < size; ++i) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  return text;
}

// Written independently of the code under test (little-endian, packed).
const char kSampleImage[] =
    "c0270900"
    "e6d63401"
    "03"
    "00002841"
    "00003441"
    "00004041"
    "00001c41"
    "0020f147"
    "001bb749"
    "04"
    "286b6e4d"
    "0000003f"
    "00000040"
    "0000b441"
    "3db43401"
    "0300"
    "d204";

TEST(DayQuoteTest, StoredImageHasTheFixedLayout) {
  const DayQuote::Bytes bytes = sampleRecord().bytes();
  EXPECT_EQ(kSampleImage, hex(bytes.data(), bytes.size()));
}

TEST(DayQuoteTest, ReadsTheSameFieldsAtEveryAlignment) {
  const DayQuote original = sampleRecord();
  for (std::size_t offset = 0; offset < 8; ++offset) {
    std::uint8_t buffer[DayQuote::kSize + 8] = {};
    original.store(buffer + offset);
    const DayQuote back = DayQuote::load(buffer + offset);
    EXPECT_EQ(original, back) << "offset " << offset;
    // Packed fields are read by value (a reference to one would be misaligned).
    const std::int32_t prevDate = back.prevDate;
    const std::uint16_t tradingDays = back.tradingDays;
    const float dr = back.DR;
    EXPECT_EQ(20231229, prevDate);
    EXPECT_EQ(1234, tradingDays);
    EXPECT_EQ(0.5f, dr);
  }
}

TEST(DayQuoteTest, NewRecordHoldsTheDefaults) {
  const DayQuote q;
  EXPECT_EQ(
      "ffffffff"
      "ffffffff"
      "03"
      "00000000"
      "00000000"
      "00000000"
      "00000000"
      "00000000"
      "00000000"
      "ff"
      "00000000"
      "0000803f"
      "0000803f"
      "00000000"
      "00000000"
      "0000"
      "0000",
      hex(q.bytes().data(), DayQuote::kSize));
}

TEST(DayQuoteTest, EqualityLooksAtEveryByte) {
  const DayQuote a = sampleRecord();
  DayQuote b = a;
  EXPECT_EQ(a, b);
  b.tradingDays = 1235;  // the last field
  EXPECT_NE(a, b);
  b = a;
  b.tag = 2;
  EXPECT_NE(a, b);
  b = a;
  b.prevClose = -0.0f;  // equal as a number to 0, not as bytes
  DayQuote c = a;
  c.prevClose = 0.0f;
  EXPECT_NE(c, b);
}

}  // namespace
