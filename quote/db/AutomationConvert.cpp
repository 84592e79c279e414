/*
 * Converts integer lists into VT_I4 safe-array variants, and GBK strings to and from automation
 * strings.
 */
#include "quote/db/AutomationConvert.h"

#include "platform/com/codec.h"
#include "platform/com/safecall.h"

namespace VKN::Util {

std::int32_t vectorToVariantArray(const std::vector<std::int32_t>& values, VARIANT& variant) {
  VariantClear(&variant);
  const auto count = static_cast<std::uint32_t>(values.size());
  SAFEARRAY* array = SafeArrayCreateVector(VT_I4, 0, count);
  // The variant, cleared above, stays VT_EMPTY, yet the count is still answered.
  if (!array) return static_cast<std::int32_t>(count);
  for (std::int32_t index = 0; index < static_cast<std::int32_t>(count); ++index) {
    // Each element is copied into the array at its own index; the lower bound of 0 makes index and
    // position agree.
    SafeArrayPutElement(array, &index, &values[static_cast<std::size_t>(index)]);
  }
  variant.vt = VT_ARRAY | VT_I4;
  variant.parray = array;
  return static_cast<std::int32_t>(count);
}

std::string bstrToString(BSTR text) {
  if (!text) return {};
  // The length comes from SysStringLen, so embedded null characters are converted too.
  return qxcom::utf16ToGbk(std::u16string_view(text, SysStringLen(text)));
}

BSTR stringToBstr(const std::string& text) {
  const std::u16string wide = qxcom::gbkToUtf16(text);
  BSTR result = SysAllocStringLen(wide.data(), static_cast<std::uint32_t>(wide.size()));
  if (!result) throw qxcom::OleError(E_OUTOFMEMORY);
  return result;
}

}  // namespace VKN::Util
