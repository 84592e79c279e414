// qxchart.qx5 as qxhost loads it: a program folder whose qx50bin holds the
// plug-in and the libraries it finds beside it, bound and initialised by the
// host's plug-in manager; its factories answer through the host.
#include "host/un_PluginsManager.h"
#include "tests/host/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using qxcom::ComPtr;

TEST(ChartPluginInHost, LoadsInitialisesAndAnswersItsFactories) {
  qxtest::TempFolder folder;
  const fs::path built = fs::path(QX_CHART_PLUGIN).parent_path();
  fs::create_directories(folder / "qx50bin");
  for (const char* name : {"qxchart.qx5", "libqx2base.so", "libqxui.so", "libqxcom.so"})
    fs::create_symlink(built / name, fs::path(folder / "qx50bin") / name);
  ComPtr<qxhost::TqxLog> log(new qxhost::TqxLog(folder / "vkn.Log"));
  ComPtr<qxhost::Tqx2LogFactoryImpl> logs(new qxhost::Tqx2LogFactoryImpl([] { return std::string(); }));
  ComPtr<qxhost::TqxHostInfo> info(new qxhost::TqxHostInfo);
  qxhost::Tqx50PluginsManager manager(folder.path(), *log, *logs, *info, {});
  manager.InitFirstInstance();
  manager.LoadPlugins();
  manager.InitializePlugins();

  ASSERT_EQ(manager.PluginCount(), 1u) << qxtest::readFile(folder / "vkn.Log");
  EXPECT_EQ(manager.GetPlugin(0).PluginID, "{B0D5EF39-67A1-4D92-BEAD-8EB505FF7407}");
  EXPECT_TRUE(manager.GetPlugin(0).Initialized);
  EXPECT_TRUE(manager.FindService<Iqx2KlineFrameFactory>(IID_Iqx2KlineFrameFactory));
  EXPECT_TRUE(manager.FindService<Iqx2MarketBrowserFactory>(IID_Iqx2MarketBrowserFactory));
  // Without a main window the plug-in adds nothing and reports nothing.
  manager.NotifyMainFormCreated();

  manager.FinalizePlugins();
  manager.DestroyPlugins();
}

}  // namespace
