/*
 * Loads the *.qx5 modules of qx50bin, binds each through its VKNQueryInterface entry, and drives
 * them through initialisation, notifications, finalisation and unloading, keeping them in plugins_
 * in load order. The same object is the context handed to plug-ins. Its values live in appValues_,
 * which exists only after InitFirstInstance. Its service lookup answers the host's own objects
 * first and then asks each initialised plug-in's entry. Per-plug-in failures are logged and
 * skipped; a release that raises sets terminateOnExit_.
 */
#include "host/un_PluginsManager.h"

#include "host/un_Config.h"
#include "host/un_HostText.h"
#include "host/un_IniFile.h"
#include "platform/os/files.h"
#include "platform/os/paths.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

namespace qxhost {

namespace {

std::string utf8(std::u16string_view text) { return qxcom::utf16ToUtf8(text); }
std::u16string utf16(std::string_view text) { return qxcom::utf8ToUtf16(text); }

std::string messageOf(const std::exception& error) { return error.what(); }

// The *.qx5 files of a folder (not folders), sorted by name without regard to
// case: directory order is not stable here.
std::vector<std::string> pluginFiles(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    // The suffix test ignores case, so "Tool.QX5" is taken; names shorter than the suffix are
    // skipped.
    if (name.size() < 4 || lowerAscii(std::string_view(name).substr(name.size() - 4)) != ".qx5") continue;
    struct stat info {};
    if (::stat(qxos::joinPath(folder, name).c_str(), &info) != 0 || S_ISDIR(info.st_mode)) continue;
    names.push_back(name);
  }
  ::closedir(dir);
  // Names that differ only in case fall back to byte order, so "A.qx5" comes before "a.qx5" and
  // the order stays total.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const std::string la = lowerAscii(a), lb = lowerAscii(b);
    return la != lb ? la < lb : a < b;
  });
  return names;
}

}  // namespace

// Only references are stored, so the log, the log factory and the host information must outlive
// the manager.
Tqx50PluginsManager::Tqx50PluginsManager(std::string programFolder, TqxLog& log, Tqx2LogFactoryImpl& logFactory,
                                         TqxHostInfo& hostInfo, THostWindowing windowing)
    : programFolder_(std::move(programFolder)),
      log_(log),
      logFactory_(logFactory),
      hostInfo_(hostInfo),
      windowing_(std::move(windowing)) {}

// Hooks, the application configuration and the current user are dropped before the plug-ins, so
// their releases happen while the plug-in modules are still loaded.
Tqx50PluginsManager::~Tqx50PluginsManager() {
  ReleaseHooks();
  ReleaseAppConfig();
  ReleaseCurrentUser();
  DestroyPlugins();
}

void Tqx50PluginsManager::Log(std::string_view text) { log_.WriteLine(text, 0, 0); }

void Tqx50PluginsManager::InitFirstInstance() {
  // The current user gets the context and the title setter. Creating appValues_ next is what makes
  // IsFirstInstance true.
  currentUser_ = qxcom::ComPtr<Tqx2CurrentUserImpl>(new Tqx2CurrentUserImpl(Context(), windowing_.setTitle));
  appValues_.emplace();
  appValues_->SetDefaults(utf16(programFolder_));
  // qxhost.ini overrides the defaults; a missing or unreadable file leaves them unchanged.
  if (const auto ini = IniFile::load(programFolder_ + "qxhost.ini")) appValues_->Apply(*ini);
  ClearTempData();
  CopyUserFolder();
}

void Tqx50PluginsManager::ClearTempData() {
  if (!appValues_) return;
  std::string path = utf8(appValues_->Get(u"TEMPDATA"));
  // One trailing slash is removed, so "Data/RunTemp/" becomes "Data/RunTemp"; an empty setting
  // clears nothing.
  if (!path.empty() && path.back() == '/') path.pop_back();
  if (path.empty()) return;
  try {
    // Only a folder that really is .../Data/RunTemp: a setting such as
    // ".../data/runtemp/../.." must never take a parent folder with it.
    qxos::removeTreeGuarded(qxos::resolvePath(programFolder_, path), {"Data", "RunTemp"});
  } catch (const std::exception&) {
    // Refused or failed: left as it is.
  }
}

