// The login dialog and the account lock over a host with a configuration, a
// current user and a session factory whose failures carry the quote
// module's error codes.
#include "platform/os/secret_store.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/fonts.h"
#include "plugins/shell/dlg_ExportKey.h"
#include "plugins/shell/dlg_Login.h"
#include "plugins/shell/un_LoginErrors.h"
#include "qx2base/interfaces/VKNCOMInterface_TLB.h"
#include "qxPublic/un_qx2PluginMain.h"
#include "tests/fakes/screenshot_folder.h"
#include "tests/plugins/shell/shell_host.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <map>
#include <string>

namespace {

using qxcom::ComPtr;
using qxshelltest::TShellHost;
using qxshelltest::TTestConfigFactory;

// The image from the widget's grab is written to the screenshot folder under Name; the boolean
// returned by save is not checked.
void SaveShot(QWidget& Widget, const char* Name) {
  Widget.grab().toImage().save(qxtest::screenshotFolder() + "/" + Name);
}

// A failure as the quote module reports it: the error code rides in the
// error information.
HRESULT QuoteFailure(uint32_t Code, const char16_t* Message) {
  // safeCall runs the lambda, catches the thrown OleError and returns its HRESULT with error
  // information attached; the next-but-many test shows QuoteFailureOf reading back E_FAIL, the
  // code and the message from it.
  return qxcom::safeCall([&] { throw qxcom::OleError(E_FAIL, Message, Code); }, IID_ICommonSessionFactory);
}

// Session double: UpdateUserKey records each name/key pair in call order unless KeyFailure is
// nonzero, in which case it returns a quote failure carrying that code and records nothing; the
// other methods answer E_NOTIMPL.
class TSession final : public qxcom::RefCounted<TSession, ICommonSession> {
 public:
  static constexpr qxcom::InterfaceEntry<TSession> interfaceTable[] = {
      qxcom::interfaceEntry<TSession, ICommonSession>(IID_ICommonSession)};
  std::vector<std::pair<std::u16string, std::u16string>> Keys;
  // Zero means UpdateUserKey succeeds; any other value is the code of the failure it returns.
  uint32_t KeyFailure = 0;
  HRESULT Reserved3(int32_t, int32_t) override { return E_NOTIMPL; }
  HRESULT CreateChunkClient(BSTR, IChunkClient**) override { return E_NOTIMPL; }
  HRESULT UpdateUserKey(BSTR Name, BSTR Key) override {
    if (KeyFailure) return QuoteFailure(KeyFailure, u"已经锁定");
    Keys.emplace_back(qxshelltest::Text(Name), qxshelltest::Text(Key));
    return S_OK;
  }
};

// Both create methods go through Answer, so every attempt, refused or not, is logged in Calls as
// "session user/password", with " key K" appended for the keyed call, before the outcome is
// decided.
class TSessionFactory final : public qxcom::RefCounted<TSessionFactory, ICommonSessionFactory> {
 public:
  static constexpr qxcom::InterfaceEntry<TSessionFactory> interfaceTable[] = {
      qxcom::interfaceEntry<TSessionFactory, ICommonSessionFactory>(IID_ICommonSessionFactory)};
  QStringList Calls;
  // Zero lets sessions be created; any other value makes every create call fail with this code and
  // the message that the log-line expectations end with.
  uint32_t FailureCode = 0;
  // One session object is shared by every successful create call, so tests can inspect its Keys
  // after the dialog has released its pointer.
  ComPtr<TSession> Session{new TSession};

  HRESULT CreateSession(BSTR User, BSTR Password, ICommonSession** Result) override {
    return Answer(QStringLiteral("session %1/%2").arg(Name(User), Name(Password)), Result);
  }
  HRESULT CreateSessionWithKey(BSTR User, BSTR Password, BSTR Key, ICommonSession** Result) override {
    return Answer(QStringLiteral("session %1/%2 key %3").arg(Name(User), Name(Password), Name(Key)), Result);
  }
  HRESULT Get_NeedUpdateEvent(Iqx2NeedUpdateEvent**) override { return E_NOTIMPL; }
  HRESULT Set_NeedUpdateEvent(Iqx2NeedUpdateEvent*) override { return E_NOTIMPL; }
  int32_t TestRouter(const char*) override { return -1; }

