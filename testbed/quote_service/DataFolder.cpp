/*
 * Maps service paths onto files under one canonical root, hashes files with OpenSSL's MD5 and
 * lists folders recursively. resolve is the gate the other steps rely on: walk resolves its folder
 * first, and callers pass resolved paths to md5. md5 keeps a map of digests keyed by path and
 * guarded by one mutex. A cached digest is reused only while the file's size and last write time
 * both match. The hash itself runs outside the lock, so two threads may hash the same file at
 * once, and the later store wins.
 */
#include "testbed/quote_service/DataFolder.h"

#include <openssl/evp.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace fs = std::filesystem;

namespace Testbed {

// Reads in 128 KiB blocks. The last read sets failbit, but gcount still holds the partial block,
// so the tail is hashed before the loop ends. An empty file hashes zero bytes.
std::vector<std::uint8_t> md5OfFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + file.string());
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr);
  std::vector<char> buffer(1 << 17);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<std::size_t>(in.gcount()));
  }
  std::vector<std::uint8_t> digest(16);
  EVP_DigestFinal_ex(ctx.get(), digest.data(), nullptr);
  return digest;
}

// Canonicalising here throws when the root does not exist. It also gives resolve a root without
// symlinks or dot parts to compare prefixes against.
DataFolder::DataFolder(fs::path root) : root_(fs::canonical(root)) {}

std::optional<fs::path> DataFolder::resolve(const std::string& servicePath) const {
  fs::path result = root_;
  for (const auto& part : fs::path(servicePath)) {
    const std::string text = part.string();
    // The root part and empty parts from a trailing slash are skipped, so "/a/b" is appended below
    // the root instead of replacing it.
    if (text.empty() || text == "/" || text == ".") continue;
    // ".." is refused outright, before canonicalisation could fold it away.
    if (text == "..") return std::nullopt;
    result /= part;
  }
  std::error_code error;
  // canonical fails when nothing exists at the path, which gives nullopt. It also follows
  // symlinks, so the prefix test below sees the real target.
  const fs::path canonical = fs::canonical(result, error);
  if (error) return std::nullopt;
  // Compares element by element, so root /data does not accept /database. With canonical /data/x,
  // rootEnd reaches root_.end() and the path is accepted.
  const auto [rootEnd, unused] = std::mismatch(root_.begin(), root_.end(), canonical.begin(), canonical.end());
  if (rootEnd != root_.end()) return std::nullopt;
  return canonical;
}

// Size and time are read before the lock, and they throw filesystem_error when the file is
// missing.
std::vector<std::uint8_t> DataFolder::md5(const fs::path& file) {
  const auto size = fs::file_size(file);
  const auto time = fs::last_write_time(file);
  {
    std::lock_guard lock(mutex_);
    const auto found = digests_.find(file);
    if (found != digests_.end() && found->second.size == size && found->second.time == time) return found->second.md5;
  }
  auto digest = md5OfFile(file);
  std::lock_guard lock(mutex_);
  digests_[file] = Digest{size, time, digest};
  return digest;
}

// For service path "/chunks" and file root/chunks/a/b.bin the entry is "/chunks/a/b.bin". A
// missing path, or one that is not a folder, gives an empty list.
std::vector<DataFolder::Entry> DataFolder::walk(const std::string& servicePath) const {
  std::vector<Entry> entries;
  const auto folder = resolve(servicePath);
  if (!folder || !fs::is_directory(*folder)) return entries;
  std::string prefix = servicePath;
  // The slash is added only when missing, so "/" does not become "//".
  if (prefix.empty() || prefix.back() != '/') prefix += '/';
  for (const auto& item : fs::recursive_directory_iterator(*folder)) {
    const std::string relative = fs::relative(item.path(), *folder).generic_string();
    const bool directory = item.is_directory();
    entries.push_back({prefix + relative, directory, directory ? 0 : static_cast<std::int64_t>(item.file_size())});
  }
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.servicePath < b.servicePath; });
  return entries;
}

}  // namespace Testbed
