// The real qxfeed.qx5, loaded the way the host loads plug-ins: its entry,
// its plug-in object, its start-up over an empty store and the failures of
// start-up as error codes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "tests/quote/com/quote_host_fakes.h"
#include "host/un_PluginsManager.h"
#include "platform/os/module.h"
#include "tests/fakes/fake_app_context.h"
#include "tests/fakes/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using quote_com_test::FakeHost;
using quote_com_test::FakeLog;
using quote_com_test::FakeShell;
using qxcom::ComPtr;
using qxtest::TempFolder;

// The plug-in file and the identifier the plug-in reports for itself, also checked through the
// host's manager.
constexpr const char* kPluginFile = QX_FEED_PLUGIN;
constexpr const char* kPluginID = "{E7E1918F-8D3D-4936-A5D9-666633AA06D5}";

// Per-process names of the settings start-up publishes.
constexpr const char* kEnvPath = "3814BFAF-5DF2-457a-824C-109D87FB9485";
// sectionName appends the process id to each of these, so the sections are per process.
constexpr const char* kTempData = "A7FBC86E-05F2-5d2e-3BF8-0E9EE5A10F0D";
constexpr const char* kFixDb = "39F075CF-5510-47d2-B5F3-FC1AFF3D0C85";
constexpr const char* kDbCacheSize = "7ED6707B-FFFD-4937-BBF4-71F54410B487";
constexpr const char* kLogFile = "66e5c010-4d7e-4fa8-87ec-a4a48601627a";

// Every identifier the module's factory answers. For a parent identifier the
// object handed out is one of the derived interface, which is all it answers;
// the calculation object is the exception, answering its parent only.
struct FactoryIid {
  // iid is asked of the factory; answered is the identifier the object handed out responds to.
  const GUID* iid;
  const GUID* answered;
};
// 24 rows, the count the factory table test expects from the module.
const FactoryIid kFactoryIids[] = {
    {&IID_IQuoteEnum, &IID_IQuoteEnum2},
    {&IID_IQuoteEnum2, &IID_IQuoteEnum2},
    {&IID_ICommonSessionFactory, &IID_ICommonSessionFactory},
    {&IID_IStockEnum, &IID_IStockEnum2},
    {&IID_IStockEnum2, &IID_IStockEnum2},
    {&IID_ISectorPackEnum, &IID_ISectorPackEnum},
    {&IID_Iqx2PersonalValueEnum, &IID_Iqx2PersonalValueEnum},
    {&IID_Iqx2HomeworkEnum, &IID_Iqx2HomeworkEnum},
    {&IID_Iqx2CourseEnum, &IID_Iqx2CourseEnum},
    {&IID_Iqx2CostDistributionEnum, &IID_Iqx2CostDistributionEnum2},
    {&IID_Iqx2CostDistributionEnum2, &IID_Iqx2CostDistributionEnum2},
    {&IID_Iqx2CacheEnum, &IID_Iqx2CacheEnum},
    {&IID_Iqx2UpdateClient, &IID_Iqx2UpdateClient},
    {&IID_Iqx2FundEnum, &IID_Iqx2FundEnum},
    {&IID_Iqx2FundStockEnum, &IID_Iqx2FundStockEnum},
    {&IID_Iqx2FundNetValueEnum, &IID_Iqx2FundNetValueEnum},
    {&IID_Iqx2CCTVDataEnum, &IID_Iqx2CCTVDataEnum},
    {&IID_Iqx2UserInfoEnum, &IID_Iqx2UserInfoEnum},
    {&IID_Iqx2StockQuoteObject, &IID_Iqx2StockQuoteObject},
    {&IID_Iqx2IndexCache, &IID_Iqx2IndexCache},
    {&IID_Iqx2IndexFactory, &IID_Iqx2IndexFactory},
    {&IID_Iqx2IndexFactory2, &IID_Iqx2IndexFactory},
    {&IID_Iqx2CacheFactory, &IID_Iqx2CacheFactory},
    {&IID_Iqx2DBUpgrader, &IID_Iqx2DBUpgrader},
};

// The entry is looked up once per process; the static local is initialised on the first call only.
TVKNQueryInterface entry() {
  static const TVKNQueryInterface found = [] {
    qxos::Module module = qxos::Module::load(kPluginFile);
    auto address = reinterpret_cast<TVKNQueryInterface>(module.require("VKNQueryInterface"));
    module.release();
    return address;
  }();
  return found;
}

