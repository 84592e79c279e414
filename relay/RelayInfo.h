#pragma once
// The proxy configuration: its record, the text that sets it, and the one
// shared copy that every connect reads.

#include <cstdint>
#include <string>
#include <string_view>

namespace vknrelay {

enum TProxyKind : uint8_t { pkNone = 0, pkHTTP = 1, pkSOCKS4 = 2, pkSOCKS5 = 3 };

constexpr int32_t kDefaultTimeOut = 180000;  // milliseconds

struct TvknrelayInfo {
  TProxyKind Kind = pkNone;
  std::string ProxyHost;
  int32_t ProxyPort = 0;
  int32_t TimeOut = 0;  // milliseconds
  std::string User;
  std::string Password;
  bool TryConnectDirect = false;
};

// What a configuration text asks for: the record to store (unless the text is
// refused with the old configuration kept) and the log line that says so.
struct TConfigOutcome {
  enum TAction { caAccept, caRefuseSwitchOff, caRefuseKeep };
  TAction Action = caRefuseKeep;
  TvknrelayInfo Info;
  std::string LogLine;
};

TConfigOutcome ParseConfig(std::string_view Text);

// The configuration text as it may be logged: every password value masked.
std::string MaskPassword(std::string_view Text);

// The shared configuration, copied in and out whole under one lock.
TvknrelayInfo CurrentConfig();
void StoreConfig(const TvknrelayInfo& Info);

// Parses, stores (as ParseConfig decides) and logs; 0 accepted, -1 refused.
int32_t SetConfig(const char* Text);

}  // namespace vknrelay
