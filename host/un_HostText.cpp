/*
 * ASCII-only case folding, trimming and strict number parsing for the host's names and settings,
 * plus BSTR helpers for interface out parameters. The UTF-16 number reader converts to UTF-8 and
 * reuses the byte parser, so both encodings accept the same text.
 */
#include "host/un_HostText.h"

#include "platform/com/qxcom.h"

#include <charconv>
#include <limits>

namespace qxhost {

namespace {

// Only A to Z are folded; every other code unit, including non-ASCII letters, passes through
// unchanged, so sameText(u"Ä", u"ä") is false.
template <class Char>
Char lowerChar(Char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<Char>(c - 'A' + 'a') : c;
}

template <class Char>
Char upperChar(Char c) {
  return c >= 'a' && c <= 'z' ? static_cast<Char>(c - 'a' + 'A') : c;
}

template <class Char>
std::basic_string<Char> trimmedText(std::basic_string_view<Char> text) {
  // Every code unit at or below the space (blanks and control characters) is cut from both ends; a
  // unit above 0x7F is never cut, whatever the signedness of Char.
  std::size_t begin = 0, end = text.size();
  while (begin < end && static_cast<uint32_t>(text[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<uint32_t>(text[end - 1]) <= ' ') --end;
  return std::basic_string<Char>(text.substr(begin, end - begin));
}

}  // namespace

bool sameText(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lowerChar(a[i]) != lowerChar(b[i])) return false;
  return true;
}

std::u16string lowerAscii(std::u16string_view text) {
  std::u16string result(text);
  for (auto& c : result) c = lowerChar(c);
  return result;
}

std::u16string upperAscii(std::u16string_view text) {
  std::u16string result(text);
  for (auto& c : result) c = upperChar(c);
  return result;
}

std::string lowerAscii(std::string_view text) {
  std::string result(text);
  for (auto& c : result) c = lowerChar(c);
  return result;
}

std::u16string trimmed(std::u16string_view text) { return trimmedText(text); }
std::string trimmed(std::string_view text) { return trimmedText(text); }

// Hexadecimal text keeps the 32-bit pattern: "0xFFFFFFFF" gives -1 and "-0x10" gives -16. Decimal
// text must fit int32, so "2147483648" fails but "-2147483648" succeeds.
std::optional<int32_t> readInteger(std::string_view text) {
  const std::string t = trimmed(text);
  std::size_t pos = 0;
  bool negative = false;
  if (pos < t.size() && (t[pos] == '+' || t[pos] == '-')) negative = t[pos++] == '-';
  int base = 10;
  if (t.compare(pos, 2, "0x") == 0 || t.compare(pos, 2, "0X") == 0) {
    base = 16;
    pos += 2;
  } else if (pos < t.size() && t[pos] == '$') {
    base = 16;
    pos += 1;
  }
  // A bare sign or prefix such as "-", "0x" or "$" has no digits and fails, as does empty text.
  if (pos >= t.size()) return std::nullopt;
  int64_t value = 0;
  for (; pos < t.size(); ++pos) {
    const char c = t[pos];
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return std::nullopt;
    value = value * base + digit;
    // Checked after each digit, so value never exceeds 0xFFFFFFFF and the next multiplication
    // cannot overflow int64.
    if (value > int64_t{std::numeric_limits<uint32_t>::max()}) return std::nullopt;
  }
  if (base == 16 && !negative) return static_cast<int32_t>(static_cast<uint32_t>(value));
  if (negative) value = -value;
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) return std::nullopt;
  return static_cast<int32_t>(value);
}

std::optional<int32_t> readInteger(std::u16string_view text) { return readInteger(qxcom::utf16ToUtf8(text)); }

std::optional<float> readFloat(std::u16string_view text) {
  std::string t = trimmed(qxcom::utf16ToUtf8(text));
  // Rejects "inf", "nan", inner blanks and other letters. The '+' is dropped because from_chars
  // does not accept a leading plus.
  if (t.empty() || t.find_first_not_of("0123456789+-.eE") != std::string::npos) return std::nullopt;
  if (t[0] == '+') t.erase(0, 1);
  // from_chars reads "." whatever the locale says.
  float value = 0;
  const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), value);
  if (error != std::errc() || end != t.data() + t.size()) return std::nullopt;
  return value;
}

BSTR newBstr(std::u16string_view text) { return qxcom::WideString(text).detach(); }

}  // namespace qxhost
