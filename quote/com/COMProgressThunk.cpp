/*
 * Adapts the module's internal progress events to a COM IProgressEvent sink. Each handler turns
 * the event's UTF-8 text into a wide string and forwards it. The progress handler then asks the
 * sink whether it was canceled and feeds the answer into the stop request. The sink is one held
 * reference, swapped by setSink and read by getSink.
 */
#include "quote/com/COMProgressThunk.h"

#include <cstdint>

#include "platform/com/bstr.h"

namespace VKN::COM {

namespace {

// Event texts are the program's own messages, in UTF-8 like its log.
qxcom::WideString wide(const char* text) { return qxcom::WideString::fromUtf8(text ? text : ""); }

}  // namespace

void CProgressHandlerThunk::onStart(const GUID*, const char* text) {
  if (sink_) sink_->OnBegin(wide(text).get());
}

void CProgressHandlerThunk::onEnd(const GUID*, const char* text) {
  if (sink_) sink_->OnEnd(wide(text).get());
}

void CProgressHandlerThunk::onProgress(const GUID*, std::uint32_t done, std::uint32_t total, const char* text) {
  if (!sink_) return;
  // The sink's third text argument is always empty; the event's own text goes in the fourth.
  const qxcom::WideString empty = wide("");
  sink_->OnProgress(static_cast<int32_t>(done), static_cast<int32_t>(total), empty.get(), wide(text).get());
  // canceled starts at 0, so a sink that never writes it counts as not canceled.
  int32_t canceled = 0;
  sink_->Get_Canceled(&canceled);
  // The answer travels as a pointer-sized value: 0 means carry on, and any non-zero answer is
  // passed on as given.
  setStopRequest(reinterpret_cast<void*>(static_cast<std::intptr_t>(canceled)));
}

// With no sink held, the detached ComPtr answers null, still with S_OK.
HRESULT CProgressHandlerThunk::getSink(IProgressEvent** result) const {
  if (!result) return E_POINTER;
  *result = qxcom::ComPtr<IProgressEvent>(sink_).detach();
  return S_OK;
}

HRESULT CProgressHandlerThunk::setSink(IProgressEvent* sink) {
  if (sink_.get() != sink) sink_ = qxcom::ComPtr<IProgressEvent>(sink);
  return S_OK;
}

}  // namespace VKN::COM
