// The program upgrade apart from the service: the walk over the update tree,
// the hand-over to the real upgrade program in a temporary program folder,
// the paths a restart deletes, and the login's "检查升级".
#include "platform/ui/dialogs.h"
#include "plugins/shell/dlg_CheckQXUpdate.h"
#include "plugins/shell/dlg_Login.h"
#include "plugins/shell/frm_qxshell.h"
#include "plugins/shell/un_ProgramUpgrade.h"
#include "tests/fakes/hang_guard.h"
#include "tests/plugins/shell/shell_host.h"
#include "tests/plugins/shell/upgrade/signed_update.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <thread>

namespace {

namespace fs = std::filesystem;
using qxcom::ComPtr;
using qxshelltest::TShellHost;
using qxupgradetest::ReadFile;
using qxupgradetest::WriteFile;

// A node of an update tree: a folder with children, or a file.
class TTreeNode final : public qxcom::RefCounted<TTreeNode, Iqx2FileTree> {
 public:
  // The single entry declares Iqx2FileTree as the one interface id this node is listed under.
  static constexpr qxcom::InterfaceEntry<TTreeNode> interfaceTable[] = {
      qxcom::interfaceEntry<TTreeNode, Iqx2FileTree>(IID_Iqx2FileTree)};
  // Changed and Size default to false and 0, so a folder built with two arguments answers 0 for
  // both its count and its checksum.
  TTreeNode(std::u16string Name, bool Folder, bool Changed = false, int32_t Size = 0)
      : Name(std::move(Name)), Folder(Folder), Changed(Changed), Size(Size) {}
  // Children keeps the node through a ComPtr, and Add returns the raw pointer so a test can chain
  // Adds onto a new folder; that pointer stays usable while the parent holds the child.
  TTreeNode* Add(TTreeNode* Child) {
    Children.emplace_back(Child);
    return Child;
  }

  HRESULT Get_ChildCount(int32_t* Result) override {
    *Result = static_cast<int32_t>(Children.size());
    return S_OK;
  }
  // at() throws std::out_of_range for an index outside the children instead of returning a failure
  // code; detach hands the pointer to the out-parameter.
  HRESULT Get_Child(int32_t Index, Iqx2FileTree** Result) override {
    *Result = ComPtr<Iqx2FileTree>(Children.at(static_cast<std::size_t>(Index)).get()).detach();
    return S_OK;
  }
  // Both paths answer only the node's own name, never a joined path, so the collector has to build
  // the folder prefix from the parents it walked through.
  HRESULT Get_Path(BSTR* Result) override { return Get_LocalPath(Result); }
  HRESULT Get_LocalPath(BSTR* Result) override {
    *Result = qxcom::WideString(Name).detach();
    return S_OK;
  }
  // The count carries the Changed flag as 0 or 1.
  HRESULT Get_Count(int32_t* Result) override { return Answer(Changed, Result); }
  HRESULT Set_Count(int32_t) override { return E_NOTIMPL; }
  // Size and time are fixed at 1, so the sizes the test sums (130 below) can only come from the
  // Size field, which this node answers through Get_Checksum.
  HRESULT Get_Size(int32_t* Result) override { return Answer(1, Result); }
  HRESULT Get_Time(int32_t* Result) override { return Answer(1, Result); }
  HRESULT Get_Checksum(int32_t* Result) override { return Answer(Size, Result); }
  HRESULT Get_Version(int32_t* Result) override { return Answer(0, Result); }
  // The bool converts to 1 for a folder and 0 for a file.
  HRESULT Get_Flags(int32_t* Result) override { return Answer(Folder, Result); }

