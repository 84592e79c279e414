#include "tests/plugins/chart/browser_host.h"

namespace chart_test {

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