 private:
  static QString Name(BSTR Text) { return QString::fromStdU16String(qxshelltest::Text(Text)); }
  // *Result is nulled before the failure check so a refused call never leaves the caller with an
  // old pointer; on success the caller gets the pointer detached from a temporary ComPtr.
  HRESULT Answer(const QString& Call, ICommonSession** Result) {
    Calls << Call;
    *Result = nullptr;
    if (FailureCode) return QuoteFailure(FailureCode, u"服务拒绝");
    *Result = ComPtr<ICommonSession>(Session.get()).detach();
    return S_OK;
  }
};

// Members are built in declaration order, so the shell plugin starts on the host before the
// constructor body offers the config and session factories; the dialogs opened later find both.
// The destructor finalizes the plugin before the members go away in reverse order.
class LoginFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { qxui::setupApplicationFonts(*qApp); }
  LoginFixture() {
    host->Offer(IID_Iqx2ConfigFactory, static_cast<Iqx2ConfigFactory*>(configs.get()));
    host->Offer(IID_ICommonSessionFactory, static_cast<ICommonSessionFactory*>(sessions.get()));
  }
  ~LoginFixture() override { plugin->Finalize(); }

  std::u16string& Value(const char16_t* Key) { return configs->Config->Values[Key]; }
  // Writes the four keys of one saved login in the dialog's format: SavePassword "True"/"False",
  // AutoLogin "-1"/"0". Login.Count only grows: with no count yet toInt gives 0, so Index 0 sets
  // "1"; with "3" stored, Index 1 leaves it at "3".
  void SaveLogin(int Index, const char16_t* Name, const QString& Password, bool Save, bool Auto) {
    const std::u16string prefix = u"Login." + QString::number(Index).toStdU16String() + u".";
    Value((prefix + u"UserName").c_str()) = Name;
    Value((prefix + u"Password").c_str()) = Password.toStdU16String();
    Value((prefix + u"SavePassword").c_str()) = Save ? u"True" : u"False";
    Value((prefix + u"AutoLogin").c_str()) = Auto ? u"-1" : u"0";
    Value(u"Login.Count") =
        QString::number(std::max(Index + 1, QString::fromStdU16String(Value(u"Login.Count")).toInt())).toStdU16String();
  }
  // Passwords saved through this helper are stored already protected by the secret store, as the
  // dialog stores them; the round-trip test also stores one clear value to see it rewritten.
  static QString Protected(const QString& Clear) {
    return QString::fromStdString(qxos::SecretStore().protect(Clear.toStdString()));
  }
  // A shown dialog whose message boxes are recorded and answered.
  std::unique_ptr<TdlgLoginEx> Open(bool Initial) {
    // Initial is passed straight to the dialog; the countdown test shows that true starts the
    // start-up countdowns and false never does.
    auto dialog = std::make_unique<TdlgLoginEx>(nullptr, Initial);
    // The lambda reads Answer when the box is raised, not when the dialog is opened, so tests
    // change Answer between clicks on the same dialog.
    dialog->Ask = [this](const QString& Text, const QString&, unsigned) {
      Messages << Text;
      return Answer;
    };
    dialog->CheckUpdate = [this](const QString& User, const QString& Password, int Server, bool Modal) {
      // Recorded in the form the cases compare against, for example "check zhang/zpw server 0" for
      // user zhang, password zpw, server index 0 and a non-modal check.
      Upgrades << QStringLiteral("check %1/%2 server %3%4").arg(User, Password).arg(Server).arg(Modal ? " modal" : "");
    };
    dialog->RestartProgram = [this](bool DeleteDatabase) {
      Upgrades << (DeleteDatabase ? QStringLiteral("restart, data deleted") : QStringLiteral("restart"));
    };
    dialog->show();
    // One pass of the event loop handles what show queued before the test reads the widgets.
    QCoreApplication::processEvents();
    return dialog;
  }
  // A fixed three passes with no waiting on a condition: any step the dialog queues more than
  // three passes deep has not run when the test checks.
  static void Settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  }

  // Declared first, it is built before and destroyed after every other member.
  qxshelltest::TScopedKeyFolder keys;
  ComPtr<TShellHost> host{new TShellHost};
  ComPtr<TTestConfigFactory> configs{new TTestConfigFactory};
  ComPtr<TSessionFactory> sessions{new TSessionFactory};
  ComPtr<Iqx2Plugin2> plugin = qxshelltest::StartShellPlugin(host.get());
  QStringList Messages;
  QStringList Upgrades;
  // Defaults to OK, so any message box raised without a test setting Answer is accepted.
  int Answer = qxui::IDOK;
};

