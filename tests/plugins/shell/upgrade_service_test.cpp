// "网络设置" and "检查升级" against the real quote module (qxfeed.qx5) and the
// stand-in quote service behind the real glacier2router on loopback: the
// speed test measures the stand-in's router, and the upgrade fetches the
// stand-in's signed update into a temporary program folder, where the real
// upgrade program installs it once the client ended and starts the client
// again. A tampered file or manifest on the service is refused.
#include "platform/ui/dialogs.h"
#include "platform/ui/fonts.h"
#include "plugins/shell/dlg_CheckQXUpdate.h"
#include "plugins/shell/dlg_NetworkSetting.h"
#include "plugins/shell/frm_qxshell.h"
#include "plugins/shell/un_qxshellModule.h"
#include "qx2base/interfaces/VKNCOMInterface_TLB.h"
#include "tests/fakes/hang_guard.h"
#include "tests/fakes/screenshot_folder.h"
#include "tests/plugins/shell/feed_at_standin.h"
#include "tests/plugins/shell/shell_host.h"
#include "tests/plugins/shell/upgrade/signed_update.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using qxcom::ComPtr;
using qxshelltest::TShellHost;
using qxshelltest::TTestConfigFactory;
using qxupgradetest::ReadFile;
using qxupgradetest::WriteFile;

void SaveShot(QWidget& Widget, const char* Name) {
  // grab() renders the widget off screen; a failed save is reported without stopping the test.
  EXPECT_TRUE(Widget.grab().save(qxtest::screenshotFolder() + "/" + Name));
}

template <class Predicate>
bool WaitFor(Predicate Done) {
  // qWaitFor keeps handling events while it polls, and it returns false once the hang guard's
  // milliseconds have passed.
  return QTest::qWaitFor(Done, qxtest::kHangGuardMs);
}

class AtTheService : public ::testing::Test {
 protected:
  // One temporary folder, service, host and feed are shared by all tests. XDG_CONFIG_HOME is
  // pointed into that folder before anything reads configuration.
  static void SetUpTestSuite() {
    qxui::setupApplicationFonts(*qApp);
    root = new QTemporaryDir;
    folder = root->path().toStdString();
    ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
    // release() hands ownership to the raw pointer, which TearDownTestSuite deletes.
    standIn = qxshelltest::StartStandIn(folder, {{"demo", "pw"}}).release();
    host = new TShellHost;
    host->AddRef();
    host->Values = qxshelltest::QuoteFolderValues(folder);
    // The update port and key come from the running service, so the quote module fetches from it
    // and checks signatures against its key.
    host->Values[u"updateport"] = QString::number(standIn->updatePort()).toStdU16String();
    host->Values[u"updatekey"] = QString::fromStdString(standIn->updateKey()).toStdU16String();
    host->User->Name = u"demo";
    host->User->Password = u"pw";
    feed = qxshelltest::StartFeed(*host);
    host->Offer(IID_Iqx2UpdateClient, qxshelltest::FeedService<Iqx2UpdateClient>(IID_Iqx2UpdateClient).get());
  }
  // Teardown reverses the setup: the interfaces are withdrawn first, then the feed is finalized
  // and released, and the folder holding everything goes last.
  static void TearDownTestSuite() {
    host->Withdraw(IID_ICommonSessionFactory);
    host->Withdraw(IID_Iqx2UpdateClient);
    feed->Finalize();
    feed->Release();
    host->Release();
    delete standIn;
    delete root;
  }
  // Where the service keeps a file of its update, so tests can compare against it or tamper with
  // it.
  static fs::path Served(const char* Relative) { return folder / "served/update/dist21" / Relative; }

