// A host as the quote module sees it: a context that answers Iqx2AppContext
// and IAppContext with a table of values and services, a log that keeps its
// lines, and a main window that records the ready level.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/qxcom.h"
#include "qx2base/interfaces/qxhost50_TLB.h"

namespace quote_com_test {

// A null BSTR is read as an empty literal, and the length comes from SysStringLen instead of a
// terminator, so text with embedded zero characters is kept whole.
inline std::u16string textOf(BSTR value) { return std::u16string(value ? value : u"", SysStringLen(value)); }

// Keeps each logged text as a UTF-8 line in Lines, unless Answer has been set to a failure.
class FakeLog final : public qxcom::RefCounted<FakeLog, IqxLog> {
 public:
  static constexpr qxcom::InterfaceEntry<FakeLog> interfaceTable[] = {
      qxcom::interfaceEntry<FakeLog, IqxLog>(IID_IqxLog)};

  std::vector<std::string> Lines;
  // A failing HRESULT here makes Log return it at once and keep nothing. The report tests set
  // E_FAIL to show that a log that fails does not change what is reported.
  HRESULT Answer = S_OK;

  HRESULT Log(BSTR Text) override {
    if (FAILED(Answer)) return Answer;
    Lines.push_back(qxcom::utf16ToUtf8(textOf(Text)));
    return S_OK;
  }
  // The two integer arguments are ignored and the text goes through Log, so LogEx obeys Answer and
  // records in the same way.
  HRESULT LogEx(BSTR Text, int32_t, int32_t) override { return Log(Text); }
};

// Stands in for the main window: it records each ready level passed to SetReadyLevel, and lets a
// test choose the answer or make the call throw.
class FakeShell final : public qxcom::RefCounted<FakeShell, Iqxshell> {
 public:
  static constexpr qxcom::InterfaceEntry<FakeShell> interfaceTable[] = {
      qxcom::interfaceEntry<FakeShell, Iqxshell>(IID_Iqxshell)};

  std::vector<int32_t> Levels;
  HRESULT Answer = S_OK;
  bool Throws = false;  // a misbehaving shell: a C++ exception out of its slot

  // When Throws is set, the exception leaves before anything is recorded, so Levels stays
  // unchanged. Otherwise the level is recorded first, so a failing Answer still leaves it in
  // Levels.
  HRESULT SetReadyLevel(int32_t Level) override {
    if (Throws) throw std::runtime_error("shell broke");
    Levels.push_back(Level);
    return Answer;
  }
  // Every other slot answers E_NOTIMPL and leaves its out parameter untouched.
  HRESULT Get_FrameManager(IqxFrameManager**) override { return E_NOTIMPL; }
  HRESULT Get_MainMenu(Iqx2SubMenuItem**) override { return E_NOTIMPL; }
  HRESULT Get_ReadyLevel(int32_t*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfoCount(uint32_t*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(uint32_t, uint32_t, void**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, char16_t**, uint32_t, uint32_t, int32_t*) override { return E_NOTIMPL; }
  HRESULT Invoke(int32_t, REFIID, uint32_t, uint16_t, void*, VARIANT*, void*, uint32_t*) override { return E_NOTIMPL; }
};

// Values are looked up by the exact (lower-case) names the module passes.
class FakeHost final : public qxcom::RefCounted<FakeHost, Iqx2AppContext, IAppContext> {
 public:
  static constexpr qxcom::InterfaceEntry<FakeHost> interfaceTable[] = {
      qxcom::interfaceEntry<FakeHost, Iqx2AppContext>(IID_Iqx2AppContext),
      qxcom::interfaceEntry<FakeHost, IAppContext>(IID_IAppContext)};

  // Keys are UTF-8 names compared exactly, so case and spelling must match what the module asks
  // for.
  std::map<std::string, std::string> Values;
  // Entries stay in the order they were offered, and duplicates are allowed.
  std::vector<std::pair<GUID, qxcom::ComPtr<IUnknown>>> Services;

  template <class T>
  void offer(const GUID& iid, T* service) {
    // The static_cast to IUnknown needs a single unambiguous path from T.
    Services.emplace_back(iid, qxcom::ComPtr<IUnknown>(static_cast<IUnknown*>(service)));
  }

  // An unknown name still answers S_OK, with a null Result, so callers see absence as null rather
  // than as a failure.
  HRESULT Get_Value(BSTR Name, BSTR* Result) override {
    const auto found = Values.find(qxcom::utf16ToUtf8(textOf(Name)));
    *Result = found == Values.end() ? nullptr : qxcom::WideString::fromUtf8(found->second).detach();
    return S_OK;
  }
  // The loop has no break, so when an id was offered twice the last entry wins. With no match, Obj
  // stays null and the result is still S_OK.
  HRESULT QueryService(GUID ServiceId, IUnknown** Obj) override {
    *Obj = nullptr;
    for (const auto& [iid, service] : Services)
      if (iid == ServiceId) *Obj = qxcom::ComPtr<IUnknown>(service).detach();
    return S_OK;
  }
  // Found is derived only from whether the two-argument lookup set Obj.
  HRESULT QueryService(GUID ServiceId, IUnknown** Obj, VARIANT_BOOL* Found) override {
    QueryService(ServiceId, Obj);
    *Found = *Obj ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT Set_Value(BSTR, BSTR) override { return E_NOTIMPL; }
  HRESULT AddHook(Iqx2AppHook*) override { return E_NOTIMPL; }
  HRESULT RemoveHook(Iqx2AppHook*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfoCount(uint32_t*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(uint32_t, uint32_t, void**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, char16_t**, uint32_t, uint32_t, int32_t*) override { return E_NOTIMPL; }
  HRESULT Invoke(int32_t, REFIID, uint32_t, uint16_t, void*, VARIANT*, void*, uint32_t*) override { return E_NOTIMPL; }
};

}  // namespace quote_com_test
