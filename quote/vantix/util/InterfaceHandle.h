// The counted handle of the library's interfaces (anything derived from
// BaseInterface::IUnknown). It adds a reference when it takes a pointer
// (construction, copy, assignment) and releases it when it lets go;
// assigning the pointer it holds changes nothing. Dereferencing an empty
// handle raises CVKNException with the source "pub\Handle".
#pragma once

#include <utility>

#include "quote/pub/VKNException.h"
#include "quote/vantix/util/BaseInterface.h"

namespace VKN::Vantix::Util {

template <class T>
class InterfaceHandle {
 public:
  InterfaceHandle() noexcept = default;
  InterfaceHandle(T* object) noexcept : object_(object) { take(object_); }  // NOLINT: implicit by design
  InterfaceHandle(const InterfaceHandle& other) noexcept : InterfaceHandle(other.object_) {}
  template <class U>
  InterfaceHandle(const InterfaceHandle<U>& other) noexcept : InterfaceHandle(other.get()) {}  // NOLINT
  ~InterfaceHandle() { drop(object_); }

  InterfaceHandle& operator=(const InterfaceHandle& other) noexcept { return *this = other.object_; }
  InterfaceHandle& operator=(T* object) noexcept {
    if (object == object_) return *this;
    take(object);  // before the release: the new object may hang on the old one
    drop(std::exchange(object_, object));
    return *this;
  }

  T* operator->() const { return checked(); }
  T& operator*() const { return *checked(); }
  T* get() const noexcept { return object_; }
  explicit operator bool() const noexcept { return object_ != nullptr; }
  void reset() noexcept { *this = nullptr; }

  // Takes `replacement` and answers the handle held before (setters).
  InterfaceHandle exchange(InterfaceHandle replacement) noexcept {
    InterfaceHandle previous(*this);
    *this = replacement;
    return previous;
  }

 private:
  static void take(T* object) noexcept {
    if (object) static_cast<BaseInterface::IUnknown*>(object)->AddRef();
  }
  static void drop(T* object) noexcept {
    if (object) static_cast<BaseInterface::IUnknown*>(object)->Release();
  }
  T* checked() const {
    if (!object_) throw VKN::Util::CVKNException("pub\\Handle", __LINE__);
    return object_;
  }

  T* object_ = nullptr;
};

}  // namespace VKN::Vantix::Util
