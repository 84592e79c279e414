/*
 * Tests the BSTR, SAFEARRAY and VARIANT functions and the qxcom wrappers over them: length-counted
 * strings with a terminator, the owning WideString, bounds-checked vector arrays and deep-copying
 * variants. The checks show which calls copy, which free the value they replace and which hand a
 * pointer over without freeing it.
 */
#include "platform/com/bstr.h"
#include "platform/com/safecall.h"
#include "platform/com/variant.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

TEST(Bstr, KeepsItsLengthWithEmbeddedNulsAndIsTerminated) {
  const std::u16string text = u"数据\0层"s;
  BSTR s = SysAllocStringLen(text.data(), static_cast<uint32_t>(text.size()));
  ASSERT_NE(s, nullptr);
  // The length is counted in UTF-16 units from the argument, so the embedded NUL counts and the
  // string is four units long.
  EXPECT_EQ(SysStringLen(s), 4u);
  EXPECT_EQ(std::u16string(s, 4), text);
  // A terminator follows the counted characters.
  EXPECT_EQ(s[4], u'\0');
  SysFreeString(s);

  // A null source with a length gives that many zero characters.
  BSTR zeroed = SysAllocStringLen(nullptr, 3);
  ASSERT_NE(zeroed, nullptr);
  EXPECT_EQ(std::u16string(zeroed, 3), u"\0\0\0"s);
  SysFreeString(zeroed);

  // Without a length, characters are counted up to the terminator.
  BSTR counted = SysAllocString(u"青霄");
  EXPECT_EQ(SysStringLen(counted), 2u);
  SysFreeString(counted);
}

TEST(Bstr, NullIsTheEmptyString) {
  // A null BSTR stands for the empty string: its length is 0 and freeing it does nothing.
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  SysFreeString(nullptr);
  qxcom::WideString none;
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(none.toUtf8(), "");
}

TEST(Bstr, TooLongIsRefusedNotWrapped) {
  EXPECT_EQ(SysAllocStringLen(u"x", UINT32_MAX), nullptr);
  // UINT32_MAX / 2 characters need at least 4294967296 bytes counting the two-byte terminator, one
  // more than a uint32_t holds. The size must therefore be refused rather than wrap around to a
  // small allocation.
  EXPECT_EQ(SysAllocStringLen(u"x", UINT32_MAX / 2), nullptr);
}

TEST(WideString, OwnsExactlyOneString) {
  qxcom::WideString a = qxcom::WideString::fromUtf8("青霄50");
  EXPECT_EQ(a.toUtf16(), u"青霄50");
  // Length is in UTF-16 units: two CJK characters and two digits give 4.
  EXPECT_EQ(a.length(), 4u);

  qxcom::WideString b = std::move(a);
  // The move leaves the source empty, so only b frees the string.
  EXPECT_EQ(a.get(), nullptr);
  EXPECT_EQ(b.toUtf8(), "青霄50");

  // put() frees the old string before an out parameter overwrites it.
  BSTR* slot = b.put();
  EXPECT_EQ(*slot, nullptr);
  *slot = SysAllocString(u"新");
  EXPECT_EQ(b.view(), u"新");

  // detach hands the string out without freeing it; attach takes it back, so adopted is the one
  // that frees it.
  BSTR handed = b.detach();
  EXPECT_EQ(b.get(), nullptr);
  qxcom::WideString adopted = qxcom::WideString::attach(handed);
  EXPECT_EQ(adopted.view(), u"新");
}

TEST(SafeArray, ElementsAreCheckedAgainstTheBounds) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_I4, 0, 3);
  ASSERT_NE(array, nullptr);
  int32_t lower = -5, upper = -5;
  EXPECT_EQ(SafeArrayGetLBound(array, 1, &lower), S_OK);
  EXPECT_EQ(SafeArrayGetUBound(array, 1, &upper), S_OK);
  // A vector of 3 elements starting at lower bound 0 spans indexes 0 to 2.
  EXPECT_EQ(lower, 0);
  EXPECT_EQ(upper, 2);
  // A vector has one dimension, so asking for dimension 2 is a bad index.
  EXPECT_EQ(SafeArrayGetUBound(array, 2, &upper), DISP_E_BADINDEX);

  // Indexes below the range, above it and at both int32 extremes are refused, and value is left at
  // 7 on both put and get.
  for (int32_t index : {-1, 3, INT32_MIN, INT32_MAX}) {
    int32_t value = 7;
    EXPECT_EQ(SafeArrayPutElement(array, &index, &value), DISP_E_BADINDEX) << index;
    EXPECT_EQ(SafeArrayGetElement(array, &index, &value), DISP_E_BADINDEX) << index;
    EXPECT_EQ(value, 7) << index;
  }
  for (int32_t index = 0; index < 3; ++index) {
    const int32_t value = 20240101 + index;
    EXPECT_EQ(SafeArrayPutElement(array, &index, &value), S_OK);
  }
  // intArray reads the elements back in index order.
  EXPECT_EQ(qxcom::intArray(array), (std::vector<int32_t>{20240101, 20240102, 20240103}));
  EXPECT_EQ(SafeArrayDestroy(array), S_OK);
}

