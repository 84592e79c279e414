/*
 * The login dialog. It loads the saved logins and the server and proxy lists from the app config,
 * then logs in online (a new session, with an unlock key when one is given) or offline (the saved
 * password, no session). NameChanged keeps CurrentLogin on a saved login, or on a temporary one
 * for a new name. EnteredPassword holds the real password while the field shows asterisks. At the
 * login at start, a countdown on 登录 or 离线登录 clicks that button unless focus leaves it. RunLogin
 * passes its outcome to OnLoginResult, which saves and accepts, reports, restarts or starts an
 * upgrade.
 */
#include "plugins/shell/dlg_Login.h"

#include "platform/ui/dialogs.h"
#include "plugins/shell/dlg_AboutQx50.h"
#include "plugins/shell/dlg_CheckQXUpdate.h"
#include "plugins/shell/dlg_NetworkSetting.h"
#include "plugins/shell/frm_qxHeader.h"
#include "plugins/shell/un_RelayBinding.h"
#include "plugins/shell/un_qxshellModule.h"
#include "plugins/shell/un_qxshellText.h"
#include "qx2base/interfaces/VKNCOMInterface_TLB.h"
#include "qx2base/objects/un_DispatchedObject.h"
#include "qxPublic/un_qx2PluginMain.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>

namespace {

const QString Caption = QStringLiteral("登录青霄50");
const QString LoginCaption = QStringLiteral("登录(&L)");
const QString OfflineCaption = QStringLiteral("离线登录");
constexpr char16_t VisitorName[] = u"VKN.GUEST";

// Clears a flag when the scope ends, however it ends.
struct TClearOnExit {
  bool& Flag;
  ~TClearOnExit() { Flag = false; }
};

QLabel* LinkLabel(const QString& Text, const QString& Hint, QWidget* Parent) {
  auto* label = new QLabel(Text, Parent);
  label->setToolTip(Hint);
  label->setCursor(Qt::PointingHandCursor);
  label->setStyleSheet(QStringLiteral("QLabel { color: #0645ad; } QLabel:disabled { color: gray; }"));
  return label;
}

}  // namespace

TdlgLoginEx::TdlgLoginEx(QWidget* Parent, bool InitialLogin) : QDialog(Parent), InitialLogin(InitialLogin) {
  Ask = [this](const QString& Text, const QString& Title, unsigned Flags) {
    return qxui::messageBox(this, Text, Title, Flags);
  };
  // The network settings dialog, the upgrade and the restart are reached through replaceable
  // functions.
  RunNetworkSettings = [](Tdlgnetworksetting& Dialog) { return qxui::execBox(Dialog); };
  CheckUpdate = [](const QString& User, const QString& Password, int ServerIndex, bool Modal) {
    ShowProgramUpgrade(User, Password, ServerIndex, Modal);
  };
  RestartProgram = [](bool DeleteDatabase) { TdlgCheckQXUpdate(nullptr).RestartClient(DeleteDatabase); };
  CreateControls();
  ShowAdvanced(false);

  // Config may be null; the saves in this constructor, in ShowNetworkSettings and in OnLoginResult
  // check for that first.
  Config = AppConfigOr(nullptr);
  Users.LoadFromConfig(Config.get());
  if (Config && Users.StoredClear()) {
    // Passwords that an earlier version stored in the clear are rewritten
    // protected at once.
    Users.SaveToConfig(Config.get());
    qxcom::check(Config->Save());
  }
  edtName->addItems(Users.UserNames());
  // The saved names fill the list, but the edit starts empty; InitAfterShow selects the first
  // saved login once the dialog shows.
  edtName->setEditText({});

  ServerList.LoadFromConfig(Config.get());
  ProxyList.LoadFromConfig(Config.get());
  // An active proxy is applied to the relay before any login; if that fails, the failure is only
  // logged.
  if (ProxyList.ActiveIndex() >= 0 &&
      !TProxyInfoItems::ApplyToRelay(ProxyList.Item(ProxyList.ActiveIndex()), RelaySetConfig()))
    ShellLog(QStringLiteral("应用网络代理失败"));
  cmbServers->addItems(ServerList.Captions());
  cmbServers->setCurrentIndex(ServerList.ActiveIndex());
}

