#pragma once

// Reference-counted interfaces. An interface is an abstract struct whose
// declaration order is its slot order; none has a virtual destructor, so an
// object is only ever destroyed by its own Release.

#include "platform/com/guid.h"
#include "platform/com/hresult.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

struct VARIANT;

struct IUnknown {
  virtual HRESULT QueryInterface(REFIID iid, void** out) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;
};

// The four late-binding operations. Nothing in the system calls through them;
// implementations answer E_NOTIMPL where they offer no type information.
struct IDispatch : IUnknown {
  virtual HRESULT GetTypeInfoCount(uint32_t* count) = 0;
  virtual HRESULT GetTypeInfo(uint32_t index, uint32_t lcid, void** typeInfo) = 0;
  virtual HRESULT GetIDsOfNames(REFIID iid, char16_t** names, uint32_t nameCount, uint32_t lcid, int32_t* dispIds) = 0;
  virtual HRESULT Invoke(int32_t dispId, REFIID iid, uint32_t lcid, uint16_t flags, void* params, VARIANT* result,
                         void* exceptInfo, uint32_t* argErr) = 0;
};

inline constexpr IID IID_IUnknown = qxcom::makeGuid("{00000000-0000-0000-C000-000000000046}");
inline constexpr IID IID_IDispatch = qxcom::makeGuid("{00020400-0000-0000-C000-000000000046}");

namespace qxcom {

// Owns one reference to an interface.
template <class T>
class ComPtr {
 public:
  ComPtr() noexcept = default;
  ComPtr(std::nullptr_t) noexcept {}
  // Takes a reference of its own; the caller keeps its reference.
  explicit ComPtr(T* p) noexcept : p_(p) {
    if (p_) p_->AddRef();
  }
  ComPtr(const ComPtr& other) noexcept : ComPtr(other.p_) {}
  ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  // From a derived interface to its parent.
  template <class U>
  requires std::is_convertible_v<U*, T*> ComPtr(const ComPtr<U>& other)
  noexcept : ComPtr(other.get()) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~ComPtr() { reset(); }

  // Adopts a reference that the caller already owns.
  static ComPtr attach(T* p) noexcept {
    ComPtr result;
    result.p_ = p;
    return result;
  }
  // Hands the reference to the caller.
  [[nodiscard]] T* detach() noexcept { return std::exchange(p_, nullptr); }

  void reset() noexcept {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }
  // For out parameters: releases what is held and returns the slot to fill.
  T** put() noexcept {
    reset();
    return &p_;
  }
  void** putVoid() noexcept { return reinterpret_cast<void**>(put()); }

  T* get() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  T& operator*() const noexcept { return *p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }

  // The interface `iid` of the same object, or null when it does not answer it.
  template <class U>
  ComPtr<U> as(REFIID iid) const noexcept {
    void* answer = nullptr;
    if (!p_ || FAILED(p_->QueryInterface(iid, &answer))) return {};
    return ComPtr<U>::attach(static_cast<U*>(answer));
  }

  friend bool operator==(const ComPtr& a, const ComPtr& b) noexcept { return a.p_ == b.p_; }

 private:
  T* p_ = nullptr;
};

// One line of an object's QueryInterface table: the identifier and the base
// through which the object answers it.
template <class Derived>
struct InterfaceEntry {
  IID iid;
  void* (*cast)(Derived*) noexcept;
};

template <class Derived, class Interface>
void* castToInterface(Derived* self) noexcept {
  return static_cast<Interface*>(self);
}

// Entry for `iid`, answered through the base `Interface` of `Derived`
// (a parent identifier is answered through the derived interface).
template <class Derived, class Interface>
constexpr InterfaceEntry<Derived> interfaceEntry(const IID& iid) noexcept {
  return {iid, &castToInterface<Derived, Interface>};
}

// Reference-counted implementation of `Interfaces...`. The derived class
// lists what it answers in a static member
//     static constexpr qxcom::InterfaceEntry<Derived> interfaceTable[] = {...};
// Its first entry is also the answer to IUnknown. The count starts at zero;
// whoever creates the object takes the first reference (ComPtr does).
template <class Derived, class... Interfaces>
class RefCounted : public Interfaces... {
 public:
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    Derived* self = static_cast<Derived*>(this);
    const auto& table = Derived::interfaceTable;
    void* found = nullptr;
    if (iid == IID_IUnknown) {
      found = table[0].cast(self);
    } else {
      for (const auto& entry : table) {
        if (entry.iid == iid) {
          found = entry.cast(self);
          break;
        }
      }
    }
    if (!found) return E_NOINTERFACE;
    AddRef();
    *out = found;
    return S_OK;
  }
  uint32_t AddRef() override { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
  uint32_t Release() override {
    const uint32_t left = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }

 protected:
  RefCounted() = default;
  RefCounted(const RefCounted&) = delete;
  RefCounted& operator=(const RefCounted&) = delete;
  virtual ~RefCounted() = default;

 private:
  std::atomic<uint32_t> count_{0};
};

}  // namespace qxcom