// ---------------------------------------------------------------------------
// Error tables
// ---------------------------------------------------------------------------

TEST(LoginErrors, EveryCodeOfTheTablesAndTheUnknownOnes) {
  // LoginText is what LoginErrorAction shows; it is empty for the results the dialog acts on
  // instead of showing (data changed, reset data, client too old, locked), while LockErrorText
  // always yields a text.
  struct Case {
    uint32_t Code;
    TLoginResult Result;
    const char* LoginText;
    const char* LockText;
  } cases[] = {
      {0x0D000000, lrFailed, "登录时出现未知错误", "登录时出现未知错误"},
      {0x0D000001, lrFailed, "内部初始化错误", "内部初始化错误"},
      {0x0D000002, lrDataChanged, "", "同步错误，请重新登录后再尝试"},
      {0x0D000004, lrDataChanged, "", "同步错误，请重新登录后再尝试"},
      {0x0D000005, lrResetData, "", "同步错误，请重新登录后再尝试"},
      {0x0E000000, lrFailed, "登录时出现未知错误", "登录时出现未知错误"},
      {0x0F000000, lrFailed, "未知网络错误", "未知网络错误"},
      {0x0F000001, lrFailed, "网络连接被拒绝", "网络连接被拒绝"},
      {0x0F000002, lrFailed, "网络连接超时", "网络连接超时"},
      {0x0F000003, lrFailed, "服务器地址无法解析", "服务器地址无法解析"},
      {0x0F000004, lrFailed, "网络连接超时", "网络连接超时"},
      {0x10000000, lrFailed, "未知网络错误", "未知网络错误"},
      {0x10000001, lrClientTooOld, "", "同步错误，请重新登录后再尝试"},
      {0x10000002, lrFailed, "错误的用户名或者密码", "错误的用户名或者密码"},
      {0x10000003, lrLocked, "", "锁定错误，可能帐号已经锁定"},
      {0x0F000005, lrFailed, "未知错误，错误ID=0x80004005", "未知错误，错误ID=0x80004005"},
      {0, lrFailed, "未知错误，错误ID=0x80004005", "未知错误，错误ID=0x80004005"},
  };
  // Each code is turned into a failure with E_FAIL and the same message, so only the code decides
  // the result and texts.
  for (const Case& c : cases) {
    // The hex code labels any failing expectation with the case it came from.
    SCOPED_TRACE(HexCode(c.Code).toStdString());
    const TQuoteFailure failure{E_FAIL, c.Code, QStringLiteral("消息")};
    const TLoginErrorAction action = LoginErrorAction(failure);
    // The last two cases hold codes found in no table: both fall back to the unknown-error text,
    // which shows the HRESULT E_FAIL (0x80004005), not the code.
    EXPECT_EQ(action.Result, c.Result);
    EXPECT_EQ(action.Text, QString::fromUtf8(c.LoginText));
    EXPECT_EQ(LockErrorText(failure), QString::fromUtf8(c.LockText));
  }
  // HexCode pads to at least four hex digits: 0x2A becomes "0x002A", while an eight-digit code
  // such as 0x10000002 keeps all its digits.
  EXPECT_EQ(HexCode(0x2A), "0x002A");
  EXPECT_EQ(LoginErrorLogLine("zhang", {E_FAIL, 0x10000002, "密码错误"}),
            "登录错误，Name=zhang, 错误ID=0x10000002, 错误信息：密码错误");
}

