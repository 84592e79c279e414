// "检查升级": brings the installed program files up to date from the update
// service. It logs in through the quote module's update client, fetches the
// tree of program files, downloads every file that differs (each checked
// against the signed update manifest; without the update key setting the
// check is refused before it connects), and hands the downloaded files to the
// upgrade program, which replaces them once the client has ended and starts
// the client again. The same hand-over restarts the client after a change
// of the data version.
#pragma once

#include "plugins/shell/un_ProgramUpgrade.h"
#include "plugins/shell/un_ServerAddress.h"
#include "qxPublic/un_qxPublicTemp.h"

#include <QDialog>

#include <atomic>
#include <functional>
#include <string>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTimer;

class TdlgCheckQXUpdate final : public QDialog {
 public:
  static constexpr int StartCountdown = 10;
  static constexpr int RestartWaitMs = 60000;

  explicit TdlgCheckQXUpdate(QWidget* Parent);
  ~TdlgCheckQXUpdate() override;

  // The message boxes (text, caption, qxui flags; answer as qxui::messageBox).
  std::function<int(const QString& Text, const QString& Caption, unsigned Flags)> Ask;
  // The "up to date" notice, after the dialog closed.
  std::function<void(const QString& Text)> ShowNotice;
  // Ends the client once the upgrade program took over (without the exit
  // confirmation: the upgrade ends the program by itself).
  std::function<void()> QuitApplication;
  // The upgrade program beside the client, the client program and its process.
  std::string UpgradeProgram;
  QString MainFile;
  int64_t ClientProcess = 0;

  // The login's user, password and chosen router (the login's "检查升级").
  void SetLogin(const QString& User, const QString& Password, int ServerIndex);
  // "升级", also pressed by the countdown.
  void StartCheck();
  // Restarts the client through the upgrade program, deleting the index
  // cache, and with DeleteDatabase the local database too; then the client
  // ends.
  void RestartClient(bool DeleteDatabase);
  void CountdownTick();

  bool Checking() const { return static_cast<bool>(Task); }
  // The program ends: the window hides, and a check in progress stops at its
  // next step and ends without asking or telling anything.
  void CancelForQuit();
  bool HandingOver() const { return !CanClose; }
  const TServerAddressItems& Servers() const { return ServerList; }
  QString InstallFolder() const { return Install; }
  QString DownloadFolder() const { return Download; }
  QComboBox* ServerBox() const { return cmbServer; }
  QLineEdit* FolderEdit() const { return edtFolder; }
  QPushButton* UpgradeButton() const { return btnUpgrade; }
  QPushButton* CancelButton() const { return btnCancel; }
  QLabel* StateLabel() const { return lblState; }
  QLabel* FileLabel() const { return lblFile; }
  QLabel* TotalsLabel() const { return lblTotals; }
  QProgressBar* TotalBar() const { return pbTotal; }
  QProgressBar* FileBar() const { return pbFile; }
  QStackedWidget* Pages() const { return pages; }

  // A download step of the progress sink: the current file changed, or its
  // position moved (answers whether to cancel).
  void ShowNewFile(const QString& Name);
  bool ShowPosition(int64_t Done, int64_t Total, int32_t FilePosition, int32_t FileSize, int Index, int Count);

 protected:
  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void CreateControls();
  void StopCountdown();
  void SetState(const QString& Text);
  void CheckWork(Tqx2baseTask& Task);
  void CheckEnded(Tqx2baseTask& Finished);
  void HandOver();
  void HandOverEnded(THandOverResult Result, const QString& Reason);
  void CancelCheck();
  int Inform(const QString& Text);
  TUpgradeOrder Order() const;
  // The application's update key ("updatekey"); empty when none is set.
  static QString UpdateKey();

  QString UserName;
  QString Password;
  QString Install;
  QString Download;
  TServerAddressItems ServerList;
  TProxyInfoItems ProxyList;
  int Countdown = StartCountdown;
  bool CanClose = true;
  std::atomic<bool> CancelRequested{false};
  qxcom::ComPtr<Tqx2UITask> Task;
  TUpdateFiles Files;

  QStackedWidget* pages;
  QComboBox* cmbServer;
  QLineEdit* edtFolder;
  QPushButton* btnBrowse;
  QPushButton* btnUpgrade;
  QLabel* lblState;
  QProgressBar* pbTotal;
  QProgressBar* pbFile;
  QLabel* lblFile;
  QLabel* lblTotals;
  QPushButton* btnCancel;
  QTimer* CountdownTimer;
};

// "检查升级" for a user: the login's check (modal before the main window
// exists) or the menu's (one window at a time, shown without waiting).
void ShowProgramUpgrade(const QString& User, const QString& Password, int ServerIndex, bool Modal);
// The menu's "检查升级": the current user's check, one window at a time.
void ShowProgramUpgrade(QWidget* Owner);
