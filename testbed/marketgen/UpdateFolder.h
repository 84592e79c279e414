#pragma once
// The program-update folder the file service offers as /dist21/: a few
// files, their manifest and its Ed25519 signature.

#include <cstdint>
#include <filesystem>

namespace Testbed {

// Writes <folder>/... and signs the manifest with the PEM private key.
void writeUpdateFolder(const std::filesystem::path& folder, const std::filesystem::path& privateKeyPem,
                       std::uint64_t seed);

}  // namespace Testbed
