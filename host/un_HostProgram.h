// The program's life: the host's objects, one instance per machine, the
// start-up with its plug-ins, the message loop and the shut-down in order.
#pragma once

#include "host/un_HostLog.h"

#include <string>
#include <vector>

#include <QApplication>

namespace qxhost {

// The main log, Log/vkn.Log under the program folder (the folder made when
// missing), taking the process's standard output and standard error while
// this object lives. The program makes it before the application object and
// lets it go after that object, so what the platform prints while it starts
// and while it ends is logged as well. A fatal message of the platform (no
// display, no platform plug-in) also reaches standard error, as the process
// ends with it: everything printed before it is logged first.
class TMainLog {
 public:
  explicit TMainLog(const std::string& programFolder);
  ~TMainLog();
  TMainLog(const TMainLog&) = delete;
  TMainLog& operator=(const TMainLog&) = delete;

  const qxcom::ComPtr<TqxLog>& Log() const { return log_; }
  // Puts standard output and error back (also at once before the process
  // ends without its shut-down).
  void Stop();

 private:
  qxcom::ComPtr<TqxLog> log_;
  QtMessageHandler platformHandler_ = nullptr;
};

struct THostStart {
  std::string programFolder;  // with a trailing "/"
  std::string programFile;
  std::vector<std::string> arguments;  // argv, program included
  qxcom::ComPtr<TqxLog> mainLog;       // the host log; the host lets it go at the end of its shut-down
};

struct THostResult {
  int exitCode = 0;
  // Releasing a plug-in raised: the process is to end at once with code 1.
  bool terminate = false;
};

// Runs the whole program on `app` (made by the caller, on the main thread).
THostResult RunHost(QApplication& app, const THostStart& start);

// The application object of the program: an exception that reaches the
// message loop is logged as unhandled (while the host runs), not fatal.
class THostApplication : public QApplication {
 public:
  THostApplication(int& argc, char** argv) : QApplication(argc, argv) {}
  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace qxhost