TdlgLoginEx::~TdlgLoginEx() = default;

void TdlgLoginEx::CreateControls() {
  setObjectName(QStringLiteral("dlgLoginEx"));
  setWindowTitle(Caption);
  setFixedWidth(360);

  edtName = new QComboBox(this);
  edtName->setEditable(true);
  // NoInsert keeps typed names out of the list, so combo index i matches Users index i, which
  // DeleteLogin relies on.
  edtName->setInsertPolicy(QComboBox::NoInsert);
  edtPassword = new QLineEdit(this);
  edtPassword->setEchoMode(QLineEdit::Password);
  cbSavePassword = new QCheckBox(QStringLiteral("保存密码，允许离线登录(&O)"), this);
  cbSavePassword->setToolTip(QStringLiteral("离线登录可以不连接服务器，直接使用青霄50"));
  cbSavePassword->setChecked(true);
  cbAutoLogin = new QCheckBox(QStringLiteral("下次启动时自动登录(&A)"), this);
  RzBitBtn1 = new QPushButton(QStringLiteral("删除记录"), this);
  txtRegister = LinkLabel(QStringLiteral("注册青霄帐号"), QStringLiteral("点击访问注册网页"), this);
  StaticText1 = LinkLabel(QStringLiteral("体验青霄50"), {}, this);
  // The visitor link is enabled only when the app has a visitor password.
  StaticText1->setEnabled(!AppValue(QStringLiteral("VisitorPassword")).isEmpty());

  RzGroupBox1 = new QGroupBox(QStringLiteral(" 网络设置 "), this);
  cmbServers = new QComboBox(RzGroupBox1);
  RzBitBtn2 = new QPushButton(QStringLiteral("网络选项"), RzGroupBox1);
  RzBitBtn2->setToolTip(QStringLiteral("显示高级网路选项，可以设置代理服务器、维护服务列表"));
  auto* network = new QHBoxLayout(RzGroupBox1);
  network->addWidget(new QLabel(QStringLiteral("服务器地址："), RzGroupBox1));
  network->addWidget(cmbServers, 1);
  network->addWidget(RzBitBtn2);

  grp1 = new QGroupBox(QStringLiteral(" 帐号解锁 "), this);
  edtUnLockKey = new QLineEdit(grp1);
  edtUnLockKey->setEchoMode(QLineEdit::Password);
  auto* unlock = new QHBoxLayout(grp1);
  unlock->addWidget(new QLabel(QStringLiteral("解锁密码："), grp1));
  unlock->addWidget(edtUnLockKey, 1);

  btnSetOptions = new QPushButton(this);
  btnLogin = new QPushButton(LoginCaption, this);
  btnLogin->setDefault(true);
  btnLoginOffline = new QPushButton(OfflineCaption, this);
  // Offline login stays disabled until ShowPasswordOf finds a saved login with a saved password.
  btnLoginOffline->setEnabled(false);
  btnCheckUpdate = new QPushButton(QStringLiteral("检查升级"), this);
  btnCancel = new QPushButton(QStringLiteral("取消"), this);
  // Only 登录 remains the default button, so Enter in the fields goes to LoginOnline.
  for (QPushButton* button : {btnSetOptions, btnLoginOffline, btnCheckUpdate, btnCancel, RzBitBtn1, RzBitBtn2})
    button->setAutoDefault(false);
  edtName->setObjectName(QStringLiteral("edtName"));
  edtPassword->setObjectName(QStringLiteral("edtPassword"));
  btnLogin->setObjectName(QStringLiteral("btnLogin"));

  auto* fields = new QGridLayout;
  fields->addWidget(new QLabel(QStringLiteral("青霄帐号："), this), 0, 0);
  fields->addWidget(edtName, 0, 1);
  fields->addWidget(txtRegister, 0, 2);
  fields->addWidget(new QLabel(QStringLiteral("帐号密码："), this), 1, 0);
  fields->addWidget(edtPassword, 1, 1);
  fields->addWidget(StaticText1, 1, 2);
  fields->addWidget(cbSavePassword, 2, 1, 1, 2);
  fields->addWidget(cbAutoLogin, 3, 1);
  fields->addWidget(RzBitBtn1, 3, 2);
  fields->setColumnStretch(1, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnSetOptions);
  buttons->addWidget(btnCheckUpdate);
  buttons->addStretch(1);
  buttons->addWidget(btnLogin);
  buttons->addWidget(btnLoginOffline);
  buttons->addWidget(btnCancel);

  auto* body = new QVBoxLayout;
  body->setContentsMargins(14, 10, 14, 12);
  body->addLayout(fields);
  body->addWidget(RzGroupBox1);
  body->addWidget(grp1);
  body->addStretch(1);
  body->addLayout(buttons);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new TfrmQXHeader(this));
  layout->addLayout(body, 1);

  OfflineTimer = new QTimer(this);
  OfflineTimer->setInterval(1000);
  AutoLoginTimer = new QTimer(this);
  AutoLoginTimer->setInterval(1000);
  connect(OfflineTimer, &QTimer::timeout, this, [this] { OfflineTick(); });
  connect(AutoLoginTimer, &QTimer::timeout, this, [this] { AutoLoginTick(); });

  connect(edtName, &QComboBox::editTextChanged, this, [this] { NameChanged(); });
  // textEdited fires only when the user types, not on setText, so the asterisks that
  // ShowPasswordOf writes never replace EnteredPassword.
  connect(edtPassword, &QLineEdit::textEdited, this, [this](const QString& Text) { EnteredPassword = Text; });
  connect(RzBitBtn1, &QPushButton::clicked, this, [this] { DeleteLogin(); });
  connect(cmbServers, &QComboBox::activated, this, [this](int Index) { ServerList.SetActiveIndex(Index); });
  connect(RzBitBtn2, &QPushButton::clicked, this, [this] { ShowNetworkSettings(); });
  connect(btnCheckUpdate, &QPushButton::clicked, this, [this] { CheckForUpdate(); });
  connect(btnSetOptions, &QPushButton::clicked, this, [this] { ShowAdvanced(!AdvancedShown); });
  connect(btnLogin, &QPushButton::clicked, this, [this] { LoginOnline(); });
  connect(btnLoginOffline, &QPushButton::clicked, this, [this] { LoginOffline(); });
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  // The filter watches the two login buttons for focus loss, which ends their countdowns, and the
  // two link labels for clicks.
  for (QWidget* watched : {static_cast<QWidget*>(btnLogin), static_cast<QWidget*>(btnLoginOffline),
                           static_cast<QWidget*>(txtRegister), static_cast<QWidget*>(StaticText1)})
    watched->installEventFilter(this);
}

