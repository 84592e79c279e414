// qxhost: the program the user starts.
#include "host/un_HostProgram.h"
#include "platform/os/paths.h"

#include <unistd.h>

int main(int argc, char** argv) {
  // Web pages shown by plug-ins render through OpenGL contexts shared with
  // the windows; sharing can only be switched on before the application
  // object exists.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  qxhost::THostApplication app(argc, argv);
  qxhost::THostStart start;
  start.programFolder = qxos::programFolder() + "/";
  start.programFile = qxos::programFile();
  start.arguments.assign(argv, argv + argc);
  const qxhost::THostResult result = qxhost::RunHost(app, start);
  // A plug-in that raised while being released: end at once, skipping the
  // rest of the shut-down.
  if (result.terminate) _exit(1);
  return result.exitCode;
}
