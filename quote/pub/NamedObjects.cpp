/*
 * Builds process-scoped names and the named objects on them through the platform's named mutex and
 * named section calls. CInternalSharedMemory opens a section by name or creates it from initial
 * bytes, and copies in and out under the section's lock. CSharedInt and the detail address slots
 * fix its size and contents. The slot functions store one pointer per name for CPublishedObject,
 * which uses them under its CNamedMutexLock.
 */
#include "quote/pub/NamedObjects.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "quote/pub/VKNException.h"

namespace VKN::Util {

namespace {

// Only section names turn backslashes into "/"; sharedMemoryExists probes the scoped name
// unchanged.
std::string mappingName(const std::string& name) {
  std::string scoped = processScopedName(name);
  std::replace(scoped.begin(), scoped.end(), '\\', '/');
  return scoped;
}

}  // namespace

std::string processScopedName(const std::string& name, std::uint32_t processId) {
  char digits[24];
  // A 32-bit id has at most ten digits, so the padding always yields sixteen: id 42 turns "Q" into
  // "Q0000000000000042".
  std::snprintf(digits, sizeof digits, "%016u", processId);
  return name + digits;
}

std::string processScopedName(const std::string& name) {
  return processScopedName(name, static_cast<std::uint32_t>(::getpid()));
}

bool sharedMemoryExists(const std::string& name) {
  return qxcom::openNamedSection(processScopedName(name)).has_value();
}

// ---- CNamedMutexLock -----------------------------------------------------------

CNamedMutexLock::CNamedMutexLock(const std::string& name)
    : mutex_(qxcom::openNamedMutex("Mutex:" + processScopedName(name))), name_(name) {
  // Throwing here means no lock object ever exists without a mutex, so the destructor can always
  // unlock.
  if (!mutex_) VKN_THROW(CCreateMutexFailedException);
  mutex_->lock();
}

CNamedMutexLock::~CNamedMutexLock() { mutex_->unlock(); }

// ---- CInternalSharedMemory -------------------------------------------------------

CInternalSharedMemory::CInternalSharedMemory(const std::string& name, std::int32_t size, const void* initial)
    : name_(name) {
  const std::string mapped = mappingName(name);
  // An existing section is taken as it is, whatever size and initial contents were asked for.
  if (auto existing = qxcom::openNamedSection(mapped)) {
    existed_ = true;
    section_ = std::move(*existing);
    return;
  }
  // Without initial bytes the object stays empty: getAddress answers null and size answers 0.
  if (!initial) return;  // nothing published and nothing to publish
  if (size < 0) VKN_THROW(CCannotCreateFileMappingException);
  const auto bytes = static_cast<std::size_t>(size);
  // Another thread may create the name between the probe and here; then its
  // contents stay and this object reports the section as existing.
  section_ = qxcom::createNamedSection(mapped, bytes,
                                       std::span<const std::byte>(static_cast<const std::byte*>(initial), bytes));
  existed_ = section_.existed;
}

void* CInternalSharedMemory::getAddress() const { return section_.bytes ? section_.bytes->data() : nullptr; }

std::int32_t CInternalSharedMemory::size() const {
  return section_.bytes ? static_cast<std::int32_t>(section_.bytes->size()) : 0;
}

void CInternalSharedMemory::write(const void* source, std::int32_t length) {
  if (!source) VKN_THROW(CArgumentNullException);
  if (length != size()) VKN_THROW(CSharedMemoryOverflowException);
  // Reached only for an empty object or a zero-byte section, where there is nothing to lock or
  // copy into.
  if (length == 0) return;
  std::lock_guard guard(section_.lock());
  // Copying under the section's lock keeps getText and read, which take the same lock, from seeing
  // half a write.
  std::memcpy(section_.bytes->data(), source, static_cast<std::size_t>(length));
}

std::string CInternalSharedMemory::getText() const {
  if (!section_.bytes) return {};
  std::lock_guard guard(section_.lock());
  const auto* start = reinterpret_cast<const char*>(section_.bytes->data());
  // strnlen stops at the section's end, so a section without a NUL still yields a bounded text.
  return std::string(start, ::strnlen(start, section_.bytes->size()));
}

void CInternalSharedMemory::read(void* target, std::size_t count) const {
  if (!section_.bytes) return;
  std::lock_guard guard(section_.lock());
  // When the target is larger than the section, its bytes past size() are left as they were.
  std::memcpy(target, section_.bytes->data(), std::min(count, section_.bytes->size()));
}

Handle<CInternalSharedMemory> publishFixedText(const std::string& name, std::int32_t size, const std::string& text) {
  // The text needs one byte for its NUL: with size 8 a 7-byte text fits, and an 8-byte one raises.
  if (size < 1 || text.size() >= static_cast<std::size_t>(size))
    VKN_THROW(CArgumentException, "设置的值太长（最多%d字节）：%s", size - 1, text.c_str());
  std::string contents = text;
  // Pads with zeros to exactly size bytes, so the section holds the text, its NUL and zeros after
  // it.
  contents.resize(static_cast<std::size_t>(size), '\0');
  return new CInternalSharedMemory(name, size, contents.data());
}

// ---- CSharedString and CSharedInt ----------------------------------------------

CSharedString::CSharedString(const std::string& name, const std::string& value)
    : memory_(new CInternalSharedMemory(name, static_cast<std::int32_t>(value.size() + 1), value.c_str())) {}

// The new section's initial contents are the 4 bytes of value.
CSharedInt::CSharedInt(const std::string& name, std::int32_t value)
    : memory_(new CInternalSharedMemory(name, sizeof value, &value)) {}

std::atomic_ref<std::int32_t> CSharedInt::value() const {
  if (memory_->size() < static_cast<std::int32_t>(sizeof(std::int32_t))) VKN_THROW(CSharedMemoryOverflowException);
  // The section's bytes are allocated with the alignment of any integer.
  return std::atomic_ref<std::int32_t>(*static_cast<std::int32_t*>(memory_->getAddress()));
}

std::int32_t CSharedInt::get() const { return value().load(); }

// fetch_add answers the old value, so adding delta gives the new one: an old 3 with delta -1
// answers 2.
std::int32_t CSharedInt::add(std::int32_t delta) { return value().fetch_add(delta) + delta; }

// ---- published objects --------------------------------------------------------

namespace detail {

Handle<CInternalSharedMemory> openAddressSlot(const std::string& mappingName) {
  void* const none = nullptr;
  // A new slot starts as a null pointer, which CPublishedObject reads as nothing published yet; an
  // existing slot keeps its address.
  return new CInternalSharedMemory(mappingName, sizeof none, &none);
}

void* readAddress(const CInternalSharedMemory& slot) {
  void* address = nullptr;
  // A section of any other size under this name raises rather than being read as an address.
  if (slot.size() != static_cast<std::int32_t>(sizeof address)) VKN_THROW(CSharedMemoryOverflowException);
  slot.read(&address, sizeof address);
  return address;
}

// write also demands exactly pointer size, so only a slot that passes readAddress's check is
// changed.
void writeAddress(CInternalSharedMemory& slot, void* address) { slot.write(&address, sizeof address); }

}  // namespace detail

}  // namespace VKN::Util