void Tqx50PluginsManager::CopyUserFolder() {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path user = programFolder_ + "User";
  const fs::path source = programFolder_ + "Data/User";
  // Copies only when User is missing and Data/User exists, so an existing user folder is never
  // overwritten. The error_code overloads report failures instead of throwing.
  if (fs::exists(user, error) || !fs::is_directory(source, error)) return;
  fs::copy(source, user, fs::copy_options::recursive, error);  // failures are ignored
}

// Before InitFirstInstance and after ReleaseAppValues, every name reads as empty and SetValue is
// ignored.
std::u16string Tqx50PluginsManager::Value(std::u16string_view name) const {
  return appValues_ ? appValues_->Get(name) : std::u16string();
}

void Tqx50PluginsManager::SetValue(std::u16string_view name, std::u16string_view value) {
  if (appValues_) appValues_->Set(name, value);
}

// ---------------------------------------------------------------------------
// Loading and binding
// ---------------------------------------------------------------------------

void Tqx50PluginsManager::MakeDataFolders() {
  static constexpr struct {
    std::u16string_view value;
    std::string_view failure;
  } folders[] = {
      {u"DATAPATH", "数据目录创建失败："},     {u"ENVPATH", "运行时目录创建失败："},
      {u"INIPATH", "用户配置目录创建失败："},  {u"TEMPPATH", "临时目录创建失败："},
      {u"TEMPDATA", "临时数据目录创建失败："}, {u"LOGPATH", "日志目录创建失败："},
  };
  // Each named folder is made together with its parents, and a relative setting is resolved
  // against the program folder. An empty setting is skipped; a failure is logged with that entry's
  // message.
  for (const auto& folder : folders) {
    const std::string path = utf8(Value(folder.value));
    if (path.empty()) continue;
    std::error_code error;
    std::filesystem::create_directories(qxos::resolvePath(programFolder_, path), error);
    if (error) Log(std::string(folder.failure) + path + "，" + error.message());
  }
}

void Tqx50PluginsManager::LoadPlugins() {
  DestroyPlugins();
  MakeDataFolders();
  const std::string folder = programFolder_ + "qx50bin";
  for (const auto& name : pluginFiles(folder)) AddPlugin(folder + "/" + name, false);
}

bool Tqx50PluginsManager::AddPlugin(const std::string& path, bool unload) {
  Tqx50Plugin item;
  item.UnloadOnDestroy = unload;
  // Only a bound item joins plugins_. A failed one is destroyed at once, which releases whatever
  // it obtained and its module.
  if (Load(item, path)) {
    plugins_.push_back(std::move(item));
    return true;
  }
  Destroy(item);
  return false;
}

bool Tqx50PluginsManager::Load(Tqx50Plugin& item, const std::string& path) {
  try {
    item.FileName = path;
    item.ModuleName = std::string(qxos::fileNamePart(path));
    item.FileVersion = GetFileVersionText(path);
    Log("加载 " + path + "，" + item.FileVersion + "...");
    item.Module = qxos::Module::load(path);
    item.Entry = reinterpret_cast<TVKNQueryInterface>(item.Module->find("VKNQueryInterface"));
    // A module without the entry, or one whose bind fails, returns false without a failure line of
    // its own.
    if (!item.Entry) return false;
    if (!BindPlugin(item)) return false;
    Log("加载 " + path + "，" + item.FileVersion + "...成功");
    return true;
  } catch (const std::exception& error) {
    Log("加载模块失败，文件名称：" + path + ", 错误信息：" + messageOf(error));
    return false;
  }
}

bool Tqx50PluginsManager::BindPlugin(Tqx50Plugin& item) {
  Status(u" 加载 " + utf16(item.ModuleName));
  bool bound = false;
  IUnknown* answer = nullptr;
  // Iqx2Plugin3 is asked first, and its pointer also fills Plugin2, so later life-cycle calls go
  // through Plugin2 for both kinds.
  item.Entry(IID_Iqx2Plugin3, &answer);
  if (answer) {
    item.Plugin3 = qxcom::ComPtr<Iqx2Plugin3>::attach(static_cast<Iqx2Plugin3*>(answer));
    item.Plugin2 = item.Plugin3;
    const char* id = nullptr;
    qxcom::check(item.Plugin3->GetPluginID(&id));
    item.PluginID = id ? id : "";
    // A plug-in whose ID is already loaded (ignoring ASCII case) is refused, and AddPlugin then
    // destroys it.
    bound = IndexOfPluginID(item.PluginID) < 0;
  } else {
    // Falls back to Iqx2Plugin2, which carries no ID; a module that answers neither interface is
    // refused.
    item.Entry(IID_Iqx2Plugin2, &answer);
    if (answer) {
      item.Plugin2 = qxcom::ComPtr<Iqx2Plugin2>::attach(static_cast<Iqx2Plugin2*>(answer));
      bound = true;
    }
  }
  Status({});
  return bound;
}

