/*
 * Tests the GUID helpers: compile-time parsing of braced text into the GUID fields, formatting
 * back to upper-case text, rejection of malformed input, and generation of random GUIDs. One
 * constant parsed at namespace scope does two jobs. It is the expected value, and it is the
 * starting value that shows a failed parse wrote nothing.
 */
#include "platform/com/guid.h"
#include "platform/com/unknown.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace {

// Being constexpr, this parse is done at compile time.
constexpr GUID kSessionFactory = qxcom::makeGuid("{F97920C2-AADD-4763-ABA7-D42BDB1994AB}");

TEST(Guid, ConstantsParseIntoTheirFields) {
  EXPECT_EQ(kSessionFactory.Data1, 0xF97920C2u);
  EXPECT_EQ(kSessionFactory.Data2, 0xAADD);
  EXPECT_EQ(kSessionFactory.Data3, 0x4763);
  // Data4 takes the last two groups byte by byte in text order: ABA7 gives its first two bytes and
  // D42BDB1994AB the remaining six.
  const uint8_t tail[8] = {0xAB, 0xA7, 0xD4, 0x2B, 0xDB, 0x19, 0x94, 0xAB};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(kSessionFactory.Data4[i], tail[i]) << i;
  EXPECT_EQ(qxcom::formatGuid(IID_IUnknown), "{00000000-0000-0000-C000-000000000046}");
}

TEST(Guid, TextRoundTripWritesUpperCase) {
  GUID parsed{};
  // The input uses lower-case digits, and formatting returns them in upper case.
  ASSERT_TRUE(qxcom::parseGuid("{b9432849-cb1b-499f-a2e7-5c3e177baf23}", parsed));
  EXPECT_EQ(qxcom::formatGuid(parsed), "{B9432849-CB1B-499F-A2E7-5C3E177BAF23}");
  GUID again{};
  ASSERT_TRUE(qxcom::parseGuid(qxcom::formatGuid(parsed), again));
  EXPECT_EQ(parsed, again);
}

TEST(Guid, MalformedTextIsRejectedAndLeavesTheResultAlone) {
  const char* const malformed[] = {
      "",
      "F97920C2-AADD-4763-ABA7-D42BDB1994AB",     // no braces
      "{F97920C2-AADD-4763-ABA7-D42BDB1994AB",    // no closing brace
      "{F97920C2-AADD-4763-ABA7-D42BDB1994AB}x",  // trailing text
      " {F97920C2-AADD-4763-ABA7-D42BDB1994AB}",  // leading blank
      "{F97920C2-AADD-4763-ABA7-D42BDB1994A}",    // one digit short
      "{F97920C2-AADD-4763-ABA7-D42BDB1994ABC}",  // one digit more
      "{F97920C2AADD-4763-ABA7-D42BDB1994AB-}",   // hyphen moved
      "{F97920C2-AADD-4763-ABA7D42BDB1994AB-}",   // hyphen moved
      "{G97920C2-AADD-4763-ABA7-D42BDB1994AB}",   // not a hexadecimal digit
      "{F97920C2-AADD-4763-ABA7-D42BDB1994A }",   // blank as a digit
      "{+97920C2-AADD-4763-ABA7-D42BDB1994AB}",   // sign as a digit
  };
  for (const char* text : malformed) {
    // The output starts at a known value, so any partial write by a failed parse shows up as a
    // mismatch.
    GUID out = kSessionFactory;
    EXPECT_FALSE(qxcom::parseGuid(text, out)) << text;
    EXPECT_EQ(out, kSessionFactory) << text;
  }
}

TEST(Guid, NewGuidsAreVersionFourAndDistinct) {
  std::unordered_set<GUID> seen;
  for (int i = 0; i < 100; ++i) {
    const GUID g = qxcom::newGuid();
    // The top four bits of Data3 hold the version, so 0x4763 >> 12 would give 4. Masking Data4[0]
    // with 0xC0 keeps the two variant bits, which must be 10.
    EXPECT_EQ(g.Data3 >> 12, 4);
    EXPECT_EQ(g.Data4[0] & 0xC0, 0x80);
    // insert reports false for a duplicate, so any repeat among the 100 fails. This also needs a
    // std::hash and an operator== for GUID.
    EXPECT_TRUE(seen.insert(g).second);
  }
}

}  // namespace
