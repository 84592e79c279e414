#pragma once
// Capture of the process's standard output and standard error.

#include <functional>
#include <string_view>
#include <thread>

namespace qxos {

class OutputCapture {
 public:
  // Receives each chunk read from the pipe (at most 4096 bytes, split
  // wherever the reads split) on the reader thread. It must not write to
  // standard output or standard error; a chunk whose sink throws is lost.
  using Sink = std::function<void(std::string_view bytes)>;

  // Makes descriptors 1 and 2 the write end of a pipe whose read end a
  // reader thread hands to `sink`, and makes stdout line-buffered. Throws
  // OsError when the pipe cannot be made; nothing is redirected then.
  // Child processes started meanwhile inherit the redirection; after the
  // stop their writes to it fail.
  explicit OutputCapture(Sink sink);
  // Stops when still running.
  ~OutputCapture();

  OutputCapture(const OutputCapture&) = delete;
  OutputCapture& operator=(const OutputCapture&) = delete;

  // Flushes the C and C++ streams, puts the original descriptors 1 and 2
  // back, hands what is still in the pipe to the sink and joins the
  // reader. Returns at once even when a child process still holds the
  // write end.
  void stop();

 private:
  void readUntilStopped();
  void drain();
  void deliver(std::string_view bytes);

  Sink sink_;
  int readEnd_ = -1;
  int stopEvent_ = -1;
  int savedOut_ = -1;
  int savedErr_ = -1;
  std::thread reader_;
};

}  // namespace qxos
