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
  auto* translator = new QTranslator(&app);
  if (!translator->load(programLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  return QCoreApplication::installTranslator(translator);
}

}  // namespace qxui
