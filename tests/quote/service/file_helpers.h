// Small file helpers of the service suites: write and read whole files, the
// digest as the outside tool md5sum computes it, and bytes as hex text.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace qxtest {

inline void writeBytes(const std::filesystem::path& file, const std::string& bytes) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

inline std::string readText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::string md5sum(const std::filesystem::path& file) {
  const std::string command = "md5sum '" + file.string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  char hex[33] = {};
  const bool read = pipe && std::fscanf(pipe, "%32s", hex) == 1;
  if (pipe) ::pclose(pipe);
  return read ? hex : "";
}

inline std::string hexOf(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  char two[3];
  for (auto b : bytes) {
    std::snprintf(two, sizeof two, "%02x", b);
    text += two;
  }
  return text;
}

}  // namespace qxtest