int Tqx50PluginsManager::IndexOfPluginID(std::string_view id) const {
  const std::string wanted = lowerAscii(id);
  // Searches from the end. Only Iqx2Plugin3 items carry IDs, and -1 means no item matched.
  for (int i = static_cast<int>(plugins_.size()) - 1; i >= 0; --i) {
    const auto& item = plugins_[static_cast<std::size_t>(i)];
    if (item.Plugin3 && lowerAscii(item.PluginID) == wanted) return i;
  }
  return -1;
}

void Tqx50PluginsManager::Status(const std::u16string& suffix) {
  // The suffix is appended to the base text, and an empty suffix puts the base text back. Without
  // a status line nothing happens.
  if (status_) status_->SetStatus(status_->StatusBase() + suffix);
}

// ---------------------------------------------------------------------------
// Life cycle
// ---------------------------------------------------------------------------

void Tqx50PluginsManager::InitializePlugins() {
  // In the first pass each plug-in's Initialize runs, with failures logged and the loop
  // continuing. So every plug-in has been initialised before any of them hears
  // AllPluginsInitialized.
  for (auto& item : plugins_) {
    try {
      if (status_) status_->Repaint();
      Log("初始化插件：" + item.ModuleName);
      InitializePlugin(item);
    } catch (const std::exception& error) {
      Log("警告，模块" + item.ModuleName + "初始化失败：" + messageOf(error));
    }
  }
  Log("通知所有插件初始化已经完毕");
  // The second pass reaches each bound item, including one whose Initialize failed.
  for (auto& item : plugins_) {
    if (!item.Plugin2) continue;
    try {
      if (status_) status_->Repaint();
      qxcom::check(item.Plugin2->AllPluginsInitialized());
    } catch (const std::exception& error) {
      Log("警告，模块" + item.ModuleName + "准备启动时例外：" + messageOf(error));
    }
  }
  LogLoadedModules(log_);
}

void Tqx50PluginsManager::InitializePlugin(Tqx50Plugin& item) {
  if (item.Initialized) return;
  // Marked before the call: the plug-in's own lookups already reach it.
  item.Initialized = true;
  Status(u" 初始化 " + utf16(item.ModuleName));
  try {
    qxcom::check(item.Plugin2->Initialize(Context()));
  } catch (const std::exception& error) {
    // A failed plug-in is marked uninitialised again, so FindService, NotifyMainFormCreated and
    // FinalizePlugin skip it.
    item.Initialized = false;
    log_.WriteLine("组件初始化失败：" + item.FileName + "。错误信息：" + messageOf(error), 2, 0);
  }
  Status({});
}

void Tqx50PluginsManager::NotifyMainFormCreated() {
  for (auto& item : plugins_) {
    if (!item.Initialized || !item.Plugin2) continue;
    try {
      qxcom::check(item.Plugin2->MainFormCreated());
    } catch (const std::exception& error) {
      Log("警告，模块" + item.ModuleName + "开始启动时例外：" + messageOf(error));
    }
  }
}

void Tqx50PluginsManager::FinalizePlugins() {
  for (auto& item : plugins_) FinalizePlugin(item);
}

void Tqx50PluginsManager::FinalizePlugin(Tqx50Plugin& item) {
  // Only initialised plug-ins are finalised. Both interfaces are detached first, so Destroy later
  // finds nothing to release a second time.
  if (!item.Initialized) return;
  try {
    // Release() is called by hand: a plug-in's release may raise, and the
    // smart pointer's reset must not.
    Iqx2Plugin2* plugin = item.Plugin2.detach();
    if (IUnknown* extra = item.Plugin3.detach()) extra->Release();
    if (!plugin) return;
    try {
      qxcom::check(plugin->Finalize());
    } catch (...) {
      plugin->Release();
      throw;
    }
    plugin->Release();
  } catch (const std::exception& error) {
    log_.WriteLine("终止化组件出错：" + item.FileName + "。错误信息：" + messageOf(error), 2, 0);
  }
}