void TdlgLoginEx::ShowAdvanced(bool On) {
  AdvancedShown = On;
  btnSetOptions->setText(On ? QStringLiteral("高级 ↑") : QStringLiteral("高级 ↓"));
  RzGroupBox1->setVisible(On);
  grp1->setVisible(On);
  setFixedHeight(On ? AdvancedHeight : NormalHeight);
}

// ---------------------------------------------------------------------------
// Showing and the countdowns
// ---------------------------------------------------------------------------

void TdlgLoginEx::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // InitAfterShow runs from the event loop after the show, so focus and timers act on a visible
  // dialog.
  QTimer::singleShot(0, this, [this] { InitAfterShow(); });
}

void TdlgLoginEx::done(int Result) {
  // Ended blocks any later login attempt. Both timers stop, so no countdown clicks a button of a
  // finished dialog.
  Ended = true;
  OfflineTimer->stop();
  AutoLoginTimer->stop();
  QDialog::done(Result);
}

void TdlgLoginEx::InitAfterShow() {
  edtUnLockKey->clear();
  btnCheckUpdate->setVisible(InitialLogin);
  // With no saved logins the fields stay empty and no countdown starts.
  if (Users.Count() == 0) return;
  const TLoginUserItem* first = Users.Item(0);
  edtName->setCurrentIndex(0);
  // Setting the name fires NameChanged through editTextChanged, which makes CurrentLogin the first
  // saved login and fills the password field.
  edtName->setEditText(first->UserName);
  cbSavePassword->setChecked(first->SavePassword);
  cbAutoLogin->setChecked(first->AutoLogin);
  (first->SavePassword ? static_cast<QWidget*>(btnLogin) : edtPassword)->setFocus();
  // Countdowns run only at the login at start, and auto login takes precedence over offline login.
  if (!InitialLogin) return;
  if (first->AutoLogin) {
    AutoLoginCountdown = AutoLoginSeconds;
    btnLogin->setText(LoginCaption + QStringLiteral(" %1").arg(AutoLoginCountdown));
    btnLogin->setFocus();
    AutoLoginTimer->start();
  } else if (first->SavePassword) {
    OfflineCountdown = OfflineSeconds;
    btnLoginOffline->setText(OfflineCaption + QStringLiteral(" %1").arg(OfflineCountdown));
    btnLoginOffline->setFocus();
    OfflineTimer->start();
  }
}

