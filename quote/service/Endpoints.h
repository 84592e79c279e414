#pragma once
// Addresses of the quote service: the router setting ("host:port") and the
// file-service address ("sfp://identity@host[:port][/path]"). A proxy text is
// always assembled from checked parts: the identity must be valid UTF-8 and is
// escaped the way the Ice proxy parser reads it back as the same identity, the
// host may only be a name or an IPv4 literal, the port only 1..65535. Text
// from the service never reaches a proxy string unescaped.

#include "platform/com/guid.h"

#include <Ice/Identity.h>

#include <cstdint>
#include <optional>
#include <string>

namespace VKN::Service {

// Proxy text "identity:tcp -h host[ -p port]"; nullopt when the identity, the
// host or the port is not acceptable. An empty port leaves the option out.
std::optional<std::string> buildProxyText(const Ice::Identity& identity, const std::string& host,
                                          const std::string& port);

// The Glacier2 router "Glacier2/router" at host and port.
std::optional<std::string> routerProxyText(const std::string& host, const std::string& port);

// Splits a file-service address. True when it matches and its identity, host
// and port are acceptable; then proxyText, identity and path (with its leading "/", or
// empty) are written. On false nothing is written.
bool sfpUrlToEndpoint(const std::string& url, std::string& proxyText, std::string& identity, std::string& path);

// Splits "host:port" at the last colon followed only by digits. 0 on a match
// (host and port written), -1 otherwise (nothing written).
int parseHostPort(const std::string& text, std::string& host, std::string& port);

// "7ED6707B-FFFD-4937-BBF4-71F54410B487": 8-4-4-4-12 upper-case digits, no braces.
std::string guidToString(const GUID& guid);

// Reads the form guidToString writes, in either case; the all-zero GUID when
// the text has another form (braces included).
GUID stringToGuid(const std::string& text);

// Orders two 4-byte ids by their bytes in memory order; true when the first is
// greater.
bool idBytesGreater(const void* first, const void* second);

}  // namespace VKN::Service
