// The program's language: Chinese dates and Qt's own texts in Chinese on a
// system whose locale is not Chinese (the tests run under C.UTF-8).
#include "platform/ui/language.h"

#include <QApplication>
#include <QDate>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTranslator>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Puts the locale and the translations of the test process back.
struct LanguageScope {
  const QLocale previous;
  ~LanguageScope() {
    QLocale::setDefault(previous);
    for (QTranslator* translator : qApp->findChildren<QTranslator*>()) {
      QCoreApplication::removeTranslator(translator);
      delete translator;
    }
  }
};

TEST(ProgramLanguage, DatesAndQtsOwnTextsAreChineseWhateverTheSystemLocale) {
  LanguageScope scope;
  ASSERT_TRUE(qxui::setupApplicationLanguage(*qApp));
  EXPECT_EQ(QLocale().toString(QDate(2021, 1, 4), QLocale::ShortFormat), QStringLiteral("2021/1/4"));
  EXPECT_EQ(qxui::programLocale().toString(QDate(2021, 1, 4), QLocale::ShortFormat), QStringLiteral("2021/1/4"));

  QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
  QLineEdit edit;
  const std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
  ASSERT_FALSE(menu->actions().isEmpty());
  EXPECT_TRUE(menu->actions().front()->text().startsWith(QStringLiteral("撤消"))) << menu->actions().front()->text().toStdString();
  // The web engine's, which names the entries of a web page's menu.
  EXPECT_EQ(QCoreApplication::translate("RenderViewContextMenuQt", "Copy link address").toStdString(), "复制链接地址");
}

}  // namespace
