// The module wrapper shared per process and the automation conversions.
#include <gtest/gtest.h>

#include "platform/com/variant.h"
#include "quote/db/AtlModuleWrapper.h"
#include "quote/db/AutomationConvert.h"

namespace {

using VKN::Util::bstrToString;
using VKN::Util::CSharedAtlModuleWrapper;
using VKN::Util::Handle;
using VKN::Util::stringToBstr;
using VKN::Util::vectorToVariantArray;

// Two wrapper objects made one after the other hold the same inner wrapper, and its count follows
// the holders: 2 while both live and 1 once the second is reset, so the inner wrapper stays alive
// as long as any holder does.
TEST(ModuleWrapper, CopiesInOneProcessShareOneWrapperUntilTheLastGoes) {
  Handle<CSharedAtlModuleWrapper> first = new CSharedAtlModuleWrapper();
  Handle<CSharedAtlModuleWrapper> second = new CSharedAtlModuleWrapper();
  ASSERT_NE(nullptr, first->wrapper());
  EXPECT_EQ(first->wrapper(), second->wrapper());
  EXPECT_EQ(2, first->wrapper()->referenceCount());
  second.reset();
  EXPECT_EQ(1, first->wrapper()->referenceCount());
}

TEST(AutomationConvert, IntegerListsBecomeZeroBasedIntegerArrays) {
  for (const std::vector<std::int32_t>& values : {std::vector<std::int32_t>{}, std::vector<std::int32_t>{1, -2, 3}}) {
    // The variant starts out as an integer holding 99 to show that the conversion replaces what it
    // held. The empty list checks that a zero-length result still has type VT_ARRAY|VT_I4 and
    // lower bound 0, and that the return value is the element count: 0 here, 3 for the second
    // list.
    VARIANT variant;
    variant.vt = VT_I4;
    variant.lVal = 99;
    EXPECT_EQ(static_cast<std::int32_t>(values.size()), vectorToVariantArray(values, variant));
    EXPECT_EQ(VT_ARRAY | VT_I4, variant.vt);
    std::int32_t lower = -1;
    SafeArrayGetLBound(variant.parray, 1, &lower);
    EXPECT_EQ(0, lower);
    EXPECT_EQ(values, qxcom::intArray(variant.parray));
    // Frees the array the conversion allocated before the variant is reused on the next pass.
    VariantClear(&variant);
  }
}

TEST(AutomationConvert, StringsCrossInTheSystemCodePage) {
  // A null BSTR gives an empty string rather than an error.
  EXPECT_EQ("", bstrToString(nullptr));
  const std::string gbk = "\xC7\xE0\xCF\xF6 50";  // 青霄 50
  BSTR text = stringToBstr(gbk);
  EXPECT_EQ(std::u16string(u"青霄 50"), std::u16string(text, SysStringLen(text)));
  // The text must both read as the expected UTF-16 characters and convert back to exactly the same
  // bytes.
  EXPECT_EQ(gbk, bstrToString(text));
  SysFreeString(text);
}

}  // namespace
