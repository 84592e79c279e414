// The library's entry: the hook goes in when the library loads, and the
// export table configures it.

#include "relay/vknrelay.h"

#include "relay/GotPatcher.h"
#include "relay/HookedConnect.h"
#include "relay/RelayInfo.h"
#include "relay/RelayLog.h"
#include "relay/SocketAPI.h"

#include <dlfcn.h>

#include <cerrno>
#include <string>

namespace vknrelay {

namespace {

using TDlopen = void* (*)(const char*, int);

TDlopen realDlopen() {
  static const auto entry = reinterpret_cast<TDlopen>(::dlsym(RTLD_DEFAULT, "dlopen"));
  return entry;
}

void* HookedDlopen(const char* FileName, int Mode);

// Points connect and dlopen of every module loaded so far at the hooks.
void redirectLoadedModules() {
  const TImportRedirect redirects[] = {
      {"connect", reinterpret_cast<void*>(&HookedConnect)},
      {"dlopen", reinterpret_cast<void*>(&HookedDlopen)},
  };
  RedirectImports(redirects, reinterpret_cast<const void*>(&redirectLoadedModules));
}

// A library loaded later gets the hooks as soon as it is there.
void* HookedDlopen(const char* FileName, int Mode) {
  void* handle = realDlopen()(FileName, Mode);
  if (handle != nullptr) {
    const int savedErrno = errno;
    redirectLoadedModules();
    errno = savedErrno;
  }
  return handle;
}

void logNextConnect() { WriteLog("vknrelay: " + std::to_string(NextConnectAddress())); }

int32_t SetConfigEntry(const char* Text) {
  // Modules that the loader brought in on its own (name-service modules) get the hooks now.
  redirectLoadedModules();
  return SetConfig(Text);
}

int32_t SetLogPathEntry(const char* FileName) {
  SetLogFileName(FileName);
  logNextConnect();
  return 0;
}

constexpr TvknrelayTable exportTable{&SetConfigEntry, &SetLogPathEntry};

__attribute__((constructor)) void installHook() {
  // The real entries are looked up before any call can reach the hooks.
  NextConnectAddress();
  realDlopen();
  redirectLoadedModules();
}

}  // namespace

}  // namespace vknrelay

extern "C" const TvknrelayTable* Createvknrelay() {
  vknrelay::logNextConnect();
  return &vknrelay::exportTable;
}
