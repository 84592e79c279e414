/*
 * Gives the folder that tests save screenshots into, creating it when needed.
 */
#include "tests/fakes/screenshot_folder.h"

#include <QDir>

namespace qxtest {

QString screenshotFolder() {
  const QString folder = qEnvironmentVariable("QX_SCREENSHOT_DIR", QDir::tempPath());
  QDir().mkpath(folder);
  return folder;
}

}  // namespace qxtest
