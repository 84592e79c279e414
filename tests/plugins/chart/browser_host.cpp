#include "tests/plugins/chart/browser_host.h"

#include "quote/com/COMCacheFactory.h"
#include "quote/com/COMIndexCache.h"
#include "quote/com/COMQuoteEnum.h"
#include "quote/com/COMStockEnum.h"

namespace chart_test {

void AnswerWithQuoteModule(TestHost& host) {
  using qxcom::ComPtr;
  host.Answer(IID_IQuoteEnum2, [] { return ComPtr<IUnknown>(new VKN::COM::CQuoteEnum1_2()); });
  host.Answer(IID_IQuoteEnum, [] { return ComPtr<IUnknown>(new VKN::COM::CQuoteEnum1_2()); });
  host.Answer(IID_IStockEnum2, [] { return ComPtr<IUnknown>(new VKN::COM::CStockEnum1_2()); });
  host.Answer(IID_Iqx2CacheFactory, [] { return ComPtr<IUnknown>(new VKN::COM::CCOMCacheFactory()); });
  host.Answer(IID_Iqx2IndexCache, [] { return ComPtr<IUnknown>(new VKN::COM::CIndexCache()); });
}

PluginBinding::PluginBinding(TestHost* host) {
  IUnknown* answer = nullptr;
  const GUID iid = PluginInitData().PluginID.empty() ? IID_Iqx2Plugin2 : IID_Iqx2Plugin3;
  qxcom::check(VKNQueryInterface(iid, &answer));
  Plugin = qxcom::ComPtr<Iqx2Plugin2>::attach(static_cast<Iqx2Plugin2*>(answer));
  qxcom::check(Plugin->Initialize(host));
}

PluginBinding::~PluginBinding() {
  Plugin->Finalize();
  Plugin.reset();
}

}  // namespace chart_test
