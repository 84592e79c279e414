/*
 * Deletes folder trees behind a guard and writes or replaces files so that a crash leaves old or
 * whole new content. removeTreeGuarded checks the path as text, then with lstat and realpath, then
 * opens the parent and the target by descriptor and hands the target to removeContents, which
 * recurses through descriptors opened relative to each parent. writeFileAtomic and
 * replaceFileAtomic both flush the file, rename it over the target and then flush the target's
 * folder through syncFolderOf. Fd closes each descriptor on scope exit, thrown exceptions
 * included.
 */
#include "platform/os/files.h"

#include "platform/os/error.h"
#include "platform/os/paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <vector>

namespace qxos {

namespace {

// Owns one descriptor, -1 meaning none; copying is deleted so no descriptor is closed twice.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Empty pieces from repeated, leading or trailing slashes are dropped: "/a//b/" gives {"a", "b"}.
// The views point into the caller's string, which must outlive them.
std::vector<std::string_view> splitComponents(std::string_view path) {
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    const auto slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    if (!part.empty()) parts.push_back(part);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Compares the last ending.size() components in order: "/home/u/Data/RunTemp" matches {"data",
// "runtemp"}. An empty ending never matches, so removeTreeGuarded refuses every path given {}.
bool endsInComponents(std::string_view path, std::initializer_list<std::string_view> ending) {
  const auto parts = splitComponents(path);
  if (ending.size() == 0 || parts.size() < ending.size()) return false;
  auto part = parts.end() - std::ptrdiff_t(ending.size());
  for (std::string_view expected : ending) {
    if (!equalsIgnoringAsciiCase(*part++, expected)) return false;
  }
  return true;
}

[[noreturn]] void refuse(const std::string& path, const std::string& reason) {
  throw OsError("refusing to delete \"" + path + "\": " + reason);
}

// Removes every entry of the open folder `dir`; `shownPath` is for messages.
// Nothing here follows a symbolic link: entries are opened with O_NOFOLLOW
// relative to their parent's descriptor.
void removeContents(int dir, const std::string& shownPath) {
  // The listing reads a duplicate because closedir closes the descriptor fdopendir took; `dir`
  // stays open for fstatat and unlinkat.
  const int listFd = ::dup(dir);
  if (listFd < 0) throwErrno("cannot read folder \"" + shownPath + "\"");
  std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(listFd), ::closedir);
  if (!listing) {
    ::close(listFd);
    throwErrno("cannot read folder \"" + shownPath + "\"");
  }
  // All names are collected before any removal, so unlinking never disturbs the readdir walk.
  std::vector<std::string> names;
  // readdir answers null both at the end and on an error; only a set errno tells them apart.
  errno = 0;
  while (const dirent* entry = ::readdir(listing.get())) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  if (errno != 0) throwErrno("cannot read folder \"" + shownPath + "\"");
  for (const std::string& name : names) {
    const std::string entryPath = shownPath + "/" + name;
    struct stat status {};
    if (::fstatat(dir, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      // An entry gone between listing and examining counts as removed.
      if (errno == ENOENT) continue;
      throwErrno("cannot examine \"" + entryPath + "\"");
    }
    if (S_ISDIR(status.st_mode)) {
      Fd child(::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (child.get() < 0) throwErrno("cannot open folder \"" + entryPath + "\"");
      removeContents(child.get(), entryPath);
      // The child folder's descriptor is closed before that folder is unlinked.
      child.reset();
      if (::unlinkat(dir, name.c_str(), AT_REMOVEDIR) != 0) throwErrno("cannot remove folder \"" + entryPath + "\"");
    } else if (::unlinkat(dir, name.c_str(), 0) != 0 && errno != ENOENT) {
      throwErrno("cannot remove \"" + entryPath + "\"");
    }
  }
}

void syncFolderOf(const std::string& path) {
  // An empty folder part stands for the current folder.
  const std::string folder(folderPart(path).empty() ? "." : folderPart(path));
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Flushing the folder makes the renamed entry itself durable, not only the file's data.
  if (dir.get() < 0 || ::fsync(dir.get()) != 0) throwErrno("cannot flush folder \"" + folder + "\"");
}

// write may take fewer bytes than asked; the loop continues from the rest and retries after EINTR.
void writeAll(int fd, std::string_view bytes, const std::string& shownPath) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      throwErrno("cannot write \"" + shownPath + "\"");
    }
    bytes.remove_prefix(std::size_t(written));
  }
}

}  // namespace

void removeTreeGuarded(const std::string& path, std::initializer_list<std::string_view> expectedEnding) {
  // Textual checks come first, before anything on disk is touched.
  if (path.empty() || path.front() != '/') refuse(path, "the path is not absolute");
  for (std::string_view part : splitComponents(path)) {
    if (part == "..") refuse(path, "the path contains \"..\"");
  }
  struct stat status {};
  // lstat, not stat, so a symbolic link is seen as the link itself.
  if (::lstat(path.c_str(), &status) != 0) {
    if (errno == ENOENT) return;
    throwErrno("cannot examine \"" + path + "\"");
  }
  if (S_ISLNK(status.st_mode)) refuse(path, "it is a symbolic link");
  if (!S_ISDIR(status.st_mode)) refuse(path, "it is not a folder");
  char canonical[PATH_MAX];
  // The ending is checked on the resolved path, so links in earlier components cannot make another
  // folder pass the check.
  if (!::realpath(path.c_str(), canonical)) throwErrno("cannot resolve \"" + path + "\"");
  if (!endsInComponents(canonical, expectedEnding))
    refuse(path, "its real path \"" + std::string(canonical) + "\" does not end in the expected folders");

  const std::string target = canonical;
  const std::string parent(folderPart(target));
  const std::string name(fileNamePart(target));
  Fd parentDir(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (parentDir.get() < 0) throwErrno("cannot open folder \"" + parent + "\"");
  // Opened by name inside the opened parent with O_NOFOLLOW, so a link put in its place after the
  // checks fails this open.
  Fd dir(::openat(parentDir.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (dir.get() < 0) throwErrno("cannot open folder \"" + target + "\"");
  removeContents(dir.get(), target);
  // The descriptor is closed before the folder itself is removed.
  dir.reset();
  if (::unlinkat(parentDir.get(), name.c_str(), AT_REMOVEDIR) != 0)
    throwErrno("cannot remove folder \"" + target + "\"");
}

void writeFileAtomic(const std::string& target, std::string_view bytes, mode_t mode) {
  // mkostemp replaces the six X's with a unique suffix; the same folder keeps the rename on one
  // file system.
  std::string temporary = target + ".tmp.XXXXXX";
  Fd fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (fd.get() < 0) throwErrno("cannot create a temporary file beside \"" + target + "\"");
  try {
    writeAll(fd.get(), bytes, temporary);
    // mkostemp creates the file with mode 0600, so the requested mode is set explicitly.
    if (::fchmod(fd.get(), mode) != 0) throwErrno("cannot set the mode of \"" + temporary + "\"");
    if (::fsync(fd.get()) != 0) throwErrno("cannot flush \"" + temporary + "\"");
    // Closed before the rename; fsync has already made the data durable.
    fd.reset();
    if (::rename(temporary.c_str(), target.c_str()) != 0)
      throwErrno("cannot rename \"" + temporary + "\" to \"" + target + "\"");
  } catch (...) {
    ::unlink(temporary.c_str());
    // Any failure up to and including the rename removes the temporary file before the exception
    // passes on; a failure flushing the folder comes after the rename, with the target already
    // replaced.
    throw;
  }
  syncFolderOf(target);
}

void replaceFileAtomic(const std::string& source, const std::string& target) {
  {
    // Opened read-only only to flush its data before the rename makes it visible as the target.
    Fd fd(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) throwErrno("cannot open \"" + source + "\"");
    if (::fsync(fd.get()) != 0) throwErrno("cannot flush \"" + source + "\"");
  }
  if (::rename(source.c_str(), target.c_str()) != 0)
    throwErrno("cannot rename \"" + source + "\" to \"" + target + "\"");
  syncFolderOf(target);
}

}  // namespace qxos
