/*
 * Allocates, measures and frees BSTRs. Each string is one malloc block holding a four-byte byte
 * count, the UTF-16 characters and a closing NUL. The BSTR points at the first character, not at
 * the block, so SysFreeString and SysStringLen step back four bytes and must only be given
 * pointers made here. WideString owns one such pointer and frees it through SysFreeString when it
 * is replaced or destroyed.
 */
#include "platform/com/bstr.h"

#include "platform/com/codec.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// The byte length before the text, as the allocation's first four bytes.
constexpr std::size_t kPrefix = sizeof(uint32_t);
// The largest character count whose byte count, prefix and NUL still fit in uint32_t, so `length *
// sizeof(char16_t)` below cannot overflow.
constexpr uint32_t kMaxLength = (UINT32_MAX - kPrefix - sizeof(char16_t)) / sizeof(char16_t);

char* allocationOf(BSTR text) { return reinterpret_cast<char*>(text) - kPrefix; }

}  // namespace

BSTR SysAllocStringLen(const char16_t* text, uint32_t length) noexcept {
  if (length > kMaxLength) return nullptr;
  const uint32_t bytes = length * sizeof(char16_t);
  char* block = static_cast<char*>(std::malloc(kPrefix + bytes + sizeof(char16_t)));
  if (!block) return nullptr;
  std::memcpy(block, &bytes, kPrefix);
  auto* chars = reinterpret_cast<char16_t*>(block + kPrefix);
  if (text)
    std::memcpy(chars, text, bytes);
  else
    std::memset(chars, 0, bytes);
  // The NUL is not counted in the stored byte length.
  chars[length] = u'\0';
  return chars;
}

BSTR SysAllocString(const char16_t* text) noexcept {
  if (!text) return nullptr;
  const std::size_t length = std::char_traits<char16_t>::length(text);
  if (length > kMaxLength) return nullptr;
  return SysAllocStringLen(text, static_cast<uint32_t>(length));
}

void SysFreeString(BSTR text) noexcept {
  if (text) std::free(allocationOf(text));
}

uint32_t SysStringLen(BSTR text) noexcept {
  if (!text) return 0;
  uint32_t bytes;
  std::memcpy(&bytes, allocationOf(text), kPrefix);
  // Example: a stored 10 bytes gives 5 characters.
  return bytes / sizeof(char16_t);
}

namespace qxcom {

WideString::WideString(std::u16string_view text) {
  if (text.size() > kMaxLength) throw std::bad_alloc();
  text_ = SysAllocStringLen(text.data(), static_cast<uint32_t>(text.size()));
  if (!text_) throw std::bad_alloc();
}

WideString WideString::fromUtf8(std::string_view text) { return WideString(utf8ToUtf16(text)); }

WideString WideString::attach(BSTR text) noexcept {
  WideString result;
  result.text_ = text;
  return result;
}

WideString& WideString::operator=(WideString&& other) noexcept {
  if (this != &other) {
    SysFreeString(text_);
    text_ = std::exchange(other.text_, nullptr);
  }
  return *this;
}

BSTR* WideString::put() noexcept {
  // Frees first so that a callee filling the slot cannot leak the old string.
  SysFreeString(std::exchange(text_, nullptr));
  return &text_;
}

std::string WideString::toUtf8() const { return utf16ToUtf8(view()); }

}  // namespace qxcom
