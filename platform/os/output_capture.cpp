#include "platform/os/output_capture.h"

#include "platform/os/error.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <iostream>

namespace qxos {

namespace {

constexpr std::size_t kChunk = 4096;

void flushStreams() {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(stdout);
  std::fflush(stderr);
}

// Into a pipe the C library holds whole blocks back: every printed line goes
// on at once instead, and is not lost when the process dies. glibc applies a
// new mode to a stream already in use only together with a buffer of the
// caller's.
void makeStdoutLineBuffered() {
  static char buffer[BUFSIZ];
  std::setvbuf(stdout, buffer, _IOLBF, sizeof buffer);
}

}  // namespace

OutputCapture::OutputCapture(Sink sink) : sink_(std::move(sink)) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) throwErrno("cannot make the output pipe");
  readEnd_ = ends[0];
  stopEvent_ = ::eventfd(0, EFD_CLOEXEC);
  savedOut_ = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  savedErr_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (stopEvent_ < 0 || savedOut_ < 0 || savedErr_ < 0) {
    const int error = errno;
    for (int fd : {ends[0], ends[1], stopEvent_, savedOut_, savedErr_}) {
      if (fd >= 0) ::close(fd);
    }
    throw OsError(errnoText("cannot prepare the output capture", error));
  }
  flushStreams();
  ::dup2(ends[1], STDOUT_FILENO);
  ::dup2(ends[1], STDERR_FILENO);
  ::close(ends[1]);
  makeStdoutLineBuffered();
  reader_ = std::thread([this] { readUntilStopped(); });
}

OutputCapture::~OutputCapture() { stop(); }

void OutputCapture::stop() {
  if (!reader_.joinable()) return;
  flushStreams();
  ::dup2(savedOut_, STDOUT_FILENO);
  ::dup2(savedErr_, STDERR_FILENO);
  const std::uint64_t one = 1;
  while (::write(stopEvent_, &one, sizeof one) < 0 && errno == EINTR) {}
  reader_.join();
  for (int* fd : {&readEnd_, &stopEvent_, &savedOut_, &savedErr_}) {
    ::close(*fd);
    *fd = -1;
  }
}

void OutputCapture::readUntilStopped() {
  char buffer[kChunk];
  bool pipeOpen = true;
  for (;;) {
    pollfd watched[2] = {{stopEvent_, POLLIN, 0}, {readEnd_, POLLIN, 0}};
    if (::poll(watched, pipeOpen ? 2 : 1, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (watched[0].revents & POLLIN) break;
    if (!pipeOpen || !watched[1].revents) continue;
    const ssize_t length = ::read(readEnd_, buffer, sizeof buffer);
    if (length > 0)
      deliver(std::string_view(buffer, std::size_t(length)));
    else if (length == 0 || errno != EINTR)
      pipeOpen = false;  // every writer closed the pipe: wait for the stop
  }
  drain();
}

void OutputCapture::deliver(std::string_view bytes) {
  try {
    sink_(bytes);
  } catch (...) {
    // Nowhere to report it: standard error is this pipe. The chunk is lost.
  }
}

void OutputCapture::drain() {
  // Only what is in the pipe now: a child that keeps writing must not
  // hold the stop.
  char buffer[kChunk];
  int available = 0;
  ::ioctl(readEnd_, FIONREAD, &available);
  while (available > 0) {
    const ssize_t length = ::read(readEnd_, buffer, std::min<std::size_t>(sizeof buffer, std::size_t(available)));
    if (length <= 0) break;
    deliver(std::string_view(buffer, std::size_t(length)));
    available -= int(length);
  }
}

}  // namespace qxos
