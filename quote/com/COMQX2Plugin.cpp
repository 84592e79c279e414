#include "quote/com/COMQX2Plugin.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

#include "quote/com/COMError.h"
#include "quote/com/COMObjectFactory.h"
#include "quote/com/COMStartupSettings.h"
#include "quote/db/DbFlags.h"
#include "quote/vantix/io/MultiTableIndexReader.h"
#include "quote/vantix/io/StockList.h"

namespace VKN::COM {

using Util::CInternalSharedMemory;
using Util::Handle;

namespace {

constexpr const char* kSourceName = "COMQX2Plugin";

// The module's plug-in object; it holds no reference of its own.
std::mutex pluginLock;
CInternalQX50Plugin3* modulePlugin = nullptr;

// The console of the process: standard output goes to the terminal the
// program was started from. Without one it stays where it is (the host's log).
void openConsole() {
  const int terminal = ::open("/dev/tty", O_WRONLY | O_CLOEXEC);
  if (terminal < 0) return;
  std::fflush(stdout);
  ::dup2(terminal, STDOUT_FILENO);
  ::close(terminal);
}

// Publishes a 4-byte setting; the section keeps an earlier value.
Handle<CInternalSharedMemory> publishInteger(const char* name, std::int32_t value) {
  return new CInternalSharedMemory(name, sizeof value, &value);
}

// False, after the report, when the setting's section was there before
// start-up came to publish it: somebody read the setting before it was set.
bool publishedInTime(const Handle<CInternalSharedMemory>& section, const char* setting, ComLocation where) {
  if (!section->existed()) return true;
  reportComError(where, QX_ERR_SET_TOO_LATE, "%s设置的时机过晚", setting);
  return false;
}

}  // namespace

CInternalQX50Plugin3::CInternalQX50Plugin3() = default;

CInternalQX50Plugin3::~CInternalQX50Plugin3() {
  indexTableOpener_.reset();
  data21_.reset();
  fdata211_.reset();
  qx21_.reset();
  index211Map_.reset();
  data211Map_.reset();
  allocatorHost_.reset();
  try {
    log("qxfeed.qx5 Destroied");
  } catch (...) {
    // The host's log refused the line; nothing else is left to tell.
  }
}

std::uint32_t CInternalQX50Plugin3::Release() {
  std::lock_guard lock(pluginLock);
  const bool last = modulePlugin == this;
  const std::uint32_t left = Base::Release();
  if (left == 0 && last) modulePlugin = nullptr;
  return left;
}

HRESULT CInternalQX50Plugin3::Initialize(Iqx2AppContext* AppContext) {
  if (!AppContext) return E_POINTER;
  qxcom::ComPtr<IAppContext> context;
  const HRESULT answer = AppContext->QueryInterface(IID_IAppContext, context.putVoid());
  if (FAILED(answer)) return answer;
  setAppContext(context);
  try {
    if (loadSettings() != 0) return E_FAIL;
  } catch (...) {
    reportCurrentException(QX_COM_HERE(kSourceName));
    return E_FAIL;
  }
  return answer;
}

HRESULT CInternalQX50Plugin3::Finalize() { return S_OK; }

HRESULT CInternalQX50Plugin3::MainFormCreated() {
  return guardedCall(QX_COM_HERE(kSourceName), [&]() -> HRESULT {
    if (!appContext()) return S_OK;
    qxcom::ComPtr<IUnknown> found;
    appContext()->QueryService(IID_Iqxshell, found.put());
    const auto shell = found.as<Iqxshell>(IID_Iqxshell);
    if (!shell) return S_OK;  // no main window to tell
    const HRESULT reported = shell->SetReadyLevel(kReadyLevel);
    return FAILED(reported) ? reported : S_OK;
  });
}

HRESULT CInternalQX50Plugin3::AllPluginsInitialized() { return S_OK; }

HRESULT CInternalQX50Plugin3::GetPluginID(const char** Result) {
  if (!Result) return E_POINTER;
  *Result = kPluginID;
  return S_OK;
}

HRESULT CInternalQX50Plugin3::GetPluginCaption(const char** Result) {
  if (!Result) return E_POINTER;
  *Result = kPluginCaption;
  return S_OK;
}

std::int32_t CInternalQX50Plugin3::loadSettings() {
  if (appContext()) {
    qxcom::ComPtr<IUnknown> found;
    appContext()->QueryService(IID_IqxLog, found.put());
    setHostLog(found.as<IqxLog>(IID_IqxLog));
  }
  const CStartupSettings settings = readStartupSettings([this](const char* name) { return getValue(name); });
  if (settings.showConsole) openConsole();

  envPathSection_ = Util::publishFixedText(kEnvPathSection, kPathSectionSize, settings.environmentPath);
  if (!publishedInTime(envPathSection_, "envpath", QX_COM_HERE(kSourceName))) return -1;
  tempDataSection_ = Util::publishFixedText(kTempDataSection, kPathSectionSize, settings.tempData);
  if (!publishedInTime(tempDataSection_, "tempdata", QX_COM_HERE(kSourceName))) return -1;
  logPath_ = new Util::CSharedString(kLogFileName, settings.logFile);
  fixDbSection_ = publishInteger(kFixDbSection, settings.fixDb);
  if (!publishedInTime(fixDbSection_, "fixdb", QX_COM_HERE(kSourceName))) return -1;
  dbCacheSizeSection_ = publishInteger(kDbCacheSizeSection, settings.dbCacheSize);
  if (!publishedInTime(dbCacheSizeSection_, "dbcachesize", QX_COM_HERE(kSourceName))) return -1;

  allocatorHost_ = std::make_unique<Util::CAllocatorHost>(settings.resetDbLsn);
  environment_ = new VKNChunk::CSharedClientDbEnv(VKNChunk::DbFlags::kEnvOpenDefault);
  const Handle<VKNChunk::CClientDBEnv> opened = environment_->getEnvironment();
  if (!opened || !opened->getDbEnv()) {
    reportComError(QX_COM_HERE(kSourceName), QX_ERR_OPEN_ENVIRONMENT, "%s", "无法打开环境");
    return -1;
  }

  data211Map_ = new VKNChunk::CSharedDBMap(kData211MapName, settings.data211MapIdentifier);
  // The temporary index file holds what the engine can compute again: unlogged.
  // Its catalogue (which the index cache opens in any case) opens now, ahead of
  // the per-stock tables, so that its pages are written out quickly.
  index211Map_ = new VKNChunk::CSharedDBMap(kIndex211MapName, settings.index211MapIdentifier,
                                            VKNChunk::DbLogging::Unlogged, Vantix::IO::kIndexInfoTable);
  // Every stock's table of the index file is opened at start-up (the start-up
  // window reads each stock's indicator values): the opens run ahead while
  // the rest of the program starts, in the stock list's order.
  indexTableOpener_ = Vantix::IO::openStockTablesAhead(index211Map_, data211Map_);
  data21_ = new VKNChunk::CSharedDB(kData21Name, settings.data21Identifier);
  fdata211Identifier_ = settings.fdata211Identifier;
  fdata211_ = new VKNChunk::CSharedDB(kFdata211Name, settings.fdata211Identifier);
  qx21_ = new VKNChunk::CSharedDB(kQx21Name, settings.qx21Identifier);

  fixFlag_ = settings.fixDb;
  cacheSize_ = settings.dbCacheSize;
  quoteDataPath_ = settings.quoteDataPath;
  indexCachePath_ = settings.indexCachePath;
  environmentPath_ = settings.environmentPath;
  personalValuesPath_ = settings.personalValuesPath;
  return 0;
}

HRESULT CInternalQX50Plugin3::createObject(REFIID iid, void** out) {
  return createFromTable(objectFactoryTable(), *this, iid, out);
}

HRESULT queryModuleInterface(REFIID iid, void** out) noexcept {
  if (!out) return E_POINTER;
  try {
    std::unique_lock lock(pluginLock);
    if (iid == IID_Iqx2Plugin3) {
      if (!modulePlugin) modulePlugin = new CInternalQX50Plugin3();
      modulePlugin->AddRef();
      *out = static_cast<Iqx2Plugin3*>(modulePlugin);
      return S_OK;
    }
    if (!modulePlugin) return E_NOTIMPL;
    // Held for the request, so that a final release meanwhile cannot pull
    // the factory away under it.
    qxcom::ComPtr<CInternalQX50Plugin3> plugin(modulePlugin);
    lock.unlock();
    return plugin->createObject(iid, out);
  } catch (...) {
    return reportCurrentException(QX_COM_HERE(kSourceName));
  }
}

}  // namespace VKN::COM
