/*
 * Builds the signed update folder by writing each file of a fixed list under update/dist21 and
 * recording its path, byte size and SHA-256 in a manifest. It then signs that manifest text with
 * the Ed25519 key read from a PEM file and writes the base64 public key beside the folder. The
 * signature covers the exact manifest string written, so both must come from the one formatted
 * string. The version text changes with the seed modulo 1000, e.g. seed 12345 gives 5.0.0.345.
 */
#include "testbed/marketgen/UpdateFolder.h"

#include "platform/os/update_manifest.h"
#include "testbed/marketgen/Writers.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;

namespace Testbed {
namespace {

using PrivateKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

PrivateKey readPrivateKey(const fs::path& privateKeyPem) {
  std::unique_ptr<FILE, decltype(&std::fclose)> file(std::fopen(privateKeyPem.c_str(), "r"), std::fclose);
  if (!file) throw std::runtime_error("cannot read the update key " + privateKeyPem.string());
  PrivateKey key(PEM_read_PrivateKey(file.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
  // Only Ed25519 is accepted because sign expects exactly 64 signature bytes and publicKeyText
  // exactly 32 key bytes; other key types would fail those length checks.
  if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_ED25519)
    throw std::runtime_error(privateKeyPem.string() + " holds no Ed25519 private key");
  return key;
}

ByteArray sign(const std::string& message, EVP_PKEY& key) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  ByteArray signature(64);
  std::size_t length = signature.size();
  // Ed25519 in OpenSSL takes no digest (null type) and signs in one shot with EVP_DigestSign, not
  // an update/final sequence.
  if (EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, &key) != 1 ||
      EVP_DigestSign(context.get(), signature.data(), &length, reinterpret_cast<const unsigned char*>(message.data()),
                     message.size()) != 1 ||
      length != 64)
    throw std::runtime_error("cannot sign the update manifest");
  return signature;
}

// Base64 of the raw 32-byte public key.
std::string publicKeyText(EVP_PKEY& key) {
  unsigned char raw[32];
  std::size_t length = sizeof raw;
  if (EVP_PKEY_get_raw_public_key(&key, raw, &length) != 1 || length != sizeof raw)
    throw std::runtime_error("cannot take the public half of the update key");
  // 32 bytes encode to 44 base64 characters plus the NUL that EVP_EncodeBlock appends, which fits
  // in 48; the returned length excludes the NUL.
  unsigned char text[48];
  return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(EVP_EncodeBlock(text, raw, 32)));
}

}  // namespace

void writeUpdateFolder(const fs::path& dataDir, const fs::path& privateKeyPem, std::uint64_t seed) {
  const PrivateKey key = readPrivateKey(privateKeyPem);
  const fs::path folder = dataDir / "update" / "dist21";
  const std::vector<std::pair<std::string, std::string>> files{
      {"version.txt", "5.0.0." + std::to_string(seed % 1000) + "\n"},
      {"qx50bin/readme.txt", "Program files of the stand-in update.\n"},
      {"Data/notice.txt", "Update notice of the stand-in quote service.\n"},
  };
  std::vector<qxos::UpdateManifestEntry> entries;
  for (const auto& [path, content] : files) {
    const fs::path file = folder / path;
    writeFile(file, textBytes(content));
    // The size equals content.size() because textBytes copies characters one to one, while the
    // hash is taken from the file as written.
    entries.push_back({path, content.size(), qxos::sha256OfFile(file.string())});
  }
  const std::string manifest = qxos::formatUpdateManifest(entries);
  writeFile(folder / qxos::updateManifestName, textBytes(manifest));
  writeFile(folder / qxos::updateSignatureName, sign(manifest, *key));
  writeFile(dataDir / updateKeyFile, textBytes(publicKeyText(*key) + "\n"));
}

}  // namespace Testbed
