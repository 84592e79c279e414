// The program speaks Chinese whatever the system's locale: dates in the
// Chinese form, and Qt's own texts (standard buttons, file and print
// dialogs, context menus, the web pages' menus) from Qt's Chinese
// translations.
#pragma once

#include <QLocale>

class QCoreApplication;

namespace qxui {

// Chinese (China): the locale of every text the program formats.
const QLocale& programLocale();

// Makes programLocale the default locale and installs Qt's Chinese
// translations (of its widgets and of its web engine) into the application;
// false when one of them cannot be loaded (its texts then stay English).
bool setupApplicationLanguage(QCoreApplication& app);

}  // namespace qxui
