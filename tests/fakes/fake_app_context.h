// A host context for tests of objects that only need the service lookup and
// the values: services are answered from a table (an object offered, or one
// made anew for each lookup, as the quote module makes its objects), values
// from a map.
#pragma once

#include "platform/com/qxcom.h"
#include "qx2base/interfaces/qxhost50_TLB.h"

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace qxfake {

class TFakeAppContext final : public qxcom::RefCounted<TFakeAppContext, Iqx2AppContext> {
 public:
  static constexpr qxcom::InterfaceEntry<TFakeAppContext> interfaceTable[] = {
      qxcom::interfaceEntry<TFakeAppContext, Iqx2AppContext>(IID_Iqx2AppContext)};

  std::vector<std::pair<GUID, qxcom::ComPtr<IUnknown>>> Services;
  std::vector<std::pair<GUID, std::function<qxcom::ComPtr<IUnknown>()>>> Makers;
  std::map<std::u16string, std::u16string> Values;
  std::vector<GUID> Lookups;

  template <class T>
  void Offer(const GUID& iid, T* service) {
    Services.emplace_back(iid, qxcom::ComPtr<IUnknown>(static_cast<IUnknown*>(service)));
  }
  // Each lookup of iid gets a new object of T.
  template <class T, class Made>
  void OfferNew(const GUID& iid) {
    Makers.emplace_back(iid, [] { return qxcom::ComPtr<IUnknown>(static_cast<IUnknown*>(static_cast<T*>(new Made))); });
  }

  HRESULT GetTypeInfoCount(uint32_t*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(uint32_t, uint32_t, void**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, char16_t**, uint32_t, uint32_t, int32_t*) override { return E_NOTIMPL; }
  HRESULT Invoke(int32_t, REFIID, uint32_t, uint16_t, void*, VARIANT*, void*, uint32_t*) override { return E_NOTIMPL; }
  HRESULT Get_Value(BSTR Name, BSTR* Result) override {
    auto it = Values.find(text(Name));
    *Result = it == Values.end() ? nullptr : qxcom::WideString(it->second).detach();
    return S_OK;
  }
  HRESULT Set_Value(BSTR Name, BSTR Value) override {
    Values[text(Name)] = text(Value);
    return S_OK;
  }
  HRESULT QueryService(GUID ServiceId, IUnknown** Obj, VARIANT_BOOL* Found) override {
    Lookups.push_back(ServiceId);
    *Obj = nullptr;
    for (const auto& [iid, service] : Services) {
      if (iid == ServiceId) {
        *Obj = qxcom::ComPtr<IUnknown>(service).detach();
        break;
      }
    }
    for (const auto& [iid, make] : Makers) {
      if (*Obj) break;
      if (iid == ServiceId) *Obj = make().detach();
    }
    *Found = *Obj ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT AddHook(Iqx2AppHook*) override { return E_NOTIMPL; }
  HRESULT RemoveHook(Iqx2AppHook*) override { return E_NOTIMPL; }

 private:
  static std::u16string text(BSTR value) { return std::u16string(value ? value : u"", SysStringLen(value)); }
};

}  // namespace qxfake
