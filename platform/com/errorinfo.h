#pragma once

// Error information: the description of the last failure, kept per thread so
// that a caller can read it after an operation returned a failure code. The
// thread slots live in this library, so every module of the process shares
// them.

#include "platform/com/bstr.h"
#include "platform/com/export.h"
#include "platform/com/unknown.h"

#include <optional>
#include <string>

struct IErrorInfo : IUnknown {
  virtual HRESULT GetGUID(GUID* iid) = 0;
  virtual HRESULT GetSource(BSTR* source) = 0;
  virtual HRESULT GetDescription(BSTR* description) = 0;
  virtual HRESULT GetHelpFile(BSTR* helpFile) = 0;
  virtual HRESULT GetHelpContext(uint32_t* helpContext) = 0;
};

struct ICreateErrorInfo : IUnknown {
  virtual HRESULT SetGUID(REFIID iid) = 0;
  virtual HRESULT SetSource(const char16_t* source) = 0;
  virtual HRESULT SetDescription(const char16_t* description) = 0;
  virtual HRESULT SetHelpFile(const char16_t* helpFile) = 0;
  virtual HRESULT SetHelpContext(uint32_t helpContext) = 0;
};

// Answered by objects whose failures carry error information.
struct ISupportErrorInfo : IUnknown {
  virtual HRESULT InterfaceSupportsErrorInfo(REFIID iid) = 0;
};

inline constexpr IID IID_IErrorInfo = qxcom::makeGuid("{1CF2B120-547D-101B-8E65-08002B2BD119}");
inline constexpr IID IID_ICreateErrorInfo = qxcom::makeGuid("{22F03340-547D-101B-8E65-08002B2BD119}");
inline constexpr IID IID_ISupportErrorInfo = qxcom::makeGuid("{DF0B3D60-548F-101B-8E65-08002B2BD119}");

// A new, empty error object (answers ICreateErrorInfo and IErrorInfo).
QXCOM_API HRESULT CreateErrorInfo(ICreateErrorInfo** out) noexcept;
// Makes `info` the calling thread's error information (null clears it).
// `reserved` must be 0.
QXCOM_API HRESULT SetErrorInfo(uint32_t reserved, IErrorInfo* info) noexcept;
// Hands the calling thread's error information to the caller and clears it;
// S_FALSE and null when there is none.
QXCOM_API HRESULT GetErrorInfo(uint32_t reserved, IErrorInfo** out) noexcept;

namespace qxcom {

struct ErrorDetails {
  IID iid{};
  std::u16string source;
  std::u16string description;
  std::u16string helpFile;
  uint32_t helpContext = 0;
};

// Sets the calling thread's error information in one step.
QXCOM_API void setErrorInfo(std::u16string description, REFIID iid, std::u16string source = {},
                            uint32_t helpContext = 0);
// Takes (and clears) the calling thread's error information.
QXCOM_API std::optional<ErrorDetails> takeErrorInfo();

}  // namespace qxcom
