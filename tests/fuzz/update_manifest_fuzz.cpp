// The manifest of a program-update folder as downloaded.
#include "platform/os/update_manifest.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    qxos::parseUpdateManifest(std::string(reinterpret_cast<const char*>(data), size));
  } catch (const qxos::UpdateManifestError&) {}
  return 0;
}