// Each call adds a reference to the same plug-in object, taken over by the returned pointer.
ComPtr<Iqx2Plugin3> pluginObject() {
  IUnknown* answer = nullptr;
  EXPECT_EQ(entry()(IID_Iqx2Plugin3, &answer), S_OK);
  return ComPtr<Iqx2Plugin3>::attach(static_cast<Iqx2Plugin3*>(answer));
}

// The process id is zero-padded to 16 digits and appended, e.g. pid 4242 gives the name followed
// by 0000000000004242.
std::string sectionName(const char* name) {
  char digits[24];
  std::snprintf(digits, sizeof digits, "%016u", static_cast<unsigned>(::getpid()));
  return name + std::string(digits);
}

// A setting counts as published when its section can be opened.
bool published(const char* name) { return qxcom::openNamedSection(sectionName(name)).has_value(); }

// A call's result paired with the error information it left; code and strings stay empty when none
// was left.
struct Failure {
  HRESULT result = S_OK;
  uint32_t code = 0;
  std::string description;
  std::string source;

  // The description's head names the start-up unit and a line.
  bool fromStartUp() const {
    // For "COMQX2Plugin(123):" the part between prefix and suffix is "123", all digits, so the
    // head qualifies; the size check demands at least one character there.
    const std::string head = description.substr(0, description.find('\n'));
    const std::string prefix = "COMQX2Plugin(", suffix = "):";
    if (head.size() <= prefix.size() + suffix.size() || !head.starts_with(prefix) || !head.ends_with(suffix))
      return false;
    const std::string line = head.substr(prefix.size(), head.size() - prefix.size() - suffix.size());
    return line.find_first_not_of("0123456789") == std::string::npos;
  }
  std::string message() const {
    const auto end = description.find('\n');
    // The message is everything after the first newline, or empty when there is no newline.
    return end == std::string::npos ? std::string() : description.substr(end + 1);
  }
};

// The error information the last failing call left on this thread.
Failure failureOf(HRESULT result) {
  Failure failure;
  failure.result = result;
  // takeErrorInfo gives nothing when the call left no information, and the failure then keeps a
  // zero code and empty strings.
  if (auto details = qxcom::takeErrorInfo()) {
    failure.code = details->helpContext;
    failure.description = qxcom::utf16ToUtf8(details->description);
    failure.source = qxcom::utf16ToUtf8(details->source);
  }
  return failure;
}

// The folders of a program folder's store, as the host names them.
struct Store {
  // Each Store gets its own temporary folder and its own fake host and log, so cases do not share
  // state.
  TempFolder folder;
  ComPtr<FakeHost> host{new FakeHost};
  ComPtr<FakeLog> log{new FakeLog};
  // Sections of settings that something read before start-up.
  std::vector<qxcom::NamedSection> readEarly;

  // The six folders are created and named in the host's settings, and the log is offered, before
  // any Initialize.
  Store() {
    for (const char* name : {"Log", "Data/OnLine", "Data/Env21", "Data/RunIndex", "Data/RunTemp", "User"})
      fs::create_directories(folder / name);
    host->Values = {{"logpath", folder / "Log/"},
                    {"datapath", folder / "Data/OnLine/"},
                    {"envpath", folder / "Data/Env21/"},
                    {"temppath", folder / "Data/RunIndex/"},
                    {"inipath", folder / "User/"},
                    {"tempdata", folder / "Data/RunTemp/"},
                    {"fixdb", "0"},
                    {"dbcachesize", "10485760"}};
    host->offer(IID_IqxLog, log.get());
  }
};

