// "添加服务器": asks for the name, address and port of a router of the
// user's own. OK only with an address and a port within 1..65534; an empty
// name becomes "address:port".
#pragma once

#include <QDialog>

#include <cstdint>
#include <functional>

class QLineEdit;
class QPushButton;

class TdlgAddServer final : public QDialog {
 public:
  explicit TdlgAddServer(QWidget* Parent);

  // The warnings of the dialog (text, caption, qxui flags). Tests answer them.
  std::function<int(const QString& Text, const QString& Caption, unsigned Flags)> Ask;

  QString ServerName() const;
  QString Address() const;
  int32_t Port() const;

  QLineEdit* NameEdit() const { return edtName; }
  QLineEdit* AddressEdit() const { return edtAddress; }
  QLineEdit* PortEdit() const { return edtPort; }
  QPushButton* OkButton() const { return btnOK; }

 private:
  void CheckAndAccept();

  QLineEdit* edtName;
  QLineEdit* edtAddress;
  QLineEdit* edtPort;
  QPushButton* btnOK;
};
