#pragma once

// Text conversions between UTF-16 (interfaces), UTF-8 (file names, log,
// standard output, Qt) and GBK (texts in stored and downloaded data).
//
// None of them fails. Invalid input is replaced, never dropped silently:
// - reading UTF-8: each ill-formed sequence (a stray byte, a truncated or
//   overlong sequence, an encoded surrogate, a value above U+10FFFF) becomes
//   one U+FFFD per maximal ill-formed part;
// - reading UTF-16: an unpaired surrogate becomes U+FFFD;
// - reading GBK: GB18030 is accepted (a superset: two- and four-byte forms);
//   a byte that does not start a valid character becomes U+FFFD and reading
//   goes on with the next byte, so ASCII after a broken lead byte survives;
//   a character cut off at the end becomes one U+FFFD;
// - writing GBK: a character that GBK cannot encode (and an unpaired
//   surrogate) becomes one '?'.
// Embedded NUL characters are converted like any other.

#include "platform/com/export.h"

#include <string>
#include <string_view>

namespace qxcom {

QXCOM_API std::string utf16ToUtf8(std::u16string_view text);
QXCOM_API std::u16string utf8ToUtf16(std::string_view text);

QXCOM_API std::u16string gbkToUtf16(std::string_view text);
QXCOM_API std::string utf16ToGbk(std::u16string_view text);
QXCOM_API std::string gbkToUtf8(std::string_view text);
QXCOM_API std::string utf8ToGbk(std::string_view text);

}  // namespace qxcom
