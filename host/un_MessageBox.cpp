#include "host/un_MessageBox.h"

#include <QMessageBox>

namespace qxhost {

namespace {

void realWarningBox(const QString& text, const QString& caption) {
  QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::NoButton);
  box.addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
  box.exec();
}

TWarningBox& currentBox() {
  static TWarningBox box = realWarningBox;
  return box;
}

}  // namespace

void ShowWarning(const QString& text, const QString& caption) { currentBox()(text, caption); }

TWarningBox SetWarningBox(TWarningBox box) {
  TWarningBox old = std::move(currentBox());
  currentBox() = box ? std::move(box) : TWarningBox(realWarningBox);
  return old;
}

}  // namespace qxhost
