// The object model of the quote module's automation objects.
//
// CQX50Object<T, I, IID_I> is the base of every object the module hands out:
// libqxcom's reference counting (atomic, starting at zero; whoever makes an
// object takes the first reference), a QueryInterface that answers IUnknown
// and the main interface I only (neither I's parent, nor IDispatch, nor
// ISupportErrorInfo), and the four late-binding operations after I's own.
// A class that answers more identifiers declares its own interfaceTable.
//
// No exception leaves an operation: its body runs inside guardedCall (or
// guardedValue for an operation that returns its value directly), which
// reports what the body throws as the module's error information.
#pragma once

#include <cstdint>
#include <type_traits>

#include "platform/com/qxcom.h"
#include "quote/com/COMError.h"

namespace VKN::COM {

// The late-binding operations. No type library is installed with the
// program, so the type information never loads: the count is 1 as the
// objects always answered, and the others fail with TYPE_E_LIBNOTREGISTERED.
HRESULT dispatchTypeInfoCount(std::uint32_t* count) noexcept;
HRESULT dispatchTypeInfo(void** info) noexcept;

template <class T, class Interface, const IID& MainIid>
class CQX50Object : public qxcom::RefCounted<T, Interface> {
 public:
  static constexpr qxcom::InterfaceEntry<T> interfaceTable[] = {qxcom::interfaceEntry<T, Interface>(MainIid)};

  // Override IDispatch's operations when the main interface has them, and
  // follow the interface's own operations otherwise.
  virtual HRESULT GetTypeInfoCount(std::uint32_t* count) { return dispatchTypeInfoCount(count); }
  virtual HRESULT GetTypeInfo(std::uint32_t /*index*/, std::uint32_t /*lcid*/, void** info) {
    return dispatchTypeInfo(info);
  }
  virtual HRESULT GetIDsOfNames(REFIID /*iid*/, char16_t** /*names*/, std::uint32_t /*count*/, std::uint32_t /*lcid*/,
                                std::int32_t* /*dispIds*/) {
    return TYPE_E_LIBNOTREGISTERED;
  }
  virtual HRESULT Invoke(std::int32_t /*dispId*/, REFIID /*iid*/, std::uint32_t /*lcid*/, std::uint16_t /*flags*/,
                         void* /*params*/, VARIANT* /*result*/, void* /*exceptInfo*/, std::uint32_t* /*argErr*/) {
    return TYPE_E_LIBNOTREGISTERED;
  }

  // S_OK for the main interface: its failures carry error information.
  HRESULT InterfaceSupportsErrorInfo(REFIID iid) const { return iid == MainIid ? S_OK : S_FALSE; }

 protected:
  CQX50Object() = default;
};

// Runs the body of an operation that returns a result code: S_OK (or the
// body's own HRESULT) on success, E_UNEXPECTED with the error information of
// reportCurrentException when the body throws.
template <class Body>
HRESULT guardedCall(ComLocation where, Body&& body) noexcept {
  using Result = std::invoke_result_t<Body>;
  static_assert(std::is_void_v<Result> || std::is_same_v<Result, HRESULT>, "the body returns void or HRESULT");
  try {
    if constexpr (std::is_void_v<Result>) {
      body();
      return S_OK;
    } else {
      return body();
    }
  } catch (...) {
    return reportCurrentException(where);
  }
}

// Runs the body of an operation that returns its value directly: the body's
// value, or the empty value (0, null) after the report when the body throws.
template <class Body>
std::invoke_result_t<Body> guardedValue(ComLocation where, Body&& body) noexcept {
  using Result = std::invoke_result_t<Body>;
  try {
    return body();
  } catch (...) {
    reportCurrentException(where);
    if constexpr (!std::is_void_v<Result>) return Result{};
  }
}

}  // namespace VKN::COM
