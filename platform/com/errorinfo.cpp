/*
 * Keeps per-thread error information. ErrorObject stores an ErrorDetails behind a mutex and
 * answers both the setter and the getter interface. CreateErrorInfo makes one, SetErrorInfo puts
 * an IErrorInfo into the calling thread's slot, and GetErrorInfo moves it out, leaving the slot
 * empty. setErrorInfo and takeErrorInfo wrap these calls for C++ callers, converting between
 * std::u16string and BSTR.
 */
#include "platform/com/errorinfo.h"

#include <mutex>
#include <new>

namespace {

// A text field kept as a std::u16string and handed out as a new BSTR.
HRESULT handOut(const std::u16string& value, BSTR* out) noexcept {
  // Every call allocates a fresh BSTR that the caller must free. An empty field still gives a
  // non-null empty BSTR; only a failed allocation gives null with E_OUTOFMEMORY.
  if (!out) return E_POINTER;
  *out = SysAllocStringLen(value.data(), static_cast<uint32_t>(value.size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}

// A null pointer stores the empty string. A failed copy is reported as E_OUTOFMEMORY instead of an
// exception.
HRESULT take(const char16_t* value, std::u16string& field) noexcept {
  try {
    field = value ? value : u"";
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

class ErrorObject final : public qxcom::RefCounted<ErrorObject, IErrorInfo, ICreateErrorInfo> {
 public:
  static constexpr qxcom::InterfaceEntry<ErrorObject> interfaceTable[] = {
      qxcom::interfaceEntry<ErrorObject, IErrorInfo>(IID_IErrorInfo),
      qxcom::interfaceEntry<ErrorObject, ICreateErrorInfo>(IID_ICreateErrorInfo),
  };

  HRESULT GetGUID(GUID* iid) override {
    if (!iid) return E_POINTER;
    std::lock_guard lock(mutex_);
    *iid = details_.iid;
    return S_OK;
  }
  HRESULT GetSource(BSTR* source) override {
    std::lock_guard lock(mutex_);
    return handOut(details_.source, source);
  }
  HRESULT GetDescription(BSTR* description) override {
    std::lock_guard lock(mutex_);
    return handOut(details_.description, description);
  }
  HRESULT GetHelpFile(BSTR* helpFile) override {
    std::lock_guard lock(mutex_);
    return handOut(details_.helpFile, helpFile);
  }
  HRESULT GetHelpContext(uint32_t* helpContext) override {
    if (!helpContext) return E_POINTER;
    std::lock_guard lock(mutex_);
    *helpContext = details_.helpContext;
    return S_OK;
  }

  HRESULT SetGUID(REFIID iid) override {
    std::lock_guard lock(mutex_);
    details_.iid = iid;
    return S_OK;
  }
  HRESULT SetSource(const char16_t* source) override {
    std::lock_guard lock(mutex_);
    return take(source, details_.source);
  }
  HRESULT SetDescription(const char16_t* description) override {
    std::lock_guard lock(mutex_);
    return take(description, details_.description);
  }
  HRESULT SetHelpFile(const char16_t* helpFile) override {
    std::lock_guard lock(mutex_);
    return take(helpFile, details_.helpFile);
  }
  HRESULT SetHelpContext(uint32_t helpContext) override {
    std::lock_guard lock(mutex_);
    details_.helpContext = helpContext;
    return S_OK;
  }

 private:
  // Guards details_, so one error object can be read and written from several threads.
  std::mutex mutex_;
  qxcom::ErrorDetails details_;
};

// The calling thread's error information; released when the thread ends.
qxcom::ComPtr<IErrorInfo>& threadErrorInfo() noexcept {
  thread_local qxcom::ComPtr<IErrorInfo> current;
  return current;
}

// Reads one text field through a member-function pointer. A failing getter yields an empty text,
// so the other fields are still read.
std::u16string readText(IErrorInfo& info, HRESULT (IErrorInfo::*getter)(BSTR*)) {
  qxcom::WideString text;
  if (FAILED((info.*getter)(text.put()))) return {};
  return text.toUtf16();
}

}  // namespace

HRESULT CreateErrorInfo(ICreateErrorInfo** out) noexcept {
  if (!out) return E_POINTER;
  auto* object = new (std::nothrow) ErrorObject();
  *out = object;
  if (!object) return E_OUTOFMEMORY;
  object->AddRef();
  return S_OK;
}

HRESULT SetErrorInfo(uint32_t reserved, IErrorInfo* info) noexcept {
  if (reserved != 0) return E_INVALIDARG;
  threadErrorInfo() = qxcom::ComPtr<IErrorInfo>(info);
  return S_OK;
}

HRESULT GetErrorInfo(uint32_t reserved, IErrorInfo** out) noexcept {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (reserved != 0) return E_INVALIDARG;
  *out = threadErrorInfo().detach();
  return *out ? S_OK : S_FALSE;
}

namespace qxcom {

// description and source are owned by value here, so their c_str pointers stay valid through the
// setter calls.
void setErrorInfo(std::u16string description, REFIID iid, std::u16string source, uint32_t helpContext) {
  ComPtr<ICreateErrorInfo> created;
  if (FAILED(CreateErrorInfo(created.put()))) throw std::bad_alloc();
  created->SetGUID(iid);
  created->SetDescription(description.c_str());
  created->SetSource(source.c_str());
  created->SetHelpContext(helpContext);
  SetErrorInfo(0, created.as<IErrorInfo>(IID_IErrorInfo).get());
}

std::optional<ErrorDetails> takeErrorInfo() {
  ComPtr<IErrorInfo> info;
  // Anything but S_OK, including S_FALSE for an empty slot, gives nullopt. The read itself clears
  // the slot.
  if (GetErrorInfo(0, info.put()) != S_OK) return std::nullopt;
  ErrorDetails details;
  info->GetGUID(&details.iid);
  info->GetHelpContext(&details.helpContext);
  details.source = readText(*info, &IErrorInfo::GetSource);
  details.description = readText(*info, &IErrorInfo::GetDescription);
  details.helpFile = readText(*info, &IErrorInfo::GetHelpFile);
  return details;
}

}  // namespace qxcom
