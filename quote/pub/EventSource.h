// Progress events of long operations: a source notifies its listeners and
// its child sources of start, progress and end; a listener can answer a stop
// request, which the operation reads after each progress step.
//
// Neither lists own their members. Sources and listeners are used by the
// thread that runs the operation; nothing here is locked.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/com/guid.h"

namespace VKN::Event {

class InternalEventHandler;

class EventSource {
 public:
  EventSource();
  virtual ~EventSource();
  EventSource(const EventSource&) = delete;
  EventSource& operator=(const EventSource&) = delete;

  void addListener(InternalEventHandler* listener);
  // Removes every entry of `listener`.
  void removeListener(InternalEventHandler* listener);
  void addChild(EventSource* child);
  // Removes the first entry of `child`.
  void removeChild(EventSource* child);

  void fireStart(const char* text);
  void fireProgress(std::uint32_t done, std::uint32_t total, const char* text);
  // Answers the number of listeners.
  int fireEnd(const char* text);

  // The stop request collected by the last fireStart or fireProgress (null
  // when nobody asked to stop).
  void* getStopRequest() const { return stopRequest_; }
  int listenerCount() const { return static_cast<int>(listeners_.size()); }
  const GUID& id() const { return id_; }

 private:
  std::vector<InternalEventHandler*> listeners_;
  std::vector<EventSource*> children_;
  GUID id_;
  void* stopRequest_ = nullptr;
};

// A progress listener. The default operations print to standard output.
class InternalEventHandler {
 public:
  // Registers with `source` when it is not null.
  explicit InternalEventHandler(EventSource* source = nullptr);
  // Unregisters from the source it registered with.
  virtual ~InternalEventHandler();
  InternalEventHandler(const InternalEventHandler&) = delete;
  InternalEventHandler& operator=(const InternalEventHandler&) = delete;

  virtual void onStart(const GUID* sourceId, const char* text);
  virtual void onEnd(const GUID* sourceId, const char* text);
  virtual void onProgress(const GUID* sourceId, std::uint32_t done, std::uint32_t total, const char* text);
  // Never sent by EventSource; the default does nothing.
  virtual void onMessage(const GUID* sourceId, std::int32_t code, std::int32_t first, std::int32_t second,
                         const char* text);
  virtual void getStopRequest(void** request);
  virtual void setStopRequest(void* request);

 private:
  friend class EventSource;  // forgets itself in listeners that outlive it

  EventSource* source_;
  void* stopRequest_ = nullptr;
};

}  // namespace VKN::Event
