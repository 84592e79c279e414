// The program's life: the host's objects, one instance per machine, the
// start-up with its plug-ins, the message loop and the shut-down in order.
#pragma once

#include "host/un_HostLog.h"

#include <string>
#include <vector>

#include <QApplication>

namespace qxhost {

struct THostStart {
  std::string programFolder;  // with a trailing "/"
  std::string programFile;
  std::vector<std::string> arguments;  // argv, program included
  bool captureOutput = true;           // standard output and error into the log
};

struct THostResult {
  int exitCode = 0;
  // Releasing a plug-in raised: the process is to end at once with code 1.
  bool terminate = false;
  // The main log, still taking standard output and error when it did: the
  // caller lets it go once the application object is gone, so that what the
  // platform prints while it shuts down is logged as well.
  qxcom::ComPtr<TqxLog> mainLog;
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
