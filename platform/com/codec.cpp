#include "platform/com/codec.h"

#include <iconv.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <system_error>

static_assert(std::endian::native == std::endian::little, "char16_t text is passed to iconv as UTF-16LE");

namespace qxcom {
namespace {

constexpr char16_t kReplacement = u'\uFFFD';

bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

void appendCodePoint(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Shape of a UTF-8 sequence by its lead byte: how many continuation bytes
// follow and the range the first of them must lie in (which rules out
// overlong forms, surrogates and values above U+10FFFF).
struct Utf8Lead {
  int continuation;
  uint8_t firstLow, firstHigh;
  uint8_t valueMask;
};

bool utf8Lead(uint8_t b, Utf8Lead& lead) {
  if (b >= 0xC2 && b <= 0xDF)
    lead = {1, 0x80, 0xBF, 0x1F};
  else if (b == 0xE0)
    lead = {2, 0xA0, 0xBF, 0x0F};
  else if (b == 0xED)
    lead = {2, 0x80, 0x9F, 0x0F};
  else if (b >= 0xE1 && b <= 0xEF)
    lead = {2, 0x80, 0xBF, 0x0F};
  else if (b == 0xF0)
    lead = {3, 0x90, 0xBF, 0x07};
  else if (b >= 0xF1 && b <= 0xF3)
    lead = {3, 0x80, 0xBF, 0x07};
  else if (b == 0xF4)
    lead = {3, 0x80, 0x8F, 0x07};
  else
    return false;
  return true;
}

bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<uint8_t>(c) < 0x80; });
}

bool isAscii(std::u16string_view text) {
  return std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x80; });
}

// One conversion descriptor per thread and direction (a descriptor must not be
// used by two threads at once); reset before every use.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1))
      throw std::system_error(errno, std::generic_category(), std::string("iconv_open ") + from + " -> " + to);
  }
  ~Converter() { iconv_close(cd_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts as much as it can; returns 0 when all input is done, else the
  // errno that stopped it (EILSEQ or EINVAL) with `in`/`out` at that point.
  int run(const char*& in, std::size_t& inLeft, char*& out, std::size_t& outLeft) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    while (inLeft > 0) {
      if (iconv(cd_, const_cast<char**>(&in), &inLeft, &out, &outLeft) != static_cast<std::size_t>(-1)) continue;
      return errno;
    }
    return 0;
  }

 private:
  iconv_t cd_;
};

Converter& gbkDecoder() {
  thread_local Converter converter("UTF-16LE", "GB18030");
  return converter;
}

Converter& gbkEncoder() {
  thread_local Converter converter("GBK", "UTF-16LE");
  return converter;
}

}  // namespace

std::u16string utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<uint8_t>(text[i]);
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    Utf8Lead lead;
    if (!utf8Lead(b, lead)) {
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    char32_t cp = b & lead.valueMask;
    std::size_t j = i + 1;
    bool complete = true;
    for (int k = 0; k < lead.continuation; ++k, ++j) {
      const uint8_t low = k == 0 ? lead.firstLow : 0x80;
      const uint8_t high = k == 0 ? lead.firstHigh : 0xBF;
      if (j >= text.size() || static_cast<uint8_t>(text[j]) < low || static_cast<uint8_t>(text[j]) > high) {
        complete = false;
        break;
      }
      cp = (cp << 6) | (static_cast<uint8_t>(text[j]) & 0x3F);
    }
    if (complete)
      appendCodePoint(out, cp);
    else
      out.push_back(kReplacement);
    i = j;
  }
  return out;
}

std::string utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (isHighSurrogate(c) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
      appendUtf8(out, 0x10000 + ((char32_t{c} - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (isHighSurrogate(c) || isLowSurrogate(c)) {
      appendUtf8(out, kReplacement);
    } else {
      appendUtf8(out, c);
    }
  }
  return out;
}

std::u16string gbkToUtf16(std::string_view text) {
  if (isAscii(text)) return std::u16string(text.begin(), text.end());
  // Every input byte yields at most one UTF-16 unit (four-byte forms yield
  // two), and a replaced byte yields one: the output never outgrows this.
  std::u16string out(text.size(), u'\0');
  const char* in = text.data();
  std::size_t inLeft = text.size();
  char* outPos = reinterpret_cast<char*>(out.data());
  std::size_t outLeft = out.size() * sizeof(char16_t);
  Converter& decoder = gbkDecoder();
  while (inLeft > 0) {
    const int stop = decoder.run(in, inLeft, outPos, outLeft);
    if (stop == 0) break;
    if (stop == E2BIG) throw std::length_error("gbkToUtf16: output estimate too small");
    std::memcpy(outPos, &kReplacement, sizeof kReplacement);
    outPos += sizeof kReplacement;
    outLeft -= sizeof kReplacement;
    if (stop == EINVAL) break;  // a character cut off at the end
    ++in;                       // EILSEQ: skip the byte that cannot start a character
    --inLeft;
  }
  out.resize(out.size() - outLeft / sizeof(char16_t));
  return out;
}

std::string utf16ToGbk(std::u16string_view text) {
  if (isAscii(text)) return std::string(text.begin(), text.end());
  std::string out(text.size() * 2, '\0');
  const char* in = reinterpret_cast<const char*>(text.data());
  std::size_t inLeft = text.size() * sizeof(char16_t);
  char* outPos = out.data();
  std::size_t outLeft = out.size();
  Converter& encoder = gbkEncoder();
  while (inLeft > 0) {
    const int stop = encoder.run(in, inLeft, outPos, outLeft);
    if (stop == 0) break;
    if (stop == E2BIG) throw std::length_error("utf16ToGbk: output estimate too small");
    *outPos++ = '?';
    --outLeft;
    if (stop == EINVAL) break;  // a high surrogate at the very end
    // EILSEQ: skip one character, both halves of a surrogate pair.
    char16_t unit;
    std::memcpy(&unit, in, sizeof unit);
    std::size_t skip = sizeof(char16_t);
    if (isHighSurrogate(unit) && inLeft >= 2 * sizeof(char16_t)) {
      char16_t next;
      std::memcpy(&next, in + sizeof(char16_t), sizeof next);
      if (isLowSurrogate(next)) skip += sizeof(char16_t);
    }
    in += skip;
    inLeft -= skip;
  }
  out.resize(out.size() - outLeft);
  return out;
}

std::string gbkToUtf8(std::string_view text) {
  if (isAscii(text)) return std::string(text);
  return utf16ToUtf8(gbkToUtf16(text));
}

std::string utf8ToGbk(std::string_view text) {
  if (isAscii(text)) return std::string(text);
  return utf16ToGbk(utf8ToUtf16(text));
}

}  // namespace qxcom
