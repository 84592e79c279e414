/*
 * Late-binding helpers. A null out-pointer gives E_POINTER; the count is 1, and type information
 * always fails.
 */
#include "quote/com/QX50Object.h"

namespace VKN::COM {

HRESULT dispatchTypeInfoCount(std::uint32_t* count) noexcept {
  if (!count) return E_POINTER;
  *count = 1;
  return S_OK;
}

HRESULT dispatchTypeInfo(void** info) noexcept {
  if (!info) return E_POINTER;
  *info = nullptr;
  return TYPE_E_LIBNOTREGISTERED;
}

}  // namespace VKN::COM
