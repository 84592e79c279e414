#include "platform/os/update_manifest.h"

#include <openssl/evp.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

namespace fs = std::filesystem;

namespace qxos {
namespace {

constexpr const char* header = "qx50-update-manifest 1";

[[noreturn]] void refuse(const std::string& reason) { throw UpdateManifestError(reason); }

bool plainRelativePath(const std::string& path) {
  if (path.empty() || path.front() == '/' || path.find('\\') != std::string::npos) return false;
  // No control character (NUL, CR, ...) can name a file of the folder.
  if (std::any_of(path.begin(), path.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
    return false;
  std::istringstream parts(path);
  std::string part;
  while (std::getline(parts, part, '/'))
    if (part.empty() || part == "." || part == "..") return false;
  return path.back() != '/';
}

bool hex64(const std::string& text) {
  return text.size() == 64 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string readWhole(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// An Ed25519 public key is the y coordinate of a point, little-endian and
// below p = 2^255 - 19, with the sign of x in its top bit. A point of small
// order (the all-zero key among them) verifies signatures nobody made: with
// such a key A, [k]A takes at most eight values whatever the message, so the
// signature R = -[k]A, S = 0 passes for about one message in eight, and for
// every message when A is the neutral point (y = 1). Such keys, and
// encodings of y that are not below p, verify nothing.
bool smallOrderOrNonCanonical(const unsigned char* key) {
  // y of the eight points of small order: 0, 1, p - 1 and the two y of the
  // points of order 8 (each with either sign of x).
  static const unsigned char smallOrder[][32] = {
      {0x00},
      {0x01},
      {0xec, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
       0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},
      {0x26, 0xe8, 0x95, 0x8f, 0xc2, 0xb2, 0x27, 0xb0, 0x45, 0xc3, 0xf4, 0x89, 0xf2, 0xef, 0x98, 0xf0,
       0xd5, 0xdf, 0xac, 0x05, 0xd3, 0xc6, 0x33, 0x39, 0xb1, 0x38, 0x02, 0x88, 0x6d, 0x53, 0xfc, 0x05},
      {0xc7, 0x17, 0x6a, 0x70, 0x3d, 0x4d, 0xd8, 0x4f, 0xba, 0x3c, 0x0b, 0x76, 0x0d, 0x10, 0x67, 0x0f,
       0x2a, 0x20, 0x53, 0xfa, 0x2c, 0x39, 0xcc, 0xc6, 0x4e, 0xc7, 0xfd, 0x77, 0x92, 0xac, 0x03, 0x7a},
  };
  unsigned char y[32];
  std::copy(key, key + 32, y);
  y[31] &= 0x7f;
  for (const auto& point : smallOrder)
    if (std::equal(std::begin(y), std::end(y), std::begin(point))) return true;
  // y >= p: bytes 31..1 all at their largest (0x7f, then 0xff) and byte 0 at
  // least 0xed.
  return y[31] == 0x7f && std::all_of(y + 1, y + 31, [](unsigned char b) { return b == 0xff; }) && y[0] >= 0xed;
}

}  // namespace

std::string formatUpdateManifest(std::vector<UpdateManifestEntry> entries) {
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  std::string text = std::string(header) + "\n";
  for (const auto& entry : entries) text += entry.sha256 + " " + std::to_string(entry.size) + " " + entry.path + "\n";
  return text;
}

std::vector<UpdateManifestEntry> parseUpdateManifest(const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  if (!std::getline(lines, line) || line != header) refuse("更新清单格式错误");
  std::vector<UpdateManifestEntry> entries;
  while (std::getline(lines, line)) {
    const auto first = line.find(' ');
    const auto second = first == std::string::npos ? first : line.find(' ', first + 1);
    if (second == std::string::npos) refuse("更新清单格式错误:" + line);
    UpdateManifestEntry entry;
    entry.sha256 = line.substr(0, first);
    const std::string size = line.substr(first + 1, second - first - 1);
    entry.path = line.substr(second + 1);
    if (!hex64(entry.sha256) || size.empty() || size.size() > 12 ||
        size.find_first_not_of("0123456789") != std::string::npos || !plainRelativePath(entry.path))
      refuse("更新清单格式错误:" + line);
    entry.size = std::stoull(size);
    // Ascending order leaves one place for each path: a path listed twice
    // or out of order makes the whole manifest suspect.
    if (!entries.empty() && entry.path <= entries.back().path)
      refuse((entry.path == entries.back().path ? "更新清单格式错误:路径重复:" : "更新清单格式错误:路径未按升序排列:") +
             entry.path);
    entries.push_back(std::move(entry));
  }
  return entries;
}

bool verifyManifestSignature(const std::string& manifest, const std::string& signature,
                             const std::string& publicKeyBase64) {
  unsigned char key[48] = {};
  if (publicKeyBase64.size() != 44 ||
      EVP_DecodeBlock(key, reinterpret_cast<const unsigned char*>(publicKeyBase64.data()), 44) != 33 ||
      signature.size() != 64)
    return false;
  if (smallOrderOrNonCanonical(key)) return false;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> publicKey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key, 32), EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!publicKey || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, publicKey.get()) != 1)
    return false;
  return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                          reinterpret_cast<const unsigned char*>(manifest.data()), manifest.size()) == 1;
}

std::string sha256OfFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr);
  std::vector<char> buffer(1 << 17);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(in.gcount()));
  }
  unsigned char digest[32];
  EVP_DigestFinal_ex(context.get(), digest, nullptr);
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char byte : digest) {
    text += digits[byte >> 4];
    text += digits[byte & 15];
  }
  return text;
}

void verifyUpdateFolder(const std::string& downloadFolder, const std::string& installedFolder,
                        const std::string& publicKeyBase64) {
  const fs::path downloaded(downloadFolder);
  const fs::path manifestFolder = fs::exists(downloaded / updateManifestName) ? downloaded : fs::path(installedFolder);
  const std::string manifest = readWhole(manifestFolder / updateManifestName);
  const std::string signature = readWhole(manifestFolder / updateSignatureName);
  if (!verifyManifestSignature(manifest, signature, publicKeyBase64)) refuse("更新清单的签名无效");

  std::map<std::string, UpdateManifestEntry> listed;
  for (auto& entry : parseUpdateManifest(manifest)) listed[entry.path] = std::move(entry);
  if (!fs::is_directory(downloaded)) return;
  for (const auto& item : fs::recursive_directory_iterator(downloaded)) {
    if (item.is_directory()) continue;
    const std::string relative = fs::relative(item.path(), downloaded).generic_string();
    if (relative == updateManifestName || relative == updateSignatureName) continue;
    const auto found = listed.find(relative);
    if (item.is_symlink() || found == listed.end()) refuse("更新文件不在清单中:" + relative);
    if (item.file_size() != found->second.size || sha256OfFile(item.path().string()) != found->second.sha256)
      refuse("更新文件未通过校验:" + relative);
  }
}

}  // namespace qxos
