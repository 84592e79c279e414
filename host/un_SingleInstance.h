// One instance per machine: a machine-wide lock file (the kernel drops it when
// its holder dies, so a crashed first instance never blocks the next start),
// and a per-user local socket over which a later start hands its command line
// to the first instance. The first instance serves the socket on a thread of
// its own, so it answers even while its main thread is busy or shutting down,
// and it refuses peers of another user.
#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

class QLocalServer;
class QThread;

namespace qxhost {

// The longest command line handed over, in bytes (4032 with its NUL).
inline constexpr std::size_t kMaxCommandLine = 4031;

// The whole command line as one text: the arguments joined with blanks, an
// argument with a blank (or an empty one) in double quotes.
std::string joinCommandLine(int argc, char** argv);
// At most `limit` bytes, cut at a character boundary of the UTF-8 text.
std::string cutUtf8(std::string_view text, std::size_t limit);

// Names derived from the program folder, so that every installation has its
// own instance: the machine-wide lock file, and the socket inside the user's
// private runtime folder.
std::string instanceLockPath(const std::string& programFolder);
// Makes the user's runtime folder (mode 0700) when missing; throws
// std::runtime_error when it exists but is not a private folder of this user.
std::string instanceSocketPath(const std::string& programFolder);

// The user id that owns a process; -1 when it cannot be found.
long processOwner(long pid);

enum class THandOver {
  Accepted,     // the first instance took the command line
  Closing,      // the first instance is shutting down
  Refused,      // the first instance belongs to another user
  Unreachable,  // no answer within the time
};

// A later start: connects to the first instance (retrying while it is still
// starting) and hands over the command line. `error` receives the reason of
// an Unreachable answer.
THandOver handOverCommandLine(const std::string& socketPath, std::string_view commandLine, int timeoutMs,
                              std::string* error = nullptr);

// The first instance's side of the socket.
class TInstanceServer : public QObject {
  Q_OBJECT

 public:
  TInstanceServer();
  ~TInstanceServer() override;

  // Listens at `socketPath` (a stale socket left by a crashed instance is
  // replaced). False with `error` set when it cannot.
  bool Start(const std::string& socketPath, std::string* error);
  // From now on every later start is answered "closing".
  void SetClosing() { closing_ = true; }

 signals:
  // Delivered on the thread that made the server (the main thread).
  void CommandLineArrived(const QString& commandLine);

 private:
  class Worker;
  std::unique_ptr<QThread> thread_;
  Worker* worker_ = nullptr;
  std::atomic<bool> closing_{false};
};

}  // namespace qxhost
