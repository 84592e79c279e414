/*
 * Gathers start-up facts about the machine: uname fields, the distribution name from os-release
 * text, and disk space from statvfs. The os-release file is read whole and scanned line by line
 * for the first matching KEY=. A missing or unreadable file reads as empty text, which leaves
 * distribution empty.
 */
#include "platform/os/system_info.h"

#include "platform/os/error.h"

#include <sys/statvfs.h>
#include <sys/utsname.h>

#include <fstream>
#include <iterator>

namespace qxos {

namespace {

std::string readWholeFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  // When the file cannot be opened, the stream is in a failed state and the iterator range is
  // empty, so an empty string comes back.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string unquote(std::string_view value) {
  // Single-quoted values are taken literally, with no escape processing.
  if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'')
    return std::string(value.substr(1, value.size() - 2));
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') return std::string(value);
  value = value.substr(1, value.size() - 2);
  std::string plain;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // A backslash is dropped and the character after it is kept as it is. A lone backslash at the
    // very end stays. Example: "a\"b" gives a"b.
    if (value[i] == '\\' && i + 1 < value.size()) ++i;
    plain += value[i];
  }
  return plain;
}

}  // namespace

std::string osReleaseValue(std::string_view text, std::string_view key) {
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const auto equals = line.find('=');
    // The first matching line wins, and the key must match exactly, with no trimming of spaces.
    if (equals != std::string_view::npos && line.substr(0, equals) == key) return unquote(line.substr(equals + 1));
  }
  return {};
}

SystemInfo systemInfo() {
  SystemInfo info;
  utsname names{};
  // When uname fails, the four kernel and machine fields stay empty.
  if (::uname(&names) == 0) {
    info.kernelName = names.sysname;
    info.kernelRelease = names.release;
    info.kernelVersion = names.version;
    info.machine = names.machine;
  }
  std::string osRelease = readWholeFile("/etc/os-release");
  if (osRelease.empty()) osRelease = readWholeFile("/usr/lib/os-release");
  info.distribution = osReleaseValue(osRelease, "PRETTY_NAME");
  if (info.distribution.empty()) info.distribution = osReleaseValue(osRelease, "NAME");
  return info;
}

DiskSpace diskSpace(const std::string& path) {
  struct statvfs status {};
  if (::statvfs(path.c_str(), &status) != 0) throwErrno("cannot read the disk space of \"" + path + "\"");
  // f_bavail counts the blocks an unprivileged caller may use and f_blocks counts all blocks, both
  // in f_frsize units. Example: 1000 blocks of 4096 bytes give 4096000 bytes.
  return {std::uint64_t(status.f_bavail) * status.f_frsize, std::uint64_t(status.f_blocks) * status.f_frsize};
}

}  // namespace qxos
