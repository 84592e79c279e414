// qxhost: the program the user starts.
#include "host/un_HostProgram.h"
#include "platform/os/paths.h"

#include <unistd.h>

int main(int argc, char** argv) {
  // Web pages shown by plug-ins render through OpenGL contexts shared with
  // the windows; sharing can only be switched on before the application
  // object exists.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  qxhost::THostResult result;
  {
    qxhost::THostApplication app(argc, argv);
    qxhost::THostStart start;
    start.programFolder = qxos::programFolder() + "/";
    start.programFile = qxos::programFile();
    start.arguments.assign(argv, argv + argc);
    result = qxhost::RunHost(app, start);
    // A plug-in that raised while being released: end at once, skipping the
    // rest of the shut-down (what was printed so far still goes to the log).
    if (result.terminate) {
      result.mainLog.reset();
      _exit(1);
    }
  }
  // The application object is gone: the main log stops taking the output.
  result.mainLog.reset();
  return result.exitCode;
}
