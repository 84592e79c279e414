/*
 * Drives one Tqx50PluginsManager over a temporary program folder of test plug-ins and checks what
 * it does through its log, its service lookups, its hook chain and its shut-down. The PluginLife
 * tests share one manager built once in SetUpTestSuite, which has already run InitFirstInstance,
 * LoadPlugins and InitializePlugins. The shut-down test runs the remaining life-cycle steps, so it
 * is declared last. The later suites each build their own manager to test how the temporary-data
 * folder is cleared and when the user folder is copied.
 */
#include "host/un_PluginsManager.h"
#include "tests/fakes/temp_folder.h"
#include "tests/host/plugins/test_probe.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using qxcom::ComPtr;
using qxhost::Tqx50PluginsManager;
using qxtest::readFile;
using qxtest::TempFolder;

// One program folder with the test plug-ins, driven through its whole life
// once: the plug-in objects live as long as this process, like in the host.
class PluginLife : public ::testing::Test {
 protected:
  // Besides the six linked plug-ins, the folder holds a .qx5 file that is not a library, a folder
  // named like a plug-in and a .txt file, so the loader meets each kind of entry it must reject or
  // skip.
  static void SetUpTestSuite() {
    folder = new TempFolder;
    const std::string bin = *folder / "qx50bin";
    fs::create_directories(bin);
    // By the expectations below, b_dup and g_noentry are tried but not bound, and g_noentry is not
    // reported as a load failure.
    for (const char* name : {"a_first", "b_dup", "C_plain", "d_initfails", "f_release_throws", "g_noentry"})
      fs::create_symlink(std::string(QX_TEST_PLUGIN_DIR) + "/" + name + ".qx5", bin + "/" + name + ".qx5");
    // Only this entry yields a "加载模块失败" line with an error message; the y.qx5 folder gets no load
    // line at all.
    qxtest::writeFile(bin + "/x.qx5", "not a library");
    fs::create_directories(bin + "/y.qx5");
    qxtest::writeFile(bin + "/readme.txt", "ignored");
    // Each object is kept behind a static pointer so it lives across every test of the suite; the
    // manager takes them by reference, so they must outlive it.
    log = new ComPtr<qxhost::TqxLog>(new qxhost::TqxLog(*folder / "vkn.Log"));
    factory = new ComPtr<qxhost::Tqx2LogFactoryImpl>(new qxhost::Tqx2LogFactoryImpl([] { return std::string(); }));
    info = new ComPtr<qxhost::TqxHostInfo>(new qxhost::TqxHostInfo);
    manager = new Tqx50PluginsManager(folder->path(), **log, **factory, **info, {});
    manager->InitFirstInstance();
    manager->LoadPlugins();
    manager->InitializePlugins();
  }
  // The manager goes first because it holds references to the log, factory and host info deleted
  // after it.
  static void TearDownTestSuite() {
    delete manager;
    delete info;
    delete factory;
    delete log;
    delete folder;
  }

  static std::string logText() { return readFile(*folder / "vkn.Log"); }
  // With an empty name this gives the qx50bin folder path, which replaces '@' in the expected
  // lines.
  static std::string path(const char* name) { return *folder / ("qx50bin/" + std::string(name)); }
  // The log position of a line ending with `text`; npos when there is none.
  static std::size_t lineAt(const std::string& text) { return logText().find("】" + text + "\r\n"); }

  static inline TempFolder* folder;
  static inline ComPtr<qxhost::TqxLog>* log;
  static inline ComPtr<qxhost::Tqx2LogFactoryImpl>* factory;
  static inline ComPtr<qxhost::TqxHostInfo>* info;
  static inline Tqx50PluginsManager* manager;
};