void Tqx50PluginsManager::DestroyPlugins() {
  for (auto& item : plugins_) Destroy(item);
  plugins_.clear();
}

void Tqx50PluginsManager::Destroy(Tqx50Plugin& item) {
  // An item whose module never loaded holds nothing to release.
  if (!item.Module) return;
  try {
    // The interfaces obtained through the module's entry are released before the module itself is
    // let go.
    if (IUnknown* plugin = item.Plugin3.detach()) plugin->Release();
    if (IUnknown* plugin = item.Plugin2.detach()) plugin->Release();
    if (!item.UnloadOnDestroy) item.Module->release();  // stays loaded for the rest of the process
    item.Module.reset();
  } catch (const std::exception& error) {
    Log("警告，模块" + item.ModuleName + "终止化出错：" + messageOf(error));
    // Any failure while releasing marks the process to end with exit code 1.
    terminateOnExit_ = true;
  } catch (...) {
    Log("警告，模块" + item.ModuleName + "终止化出错：unknown exception");
    terminateOnExit_ = true;
  }
}

void Tqx50PluginsManager::ReleaseHooks() { hooks_.clear(); }

void Tqx50PluginsManager::ReleaseAppConfig() { appConfig_.reset(); }

void Tqx50PluginsManager::ReleaseCurrentUser() { currentUser_.reset(); }

void Tqx50PluginsManager::ReleaseAppValues() {
  if (!appValues_) return;
  // Cleared while the values still name the folder; after the reset, ClearTempData would find
  // nothing to clear.
  ClearTempData();
  appValues_.reset();
}

// ---------------------------------------------------------------------------
// Messages and command lines
// ---------------------------------------------------------------------------

void Tqx50PluginsManager::ProcessSecondStart(const std::u16string& commandLine) {
  Log("激活青霄50窗口。");
  // Without a command-line processor service the window is still raised. A failing processor
  // raises to the caller.
  if (windowing_.bringToFront) windowing_.bringToFront();
  if (auto manager = FindService<Iqx2CmdLineProcessorManager>(IID_Iqx2CmdLineProcessorManager))
    qxcom::check(manager->ProcessCmdLine(qxcom::WideString(commandLine).get()));
}

bool Tqx50PluginsManager::AppMessage(Tqx2AppMessage& message) {
  if (hooks_.empty()) return false;
  // Hooks work on a local copy, which is written back even when no hook handles it. With no hooks,
  // the record is left untouched and false is returned.
  Tqx2AppMessage local = message;
  VARIANT_BOOL handled = VARIANT_FALSE;
  // A hook may remove itself (or others) while it runs: offer to a copy.
  const auto hooks = hooks_;
  for (const auto& hook : hooks) {
    // A failing hook raises into the message loop, which logs it.
    qxcom::check(hook->ProcessMessage(&local, &handled));
    if (handled) break;
  }
  message = local;
  return handled != 0;
}

// ---------------------------------------------------------------------------
// Interfaces
// ---------------------------------------------------------------------------

HRESULT Tqx50PluginsManager::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  // IUnknown and IDispatch resolve to the Iqx2AppContext face. No AddRef is needed because the
  // reference count does nothing.
  if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_Iqx2AppContext)
    *out = static_cast<Iqx2AppContext*>(this);
  else if (iid == IID_Iqx2ConfigFactory)
    *out = static_cast<Iqx2ConfigFactory*>(this);
  else if (iid == IID_IAppContext)
    *out = static_cast<IAppContext*>(this);
  else {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  return S_OK;
}

HRESULT Tqx50PluginsManager::Get_Value(BSTR Name, BSTR* Result) {
  return qxcom::safeCall([&] { *Result = newBstr(Value(textOf(Name))); });
}

HRESULT Tqx50PluginsManager::Set_Value(BSTR Name, BSTR Value) {
  return qxcom::safeCall([&] { SetValue(textOf(Name), textOf(Value)); });
}