namespace {

// One second of a countdown on a button; at zero the button is clicked.
void CountdownTick(int& Countdown, QTimer* Timer, QPushButton* Button, const QString& Caption) {
  // Example: a count of 2 becomes 1 and the button shows its caption with 1; the next tick makes
  // it 0, restores the caption and clicks.
  if (Countdown > 0) {
    --Countdown;
    if (Countdown > 0) {
      Button->setText(Caption + QStringLiteral(" %1").arg(Countdown));
    } else {
      Button->setText(Caption);
      Button->click();
    }
  }
  // Also reached when the count was set to 0 elsewhere, for example when focus leaves the button:
  // the timer stops and the caption loses its number, with no click.
  if (Countdown <= 0) {
    Timer->stop();
    Button->setText(Caption);
  }
}

}  // namespace

void TdlgLoginEx::OfflineTick() { CountdownTick(OfflineCountdown, OfflineTimer, btnLoginOffline, OfflineCaption); }

void TdlgLoginEx::AutoLoginTick() { CountdownTick(AutoLoginCountdown, AutoLoginTimer, btnLogin, LoginCaption); }

bool TdlgLoginEx::eventFilter(QObject* Watched, QEvent* Event) {
  if (Event->type() == QEvent::FocusOut) {
    // Moving focus off a counting button cancels its countdown; the next tick then stops the
    // timer.
    if (Watched == btnLogin) AutoLoginCountdown = 0;
    if (Watched == btnLoginOffline) OfflineCountdown = 0;
  }
  // Labels act as links on mouse release, and only while enabled; the event still passes on to the
  // base filter.
  if (Event->type() == QEvent::MouseButtonRelease && static_cast<QWidget*>(Watched)->isEnabled()) {
    if (Watched == StaticText1) LoginAsVisitor();
    if (Watched == txtRegister) OpenWebAddress(AppValue(QStringLiteral("RegisterURL")));
  }
  return QDialog::eventFilter(Watched, Event);
}

// ---------------------------------------------------------------------------
// The user name and the saved logins
// ---------------------------------------------------------------------------

bool TdlgLoginEx::IsSaved(const TLoginUserItem* Item) const { return Item && Users.IndexOf(Item) >= 0; }

void TdlgLoginEx::ShowPasswordOf(const TLoginUserItem* Item) {
  // Only a saved login with a saved password fills the field. The field shows one asterisk per
  // character, while EnteredPassword holds the password itself; any other login clears both.
  const bool saved = IsSaved(Item) && Item->SavePassword;
  btnLoginOffline->setEnabled(saved);
  EnteredPassword = saved ? Item->Password : QString();
  edtPassword->setText(saved ? QString(Item->Password.size(), u'*') : QString());
}

void TdlgLoginEx::NameChanged() {
  const QString name = edtName->currentText();
  // For an unknown, non-empty name the single TempLogin is reused under that name, so CurrentLogin
  // is null only when the name is empty.
  CurrentLogin = Users.FindByName(name);
  if (!CurrentLogin && !name.isEmpty()) {
    if (!TempLogin) TempLogin = std::make_unique<TLoginUserItem>();
    TempLogin->UserName = name;
    CurrentLogin = TempLogin.get();
  }
  ShowPasswordOf(CurrentLogin);
}

