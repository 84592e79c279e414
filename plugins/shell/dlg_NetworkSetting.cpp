/*
 * Runs the network settings dialog: a grid of the routers from a server list the owner hands in,
 * where the user picks the current router and runs a speed test, plus one proxy entry that is
 * applied when the dialog closes. The owner passes the server and proxy lists through
 * SetServerList and SetProxyList; the dialog does not own them and writes choices into them as
 * they are made. The speed test starts one detached thread per checked row. Each thread reports
 * through a shared mailbox that the destructor empties under its mutex, and the result is posted
 * to the main thread, where it is matched to its row by a stable row id and a test generation
 * number.
 */
#include "plugins/shell/dlg_NetworkSetting.h"

#include "platform/ui/dialogs.h"
#include "platform/ui/main_thread_queue.h"
#include "plugins/shell/dlg_AddServer.h"
#include "plugins/shell/un_RelayBinding.h"
#include "plugins/shell/un_qxshellModule.h"
#include "qx2base/interfaces/VKNCOMInterface_TLB.h"
#include "qxPublic/un_qx2PluginMain.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace {

const QString Caption = QStringLiteral("网络设置");
const QString ProxyError = QStringLiteral("代理设置错误，请重新输入代理服务器信息。");
const QStringList ProxyTypes = {QStringLiteral("HTTP"), QStringLiteral("SOCKS4"), QStringLiteral("SOCKS5")};
// DelayRole and RowIdRole share the value Qt::UserRole. They stay apart only because one is stored
// on the delay cell and the other on the caption cell.
constexpr int DelayRole = Qt::UserRole;           // the delay value of a delay cell
constexpr int GenerationRole = Qt::UserRole + 1;  // the test that last marked the row
constexpr int RowIdRole = Qt::UserRole;           // on the caption cell

// A delay cell sorts by its value, markers after every measured delay.
class TDelayItem final : public QTableWidgetItem {
 public:
  // Compares only the stored delay numbers, never the text, so the marker values decide where
  // markers fall. A cell without DelayRole reads as 0. sortItems compares cells of a single
  // column, so Other is a delay cell too.
  bool operator<(const QTableWidgetItem& Other) const override {
    return data(DelayRole).toInt() < Other.data(DelayRole).toInt();
  }
};

// Grid cells are not editable in place. The caption text is the key for every lookup into the
// server list, so an in-place edit would break those lookups.
QTableWidgetItem* ReadOnlyItem(const QString& Text) {
  auto* item = new QTableWidgetItem(Text);
  item->setFlags(item->flags() & ~Qt::ItemIsEditable);
  return item;
}

}  // namespace

// Where the test threads report: the dialog while it lives. A thread that
// ends after the dialog went finds it empty and reports nothing.
struct Tdlgnetworksetting::TMailbox {
  // Guards Dialog: Deliver holds it while posting, and the destructor holds it while clearing. A
  // thread therefore either posts before the dialog is destroyed or finds Dialog null.
  std::mutex Lock;
  Tdlgnetworksetting* Dialog = nullptr;

  // Two guards protect a report: the null check here covers a dialog already destroyed, and the
  // QPointer covers a dialog destroyed after the post but before the main thread runs it.
  void Deliver(int RowId, int TestGeneration, int32_t Delay, const QString& Failure) {
    const std::lock_guard<std::mutex> guard(Lock);
    if (!Dialog) return;
    // Handed to the main thread: dropped should the dialog go before it runs.
    qxui::postToMainThread([dialog = QPointer<Tdlgnetworksetting>(Dialog), RowId, TestGeneration, Delay, Failure] {
      if (dialog) dialog->TestEnded(RowId, TestGeneration, Delay, Failure);
    });
  }
};

