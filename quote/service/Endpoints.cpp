#include "quote/service/Endpoints.h"

#include <Ice/Initialize.h>
#include <boost/regex.hpp>

#include <cstdio>
#include <cstring>

namespace VKN::Service {
namespace {

bool acceptableHost(const std::string& host) {
  static const boost::regex name(R"([A-Za-z0-9](?:[A-Za-z0-9._-]*[A-Za-z0-9])?)");
  return host.size() <= 253 && boost::regex_match(host, name);
}

bool acceptablePort(const std::string& port) {
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return false;
  const int value = std::stoi(port);
  return value >= 1 && value <= 65535;
}

// The identity as the proxy parser reads it back: Ice's escaped form (which
// escapes backslashes, quotes and control characters), with the characters
// that separate the parts of a proxy text (blank, ":" and "@", which Ice
// leaves as they are) written as octal escapes, so that no quoting is
// needed. Nothing when the identity is not valid UTF-8, or when its text
// would read back as another identity (Ice rewrites overlong UTF-8).
std::optional<std::string> identityText(const Ice::Identity& identity) {
  std::string escaped;
  try {
    escaped = Ice::identityToString(identity, Ice::ToStringMode::ASCII);
    if (Ice::stringToIdentity(escaped) != identity) return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  std::string text;
  for (const char c : escaped) {
    if (c == ' ' || c == ':' || c == '@') {
      char octal[5];
      std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned char>(c));
      text += octal;
    } else {
      text += c;
    }
  }
  return text;
}

}  // namespace

std::optional<std::string> buildProxyText(const Ice::Identity& identity, const std::string& host,
                                          const std::string& port) {
  if (identity.name.empty() || !acceptableHost(host) || (!port.empty() && !acceptablePort(port))) return std::nullopt;
  const std::optional<std::string> name = identityText(identity);
  if (!name) return std::nullopt;
  std::string text = *name + ":tcp -h " + host;
  if (!port.empty()) text += " -p " + port;
  return text;
}

std::optional<std::string> routerProxyText(const std::string& host, const std::string& port) {
  if (port.empty()) return std::nullopt;
  return buildProxyText(Ice::Identity{"router", "Glacier2"}, host, port);
}

bool sfpUrlToEndpoint(const std::string& url, std::string& proxyText, std::string& identity, std::string& path) {
  static const boost::regex address(R"(sfp://(\S+)@([^:/^\s]+)(?::([0-9]+))?(/\S*)?)");
  boost::smatch match;
  if (!boost::regex_match(url, match, address)) return false;
  const std::string name = match[1];
  // The identity is one name: a "/" in it is part of the name, not a category.
  auto text = buildProxyText(Ice::Identity{name, ""}, match[2], match[3]);
  if (!text) return false;
  proxyText = *text;
  identity = name;
  path = match[4];
  return true;
}

int parseHostPort(const std::string& text, std::string& host, std::string& port) {
  static const boost::regex hostPort(R"(([^\s]+):([0-9]+))");
  boost::smatch match;
  if (!boost::regex_match(text, match, hostPort)) return -1;
  host = match[1];
  port = match[2];
  return 0;
}

std::string guidToString(const GUID& guid) {
  char text[37];
  std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", guid.Data1, guid.Data2,
                guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                guid.Data4[6], guid.Data4[7]);
  return text;
}

GUID stringToGuid(const std::string& text) {
  static const boost::regex form(
      "([A-Fa-f0-9]{8})-([A-Fa-f0-9]{4})-([A-Fa-f0-9]{4})-"
      "([A-Fa-f0-9]{2})([A-Fa-f0-9]{2})-([A-Fa-f0-9]{2})([A-Fa-f0-9]{2})"
      "([A-Fa-f0-9]{2})([A-Fa-f0-9]{2})([A-Fa-f0-9]{2})([A-Fa-f0-9]{2})");
  GUID guid{};
  boost::smatch match;
  if (!boost::regex_match(text, match, form)) return guid;
  const auto hex = [&](int group) { return std::stoul(match[group].str(), nullptr, 16); };
  guid.Data1 = static_cast<std::uint32_t>(hex(1));
  guid.Data2 = static_cast<std::uint16_t>(hex(2));
  guid.Data3 = static_cast<std::uint16_t>(hex(3));
  for (int i = 0; i < 8; ++i) guid.Data4[i] = static_cast<std::uint8_t>(hex(4 + i));
  return guid;
}

bool idBytesGreater(const void* first, const void* second) { return std::memcmp(first, second, 4) > 0; }

}  // namespace VKN::Service