void TdlgLoginEx::DeleteLogin() {
  // A temporary or null login has no index, so nothing is deleted.
  const int index = Users.IndexOf(CurrentLogin);
  if (index < 0) return;
  if (Ask(QStringLiteral("确定要删除“") + CurrentLogin->UserName + QStringLiteral("”的登录信息吗？"), Caption,
          qxui::MB_YESNO | qxui::MB_ICONQUESTION) != qxui::IDYES)
    return;
  // Cleared before Remove because CurrentLogin points at the item being removed.
  CurrentLogin = nullptr;
  Users.Remove(index);
  edtName->removeItem(index);
  if (Users.Count() == 0) {
    edtName->setEditText({});
    return;
  }
  // The selection moves to the login that took the removed place, or to the new last one: removing
  // index 2 of 3 selects index 1.
  const int next = std::min(index, Users.Count() - 1);
  edtName->setCurrentIndex(next);
  edtName->setEditText(Users.Item(next)->UserName);
}

// ---------------------------------------------------------------------------
// Logging in
// ---------------------------------------------------------------------------

int TdlgLoginEx::Inform(const QString& Text) { return Ask(Text, Caption, qxui::MB_OK | qxui::MB_ICONINFORMATION); }

void TdlgLoginEx::ShowNetworkSettings() {
  Tdlgnetworksetting dialog(this);
  dialog.Ask = Ask;
  dialog.SetServerList(&ServerList);
  dialog.SetProxyList(&ProxyList);
  // Only on OK are the lists saved to the config and the server combo refilled.
  if (RunNetworkSettings(dialog) != QDialog::Accepted) return;
  if (Config) {
    ServerList.SaveToConfig(Config.get(), false);
    ProxyList.SaveToConfig(Config.get(), false);
    qxcom::check(Config->Save());
  }
  cmbServers->clear();
  cmbServers->addItems(ServerList.Captions());
  cmbServers->setCurrentIndex(ServerList.ActiveIndex());
}

void TdlgLoginEx::CheckForUpdate() {
  if (!CurrentLogin) return;
  if (EnteredPassword.isEmpty()) {
    Inform(QStringLiteral("请输入您的密码。"));
    edtPassword->setFocus();
    return;
  }
  // The main window exists unless this is the login at start.
  CheckUpdate(CurrentLogin->UserName, EnteredPassword, cmbServers->currentIndex(), InitialLogin);
  // Outside the login at start, the dialog closes once the upgrade has been handed off.
  if (!InitialLogin) reject();
}

bool TdlgLoginEx::ValidateServer() {
  // A listed server is taken as it is. Typed text is looked up or added by SelectOrAdd, and the
  // combo gets the new caption only when the list has grown.
  if (cmbServers->currentIndex() >= 0) {
    ServerList.SetActiveIndex(cmbServers->currentIndex());
    return true;
  }
  if (ServerList.SelectOrAdd(cmbServers->currentText())) {
    if (cmbServers->count() < ServerList.Count())
      cmbServers->addItem(ServerList.Item(ServerList.ActiveIndex()).Caption);
    return true;
  }
  // For text that SelectOrAdd refuses, the advanced part opens so the server field can be
  // corrected.
  Inform(QStringLiteral("服务器地址格式不正确，请重新输入。"));
  ShowAdvanced(true);
  cmbServers->setFocus();
  return false;
}

void TdlgLoginEx::LoginOnline() {
  if (LoginRunning || Ended) return;
  // Enter in the name field triggers the default button; here it only moves focus to the password.
  if (edtName->hasFocus()) {
    edtPassword->setFocus();
    return;
  }
  if (!ValidateServer() || !CurrentLogin) return;
  if (EnteredPassword.isEmpty()) {
    Inform(QStringLiteral("请输入您的密码。"));
    edtPassword->setFocus();
    return;
  }
  // When a saved password differs from the typed one, the dialog asks before going to the server.
  // The default answer is No, which returns to the password field.
  if (IsSaved(CurrentLogin) && CurrentLogin->SavePassword && !CurrentLogin->Password.isEmpty() &&
      CurrentLogin->Password != EnteredPassword &&
      Ask(QStringLiteral("输入密码与上次成功登录的密码不一致，\r\n是否到服务器验证？"), QStringLiteral("确认"),
          qxui::MB_YESNO | qxui::MB_ICONQUESTION | qxui::MB_DEFBUTTON2) != qxui::IDYES) {
    edtPassword->setFocus();
    return;
  }
  // The unlock key is read now; a non-empty key makes RunLogin use CreateSessionWithKey.
  UnlockPassword = edtUnLockKey->text();
  StartLogin(false);
}