namespace {

// One router measured on a thread of its own: the delay of one round trip
// through a fresh connection, or the error marker.
void MeasureRouter(qxcom::ComPtr<ICommonSessionFactory> Factory, std::string Address,
                   std::shared_ptr<Tdlgnetworksetting::TMailbox> Mailbox, int RowId, int TestGeneration) {
  // Starts as the error marker, so a missing factory, a negative result (for example -1) or an
  // exception all report DelayError.
  int32_t delay = Tdlgnetworksetting::DelayError;
  QString failure;
  try {
    if (Factory) {
      // Address, Factory and Mailbox are taken by value. The thread owns its copies, and the
      // mailbox stays alive after the dialog is gone.
      const int32_t measured = Factory->TestRouter(Address.c_str());
      if (measured >= 0) delay = measured;
    }
  } catch (const std::exception& error) {
    failure = QStringLiteral("测速异常：") + QString::fromUtf8(error.what());
  } catch (...) {
    failure = QStringLiteral("测速异常");
  }
  // Reports in every case, including failure, so each started thread counts down the test that
  // started it exactly once.
  Mailbox->Deliver(RowId, TestGeneration, delay, failure);
}

}  // namespace

// The mailbox is shared with every test thread. Ask and RunAddServer are defaults that can be
// replaced before use. SetProxyList(nullptr) disables the proxy group and clears its fields until
// the owner passes a list.
Tdlgnetworksetting::Tdlgnetworksetting(QWidget* Parent) : QDialog(Parent), Mailbox(std::make_shared<TMailbox>()) {
  Mailbox->Dialog = this;
  Ask = [this](const QString& Text, const QString& Title, unsigned Flags) {
    return qxui::messageBox(this, Text, Title, Flags);
  };
  RunAddServer = [](TdlgAddServer& Dialog) { return qxui::execBox(Dialog); };
  CreateControls();
  SetProxyList(nullptr);
}

// Once this clears Dialog, any thread that finishes later finds nothing and reports nothing.
Tdlgnetworksetting::~Tdlgnetworksetting() {
  const std::lock_guard<std::mutex> guard(Mailbox->Lock);
  Mailbox->Dialog = nullptr;
}

