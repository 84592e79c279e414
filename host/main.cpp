// qxhost: the program the user starts.
#include "host/un_HostProgram.h"
#include "platform/os/paths.h"

#include <unistd.h>

int main(int argc, char** argv) {
  // Web pages shown by plug-ins render through OpenGL contexts shared with
  // the windows; sharing can only be switched on before the application
  // object exists.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  qxhost::THostStart start;
  start.programFolder = qxos::programFolder() + "/";
  start.programFile = qxos::programFile();
  start.arguments.assign(argv, argv + argc);
  // Before the application object and after it: what the platform prints
  // while it starts and ends goes into the log too.
  qxhost::TMainLog mainLog(start.programFolder);
  start.mainLog = mainLog.Log();
  qxhost::THostResult result;
  {
    qxhost::THostApplication app(argc, argv);
    result = qxhost::RunHost(app, start);
    // A plug-in that raised while being released: end at once, skipping the
    // rest of the shut-down (what was printed so far still goes to the log).
    if (result.terminate) {
      mainLog.Stop();
      _exit(1);
    }
  }
  return result.exitCode;
}
