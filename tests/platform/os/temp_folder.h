/*
 * TempFolder creates a unique folder with mkdtemp, keeps its canonical path and removes the whole
 * tree when destroyed; copying is deleted so only one object removes it. writeText creates any
 * missing parent folders before writing the bytes as given, and readText returns the whole file
 * unchanged.
 */
#pragma once
// A fresh folder under $TMPDIR (or /tmp), removed with everything in it at
// the end of the test.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace qxos::test {

class TempFolder {
 public:
  TempFolder() {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset; mkdtemp replaces the XXXXXX in place, so pattern holds the
    // made folder's name afterwards.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/qxos-test-XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    // The canonical path has symlinks resolved, so it compares equal to canonical paths taken
    // elsewhere.
    path_ = std::filesystem::canonical(pattern).string();
  }
  ~TempFolder() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline void writeText(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace qxos::test
