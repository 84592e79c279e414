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

bool isContinuationByte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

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

void CapturedLines::add(std::string_view bytes) {
  for (;;) {
    const std::size_t end = bytes.find_first_of("\r\n");
    pending_.append(bytes.substr(0, end));
    if (end == std::string_view::npos) break;
    finish();
    bytes.remove_prefix(end + 1);
  }
  handOnLongPieces();
}

void CapturedLines::finish() {
  handOnLongPieces();
  if (!pending_.empty()) sink_(pending_);
  pending_.clear();
}

void CapturedLines::handOnLongPieces() {
  while (pending_.size() > kMaxLine) {
    // Back to the start of the character that would be cut; bytes that are
    // no UTF-8 are cut where the size says.
    std::size_t cut = kMaxLine;
    while (cut > kMaxLine - 3 && isContinuationByte(pending_[cut])) --cut;
    if (isContinuationByte(pending_[cut])) cut = kMaxLine;
    sink_(std::string_view(pending_).substr(0, cut));
    pending_.erase(0, cut);
  }
}

OutputCapture::OutputCapture(Sink sink)
    : sink_(std::move(sink)),
      streams_{Stream{STDOUT_FILENO, CapturedLines([this](std::string_view line) { deliver(line); })},
               Stream{STDERR_FILENO, CapturedLines([this](std::string_view line) { deliver(line); })}} {
  int writeEnds[2] = {-1, -1};
  try {
    stopEvent_ = ::eventfd(0, EFD_CLOEXEC);
    if (stopEvent_ < 0) throwErrno("cannot prepare the output capture");
    for (std::size_t i = 0; i < streams_.size(); ++i) {
      int ends[2];
      if (::pipe2(ends, O_CLOEXEC) != 0) throwErrno("cannot make the output pipe");
      streams_[i].readEnd = ends[0];
      writeEnds[i] = ends[1];
      streams_[i].saved = ::fcntl(streams_[i].target, F_DUPFD_CLOEXEC, 3);
      if (streams_[i].saved < 0) throwErrno("cannot prepare the output capture");
    }
  } catch (...) {
    for (int fd : writeEnds)
      if (fd >= 0) ::close(fd);
    closeAll();
    throw;
  }
  flushStreams();
  for (std::size_t i = 0; i < streams_.size(); ++i) {
    ::dup2(writeEnds[i], streams_[i].target);
    ::close(writeEnds[i]);
  }
  makeStdoutLineBuffered();
  reader_ = std::thread([this] { readUntilStopped(); });
}

OutputCapture::~OutputCapture() { stop(); }

void OutputCapture::stop() {
  if (!reader_.joinable()) return;
  flushStreams();
  for (const Stream& stream : streams_) ::dup2(stream.saved, stream.target);
  const std::uint64_t one = 1;
  while (::write(stopEvent_, &one, sizeof one) < 0 && errno == EINTR) {}
  reader_.join();
  closeAll();
}

void OutputCapture::closeAll() {
  for (int* fd : {&stopEvent_, &streams_[0].readEnd, &streams_[0].saved, &streams_[1].readEnd, &streams_[1].saved}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

void OutputCapture::readUntilStopped() {
  for (;;) {
    pollfd watched[3] = {{stopEvent_, POLLIN, 0}};
    nfds_t count = 1;
    Stream* polled[2] = {};
    for (Stream& stream : streams_) {
      if (!stream.open) continue;
      polled[count - 1] = &stream;
      watched[count++] = {stream.readEnd, POLLIN, 0};
    }
    if (::poll(watched, count, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (watched[0].revents & POLLIN) break;
    for (nfds_t i = 1; i < count; ++i)
      if (watched[i].revents) readSome(*polled[i - 1]);
  }
  for (Stream& stream : streams_) {
    drain(stream);
    stream.lines.finish();
  }
}

void OutputCapture::readSome(Stream& stream) {
  char buffer[kChunk];
  const ssize_t length = ::read(stream.readEnd, buffer, sizeof buffer);
  if (length > 0)
    stream.lines.add(std::string_view(buffer, std::size_t(length)));
  else if (length == 0 || errno != EINTR)
    stream.open = false;  // every writer closed the pipe: wait for the stop
}

void OutputCapture::deliver(std::string_view line) {
  try {
    sink_(line);
  } catch (...) {
    // Nowhere to report it: standard error is a pipe of this capture. The
    // line is lost.
  }
}

void OutputCapture::drain(Stream& stream) {
  // Only what is in the pipe now: a child that keeps writing must not
  // hold the stop.
  char buffer[kChunk];
  int available = 0;
  ::ioctl(stream.readEnd, FIONREAD, &available);
  while (available > 0) {
    const ssize_t length = ::read(stream.readEnd, buffer, std::min<std::size_t>(sizeof buffer, std::size_t(available)));
    if (length <= 0) break;
    stream.lines.add(std::string_view(buffer, std::size_t(length)));
    available -= int(length);
  }
}

}  // namespace qxos
