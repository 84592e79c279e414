#pragma once

// Exceptions inside a module, result codes between modules: `safeCall` runs
// an operation's body and turns whatever it throws into a failure code plus
// the thread's error information; `check` turns a failure code back into an
// exception carrying the code and that description.

#include "platform/com/errorinfo.h"
#include "platform/com/export.h"
#include "platform/com/hresult.h"
#include "platform/com/unknown.h"

#include <exception>
#include <string>
#include <type_traits>

namespace qxcom {

class QXCOM_API OleError : public std::exception {
 public:
  // Without a description the standard text for the code is used.
  explicit OleError(HRESULT code, std::u16string description = {}, uint32_t helpContext = 0);
  ~OleError() override;

  HRESULT code() const noexcept { return code_; }
  std::u16string description() const { return description_; }
  uint32_t helpContext() const noexcept { return helpContext_; }
  // The description in UTF-8.
  const char* what() const noexcept override;

 private:
  HRESULT code_;
  std::u16string description_;
  uint32_t helpContext_;
  std::string what_;
};

// A short text for a result code ("OLE 错误 XXXXXXXX" for codes without one).
QXCOM_API std::u16string resultText(HRESULT code);

// The mapping of the exception being handled: an OleError with a failure code
// keeps its code, anything else becomes E_UNEXPECTED; its message (and help
// context) becomes the thread's error information for `iid`.
QXCOM_API HRESULT currentExceptionToResult(REFIID iid) noexcept;

// Runs `body` at an interface boundary. A body returning void gives S_OK on
// success; a body returning HRESULT gives its own result.
template <class F>
HRESULT safeCall(F&& body, REFIID iid = IID_IUnknown) noexcept {
  using Result = std::invoke_result_t<F>;
  static_assert(std::is_void_v<Result> || std::is_same_v<Result, HRESULT>, "the body returns void or HRESULT");
  try {
    if constexpr (std::is_void_v<Result>) {
      body();
      return S_OK;
    } else {
      return body();
    }
  } catch (...) {
    return currentExceptionToResult(iid);
  }
}

// Throws OleError for a failure code, described by the thread's error
// information when there is one (which is taken), else by resultText.
QXCOM_API void check(HRESULT hr);

}  // namespace qxcom
