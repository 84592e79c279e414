// The exit confirmation asked before the main window closes. Its third button
// locks the account first; a successful lock ends the confirmation with OK.
#pragma once

#include <QDialog>

#include <functional>

class QPushButton;

class TdlgBeforeClose final : public QDialog {
 public:
  // LockAccount shows the account lock owned by the given window and answers
  // whether the lock succeeded; without it the button is disabled.
  using TLockAccount = std::function<bool(QWidget* Owner)>;

  TdlgBeforeClose(QWidget* Parent, TLockAccount LockAccount);

  QPushButton* OkButton() const { return btn1; }
  QPushButton* CancelButton() const { return btn2; }
  QPushButton* LockButton() const { return btn3; }

 private:
  TLockAccount LockAccount;
  QPushButton* btn1;
  QPushButton* btn2;
  QPushButton* btn3;
};
