// The accessors of the data enumerators read one element of the list that
// the last prepare call loaded. A position outside the list reads nothing
// and answers DISP_E_BADINDEX with the error information set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "quote/com/QX50Object.h"

namespace VKN::COM {

// Reports a position outside a list of `count` elements: DISP_E_BADINDEX.
HRESULT reportBadPosition(ComLocation where, std::int32_t position, std::size_t count) noexcept;

// Writes get(list[position]) to *out: E_POINTER for a null out,
// DISP_E_BADINDEX outside the list, E_UNEXPECTED when get throws.
template <class T, class Out, class Get>
HRESULT answerAt(ComLocation where, const std::vector<T>& list, std::int32_t position, Out* out, Get&& get) noexcept {
  if (!out) return E_POINTER;
  if (position < 0 || static_cast<std::size_t>(position) >= list.size())
    return reportBadPosition(where, position, list.size());
  return guardedCall(where, [&] { *out = get(list[static_cast<std::size_t>(position)]); });
}

// Writes get() to *out: E_POINTER for a null out, E_UNEXPECTED when get
// throws (the out value untouched then).
template <class Out, class Get>
HRESULT answerValue(ComLocation where, Out* out, Get&& get) noexcept {
  if (!out) return E_POINTER;
  return guardedCall(where, [&] { *out = get(); });
}

// Writes the number of elements of `list` to *out.
template <class T>
HRESULT answerCount(const std::vector<T>& list, std::int32_t* out) noexcept {
  if (!out) return E_POINTER;
  *out = static_cast<std::int32_t>(list.size());
  return S_OK;
}

}  // namespace VKN::COM