void TdlgLoginEx::LoginOffline() {
  if (LoginRunning || Ended || !ValidateServer()) return;
  // Offline login needs a saved login with its password saved; that password becomes
  // EnteredPassword and no session is created.
  if (!IsSaved(CurrentLogin) || !CurrentLogin->SavePassword) return;
  EnteredPassword = CurrentLogin->Password;
  StartLogin(true);
}

void TdlgLoginEx::LoginAsVisitor() {
  const QString password = AppValue(QStringLiteral("VisitorPassword"));
  if (password.isEmpty()) return;
  // Setting the name fires NameChanged, which can clear EnteredPassword, so the password is set
  // after the name.
  edtName->setEditText(QString::fromUtf16(VisitorName));
  edtPassword->setText(password);
  EnteredPassword = password;
  btnLogin->setFocus();
  LoginOnline();
}

void TdlgLoginEx::SetInputsEnabled(bool Enabled) {
  for (QWidget* input :
       std::initializer_list<QWidget*>{edtName, edtPassword, cbSavePassword, cbAutoLogin, edtUnLockKey, cmbServers})
    input->setEnabled(Enabled);
}

void TdlgLoginEx::StartLogin(bool Offline) {
  // Checked again because both the buttons and the countdown timers can lead here.
  if (LoginRunning || Ended) return;
  setWindowTitle(Caption + QStringLiteral("——正在登录服务器......"));
  SetInputsEnabled(false);
  // LoginRunning and the disabled inputs stop a second login from starting until RunLogin ends.
  LoginRunning = true;
  // No thread-task manager answers: the login runs from the message loop.
  QTimer::singleShot(0, this, [this, Offline] { RunLogin(Offline); });
}

void TdlgLoginEx::ReportLoginError(const QString& Text) {
  ErrorText = Text;
  OnLoginResult(lrFailed);
}

void TdlgLoginEx::RunLogin(bool Offline) {
  // Clears LoginRunning on every way out of RunLogin, including the early returns and the
  // exceptions.
  const TClearOnExit running{LoginRunning};
  const QString name = CurrentLogin ? CurrentLogin->UserName : QString();
  try {
    const auto context = ShellAppContext();
    if (!context) QXCompError(IID_Iqx2AppContext);
    // The router address of the active server goes into the app context before either kind of
    // login.
    qxcom::check(context->Set_Value(WideOf(QStringLiteral("router")).get(), WideOf(ServerList.RouterAddress()).get()));
    qxcom::ComPtr<ICommonSession> session;
    if (!Offline) {
      const auto factory = PluginService<ICommonSessionFactory>(IID_ICommonSessionFactory);
      // Early returns report through ReportLoginError, so every path ends in OnLoginResult.
      if (!factory) return ReportLoginError(QStringLiteral("内部错误，无法访问登录组件"));
      if (UnlockPassword.isEmpty())
        CheckQuoteCall(factory->CreateSession(WideOf(name).get(), WideOf(EnteredPassword).get(), session.put()));
      else
        CheckQuoteCall(factory->CreateSessionWithKey(WideOf(name).get(), WideOf(EnteredPassword).get(),
                                                     WideOf(UnlockPassword).get(), session.put()));
      if (!session) return ReportLoginError(QStringLiteral("登录失败"));
    }
    // Without the user service the login still succeeds, but no user or session is recorded; an
    // offline login records a null session.
    if (const auto user = PluginService<Iqx2CurrentUser>(IID_Iqx2CurrentUser)) {
      qxcom::check(user->SetUser(WideOf(name).get(), WideOf(EnteredPassword).get()));
      qxcom::check(user->Set_Session(session.get()));
      qxcom::WideString loggedIn;
      qxcom::check(user->Get_UserName(loggedIn.put()));
      ShellLog(QStringLiteral("User(") + TextOf(loggedIn) + QStringLiteral(") logined"));
    }
    OnLoginResult(lrSuccess);
  } catch (const EQuoteFailure& failure) {
    ShellLog(LoginErrorLogLine(name, failure.Failure));
    // The failure decides the action. Only lrFailed shows the action's text; every other result
    // goes straight to OnLoginResult.
    const TLoginErrorAction action = LoginErrorAction(failure.Failure);
    if (action.Result == lrFailed)
      ReportLoginError(action.Text);
    else
      OnLoginResult(action.Result);
  } catch (const std::exception& error) {
    ReportLoginError(QStringLiteral("【异常】") + QString::fromUtf8(error.what()));
  } catch (...) {
    ReportLoginError(QStringLiteral("【异常】"));
  }
}