// Round trip: a failure raised as the quote module raises it is read back into result, code and
// message unchanged.
TEST_F(LoginFixture, TheFailureOfAQuoteCallIsReadFromItsErrorInformation) {
  const TQuoteFailure failure = QuoteFailureOf(QuoteFailure(0x10000003, u"帐号已锁定"));
  EXPECT_EQ(failure.Result, E_FAIL);
  EXPECT_EQ(failure.Code, 0x10000003u);
  EXPECT_EQ(failure.Message, "帐号已锁定");
}

// ---------------------------------------------------------------------------
// Login dialog
// ---------------------------------------------------------------------------

TEST_F(LoginFixture, SavedLoginsRoundTripWithPasswordsStoredProtected) {
  // A clear password as stored before protection existed; opening the dialog must rewrite it
  // protected and save the configuration exactly once.
  SaveLogin(0, u"li", "clear-from-before", true, false);  // an earlier version's clear value
  SaveLogin(1, u"zhang", Protected("zpw"), true, true);
  SaveLogin(2, u"wang", "", false, false);
  auto dialog = Open(false);
  EXPECT_EQ(dialog->NameBox()->currentText(), "li");
  EXPECT_EQ(dialog->EnteredPasswordText(), "clear-from-before");
  EXPECT_TRUE(qxos::SecretStore::isProtected(QString::fromStdU16String(Value(u"Login.0.Password")).toStdString()))
      << "the clear value is rewritten protected at once";
  EXPECT_EQ(configs->Config->Saves, 1);

  // "li" is deleted; the configuration keeps it until a login succeeds.
  Answer = qxui::IDYES;
  dialog->DeleteButton()->click();
  EXPECT_EQ(Messages.last(), "确定要删除“li”的登录信息吗？");
  EXPECT_EQ(dialog->NameBox()->currentText(), "zhang") << "the entry now at the same index";
  EXPECT_EQ(Value(u"Login.Count"), u"3");

  // The upper-case name matches the saved "wang"; the session call and the current user both use
  // the saved spelling.
  dialog->NameBox()->setEditText("WANG");
  dialog->PasswordBox()->setText("wpw");
  // setText does not emit textEdited, which Qt raises only for user edits, so the test emits it to
  // make the dialog treat the password as typed.
  emit dialog->PasswordBox()->textEdited("wpw");
  // Unchecked, the login is saved with an empty password and SavePassword "False".
  dialog->SavePasswordBox()->setChecked(false);
  dialog->LoginButton()->setFocus();
  dialog->LoginButton()->click();
  Settle();
  ASSERT_EQ(dialog->result(), QDialog::Accepted) << Messages.join(" | ").toStdString();
  EXPECT_EQ(sessions->Calls, QStringList{"session wang/wpw"});
  EXPECT_EQ(host->User->Name, u"wang");
  // The deleted "li" is dropped only now that the login succeeded: "wang" moves to index 0,
  // "zhang" to 1, and the count falls from 3 to 2.
  EXPECT_EQ(Value(u"Login.Count"), u"2");
  EXPECT_EQ(Value(u"Login.0.UserName"), u"wang");
  EXPECT_EQ(Value(u"Login.0.Password"), u"") << "not saved: no password kept";
  EXPECT_EQ(Value(u"Login.0.SavePassword"), u"False");
  EXPECT_EQ(Value(u"Login.0.AutoLogin"), u"0");
  EXPECT_EQ(Value(u"Login.1.UserName"), u"zhang");
  EXPECT_EQ(Value(u"Login.1.SavePassword"), u"True");
  EXPECT_EQ(Value(u"Login.1.AutoLogin"), u"-1");
  const QString stored = QString::fromStdU16String(Value(u"Login.1.Password"));
  EXPECT_NE(stored, "zpw");
  EXPECT_EQ(QString::fromStdString(qxos::SecretStore().unprotect(stored.toStdString())), "zpw");
  EXPECT_EQ(configs->Config->Values.count(u"Server.Last"), 0u) << "the router list did not change: not written";
  EXPECT_EQ(host->Values[u"router"], u"127.0.0.1:9012");
  EXPECT_TRUE(host->LogLines->Lines.contains("User(wang) logined"));
}

