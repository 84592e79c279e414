#include "platform/os/lock_file.h"

#include "platform/os/error.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string_view>
#include <utility>

namespace qxos {

namespace {

int openLockFile(const std::string& path) {
  constexpr int common = O_NOFOLLOW | O_CLOEXEC;
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | common, 0644);
  // A file made by another user may be read-only for us: locking still
  // works, only the process id is not recorded. It is opened without
  // O_CREAT, which a sticky folder such as /tmp refuses for another user's
  // file when protected_regular is on.
  if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_RDONLY | common);
  if (fd < 0) throwErrno("cannot open the lock file \"" + path + "\"");
  return fd;
}

pid_t readRecordedPid(int fd) {
  char text[32];
  const ssize_t length = ::pread(fd, text, sizeof text, 0);
  if (length <= 0) return 0;
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(text, text + length, pid);
  return error == std::errc() && end != text ? pid : 0;
}

bool recordOwnPid(int fd) {
  const std::string text = std::to_string(::getpid()) + "\n";
  return ::ftruncate(fd, 0) == 0 && ::pwrite(fd, text.data(), text.size(), 0) == ssize_t(text.size());
}

}  // namespace

std::optional<LockFile> LockFile::tryLock(const std::string& path, pid_t* holder) {
  const int fd = openLockFile(path);
  int result;
  do result = ::flock(fd, LOCK_EX | LOCK_NB);
  while (result != 0 && errno == EINTR);
  if (result != 0) {
    const int error = errno;
    if (error == EWOULDBLOCK) {
      if (holder) *holder = readRecordedPid(fd);
      ::close(fd);
      return std::nullopt;
    }
    ::close(fd);
    throw OsError(errnoText("cannot lock \"" + path + "\"", error));
  }
  recordOwnPid(fd);  // best effort: a read-only lock file keeps what it holds
  return LockFile(path, fd);
}

LockFile::LockFile(LockFile&& other) noexcept : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)) {}

LockFile& LockFile::operator=(LockFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    path_ = std::move(other.path_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

LockFile::~LockFile() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace qxos