void Tdlgnetworksetting::CreateControls() {
  setObjectName(QStringLiteral("dlgnetworksetting"));
  setWindowTitle(Caption);
  resize(470, 470);

  edtCurrent = new QLineEdit(this);
  edtCurrent->setReadOnly(true);
  // The address and port columns are hidden but are read by StartTest to build each router's
  // address.
  grdServers = new QTableWidget(0, ColumnCount, this);
  grdServers->setHorizontalHeaderLabels(
      {QString(), QStringLiteral("服务器"), QStringLiteral("连接延时"), QString(), QString()});
  grdServers->setColumnHidden(colAddress, true);
  grdServers->setColumnHidden(colPort, true);
  grdServers->verticalHeader()->hide();
  grdServers->verticalHeader()->setDefaultSectionSize(22);
  grdServers->setSelectionBehavior(QAbstractItemView::SelectRows);
  grdServers->setColumnWidth(colCheck, 26);
  grdServers->setColumnWidth(colDelay, 90);
  grdServers->horizontalHeader()->setSectionResizeMode(colCaption, QHeaderView::Stretch);
  grdServers->horizontalHeader()->setSortIndicatorShown(false);

  btnSetCurrent = new QPushButton(QStringLiteral("设为当前服务器"), this);
  btnTest = new QPushButton(QStringLiteral("测速"), this);
  btnAdd = new QPushButton(QStringLiteral("添加服务器"), this);
  btnDelete = new QPushButton(QStringLiteral("删除服务器"), this);
  btnTestProxy = new QPushButton(QStringLiteral("测试代理服务器"), this);
  // These three buttons are created, laid out and connected, but start hidden.
  for (QPushButton* hidden : {btnAdd, btnDelete, btnTestProxy}) hidden->hide();
  btnClose = new QPushButton(QStringLiteral("关闭(&C)"), this);
  // Close is the only default button, so Enter goes through Close and applies the proxy.
  btnClose->setDefault(true);
  btnCancel = new QPushButton(QStringLiteral("取消"), this);

  grpProxy = new QGroupBox(QStringLiteral(" 代理设置 "), this);
  cmbProxyUse = new QComboBox(grpProxy);
  cmbProxyUse->addItems({QStringLiteral("不使用代理"), QStringLiteral("使用代理服务器")});
  cmbProxyType = new QComboBox(grpProxy);
  cmbProxyType->addItems(ProxyTypes);
  edtProxyAddress = new QLineEdit(grpProxy);
  edtProxyPort = new QLineEdit(grpProxy);
  edtProxyUser = new QLineEdit(grpProxy);
  edtProxyPassword = new QLineEdit(grpProxy);
  edtProxyPassword->setEchoMode(QLineEdit::Password);
  auto* proxy = new QGridLayout(grpProxy);
  proxy->addWidget(new QLabel(QStringLiteral("代理列表："), grpProxy), 0, 0);
  proxy->addWidget(cmbProxyUse, 0, 1);
  proxy->addWidget(new QLabel(QStringLiteral("代理类型："), grpProxy), 0, 2);
  proxy->addWidget(cmbProxyType, 0, 3);
  proxy->addWidget(new QLabel(QStringLiteral("地址："), grpProxy), 1, 0);
  proxy->addWidget(edtProxyAddress, 1, 1);
  proxy->addWidget(new QLabel(QStringLiteral("端口："), grpProxy), 1, 2);
  proxy->addWidget(edtProxyPort, 1, 3);
  proxy->addWidget(new QLabel(QStringLiteral("用户："), grpProxy), 2, 0);
  proxy->addWidget(edtProxyUser, 2, 1);
  proxy->addWidget(new QLabel(QStringLiteral("密码："), grpProxy), 2, 2);
  proxy->addWidget(edtProxyPassword, 2, 3);
  proxy->setColumnStretch(1, 1);
  proxy->setColumnStretch(3, 1);

  auto* current = new QHBoxLayout;
  current->addWidget(new QLabel(QStringLiteral("当前服务器："), this));
  current->addWidget(edtCurrent, 1);
  auto* side = new QVBoxLayout;
  for (QPushButton* button : {btnSetCurrent, btnTest, btnAdd, btnDelete, btnTestProxy}) side->addWidget(button);
  side->addStretch(1);
  auto* servers = new QHBoxLayout;
  servers->addWidget(grdServers, 1);
  servers->addLayout(side);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btnClose);
  buttons->addWidget(btnCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(current);
  layout->addLayout(servers, 1);
  layout->addWidget(grpProxy);
  layout->addLayout(buttons);
  qxui::fixDialogSize(*this);

  for (QPushButton* button : {btnSetCurrent, btnTest, btnAdd, btnDelete, btnTestProxy, btnCancel})
    button->setAutoDefault(false);
  connect(btnSetCurrent, &QPushButton::clicked, this, [this] { SetCurrentServer(); });
  // Only a double click on the caption column makes that row the current server.
  connect(grdServers, &QTableWidget::cellDoubleClicked, this, [this](int, int Column) {
    if (Column == colCaption) SetCurrentServer();
  });
  connect(grdServers->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int Column) {
    // Clicking the same column while it sorts ascending switches to descending; any other click
    // sorts ascending. For example, delay, delay, caption gives ascending, descending, ascending.
    // SortColumn is remembered so StartTest can sort again.
    const Qt::SortOrder order =
        SortColumn == Column && grdServers->horizontalHeader()->sortIndicatorOrder() == Qt::AscendingOrder
            ? Qt::DescendingOrder
            : Qt::AscendingOrder;
    SortColumn = Column;
    grdServers->horizontalHeader()->setSortIndicatorShown(true);
    grdServers->horizontalHeader()->setSortIndicator(Column, order);
    grdServers->sortItems(Column, order);
  });
  connect(btnTest, &QPushButton::clicked, this, [this] { StartOrStopTest(); });
  connect(btnAdd, &QPushButton::clicked, this, [this] { AddServer(); });
  connect(btnDelete, &QPushButton::clicked, this, [this] { DeleteServers(); });
  connect(btnTestProxy, &QPushButton::clicked, this, [this] { TestProxy(); });
  // The proxy is applied only here. If it fails, the dialog stays open with a warning. Server
  // choices have already been written to the list, so Cancel does not revert them.
  connect(btnClose, &QPushButton::clicked, this, [this] {
    if (ApplyProxy())
      accept();
    else
      Warn(ProxyError);
  });
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  // activated fires only on a user choice, so focus moves only then. SetProxyList changes the
  // index without this signal and calls ProxyChoiceChanged itself.
  connect(cmbProxyUse, &QComboBox::activated, this, [this] { ProxyChoiceChanged(true); });
}

