// The binding of the proxy library vknrelay.so: loaded once from the plug-in's
// own folder when qxshell loads (never through a search path), its table of
// two functions kept for the life of the process. Without the library the
// proxy functions are unavailable: applying a proxy fails, switching it off
// succeeds, and the proxy settings are greyed out.
#pragma once

#include "plugins/shell/un_ServerAddress.h"

#include <QString>

#include <cstdint>
#include <string>

// The table the library's Createvknrelay hands out (texts are UTF-8).
struct TRelayTable {
  // 0 when the configuration text was accepted.
  int32_t (*SetConfig)(const char* Text);
  int32_t (*SetLogPath)(const char* FileName);
};

inline constexpr char RelayLibraryName[] = "vknrelay.so";

// Loads the library at the absolute Path and asks it for its table; null when
// the file, its export or the table is missing. A loaded library stays loaded.
const TRelayTable* LoadRelayLibrary(const std::string& Path);
// Loads vknrelay.so from the folder of the module that holds this code.
const TRelayTable* LoadRelayBesideThisModule();

// The table of the process; null when the library is not there.
const TRelayTable* RelayTable();
void SetRelayTable(const TRelayTable* Table);

// Names the library's log file: LogFolder followed by "vknrelay.log".
void SetRelayLogFolder(const QString& LogFolder);
// The configuration function of the library, null without it.
TProxyInfoItems::TRelaySetConfig RelaySetConfig();
// Switches the proxy off: whether the library accepted it; true without it.
bool SwitchRelayOff();
