#pragma once
// The served files: every path a caller names is resolved under one root and
// refused when it would leave it. MD5 digests are cached by size and
// modification time, so a large data folder is hashed once.

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Testbed {

class DataFolder {
 public:
  explicit DataFolder(std::filesystem::path root);

  const std::filesystem::path& root() const { return root_; }

  // The file or folder a service path ("/a/b.bin") names; nullopt when a
  // part is "..", the path leaves the root, or nothing is there.
  std::optional<std::filesystem::path> resolve(const std::string& servicePath) const;

  std::vector<std::uint8_t> md5(const std::filesystem::path& file);

  struct Entry {
    std::string servicePath;
    bool directory;
    std::int64_t size;
  };
  // Every entry below a folder, recursively, in path order; service paths
  // are the folder's path followed by the relative part.
  std::vector<Entry> walk(const std::string& servicePath) const;

 private:
  struct Digest {
    std::uintmax_t size;
    std::filesystem::file_time_type time;
    std::vector<std::uint8_t> md5;
  };
  std::filesystem::path root_;
  std::mutex mutex_;
  std::map<std::filesystem::path, Digest> digests_;
};

std::vector<std::uint8_t> md5OfFile(const std::filesystem::path& file);

}  // namespace Testbed
