#pragma once
// The signed manifest of a program-update folder. The folder carries
// "manifest" (UTF-8 text: the line "qx50-update-manifest 1", then one line
// "<sha256 hex> <size> <path>" per file, paths relative to the folder with
// "/" between parts, in ascending order) and "manifest.sig" (the 64-byte
// Ed25519 signature of the manifest's bytes). An update is installed only
// when the signature verifies with the configured public key and every
// downloaded file has the size and SHA-256 the manifest lists.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace qxos {

// A manifest, signature or file that an update may not be installed with;
// what() names what failed.
class UpdateManifestError : public std::runtime_error {
 public:
  explicit UpdateManifestError(const std::string& reason) : std::runtime_error(reason) {}
};

struct UpdateManifestEntry {
  std::string path;
  std::uint64_t size = 0;
  std::string sha256;  // 64 lower-case hexadecimal digits
};

constexpr const char* updateManifestName = "manifest";
constexpr const char* updateSignatureName = "manifest.sig";

// The application value that holds the update key: base64 of the raw
// 32-byte Ed25519 public key of whoever signs the program updates. There is
// no built-in key: without the value no program update is fetched or
// installed.
constexpr const char* updateKeySetting = "updatekey";
// The refusal of a program update without an update key.
constexpr const char* missingUpdateKeyText = "未设置更新公钥(updatekey)，不能升级程序";

// The manifest text of the entries, sorted by path.
std::string formatUpdateManifest(std::vector<UpdateManifestEntry> entries);

// The entries of a manifest text; raises UpdateManifestError when a
// line is malformed, a path is not a plain relative path (control characters
// included), or the paths are not strictly ascending (a path listed twice
// included).
std::vector<UpdateManifestEntry> parseUpdateManifest(const std::string& text);

// True when `signature` is the Ed25519 signature of `manifest` by the key
// (base64 of the raw 32-byte public key). An empty or malformed key verifies
// nothing, nor does a key of small order (the all-zero key among them), with
// which signatures nobody made verify.
bool verifyManifestSignature(const std::string& manifest, const std::string& signature,
                             const std::string& publicKeyBase64);

// SHA-256 of a file as lower-case hexadecimal; empty when it cannot be read.
std::string sha256OfFile(const std::string& path);

// Checks a downloaded update: the manifest and its signature are taken from
// `downloadFolder`, or from `installedFolder` when they were not downloaded;
// every file of `downloadFolder` must be listed with its size and SHA-256.
// Raises UpdateManifestError naming what failed.
void verifyUpdateFolder(const std::string& downloadFolder, const std::string& installedFolder,
                        const std::string& publicKeyBase64);

}  // namespace qxos
