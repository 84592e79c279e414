/*
 * Fixes the program's locale as Chinese (China) and installs Qt's qtbase and qtwebengine Chinese
 * catalogues from Qt's translations folder.
 */
#include "platform/ui/language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace qxui {

const QLocale& programLocale() {
  static const QLocale locale(QLocale::Chinese, QLocale::China);
  return locale;
}

bool setupApplicationLanguage(QCoreApplication& app) {
  QLocale::setDefault(programLocale());
  bool all = true;
  // Qt's widgets and dialogs, and the web views' menus and messages.
  for (const QString& catalogue : {QStringLiteral("qtbase"), QStringLiteral("qtwebengine")}) {
    // Each translator is parented to app so it lives as long as the application; one that fails to
    // load or install is deleted and makes the result false, but the other catalogue is still
    // tried.
    auto* translator = new QTranslator(&app);
    if (translator->load(programLocale(), catalogue, QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
        QCoreApplication::installTranslator(translator))
      continue;
    delete translator;
    all = false;
  }
  return all;
}

}  // namespace qxui
