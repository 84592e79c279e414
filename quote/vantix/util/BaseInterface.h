// The object model of the stock data library: every interface derives
// (virtually) from BaseInterface::IUnknown, every complete class also from
// IUnknownImpl of itself, so one object has one reference count whichever
// of its interfaces a holder uses.
//
// Objects are made with new and held through Util::InterfaceHandle
// (InterfaceHandle.h), which adds a reference when it takes a pointer and
// releases it when it lets go.
#pragma once

#include <atomic>
#include <cstdint>

namespace VKN::Vantix::BaseInterface {

struct IUnknown {
  // Slot 0: the new reference count.
  virtual std::int32_t AddRef() = 0;
  // Slot 1: the count after the decrement; the object is destroyed at 0.
  virtual std::int32_t Release() = 0;

 protected:
  ~IUnknown() = default;
};

}  // namespace VKN::Vantix::BaseInterface

namespace VKN::Vantix {

template <class T>
class IUnknownImpl : public virtual BaseInterface::IUnknown {
 public:
  std::int32_t AddRef() override { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }

  std::int32_t Release() override {
    const std::int32_t count = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count == 0) delete dynamic_cast<T*>(this);
    return count;
  }

 protected:
  IUnknownImpl() = default;
  virtual ~IUnknownImpl() = default;
  IUnknownImpl(const IUnknownImpl&) = delete;
  IUnknownImpl& operator=(const IUnknownImpl&) = delete;

 private:
  std::atomic<std::int32_t> count_{0};
};

}  // namespace VKN::Vantix
