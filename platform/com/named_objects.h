#pragma once

// Process-local named objects: mutexes, byte sections and events that the
// copies of a module loaded into one process find by name. They live in this
// library's registry, so every module of the process sees the same ones and
// no other process sees any. Names are compared exactly; each kind has its own
// names. The first creator of a name decides what it is; the object lives as
// long as somebody holds it, and a name whose last holder let go is free for
// a new object.

#include "platform/com/export.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qxcom {

// A recursive mutex: a thread that holds it may take it again.
QXCOM_API std::shared_ptr<std::recursive_mutex> openNamedMutex(const std::string& name);

// A named section of bytes whose size the first creator fixed.
struct NamedSection {
  // The section's bytes; holding this (or a copy of it) keeps the section.
  std::shared_ptr<std::vector<std::byte>> bytes;
  // True when the section was already there when this holder opened it.
  bool existed = false;
  // The section's own lock, for readers and writers that need one.
  std::shared_ptr<std::mutex> contentLock;

  std::mutex& lock() const { return *contentLock; }
};

// The section of that name, or nothing when nobody holds one.
QXCOM_API std::optional<NamedSection> openNamedSection(const std::string& name);
// Opens the section of that name, or creates one of `size` bytes filled with
// `initial` (zero bytes after it). An existing section keeps its own size and
// contents: the first creator wins.
QXCOM_API NamedSection createNamedSection(const std::string& name, std::size_t size,
                                          std::span<const std::byte> initial = {});

class QXCOM_API NamedEvent {
 public:
  static constexpr uint32_t kInfinite = UINT32_MAX;

  NamedEvent(bool manualReset, bool initialState) : manualReset_(manualReset), signalled_(initialState) {}
  NamedEvent(const NamedEvent&) = delete;
  NamedEvent& operator=(const NamedEvent&) = delete;

  // Signals the event: a manual-reset event releases every waiter until
  // reset; an auto-reset event releases one waiter and resets itself.
  void set();
  void reset();
  // True when the event was signalled within `timeoutMs` milliseconds.
  bool wait(uint32_t timeoutMs = kInfinite);

 private:
  const bool manualReset_;
  bool signalled_;
  std::mutex mutex_;
  std::condition_variable changed_;
};

// The event of that name; a new one starts as the arguments say, an existing
// one keeps its own kind and state.
QXCOM_API std::shared_ptr<NamedEvent> openNamedEvent(const std::string& name, bool manualReset, bool initialState);

}  // namespace qxcom
