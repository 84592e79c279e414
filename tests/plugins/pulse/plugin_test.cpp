// The alive-spot plug-in's registration as the host and the main window use
// it: the entry answers only as a plain plug-in, the menu entry "活点地图"
// sits in a real main-menu root and opens a new map on every click, the
// command words reach it through the real command-line manager, and the
// built qxpulse.qx5 is bound by the host's plug-in manager.
#include "host/un_PluginsManager.h"
#include "platform/ui/image_list.h"
#include "plugins/pulse/un_AliveSpotMain.h"
#include "plugins/shell/un_qx2CmdLineProcessorManager.h"
#include "plugins/shell/un_qxshellBarLinks.h"
#include "plugins/shell/un_qxshelldxBar.h"
#include "qx2base/frames/dlg_resGlobal.h"
#include "qx2base/frames/frm_QXBase.h"
#include "qxPublic/un_qx2PluginMain.h"
#include "tests/fakes/fake_app_context.h"
#include "tests/fakes/temp_folder.h"
#include "tests/plugins/shell/menu_shell.h"
#include "tests/qxPublic/plugin_fixture.h"

#include <QCoreApplication>
#include <QMenuBar>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using qxcom::ComPtr;
using qxcom::WideString;

using qxtest::MenuShell;

std::string TextOf(BSTR Value) { return WideString::attach(Value).toUtf8(); }

// The record as the entry file filled it when the program loaded.
const Tqx2PluginInitData& Registered() {
  static const Tqx2PluginInitData record = PluginInitData();
  return record;
}

class AliveSpotPlugin : public ::testing::Test {
 protected:
  AliveSpotPlugin() {
    PluginInitData() = Registered();
    Host->Offer(IID_Iqx2CmdLineProcessorManager, static_cast<Iqx2CmdLineProcessorManager*>(Manager.get()));
  }
  ~AliveSpotPlugin() override {
    // The pages go as the main window lets them go.
    for (const auto& page : Shell->Manager->Added) {
      intptr_t control = 0;
      page->Get_DControl(&control);
      if (auto* frame = dynamic_cast<TfrmQXBase*>(reinterpret_cast<QWidget*>(control))) frame->BeforeDestruction();
    }
    Shell->Manager->Added.clear();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (Plugin) Plugin->Finalize();
    Plugin.reset();
    qxpublic_test::dropPluginObject();
  }

  // Bound, initialised and told that the main window exists, as the host does.
  void Start() {
    ComPtr<IUnknown> answer;
    ASSERT_EQ(S_OK, VKNQueryInterface(IID_Iqx2Plugin2, answer.put()));
    Plugin = ComPtr<Iqx2Plugin2>::attach(static_cast<Iqx2Plugin2*>(answer.detach()));
    ASSERT_EQ(S_OK, Plugin->Initialize(Host.get()));
    ASSERT_EQ(S_OK, Plugin->MainFormCreated());
  }
  std::vector<std::string> PageCaptions() const {
    std::vector<std::string> captions;
    for (const auto& page : Shell->Manager->Added) {
      BSTR caption = nullptr;
      page->Get_Caption(&caption);
      captions.push_back(TextOf(caption));
    }
    return captions;
  }

  ComPtr<qxfake::TFakeAppContext> Host{new qxfake::TFakeAppContext};
  ComPtr<MenuShell> Shell{new MenuShell};
  ComPtr<Tqx2CmdLineProcessorManager> Manager{new Tqx2CmdLineProcessorManager};
  ComPtr<Iqx2Plugin2> Plugin;
};

TEST_F(AliveSpotPlugin, AnswersAsAPlainPluginAndHoldsTheResourceFormWhileInitialised) {
  ComPtr<IUnknown> answer;
  EXPECT_EQ(E_NOINTERFACE, VKNQueryInterface(IID_Iqx2Plugin3, answer.put())) << "no plug-in identifier";
  EXPECT_EQ(nullptr, dlgResGlobal());
  Start();
  EXPECT_NE(nullptr, dlgResGlobal());
  Plugin->Finalize();
  Plugin.reset();
  EXPECT_EQ(nullptr, dlgResGlobal());
}

