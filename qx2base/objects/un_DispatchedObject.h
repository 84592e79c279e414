// The base of the objects that the plug-in side hands across deliverables, the
// component error, and the menu action over two plain procedures.
//
// The host compiles its own copy of this unit (it does not link libqx2base.so), so
// nothing may rely on the identity of these types across the host and a plug-in:
// exceptions never cross an interface (every operation maps them to a result code).
#pragma once

#include "platform/com/qxcom.h"
#include "qx2base/export.h"
#include "qx2base/interfaces/qxhost50_TLB.h"

#include <functional>
#include <stdexcept>
#include <tuple>
#include <type_traits>
#include <utility>

// Reference counting (atomic; the object deletes itself at zero), QueryInterface
// from the derived class's interfaceTable (see qxcom::RefCounted; IDispatch is
// answered too when the first interface is a dual one) and the four dispatch
// operations, which answer E_NOTIMPL and touch no out parameter.
//
// Every operation of a derived class runs its body through safeCall: an OleError
// with a failure code keeps its code, any other exception becomes E_UNEXPECTED, and
// the message becomes the thread's error information for IUnknown. Out parameters
// keep what the body wrote before it threw.
template <class Derived, class... Interfaces>
class TDispatchedObject : public qxcom::RefCounted<Derived, Interfaces...> {
  using First = std::tuple_element_t<0, std::tuple<Interfaces...>>;

 public:
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if constexpr (std::is_base_of_v<IDispatch, First>) {
      if (out && iid == IID_IDispatch) {
        IDispatch* dispatch = static_cast<First*>(static_cast<Derived*>(this));
        dispatch->AddRef();
        *out = dispatch;
        return S_OK;
      }
    }
    return qxcom::RefCounted<Derived, Interfaces...>::QueryInterface(iid, out);
  }

  HRESULT GetTypeInfoCount(uint32_t* /*count*/) { return E_NOTIMPL; }
  HRESULT GetTypeInfo(uint32_t /*index*/, uint32_t /*lcid*/, void** /*typeInfo*/) { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID /*iid*/, char16_t** /*names*/, uint32_t /*nameCount*/, uint32_t /*lcid*/,
                        int32_t* /*dispIds*/) {
    return E_NOTIMPL;
  }
  HRESULT Invoke(int32_t /*dispId*/, REFIID /*iid*/, uint32_t /*lcid*/, uint16_t /*flags*/, void* /*params*/,
                 VARIANT* /*result*/, void* /*exceptInfo*/, uint32_t* /*argErr*/) {
    return E_NOTIMPL;
  }

 protected:
  template <class F>
  static HRESULT safeCall(F&& body) noexcept {
    return qxcom::safeCall(std::forward<F>(body), IID_IUnknown);
  }
};

// Raised by a plug-in when a component it requires does not answer the service
// lookup. Message: "青霄组件错误：" and the identifier in braced upper-case form.
class QX2BASE_API EQXCompError : public std::runtime_error {
 public:
  explicit EQXCompError(const GUID& iid);
};

// Raises EQXCompError for the identifier (taken by value, so a temporary will do).
[[noreturn]] QX2BASE_API void QXCompError(GUID iid);

// A menu action that forwards clicks and double clicks to two procedures; either
// may be empty, and an empty one answers success.
class QX2BASE_API TLocalMethodAction final : public TDispatchedObject<TLocalMethodAction, Iqx2MenuAction> {
 public:
  using TMenuProc = std::function<void(Iqx2MenuItem* Item)>;

  static constexpr qxcom::InterfaceEntry<TLocalMethodAction> interfaceTable[] = {
      qxcom::interfaceEntry<TLocalMethodAction, Iqx2MenuAction>(IID_Iqx2MenuAction)};

  TLocalMethodAction(TMenuProc ClickProc, TMenuProc DblClickProc);

  HRESULT DoClick(Iqx2MenuItem* Item) override;
  HRESULT DoDblClick(Iqx2MenuItem* Item) override;

 private:
  TMenuProc ClickProc;
  TMenuProc DblClickProc;
};
