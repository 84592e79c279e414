#pragma once
// What the start-up log says about the machine.

#include <cstdint>
#include <string>
#include <string_view>

namespace qxos {

struct SystemInfo {
  std::string kernelName;     // uname: "Linux"
  std::string kernelRelease;  // uname: "6.1.0-13-amd64"
  std::string kernelVersion;  // uname: build text
  std::string machine;        // uname: "x86_64"
  std::string distribution;   // PRETTY_NAME of /etc/os-release (else NAME, else empty)
};

// uname and /etc/os-release (falling back to /usr/lib/os-release).
SystemInfo systemInfo();

// The value of `key` in os-release text (KEY=value lines; a value may be in
// double or single quotes, with backslash escapes inside double quotes);
// empty when the key is missing.
std::string osReleaseValue(std::string_view text, std::string_view key);

struct DiskSpace {
  std::uint64_t available = 0;  // bytes an unprivileged caller may still use
  std::uint64_t total = 0;      // size of the file system in bytes
};

// Space on the file system that holds `path` (statvfs). Throws OsError.
DiskSpace diskSpace(const std::string& path);

}  // namespace qxos
