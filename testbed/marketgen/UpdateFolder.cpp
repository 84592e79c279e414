#include "testbed/marketgen/UpdateFolder.h"

#include "platform/os/update_manifest.h"
#include "testbed/marketgen/Writers.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace fs = std::filesystem;

namespace Testbed {
namespace {

ByteArray sign(const std::string& message, const fs::path& privateKeyPem) {
  std::unique_ptr<FILE, decltype(&std::fclose)> file(std::fopen(privateKeyPem.c_str(), "r"), std::fclose);
  if (!file) throw std::runtime_error("cannot read the update key " + privateKeyPem.string());
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(PEM_read_PrivateKey(file.get(), nullptr, nullptr, nullptr),
                                                          EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  ByteArray signature(64);
  std::size_t length = signature.size();
  if (!key || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(context.get(), signature.data(), &length, reinterpret_cast<const unsigned char*>(message.data()),
                     message.size()) != 1 ||
      length != 64)
    throw std::runtime_error("cannot sign with " + privateKeyPem.string() + " (an Ed25519 key is needed)");
  return signature;
}

}  // namespace

void writeUpdateFolder(const fs::path& folder, const fs::path& privateKeyPem, std::uint64_t seed) {
  const std::vector<std::pair<std::string, std::string>> files{
      {"version.txt", "5.0.0." + std::to_string(seed % 1000) + "\n"},
      {"qx50bin/readme.txt", "Program files of the stand-in update.\n"},
      {"Data/notice.txt", "Update notice of the stand-in quote service.\n"},
  };
  std::vector<qxos::UpdateManifestEntry> entries;
  for (const auto& [path, content] : files) {
    const fs::path file = folder / path;
    writeFile(file, textBytes(content));
    entries.push_back({path, content.size(), qxos::sha256OfFile(file.string())});
  }
  const std::string manifest = qxos::formatUpdateManifest(entries);
  writeFile(folder / qxos::updateManifestName, textBytes(manifest));
  writeFile(folder / qxos::updateSignatureName, sign(manifest, privateKeyPem));
}

}  // namespace Testbed