 private:
  // Result is written without a null check, so every getter needs a valid out-pointer.
  static HRESULT Answer(int32_t Value, int32_t* Result) {
    *Result = Value;
    return S_OK;
  }
  std::u16string Name;
  bool Folder, Changed;
  int32_t Size;
  std::vector<ComPtr<TTreeNode>> Children;
};

TEST(UpdateTree, ChangedNonEmptyFilesAreTakenDepthFirstWithTheirFolders) {
  // The root's empty name gives top-level entries an empty folder prefix, so qxhost is listed as
  // plain "qxhost".
  ComPtr<TTreeNode> root(new TTreeNode(u"", true));
  root->Add(new TTreeNode(u"qxhost", false, true, 100));
  TTreeNode* bin = root->Add(new TTreeNode(u"qx50bin", true));
  // Unchanged, so it is left out even though it has a size.
  bin->Add(new TTreeNode(u"same.qx5", false, false, 50));
  // Changed but of size 0, so it is left out too.
  bin->Add(new TTreeNode(u"empty.txt", false, true, 0));
  // A folder nested in qx50bin and added before libqx2base.so: its file is listed first, which
  // shows the walk goes depth first in insertion order.
  bin->Add(new TTreeNode(u"sub", true))->Add(new TTreeNode(u"深.so", false, true, 7));
  bin->Add(new TTreeNode(u"libqx2base.so", false, true, 20));
  root->Add(new TTreeNode(u"version.txt", false, true, 3));

  const TUpdateFiles files = CollectUpdateFiles(root.get());
  QStringList paths;
  for (const TUpdateFileItem& item : files.Items) paths << item.Folder + item.Name;
  // Folders are never listed themselves; each taken file is its folder path with a trailing "/"
  // plus its name, in tree order.
  EXPECT_EQ(paths, QStringList({"qxhost", "qx50bin/sub/深.so", "qx50bin/libqx2base.so", "version.txt"}));
  // Only taken files count: 100 (qxhost) + 7 (深.so) + 20 (libqx2base.so) + 3 (version.txt) = 130.
  EXPECT_EQ(files.TotalSize, 130);
}

TEST(UpdateTree, ANameFromTheServiceThatLeavesItsFolderIsRefused) {
  // The names cover the parent and current folder, an empty name, a relative and an absolute
  // escape, a backslash path with "..", and a line break.
  for (const char16_t* name : {u"..", u".", u"", u"../x", u"/etc/x", u"a\\..\\b", u"a\nb"}) {
    SCOPED_TRACE(QString::fromUtf16(name).toStdString());
    ComPtr<TTreeNode> root(new TTreeNode(u"", true));
    // The file is marked changed with size 1, so it would be taken if its name passed; the refusal
    // can only come from the name.
    root->Add(new TTreeNode(u"folder", true))->Add(new TTreeNode(name, false, true, 1));
    // A bad name aborts the whole collection with an exception rather than skipping that one
    // entry.
    EXPECT_THROW(CollectUpdateFiles(root.get()), std::runtime_error);
  }
}

// ---------------------------------------------------------------------------
// The hand-over to the real upgrade program
// ---------------------------------------------------------------------------

// A temporary program folder with the upgrade program installed in it, the
// client's program (a script that records its arguments), and a download.
class HandOver : public ::testing::Test {
 protected:
  // The client script installed in the program folder writes the arguments it is started with to
  // Root/"started"; the published download carries new contents for version.txt and
  // Data/notice.txt.
  HandOver() {
    qxupgradetest::InstallProgramFolder(Program, Root / "started");
    WriteFile(Program / "version.txt", "old version");
    qxupgradetest::PublishUpdate(Download, {{"version.txt", "new version"}, {"Data/notice.txt", "notice"}});
  }
  ~HandOver() override {
    // Runs even in tests that already ended the client themselves.
    Client.End();
    fs::remove_all(Root);
  }
  // Both folders end in "/"; ClientProcess is the fake client's pid, and the upgrade program waits
  // for that process to end before it replaces anything, as the first test below checks.
  TUpgradeOrder Order() const {
    TUpgradeOrder order;
    order.Program = (Program / "qxUpgrade").string();
    order.MainFile = QString::fromStdString((Program / "client").string());
    order.SourceFolder = QString::fromStdString(Download.string() + "/");
    order.TargetFolder = QString::fromStdString(Program.string() + "/");
    order.Files = {"version.txt", "Data/notice.txt"};
    order.ClientProcess = Client.Pid();
    order.PublicKey = QString::fromStdString(qxupgradetest::TestUpdateKey());
    return order;
  }
  // The file holds the client's start arguments: "/ShowUpdate\n" after an installed update, and
  // "\n" after a plain restart.
  std::string WaitForStart() const { return qxupgradetest::WaitForFile(Root / "started"); }
  // True once the upgrade program's log has the line.
  bool WaitForLogLine(const std::string& Line) const {
    // Polls every 10 ms and gives up once the hang guard's time has passed.
    const auto deadline = std::chrono::steady_clock::now() + qxtest::kHangGuard;
    while (ReadFile(Program / "qxUpgrd.log").find(Line) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  // The pid and the test name give each run and each test a folder of its own, so parallel runs do
  // not share files.
  const fs::path Root = fs::temp_directory_path() / ("qxhandover-" + std::to_string(::getpid()) + "-" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
  const fs::path Program = Root / "program";
  // The download lies beside the program folder, not inside it.
  const fs::path Download = Root / "Data/RunTemp/QXUpdate";
  qxupgradetest::TFakeClient Client;
};

TEST_F(HandOver, TheProgramReplacesTheFilesOnceTheClientEndedAndStartsItAgain) {
  // hoStarted comes back while the client still runs; the replacement happens only later.
  ASSERT_EQ(HandOverUpgrade(Order()), hoStarted);
  ASSERT_TRUE(WaitForLogLine("等待进程关闭"));
  EXPECT_EQ(ReadFile(Program / "version.txt"), "old version") << "the client still runs";
  Client.End();
  // The client is started again with /ShowUpdate once the files are in place.
  EXPECT_EQ(WaitForStart(), "/ShowUpdate\n");
  EXPECT_EQ(ReadFile(Program / "version.txt"), "new version");
  EXPECT_EQ(ReadFile(Program / "Data/notice.txt"), "notice");
  // The replaced file is kept under luBackup.
  EXPECT_EQ(ReadFile(Program / "luBackup/version.txt"), "old version");
  EXPECT_NE(ReadFile(Program / "qxUpgrd.log").find("完成退出！"), std::string::npos);
}

// The client's own descriptors stay with it. The web engine's channels to
// its page helper processes are not closed on exec: had the upgrade program
// (and the client it starts again) been given them, the old client's helper
// processes would wait on them, without a parent, as long as those run.
TEST_F(HandOver, TheUpgradeProgramGetsNoneOfTheClientsDescriptors) {
  // Created without SOCK_CLOEXEC, so both ends would survive an exec in any child started from
  // here.
  int channel[2];  // as the engine's: not closed on exec
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, channel), 0);
  ASSERT_EQ(HandOverUpgrade(Order()), hoStarted);
  ASSERT_TRUE(WaitForLogLine("等待进程关闭"));
  // The client's end goes with it; the helper's end then reads the end.
  ::close(channel[0]);
  pollfd helper{channel[1], POLLIN, 0};
  char byte = 0;
  // poll gives 1 and read gives 0 only at end of stream, which means no process holds channel[0]
  // any more; an inherited copy would make the poll run out after the hang guard instead.
  EXPECT_TRUE(::poll(&helper, 1, qxtest::kHangGuardMs) == 1 && ::read(channel[1], &byte, 1) == 0)
      << "the upgrade program holds the client's end of the channel";
  ::close(channel[1]);
  Client.End();
  EXPECT_EQ(WaitForStart(), "/ShowUpdate\n");
}

TEST_F(HandOver, NoFileIsTakenWithoutTheUpdateKeyOrAlteredAfterTheDownload) {
  TUpgradeOrder keyless = Order();
  // With no update key, nothing may be installed.
  keyless.PublicKey.clear();
  EXPECT_EQ(HandOverUpgrade(keyless), hoFileNotTaken);
  // Changing one byte of a downloaded file after it was published must also make the hand-over
  // refuse, even with the right key.
  WriteFile(Download / "Data/notice.txt", "noticE");
  // Refused before the upgrade began, the program has ended when the hand-over returns.
  EXPECT_EQ(HandOverUpgrade(Order()), hoFileNotTaken);
  Client.End();
  EXPECT_EQ(ReadFile(Program / "version.txt"), "old version");
  // The empty record shows the client was never started again by either refused hand-over.
  EXPECT_EQ(ReadFile(Root / "started"), "");
}

TEST_F(HandOver, AMissingProgramIsAFailureToTalkToItThatNamesTheProgram) {
  TUpgradeOrder order = Order();
  order.Program = (Root / "nothing-here").string();
  QString reason;
  EXPECT_EQ(HandOverUpgrade(order, &reason), hoProgramFailed);
  // The reason carries the missing path exactly as the order gave it.
  EXPECT_EQ(reason, QString::fromStdString("找不到升级程序：" + order.Program));
}

TEST_F(HandOver, ARestartDeletesItsPathsAndStartsTheClientPlain) {
  WriteFile(Program / "Data/RunIndex/qx2.index.bin", "cache");
  WriteFile(Program / "Data/Env21/__db.001", "region");
  TUpgradeOrder order = Order();
  // A restart has no source, no files and no key; only DeletePaths is filled, with one file and
  // one whole folder.
  order.SourceFolder.clear();
  order.Files.clear();
  order.PublicKey.clear();  // a restart installs nothing: it needs no update key
  order.DeletePaths = {QString::fromStdString((Program / "Data/RunIndex/qx2.index.bin").string()),
                       QString::fromStdString((Program / "Data/Env21").string())};
  ASSERT_EQ(HandOverUpgrade(order), hoStarted);
  Client.End();
  // A single "\n" means the client was started with no arguments, unlike the "/ShowUpdate" that
  // follows an installed update.
  EXPECT_EQ(WaitForStart(), "\n");
  EXPECT_FALSE(fs::exists(Program / "Data/RunIndex/qx2.index.bin"));
  EXPECT_FALSE(fs::exists(Program / "Data/Env21"));
}

TEST(RestartPaths, TheIndexCacheAndWithTheDatabaseModeTheStore) {
  ComPtr<TShellHost> host(new TShellHost);
  host->Values = {
      {u"TEMPPATH", u"/qx/Data/RunIndex/"}, {u"DATAPATH", u"/qx/Data/OnLine/"}, {u"ENVPATH", u"/qx/Data/Env21/"}};
  // Without the database mode only the index cache under TEMPPATH is listed.
  EXPECT_EQ(RestartDeletePaths(host.get(), false), QStringList({"/qx/Data/RunIndex/qx2.index.bin"}));
  // With it, DATAPATH's bdata.bin and the ENVPATH folder follow; that folder is listed without its
  // trailing slash.
  EXPECT_EQ(RestartDeletePaths(host.get(), true),
            QStringList({"/qx/Data/RunIndex/qx2.index.bin", "/qx/Data/OnLine/bdata.bin", "/qx/Data/Env21"}));
  // A null host gives an empty list rather than failing.
  EXPECT_TRUE(RestartDeletePaths(nullptr, true).isEmpty());
}

// ---------------------------------------------------------------------------
// From the login and the dialog's first page
// ---------------------------------------------------------------------------

class UpgradeDialog : public ::testing::Test {
 protected:
  UpgradeDialog() {
    // Members are initialized before the constructor body runs, so the plug-in has already started
    // when these are added; the dialogs read them only later, when they are built.
    host->Offer(IID_Iqx2ConfigFactory, static_cast<Iqx2ConfigFactory*>(configs.get()));
    host->Values[u"APPPATH"] = u"/opt/qx/";
    host->Values[u"tempdata"] = u"/opt/qx/Data/RunTemp/";
  }
  // The plug-in is finalized before the members, and with them the host, are destroyed.
  ~UpgradeDialog() override { plugin->Finalize(); }

