/*
 * Keeps one process-wide registry with a name table for each kind of object, behind one lock that
 * every open and create call holds for its whole lookup-or-insert step. The tables hold weak
 * pointers, so an object lives only as long as the pointers handed out. A name whose object has
 * expired acts as free. A section is handed out as two aliasing pointers into one shared entry.
 * Events build set, reset and wait on a mutex and a condition variable.
 */
#include "platform/com/named_objects.h"

#include <algorithm>
#include <chrono>
#include <unordered_map>

namespace qxcom {
namespace {

// What a section name stands for: the bytes and the lock that guards them.
struct SectionEntry {
  std::vector<std::byte> bytes;
  std::mutex lock;
};

// Names of one kind of object. The map holds no object alive; an entry whose
// object is gone is replaced by the next creator and swept on insertion.
template <class T>
class NameTable {
 public:
  std::shared_ptr<T> find(const std::string& name) const {
    const auto it = objects_.find(name);
    return it == objects_.end() ? nullptr : it->second.lock();
  }
  void insert(const std::string& name, const std::shared_ptr<T>& object) {
    // Each insert sweeps out the entries whose objects have died, so names that nobody holds do
    // not pile up.
    std::erase_if(objects_, [](const auto& entry) { return entry.second.expired(); });
    objects_[name] = object;
  }

 private:
  std::unordered_map<std::string, std::weak_ptr<T>> objects_;
};

struct Registry {
  std::mutex lock;
  NameTable<std::recursive_mutex> mutexes;
  NameTable<SectionEntry> sections;
  NameTable<NamedEvent> events;
};

// Never destroyed: holders may outlive static destruction.
Registry& registry() {
  static Registry* instance = new Registry;
  return *instance;
}

NamedSection holderOf(const std::shared_ptr<SectionEntry>& entry, bool existed) {
  // Both pointers share the entry's control block, so either one, or any copy of it, keeps the
  // whole entry alive, including the other part.
  return {std::shared_ptr<std::vector<std::byte>>(entry, &entry->bytes), existed,
          std::shared_ptr<std::mutex>(entry, &entry->lock)};
}

}  // namespace

std::shared_ptr<std::recursive_mutex> openNamedMutex(const std::string& name) {
  Registry& r = registry();
  std::lock_guard guard(r.lock);
  if (auto existing = r.mutexes.find(name)) return existing;
  auto created = std::make_shared<std::recursive_mutex>();
  r.mutexes.insert(name, created);
  return created;
}

std::optional<NamedSection> openNamedSection(const std::string& name) {
  Registry& r = registry();
  std::lock_guard guard(r.lock);
  if (auto existing = r.sections.find(name)) return holderOf(existing, true);
  return std::nullopt;
}

NamedSection createNamedSection(const std::string& name, std::size_t size, std::span<const std::byte> initial) {
  Registry& r = registry();
  std::lock_guard guard(r.lock);
  if (auto existing = r.sections.find(name)) return holderOf(existing, true);
  auto created = std::make_shared<SectionEntry>();
  created->bytes.resize(size);
  // At most size bytes of initial are copied: a shorter span leaves zeros from resize, and a
  // longer span is cut off.
  std::copy_n(initial.begin(), std::min(size, initial.size()), created->bytes.begin());
  r.sections.insert(name, created);
  return holderOf(created, false);
}

void NamedEvent::set() {
  {
    std::lock_guard guard(mutex_);
    signalled_ = true;
  }
  // The lock is released before notifying, so a woken waiter can take it at once.
  if (manualReset_)
    changed_.notify_all();
  else
    changed_.notify_one();
}

void NamedEvent::reset() {
  std::lock_guard guard(mutex_);
  signalled_ = false;
}

bool NamedEvent::wait(uint32_t timeoutMs) {
  std::unique_lock guard(mutex_);
  const auto isSignalled = [this] { return signalled_; };
  if (timeoutMs == kInfinite)
    changed_.wait(guard, isSignalled);
  else if (!changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs), isSignalled))
    return false;
  // An auto-reset event is used up by the waiter that saw it, still under the lock, so one set
  // lets only one waiter through.
  if (!manualReset_) signalled_ = false;
  return true;
}

std::shared_ptr<NamedEvent> openNamedEvent(const std::string& name, bool manualReset, bool initialState) {
  Registry& r = registry();
  std::lock_guard guard(r.lock);
  if (auto existing = r.events.find(name)) return existing;
  auto created = std::make_shared<NamedEvent>(manualReset, initialState);
  r.events.insert(name, created);
  return created;
}

}  // namespace qxcom
