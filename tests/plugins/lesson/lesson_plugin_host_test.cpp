// qxlesson.qx5 as qxhost loads it: bound, initialised and released by the
// host's plug-in manager through the plug-in's entry.
#include "tests/host/built_plugin_host.h"

#include <gtest/gtest.h>

namespace {

TEST(LessonPluginInHost, LoadsInitialisesAndLeavesWithoutAMainWindow) {
  qxtest::BuiltPluginHost host(QX_LESSON_PLUGIN);
  qxhost::Tqx50PluginsManager& manager = *host.Manager;
  manager.InitFirstInstance();
  manager.LoadPlugins();
  manager.InitializePlugins();

  ASSERT_EQ(manager.PluginCount(), 1u) << host.LogText();
  EXPECT_EQ(manager.GetPlugin(0).PluginID, "{29ED78E5-90F0-4361-BB65-DB2266EF5A18}");
  EXPECT_TRUE(manager.GetPlugin(0).Initialized);
  // Without a main window the plug-in adds no menu and opens no frame.
  manager.NotifyMainFormCreated();

  manager.FinalizePlugins();
  manager.DestroyPlugins();
}

}  // namespace
