// A fresh folder under the system's temporary folder, removed with its
// contents when the test ends.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace quote_pub_test {

class TempFolder {
 public:
  // mkdtemp rewrites the trailing XXXXXX of the pattern in place, which is why a writable
  // std::string copy is handed over through data().
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qxquote-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  // Errors from remove_all go into the ignored code, so the destructor never throws, even when the
  // folder is already gone.
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // Copying is deleted so that only one object removes the folder.
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Joins a name under the folder and returns it as a string, the form writeFile and readFile
  // take; for example, folder / "a.bin".
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

inline void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace quote_pub_test
