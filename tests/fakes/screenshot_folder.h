// Where a test saves the pictures it takes for a person to look at.
#pragma once

#include <QString>

namespace qxtest {

// The folder named by QX_SCREENSHOT_DIR (ctest gives every suite the build
// folder's screenshots/), else the system's temporary folder; made when it
// does not exist yet.
QString screenshotFolder();

}  // namespace qxtest
