/*
 * Checks downloaded files against a signed update manifest. Load reads and verifies the manifest
 * and its signature, then indexes the listed entries by path. Vouches then compares a file's bytes
 * against them, and stays false until a Load has succeeded.
 */
#include "plugins/shell/upgrade/un_SignedFiles.h"

#include <openssl/evp.h>

#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

bool ReadWholeFile(const std::string& File, std::string& Bytes) {
  std::ifstream in(File, std::ios::binary);
  if (!in) return false;
  Bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // Only a read error fails; an empty file yields empty Bytes.
  return !in.bad();
}

std::string Sha256Hex(const std::string& Bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(Bytes.data(), Bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) return {};
  static constexpr char Hex[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    // High nibble first, so byte 0x3a becomes "3a".
    text += Hex[digest[i] >> 4];
    text += Hex[digest[i] & 0x0F];
  }
  return text;
}

bool TSignedFiles::Load(const std::string& SourceFolder, const std::string& TargetFolder, const std::string& PublicKey,
                        std::string& Why) {
  // The state is reset first, so a failed Load leaves nothing vouched for.
  IsLoaded = false;
  Listed.clear();
  if (PublicKey.empty()) {
    Why = qxos::missingUpdateKeyText;
    return false;
  }
  // Whether the manifest exists in the source folder decides the folder for both files.
  const fs::path folder =
      fs::exists(fs::path(SourceFolder) / qxos::updateManifestName) ? SourceFolder : TargetFolder;
  if (!ReadWholeFile(folder / qxos::updateManifestName, Manifest) ||
      !ReadWholeFile(folder / qxos::updateSignatureName, Signature)) {
    Why = "更新清单缺失";
    return false;
  }
  if (!qxos::verifyManifestSignature(Manifest, Signature, PublicKey)) {
    Why = "更新清单的签名无效";
    return false;
  }
  try {
    // A path listed twice keeps its last entry.
    for (auto& entry : qxos::parseUpdateManifest(Manifest)) Listed[entry.path] = std::move(entry);
  } catch (const std::exception&) {
    Why = "更新清单格式错误";
    return false;
  }
  IsLoaded = true;
  return true;
}

bool TSignedFiles::Vouches(const std::string& Name, const std::string& Content) const {
  if (!IsLoaded) return false;
  if (Name == qxos::updateManifestName) return Content == Manifest;
  if (Name == qxos::updateSignatureName) return Content == Signature;
  const auto found = Listed.find(Name);
  // The cheap size check comes before hashing.
  return found != Listed.end() && found->second.size == Content.size() && found->second.sha256 == Sha256Hex(Content);
}
