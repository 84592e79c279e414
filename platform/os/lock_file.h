#pragma once
// Lock files held with flock: the kernel drops the lock when its holder
// ends, so a crashed process never blocks the next one.

#include <sys/types.h>
#include <optional>
#include <string>
#include <utility>

namespace qxos {

class LockFile {
 public:
  // Takes the lock on `path` (created with mode 0644 when missing) without
  // waiting and records the own process id in the file. When another open
  // of the file holds the lock, answers nothing and sets `*holder` (when
  // given) to the process id the holder recorded (0 when none can be read).
  // Throws OsError when the file cannot be opened, is a symbolic link, or
  // flock fails for another reason.
  static std::optional<LockFile> tryLock(const std::string& path, pid_t* holder = nullptr);

  LockFile(LockFile&& other) noexcept;
  LockFile& operator=(LockFile&& other) noexcept;
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;
  // Releases the lock.
  ~LockFile();

  const std::string& path() const { return path_; }

 private:
  LockFile(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}

  std::string path_;
  int fd_ = -1;
};

}  // namespace qxos
