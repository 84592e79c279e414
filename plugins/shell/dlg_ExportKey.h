// The account lock: the user confirms the login password and chooses a lock
// password, which the quote service keeps as the account's user key; a later
// login elsewhere unlocks the account with it.
#pragma once

#include "qx2base/interfaces/qxhost50_TLB.h"

#include <QDialog>

#include <functional>

class QLineEdit;
class QPushButton;

class TdlgExportKey final : public QDialog {
 public:
  explicit TdlgExportKey(QWidget* Parent);

  // The message boxes of the dialog (text, caption, qxui flags).
  std::function<int(const QString& Text, const QString& Caption, unsigned Flags)> Ask;

  QLineEdit* AccountBox() const { return edt1; }
  QLineEdit* LoginPasswordBox() const { return edt2; }
  QLineEdit* LockPasswordBox() const { return edtPassword; }
  QLineEdit* RepeatBox() const { return edtPassword2; }
  QPushButton* LockButton() const { return RzButton1; }

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  void Lock();
  void RunLock();
  void LockFinished();

  qxcom::ComPtr<Iqx2CurrentUser> CurrentUser;
  QString LockPassword;
  QString ErrorText;
  QLineEdit* edt1;
  QLineEdit* edt2;
  QLineEdit* edtPassword;
  QLineEdit* edtPassword2;
  QPushButton* RzButton1;
  QPushButton* RzButton2;
};
