#pragma once
// The program-update folder the file service offers as /dist21/: a few
// files, their manifest and its Ed25519 signature; and beside it the public
// key that verifies the signature, which a client is given as its
// "updatekey" value (the service never hands out the private key).

#include <cstdint>
#include <filesystem>

namespace Testbed {

// Where the public key lies in a data folder (base64 of the raw 32 bytes).
inline constexpr const char* updateKeyFile = "update/updatekey";

// Writes <dataDir>/update/dist21/..., signs the manifest with the PEM private
// key and writes its public key to <dataDir>/update/updatekey.
void writeUpdateFolder(const std::filesystem::path& dataDir, const std::filesystem::path& privateKeyPem,
                       std::uint64_t seed);

}  // namespace Testbed
