// The program's life: the host's objects, one instance per machine, the
// start-up with its plug-ins, the message loop and the shut-down in order.
#pragma once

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
