#pragma once

// 16-byte identifiers of interfaces, classes and libraries, kept by value.
// Text form: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (upper case when written,
// either case when read).

#include "platform/com/export.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
static_assert(sizeof(GUID) == 16);

using IID = GUID;
using CLSID = GUID;
using REFIID = const GUID&;

constexpr bool operator==(const GUID& a, const GUID& b) noexcept {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i]) return false;
  return true;
}

namespace qxcom {

namespace detail {

constexpr int hexDigit(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads `digits` hexadecimal digits at `pos`; false when one is not a digit.
constexpr bool readHex(std::string_view text, std::size_t pos, int digits, uint64_t& value) noexcept {
  value = 0;
  for (int i = 0; i < digits; ++i) {
    const int d = hexDigit(text[pos + i]);
    if (d < 0) return false;
    value = value * 16 + static_cast<uint64_t>(d);
  }
  return true;
}

// The braced 38-character form and nothing else.
constexpr bool parseGuidText(std::string_view text, GUID& out) noexcept {
  if (text.size() != 38 || text.front() != '{' || text.back() != '}') return false;
  if (text[9] != '-' || text[14] != '-' || text[19] != '-' || text[24] != '-') return false;
  uint64_t v = 0;
  GUID g{};
  if (!readHex(text, 1, 8, v)) return false;
  g.Data1 = static_cast<uint32_t>(v);
  if (!readHex(text, 10, 4, v)) return false;
  g.Data2 = static_cast<uint16_t>(v);
  if (!readHex(text, 15, 4, v)) return false;
  g.Data3 = static_cast<uint16_t>(v);
  for (int i = 0; i < 2; ++i) {
    if (!readHex(text, 20 + 2 * i, 2, v)) return false;
    g.Data4[i] = static_cast<uint8_t>(v);
  }
  for (int i = 0; i < 6; ++i) {
    if (!readHex(text, 25 + 2 * i, 2, v)) return false;
    g.Data4[2 + i] = static_cast<uint8_t>(v);
  }
  out = g;
  return true;
}

}  // namespace detail

// For constants: a malformed literal does not compile.
consteval GUID makeGuid(std::string_view text) {
  GUID g{};
  if (!detail::parseGuidText(text, g)) throw "malformed GUID literal";
  return g;
}

// False (and `out` untouched) unless `text` is exactly the braced form.
QXCOM_API bool parseGuid(std::string_view text, GUID& out) noexcept;
QXCOM_API std::string formatGuid(const GUID& guid);
// A random (version 4) identifier.
QXCOM_API GUID newGuid();

}  // namespace qxcom

template <>
struct std::hash<GUID> {
  std::size_t operator()(const GUID& g) const noexcept {
    uint64_t hi = (uint64_t{g.Data1} << 32) | (uint64_t{g.Data2} << 16) | g.Data3;
    uint64_t lo = 0;
    for (int i = 0; i < 8; ++i) lo = (lo << 8) | g.Data4[i];
    return std::hash<uint64_t>{}(hi * 0x9E3779B97F4A7C15ull ^ lo);
  }
};