// Typing a saved name in any letter case fills the password: the box shows six asterisks while
// EnteredPasswordText returns the saved text. An unsaved name clears it and disables offline
// login, and click on a disabled button does nothing.
TEST_F(LoginFixture, TypedNamesFindSavedLoginsIgnoringTheCaseOfLetters) {
  SaveLogin(0, u"zhangsan", Protected("secret"), true, false);
  auto dialog = Open(false);
  dialog->NameBox()->setEditText("ZHANGSAN");
  EXPECT_EQ(dialog->EnteredPasswordText(), "secret");
  EXPECT_EQ(dialog->PasswordBox()->text(), "******");
  EXPECT_TRUE(dialog->OfflineButton()->isEnabled());
  dialog->NameBox()->setEditText("lisi");
  EXPECT_EQ(dialog->EnteredPasswordText(), "");
  EXPECT_EQ(dialog->PasswordBox()->text(), "");
  EXPECT_FALSE(dialog->OfflineButton()->isEnabled()) << "a name not saved cannot log in offline";
  dialog->OfflineButton()->click();
  Settle();
  EXPECT_FALSE(dialog->LoggingIn());
  EXPECT_TRUE(sessions->Calls.isEmpty());
}

// A click with nothing typed raises no message and makes no call; a name without a password raises
// one prompt and still makes no call.
TEST_F(LoginFixture, NothingTypedDoesNothingAndAnEmptyPasswordIsAskedFor) {
  auto dialog = Open(false);
  dialog->LoginButton()->click();
  Settle();
  EXPECT_TRUE(Messages.isEmpty());
  dialog->NameBox()->setEditText("zhang");
  dialog->LoginButton()->setFocus();
  dialog->LoginButton()->click();
  EXPECT_EQ(Messages, QStringList{"请输入您的密码。"});
  EXPECT_TRUE(sessions->Calls.isEmpty());
}

// With a saved password at start-up, offline login counts down from 9; eight ticks reach 1 and the
// ninth drops the number and logs in offline with the saved password. Losing focus stops the
// countdown. With AutoLogin on, the login button counts down from 5 and five ticks log in online.
TEST_F(LoginFixture, StartUpCountdownsLogInByThemselvesUnlessTheFocusLeaves) {
  SaveLogin(0, u"zhang", Protected("zpw"), true, false);
  {
    auto dialog = Open(true);
    EXPECT_EQ(dialog->OfflineButton()->text(), "离线登录 9");
    for (int second = 0; second < 8; ++second) dialog->OfflineTick();
    EXPECT_EQ(dialog->OfflineButton()->text(), "离线登录 1");
    dialog->OfflineTick();
    EXPECT_EQ(dialog->OfflineButton()->text(), "离线登录");
    Settle();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_TRUE(sessions->Calls.isEmpty()) << "offline: no session";
    EXPECT_EQ(host->User->Password, u"zpw");
  }
  {
    auto dialog = Open(true);
    // A synthetic FocusOut stands for the user moving focus off the offline button.
    QFocusEvent left(QEvent::FocusOut);
    QCoreApplication::sendEvent(dialog->OfflineButton(), &left);
    dialog->OfflineTick();
    EXPECT_EQ(dialog->OfflineButton()->text(), "离线登录");
    for (int second = 0; second < 10; ++second) dialog->OfflineTick();
    Settle();
    EXPECT_EQ(dialog->result(), QDialog::Rejected) << "the countdown stopped";
  }
  {
    auto dialog = Open(false);
    EXPECT_EQ(dialog->OfflineButton()->text(), "离线登录") << "a change of user never counts down";
  }
  SaveLogin(0, u"zhang", Protected("zpw"), true, true);
  auto dialog = Open(true);
  EXPECT_EQ(dialog->LoginButton()->text(), "登录(&L) 5");
  SaveShot(*dialog, "login_dialog.png");
  for (int second = 0; second < 5; ++second) dialog->AutoLoginTick();
  Settle();
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  EXPECT_EQ(sessions->Calls, QStringList{"session zhang/zpw"});
}

