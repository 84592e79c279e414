#pragma once

// Pinyin initials of Chinese text and matching of typed keys against texts
// directly or through those initials. The byte-string forms work on GBK text
// (one byte for ASCII, a lead byte 0x81..0xFE and a trail byte otherwise);
// the UTF-16 forms convert to GBK first, where a character GBK cannot hold
// becomes '?'.

#include "qx2base/export.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

enum TMatchPosition : uint8_t { mpBegin, mpEnd, mpInclusion };

// A set of match positions.
class TMatchPositions {
 public:
  constexpr TMatchPositions() = default;
  constexpr TMatchPositions(std::initializer_list<TMatchPosition> positions) {
    for (TMatchPosition p : positions) Bits |= uint8_t(1u << p);
  }
  constexpr bool Contains(TMatchPosition p) const { return (Bits >> p) & 1u; }

 private:
  uint8_t Bits = 0;
};

// The initials of a GBK text: upper-case letters for GB2312 characters, "["
// for the level-2 characters without a reading, nothing for symbols; single
// bytes pass unchanged.
QX2BASE_API std::string GetPYCode(std::string_view gbkText);
QX2BASE_API std::u16string GetPYCode(std::u16string_view text);

// True when the key is empty or begins the text or the text's initials
// (ignoring ASCII case).
QX2BASE_API bool MatchInitial(std::string_view gbkKey, std::string_view gbkText);
QX2BASE_API bool MatchInitial(std::u16string_view key, std::u16string_view text);

// True when the key is found at one of the positions in the text or in its
// initials (ignoring ASCII case); with retry, a key that fails is tried again
// through its own initials.
QX2BASE_API bool MatchStrEx(std::string_view gbkKey, std::string_view gbkText, TMatchPositions positions, bool retry);
QX2BASE_API bool MatchStrEx(std::u16string_view key, std::u16string_view text, TMatchPositions positions, bool retry);
