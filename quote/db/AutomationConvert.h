// Conversions between the module's own values and automation values, for the
// automation objects that pass strings and integer lists across their
// interfaces. Narrow strings are in the system code page (GBK).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/variant.h"

namespace VKN::Util {

// Clears `variant` and fills it with a one-dimensional array of VT_I4 (lower
// bound 0) holding `values` in order; answers the number of elements. The
// variant stays VT_EMPTY when the array cannot be made.
std::int32_t vectorToVariantArray(const std::vector<std::int32_t>& values, VARIANT& variant);

// The GBK form of `text`; empty for a null string.
std::string bstrToString(BSTR text);

// A new automation string from GBK `text`; the caller frees it with
// SysFreeString. Raises qxcom::OleError(E_OUTOFMEMORY) when it cannot be
// allocated.
BSTR stringToBstr(const std::string& text);

}  // namespace VKN::Util
