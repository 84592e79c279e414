// What the host does to the program's windows: the application's title and
// bringing the program up when a second start asks for it.
#pragma once

#include "host/un_PluginsManager.h"

class QWidget;

namespace qxhost {

// The program's main window: the first visible top-level main window, else
// the first visible top-level window; null when none is shown.
QWidget* mainWindow();

// Sets the application's title without touching any window caption; brings
// the main window up: un-minimised (keeping a maximised one maximised),
// raised and activated.
THostWindowing applicationWindowing();

}  // namespace qxhost
