#pragma once
// Capture of the process's standard output and standard error, line by line.

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace qxos {

// Cuts a stream of bytes into lines at every CR or LF, however the reads
// split it: a line goes on only once its end has arrived, and empty lines
// are dropped. A line that grows past kMaxLine bytes without an end goes on
// in pieces of at most that size, each cut between two UTF-8 characters.
class CapturedLines {
 public:
  static constexpr std::size_t kMaxLine = 65536;
  using Sink = std::function<void(std::string_view line)>;

  explicit CapturedLines(Sink sink) : sink_(std::move(sink)) {}

  void add(std::string_view bytes);
  // Hands on what arrived after the last line end.
  void finish();

 private:
  void handOnLongPieces();

  Sink sink_;
  std::string pending_;  // the line begun, not yet ended
};

class OutputCapture {
 public:
  // Receives each whole line (without its CR or LF, never empty) written to
  // standard output or standard error, on the reader thread. The two streams
  // are assembled apart, so a line begun on one is never mixed with the
  // other. The sink must not write to standard output or standard error; a
  // line whose sink throws is lost.
  using Sink = CapturedLines::Sink;

  // Makes descriptors 1 and 2 the write ends of two pipes whose read ends a
  // reader thread hands to `sink`, and makes stdout line-buffered. Throws
  // OsError when the pipes cannot be made; nothing is redirected then.
  // Child processes started meanwhile inherit the redirection; after the
  // stop their writes to it fail.
  explicit OutputCapture(Sink sink);
  // Stops when still running.
  ~OutputCapture();

  OutputCapture(const OutputCapture&) = delete;
  OutputCapture& operator=(const OutputCapture&) = delete;

  // Flushes the C and C++ streams, puts the original descriptors 1 and 2
  // back, hands what is still in the pipes to the sink (an unfinished last
  // line included) and joins the reader. Returns at once even when a child
  // process still holds a write end.
  void stop();

 private:
  struct Stream {
    int target;  // STDOUT_FILENO or STDERR_FILENO
    CapturedLines lines;
    int readEnd = -1;
    int saved = -1;  // the descriptor the target was before
    bool open = true;
  };

  void readUntilStopped();
  void readSome(Stream& stream);
  void drain(Stream& stream);
  void deliver(std::string_view line);
  void closeAll();

  Sink sink_;
  int stopEvent_ = -1;
  std::array<Stream, 2> streams_;
  std::thread reader_;
};

}  // namespace qxos
