// qxtrust.qx5 as qxhost loads it: a program folder whose qx50bin holds the
// plug-in and the libraries it finds beside it, bound and initialised by the
// host's plug-in manager.
#include "host/un_PluginsManager.h"
#include "tests/fakes/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

TEST(TrustPluginInHost, LoadsAndInitialisesWithItsIdentifier) {
  qxtest::TempFolder folder;
  const fs::path built = fs::path(QX_TRUST_PLUGIN).parent_path();
  fs::create_directories(folder / "qx50bin");
  for (const char* name : {"qxtrust.qx5", "libqx2base.so", "libqxui.so", "libqxcom.so"})
    fs::create_symlink(built / name, fs::path(folder / "qx50bin") / name);
  qxcom::ComPtr<qxhost::TqxLog> log(new qxhost::TqxLog(folder / "vkn.Log"));
  qxcom::ComPtr<qxhost::Tqx2LogFactoryImpl> logs(new qxhost::Tqx2LogFactoryImpl([] { return std::string(); }));
  qxcom::ComPtr<qxhost::TqxHostInfo> info(new qxhost::TqxHostInfo);
  qxhost::Tqx50PluginsManager manager(folder.path(), *log, *logs, *info, {});
  manager.InitFirstInstance();
  manager.LoadPlugins();
  manager.InitializePlugins();

  ASSERT_EQ(manager.PluginCount(), 1u) << qxtest::readFile(folder / "vkn.Log");
  EXPECT_EQ(manager.GetPlugin(0).PluginID, "{5DBCF97D-C2AD-4A67-8D01-88E705B07725}");
  EXPECT_TRUE(manager.GetPlugin(0).Initialized);
  // It offers no services; without a main window it adds nothing.
  EXPECT_FALSE(manager.FindService<Iqx2FundEnum>(IID_Iqx2FundEnum));
  manager.NotifyMainFormCreated();

  manager.FinalizePlugins();
  manager.DestroyPlugins();
}

}  // namespace
