// Addresses from settings and from the service: file-service addresses, the
// router setting, database identifiers and GUID texts.
#include <cstddef>
#include <cstdint>
#include <string>

#include "quote/com/COMLogin.h"
#include "quote/db/VKNClientDB.h"
#include "quote/pub/VKNException.h"
#include "quote/service/Endpoints.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string proxyText, identity, path, host, port;
  VKN::Service::sfpUrlToEndpoint(text, proxyText, identity, path);
  VKN::Service::parseHostPort(text, host, port);
  VKN::Service::stringToGuid(text);
  try {
    VKN::COM::parseRouterAddress(text);
  } catch (const VKN::Util::CVKNException&) {}
  try {
    VKN::VKNChunk::DatabaseIdentifier identifier;
    VKN::VKNChunk::parseDatabaseIdentifier(text, identifier);
  } catch (const VKN::Util::CVKNException&) {}
  return 0;
}
