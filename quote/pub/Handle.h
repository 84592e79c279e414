// Intrusively counted objects and the counted handle that holds them.
//
// An object starts with a count of 0 and is deleted by whichever holder drops
// the count back to 0. Distinct handles to one object may be copied and
// released from any thread; one handle must not be assigned from two threads
// at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

#include "quote/pub/VKNException.h"

namespace VKN::Util {

template <class T>
class CUnknown {
 public:
  virtual ~CUnknown() = default;

  // The holder protocol, also for owners that keep a raw pointer: addRef when
  // taking the object, release when dropping it (deletes at 0).
  void addRef() noexcept { count_.fetch_add(1, std::memory_order_relaxed); }
  void release() noexcept {
    if (count_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete static_cast<T*>(this);
  }
  std::int32_t referenceCount() const noexcept { return count_.load(std::memory_order_relaxed); }

 protected:
  CUnknown() = default;
  CUnknown(const CUnknown&) : count_(0) {}
  CUnknown& operator=(const CUnknown&) { return *this; }

 private:
  std::atomic<std::int32_t> count_{0};
};

// How a handle counts the objects of CUnknown: through the counted base, so
// that a class with an operation of its own named release (a database
// handle's, say) is still counted correctly. An empty dereference raises
// CVKNException with this header's location and an empty message.
struct CUnknownCounting {
  template <class Base>
  static void addRef(CUnknown<Base>* object) noexcept {
    object->addRef();
  }
  template <class Base>
  static void release(CUnknown<Base>* object) noexcept {
    object->release();
  }
  [[noreturn]] static void raiseEmpty() { VKN_THROW(CVKNException); }
};

// The counted handle: it adds a reference when it takes a pointer
// (construction, copy, assignment) and releases it when it lets go; assigning
// the pointer it holds changes nothing. `Counting` says how the object is
// counted and what an empty dereference raises (CUnknownCounting above, or a
// family's own: see quote/vantix/util/InterfaceHandle.h).
template <class T, class Counting = CUnknownCounting>
class Handle {
 public:
  Handle() noexcept = default;
  Handle(T* object) noexcept : object_(object) { take(object_); }  // NOLINT: implicit by design
  Handle(const Handle& other) noexcept : Handle(other.object_) {}
  template <class U>
  Handle(const Handle<U, Counting>& other) noexcept : Handle(other.get()) {}  // NOLINT
  ~Handle() { drop(object_); }

  Handle& operator=(const Handle& other) noexcept { return *this = other.object_; }
  Handle& operator=(T* object) noexcept {
    if (object == object_) return *this;
    take(object);  // before the release: the new object may hang on the old one
    T* old = std::exchange(object_, object);
    drop(old);
    return *this;
  }

  // Checked access: an empty handle raises what Counting::raiseEmpty raises.
  T* operator->() const { return checked(); }
  T& operator*() const { return *checked(); }

  T* get() const noexcept { return object_; }
  explicit operator bool() const noexcept { return object_ != nullptr; }

  // Lets go of the object (one reference fewer); the handle is empty after.
  void reset() noexcept { *this = nullptr; }

  // Copies this handle into `out` (one more reference).
  void copyTo(Handle& out) const noexcept { out = object_; }

  // Takes over the object of `replacement` and answers the handle held before.
  Handle exchange(Handle replacement) noexcept {
    Handle previous(*this);
    *this = replacement;
    return previous;
  }

 private:
  static void take(T* object) noexcept {
    if (object) Counting::addRef(object);
  }
  static void drop(T* object) noexcept {
    if (object) Counting::release(object);
  }
  T* checked() const {
    if (!object_) Counting::raiseEmpty();
    return object_;
  }

  T* object_ = nullptr;
};

}  // namespace VKN::Util