  ComPtr<TShellHost> host{new TShellHost};
  ComPtr<qxshelltest::TTestConfigFactory> configs{new qxshelltest::TTestConfigFactory};
  ComPtr<Iqx2Plugin2> plugin = qxshelltest::StartShellPlugin(host.get());
  // Collects the text of every message the dialog stubs are asked to show.
  QStringList Messages;
};

// The upgrade, once handed over, and the menu's "退出(&X)" end the program
// without the exit confirmation the main window asks when it is closed (the
// exit hides the window, which goes after the application's loop).
TEST_F(UpgradeDialog, TheHandedOverUpgradeAndTheExitCommandEndWithoutTheConfirmation) {
  const qxshelltest::TScopedKeyFolder keys;
  Tfmqxshell window;
  int asked = 0;
  // Counts every confirmation asked; each case expects none.
  window.ConfirmClose = [&] {
    ++asked;
    return true;
  };
  TdlgCheckQXUpdate dialog(nullptr);
  struct Case {
    const char* Ending;
    std::function<void()> End;
    bool Hides;
  } cases[] = {
      {"the upgrade", dialog.QuitApplication, false},
      {"退出(&X)", [&] { window.DoCommand(1); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Ending);
    window.show();
    // The ending is queued with a zero-time timer so that it runs inside exec, which must then
    // return 0.
    QTimer::singleShot(0, c.End);
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_EQ(asked, 0) << "the program ended without asking";
    EXPECT_EQ(window.isVisible(), !c.Hides);
  }
}

TEST_F(UpgradeDialog, TheLoginsCheckNeedsAPasswordAndPassesItsChoices) {
  TdlgLoginEx login(nullptr, true);
  // Every message is answered OK without showing a dialog.
  login.Ask = [this](const QString& Text, const QString&, unsigned) {
    Messages << Text;
    return qxui::IDOK;
  };
  QStringList checks;
  login.CheckUpdate = [&](const QString& User, const QString& Password, int Server, bool Modal) {
    checks << QStringLiteral("%1/%2 %3 %4").arg(User, Password).arg(Server).arg(Modal);
  };
  login.CheckUpdateButton()->click();
  // With no name, the click neither checks nor asks; the single message expected later shows that
  // nothing was asked here.
  EXPECT_TRUE(checks.isEmpty()) << "no user yet";
  login.NameBox()->setEditText("zhang");
  login.CheckUpdateButton()->click();
  EXPECT_EQ(Messages, QStringList({"请输入您的密码。"}));
  login.PasswordBox()->setText("pw");
  // setText does not emit textEdited, so the test emits it as typing would.
  emit login.PasswordBox()->textEdited("pw");
  login.ServerBox()->setCurrentIndex(3);
  login.CheckUpdateButton()->click();
  // User, password, server index 3 and the modal flag true, printed as 1.
  EXPECT_EQ(checks, QStringList({"zhang/pw 3 1"}));
}

TEST_F(UpgradeDialog, TheFirstPageTakesTheProgramFolderAndCountsDown) {
  host->User->Name = u"zhang";
  host->User->Password = u"pw";
  TdlgCheckQXUpdate dialog(nullptr);
  // All three paths are built from APPPATH, and the download folder from tempdata plus
  // "QXUpdate/".
  EXPECT_EQ(dialog.UpgradeProgram, "/opt/qx/qxUpgrade");
  EXPECT_EQ(dialog.InstallFolder(), "/opt/qx/");
  EXPECT_EQ(dialog.DownloadFolder(), "/opt/qx/Data/RunTemp/QXUpdate/");
  EXPECT_EQ(dialog.ServerBox()->currentText(), "联通服务器1");
  EXPECT_EQ(dialog.windowTitle(), "检查升级");
  EXPECT_TRUE(dialog.windowFlags() & Qt::WindowStaysOnTopHint);
  // The first tick counts the button down to 9.
  dialog.CountdownTick();
  EXPECT_EQ(dialog.UpgradeButton()->text(), "升级(9)");
  // A FocusIn event sent straight to the edit is enough; no real focus change is needed.
  QFocusEvent entered(QEvent::FocusIn);
  QCoreApplication::sendEvent(dialog.FolderEdit(), &entered);
  dialog.CountdownTick();
  EXPECT_EQ(dialog.UpgradeButton()->text(), "升级") << "entering the folder stopped the countdown";
}

TEST_F(UpgradeDialog, ABadServerOrFolderKeepsTheFirstPage) {
  TdlgCheckQXUpdate dialog(nullptr);
  dialog.Ask = [this](const QString& Text, const QString&, unsigned) {
    Messages << Text;
    return qxui::IDOK;
  };
  // A non-numeric port gives the first message.
  dialog.ServerBox()->setEditText("host:x");
  dialog.StartCheck();
  // Index 0 restores a valid server, so only the folder can cause the second message.
  dialog.ServerBox()->setCurrentIndex(0);
  dialog.FolderEdit()->setText("/proc/not-a-folder");
  dialog.StartCheck();
  EXPECT_EQ(Messages, QStringList({"服务器地址格式不正确，请重新输入。", "本地安装目录不正确，请重新输入。"}));
  // Both refusals leave the dialog on its first page.
  EXPECT_EQ(dialog.Pages()->currentIndex(), 0);
}

// No update client is offered: with an update key the check asks for it and
// fails; without one it is refused before it asks for anything.
TEST_F(UpgradeDialog, TheCheckNeedsTheUpdateKeyAndThenTheUpdateClient) {
  struct Case {
    std::string Key;
    QString Message;
  } cases[] = {
      {qxupgradetest::TestUpdateKey(), QStringLiteral("升级错误：青霄组件错误：")},
      {"", QStringLiteral("升级错误：") + QString::fromUtf8(qxos::missingUpdateKeyText)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Message.toStdString());
    host->Values[u"updatekey"] = QString::fromStdString(c.Key).toStdU16String();
    Messages.clear();
    // The log is cleared so that the check below sees only this case's lines.
    host->LogLines->Lines.clear();
    TdlgCheckQXUpdate dialog(nullptr);
    dialog.Ask = [this](const QString& Text, const QString&, unsigned) {
      Messages << Text;
      return qxui::IDOK;
    };
    // A real, existing folder, so the folder check passes and the key check is what gets reached.
    const QTemporaryDir folder;
    dialog.FolderEdit()->setText(folder.path());
    dialog.StartCheck();
    ASSERT_EQ(Messages.size(), 1);
    EXPECT_TRUE(Messages[0].startsWith(c.Message)) << Messages[0].toStdString();
    // The missing-key text is logged only in the keyless case.
    EXPECT_EQ(host->LogLines->Lines.contains(QString::fromUtf8(qxos::missingUpdateKeyText)), c.Key.empty());
    // After the failure the dialog is no longer checking, whichever way it failed.
    EXPECT_FALSE(dialog.Checking());
  }
}

}  // namespace
