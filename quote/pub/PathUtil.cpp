/*
 * Turns written paths into the paths the file system uses, and does small file and folder work
 * with POSIX calls. Relative paths go through located or absoluteForm, both anchored at the
 * program folder, which is looked up once. normalizePath fixes the written form, and fullPath and
 * parentDirectory build on absoluteForm. The folder functions list entries through entryNames,
 * which sorts them, so removals and walks go in byte order of names.
 */
#include "quote/pub/PathUtil.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/os/error.h"
#include "platform/os/files.h"
#include "platform/os/paths.h"

namespace VKN::Util {

namespace {

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  // The search resumes at the replacement rather than after it, so overlapping runs collapse:
  // "a/././b" becomes "a/./b" and then "a/b".
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at)) text.replace(at, from.size(), to);
}

const std::string& programFolder() {
  // Computed on first use only; a function-local static is initialised once even when several
  // threads call it.
  static const std::string folder = qxos::programFolder();
  return folder;
}

// Where the file system finds `path`: relative paths lie under the program
// folder.
std::string located(const std::string& path) { return path.empty() ? path : qxos::resolvePath(programFolder(), path); }

// The absolute form with "." and ".." resolved by name; a trailing "/" stays.
std::string absoluteForm(const std::string& path) {
  std::string written = path;
  std::replace(written.begin(), written.end(), '\\', '/');
  // lexically_normal resolves ".." by name without looking at links: with program folder /p,
  // "x\..\y" gives "/p/y".
  return std::filesystem::path(qxos::resolvePath(programFolder(), written)).lexically_normal().string();
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// The names in `folder` except "." and "..", in byte order.
std::vector<std::string> entryNames(const std::string& folder) {
  std::vector<std::string> names;
  // The unique_ptr closes the folder on every return; a folder that cannot be opened yields no
  // names.
  std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
  if (!dir) return names;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  // Sorting makes the order independent of the order in which the file system lists entries.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

std::string normalizePath(const std::string& path) {
  // Trace: "./a\b/./c/" becomes "./a/b/./c/", then "./a/b/c/", then loses its leading "./" and
  // trailing "/" to give "a/b/c".
  std::string result = path;
  std::replace(result.begin(), result.end(), '\\', '/');
  // Only adjacent "/" pairs merge, so "a//b" becomes "a/b" and other repeated characters stay.
  result.erase(std::unique(result.begin(), result.end(), [](char a, char b) { return a == '/' && b == '/'; }),
               result.end());
  replaceAll(result, "/./", "/");
  if (result.starts_with("./")) result.erase(0, 2);
  if (result == "/.") return "/";
  if (result.ends_with("/.")) result.resize(result.size() - 2);
  // The root is returned before the trailing slash is removed, so it is never emptied.
  if (result == "/") return result;
  if (result.ends_with("/")) result.pop_back();
  return result;
}

// absoluteForm keeps a trailing "/", which normalizePath then drops.
std::string fullPath(const std::string& path) { return normalizePath(absoluteForm(path)); }

std::string modulePath(const void* address) {
  try {
    // Platform errors give an empty string instead of propagating.
    return normalizePath(address ? qxos::modulePath(address) : qxos::programFile());
  } catch (const qxos::OsError&) {
    return {};
  }
}

std::string parentDirectory(const std::string& path) {
  const std::string absolute = absoluteForm(path);
  const auto slash = absolute.rfind('/');
  // A path at the root or one without any slash answers "/": "/a" gives "/".
  return slash == 0 || slash == std::string::npos ? "/" : absolute.substr(0, slash);
}

int makeDirectory(const std::string& path) {
  const std::string where = located(path);
  if (::mkdir(where.c_str(), 0777) == 0) return 1;
  // EEXIST counts as success only when a folder is there; a file of that name answers -1. The
  // process umask narrows the mode 0777.
  return errno == EEXIST && isDirectory(where) ? 1 : -1;
}

int makeDirectories(const std::string& path) {
  const std::string where = located(normalizePath(path));
  // An absolute path keeps its root, so the first prefix is "/a" rather than "a".
  std::string prefix = where.starts_with("/") ? "/" : "";
  std::size_t start = prefix.size();
  while (start < where.size()) {
    auto end = where.find('/', start);
    if (end == std::string::npos) end = where.size();
    prefix += where.substr(start, end - start);
    // Each prefix is created only when missing: "/a/b" checks "/a" and then "/a/b", stopping with
    // -1 at the first that cannot be made. An empty path makes nothing and answers 0.
    if (!isDirectory(prefix) && makeDirectory(prefix) != 1) return -1;
    prefix += '/';
    start = end + 1;
  }
  return 0;
}

bool isDirectory(const std::string& path) {
  struct stat status {};
  // stat follows links, so a link to a folder counts as a folder.
  return ::stat(located(path).c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool fileExists(const std::string& path) {
  // Opening for reading makes an unreadable file answer false; fstat then checks the opened object
  // rather than looking up the name again.
  const int fd = ::open(located(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat status {};
  const bool isFile = ::fstat(fd, &status) == 0 && !S_ISDIR(status.st_mode);
  ::close(fd);
  return isFile;
}

void removeFile(const std::string& path) { ::unlink(located(path).c_str()); }

bool replaceFile(const std::string& source, const std::string& target) {
  try {
    qxos::replaceFileAtomic(located(source), located(target));
    return true;
  } catch (const qxos::OsError&) {
    return false;
  }
}

void removeDirectoryFiles(const std::string& folder) {
  const std::string where = located(folder);
  for (const std::string& name : entryNames(where)) {
    const std::string path = qxos::joinPath(where, name);
    struct stat status {};
    // lstat does not follow links, so a link to a folder is unlinked as a link and its target is
    // left alone.
    if (::lstat(path.c_str(), &status) == 0 && !S_ISDIR(status.st_mode)) ::unlink(path.c_str());
  }
}

int walkDirectory(const std::string& folder, IInternalFileStatCallBack* callback) {
  const std::string listed = located(normalizePath(folder));
  for (const std::string& name : entryNames(listed)) {
    // Reported paths keep the caller's spelling of folder while lstat uses the located form; the
    // recursion normalises and locates the child path again.
    const std::string path = folder + "/" + name;
    struct stat status {};
    // A failed status read ends the whole walk with -1, including every enclosing level.
    if (::lstat(qxos::joinPath(listed, name).c_str(), &status) != 0) return -1;
    if (S_ISDIR(status.st_mode)) {
      if (callback && callback->enterFolder(path, status) == -1) return -1;
      // A -1 from any depth is passed straight up, so no leaveFolder follows a subfolder whose
      // walk stopped.
      if (walkDirectory(path, callback) == -1) return -1;
      if (callback && callback->leaveFolder(path) == -1) return -1;
    } else if (callback && callback->file(path, status) == -1) {
      return -1;
    }
  }
  // A missing or unreadable folder lists no names and therefore answers 0.
  return 0;
}

}  // namespace VKN::Util
