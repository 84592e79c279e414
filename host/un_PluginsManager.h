// The plug-in manager: loads the plug-ins of qx50bin in name order, binds them
// through their entry, drives their life cycle, and is the host's application
// context (values, service lookup, hooks) and configuration factory.
#pragma once

#include "host/un_AppValues.h"
#include "host/un_CurrentUser.h"
#include "host/un_HostInfo.h"
#include "host/un_HostLog.h"
#include "platform/os/module.h"
#include "qx2base/interfaces/qxhost50_TLB.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qxhost {

// The status line of the start-up window while plug-ins are bound and
// initialised.
class IStartupStatus {
 public:
  virtual std::u16string StatusBase() const = 0;
  // Sets the text and repaints at once.
  virtual void SetStatus(const std::u16string& text) = 0;
  virtual void Repaint() = 0;

 protected:
  ~IStartupStatus() = default;
};

// What the manager asks of the program around it.
struct THostWindowing {
  std::function<void(const std::u16string&)> setTitle;  // the application's title
  std::function<void()> bringToFront;                   // restore and raise the application
};

struct Tqx50Plugin {
  bool Initialized = false;
  std::string FileName;     // full path
  std::string ModuleName;   // file name part
  std::string FileVersion;  // "a.b.c.d"
  std::optional<qxos::Module> Module;
  TVKNQueryInterface Entry = nullptr;
  qxcom::ComPtr<Iqx2Plugin3> Plugin3;
  qxcom::ComPtr<Iqx2Plugin2> Plugin2;
  std::string PluginID;  // copied from Plugin3
  bool UnloadOnDestroy = false;
};

class Tqx50PluginsManager final : public Iqx2AppContext, public Iqx2ConfigFactory, public IAppContext {
 public:
  // `programFolder` ends in "/". The log, log factory and host information
  // are the host's program-wide objects.
  Tqx50PluginsManager(std::string programFolder, TqxLog& log, Tqx2LogFactoryImpl& logFactory, TqxHostInfo& hostInfo,
                      THostWindowing windowing);
  ~Tqx50PluginsManager();
  Tqx50PluginsManager(const Tqx50PluginsManager&) = delete;
  Tqx50PluginsManager& operator=(const Tqx50PluginsManager&) = delete;

  // First instance: the current user, the values with their defaults and
  // qxhost.ini, the temporary-data folder cleared, User/ copied from Data/User.
  void InitFirstInstance();
  bool IsFirstInstance() const { return appValues_.has_value(); }

  void SetStartupStatus(IStartupStatus* status) { status_ = status; }

  // Life cycle, in the order the program calls it.
  void LoadPlugins();
  bool AddPlugin(const std::string& path, bool unload);
  void InitializePlugins();
  void NotifyMainFormCreated();
  void ReleaseHooks();
  void ReleaseAppConfig();
  void FinalizePlugins();
  void ReleaseCurrentUser();
  // Clears the temporary-data folder once more and drops the values.
  void ReleaseAppValues();
  void DestroyPlugins();

  std::size_t PluginCount() const { return plugins_.size(); }
  const Tqx50Plugin& GetPlugin(std::size_t index) const { return plugins_[index]; }
  int IndexOfPluginID(std::string_view id) const;
  // A plug-in's release raised: the process ends with exit code 1 at the end.
  bool TerminateOnExit() const { return terminateOnExit_; }

  // A command line handed over by a later start.
  void ProcessSecondStart(const std::u16string& commandLine);
  // Offers a message to the hooks in list order until one handles it; the
  // record comes back as the hooks left it.
  bool AppMessage(Tqx2AppMessage& message);
  bool HasHooks() const { return !hooks_.empty(); }

  std::u16string Value(std::u16string_view name) const;
  void SetValue(std::u16string_view name, std::u16string_view value);
  // The service lookup of the context, as a C++ call.
  qxcom::ComPtr<IUnknown> FindService(const GUID& iid);
  template <class T>
  qxcom::ComPtr<T> FindService(const GUID& iid) {
    return FindService(iid).as<T>(iid);
  }

  // IUnknown: the manager lives from start-up to shut-down whatever others
  // hold; its count does nothing.
  HRESULT QueryInterface(REFIID iid, void** out) override;
  uint32_t AddRef() override { return 0xFFFFFFFF; }
  uint32_t Release() override { return 0xFFFFFFFF; }
  // IDispatch
  HRESULT GetTypeInfoCount(uint32_t*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(uint32_t, uint32_t, void**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, char16_t**, uint32_t, uint32_t, int32_t*) override { return E_NOTIMPL; }
  HRESULT Invoke(int32_t, REFIID, uint32_t, uint16_t, void*, VARIANT*, void*, uint32_t*) override { return E_NOTIMPL; }
  // Iqx2AppContext (Get_Value serves IAppContext too)
  HRESULT Get_Value(BSTR Name, BSTR* Result) override;
  HRESULT Set_Value(BSTR Name, BSTR Value) override;
  HRESULT QueryService(GUID ServiceId, IUnknown** Obj, VARIANT_BOOL* Found) override;
  HRESULT AddHook(Iqx2AppHook* Hook) override;
  HRESULT RemoveHook(Iqx2AppHook* Hook) override;
  // IAppContext
  HRESULT QueryService(GUID ServiceId, IUnknown** Obj) override;
  // Iqx2ConfigFactory
  HRESULT Get_AppConfig(Iqx2Config** Result) override;
  HRESULT GetUserConfig(BSTR Name, Iqx2Config** Result) override;

 private:
  bool Load(Tqx50Plugin& item, const std::string& path);
  bool BindPlugin(Tqx50Plugin& item);
  void InitializePlugin(Tqx50Plugin& item);
  void FinalizePlugin(Tqx50Plugin& item);
  void Destroy(Tqx50Plugin& item);
  void MakeDataFolders();
  void ClearTempData();
  void CopyUserFolder();
  void Status(const std::u16string& suffix);
  void Log(std::string_view text);
  Iqx2AppContext* Context() { return this; }

  std::string programFolder_;
  TqxLog& log_;
  Tqx2LogFactoryImpl& logFactory_;
  TqxHostInfo& hostInfo_;
  THostWindowing windowing_;
  IStartupStatus* status_ = nullptr;
  std::vector<Tqx50Plugin> plugins_;
  std::optional<TAppValues> appValues_;
  qxcom::ComPtr<Iqx2Config> appConfig_;
  qxcom::ComPtr<Tqx2CurrentUserImpl> currentUser_;
  std::vector<qxcom::ComPtr<Iqx2AppHook>> hooks_;
  bool terminateOnExit_ = false;
};

}  // namespace qxhost