// C_plain sorts between a_first and d_initfails despite its capital, which shows the order ignores
// case; b_dup and g_noentry are absent because they were not bound.
TEST_F(PluginLife, LoadsInCaseInsensitiveNameOrderAndBindsOnlyPlugins) {
  std::vector<std::string> loaded;
  for (std::size_t i = 0; i < manager->PluginCount(); ++i) loaded.push_back(manager->GetPlugin(i).ModuleName);
  EXPECT_EQ(loaded,
            (std::vector<std::string>{"a_first.qx5", "C_plain.qx5", "d_initfails.qx5", "f_release_throws.qx5"}));
  EXPECT_EQ(manager->IndexOfPluginID("{aaaaaaaa-0000-0000-0000-000000000001}"), 0);
  EXPECT_EQ(manager->GetPlugin(0).FileVersion, "5.0.0.225");

  // lineAt needs the text to end a line, so "...", present without "成功", shows the load line is
  // written before its outcome and nothing is appended when binding fails.
  const struct {
    const char* line;
    bool present;
  } lines[] = {
      {"加载 @a_first.qx5，5.0.0.225...成功", true},
      {"加载 @b_dup.qx5，5.0.0.225...", true},  // the duplicate id: tried, not bound, no line of its own
      {"加载 @b_dup.qx5，5.0.0.225...成功", false},
      {"加载 @C_plain.qx5，5.0.0.225...成功", true},
      {"加载 @g_noentry.qx5，5.0.0.225...", true},
      {"加载 @g_noentry.qx5，5.0.0.225...成功", false},
      {"加载 @x.qx5，0.0.0.0...", true},
      {"加载 @y.qx5，0.0.0.0...", false},
  };
  for (const auto& l : lines) {
    std::string line = l.line;
    line.replace(line.find('@'), 1, path(""));
    EXPECT_EQ(lineAt(line) != std::string::npos, l.present) << line;
  }
  const std::string text = logText();
  EXPECT_NE(text.find("】加载模块失败，文件名称：" + path("x.qx5") + ", 错误信息："), std::string::npos);
  EXPECT_EQ(text.find("加载模块失败，文件名称：" + path("g_noentry.qx5")), std::string::npos);
  // Neither directory name may appear anywhere in the log, while the directories below must exist
  // after InitFirstInstance.
  for (const char* name : {"数据目录", "临时目录"}) EXPECT_EQ(text.find(name), std::string::npos) << name;
  EXPECT_TRUE(fs::is_directory(*folder / "Data/OnLine") && fs::is_directory(*folder / "Data/Env21") &&
              fs::is_directory(*folder / "User") && fs::is_directory(*folder / "Data/RunIndex") &&
              fs::is_directory(*folder / "Data/RunTemp") && fs::is_directory(*folder / "Log"));
}

// Each plug-in probes letters a, c, d and f; a_first finds only itself, C_plain finds a and c,
// d_initfails finds a, c and d, so a lookup reaches the plug-ins before the caller and the caller
// itself.
TEST_F(PluginLife, InitialisesInOrderAndLookupsReachOnlyEarlierAndSelf) {
  ASSERT_NE(lineAt("插件 a_first：Initialize"), std::string::npos);
  EXPECT_LT(lineAt("初始化插件：a_first.qx5"), lineAt("插件 a_first：Initialize"));
  EXPECT_NE(lineAt("插件 a_first：查找 a=1 c=0 d=0 f=0"), std::string::npos);
  EXPECT_NE(lineAt("插件 C_plain：查找 a=1 c=1 d=0 f=0"), std::string::npos);
  EXPECT_NE(lineAt("插件 d_initfails：查找 a=1 c=1 d=1 f=0"), std::string::npos);
  const std::string failed = "组件初始化失败：" + path("d_initfails.qx5") + "。错误信息：初始化被拒绝";
  EXPECT_NE(logText().find("  0】" + failed), std::string::npos);
  // Index 2 is d_initfails in load order, whose Initialize raised "初始化被拒绝".
  EXPECT_FALSE(manager->GetPlugin(2).Initialized);
  EXPECT_TRUE(manager->GetPlugin(1).Initialized);

  const std::size_t notified = lineAt("通知所有插件初始化已经完毕");
  ASSERT_NE(notified, std::string::npos);
  // Even d_initfails, whose Initialize failed, hears AllPluginsInitialized, and every one hears it
  // after the host's notice line.
  for (const char* name : {"a_first", "C_plain", "d_initfails", "f_release_throws"}) {
    const std::size_t heard = lineAt(std::string("插件 ") + name + "：AllPluginsInitialized");
    EXPECT_NE(heard, std::string::npos) << name;
    EXPECT_GT(heard, notified) << name;
  }
  // The module list is written after the notice, and it names each module with its file.
  const std::size_t listed = logText().find("已加载模块信息----------------------------");
  EXPECT_NE(listed, std::string::npos);
  EXPECT_GT(listed, notified);
  EXPECT_NE(logText().find("，名称：a_first.qx5，文件："), std::string::npos);
}

