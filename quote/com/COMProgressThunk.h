// Forwards the progress events of the module's operations to a caller's
// IProgressEvent: start and end as OnBegin and OnEnd, progress as OnProgress
// (position, total, an empty text, the event's text) followed by
// Get_Canceled, whose non-zero answer becomes this listener's stop request.
// Without a sink the events are dropped.
#pragma once

#include "platform/com/qxcom.h"
#include "quote/pub/EventSource.h"
#include "qx2base/interfaces/VKNCOMInterface_TLB.h"

namespace VKN::COM {

class CProgressHandlerThunk : public Event::InternalEventHandler {
 public:
  CProgressHandlerThunk() = default;

  void onStart(const GUID* sourceId, const char* text) override;
  void onEnd(const GUID* sourceId, const char* text) override;
  void onProgress(const GUID* sourceId, std::uint32_t done, std::uint32_t total, const char* text) override;
  void onMessage(const GUID*, std::int32_t, std::int32_t, std::int32_t, const char*) override {}

  // The sink with a reference for the caller (null when none is set).
  HRESULT getSink(IProgressEvent** result) const;
  // The same sink again changes nothing; otherwise the new one is held and
  // the old one released.
  HRESULT setSink(IProgressEvent* sink);

 private:
  qxcom::ComPtr<IProgressEvent> sink_;
};

// A listener registered with a source for one scope.
class CListeningScope {
 public:
  CListeningScope(Event::EventSource& source, Event::InternalEventHandler& listener)
      : source_(source), listener_(listener) {
    source_.addListener(&listener_);
  }
  ~CListeningScope() { source_.removeListener(&listener_); }
  CListeningScope(const CListeningScope&) = delete;
  CListeningScope& operator=(const CListeningScope&) = delete;

 private:
  Event::EventSource& source_;
  Event::InternalEventHandler& listener_;
};

}  // namespace VKN::COM
