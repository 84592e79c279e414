// The login dialog against the real quote module (qxfeed.qx5) and the
// stand-in quote service behind the real glacier2router on loopback: right
// and wrong passwords, an old client, an unreachable router, a locked
// account, the offline login and the visitor. The quote module keeps the
// router of its first login for the life of the process, so the old client
// and the unreachable router run in processes of their own.
#include "platform/ui/dialogs.h"
#include "platform/ui/fonts.h"
#include "plugins/shell/dlg_Login.h"
#include "qx2base/interfaces/VKNCOMInterface_TLB.h"
#include "qxPublic/un_qx2PluginMain.h"
#include "tests/plugins/shell/feed_at_standin.h"
#include "tests/plugins/shell/shell_host.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;
using qxcom::ComPtr;
using qxshelltest::TShellHost;
using qxshelltest::TTestConfigFactory;

class LoginAtTheService : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Start({{"QuoteService.UserKey.locked", "KEY-1"}}); }
  // The quote module keeps the router of its first login for the process:
  // each suite runs in a process of its own (see the build list).
  static void Start(const std::map<std::string, std::string>& ServiceProperties) {
    qxui::setupApplicationFonts(*qApp);
    root = new QTemporaryDir;
    const fs::path folder = root->path().toStdString();
    ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
    standIn = qxshelltest::StartStandIn(
                  folder, {{"demo", "pw"}, {"old", "pw"}, {"far", "pw"}, {"locked", "pw"}, {"VKN.GUEST", "guest-pw"}},
                  ServiceProperties)
                  .release();
    host = new TShellHost;
    host->AddRef();
    host->Values = qxshelltest::QuoteFolderValues(folder);
    host->Values[u"VisitorPassword"] = u"guest-pw";
    feed = qxshelltest::StartFeed(*host);
  }
  static void TearDownTestSuite() {
    host->Withdraw(IID_ICommonSessionFactory);
    feed->Finalize();
    feed->Release();
    host->Release();
    delete standIn;
    delete root;
  }

  LoginAtTheService() {
    host->Offer(IID_Iqx2ConfigFactory, static_cast<Iqx2ConfigFactory*>(configs.get()));
    UseRouter(standIn->routerPort());
  }
  ~LoginAtTheService() override {
    plugin->Finalize();
    host->Withdraw(IID_Iqx2ConfigFactory);
  }
  void UseRouter(int Port) {
    configs->Config->Values[u"Server2.Count"] = u"1";
    configs->Config->Values[u"Server2.0"] =
        u"Address=127.0.0.1\tPort=" + QString::number(Port).toStdU16String() + u"\tCaption=测试服务器";
    configs->Config->Values[u"Server.Last"] = u"测试服务器";
  }
  std::unique_ptr<TdlgLoginEx> Open() {
    auto dialog = std::make_unique<TdlgLoginEx>(nullptr, false);
    dialog->Ask = [this](const QString& Text, const QString&, unsigned) {
      Messages << Text;
      return qxui::IDCANCEL;
    };
    dialog->CheckUpdate = [](const QString&, const QString&, int, bool) {};
    dialog->show();
    QCoreApplication::processEvents();
    return dialog;
  }
  // Logs in online with the name and password typed; true when it ended OK.
  bool LogIn(const QString& Name, const QString& Password, const QString& Unlock = {}) {
    auto dialog = Open();
    dialog->NameBox()->setEditText(Name);
    dialog->PasswordBox()->setText(Password);
    emit dialog->PasswordBox()->textEdited(Password);
    dialog->UnlockBox()->setText(Unlock);
    dialog->LoginButton()->setFocus();
    dialog->LoginButton()->click();
    Settle(*dialog);
    return dialog->result() == QDialog::Accepted;
  }
  static void Settle(TdlgLoginEx& Dialog) {
    for (int i = 0; i < 200 && (Dialog.LoggingIn() || Dialog.isVisible()); ++i) {
      QCoreApplication::processEvents();
      if (!Dialog.LoggingIn() && Dialog.NameBox()->isEnabled()) break;
    }
  }
  ComPtr<ICommonSession> Session() {
    ComPtr<ICommonSession> session;
    host->User->Get_Session(session.put());
    return session;
  }

  static inline QTemporaryDir* root = nullptr;
  static inline Testbed::StandIn* standIn = nullptr;
  static inline TShellHost* host = nullptr;
  static inline Iqx2Plugin3* feed = nullptr;
  ComPtr<TTestConfigFactory> configs{new TTestConfigFactory};
  ComPtr<Iqx2Plugin2> plugin = qxshelltest::StartShellPlugin(host);
  QStringList Messages;
};