TEST_F(PluginLife, ServiceLookup) {
  // The host's own services come first, whoever else answers them.
  EXPECT_EQ(manager->FindService(IID_IqxLog).get(), static_cast<IUnknown*>(log->get()));
  EXPECT_TRUE(manager->FindService(IID_Iqx2CurrentUser));
  EXPECT_TRUE(manager->FindService(IID_IqxHostInfo));
  // A plug-in whose Initialize failed is never asked.
  EXPECT_FALSE(manager->FindService(qxtest::probeIid('d')));
  // A raising entry is logged and the next plug-in answers.
  auto fallback = manager->FindService(qxtest::IID_TestFallback).as<qxtest::ITestProbe>(qxtest::probeIid('c'));
  ASSERT_TRUE(fallback);
  const char* name = nullptr;
  fallback->Name(&name);
  EXPECT_STREQ(name, "C_plain");
  EXPECT_NE(lineAt("内部错误：a_first.qx5.vknQueryInterface出现未捕获得例外：入口出错"), std::string::npos);
  // Nobody answers: success, not found, null.
  IUnknown* object = reinterpret_cast<IUnknown*>(1);
  VARIANT_BOOL found = VARIANT_TRUE;
  EXPECT_EQ(manager->QueryService(qxtest::probeIid('z'), &object, &found), S_OK);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(found, VARIANT_FALSE);
  // The quote module's view answers the same way, and QueryInterface gives it.
  ComPtr<IAppContext> narrow;
  ASSERT_EQ(manager->QueryInterface(IID_IAppContext, narrow.putVoid()), S_OK);
  ComPtr<IUnknown> probe;
  EXPECT_EQ(narrow->QueryService(qxtest::probeIid('c'), probe.put()), S_OK);
  EXPECT_TRUE(probe);
}

// Counts its calls, always overwrites WParam with its own value and sets Handled only when built
// to handle.
struct Hook final : qxcom::RefCounted<Hook, Iqx2AppHook> {
  static constexpr qxcom::InterfaceEntry<Hook> interfaceTable[] = {
      qxcom::interfaceEntry<Hook, Iqx2AppHook>(IID_Iqx2AppHook)};
  Hook(bool handles, int32_t newWParam) : handles(handles), newWParam(newWParam) {}
  bool handles;
  int32_t newWParam;
  int calls = 0;
  HRESULT ProcessMessage(Tqx2AppMessage* Msg, VARIANT_BOOL* Handled) override {
    ++calls;
    Msg->WParam = newWParam;
    if (handles) *Handled = VARIANT_TRUE;
    return S_OK;
  }
};