// Each case opens a fresh dialog over the saved zhang/zpw login. Result -1 means the dialog stays
// visible with its inputs enabled again. Data-changed with Cancel stays open but with OK restarts;
// reset-data rejects whatever the answer, and OK restarts with data deleted. Only the locked code
// opens the advanced part.
TEST_F(LoginFixture, RefusedLoginsShowTheirMessageOrActOnTheResult) {
  SaveLogin(0, u"zhang", Protected("zpw"), true, false);
  struct Case {
    uint32_t Code;
    int Answer;
    const char* Message;
    int Result;  // -1: still open
    bool Advanced;
    const char* Upgrade = "";
  } cases[] = {
      {0x10000002, qxui::IDOK, "登录失败！\r\n\r\n错误信息：错误的用户名或者密码", -1, false},
      {0x0F000005, qxui::IDOK, "登录失败！\r\n\r\n错误信息：未知错误，错误ID=0x80004005", -1, false},
      {0x10000003, qxui::IDOK, "您的帐号已经被锁定，请输入解锁密码后再登录。", -1, true},
      {0x0D000002, qxui::IDCANCEL,
       "服务器数据有更新，青霄50需要重新启动以完成数据同步。\r\n\r\n点击”确定”重新启动青霄。", -1, false},
      {0x0D000002, qxui::IDOK, "服务器数据有更新，青霄50需要重新启动以完成数据同步。\r\n\r\n点击”确定”重新启动青霄。",
       QDialog::Rejected, false, "restart"},
      {0x10000001, qxui::IDOK, "客户端版本和服务器不匹配，您可能需要升级青霄50。\r\n\r\n点击”确定”开始升级。",
       QDialog::Rejected, false, "check zhang/zpw server 0"},
      {0x0D000005, qxui::IDCANCEL,
       "服务器数据有更新，青霄50需要重新启动以完成数据同步。\r\n\r\n点击”确定”重新启动青霄。", QDialog::Rejected,
       false},
      {0x0D000005, qxui::IDOK, "服务器数据有更新，青霄50需要重新启动以完成数据同步。\r\n\r\n点击”确定”重新启动青霄。",
       QDialog::Rejected, false, "restart, data deleted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(HexCode(c.Code).toStdString());
    sessions->FailureCode = c.Code;
    Answer = c.Answer;
    Messages.clear();
    Upgrades.clear();
    auto dialog = Open(false);
    dialog->LoginButton()->setFocus();
    dialog->LoginButton()->click();
    Settle();
    EXPECT_EQ(Messages, QStringList{QString::fromUtf8(c.Message)});
    EXPECT_EQ(dialog->isVisible(), c.Result < 0);
    if (c.Result >= 0) {
      EXPECT_EQ(dialog->result(), c.Result);
    }
    EXPECT_EQ(dialog->Advanced(), c.Advanced);
    EXPECT_EQ(dialog->NameBox()->isEnabled(), c.Result < 0) << "inputs come back";
    EXPECT_EQ(Upgrades.join(""), QString::fromUtf8(c.Upgrade));
    EXPECT_EQ(dialog->windowTitle(), "登录青霄50");
    // Whatever the outcome, the last log line carries the name, the padded hex code and the
    // factory's message.
    EXPECT_EQ(host->LogLines->Lines.last(), QStringLiteral("登录错误，Name=zhang, 错误ID=") + HexCode(c.Code) +
                                                QStringLiteral(", 错误信息：服务拒绝"));
  }
  // Locked: the unlock password goes with the next login.
  sessions->FailureCode = 0;
  auto dialog = Open(false);
  dialog->ShowAdvanced(true);
  EXPECT_EQ(dialog->height(), TdlgLoginEx::AdvancedHeight);
  SaveShot(*dialog, "login_dialog_advanced.png");
  dialog->UnlockBox()->setText("key");
  dialog->LoginButton()->setFocus();
  dialog->LoginButton()->click();
  Settle();
  EXPECT_EQ(sessions->Calls.last(), "session zhang/zpw key key");
}

// A password other than the saved one is checked at the server only after a Yes: No makes no call
// and leaves the dialog open, so a second click with Yes sends the new password.
TEST_F(LoginFixture, AnotherPasswordThanTheSavedOneIsCheckedAtTheServerOnlyWhenConfirmed) {
  SaveLogin(0, u"zhang", Protected("zpw"), true, false);
  auto dialog = Open(false);
  dialog->PasswordBox()->setText("new");
  emit dialog->PasswordBox()->textEdited("new");
  Answer = qxui::IDNO;
  dialog->LoginButton()->setFocus();
  dialog->LoginButton()->click();
  Settle();
  EXPECT_EQ(Messages, QStringList{"输入密码与上次成功登录的密码不一致，\r\n是否到服务器验证？"});
  EXPECT_TRUE(sessions->Calls.isEmpty());
  Answer = qxui::IDYES;
  dialog->LoginButton()->click();
  Settle();
  EXPECT_EQ(sessions->Calls, QStringList{"session zhang/new"});
}

// The visitor link is enabled only when the host has a VisitorPassword value; clicking it logs in
// as VKN.GUEST with that value.
TEST_F(LoginFixture, TheVisitorLinkNeedsItsPasswordSetting) {
  {
    auto dialog = Open(false);
    EXPECT_FALSE(dialog->VisitorLink()->isEnabled()) << "no built-in visitor password";
  }
  host->Values[u"VisitorPassword"] = u"guest-pw";
  auto dialog = Open(false);
  ASSERT_TRUE(dialog->VisitorLink()->isEnabled());
  QTest::mouseClick(dialog->VisitorLink(), Qt::LeftButton);
  Settle();
  EXPECT_EQ(sessions->Calls, QStringList{"session VKN.GUEST/guest-pw"});
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
}

// A Server2 entry holds tab-separated Address, Port and Caption; Server.Last picks the entry by
// caption, and even an offline login publishes its address and port as the router value.
TEST_F(LoginFixture, TheChosenRouterIsTheRouterValueOfTheLogin) {
  Value(u"Server2.Count") = u"1";
  Value(u"Server2.0") = u"Address=10.0.0.7\tPort=4063\tCaption=本地";
  Value(u"Server.Last") = u"本地";
  SaveLogin(0, u"zhang", Protected("zpw"), true, false);
  auto dialog = Open(false);
  EXPECT_EQ(dialog->ServerBox()->currentText(), "本地");
  dialog->OfflineButton()->click();
  Settle();
  EXPECT_EQ(host->Values[u"router"], u"10.0.0.7:4063");
}

// ---------------------------------------------------------------------------
// Account lock
// ---------------------------------------------------------------------------

class AccountLock : public LoginFixture {
 protected:
  // The current user has a name and password but no session, so it counts as offline.
  AccountLock() {
    host->User->Name = u"zhang";
    host->User->Password = u"Secret";
  }
  // Unlike Open, this one does not run the event loop after show; the lock checks run
  // synchronously inside the click.
  std::unique_ptr<TdlgExportKey> OpenLock() {
    auto dialog = std::make_unique<TdlgExportKey>(nullptr);
    dialog->Ask = [this](const QString& Text, const QString&, unsigned) {
      Messages << Text;
      return Answer;
    };
    dialog->show();
    return dialog;
  }
  static void Fill(TdlgExportKey& Dialog, const char* Login, const char* Lock, const char* Repeat) {
    Dialog.LoginPasswordBox()->setText(QString::fromUtf8(Login));
    Dialog.LockPasswordBox()->setText(QString::fromUtf8(Lock));
    Dialog.RepeatBox()->setText(QString::fromUtf8(Repeat));
  }
};

// The inputs are checked in this order: an empty lock password, a repeat that differs, a login
// password that differs in letter case, then the confirmation; No at the confirmation stops before
// any session call, and the lock box stays enabled.
TEST_F(AccountLock, ChecksTheInputsInOrderAndTheLoginPasswordExactly) {
  auto dialog = OpenLock();
  EXPECT_EQ(dialog->AccountBox()->text(), "zhang");
  EXPECT_TRUE(dialog->AccountBox()->isReadOnly());
  EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize()) << "a dialog border: no resize handle";
  SaveShot(*dialog, "account_lock.png");
  struct Case {
    const char* Login;
    const char* Lock;
    const char* Repeat;
    int Answer;
    const char* Message;
  } cases[] = {
      {"Secret", "", "", qxui::IDOK, "请输入您的锁定密码。"},
      {"Secret", "k1", "k2", qxui::IDOK, "两次输入的锁定密码不一样，请重新输入您的锁定密码。"},
      {"SECRET", "k1", "k1", qxui::IDOK, "您输入的密码和登录密码不匹配，请重新输入帐号密码。"},
      {"Secret", "k1", "k1", qxui::IDNO, "您确认要锁定青霄帐号吗？"},
  };
  for (const Case& c : cases) {
    Messages.clear();
    Answer = c.Answer;
    Fill(*dialog, c.Login, c.Lock, c.Repeat);
    dialog->LockButton()->click();
    EXPECT_EQ(Messages, QStringList{QString::fromUtf8(c.Message)}) << c.Message;
  }
  EXPECT_TRUE(sessions->Calls.isEmpty());
  EXPECT_TRUE(dialog->LockPasswordBox()->isEnabled());
}

