// The counted handle of the library's interfaces (anything derived from
// BaseInterface::IUnknown): the module's one handle template, counting
// through AddRef and Release. Dereferencing an empty handle raises
// CVKNException with the source "pub\Handle".
#pragma once

#include "quote/pub/Handle.h"
#include "quote/pub/VKNException.h"
#include "quote/vantix/util/BaseInterface.h"

namespace VKN::Vantix::Util {

struct InterfaceCounting {
  static void addRef(BaseInterface::IUnknown* object) noexcept { object->AddRef(); }
  static void release(BaseInterface::IUnknown* object) noexcept { object->Release(); }
  [[noreturn]] static void raiseEmpty() { throw VKN::Util::CVKNException("pub\\Handle", __LINE__); }
};

template <class T>
using InterfaceHandle = VKN::Util::Handle<T, InterfaceCounting>;

}  // namespace VKN::Vantix::Util