TEST_F(PluginLife, HookChain) {
  ComPtr<Hook> first(new Hook(false, 1)), second(new Hook(true, 2)), third(new Hook(true, 3));
  // first is added twice; its single call below shows a repeated hook is kept once, giving the
  // chain first, second, third.
  for (Hook* hook : {first.get(), second.get(), first.get(), third.get()}) manager->AddHook(hook);
  Tqx2AppMessage message{};
  message.Message = 0x0204;
  EXPECT_TRUE(manager->AppMessage(message));
  EXPECT_EQ(first->calls, 1);  // registered once
  EXPECT_EQ(second->calls, 1);
  EXPECT_EQ(third->calls, 0);  // the chain stopped at the first that handled it
  // first wrote 1 and second then wrote 2 and stopped the chain, so third never ran.
  EXPECT_EQ(message.WParam, 2);
  EXPECT_EQ(manager->RemoveHook(second.get()), S_OK);
  // Removing a hook that is no longer registered still returns S_OK.
  EXPECT_EQ(manager->RemoveHook(second.get()), S_OK);
  EXPECT_TRUE(manager->AppMessage(message));
  // The chain is now first then third: first writes 1, third writes 3 and handles it.
  EXPECT_EQ(message.WParam, 3);
  manager->ReleaseHooks();
  // With no hooks left nothing handles the message, so AppMessage reports false.
  EXPECT_FALSE(manager->AppMessage(message));
}

// The application config is one object for every call, while each GetUserConfig call gives a new
// object even for the same name.
TEST_F(PluginLife, ConfigFactoryAnswersOneAppConfig) {
  ComPtr<Iqx2Config> first, second, user1, user2;
  manager->Get_AppConfig(first.put());
  manager->Get_AppConfig(second.put());
  EXPECT_EQ(first.get(), second.get());
  manager->GetUserConfig(qxcom::WideString(u"Views").get(), user1.put());
  manager->GetUserConfig(qxcom::WideString(u"Views").get(), user2.put());
  EXPECT_NE(user1.get(), user2.get());
}

// TerminateOnExit is false until DestroyPlugins meets f_release_throws, whose last Release raises
// "释放出错"; the warning line and the flag then show the raise was caught and recorded.
TEST_F(PluginLife, ShutDownReachesOnlyInitialisedPluginsAndARaisingReleaseEndsTheProcess) {
  manager->NotifyMainFormCreated();
  manager->ReleaseHooks();
  manager->ReleaseAppConfig();
  manager->FinalizePlugins();
  manager->ReleaseCurrentUser();
  manager->ReleaseAppValues();
  EXPECT_FALSE(manager->TerminateOnExit());
  manager->DestroyPlugins();
  for (const char* name : {"a_first", "C_plain"}) {
    EXPECT_NE(lineAt(std::string("插件 ") + name + "：MainFormCreated"), std::string::npos) << name;
    EXPECT_NE(lineAt(std::string("插件 ") + name + "：Finalize"), std::string::npos) << name;
  }
  // Only a_first and C_plain are expected to hear MainFormCreated and Finalize; d_initfails and
  // f_release_throws hear neither.
  for (const char* name : {"d_initfails", "f_release_throws"}) {
    EXPECT_EQ(lineAt(std::string("插件 ") + name + "：MainFormCreated"), std::string::npos) << name;
    EXPECT_EQ(lineAt(std::string("插件 ") + name + "：Finalize"), std::string::npos) << name;
  }
  EXPECT_NE(lineAt("警告，模块f_release_throws.qx5终止化出错：释放出错"), std::string::npos);
  EXPECT_TRUE(manager->TerminateOnExit());
  EXPECT_FALSE(fs::exists(*folder / "Data/RunTemp"));
}

// ---------------------------------------------------------------------------
// The temporary-data folder at start and end, and the user folder copy.

struct TempDataCase {
  // An empty value writes no qxhost.ini, so the default Data/RunTemp/ folder is the target.
  std::string tempData;  // TEMPDATA in [config]; "@" stands for the program folder
  bool deleted;
};

class TempData : public ::testing::TestWithParam<TempDataCase> {};

