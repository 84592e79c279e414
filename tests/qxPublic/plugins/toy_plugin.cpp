// A view plug-in as small as one gets on qxPublic: its identity, a service it
// publishes (the host test plug-ins' probe, named after the plug-in's
// caption), and what it does once every plug-in is up. Compile definitions
// make two of them: QXT_LETTER (its probe), QXT_OTHER (the other toy's
// probe, looked up through the host), QXT_ID (empty: no identifier) and
// QXT_CAPTION.
#include "qxPublic/un_qx2PluginMain.h"
#include "tests/host/plugins/test_probe.h"

namespace {

using qxtest::ITestProbe;
using qxtest::probeIid;

class TToyProbe final : public qxcom::RefCounted<TToyProbe, ITestProbe> {
 public:
  static constexpr qxcom::InterfaceEntry<TToyProbe> interfaceTable[] = {
      qxcom::interfaceEntry<TToyProbe, ITestProbe>(probeIid(QXT_LETTER))};
  // The caption in the record of the copy of qxPublic that answers.
  HRESULT Name(const char** Result) override {
    *Result = PluginInitData().PluginCaption.c_str();
    return S_OK;
  }
};

void publishProbe(Iqx2AppContext*) { PluginMain->PublishService(qxcom::ComPtr<ITestProbe>(new TToyProbe).get()); }

void findTheOther() {
  const char* name = "无";
  if (const auto other = PluginMain->QueryService<ITestProbe>(probeIid(QXT_OTHER))) other->Name(&name);
  PluginMain->Log(std::string(QXT_CAPTION "：找到") + name);
}

const Tqx2PluginRegistration Registration({
    .OnInitialize = publishProbe,
    .OnAllPluginsInitialized = findTheOther,
    .PluginID = QXT_ID,
    .PluginCaption = QXT_CAPTION,
});

}  // namespace
