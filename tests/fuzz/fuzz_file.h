// The bytes of one fuzz input as a file, for decoders that read files. The
// file lives in the temporary folder under a name of this process and goes
// when the object does.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace qxfuzz {

class FuzzFile {
 public:
  FuzzFile(const std::uint8_t* data, std::size_t size, const char* suffix = ".bin")
      : path_((std::filesystem::temp_directory_path() / ("qx-fuzz-" + std::to_string(::getpid()) + suffix)).string()) {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  ~FuzzFile() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  FuzzFile(const FuzzFile&) = delete;
  FuzzFile& operator=(const FuzzFile&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace qxfuzz
