// qxchart.qx5 as qxhost loads it: a program folder whose qx50bin holds the
// plug-in and the libraries it finds beside it, bound and initialised by the
// host's plug-in manager; its factories answer through the host.
#include "tests/host/built_plugin_host.h"

#include <gtest/gtest.h>

namespace {

TEST(ChartPluginInHost, LoadsInitialisesAndAnswersItsFactories) {
  qxtest::BuiltPluginHost host(QX_CHART_PLUGIN);
  qxhost::Tqx50PluginsManager& manager = *host.Manager;
  manager.InitFirstInstance();
  manager.LoadPlugins();
  manager.InitializePlugins();

  ASSERT_EQ(manager.PluginCount(), 1u) << host.LogText();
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
