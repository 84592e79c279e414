// Two view plug-ins built on qxPublic with qx_view_plugin, bound and driven by
// the host's plug-in manager in this process: each exports only its entry,
// answers with its own plug-in object and record, finds the other's service
// through the host, and logs its object's end at shut-down.
#include "host/un_PluginsManager.h"
#include "tests/host/plugins/test_probe.h"
#include "tests/fakes/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using qxcom::ComPtr;
using qxtest::ITestProbe;
using qxtest::probeIid;

const char* const kToys[] = {"qxpublic_toy_a.qx5", "qxpublic_toy_b.qx5"};

std::string exportedSymbols(const std::string& file) {
  std::FILE* pipe = ::popen(("nm -D --defined-only " + file).c_str(), "r");
  std::string symbols;
  char line[512];
  while (pipe && std::fgets(line, sizeof line, pipe)) symbols += line;
  if (pipe) ::pclose(pipe);
  return symbols;
}

TEST(ViewPlugins, ExportOnlyTheirEntry) {
  for (const char* toy : kToys) {
    const std::string symbols = exportedSymbols(std::string(QXPUBLIC_TOY_DIR) + "/" + toy);
    EXPECT_TRUE(symbols.ends_with(" T VKNQueryInterface\n") && symbols.find('\n') == symbols.size() - 1) << toy << ":\n"
                                                                                                         << symbols;
  }
}

TEST(ViewPlugins, EachHasItsOwnPluginObjectInTheHost) {
  qxtest::TempFolder folder;
  fs::create_directories(folder / "qx50bin");
  for (const char* toy : kToys)
    fs::create_symlink(std::string(QXPUBLIC_TOY_DIR) + "/" + toy, folder / ("qx50bin/" + std::string(toy)));
  // The shared libraries the plug-ins find beside them, as in the program folder.
  for (const char* library : {QX2BASE_LIBRARY, QXUI_LIBRARY})
    fs::create_symlink(library, folder / ("qx50bin/" + fs::path(library).filename().string()));
  ComPtr<qxhost::TqxLog> log(new qxhost::TqxLog(folder / "vkn.Log"));
  ComPtr<qxhost::Tqx2LogFactoryImpl> factory(new qxhost::Tqx2LogFactoryImpl([] { return std::string(); }));
  ComPtr<qxhost::TqxHostInfo> info(new qxhost::TqxHostInfo);
  qxhost::Tqx50PluginsManager manager(folder.path(), *log, *factory, *info, {});
  manager.InitFirstInstance();
  manager.LoadPlugins();
  manager.InitializePlugins();

  ASSERT_EQ(manager.PluginCount(), 2u) << qxtest::readFile(folder / "vkn.Log");
  EXPECT_EQ(manager.GetPlugin(0).PluginID, "{7A1B0001-0000-4000-8000-0000000000AA}");  // bound as Iqx2Plugin3
  EXPECT_FALSE(manager.GetPlugin(1).Plugin3);                                          // no identifier
  EXPECT_TRUE(manager.GetPlugin(1).Plugin2);
  EXPECT_TRUE(manager.GetPlugin(0).Initialized && manager.GetPlugin(1).Initialized);

  // Each answers from its own record and with its own plug-in object.
  EXPECT_NE(static_cast<IUnknown*>(manager.GetPlugin(0).Plugin2.get()),
            static_cast<IUnknown*>(manager.GetPlugin(1).Plugin2.get()));
  for (const auto& [letter, caption] : {std::pair{'a', "甲"}, {'b', "乙"}}) {
    const auto probe = manager.FindService<ITestProbe>(probeIid(letter));
    ASSERT_TRUE(probe) << letter;
    const char* name = nullptr;
    probe->Name(&name);
    EXPECT_STREQ(name, caption);
  }

  manager.NotifyMainFormCreated();
  manager.FinalizePlugins();
  manager.DestroyPlugins();
  const std::string text = qxtest::readFile(folder / "vkn.Log");
  for (const char* line : {"】甲：找到乙\r\n", "】乙：找到甲\r\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  for (const char* toy : kToys) {
    const std::string end = "】" + (folder / "qx50bin/") + toy + "'s PluginMain destroied\r\n";
    EXPECT_NE(text.find(end), std::string::npos) << end << "\n" << text;
  }
}

}  // namespace
