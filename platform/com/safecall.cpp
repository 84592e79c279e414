/*
 * Implements the exception that carries a result code, the standard texts for known codes, and the
 * two translations between them. currentExceptionToResult turns the exception in flight into a
 * failure code plus thread error information. check turns a failure code back into an OleError and
 * prefers the error information that a callee recorded.
 */
#include "platform/com/safecall.h"

#include "platform/com/codec.h"

#include <cstdio>

namespace qxcom {

OleError::OleError(HRESULT code, std::u16string description, uint32_t helpContext)
    : code_(code),
      description_(description.empty() ? resultText(code) : std::move(description)),
      helpContext_(helpContext),
      what_(utf16ToUtf8(description_)) {}

OleError::~OleError() = default;

const char* OleError::what() const noexcept { return what_.c_str(); }

std::u16string resultText(HRESULT code) {
  switch (code) {
    case S_OK:
      return u"操作成功完成。";
    case E_NOTIMPL:
      return u"未实现";
    case E_NOINTERFACE:
      return u"不支持此接口";
    case E_POINTER:
      return u"无效指针";
    case E_FAIL:
      return u"未指定的错误";
    case E_UNEXPECTED:
      return u"灾难性故障";
    case E_ACCESSDENIED:
      return u"拒绝访问。";
    case E_OUTOFMEMORY:
      return u"内存不足。";
    case E_INVALIDARG:
      return u"参数错误。";
    case DISP_E_TYPEMISMATCH:
      return u"类型不匹配。";
    case DISP_E_BADVARTYPE:
      return u"变量类型错误。";
    case DISP_E_BADINDEX:
      return u"无效索引。";
    case TYPE_E_LIBNOTREGISTERED:
      return u"库没有注册。";
    default: {
      char text[32];
      std::snprintf(text, sizeof text, "OLE 错误 %08X", static_cast<uint32_t>(code));
      return utf8ToUtf16(text);
    }
  }
}

HRESULT currentExceptionToResult(REFIID iid) noexcept {
  HRESULT code = E_UNEXPECTED;
  try {
    try {
      // Rethrowing inside the nested try recovers the type of the active exception. The outer try
      // keeps the function noexcept when recording the information throws too.
      throw;
    } catch (const OleError& error) {
      // An OleError that carries a success code still gives E_UNEXPECTED, so a body that threw
      // never reports success.
      if (FAILED(error.code())) code = error.code();
      setErrorInfo(error.description(), iid, {}, error.helpContext());
    } catch (const std::exception& error) {
      setErrorInfo(utf8ToUtf16(error.what()), iid);
    } catch (...) {
      setErrorInfo(resultText(E_UNEXPECTED), iid);
    }
  } catch (...) {
    // Not even the error information could be recorded (out of memory): the
    // code alone has to do.
  }
  return code;
}

void check(HRESULT hr) {
  if (SUCCEEDED(hr)) return;
  std::optional<ErrorDetails> details = takeErrorInfo();
  if (details) throw OleError(hr, std::move(details->description), details->helpContext);
  throw OleError(hr);
}

}  // namespace qxcom
