// The login dialog: the user picks a saved login or types a user name,
// chooses a router of the quote service and logs in online, offline (a saved
// login with its password, no session) or as the visitor. On success the
// logins are saved, the host's current user is set and the dialog ends with
// OK. At start it can log in by itself after a countdown.
#pragma once

#include "plugins/shell/un_LoginErrors.h"
#include "plugins/shell/un_LoginUsers.h"
#include "plugins/shell/un_ServerAddress.h"

#include <QDialog>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class Tdlgnetworksetting;

class TdlgLoginEx final : public QDialog {
 public:
  static constexpr int AdvancedHeight = 393, NormalHeight = 270;
  static constexpr int AutoLoginSeconds = 5, OfflineSeconds = 9;

  TdlgLoginEx(QWidget* Parent, bool InitialLogin);
  ~TdlgLoginEx() override;

  // The message boxes of the dialog (text, caption, qxui flags; answer as
  // qxui::messageBox). Tests answer them.
  std::function<int(const QString& Text, const QString& Caption, unsigned Flags)> Ask;

  // Runs the network settings dialog ("网络选项"); tests answer it.
  std::function<int(Tdlgnetworksetting& Dialog)> RunNetworkSettings;
  // The program upgrade: the check with the login's user, password and
  // router, shown modally while no main window exists; and the restart after
  // a change of the service's data.
  std::function<void(const QString& User, const QString& Password, int ServerIndex, bool Modal)> CheckUpdate;
  std::function<void(bool DeleteDatabase)> RestartProgram;

  void ShowAdvanced(bool On);
  bool Advanced() const { return AdvancedShown; }
  // One second of the two start-up countdowns.
  void OfflineTick();
  void AutoLoginTick();
  bool LoggingIn() const { return LoginRunning; }

  QComboBox* NameBox() const { return edtName; }
  QLineEdit* PasswordBox() const { return edtPassword; }
  QLineEdit* UnlockBox() const { return edtUnLockKey; }
  QComboBox* ServerBox() const { return cmbServers; }
  QCheckBox* SavePasswordBox() const { return cbSavePassword; }
  QCheckBox* AutoLoginBox() const { return cbAutoLogin; }
  QPushButton* LoginButton() const { return btnLogin; }
  QPushButton* OfflineButton() const { return btnLoginOffline; }
  QPushButton* DeleteButton() const { return RzBitBtn1; }
  QPushButton* CheckUpdateButton() const { return btnCheckUpdate; }
  QPushButton* NetworkButton() const { return RzBitBtn2; }
  QLabel* VisitorLink() const { return StaticText1; }
  QLabel* RegisterLink() const { return txtRegister; }
  const TLoginUsers& Logins() const { return Users; }
  const TServerAddressItems& Servers() const { return ServerList; }
  QString EnteredPasswordText() const { return EnteredPassword; }

  // Handles a result of the login run (the run reports through it).
  void OnLoginResult(TLoginResult Result);

 protected:
  void showEvent(QShowEvent* Event) override;
  void done(int Result) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void CreateControls();
  void InitAfterShow();
  void NameChanged();
  void DeleteLogin();
  void ShowNetworkSettings();
  void CheckForUpdate();
  bool ValidateServer();
  void LoginOnline();
  void LoginOffline();
  void LoginAsVisitor();
  void StartLogin(bool Offline);
  void RunLogin(bool Offline);
  void ReportLoginError(const QString& Text);
  void SetInputsEnabled(bool Enabled);
  void SaveLogins();
  void ShowPasswordOf(const TLoginUserItem* Item);
  bool IsSaved(const TLoginUserItem* Item) const;
  int Inform(const QString& Text);

  const bool InitialLogin;
  qxcom::ComPtr<Iqx2Config> Config;
  TLoginUsers Users;
  TLoginUserItem* CurrentLogin = nullptr;
  std::unique_ptr<TLoginUserItem> TempLogin;
  QString EnteredPassword;
  QString UnlockPassword;
  QString ErrorText;
  TServerAddressItems ServerList;
  TProxyInfoItems ProxyList;
  bool AdvancedShown = false;
  bool LoginRunning = false;
  bool Ended = false;
  int OfflineCountdown = 0;
  int AutoLoginCountdown = 0;

  QComboBox* edtName;
  QLineEdit* edtPassword;
  QCheckBox* cbSavePassword;
  QCheckBox* cbAutoLogin;
  QPushButton* RzBitBtn1;
  QLabel* txtRegister;
  QLabel* StaticText1;
  QGroupBox* RzGroupBox1;
  QComboBox* cmbServers;
  QPushButton* RzBitBtn2;
  QGroupBox* grp1;
  QLineEdit* edtUnLockKey;
  QPushButton* btnSetOptions;
  QPushButton* btnLogin;
  QPushButton* btnLoginOffline;
  QPushButton* btnCheckUpdate;
  QPushButton* btnCancel;
  QTimer* OfflineTimer;
  QTimer* AutoLoginTimer;
};
