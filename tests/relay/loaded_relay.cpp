/*
 * Loads the proxy library into this test program once, after three early connect shims, and
 * exposes its function table, its log file and a list of connect entry points to call through.
 * load creates the table through the exported Createvknrelay and points its log at a file in a
 * folder kept for the whole program; loadedRelay caches the result.
 */
#include "tests/relay/loaded_relay.h"

#include "tests/fakes/temp_folder.h"

#include <dlfcn.h>

#include <stdexcept>

namespace relaytest {

namespace {

const char* const kShimKinds[] = {"plt", "noplt", "now"};

// Calls connect through this program's own import of it.
int programConnect(int fd, const sockaddr* address, socklen_t length) { return ::connect(fd, address, length); }

void* openLibrary(const std::string& path) {
  // RTLD_NOW resolves every symbol at load, so a missing one fails here with dlerror's text rather
  // than at a later call.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) throw std::runtime_error(::dlerror());
  return handle;
}

TLoadedRelay load() {
  // Static, so the log file outlives every test that reads it.
  static qxtest::TempFolder folder;
  TLoadedRelay relay;
  relay.Connects.push_back({"program", &programConnect});
  for (const TConnectShim& shim : loadShims("early")) relay.Connects.push_back(shim);
  void* library = openLibrary(VKNRELAY_PATH);
  const auto create = reinterpret_cast<TCreatevknrelay>(::dlsym(library, "Createvknrelay"));
  if (create == nullptr) throw std::runtime_error("no Createvknrelay");
  relay.Table = create();
  relay.LogFile = folder / "vknrelay.log";
  relay.Table->SetLogPath(relay.LogFile.c_str());
  return relay;
}

}  // namespace

std::vector<TConnectShim> loadShims(const char* when) {
  std::vector<TConnectShim> shims;
  for (const char* kind : kShimKinds) {
    // For "early" the names are relay_shim_plt_early, relay_shim_noplt_early and
    // relay_shim_now_early.
    const std::string name = std::string("relay_shim_") + kind + "_" + when;
    void* shim = openLibrary(std::string(QX_RELAY_SHIM_DIR) + "/" + name + ".so");
    shims.push_back({name, reinterpret_cast<TConnectFunction>(::dlsym(shim, "RelayShimConnect"))});
  }
  return shims;
}

const TLoadedRelay& loadedRelay() {
  // Built on the first call only, thread-safely; later calls return the same object.
  static const TLoadedRelay relay = load();
  return relay;
}

}  // namespace relaytest