TEST_F(AliveSpotPlugin, TheMenuEntryOpensANewMapOnEveryClick) {
  Host->Offer(IID_Iqxshell, static_cast<Iqxshell*>(Shell.get()));
  Start();
  ComPtr<Iqx2MenuItem> item;
  ASSERT_EQ(S_OK, Shell->Root->SubMenuIntf()->FindByCaption(WideString(u"活点地图").get(), item.put()));
  ASSERT_TRUE(item);
  int32_t order = -1;
  item->Get_Order(&order);
  EXPECT_EQ(1, order);
  EXPECT_EQ(std::vector<int32_t>{210}, Shell->ReadyLevels);

  ComPtr<Iqx2MenuAction> action;
  ASSERT_EQ(S_OK, item->Get_Action(action.put()));
  action->DoClick(item.get());
  action->DoClick(item.get());
  EXPECT_EQ((std::vector<std::string>{"活点地图", "活点地图"}), PageCaptions());
  EXPECT_NE(Shell->Manager->Added[0].get(), Shell->Manager->Added[1].get());
}

// The three words and any text they contain open the map; so does the
// number 2; other texts are left to other processors.
TEST_F(AliveSpotPlugin, CommandWordsAndTheNumberTwoOpenTheMap) {
  Host->Offer(IID_Iqxshell, static_cast<Iqxshell*>(Shell.get()));
  Start();
  const struct {
    const char16_t* text;
    bool opens;
  } cases[] = {{u"hddt", true}, {u"AliveSpot", true}, {u"活点地图", true}, {u"hd", true},
               {u"2", true},    {u"3", false},        {u"02x", false},     {u"HDDT", false}};
  for (const auto& c : cases) {
    const std::size_t before = Shell->Manager->Added.size();
    EXPECT_EQ(S_OK, Manager->ProcessCmdLine(WideString(c.text).get()));
    EXPECT_EQ(before + (c.opens ? 1 : 0), Shell->Manager->Added.size()) << qxcom::utf16ToUtf8(c.text);
    EXPECT_EQ(c.opens, Manager->PendingCommands().empty()) << qxcom::utf16ToUtf8(c.text);
  }
}

TEST_F(AliveSpotPlugin, WithoutAMainWindowTheWordsAreStillRegistered) {
  Start();
  EXPECT_TRUE(Shell->ReadyLevels.empty());
  EXPECT_EQ(1u, Manager->ProcessorsFor(WideString(u"hddt").get()).size());
}

// qxpulse.qx5 as qxhost loads it: a program folder whose qx50bin holds the
// plug-in and the libraries it finds beside it.
TEST(AliveSpotPluginInHost, LoadsAndInitialisesAsAPlainPlugin) {
  qxtest::TempFolder folder;
  const fs::path built = fs::path(QX_PULSE_PLUGIN).parent_path();
  fs::create_directories(folder / "qx50bin");
  for (const char* name : {"qxpulse.qx5", "libqx2base.so", "libqxui.so", "libqxcom.so"})
    fs::create_symlink(built / name, fs::path(folder / "qx50bin") / name);
  ComPtr<qxhost::TqxLog> log(new qxhost::TqxLog(folder / "vkn.Log"));
  ComPtr<qxhost::Tqx2LogFactoryImpl> logs(new qxhost::Tqx2LogFactoryImpl([] { return std::string(); }));
  ComPtr<qxhost::TqxHostInfo> info(new qxhost::TqxHostInfo);
  qxhost::Tqx50PluginsManager manager(folder.path(), *log, *logs, *info, {});
  manager.InitFirstInstance();
  manager.LoadPlugins();
  manager.InitializePlugins();
  ASSERT_EQ(1u, manager.PluginCount()) << qxtest::readFile(folder / "vkn.Log");
  EXPECT_TRUE(manager.GetPlugin(0).Initialized);
  EXPECT_TRUE(manager.GetPlugin(0).PluginID.empty());
  // Without a main window and a command-line manager the plug-in adds nothing.
  manager.NotifyMainFormCreated();
  manager.FinalizePlugins();
  manager.DestroyPlugins();
}

}  // namespace
