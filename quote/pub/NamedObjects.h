// Objects that exist once per process although several copies of the quote
// module's code may be loaded: every copy finds them by name in the process's
// registry of named objects (mutexes and byte sections), which nothing outside
// the process can see. Names carry the process id.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "platform/com/named_objects.h"
#include "quote/pub/Handle.h"

namespace VKN::Util {

// `name` followed by the process id as sixteen zero-padded decimal digits.
std::string processScopedName(const std::string& name);
std::string processScopedName(const std::string& name, std::uint32_t processId);

// True when a mapping named processScopedName(name) exists (backslashes are
// not replaced: used with GUID names).
bool sharedMemoryExists(const std::string& name);

// Holds the process's mutex "Mutex:" + processScopedName(name) from
// construction to destruction; waits without time-out. The holding thread may
// take it again.
class CNamedMutexLock {
 public:
  explicit CNamedMutexLock(const std::string& name);
  ~CNamedMutexLock();
  CNamedMutexLock(const CNamedMutexLock&) = delete;
  CNamedMutexLock& operator=(const CNamedMutexLock&) = delete;

  const std::string& name() const { return name_; }

 private:
  std::shared_ptr<std::recursive_mutex> mutex_;
  std::string name_;
};

// A named byte section of the process (the mapping name is the process-scoped
// name with every backslash turned into "/"). An existing section is opened as
// it is; a missing one is created only when initial contents are given, else
// the object stays empty (no address). The first creator's size and contents
// win.
class CInternalSharedMemory : public CUnknown<CInternalSharedMemory> {
 public:
  CInternalSharedMemory(const std::string& name, std::int32_t size, const void* initial);

  // The section's bytes; null when the object is empty.
  void* getAddress() const;
  bool existed() const { return existed_; }
  // The section's size (fixed by its creator); 0 when empty.
  std::int32_t size() const;
  const std::string& name() const { return name_; }

  // Copies exactly size() bytes from `source`. A null source raises
  // CArgumentNullException, another length CSharedMemoryOverflowException;
  // the section is unchanged then.
  void write(const void* source, std::int32_t length);
  // The text at the start of the section, up to its first NUL or the
  // section's end; empty when the object is empty.
  std::string getText() const;
  // Copies min(count, size()) bytes from the start of the section.
  void read(void* target, std::size_t count) const;

 private:
  std::string name_;
  bool existed_ = false;
  qxcom::NamedSection section_;  // no bytes when empty
};

// Publishes `text` in a section of exactly `size` bytes (the text, its NUL,
// zeros after it), as the fixed-size settings sections are. A text that does
// not fit with its NUL raises CArgumentException and publishes nothing. An
// existing section keeps its contents (see existed()).
Handle<CInternalSharedMemory> publishFixedText(const std::string& name, std::int32_t size, const std::string& text);

// A named section holding a NUL-terminated text; the first creator's text wins.
class CSharedString : public CUnknown<CSharedString> {
 public:
  CSharedString(const std::string& name, const std::string& value);

  std::string get() const { return memory_->getText(); }
  bool existed() const { return memory_->existed(); }

 private:
  Handle<CInternalSharedMemory> memory_;
};

// A named 4-byte section holding a signed integer; the first creator's value
// wins. The value is read and changed atomically (a counter shared by every
// copy of the module). Both raise CSharedMemoryOverflowException when the
// section is shorter than 4 bytes (made under the same name by somebody else).
class CSharedInt : public CUnknown<CSharedInt> {
 public:
  CSharedInt(const std::string& name, std::int32_t value);

  std::int32_t get() const;
  // Adds `delta` (negative to decrement) and answers the new value.
  std::int32_t add(std::int32_t delta);
  bool existed() const { return memory_->existed(); }

 private:
  std::atomic_ref<std::int32_t> value() const;

  Handle<CInternalSharedMemory> memory_;
};

namespace detail {
// The section that holds a published address (one pointer, null at first).
Handle<CInternalSharedMemory> openAddressSlot(const std::string& mappingName);
void* readAddress(const CInternalSharedMemory& slot);
void writeAddress(CInternalSharedMemory& slot, void* address);
}  // namespace detail

// One object per process, shared by every copy of the module: under the
// named lock `mutexName`, the section `mappingName` holds the object's address.
// The first holder creates the object with `make` and publishes it; later
// holders take a counted handle on the published one. The object lives while
// any holder does, and the next holder after the last one creates a new one.
template <class T>
class CPublishedObject {
 public:
  template <class Make>
  CPublishedObject(std::string mutexName, const std::string& mappingName, Make&& make)
      : mutexName_(std::move(mutexName)) {
    CNamedMutexLock lock(mutexName_);
    Handle<CInternalSharedMemory> mapping = detail::openAddressSlot(mappingName);
    if (void* published = detail::readAddress(*mapping)) {
      object_ = static_cast<T*>(published);
    } else {
      object_ = make();
      detail::writeAddress(*mapping, static_cast<void*>(object_.get()));
    }
    mapping_ = mapping;
  }

  // Lets go of the name and the object under the lock, so that no other
  // holder can find the address while the object is being deleted.
  ~CPublishedObject() {
    CNamedMutexLock lock(mutexName_);
    mapping_.reset();
    object_.reset();
  }

  CPublishedObject(const CPublishedObject&) = delete;
  CPublishedObject& operator=(const CPublishedObject&) = delete;

  T* operator->() const { return object_.operator->(); }
  const Handle<T>& handle() const { return object_; }

 private:
  std::string mutexName_;
  Handle<T> object_;
  Handle<CInternalSharedMemory> mapping_;
};

}  // namespace VKN::Util
