// qxstandin.qx5 loaded as the host loads it: the calculator component is
// always answered, the task manager only when the application value
// "ThreadTaskManager" is "1", and the manager goes with the plug-in object.
#include "platform/os/module.h"
#include "qx2base/interfaces/VKNCOMInterface_TLB.h"
#include "qx2base/interfaces/qxhost50_TLB.h"
#include "qx2base/interfaces/qxhostTask_TLB.h"
#include "tests/fakes/fake_app_context.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using qxcom::ComPtr;

TVKNQueryInterface Entry() {
  static const TVKNQueryInterface found = [] {
    qxos::Module module = qxos::Module::load(QX_STANDIN_PLUGIN);
    auto address = reinterpret_cast<TVKNQueryInterface>(module.require("VKNQueryInterface"));
    module.release();
    return address;
  }();
  return found;
}

HRESULT AskEntry(const GUID& iid, ComPtr<IUnknown>& answer) { return Entry()(iid, answer.put()); }

TEST(StandinPluginTest, TheTaskManagerAnswersOnlyWhenTheSettingTurnsItOn) {
  struct Case {
    const char16_t* Setting;
    bool Answered;
  };
  for (const Case& c : {Case{nullptr, false}, Case{u"0", false}, Case{u"1", true}, Case{u"", false}}) {
    SCOPED_TRACE(c.Setting ? std::string(c.Setting, c.Setting + std::char_traits<char16_t>::length(c.Setting))
                           : "unset");
    ComPtr<qxfake::TFakeAppContext> host(new qxfake::TFakeAppContext);
    if (c.Setting) host->Values[u"ThreadTaskManager"] = c.Setting;
    ComPtr<IUnknown> object;
    ASSERT_EQ(S_OK, AskEntry(IID_Iqx2Plugin2, object));
    auto plugin = ComPtr<Iqx2Plugin2>(static_cast<Iqx2Plugin2*>(object.get()));
    object.reset();
    ASSERT_EQ(S_OK, plugin->Initialize(host.get()));

    ComPtr<IUnknown> manager, calculators;
    EXPECT_EQ(c.Answered ? S_OK : E_NOINTERFACE, AskEntry(IID_Iqx2ThreadTaskManager, manager));
    EXPECT_EQ(c.Answered, bool(manager));
    ASSERT_EQ(S_OK, AskEntry(IID_Iqx2CalculatorEnum, calculators));
    ComPtr<Iqx2Calculator> calculator;
    EXPECT_EQ(S_OK, static_cast<Iqx2CalculatorEnum*>(calculators.get())->CreateCalculator(calculator.put()));
    EXPECT_TRUE(calculator);

    manager.reset();
    EXPECT_EQ(S_OK, plugin->Finalize());
    plugin.reset();  // the plug-in object goes, and with it the manager's workers
  }
}

}  // namespace
