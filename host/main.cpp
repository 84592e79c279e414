// qxhost: the program the user starts.
#include "host/un_HostProgram.h"
#include "platform/os/paths.h"

#include <unistd.h>

int main(int argc, char** argv) {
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
