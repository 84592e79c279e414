/*
 * Tests the in-memory binary streams. mem_ostream writes into a caller's buffer, mem_ostream_n has
 * a capacity set by its template argument, DynamicMemoryOutStream grows up to an optional cap, and
 * mem_istream reads the bytes back. Integers are four little-endian bytes, and a string is a
 * four-byte length followed by its bytes. A write that overflows stores what fits and then throws
 * std::ios_base::failure. A read that would run past the input sets fail and eof.
 */
#include "quote/pub/MemoryStream.h"

#include <gtest/gtest.h>

#include <string>

using VKN::Util::DynamicMemoryOutStream;
using VKN::Util::mem_istream;
using VKN::Util::mem_ostream;
using VKN::Util::mem_ostream_n;

namespace {

// Copies the bytes written so far, which may include NULs.
std::string bytesOf(const mem_ostream& out) { return std::string(out.data(), out.size()); }

}  // namespace

TEST(MemoryStream, IntegersAndStringsAreLittleEndianAndLengthPrefixed) {
  mem_ostream_n<64> out;
  out.writeInt(0x01020304).writeString("").writeString("ab").writeInt(-2);
  // The length is explicit because the literal holds NUL bytes: 4 + 4 + 6 + 4 = 18.
  EXPECT_EQ(bytesOf(out), std::string("\x04\x03\x02\x01"
                                      "\0\0\0\0"
                                      "\x02\0\0\0ab"
                                      "\xFE\xFF\xFF\xFF",
                                      18));

  mem_istream in(out.data(), out.size());
  std::int32_t first = 0, last = 0;
  // empty starts as "x" to show that a zero-length read clears the target.
  std::string empty = "x", text;
  in.readInt(first).readString(empty).readString(text).readInt(last);
  EXPECT_TRUE(in);
  EXPECT_EQ(first, 0x01020304);
  EXPECT_EQ(empty, "");
  EXPECT_EQ(text, "ab");
  EXPECT_EQ(last, -2);
  EXPECT_EQ(in.remaining(), 0u);
}

TEST(MemoryStream, WriteThatDoesNotFitStoresWhatFitsThenFails) {
  char buffer[16];
  mem_ostream out(buffer, sizeof buffer);
  const std::string seventeen = "0123456789abcdefg";
  // Writing 17 bytes into 16 keeps the first 16 and then throws.
  EXPECT_THROW(out.write(seventeen.data(), 17), std::ios_base::failure);
  EXPECT_EQ(bytesOf(out), seventeen.substr(0, 16));
}

TEST(MemoryStream, RewindStartsOverWithTheFullCapacity) {
  mem_ostream_n<59> out;
  const std::string record(59, 'r');
  out.write(record.data(), 59);
  // The record fills all 59 bytes, so a four-byte int no longer fits.
  EXPECT_THROW(out.writeInt(1), std::ios_base::failure);
  out.rewind();
  EXPECT_EQ(out.size(), 0u);
  out.writeInt(7);
  EXPECT_EQ(bytesOf(out), std::string("\x07\0\0\0", 4));
}

TEST(MemoryStream, DynamicStreamGrowsUpToItsLimit) {
  // An initial size of 1 forces many regrowths, and without a cap none of the 5000 records is
  // refused.
  DynamicMemoryOutStream out(1);
  std::string expected;
  for (int i = 0; i < 5000; ++i) {
    out.writeString(std::to_string(i));
    out.put('.');
    // Each record is a one-byte length (these numbers have at most four digits), three zero bytes,
    // the digits and a '.'.
    expected +=
        std::string(1, static_cast<char>(std::to_string(i).size())) + std::string(3, '\0') + std::to_string(i) + ".";
  }
  EXPECT_EQ(bytesOf(out), expected);

  // After the 4-byte int, only 4 of the 6 bytes fit under the cap of 8, and the write throws.
  DynamicMemoryOutStream capped(2, 8);
  capped.writeInt(1);
  EXPECT_THROW(capped.write("abcdef", 6), std::ios_base::failure);
  EXPECT_EQ(bytesOf(capped), std::string("\x01\0\0\0abcd", 8));
}

TEST(MemoryStream, ReadsNeverPassTheEndOfTheInput) {
  struct Case {
    const char* name;
    std::string input;
  };
  // Lengths of 0x7FFFFFFF and -1, a length of 7 with only 6 bytes left, and a length cut to two
  // bytes must all fail without reading past the input.
  const Case cases[] = {
      {"huge length", std::string("\xFF\xFF\xFF\x7F"
                                  "abcdef",
                                  10)},
      {"negative length", std::string("\xFF\xFF\xFF\xFF"
                                      "abcdef",
                                      10)},
      {"one byte short", std::string("\x07\0\0\0"
                                     "abcdef",
                                     10)},
      {"truncated length", std::string("\x01\0", 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mem_istream in(c.input.data(), c.input.size());
    std::string value = "old";
    in.readString(value);
    EXPECT_TRUE(in.fail());
    EXPECT_TRUE(in.eof());
    EXPECT_EQ(value, "");
    // The small capacity shows that a huge claimed length is not reserved before it is checked
    // against what remains.
    EXPECT_LT(value.capacity(), 64u);
  }

  const char three[] = {1, 2, 3};
  mem_istream in(three, sizeof three);
  std::int32_t value = 42;
  in.readInt(value);
  EXPECT_TRUE(in.eof());
  // A failed int read keeps the target's old value.
  EXPECT_EQ(value, 42);
}
