// What the fund views share in reaching the host: their load tasks through
// the plug-in object, and the texts of the enumerators.
#pragma once

#include "platform/com/bstr.h"
#include "qx2base/objects/un_qx2Task.h"

#include <QString>

// Hands the task to the host's task runner, or runs it here when there is none.
void SubmitFundTask(const qxcom::ComPtr<Tqx2baseTask>& Task);

// Cancels the task in Running and keeps events flowing until its completion
// step has cleared Running (or it never started); Running is empty afterwards.
void CancelAndWait(qxcom::ComPtr<Tqx2baseTask>& Running);

// The text an enumerator answers for a position; empty when it fails.
template <class I>
QString TextAt(I& Object, HRESULT (I::*Getter)(int32_t, BSTR*), int32_t Index) {
  qxcom::WideString text;
  if (FAILED((Object.*Getter)(Index, text.put()))) return {};
  return QString::fromStdU16String(std::u16string(text.view()));
}
