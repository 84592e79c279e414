/*
 * Formats each message with a local-time stamp and writes it under one lock to the named log file,
 * then to standard output. WriteLog restores errno, so callers can log between a failing call and
 * reading errno.
 */
#include "relay/RelayLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

namespace vknrelay {

namespace {

constinit std::mutex logLock;

// Made on its first use, whichever library's constructors run first (clang
// does not take a string as constant-initialised).
std::string& logFileName() {
  static std::string name;
  return name;
}

// One write() per line, so that lines of parallel connects never interleave.
void writeLine(int fd, std::string_view line) {
  ssize_t written;
  do {
    written = ::write(fd, line.data(), line.size());
  } while (written < 0 && errno == EINTR);
}

void appendToFile(const std::string& fileName, std::string_view line) {
  // The file is opened for each line, so a rename or deletion takes effect at the next line.
  // O_APPEND places each write at the end.
  const int fd = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  struct stat info {};
  // Once the file passes kLogEmptySize (2 MiB), it is emptied, not rotated, before this line goes
  // in.
  if (::fstat(fd, &info) == 0 && info.st_size > kLogEmptySize) (void)::ftruncate(fd, 0);
  writeLine(fd, line);
  ::close(fd);
}

}  // namespace

std::string FormatLogLine(std::string_view Message, const std::tm& LocalTime) {
  if (Message.empty()) return "\r\n";
  char stamp[64];
  // tm_year counts from 1900 and tm_mon from 0, hence the additions.
  std::snprintf(stamp, sizeof stamp, "【%04d-%02d-%02d %02d:%02d:%02d】", LocalTime.tm_year + 1900,
                LocalTime.tm_mon + 1, LocalTime.tm_mday, LocalTime.tm_hour, LocalTime.tm_min, LocalTime.tm_sec);
  std::string line(stamp);
  line.append(Message).append("\r\n");
  return line;
}

void SetLogFileName(const char* FileName) {
  std::lock_guard guard(logLock);
  logFileName() = FileName ? FileName : "";
}

void WriteLog(std::string_view Message) {
  const int savedErrno = errno;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  const std::string line = FormatLogLine(Message, local);
  {
    std::lock_guard guard(logLock);
    if (!logFileName().empty()) appendToFile(logFileName(), line);
  }
  // Written outside the lock; a single write keeps the line whole.
  writeLine(STDOUT_FILENO, line);
  errno = savedErrno;
}

}  // namespace vknrelay