void TdlgLoginEx::SaveLogins() {
  // A temporary login is handed over to Users, and a saved one moves to the front, so the last
  // successful login is Users.Item(0), which InitAfterShow selects next time.
  if (CurrentLogin == TempLogin.get())
    Users.MoveToFront(std::move(TempLogin), nullptr);
  else
    Users.MoveToFront(nullptr, CurrentLogin);
  // The password is stored even with 保存密码 unchecked; ShowPasswordOf and LoginOffline use it only
  // when SavePassword is true.
  CurrentLogin->Password = EnteredPassword;
  CurrentLogin->SavePassword = cbSavePassword->isChecked();
  CurrentLogin->AutoLogin = cbAutoLogin->isChecked();
  ShellLog(QStringLiteral("保存登录信息"));
  Users.SaveToConfig(Config.get());
  ServerList.SaveToConfig(Config.get(), false);
  qxcom::check(Config->Save());
}

void TdlgLoginEx::OnLoginResult(TLoginResult Result) {
  setWindowTitle(Caption);
  const auto backToInputs = [this] {
    SetInputsEnabled(true);
    edtName->setFocus();
  };
  const QString restart =
      QStringLiteral("服务器数据有更新，青霄50需要重新启动以完成数据同步。\r\n\r\n点击”确定”重新启动青霄。");
  switch (Result) {
    case lrSuccess:
      setWindowTitle(Caption + QStringLiteral("——登录成功，准备启动..."));
      if (Config) SaveLogins();
      ShellLog(QStringLiteral("加载全局信息"));
      PluginService<Iqx2tools>(IID_Iqx2tools);  // the services plug-in loads its shared data on this request
      accept();
      return;
    case lrFailed:
      // ErrorText is the text of the last ReportLoginError call; when it is empty only the short
      // failure line shows.
      Inform(ErrorText.isEmpty() ? QStringLiteral("登录失败！")
                                 : QStringLiteral("登录失败！\r\n\r\n错误信息：") + ErrorText);
      backToInputs();
      return;
    case lrDataChanged:
    case lrClientTooOld: {
      const QString question =
          Result == lrDataChanged
              ? restart
              : QStringLiteral("客户端版本和服务器不匹配，您可能需要升级青霄50。\r\n\r\n点击”确定”开始升级。");
      // Cancel returns to the inputs; OK restarts the program or starts the upgrade, and the
      // dialog then closes as rejected.
      if (Ask(question, Caption, qxui::MB_OKCANCEL | qxui::MB_ICONQUESTION) != qxui::IDOK) return backToInputs();
      if (Result == lrDataChanged)
        RestartProgram(false);
      else
        CheckUpdate(CurrentLogin ? CurrentLogin->UserName : QString(), EnteredPassword, cmbServers->currentIndex(),
                    InitialLogin);
      reject();
      return;
    }
    case lrResetData:
      // The dialog closes whatever the answer; the restart, with the database deleted, happens
      // only on OK.
      if (Ask(restart, Caption, qxui::MB_OKCANCEL | qxui::MB_ICONQUESTION) == qxui::IDOK) RestartProgram(true);
      reject();
      return;
    case lrLocked:
      // A locked account opens the advanced part and focuses the unlock field; the next online
      // login sends the key.
      Inform(QStringLiteral("您的帐号已经被锁定，请输入解锁密码后再登录。"));
      SetInputsEnabled(true);
      ShowAdvanced(true);
      edtUnLockKey->setFocus();
      return;
  }
  // Any result not handled above closes the dialog as rejected.
  reject();
}