TEST_P(TempData, OnlyTheRealRunTempFolderIsDeleted) {
  TempFolder folder;
  std::string setting = GetParam().tempData;
  if (!setting.empty()) {
    setting.replace(setting.find('@'), 1, folder.path());
    qxtest::writeFile(folder / "qxhost.ini", "[config]\nTEMPDATA=" + setting + "\n");
  }
  // A file is placed in the target before the manager starts, so deletion at start and at
  // ReleaseAppValues can both be seen.
  const std::string target = setting.empty() ? folder / "Data/RunTemp/" : setting;
  qxtest::writeFile(target + "/keep.txt", "x");
  qxtest::writeFile(folder / "Data/keep.txt", "data");
  ComPtr<qxhost::TqxLog> log(new qxhost::TqxLog(folder / "vkn.Log"));
  ComPtr<qxhost::Tqx2LogFactoryImpl> factory(new qxhost::Tqx2LogFactoryImpl([] { return std::string(); }));
  ComPtr<qxhost::TqxHostInfo> info(new qxhost::TqxHostInfo);
  {
    Tqx50PluginsManager manager(folder.path(), *log, *factory, *info, {});
    manager.InitFirstInstance();
    EXPECT_EQ(!fs::exists(target + "/keep.txt"), GetParam().deleted) << target;
    // The file is written again so the second check covers the clearing done by ReleaseAppValues
    // on its own.
    qxtest::writeFile(target + "/keep.txt", "x");
    manager.ReleaseAppValues();
    EXPECT_EQ(!fs::exists(target + "/keep.txt"), GetParam().deleted) << target;
  }
  // Data/keep.txt must survive every case, including the settings that resolve to the program
  // folder.
  EXPECT_TRUE(fs::exists(folder / "Data/keep.txt"));
}

// "@data/runtemp/" differs from the default only in case and is still cleared.
// "@Data/RunTemp/../.." resolves to the program folder, and so does "@Data/RunTemp/x/../../.."
// (x/.. back to RunTemp, then Data, then the program folder), so neither is cleared.
INSTANTIATE_TEST_SUITE_P(Settings, TempData,
                         ::testing::Values(TempDataCase{"", true}, TempDataCase{"@data/runtemp/", true},
                                           TempDataCase{"@Temp", false}, TempDataCase{"@Data/RunTemp/../..", false},
                                           TempDataCase{"@Data/RunTemp/x/../../..", false}));

TEST(TempDataLink, ALinkNamedRunTempIsNotFollowed) {
  TempFolder folder, elsewhere;
  qxtest::writeFile(elsewhere / "precious.txt", "x");
  fs::create_directories(folder / "Data");
  // Data/RunTemp is a link to another folder; the file there must survive both InitFirstInstance
  // and ReleaseAppValues.
  fs::create_directory_symlink(elsewhere.path(), folder / "Data/RunTemp");
  ComPtr<qxhost::TqxLog> log(new qxhost::TqxLog(folder / "vkn.Log"));
  ComPtr<qxhost::Tqx2LogFactoryImpl> factory(new qxhost::Tqx2LogFactoryImpl([] { return std::string(); }));
  ComPtr<qxhost::TqxHostInfo> info(new qxhost::TqxHostInfo);
  Tqx50PluginsManager manager(folder.path(), *log, *factory, *info, {});
  manager.InitFirstInstance();
  manager.ReleaseAppValues();
  EXPECT_TRUE(fs::exists(elsewhere / "precious.txt"));
}

TEST(UserFolder, CopiedFromDataUserOnlyWhenMissing) {
  // Each pass uses a fresh folder: without a User folder the guest settings are copied from
  // Data/User, and with one they are not.
  for (bool userExists : {false, true}) {
    TempFolder folder;
    qxtest::writeFile(folder / "Data/User/VKNGUEST/settings.ini", "from data");
    if (userExists) qxtest::writeFile(folder / "User/mine.ini", "mine");
    ComPtr<qxhost::TqxLog> log(new qxhost::TqxLog(folder / "vkn.Log"));
    ComPtr<qxhost::Tqx2LogFactoryImpl> factory(new qxhost::Tqx2LogFactoryImpl([] { return std::string(); }));
    ComPtr<qxhost::TqxHostInfo> info(new qxhost::TqxHostInfo);
    Tqx50PluginsManager manager(folder.path(), *log, *factory, *info, {});
    manager.InitFirstInstance();
    EXPECT_EQ(fs::exists(folder / "User/VKNGUEST/settings.ini"), !userExists);
  }
}

}  // namespace
