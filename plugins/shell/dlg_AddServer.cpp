/*
 * Builds the add-server dialog: name, address and port edits in a form, with the port starting at
 * DefaultRouterPort, plus OK and Cancel. OK runs CheckAndAccept, which fills an empty name from
 * the address and port, then either warns through the replaceable Ask callback and focuses the
 * edit at fault, or accepts. The getters trim the edits' text, and Port reads 0 for any invalid
 * entry.
 */
#include "plugins/shell/dlg_AddServer.h"

#include "platform/ui/dialogs.h"
#include "plugins/shell/un_ServerAddress.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The port of the edit, 0 when it is not an integer within 1..65534.
int32_t PortOf(const QLineEdit& Edit) {
  bool ok = false;
  const int32_t port = Edit.text().trimmed().toInt(&ok);
  // The range leaves out 0 and 65535: " 8080 " gives 8080, while "80a" or "70000" gives 0, the
  // value CheckAndAccept rejects.
  return ok && port >= 1 && port <= 65534 ? port : 0;
}

}  // namespace

TdlgAddServer::TdlgAddServer(QWidget* Parent) : QDialog(Parent) {
  // The default answers with the shared message box parented to this dialog; replacing Ask changes
  // how every warning is shown.
  Ask = [this](const QString& Text, const QString& Caption, unsigned Flags) {
    return qxui::messageBox(this, Text, Caption, Flags);
  };
  setWindowTitle(QStringLiteral("添加服务器"));
  edtName = new QLineEdit(this);
  edtAddress = new QLineEdit(this);
  edtPort = new QLineEdit(QString::number(DefaultRouterPort), this);
  btnOK = new QPushButton(QStringLiteral("确定(&O)"), this);
  btnOK->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("取消"), this);

  auto* fields = new QFormLayout;
  fields->addRow(QStringLiteral("名称："), edtName);
  fields->addRow(QStringLiteral("地址："), edtAddress);
  fields->addRow(QStringLiteral("端口："), edtPort);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btnOK);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addLayout(buttons);
  qxui::fixDialogSize(*this);

  connect(btnOK, &QPushButton::clicked, this, [this] { CheckAndAccept(); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

QString TdlgAddServer::ServerName() const { return edtName->text().trimmed(); }
QString TdlgAddServer::Address() const { return edtAddress->text().trimmed(); }
int32_t TdlgAddServer::Port() const { return PortOf(*edtPort); }

void TdlgAddServer::CheckAndAccept() {
  if (ServerName().isEmpty() && !Address().isEmpty()) edtName->setText(Address() + u':' + edtPort->text().trimmed());
  const auto warn = [this](const QString& Text, QLineEdit* Edit) {
    Ask(Text, windowTitle(), qxui::MB_OK | qxui::MB_ICONWARNING);
    Edit->setFocus();
  };
  // warn returns void, so returning its call leaves the dialog open; the address is checked first,
  // so with both fields wrong only the address warning shows.
  if (Address().isEmpty()) return warn(QStringLiteral("请输入服务器地址。"), edtAddress);
  if (Port() == 0) return warn(QStringLiteral("请输入正确的服务器端口。"), edtPort);
  accept();
}