// Host services win over plug-ins: an iid in this table is never passed to a plug-in entry, even
// when its answer is null, as the current user is before InitFirstInstance.
qxcom::ComPtr<IUnknown> Tqx50PluginsManager::FindService(const GUID& iid) {
  const struct {
    const GUID& iid;
    IUnknown* answer;
  } hostServices[] = {
      {IID_IqxLog, static_cast<IqxLog*>(&log_)},
      {IID_IqxHostInfo, static_cast<IqxHostInfo*>(&hostInfo_)},
      {IID_Iqx2ConfigFactory, static_cast<Iqx2ConfigFactory*>(this)},
      {IID_Iqx2CurrentUser, static_cast<Iqx2CurrentUser*>(currentUser_.get())},
      {IID_Iqx2LogFactory, static_cast<Iqx2LogFactory*>(&logFactory_)},
  };
  for (const auto& service : hostServices)
    if (service.iid == iid) return qxcom::ComPtr<IUnknown>(service.answer);
  // Plug-ins are asked in load order and the first answer wins. Only initialised ones are asked,
  // which already includes a plug-in during its own Initialize. An entry that throws is logged and
  // the next one is tried.
  for (auto& item : plugins_) {
    if (!item.Initialized || !item.Entry) continue;
    try {
      IUnknown* answer = nullptr;
      item.Entry(iid, &answer);
      if (answer) return qxcom::ComPtr<IUnknown>::attach(answer);
    } catch (const std::exception& error) {
      Log("内部错误：" + item.ModuleName + ".vknQueryInterface出现未捕获得例外：" + messageOf(error));
    } catch (...) {
      Log("内部错误：" + item.ModuleName + ".vknQueryInterface出现未捕获得例外：unknown exception");
    }
  }
  return {};
}

HRESULT Tqx50PluginsManager::QueryService(GUID ServiceId, IUnknown** Obj, VARIANT_BOOL* Found) {
  return qxcom::safeCall([&] {
    *Obj = nullptr;
    *Found = VARIANT_FALSE;
    *Obj = FindService(ServiceId).detach();
    *Found = *Obj ? VARIANT_TRUE : VARIANT_FALSE;
  });
}

HRESULT Tqx50PluginsManager::QueryService(GUID ServiceId, IUnknown** Obj) {
  return qxcom::safeCall([&] {
    *Obj = nullptr;
    *Obj = FindService(ServiceId).detach();
  });
}

HRESULT Tqx50PluginsManager::AddHook(Iqx2AppHook* Hook) {
  return qxcom::safeCall([&] {
    // Null and an already added pointer are ignored. New hooks go to the end, and that is the
    // order in which AppMessage offers messages to them.
    if (!Hook) return;
    for (const auto& hook : hooks_)
      if (hook.get() == Hook) return;
    hooks_.emplace_back(Hook);
  });
}

HRESULT Tqx50PluginsManager::RemoveHook(Iqx2AppHook* Hook) {
  // Removes every entry holding that pointer; an unknown pointer changes nothing.
  return qxcom::safeCall([&] { std::erase_if(hooks_, [&](const auto& hook) { return hook.get() == Hook; }); });
}

HRESULT Tqx50PluginsManager::Get_AppConfig(Iqx2Config** Result) {
  return qxcom::safeCall([&] {
    // Made on the first request and shared afterwards; after ReleaseAppConfig, the next request
    // makes a new one.
    if (!appConfig_) appConfig_ = qxcom::ComPtr<Iqx2Config>(new Tqx2ConfigImpl(Context(), u"QX50App", u"MainConfig"));
    *Result = qxcom::ComPtr<Iqx2Config>(appConfig_).detach();
  });
}

HRESULT Tqx50PluginsManager::GetUserConfig(BSTR Name, Iqx2Config** Result) {
  return qxcom::safeCall([&] {
    // The owner is the current user's name, or empty when there is no current user. Each call
    // makes a new configuration.
    std::u16string owner;
    if (currentUser_) {
      qxcom::WideString name;
      qxcom::check(currentUser_->Get_UserName(name.put()));
      owner = name.toUtf16();
    }
    *Result = qxcom::ComPtr<Iqx2Config>(new Tqx2ConfigImpl(Context(), owner, std::u16string(textOf(Name)))).detach();
  });
}

}  // namespace qxhost