// Covers accept, reject and closing by other means. Stopping only resets the flag and the count.
// Detached threads keep running, and their results still fill their rows.
void Tdlgnetworksetting::done(int Result) {
  StopTest();
  QDialog::done(Result);
}

// Goes through Ask, so whoever replaced Ask also answers the warnings.
void Tdlgnetworksetting::Warn(const QString& Text) { Ask(Text, Caption, qxui::MB_OK | qxui::MB_ICONWARNING); }

// ---------------------------------------------------------------------------
// The server grid
// ---------------------------------------------------------------------------

QString Tdlgnetworksetting::DelayText(int32_t Delay) {
  // Each marker has its own text. Any other value is shown as its number, so 42 becomes "42".
  switch (Delay) {
    case DelayTesting:
      return QStringLiteral("测速...");
    case DelayError:
      return QStringLiteral("错误");
    case DelayNone:
      return {};
    default:
      return QString::number(Delay);
  }
}

// The row id comes from NextRowId, is unique for the dialog's life and survives sorting and
// deletion, unlike the row index. Generation 0 on the delay cell marks a row no test has claimed.
// New rows start checked, so they are tested.
int Tdlgnetworksetting::AddRow(const TServerAddressItem& Item) {
  const int row = grdServers->rowCount();
  grdServers->insertRow(row);
  auto* check = ReadOnlyItem({});
  check->setFlags(check->flags() | Qt::ItemIsUserCheckable);
  check->setCheckState(Qt::Checked);
  auto* caption = ReadOnlyItem(Item.Caption);
  caption->setData(RowIdRole, NextRowId++);
  auto* delay = new TDelayItem;
  delay->setFlags(delay->flags() & ~Qt::ItemIsEditable);
  delay->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
  delay->setData(GenerationRole, 0);
  grdServers->setItem(row, colCheck, check);
  grdServers->setItem(row, colCaption, caption);
  grdServers->setItem(row, colDelay, delay);
  grdServers->setItem(row, colAddress, ReadOnlyItem(Item.Address));
  grdServers->setItem(row, colPort, ReadOnlyItem(QString::number(Item.Port)));
  SetRowDelay(row, DelayNone);
  return row;
}

// A linear scan. It returns -1 when the row was deleted while its test was running.
int Tdlgnetworksetting::RowOfId(int Id) const {
  for (int row = 0; row < grdServers->rowCount(); ++row)
    if (grdServers->item(row, colCaption)->data(RowIdRole).toInt() == Id) return row;
  return -1;
}

// The data drives sorting, and the text is what is displayed.
void Tdlgnetworksetting::SetRowDelay(int Row, int32_t Delay) {
  QTableWidgetItem* cell = grdServers->item(Row, colDelay);
  cell->setData(DelayRole, Delay);
  cell->setText(DelayText(Delay));
}

// The grid is rebuilt in list order, so row index equals list index only until the rows are sorted
// or removed. That is why later lookups go by caption. A null list leaves the grid empty.
void Tdlgnetworksetting::SetServerList(TServerAddressItems* List) {
  Servers = List;
  grdServers->setRowCount(0);
  if (!Servers) return;
  for (int32_t index = 0; index < Servers->Count(); ++index) AddRow(Servers->Item(index));
  const int32_t chosen = Servers->ActiveIndex();
  if (chosen >= 0 && chosen < grdServers->rowCount()) {
    grdServers->setCurrentCell(chosen, colCaption);
    grdServers->setFocus();
  }
  ShowCurrentServer();
}

void Tdlgnetworksetting::ShowCurrentServer() {
  // With no list, chosen is -1, and the condition below short-circuits before Servers is
  // dereferenced.
  const int32_t chosen = Servers ? Servers->ActiveIndex() : -1;
  edtCurrent->setText(chosen >= 0 && chosen < Servers->Count() ? Servers->Item(chosen).Caption : QString());
}

// Finds the list entry by the caption of the selected row, because sorting reorders rows.
void Tdlgnetworksetting::SetCurrentServer() {
  const int row = grdServers->currentRow();
  if (!Servers || row < 0) return;
  Servers->SetActiveIndex(Servers->IndexOfCaption(grdServers->item(row, colCaption)->text()));
  ShowCurrentServer();
}

