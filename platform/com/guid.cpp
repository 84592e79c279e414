/*
 * Gives the library's exported GUID parsing, formatting and random generation. Parsing defers to
 * the constexpr parser in the header. Formatting writes the upper-case braced form, and generation
 * fills sixteen bytes from the kernel's random source before fixing the version and variant bits.
 */
#include "platform/com/guid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace qxcom {

bool parseGuid(std::string_view text, GUID& out) noexcept { return detail::parseGuidText(text, out); }

std::string formatGuid(const GUID& g) {
  // 38 characters plus the terminator; every field has a fixed width, so the output is exactly the
  // braced form that parseGuid accepts.
  char text[39];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

GUID newGuid() {
  uint8_t raw[16];
  std::size_t filled = 0;
  // getrandom may return fewer bytes than asked for, or fail with EINTR on a signal, so this loop
  // retries until all sixteen bytes are filled.
  while (filled < sizeof raw) {
    const ssize_t n = getrandom(raw + filled, sizeof raw - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "getrandom");
    }
    filled += static_cast<std::size_t>(n);
  }
  GUID g{};
  g.Data1 = uint32_t{raw[0]} << 24 | uint32_t{raw[1]} << 16 | uint32_t{raw[2]} << 8 | raw[3];
  g.Data2 = static_cast<uint16_t>(raw[4] << 8 | raw[5]);
  g.Data3 = static_cast<uint16_t>(((raw[6] << 8 | raw[7]) & 0x0FFF) | 0x4000);  // version 4
  for (int i = 0; i < 8; ++i) g.Data4[i] = raw[8 + i];
  g.Data4[0] = static_cast<uint8_t>((g.Data4[0] & 0x3F) | 0x80);  // RFC 4122 variant
  return g;
}

}  // namespace qxcom
