// Failures leave the quote module as result codes. A reporting entry point
// writes the failure's text to standard output and publishes it as the
// thread's error information, whose help context carries one of the error
// codes below; callers read it back with GetErrorInfo.
#pragma once

#include <cstdint>

#include "platform/com/hresult.h"
#include "quote/pub/VKNException.h"

namespace VKN::COM {

// Error codes of the quote module (help context of the error information).
inline constexpr std::uint32_t QX_ERR_OPEN_ENVIRONMENT = 0x0D000000;
inline constexpr std::uint32_t QX_ERR_SET_TOO_LATE = 0x0D000001;
inline constexpr std::uint32_t QX_ERR_VKN_EXCEPTION = 0x0E000000;
inline constexpr std::uint32_t QX_ERR_ICE_EXCEPTION = 0x0F000000;
inline constexpr std::uint32_t QX_ERR_CONNECTION_REFUSED = 0x0F000001;
inline constexpr std::uint32_t QX_ERR_CONNECT_TIMEOUT = 0x0F000002;
inline constexpr std::uint32_t QX_ERR_DNS = 0x0F000003;
inline constexpr std::uint32_t QX_ERR_CONNECTION_LOST = 0x0F000005;
inline constexpr std::uint32_t QX_ERR_NEED_CLIENT_VERSION = 0x10000001;
inline constexpr std::uint32_t QX_ERR_PERMISSION_DENIED = 0x10000002;
inline constexpr std::uint32_t QX_ERR_CHECK_USER_KEY = 0x10000003;

// Where a report comes from: the reporting unit's source name and the line
// of the reporting statement.
struct ComLocation {
  const char* source;
  int line;
};

#define QX_COM_HERE(sourceName) (::VKN::COM::ComLocation{(sourceName), __LINE__})

// The text of a report is "source(line):\n" followed by the message, which is
// formatted printf-style and cut to at most 4095 bytes (on a character
// boundary). The text goes to standard output and becomes the calling
// thread's error information: description and source are the text, the help
// context is `code`. Never throws; when no error information can be made only
// the output line remains.
void reportComError(ComLocation where, std::uint32_t code, const char* format, ...) noexcept VKN_PRINTF_FORMAT(3, 4);
// The same without a code (help context 0).
void reportComErrorText(ComLocation where, const char* format, ...) noexcept VKN_PRINTF_FORMAT(2, 3);

// Inside a catch block: reports the exception being handled and answers
// E_UNEXPECTED. A module exception is reported with QX_ERR_VKN_EXCEPTION and
// its message; anything else without a code as "未知错误".
HRESULT reportCurrentException(ComLocation where) noexcept;

}  // namespace VKN::COM