// nm lists the library's defined dynamic symbols; the output must be exactly one line, that line
// being the entry as a text symbol.
TEST(QuotePlugin, ExportsOnlyItsEntry) {
  std::FILE* pipe = ::popen((std::string("nm -D --defined-only ") + kPluginFile).c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string symbols;
  char line[512];
  while (std::fgets(line, sizeof line, pipe)) symbols += line;
  // A non-zero close status means nm itself failed, so the listing is not judged.
  ASSERT_EQ(::pclose(pipe), 0);
  const std::string entryLine = " T VKNQueryInterface\n";
  EXPECT_TRUE(symbols.ends_with(entryLine) && symbols.find('\n') == symbols.size() - 1) << symbols;
}

// Before any plug-in object exists the entry refuses factory identifiers with E_NOTIMPL and leaves
// the output alone.
TEST(QuotePlugin, EntryHandsOutOnePluginObjectAndAnswersNothingBeforeIt) {
  IUnknown* untouched = reinterpret_cast<IUnknown*>(0x1);
  EXPECT_EQ(entry()(IID_IQuoteEnum2, &untouched), E_NOTIMPL);
  EXPECT_EQ(untouched, reinterpret_cast<IUnknown*>(0x1));

  ComPtr<Iqx2Plugin3> first = pluginObject();
  ComPtr<Iqx2Plugin3> second = pluginObject();
  ASSERT_TRUE(first);
  EXPECT_EQ(first.get(), second.get());
  // The count 3 is the two references handed out plus this AddRef; the Release restores it.
  EXPECT_EQ(first->AddRef(), 3u);  // two handed out
  first->Release();

  // The plug-in object answers its two identifiers and IUnknown only.
  EXPECT_TRUE(first.as<Iqx2Plugin2>(IID_Iqx2Plugin2));
  EXPECT_EQ(first.as<IUnknown>(IID_IUnknown).get(), static_cast<IUnknown*>(first.get()));
  EXPECT_FALSE(first.as<IDispatch>(IID_IDispatch));
  EXPECT_FALSE(first.as<ISupportErrorInfo>(IID_ISupportErrorInfo));

  const char* text = nullptr;
  EXPECT_EQ(first->GetPluginID(&text), S_OK);
  EXPECT_STREQ(text, kPluginID);
  EXPECT_EQ(first->GetPluginCaption(&text), S_OK);
  EXPECT_STREQ(text, "数据层");
  uint32_t count = 0;
  EXPECT_EQ(first->GetTypeInfoCount(nullptr), E_POINTER);
  EXPECT_EQ(first->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  void* info = reinterpret_cast<void*>(0x1);
  // Asking for the type information fails with TYPE_E_LIBNOTREGISTERED and nulls the output.
  EXPECT_EQ(first->GetTypeInfo(0, 0, &info), TYPE_E_LIBNOTREGISTERED);
  EXPECT_EQ(info, nullptr);
  // Finalize and AllPluginsInitialized succeed even though Initialize was never called.
  EXPECT_EQ(first->Finalize(), S_OK);
  EXPECT_EQ(first->AllPluginsInitialized(), S_OK);

  // Identifiers outside the factory, the plug-in's own base ones included.
  for (const GUID* iid : {&IID_IUnknown, &IID_IDispatch, &IID_Iqx2Plugin2, &IID_IqxLog}) {
    untouched = reinterpret_cast<IUnknown*>(0x1);
    EXPECT_EQ(entry()(*iid, &untouched), E_FAIL) << qxcom::formatGuid(*iid);
    EXPECT_EQ(untouched, reinterpret_cast<IUnknown*>(0x1));
  }

  // Once the last reference is gone the module starts from nothing again.
  first.reset();
  second.reset();
  EXPECT_EQ(entry()(IID_IQuoteEnum2, &untouched), E_NOTIMPL);
}

// The fake application context does not answer what Initialize asks of it, so start-up stops with
// E_NOINTERFACE before publishing the envpath setting.
TEST(QuotePlugin, InitializeNeedsTheModulesViewOfTheContext) {
  ComPtr<Iqx2Plugin3> plugin = pluginObject();
  ComPtr<qxfake::TFakeAppContext> context(new qxfake::TFakeAppContext);
  EXPECT_EQ(plugin->Initialize(context.get()), E_NOINTERFACE);
  EXPECT_FALSE(published(kEnvPath));
}

// MainFormCreated passes a level to the shell offered by the host: nothing without a shell, 208
// with one, and the shell's own result is handed back.
TEST(QuotePlugin, MainFormCreatedReportsTheReadyLevel) {
  Store store;
  ComPtr<Iqx2Plugin3> plugin = pluginObject();
  ASSERT_EQ(plugin->Initialize(store.host.get()), S_OK);

  EXPECT_EQ(plugin->MainFormCreated(), S_OK);  // no main window yet: nothing to tell

  ComPtr<FakeShell> shell(new FakeShell);
  store.host->offer(IID_Iqxshell, shell.get());
  EXPECT_EQ(plugin->MainFormCreated(), S_OK);
  EXPECT_EQ(shell->Levels, std::vector<int32_t>{208});

  shell->Answer = E_ACCESSDENIED;
  EXPECT_EQ(plugin->MainFormCreated(), E_ACCESSDENIED);

  // Whatever the shell throws stays inside the module.
  shell->Throws = true;
  // A throwing shell yields E_UNEXPECTED with code 0 and a description from the start-up unit
  // carrying a generic message.
  const Failure failure = failureOf(plugin->MainFormCreated());
  EXPECT_EQ(failure.result, E_UNEXPECTED);
  EXPECT_EQ(failure.code, 0u);
  EXPECT_TRUE(failure.fromStartUp()) << failure.description;
  EXPECT_EQ(failure.message(), "未知错误");
}

TEST(QuotePlugin, StartUpFailuresAreReportedAsErrorCodes) {
  // A 5001-byte path: the message built from it runs past 4095 bytes and is expected cut to its
  // first 4095 bytes.
  const std::string tooLong = "/" + std::string(5000, 'x');
  const std::string tooLongMessage = "设置的值太长（最多4095字节）：" + tooLong;
  // Each case prepares a store, then checks the error code, the message and which settings
  // start-up had published when it stopped.
  struct Case {
    const char* name;
    std::function<void(Store&)> prepare;  // runs before Initialize
    uint32_t code;
    std::string message;  // after "COMQX2Plugin(line):\n", cut to 4095 bytes
    std::vector<const char*> publishedAfter, notPublishedAfter;
  };
  // The published lists show start-up's order: envpath, then tempdata and the log file, then
  // fixdb, then dbcachesize. A section created early stops start-up at that setting, and a section
  // the test created itself appears in neither list.
  const Case cases[] = {
      {"envpath read before start-up",
       [](Store& store) { store.readEarly.push_back(qxcom::createNamedSection(sectionName(kEnvPath), 4096)); },
       0x0D000001,
       "envpath设置的时机过晚",
       {},
       {kTempData, kLogFile, kFixDb, kDbCacheSize}},
      {"fixdb read before start-up",
       [](Store& store) { store.readEarly.push_back(qxcom::createNamedSection(sectionName(kFixDb), 4)); },
       0x0D000001,
       "fixdb设置的时机过晚",
       {kEnvPath, kTempData, kLogFile},
       {kDbCacheSize}},
      {"envpath is a file",
       [](Store& store) {
         // The envpath setting names a plain file, so every setting is published before the
         // environment fails to open.
         qxtest::writeFile(store.folder / "env-file", "not a folder");
         store.host->Values["envpath"] = store.folder / "env-file";
       },
       0x0D000000,
       "无法打开环境",
       {kEnvPath, kTempData, kLogFile, kFixDb, kDbCacheSize},
       {}},
      {"envpath longer than a path",
       [&](Store& store) { store.host->Values["envpath"] = tooLong; },
       0x0E000000,
       tooLongMessage.substr(0, 4095),
       {},
       {kEnvPath, kTempData}},
  };
  // A fresh store per case; its early sections and the plug-in object are released at the end of
  // the iteration, so the next case starts with nothing published.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Store store;
    c.prepare(store);
    ComPtr<Iqx2Plugin3> plugin = pluginObject();
    const Failure failure = failureOf(plugin->Initialize(store.host.get()));
    EXPECT_EQ(failure.result, E_FAIL);
    EXPECT_EQ(failure.code, c.code);
    EXPECT_TRUE(failure.fromStartUp()) << failure.description;
    EXPECT_EQ(failure.message(), c.message);
    // The error source carries the same text as the description.
    EXPECT_EQ(failure.source, failure.description);
    for (const char* name : c.publishedAfter) EXPECT_TRUE(published(name)) << name;
    for (const char* name : c.notPublishedAfter) EXPECT_FALSE(published(name)) << name;
  }
}

// Start-up over empty folders creates the lock file and both database files.
TEST(QuotePlugin, StartsOverAnEmptyStoreAndRefusesASecondStartUp) {
  Store store;
  {
    ComPtr<Iqx2Plugin3> plugin = pluginObject();
    ASSERT_EQ(plugin->Initialize(store.host.get()), S_OK);
    EXPECT_TRUE(fs::exists(store.folder / "Data/Env21/qxfeed.lock"));
    EXPECT_TRUE(fs::exists(store.folder / "Data/OnLine/fdata211.qxdb"));
    EXPECT_TRUE(fs::exists(store.folder / "User/qx21.qxdb"));

    // A second start-up finds its own envpath setting already published and fails with the same
    // code and message as a setting read early.
    const Failure failure = failureOf(plugin->Initialize(store.host.get()));
    EXPECT_EQ(failure.result, E_FAIL);
    EXPECT_EQ(failure.code, 0x0D000001u);
    EXPECT_TRUE(failure.fromStartUp()) << failure.description;
    EXPECT_EQ(failure.message(), "envpath设置的时机过晚");

    // The first start-up stays in force: its factory still answers.
    IUnknown* answer = nullptr;
    // Any answer other than E_FAIL shows the factory still works; an object handed out is released
    // at once.
    EXPECT_NE(entry()(IID_IQuoteEnum2, &answer), E_FAIL);
    if (answer) answer->Release();
  }
  // Leaving the block releases the plug-in: it logs its destruction and withdraws all five
  // settings.
  EXPECT_EQ(store.log->Lines.back(), "qxfeed.qx5 Destroied");
  for (const char* name : {kEnvPath, kTempData, kLogFile, kFixDb, kDbCacheSize}) EXPECT_FALSE(published(name)) << name;

  // The environment was closed cleanly: the outside tools read it.
  const std::string env = store.folder / "Data/Env21";
  // db5.3_stat reads the environment and db5.3_dump -l must list a database named exactly xindex
  // in the data file.
  EXPECT_EQ(std::system(("db5.3_stat -e -h '" + env + "' >/dev/null").c_str()), 0);
  EXPECT_EQ(
      std::system(("db5.3_dump -l '" + store.folder / "Data/OnLine/fdata211.qxdb" + "' | grep -qx xindex").c_str()), 0);
}

// The host's plug-in manager over a program folder whose qx50bin holds the
// quote module: it binds it, initialises it, finds its services by
// identifier, and releases it.
TEST(QuotePlugin, TheHostLoadsItFromItsProgramFolder) {
  // The program folder string is used as a prefix, with the module linked into its qx50bin folder
  // as the host expects it.
  TempFolder folder;
  const std::string program = folder.path();
  fs::create_directories(program + "qx50bin");
  fs::create_symlink(kPluginFile, program + "qx50bin/qxfeed.qx5");
  // The host's log writes to vkn.Log, read after the manager is gone; the log factory is given a
  // lambda returning an empty string.
  ComPtr<qxhost::TqxLog> log(new qxhost::TqxLog(program + "vkn.Log"));
  ComPtr<qxhost::Tqx2LogFactoryImpl> factory(new qxhost::Tqx2LogFactoryImpl([] { return std::string(); }));
  ComPtr<qxhost::TqxHostInfo> info(new qxhost::TqxHostInfo);
  {
    // The manager's calls run in this order: first-instance set-up, loading, initialising, and
    // finalising then destroying at the end of the block.
    qxhost::Tqx50PluginsManager manager(program, *log, *factory, *info, {});
    manager.InitFirstInstance();
    manager.LoadPlugins();
    manager.InitializePlugins();
    ASSERT_EQ(manager.PluginCount(), 1u);
    EXPECT_EQ(manager.GetPlugin(0).PluginID, kPluginID);
    EXPECT_TRUE(manager.GetPlugin(0).Initialized);
    EXPECT_TRUE(fs::exists(program + "Data/Env21/qxfeed.lock"));

    for (const FactoryIid& row : kFactoryIids) {
      SCOPED_TRACE(qxcom::formatGuid(*row.iid));
      // Each is found.
      IUnknown* direct = nullptr;
      // Each identifier is asked through the plug-in's entry directly and then through the
      // manager's service look-up.
      const HRESULT answer = manager.GetPlugin(0).Entry(*row.iid, &direct);
      EXPECT_EQ(answer, S_OK);
      ComPtr<IUnknown> first = ComPtr<IUnknown>::attach(direct);
      ComPtr<IUnknown> found = manager.FindService(*row.iid);
      // The manager finds a service exactly when the entry answers it with S_OK.
      EXPECT_EQ(static_cast<bool>(found), answer == S_OK);
      if (!found) continue;
      EXPECT_NE(found.get(), first.get());  // a new object per request
      EXPECT_TRUE(found.as<IUnknown>(*row.answered));
      // A parent identifier is not answered by the object made for it; only rows whose two
      // identifiers match answer their own.
      EXPECT_EQ(static_cast<bool>(found.as<IUnknown>(*row.iid)), row.iid == row.answered);
      EXPECT_FALSE(found.as<IDispatch>(IID_IDispatch));
      EXPECT_FALSE(found.as<ISupportErrorInfo>(IID_ISupportErrorInfo));
    }
    manager.FinalizePlugins();
    manager.DestroyPlugins();
  }
  // The manager's log must hold the plug-in's destruction line after a closing bracket, and the
  // envpath setting must be withdrawn.
  const std::string text = qxtest::readFile(program + "vkn.Log");
  EXPECT_NE(text.find("】qxfeed.qx5 Destroied"), std::string::npos) << text;
  EXPECT_FALSE(published(kEnvPath));
}

}  // namespace
