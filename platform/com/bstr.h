#pragma once

// Wide strings that cross interfaces: UTF-16, allocated here, with their byte
// length stored just before the first character and a NUL after the last. A
// null BSTR is the empty string. The receiver of an out string frees it.

#include "platform/com/export.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

using BSTR = char16_t*;

using VARIANT_BOOL = int16_t;
inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

// Null for a null source or when the memory cannot be had.
QXCOM_API BSTR SysAllocString(const char16_t* text) noexcept;
// `length` characters from `text`; with a null `text` they are zero.
QXCOM_API BSTR SysAllocStringLen(const char16_t* text, uint32_t length) noexcept;
QXCOM_API void SysFreeString(BSTR text) noexcept;
QXCOM_API uint32_t SysStringLen(BSTR text) noexcept;

namespace qxcom {

// Owns one BSTR.
class QXCOM_API WideString {
 public:
  WideString() noexcept = default;
  // Throws std::bad_alloc when the string cannot be allocated.
  explicit WideString(std::u16string_view text);
  static WideString fromUtf8(std::string_view text);
  // Adopts a BSTR that the caller owns.
  static WideString attach(BSTR text) noexcept;

  WideString(WideString&& other) noexcept : text_(std::exchange(other.text_, nullptr)) {}
  WideString& operator=(WideString&& other) noexcept;
  WideString(const WideString&) = delete;
  WideString& operator=(const WideString&) = delete;
  ~WideString() { SysFreeString(text_); }

  BSTR get() const noexcept { return text_; }
  // Hands the string to the caller, who frees it.
  [[nodiscard]] BSTR detach() noexcept { return std::exchange(text_, nullptr); }
  // For out parameters: frees what is held and returns the slot to fill.
  BSTR* put() noexcept;

  uint32_t length() const noexcept { return SysStringLen(text_); }
  bool empty() const noexcept { return length() == 0; }
  std::u16string_view view() const noexcept { return {text_ ? text_ : u"", length()}; }
  std::u16string toUtf16() const { return std::u16string(view()); }
  std::string toUtf8() const;

 private:
  BSTR text_ = nullptr;
};

}  // namespace qxcom
