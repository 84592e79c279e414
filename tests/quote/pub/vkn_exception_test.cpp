/*
 * Checks CVKNException and the types derived from it: the file, line and message each constructor
 * stores, printf-style formatting, the file(line):message form of fullMessage, cutting of long
 * messages, and the raise site VKN_THROW records. A table of cases drives the field checks. A
 * typed suite repeats one test for every type in Family, catching each one as itself and as the
 * base.
 */
#include "quote/pub/VKNException.h"

#include <gtest/gtest.h>

#include <string>

using VKN::Util::CVKNException;

TEST(VKNException, FieldsAndFullMessage) {
  struct Case {
    const char* name;
    CVKNException exception;
    std::string file;
    int line;
    std::string message;
  };
  // The copy row copies this object, so that row checks that the copy keeps file, line and
  // message.
  const CVKNException original("a", 7, "x");
  Case cases[] = {
      {"default", CVKNException(), "unknown", -1, ""},
      {"file line format", CVKNException("a", 7, "x"), "a", 7, "x"},
      {"printf rules", CVKNException("f.cpp", 12, "%s(%d)", "db", -3), "f.cpp", 12, "db(-3)"},
      {"file and line only", CVKNException("g.cpp", 1), "g.cpp", 1, ""},
      {"copy", CVKNException(original), "a", 7, "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.exception.file(), c.file);
    EXPECT_EQ(c.exception.line(), c.line);
    ASSERT_NE(c.exception.what(), nullptr);
    EXPECT_EQ(std::string(c.exception.what()), c.message);
    // For the default row this expects "unknown(-1):", where the empty message still follows the
    // colon.
    EXPECT_EQ(c.exception.fullMessage(), c.file + "(" + std::to_string(c.line) + "):" + c.message);
  }
}

TEST(VKNException, SetMessageReplacesTextAndKeepsLocation) {
  CVKNException e("u.cpp", 40);
  // setMessage returns the same object, which lets a raise site chain it after the constructor, as
  // the typed test does.
  CVKNException& same = e.setMessage("读取数据失败：%s", "lock");
  EXPECT_EQ(&same, &e);
  EXPECT_STREQ(e.what(), "读取数据失败：lock");
  EXPECT_EQ(e.fullMessage(), "u.cpp(40):读取数据失败：lock");
}

TEST(VKNException, LongMessageIsCutAtBufferSize) {
  // This is the longest message kept. A text 500 characters longer must be cut to exactly this
  // length by both the constructor and setMessage, so the "!" that the format adds is lost with
  // the cut.
  constexpr std::size_t kLongest = 4095;
  const std::string longText(kLongest + 501, 'z');
  CVKNException e("a", 1, "%s", longText.c_str());
  EXPECT_EQ(std::string(e.what()), longText.substr(0, kLongest));
  e.setMessage("%s!", longText.c_str());
  EXPECT_EQ(e.message().size(), kLongest);
}

TEST(VKNException, ThrowMacroRecordsTheRaiseSite) {
  // The throw sits two lines below, inside the try, so moving either line breaks this expected
  // value.
  const int expectedLine = __LINE__ + 2;
  try {
    VKN_THROW(VKN::Util::CArgumentException, "不合法的数据库类型，%s", "a.db::x");
  } catch (const CVKNException& e) {
    EXPECT_EQ(e.file(), __FILE__);
    EXPECT_EQ(e.line(), expectedLine);
    EXPECT_STREQ(e.what(), "不合法的数据库类型，a.db::x");
  }
}

// Every member of the family is caught as itself and as CVKNException, also
// when its message was filled in by setMessage at the raise site.
template <class T>
class ExceptionFamily : public testing::Test {};

using Family =
    testing::Types<VKN::Util::CAllocatorWindowNotFoundException, VKN::Util::CArgumentException,
                   VKN::Util::CArgumentNullException, VKN::Util::CBadQuoteDataException,
                   VKN::Util::CCannotCreateFileMappingException, VKN::Util::CCreateMutexFailedException,
                   VKN::Util::CCreateWritableFileFailException, VKN::Util::CDatabaseEnvironmentCannotBeCreateException,
                   VKN::Util::CDatabaseOpennedByOtherProcessException, VKN::Util::CFailToMakeDirException,
                   VKN::Util::CGlobalContextNotInitedException, VKN::Util::CNoEnoughMemoryException,
                   VKN::Util::CNullPointerException, VKN::Util::COpenFileFailedException,
                   VKN::Util::CSharedMemoryOverflowException, CNetValueDateNotInGlobalContextErr, CReadFileException,
                   CStatFileException, VKN::Vantix::IO::NullReaderException, VKN::Vantix::IO::DBIOException,
                   VKN::Vantix::IO::MemoryOverflowException, VKN::Vantix::Index::LackQuoteException,
                   VKN::Vantix::Index::IndexNotInCacheException>;
TYPED_TEST_SUITE(ExceptionFamily, Family);

TYPED_TEST(ExceptionFamily, CaughtAsItselfAndAsBase) {
  // Fails the build if any member of the family is larger than the base.
  static_assert(sizeof(TypeParam) == sizeof(CVKNException), "members add no field");
  try {
    // Catching by TypeParam here requires that the thrown object keeps the member's type after the
    // chained setMessage call.
    throw TypeParam("s.cpp", 3).setMessage("n=%d", 5);
  } catch (const TypeParam& e) {
    EXPECT_EQ(e.fullMessage(), "s.cpp(3):n=5");
  }
  try {
    throw TypeParam("s.cpp", 4, "%s", "m");
  } catch (const CVKNException& e) {
    EXPECT_NE(dynamic_cast<const TypeParam*>(&e), nullptr);
    EXPECT_STREQ(e.what(), "m");
  }
  // A member built by default has no location, which shows as unknown and -1.
  const TypeParam byDefault;
  EXPECT_EQ(byDefault.fullMessage(), "unknown(-1):");
}