TEST(SafeArray, OnlyLowerBoundZeroAndKnownElementTypesAreMade) {
  // Only lower bound 0, a concrete element type and a count whose byte size fits are accepted;
  // each of the other cases returns null.
  EXPECT_EQ(SafeArrayCreateVector(VT_I4, 1, 3), nullptr);
  EXPECT_EQ(SafeArrayCreateVector(VT_EMPTY, 0, 3), nullptr);
  EXPECT_EQ(SafeArrayCreateVector(VT_I4 | VT_ARRAY, 0, 3), nullptr);
  EXPECT_EQ(SafeArrayCreateVector(VT_R8, 0, UINT32_MAX), nullptr);
}

TEST(SafeArray, StringElementsAreCopiedInAndOut) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, 2);
  int32_t index = 0;
  {
    qxcom::WideString value(u"甲");
    ASSERT_EQ(SafeArrayPutElement(array, &index, value.get()), S_OK);
    qxcom::WideString replacement(u"乙");
    ASSERT_EQ(SafeArrayPutElement(array, &index, replacement.get()), S_OK);  // frees 甲
  }
  qxcom::WideString out;
  // Get returns a new string through put(), separate from the one held in the array.
  ASSERT_EQ(SafeArrayGetElement(array, &index, out.put()), S_OK);
  EXPECT_EQ(out.view(), u"乙");

  index = 1;
  qxcom::WideString empty;
  // An element that was never set reads back as a null BSTR.
  ASSERT_EQ(SafeArrayGetElement(array, &index, empty.put()), S_OK);
  EXPECT_EQ(empty.get(), nullptr);

  SafeArrayDestroy(array);  // frees 乙; `out` is a copy of its own
  EXPECT_EQ(out.view(), u"乙");
}

TEST(Variant, CopyIsDeepAndClearFreesWhatItOwns) {
  VARIANT text;
  text.vt = VT_BSTR;
  text.bstrVal = SysAllocString(u"数据层");
  VARIANT list;
  const int32_t ids[] = {600000, 1};
  list.vt = VT_ARRAY | VT_I4;
  list.parray = qxcom::makeIntArray(ids);

  VARIANT textCopy, listCopy;
  listCopy.vt = VT_BSTR;  // whatever the destination held is freed first
  listCopy.bstrVal = SysAllocString(u"旧");
  // VariantCopy gives each copy its own string and its own array, as the pointer checks show.
  ASSERT_EQ(VariantCopy(&textCopy, &text), S_OK);
  ASSERT_EQ(VariantCopy(&listCopy, &list), S_OK);
  EXPECT_NE(textCopy.bstrVal, text.bstrVal);
  EXPECT_NE(listCopy.parray, list.parray);

  EXPECT_EQ(VariantClear(&text), S_OK);
  EXPECT_EQ(VariantClear(&list), S_OK);
  // Clear frees the BSTR and sets the type to VT_EMPTY, while the copies still read correctly
  // afterwards.
  EXPECT_EQ(text.vt, VT_EMPTY);
  EXPECT_EQ(qxcom::WideString(textCopy.bstrVal).view(), u"数据层");
  EXPECT_EQ(qxcom::intArray(listCopy.parray), (std::vector<int32_t>{600000, 1}));
  EXPECT_EQ(VariantClear(&textCopy), S_OK);
  EXPECT_EQ(VariantClear(&listCopy), S_OK);

  VARIANT strange;
  strange.vt = 0x4242;
  VARIANT target;
  // An unknown type is refused with DISP_E_BADVARTYPE and the target is left VT_EMPTY.
  EXPECT_EQ(VariantCopy(&target, &strange), DISP_E_BADVARTYPE);
  EXPECT_EQ(target.vt, VT_EMPTY);
}

TEST(VariantArrays, TypedListsRoundTripAndRefuseTheWrongType) {
  SAFEARRAY* empty = qxcom::makeIntArray({});
  int32_t upper = 0;
  SafeArrayGetUBound(empty, 1, &upper);
  // An empty list makes a vector with count 0, so its upper bound is -1.
  EXPECT_EQ(upper, -1);
  EXPECT_TRUE(qxcom::intArray(empty).empty());
  SafeArrayDestroy(empty);

  const float prices[] = {10.5f, -1.0f};
  SAFEARRAY* singles = qxcom::makeFloatArray(prices);
  EXPECT_EQ(qxcom::floatArray(singles), (std::vector<float>{10.5f, -1.0f}));
  // Reading with the wrong element type throws OleError with DISP_E_TYPEMISMATCH instead of
  // reinterpreting the floats as integers.
  try {
    qxcom::intArray(singles);
    ADD_FAILURE() << "a float array read as integers";
  } catch (const qxcom::OleError& e) {
    EXPECT_EQ(e.code(), DISP_E_TYPEMISMATCH);
  }
  SafeArrayDestroy(singles);

  const double shares[] = {0.25, 0.75};
  SAFEARRAY* doubles = qxcom::makeDoubleArray(shares);
  EXPECT_EQ(qxcom::doubleArray(doubles), (std::vector<double>{0.25, 0.75}));
  SafeArrayDestroy(doubles);

  // A null array reads as an empty list.
  EXPECT_TRUE(qxcom::intArray(nullptr).empty());
}

}  // namespace