  AtTheService() {
    host->Offer(IID_Iqx2ConfigFactory, static_cast<Iqx2ConfigFactory*>(configs.get()));
    // A single configured server at the router's loopback port, named as the last one used, so the
    // dialogs select it.
    configs->Config->Values = {
        {u"Server2.Count", u"1"},
        {u"Server2.0", u"Address=127.0.0.1\tPort=" + QString::number(standIn->routerPort()).toStdU16String() +
                           u"\tCaption=测试服务器"},
        {u"Server.Last", u"测试服务器"}};
    // A program folder of its own with an older file.
    qxupgradetest::InstallProgramFolder(Program, Program / "started");
    // Older content that the upgrade must replace and save into luBackup.
    WriteFile(Program / "version.txt", "5.0.0.1\n");
    host->Values[u"APPPATH"] = QString::fromStdString(Program.string() + "/").toStdU16String();
    // The download lands below tempdata, in Data/RunTemp/QXUpdate inside this test's program
    // folder.
    host->Values[u"tempdata"] = QString::fromStdString(Program.string() + "/Data/RunTemp/").toStdU16String();
  }
  ~AtTheService() override {
    // The plugin is finalized while the config factory is still offered, and the factory is
    // withdrawn only after that.
    plugin->Finalize();
    host->Withdraw(IID_Iqx2ConfigFactory);
  }
  // The dialog over this test's program folder, its messages recorded and
  // answered with OK; the "client" ends when the dialog ends the application.
  std::unique_ptr<TdlgCheckQXUpdate> OpenUpgrade() {
    auto dialog = std::make_unique<TdlgCheckQXUpdate>(nullptr);
    // Every question is recorded and answered with OK, so the ready prompt lets the upgrade
    // proceed.
    dialog->Ask = [this](const QString& Text, const QString&, unsigned) {
      Messages << Text;
      return qxui::IDOK;
    };
    dialog->ShowNotice = [this](const QString& Text) { Notices << Text; };
    // Instead of quitting the test application, quitting ends the forked client, so
    // Client.Running() shows whether the dialog asked to quit.
    dialog->QuitApplication = [this] { Client.End(); };
    dialog->MainFile = QString::fromStdString((Program / "client").string());
    // The upgrade program waits for this pid before it copies anything.
    dialog->ClientProcess = Client.Pid();
    dialog->show();
    // Handles pending events so that the dialog is fully shown before the test clicks anything.
    QCoreApplication::processEvents();
    return dialog;
  }
  static inline QTemporaryDir* root = nullptr;
  static inline fs::path folder;
  static inline Testbed::StandIn* standIn = nullptr;
  static inline TShellHost* host = nullptr;
  static inline Iqx2Plugin3* feed = nullptr;

