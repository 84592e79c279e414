// What the fund views share in reaching the host: the texts of the
// enumerators.
#pragma once

#include "platform/com/bstr.h"

#include <QString>

// The text an enumerator answers for a position; empty when it fails.
template <class I>
QString TextAt(I& Object, HRESULT (I::*Getter)(int32_t, BSTR*), int32_t Index) {
  qxcom::WideString text;
  if (FAILED((Object.*Getter)(Index, text.put()))) return {};
  return QString::fromStdU16String(std::u16string(text.view()));
}