// Without a current session, a session is created from the user's stored name and password just to
// set the key. The user's Session stays empty, and success accepts the dialog and disables the
// lock box.
TEST_F(AccountLock, AnOfflineUserLocksThroughASessionOfItsOwn) {
  auto dialog = OpenLock();
  Answer = qxui::IDYES;
  Fill(*dialog, "Secret", "lock-1", "lock-1");
  dialog->LockButton()->click();
  EXPECT_EQ(sessions->Calls, QStringList{"session zhang/Secret"});
  ASSERT_EQ(sessions->Session->Keys.size(), 1u);
  EXPECT_EQ(sessions->Session->Keys[0], (std::pair<std::u16string, std::u16string>{u"zhang", u"lock-1"}));
  EXPECT_FALSE(host->User->Session) << "the new session is not the current user's";
  EXPECT_EQ(Messages.last(), "锁定帐号成功！");
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  EXPECT_FALSE(dialog->LockPasswordBox()->isEnabled());
}

// With a current session no factory call is made, and a key failure with the locked code yields
// the lock table's text. Once the session is gone, the factory's unlisted code yields the
// unknown-error text built from E_FAIL.
TEST_F(AccountLock, AFailedLockKeepsTheDialogOpen) {
  host->User->Session = ComPtr<ICommonSession>(sessions->Session.get());
  sessions->Session->KeyFailure = 0x10000003;
  auto dialog = OpenLock();
  Answer = qxui::IDYES;
  Fill(*dialog, "Secret", "lock-1", "lock-1");
  dialog->LockButton()->click();
  EXPECT_TRUE(sessions->Calls.isEmpty()) << "the current session is used";
  EXPECT_EQ(Messages.last(), "锁定帐号错误，错误信息：锁定错误，可能帐号已经锁定");
  EXPECT_TRUE(dialog->isVisible());
  host->User->Session.reset();
  sessions->FailureCode = 0x0F000005;
  dialog->LockButton()->click();
  EXPECT_EQ(Messages.last(), "锁定帐号错误，错误信息：未知错误，错误ID=0x80004005");
}

}  // namespace
