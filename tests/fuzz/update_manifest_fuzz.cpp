// The manifest of a program-update folder as downloaded.
#include <cstddef>
#include <cstdint>
#include <string>

#include "quote/service/FS2.h"
#include "quote/service/UpdateManifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    VKN::Service::parseUpdateManifest(std::string(reinterpret_cast<const char*>(data), size));
  } catch (const VKN::FileSystem2::FileIOException&) {}
  return 0;
}