  const fs::path Program =
      folder / ("program-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
  ComPtr<TTestConfigFactory> configs{new TTestConfigFactory};
  ComPtr<Iqx2Plugin2> plugin = qxshelltest::StartShellPlugin(host);
  // Each fixture forks its own paused child, so every test starts with a running client.
  qxupgradetest::TFakeClient Client;
  QStringList Messages;
  QStringList Notices;
};

TEST_F(AtTheService, TheSpeedTestListsTheRoutersWithTheirDelays) {
  TServerAddressItems servers;
  TProxyInfoItems proxies;
  servers.LoadFromConfig(configs->Config.get());
  proxies.LoadFromConfig(configs->Config.get());
  Tdlgnetworksetting dialog(nullptr);
  dialog.SetServerList(&servers);
  dialog.SetProxyList(&proxies);
  dialog.show();
  dialog.TestButton()->click();
  ASSERT_TRUE(WaitFor([&] { return !dialog.Testing(); }));
  auto* grid = dialog.Grid();
  // The test expects the configured router at row 10 of the grid.
  const int standInRow = 10;
  ASSERT_EQ(grid->item(standInRow, Tdlgnetworksetting::colCaption)->text(), "测试服务器");
  bool measured = false;
  // toInt clears measured for text that is not a number, such as "错误", which fails the expectation
  // below.
  const int delay = grid->item(standInRow, Tdlgnetworksetting::colDelay)->text().toInt(&measured);
  EXPECT_TRUE(measured && delay >= 0 && delay < 5000) << grid->item(standInRow, 2)->text().toStdString();
  for (int row = 0; row < grid->rowCount(); ++row) {
    const QString text = grid->item(row, Tdlgnetworksetting::colDelay)->text();
    // Since "错误" is itself non-empty, this checks that every row got some result.
    EXPECT_TRUE(text == "错误" || !text.isEmpty()) << row;  // every router has its result
  }
  EXPECT_EQ(dialog.CurrentServerBox()->text(), "测试服务器");
  SaveShot(dialog, "network_settings.png");
}

TEST_F(AtTheService, ANewerProgramIsDownloadedInstalledAndTheClientRestarted) {
  auto dialog = OpenUpgrade();
  EXPECT_EQ(dialog->ServerBox()->currentText(), "测试服务器");
  dialog->UpgradeButton()->click();
  // Exactly one question, the ready prompt, is asked before the upgrade starts.
  EXPECT_EQ(Messages, QStringList({"升级准备完毕，点击确定开始升级。\r\n"}));
  // Three program files, the manifest and its signature.
  EXPECT_EQ(dialog->TotalsLabel()->text().section(u',', 1).trimmed(), "5 / 5");
  SaveShot(*dialog, "program_upgrade.png");

  // The upgrade program restarts the client script, which writes started only when it runs.
  ASSERT_TRUE(WaitFor([&] { return !ReadFile(Program / "started").empty(); }));
  EXPECT_EQ(ReadFile(Program / "started"), "/ShowUpdate\n");
  for (const char* name : {"version.txt", "qx50bin/readme.txt", "Data/notice.txt", "manifest", "manifest.sig"})
    EXPECT_EQ(ReadFile(Program / name), ReadFile(Served(name))) << name;
  EXPECT_EQ(ReadFile(Program / "luBackup/version.txt"), "5.0.0.1\n");
  const fs::path download = Program / "Data/RunTemp/QXUpdate";
  // Folders may remain in the download area, but no file may.
  for (const auto& entry : fs::recursive_directory_iterator(download))
    EXPECT_FALSE(entry.is_regular_file()) << entry.path() << ": the downloaded copies go once installed";
  ASSERT_TRUE(WaitFor([&] { return !dialog->isVisible(); }));
  EXPECT_FALSE(Client.Running()) << "the client was ended for the upgrade";

  // Now everything is current.
  Messages.clear();
  auto again = OpenUpgrade();
  again->UpgradeButton()->click();
  // The second check finds nothing to fetch, so it asks nothing and gives only the up-to-date
  // notice.
  EXPECT_TRUE(Messages.isEmpty()) << Messages.join(" | ").toStdString();
  EXPECT_EQ(Notices, QStringList({"本地文件已经都是最新版本了，不需要升级。"}));
}

// The program ends while the check downloads: the check stops after the file
// it fetches, asks and tells nothing, installs nothing, and the
// application's loop ends once it has.
TEST_F(AtTheService, AQuitDuringTheDownloadStopsTheCheckSilently) {
  Tfmqxshell window;
  // Connects the window's commands to the shell's work, so DoCommand(1) ends the program as it
  // would in use.
  ConnectShellWork(window);
  window.show();
  auto dialog = OpenUpgrade();
  QTimer quit;
  QObject::connect(&quit, &QTimer::timeout, [&] {
    // Polls every millisecond until the file label names a file, that is, until a download is
    // under way.
    if (dialog->FileLabel()->text().isEmpty()) return;
    quit.stop();
    window.DoCommand(1);
  });
  quit.start(1);
  // Queued, so the click runs inside the event loop started at 589.
  QTimer::singleShot(0, [&] { dialog->UpgradeButton()->click(); });
  QTimer bound;
  // If the loop is still running when the hang guard runs out, exec returns 1 and the expectation
  // below fails.
  QObject::connect(&bound, &QTimer::timeout, [] { QCoreApplication::exit(1); });
  bound.start(qxtest::kHangGuardMs);
  EXPECT_EQ(QCoreApplication::exec(), 0);
  EXPECT_FALSE(dialog->Checking());
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_TRUE(Messages.isEmpty()) << Messages.join(" | ").toStdString();
  EXPECT_TRUE(Notices.isEmpty()) << Notices.join(" | ").toStdString();
  // The quit during the check never reaches QuitApplication, so the client is still alive.
  EXPECT_TRUE(Client.Running());
  EXPECT_EQ(ReadFile(Program / "version.txt"), "5.0.0.1\n");
}

TEST_F(AtTheService, AProgramFolderWithoutTheUpgradeProgramNamesItAndTheClientKeepsRunning) {
  fs::remove(Program / "qxUpgrade");
  auto dialog = OpenUpgrade();
  dialog->UpgradeButton()->click();
  // Two messages: the ready prompt first, then the failure that names the missing path.
  ASSERT_TRUE(WaitFor([&] { return Messages.size() == 2; })) << Messages.join(" | ").toStdString();
  EXPECT_EQ(Messages[1], QStringLiteral("升级失败：与升级组件通讯失败。\r\n找不到升级程序：") +
                             QString::fromStdString((Program / "qxUpgrade").string()));
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_TRUE(Client.Running());
  EXPECT_EQ(ReadFile(Program / "version.txt"), "5.0.0.1\n");
}

TEST_F(AtTheService, ATamperedFileOrManifestOnTheServiceIsNeverInstalled) {
  struct Case {
    const char* File;
    const char* Refusal;
  } cases[] = {
      {"Data/notice.txt", "更新文件未通过校验:Data/notice.txt"},
      {"manifest.sig", "更新清单的签名无效"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.File);
    const std::string original = ReadFile(Served(c.File));
    std::string tampered = original;
    // Flipping the lowest bit of the middle byte keeps the size; for notice.txt only the hash
    // catches it, and for manifest.sig the signature check does.
    tampered[tampered.size() / 2] ^= 0x01;
    WriteFile(Served(c.File), tampered);
    Messages.clear();
    auto dialog = OpenUpgrade();
    dialog->UpgradeButton()->click();
    // The click has returned by now and the check has been refused, so the file is restored at
    // once for the next case and later tests.
    WriteFile(Served(c.File), original);
    ASSERT_EQ(Messages.size(), 1);
    EXPECT_TRUE(Messages[0].startsWith("升级错误：")) << Messages[0].toStdString();
    EXPECT_TRUE(host->LogLines->Lines.contains(QString::fromUtf8(c.Refusal))) << "the quote module logs the reason";
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(ReadFile(Program / "version.txt"), "5.0.0.1\n");
    EXPECT_FALSE(fs::exists(Program / "started"));
    EXPECT_TRUE(Client.Running()) << "the client keeps running";
    // Removes this case's download folder, so the next case starts with no leftover download.
    fs::remove_all(Program / "Data/RunTemp");
  }
}

}  // namespace