// Duplicate captions are refused because the caption is the key for every lookup. A negative index
// from AddServer leaves both the grid and the selection unchanged.
void Tdlgnetworksetting::AddServer() {
  if (!Servers) return;
  TdlgAddServer dialog(this);
  dialog.Ask = Ask;
  if (RunAddServer(dialog) != QDialog::Accepted) return;
  const QString name = dialog.ServerName();
  if (Servers->IndexOfCaption(name) >= 0) {
    Warn(QStringLiteral("名称为“") + name + QStringLiteral("”的服务器已经存在"));
    return;
  }
  const int32_t index = Servers->AddServer(name, dialog.Address(), dialog.Port());
  if (index < 0) return;
  const int row = AddRow(Servers->Item(index));
  grdServers->setCurrentCell(row, colCaption);
  grdServers->selectRow(row);
  SetCurrentServer();
}

// Rows are gathered in descending order, so removing one never shifts the rows still to remove.
// For rows {2, 5}, row 5 goes first, then row 2. Every row is checked before any is deleted, so
// one built-in server cancels the whole deletion.
void Tdlgnetworksetting::DeleteServers() {
  if (!Servers) return;
  std::set<int, std::greater<>> rows;
  for (const QModelIndex& index : grdServers->selectionModel()->selectedRows()) rows.insert(index.row());
  for (int row : rows) {
    const QString caption = grdServers->item(row, colCaption)->text();
    if (Servers->Item(Servers->IndexOfCaption(caption)).BuiltIn) {
      Ask(caption + QStringLiteral("是内置服务器，不能删除。"), Caption, qxui::MB_OK | qxui::MB_ICONINFORMATION);
      return;
    }
  }
  for (int row : rows) {
    Servers->Delete(Servers->IndexOfCaption(grdServers->item(row, colCaption)->text()));
    grdServers->removeRow(row);
  }
  ShowCurrentServer();
}

// ---------------------------------------------------------------------------
// The speed test
// ---------------------------------------------------------------------------

void Tdlgnetworksetting::StartOrStopTest() {
  if (TestRunning)
    StopTest();
  else
    StartTest();
}

// The proxy is applied first, and a proxy that fails to apply prevents the test from starting.
// Raising Generation keeps the results of threads from an earlier test out of this test's count.
void Tdlgnetworksetting::StartTest() {
  if (!ApplyProxy()) return Warn(ProxyError);
  TestRunning = true;
  btnTest->setText(QStringLiteral("停止(&S)"));
  Running = 0;
  ++Generation;
  const auto factory = PluginService<ICommonSessionFactory>(IID_ICommonSessionFactory);
  for (int row = 0; row < grdServers->rowCount(); ++row) {
    if (grdServers->item(row, colCheck)->checkState() != Qt::Checked) {
      SetRowDelay(row, DelayNone);
      continue;
    }
    QString port = grdServers->item(row, colPort)->text();
    // An empty port falls back to DefaultRouterPort, so "host" with no port becomes "host:"
    // followed by that port number.
    if (port.isEmpty()) port = QString::number(DefaultRouterPort);
    const std::string address = (grdServers->item(row, colAddress)->text() + u':' + port).toStdString();
    const int rowId = grdServers->item(row, colCaption)->data(RowIdRole).toInt();
    grdServers->item(row, colDelay)->setData(GenerationRole, Generation);
    SetRowDelay(row, DelayTesting);
    ++Running;
    // The thread is never joined. The shared mailbox is what lets it outlive the dialog.
    std::thread(MeasureRouter, factory, address, Mailbox, rowId, Generation).detach();
  }
  // Re-sorts so the rows now marked as testing take their places under the current order.
  if (SortColumn >= 0) grdServers->sortItems(SortColumn, grdServers->horizontalHeader()->sortIndicatorOrder());
  // Nothing checked: nothing will end the test.
  if (Running == 0) StopTest();
}

// Resets only the button and the counters. Threads already started are not interrupted.
void Tdlgnetworksetting::StopTest() {
  TestRunning = false;
  btnTest->setText(QStringLiteral("测速(&S)"));
  Running = 0;
}

