// Small text helpers of the host: case-insensitive names, number reading, and
// the wide strings of interface operations.
#pragma once

#include "platform/com/bstr.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qxhost {

// Names are compared without regard to the case of ASCII letters.
bool sameText(std::u16string_view a, std::u16string_view b);
std::u16string lowerAscii(std::u16string_view text);
std::u16string upperAscii(std::u16string_view text);
std::string lowerAscii(std::string_view text);

// Without leading and trailing blanks and control characters.
std::u16string trimmed(std::u16string_view text);
std::string trimmed(std::string_view text);

// A whole 32-bit number: optional blanks, an optional sign, decimal digits or
// hexadecimal digits after "0x" or "$"; nothing for any other text.
std::optional<int32_t> readInteger(std::string_view text);
std::optional<int32_t> readInteger(std::u16string_view text);

// A floating-point number with "." as decimal separator; nothing otherwise.
std::optional<float> readFloat(std::u16string_view text);

inline std::u16string_view textOf(BSTR text) { return {text ? text : u"", SysStringLen(text)}; }
// A new BSTR for an out parameter.
BSTR newBstr(std::u16string_view text);

}  // namespace qxhost
