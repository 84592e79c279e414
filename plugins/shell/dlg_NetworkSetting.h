// "网络设置": the user chooses the router of the quote service from the
// server list, measures the delay to each router, and sets or switches off
// the proxy. The dialog works on the lists its caller hands it; the caller
// saves them when it ends with OK.
#pragma once

#include "plugins/shell/un_ServerAddress.h"

#include <QDialog>

#include <cstdint>
#include <functional>
#include <memory>

class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QTableWidget;

class Tdlgnetworksetting final : public QDialog {
 public:
  // Values of a delay cell besides milliseconds.
  static constexpr int32_t DelayTesting = 0x7FFFFFFD;  // "测速..."
  static constexpr int32_t DelayError = 0x7FFFFFFE;    // "错误"
  static constexpr int32_t DelayNone = 0x7FFFFFFF;     // not tested: empty
  // Columns of the server grid; address and port are hidden.
  enum TColumn { colCheck, colCaption, colDelay, colAddress, colPort, ColumnCount };

  explicit Tdlgnetworksetting(QWidget* Parent);
  ~Tdlgnetworksetting() override;

  // The message boxes of the dialog (text, caption, qxui flags). Tests answer them.
  std::function<int(const QString& Text, const QString& Caption, unsigned Flags)> Ask;

  void SetServerList(TServerAddressItems* List);
  void SetProxyList(TProxyInfoItems* List);
  // Applies the proxy fields to the proxy list and the proxy library.
  bool ApplyProxy();

  // "测速": starts the speed test, or stops a running one.
  void StartOrStopTest();
  bool Testing() const { return TestRunning; }
  int RunningTests() const { return Running; }
  // "设为当前服务器" on the focused row.
  void SetCurrentServer();
  void AddServer();
  void DeleteServers();
  void TestProxy();

  // The shown text of a delay value.
  static QString DelayText(int32_t Delay);

  QTableWidget* Grid() const { return grdServers; }
  QLineEdit* CurrentServerBox() const { return edtCurrent; }
  QGroupBox* ProxyGroup() const { return grpProxy; }
  QComboBox* ProxyChoiceBox() const { return cmbProxyUse; }
  QComboBox* ProxyTypeBox() const { return cmbProxyType; }
  QLineEdit* ProxyAddressEdit() const { return edtProxyAddress; }
  QLineEdit* ProxyPortEdit() const { return edtProxyPort; }
  QLineEdit* ProxyUserEdit() const { return edtProxyUser; }
  QLineEdit* ProxyPasswordEdit() const { return edtProxyPassword; }
  QPushButton* SetCurrentButton() const { return btnSetCurrent; }
  QPushButton* TestButton() const { return btnTest; }
  QPushButton* CloseButton() const { return btnClose; }
  QPushButton* AddButton() const { return btnAdd; }
  QPushButton* DeleteButton() const { return btnDelete; }
  QPushButton* TestProxyButton() const { return btnTestProxy; }

  // Where the speed-test threads report; shared with them.
  struct TMailbox;

  // Makes the add-server dialog; tests answer it.
  std::function<int(class TdlgAddServer& Dialog)> RunAddServer;

 protected:
  void done(int Result) override;

 private:
  void CreateControls();
  int AddRow(const TServerAddressItem& Item);
  int RowOfId(int Id) const;
  void SetRowDelay(int Row, int32_t Delay);
  void ShowCurrentServer();
  void ProxyChoiceChanged(bool ByUser);
  bool UsesProxy() const;
  void StartTest();
  void StopTest();
  void TestEnded(int RowId, int Generation, int32_t Delay, const QString& Failure);
  void Warn(const QString& Text);

  TServerAddressItems* Servers = nullptr;
  TProxyInfoItems* Proxies = nullptr;
  std::shared_ptr<TMailbox> Mailbox;
  bool TestRunning = false;
  int Running = 0;
  int Generation = 0;
  int NextRowId = 0;
  int SortColumn = -1;

  QLineEdit* edtCurrent;
  QTableWidget* grdServers;
  QPushButton* btnSetCurrent;
  QPushButton* btnTest;
  QPushButton* btnAdd;
  QPushButton* btnDelete;
  QPushButton* btnTestProxy;
  QPushButton* btnClose;
  QPushButton* btnCancel;
  QGroupBox* grpProxy;
  QComboBox* cmbProxyUse;
  QComboBox* cmbProxyType;
  QLineEdit* edtProxyAddress;
  QLineEdit* edtProxyPort;
  QLineEdit* edtProxyUser;
  QLineEdit* edtProxyPassword;
};