TEST_F(LoginAtTheService, RightAndWrongPasswords) {
  EXPECT_FALSE(LogIn("demo", "wrong"));
  EXPECT_EQ(Messages, QStringList{"登录失败！\r\n\r\n错误信息：错误的用户名或者密码"});
  EXPECT_TRUE(host->LogLines->Lines.last().startsWith("登录错误，Name=demo, 错误ID=0x10000002, 错误信息："))
      << host->LogLines->Lines.last().toStdString();
  Messages.clear();
  ASSERT_TRUE(LogIn("demo", "pw")) << Messages.join(" | ").toStdString();
  EXPECT_TRUE(Session());
  EXPECT_EQ(host->User->Name, u"demo");
  EXPECT_EQ(host->Values[u"router"], qxcom::utf8ToUtf16(standIn->routerAddress()));
  EXPECT_EQ(configs->Config->Values[u"Login.0.UserName"], u"demo");

  // Saved with its password, the login now works offline too: no session.
  auto dialog = Open();
  EXPECT_EQ(dialog->NameBox()->currentText(), "demo");
  ASSERT_TRUE(dialog->OfflineButton()->isEnabled());
  dialog->OfflineButton()->click();
  Settle(*dialog);
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  EXPECT_FALSE(Session());
}

// A service that wants a newer client than this one.
class OldClientAtTheService : public LoginAtTheService {
 protected:
  static void SetUpTestSuite() { Start({{"QuoteService.MinClientVersion", "999"}}); }
};

TEST_F(OldClientAtTheService, AnOldClientIsAskedToUpgrade) {
  EXPECT_FALSE(LogIn("old", "pw"));
  EXPECT_EQ(Messages, QStringList{"客户端版本和服务器不匹配，您可能需要升级青霄50。\r\n\r\n点击”确定”开始升级。"});
}

TEST_F(LoginAtTheService, AnUnreachableRouterIsReported) {
  UseRouter(1);  // nothing listens on port 1 of the loopback
  EXPECT_FALSE(LogIn("far", "pw"));
  EXPECT_EQ(Messages, QStringList{"登录失败！\r\n\r\n错误信息：网络连接被拒绝"});
  EXPECT_TRUE(host->LogLines->Lines.last().startsWith("登录错误，Name=far, 错误ID=0xF000001, 错误信息："))
      << host->LogLines->Lines.last().toStdString();
}

TEST_F(LoginAtTheService, ALockedAccountLogsInWithItsUnlockPassword) {
  EXPECT_FALSE(LogIn("locked", "pw"));
  EXPECT_EQ(Messages, QStringList{"您的帐号已经被锁定，请输入解锁密码后再登录。"});
  EXPECT_TRUE(LogIn("locked", "pw", "KEY-1")) << Messages.join(" | ").toStdString();
}

TEST_F(LoginAtTheService, TheVisitorLogsInWithTheSetting) {
  auto dialog = Open();
  QTest::mouseClick(dialog->VisitorLink(), Qt::LeftButton);
  Settle(*dialog);
  EXPECT_EQ(dialog->result(), QDialog::Accepted) << Messages.join(" | ").toStdString();
  EXPECT_EQ(host->User->Name, u"VKN.GUEST");
  EXPECT_TRUE(Session());
}

}  // namespace