void Tdlgnetworksetting::TestEnded(int RowId, int TestGeneration, int32_t Delay, const QString& Failure) {
  if (!Failure.isEmpty()) ShellLog(Failure);
  // A row that a newer test marked again waits for that test's result.
  const int row = RowOfId(RowId);
  // For example, test 1 marks a row with generation 1, then the user stops and starts test 2,
  // which marks it with generation 2. A late result from test 1 then finds generation 2 and is
  // dropped.
  if (row >= 0 && grdServers->item(row, colDelay)->data(GenerationRole).toInt() == TestGeneration)
    SetRowDelay(row, Delay);
  // Only the threads of the running test count it down.
  if (TestRunning && TestGeneration == Generation && --Running == 0) StopTest();
}

// ---------------------------------------------------------------------------
// The proxy
// ---------------------------------------------------------------------------

void Tdlgnetworksetting::SetProxyList(TProxyInfoItems* List) {
  Proxies = List;
  // The group is enabled only when a list exists and RelayTable() yields something. The combo
  // shows "use proxy" (index 1) when the list has an active entry.
  grpProxy->setEnabled(Proxies && RelayTable());
  cmbProxyUse->setCurrentIndex(Proxies && Proxies->ActiveIndex() >= 0 ? 1 : 0);
  ProxyChoiceChanged(false);
}

// Index 1 of cmbProxyUse is the "use proxy server" choice.
bool Tdlgnetworksetting::UsesProxy() const { return Proxies && cmbProxyUse->currentIndex() == 1; }

void Tdlgnetworksetting::ProxyChoiceChanged(bool ByUser) {
  const bool on = UsesProxy();
  for (QWidget* field :
       std::initializer_list<QWidget*>{cmbProxyType, edtProxyAddress, edtProxyPort, edtProxyUser, edtProxyPassword})
    field->setEnabled(on);
  if (!on) {
    // Switching the proxy off clears the fields, so switching it back on reloads them from entry 0
    // and drops unapplied edits.
    for (QLineEdit* edit : {edtProxyAddress, edtProxyPort, edtProxyUser, edtProxyPassword}) edit->clear();
    return;
  }
  // Only entry 0 of the list is shown or edited. A type not in ProxyTypes falls back to index 0,
  // which is HTTP.
  const TProxyInfoItem& item = Proxies->Item(0);
  cmbProxyType->setCurrentIndex(std::max<int>(0, ProxyTypes.indexOf(item.Type)));
  edtProxyAddress->setText(item.Address);
  edtProxyPort->setText(QString::number(item.Port));
  edtProxyUser->setText(item.User);
  edtProxyPassword->setText(item.Password);
  if (ByUser) edtProxyAddress->setFocus();
}

bool Tdlgnetworksetting::ApplyProxy() {
  if (!UsesProxy()) {
    if (Proxies) Proxies->SetActiveIndex(-1);
    return SwitchRelayOff();
  }
  bool numeric = false;
  // The trimmed port must parse as an integer. " 8080 " gives 8080, while an empty or non-numeric
  // port returns false before the list is touched.
  const int32_t port = edtProxyPort->text().trimmed().toInt(&numeric);
  if (!numeric) return false;
  Proxies->SetActiveIndex(0);
  const TProxyInfoItem item{edtProxyAddress->text().trimmed(), port, cmbProxyType->currentText(), edtProxyUser->text(),
                            edtProxyPassword->text()};
  // Storing the entry and applying it to the relay must both succeed. The relay is given the entry
  // as the list holds it after SetItem.
  return Proxies->SetItem(0, item) && TProxyInfoItems::ApplyToRelay(Proxies->Item(0), RelaySetConfig());
}

void Tdlgnetworksetting::TestProxy() {
  if (!UsesProxy()) return Warn(QStringLiteral("您已经设置成不使用代理。"));
  // This warning does not return, so ApplyProxy still runs afterwards and can add the proxy error.
  if (!RelayTable()) Warn(QStringLiteral("代理组件加载错误，不能使用代理功能。"));
  if (!ApplyProxy()) Warn(ProxyError);
}
