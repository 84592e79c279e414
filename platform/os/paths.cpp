/*
 * Path helpers built on plain strings. programFile reads the /proc/self/exe link. modulePath maps
 * an address to its loaded file through the link map from dladdr1. The joining and splitting
 * functions look only at "/" characters and never touch the file system.
 */
#include "platform/os/paths.h"

#include "platform/os/error.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

namespace qxos {

std::string programFile() {
  std::string buffer(kMaxPath, '\0');
  // readlink does not add a terminator and silently truncates to the buffer size, so the returned
  // length is what sets the string size.
  const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (length < 0) throwErrno("cannot read /proc/self/exe");
  buffer.resize(std::size_t(length));
  return buffer;
}

std::string programFolder() { return std::string(folderPart(programFile())); }

std::string modulePath(const void* address) {
  Dl_info info{};
  link_map* map = nullptr;
  if (dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 || !map) return {};
  // The loader's entry of the program itself has an empty name.
  if (!map->l_name || map->l_name[0] == '\0') return programFile();
  return map->l_name;
}

std::string joinPath(std::string_view base, std::string_view name) {
  if (base.empty()) return std::string(name);
  if (name.empty()) return std::string(base);
  while (base.size() > 1 && base.back() == '/') base.remove_suffix(1);
  while (!name.empty() && name.front() == '/') name.remove_prefix(1);
  std::string joined(base);
  if (joined.back() != '/') joined += '/';
  joined += name;
  return joined;
}

std::string resolvePath(std::string_view base, std::string_view path) {
  if (!path.empty() && path.front() == '/') return std::string(path);
  return joinPath(base, path);
}

std::string_view fileNamePart(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view folderPart(std::string_view path) {
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  // Examples: "/x" gives "/", and "a/b/c" gives "a/b".
  return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

}  // namespace qxos
