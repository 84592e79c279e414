/*
 * A source walks its child sources and its own listeners for start, progress and end. Listeners
 * register on construction and unregister on destruction, and the source's destructor clears their
 * back pointers, so a source and its listener may be destroyed in either order. During
 * fireProgress, stop requests are gathered from the listeners and then pushed down into each
 * child. The default listener writes one-line status texts through the diagnostics stream.
 */
#include "quote/pub/EventSource.h"

#include <algorithm>

#include "quote/pub/Diagnostics.h"

namespace VKN::Event {

namespace {

// Null texts print as empty strings, because passing null for %s is undefined.
const char* printable(const char* text) { return text ? text : ""; }

}  // namespace

// ---- EventSource -------------------------------------------------------------

EventSource::EventSource() : id_(qxcom::newGuid()) {}

EventSource::~EventSource() {
  // A listener that outlives its source must not unregister from it later.
  for (InternalEventHandler* listener : listeners_)
    if (listener->source_ == this) listener->source_ = nullptr;
}

void EventSource::addListener(InternalEventHandler* listener) {
  if (listener) listeners_.push_back(listener);
}

void EventSource::removeListener(InternalEventHandler* listener) { std::erase(listeners_, listener); }

void EventSource::addChild(EventSource* child) {
  if (child) children_.push_back(child);
}

void EventSource::removeChild(EventSource* child) {
  const auto found = std::find(children_.begin(), children_.end(), child);
  if (found != children_.end()) children_.erase(found);
}

void EventSource::fireStart(const char* text) {
  // Cleared so that a stop request from an earlier run does not carry over into a new one.
  stopRequest_ = nullptr;
  for (EventSource* child : children_) child->fireStart(text);
  for (InternalEventHandler* listener : listeners_) listener->onStart(&id_, text);
}

void EventSource::fireProgress(std::uint32_t done, std::uint32_t total, const char* text) {
  stopRequest_ = nullptr;
  // The last listener that answers a non-null request decides the stored value.
  for (InternalEventHandler* listener : listeners_) {
    listener->onProgress(&id_, done, total, text);
    void* request = nullptr;
    listener->getStopRequest(&request);
    if (request) stopRequest_ = request;
  }
  for (EventSource* child : children_) {
    child->fireProgress(done, total, text);
    // After the child's own pass, its request is replaced by this source's, so the child ends up
    // with what the parent's listeners asked.
    child->stopRequest_ = stopRequest_;
  }
}

int EventSource::fireEnd(const char* text) {
  for (EventSource* child : children_) child->fireEnd(text);
  for (InternalEventHandler* listener : listeners_) listener->onEnd(&id_, text);
  // Counts this source's own listeners only, not those of its children.
  return listenerCount();
}

// ---- InternalEventHandler ------------------------------------------------------

InternalEventHandler::InternalEventHandler(EventSource* source) : source_(source) {
  if (source_) source_->addListener(this);
}

InternalEventHandler::~InternalEventHandler() {
  if (source_) source_->removeListener(this);
}

void InternalEventHandler::onStart(const GUID*, const char* text) { VKN::Util::diag("start:%s\n", printable(text)); }

void InternalEventHandler::onEnd(const GUID*, const char* text) { VKN::Util::diag("end:%s\n", printable(text)); }

void InternalEventHandler::onProgress(const GUID*, std::uint32_t done, std::uint32_t total, const char* text) {
  static constexpr char kSpinner[] = {'\\', '|', '/', '-'};
  // Imports and exports report a running count with total 0.
  const double percent = total == 0 ? 0.0 : done * 100.0 / total;
  // '\r' without a newline lets the next progress line overwrite this one; the flush makes it
  // visible at once.
  VKN::Util::diag("[%c]%0.2f%%,%s\r", kSpinner[done % 4], percent, printable(text));
  VKN::Util::diagFlush();
}

void InternalEventHandler::onMessage(const GUID*, std::int32_t, std::int32_t, std::int32_t, const char*) {}

void InternalEventHandler::getStopRequest(void** request) {
  // A null out-pointer is ignored.
  if (request) *request = stopRequest_;
}

void InternalEventHandler::setStopRequest(void* request) { stopRequest_ = request; }

}  // namespace VKN::Event
