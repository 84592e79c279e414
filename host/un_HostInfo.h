// The host information object: the host never fills it, so every text is
// empty and the flag false.
#pragma once

#include "qx2base/objects/un_DispatchedObject.h"

namespace qxhost {

class TqxHostInfo final : public TDispatchedObject<TqxHostInfo, IqxHostInfo> {
 public:
  static constexpr qxcom::InterfaceEntry<TqxHostInfo> interfaceTable[] = {
      qxcom::interfaceEntry<TqxHostInfo, IqxHostInfo>(IID_IqxHostInfo)};

  HRESULT Get_Info1(BSTR* Result) override { return Empty(Result); }
  HRESULT Get_InfoFlag(VARIANT_BOOL* Result) override {
    *Result = VARIANT_FALSE;
    return S_OK;
  }
  HRESULT Get_Info2(BSTR* Result) override { return Empty(Result); }
  HRESULT Get_Info3(BSTR* Result) override { return Empty(Result); }
  HRESULT Get_Info4(BSTR* Result) override { return Empty(Result); }
  HRESULT Get_Info5(BSTR* Result) override { return Empty(Result); }

 private:
  static HRESULT Empty(BSTR* Result) {
    *Result = nullptr;
    return S_OK;
  }
};

}  // namespace qxhost
