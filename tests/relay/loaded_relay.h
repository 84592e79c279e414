#pragma once
// The proxy library loaded into this test program as the main-window plug-in
// loads it, after connect shims. Loaded once, on first use; the hook then
// stays for the rest of the program.

#include "relay/vknrelay.h"

#include <sys/socket.h>

#include <string>
#include <vector>

namespace relaytest {

using TConnectFunction = int (*)(int, const sockaddr*, socklen_t);

struct TConnectShim {
  std::string Name;
  TConnectFunction Connect;
};

struct TLoadedRelay {
  const TvknrelayTable* Table = nullptr;
  std::string LogFile;
  // The program's own connect, then the shims loaded before the library.
  std::vector<TConnectShim> Connects;
};

const TLoadedRelay& loadedRelay();

// Loads the shims built for `when` ("early", "late").
std::vector<TConnectShim> loadShims(const char* when);

}  // namespace relaytest
