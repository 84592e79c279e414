// The upgrade program's object over real files in a temporary folder: names
// confined to their folders, the signed manifest, the backup, the copy by
// temporary name and rename with its roll-back, the delete list, waiting for
// the client's process, restarting it, and the log.
#include "plugins/shell/upgrade/un_qxUpgradeImpl.h"
#include "tests/fakes/hang_guard.h"
#include "tests/plugins/shell/upgrade/signed_update.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <memory>
#include <thread>

namespace {

namespace fs = std::filesystem;

using qxupgradetest::ReadFile;
using qxupgradetest::WriteFile;

// Every file below a folder with its bytes.
std::map<std::string, std::string> Tree(const fs::path& Folder) {
  // Keys are paths relative to Folder, so two trees compare equal only when the same relative
  // names hold the same bytes; folders, links and other non-regular entries are left out, so an
  // emptied folder leaves no trace in the map.
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(Folder))
    if (entry.is_regular_file()) files[entry.path().lexically_relative(Folder).string()] = ReadFile(entry.path());
  return files;
}

class UpgradeProgram : public ::testing::Test {
 protected:
  // Publishes a three-file update into Source and puts older copies of two of those files into
  // Target. qxhost and Data/notice.txt then have something to back up, while qx50bin/libnew.so is
  // new to the target.
  UpgradeProgram() {
    fs::create_directories(Target);
    Publish({{"qxhost", "new program"}, {"qx50bin/libnew.so", "new library"}, {"Data/notice.txt", "new notice"}});
    WriteFile(Target / "qxhost", "old program");
    // The mode is set so that the check after a run can tell whether the replaced program kept its
    // executable bits.
    fs::permissions(Target / "qxhost", fs::perms(0755));
    WriteFile(Target / "Data/notice.txt", "old notice");
    // This client writes its arguments to Root/started, which RunAndWaitForClient polls; a start
    // with no arguments still writes a lone newline.
    WriteFile(Root / "client.sh", "#!/bin/sh\necho \"$@\" > " + (Root / "started").string() + "\n");
    fs::permissions(Root / "client.sh", fs::perms(0755));
    Upgrade.SetTargetPath(Target.string());
    Upgrade.SetSourcePath(Source.string());
    // The backup folder lies inside the target, so Tree(Target) includes it unless a test removes
    // it first.
    Upgrade.SetBackupPath(Target.string() + "/luBackup");
    Upgrade.SetPublicKey(qxupgradetest::TestUpdateKey());
    Upgrade.SetRetryTime(std::chrono::milliseconds(0));
    // Each reported failure is collected in order, so tests can compare the exact list of texts.
    Upgrade.ReportFailure = [this](const std::string& Text) { Failures.push_back(Text); };
  }
  ~UpgradeProgram() override { fs::remove_all(Root); }

  // The update as the service publishes it: files, manifest, signature.
  void Publish(const std::map<std::string, std::string>& Files) { qxupgradetest::PublishUpdate(Source, Files); }
  // The reason text is dropped here; tests that check the reason call AddFile themselves.
  bool Add(const std::string& Name) {
    std::string why;
    return Upgrade.AddFile(Name, why);
  }
  // Runs the upgrade; the started client's arguments, "" when none started.
  std::string RunAndWaitForClient(const std::string& MainFile) {
    // The empty callback is enough when nothing has to know the moment the process wait begins.
    Upgrade.Run(MainFile, [] {});
    // Returns "" when the hang guard runs out before the client has written anything.
    return qxupgradetest::WaitForFile(Root / "started");
  }
  // A quoted path followed by one argument, the form that SplitCommandLine splits into program and
  // words.
  std::string ClientCommand() const { return "\"" + (Root / "client.sh").string() + "\" /ShowUpdate"; }

  // The pid and the test's name keep concurrent runs and different tests out of each other's
  // folders; the destructor removes the whole Root.
  const fs::path Root = fs::temp_directory_path() / ("qxupgrade-" + std::to_string(::getpid()) + "-" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
  const fs::path Target = Root / "program";
  const fs::path Source = Root / "download";
  // Log is declared before Upgrade, so it is constructed first and is already usable when Upgrade
  // is built over it.
  const TUpgradeLog Log{(Root / "qxUpgrd.log").string()};
  TqxUpgradeImpl Upgrade{Log};
  std::vector<std::string> Failures;
};

TEST_F(UpgradeProgram, OnlyConfinedNamesOfSignedReadableFilesAreTaken) {
  // This file is on disk but not in the manifest, so it has to be refused.
  WriteFile(Source / "unlisted.txt", "not in the manifest");
  // The size still matches the manifest, so only the hash can tell this file apart.
  WriteFile(Source / "Data/notice.txt", "new notixe");  // one byte changed, the size kept
  WriteFile(Root / "outside.txt", "outside");
  struct Case {
    std::string Name;
    bool Taken;
  } cases[] = {
      {Target.string() + "/qxhost", true},  // the target folder's prefix is dropped
      {"qx50bin/libnew.so", true},
      {"manifest", true},
      {"manifest.sig", true},
      {"../outside.txt", false},
      {(Root / "outside.txt").string(), false},
      {"qx50bin/../../outside.txt", false},
      {"a\\..\\b", false},
      {"missing.txt", false},
      {"unlisted.txt", false},
      {"Data/notice.txt", false},
      {"qx50bin", false},  // a folder
  };
  for (const Case& c : cases) {
    // Names the failing case in the output, since the loop checks every case with one line.
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Add(c.Name), c.Taken);
  }
  // Four names are taken: qxhost, the library, manifest and manifest.sig. The first entry is
  // stored without the target-folder prefix and holds the downloaded bytes.
  ASSERT_EQ(Upgrade.Files().size(), 4u);
  EXPECT_EQ(Upgrade.Files()[0].Name, "qxhost");
  EXPECT_EQ(Upgrade.Files()[0].Content, "new program");
}

TEST_F(UpgradeProgram, ATamperedManifestVouchesForNothing) {
  std::string manifest = ReadFile(Source / "manifest");
  // Changing one byte keeps the signature in manifest.sig but makes it fail for the new text.
  manifest.back() = 'X';
  WriteFile(Source / "manifest", manifest);
  std::string why;
  EXPECT_FALSE(Upgrade.AddFile("qxhost", why));
  EXPECT_EQ(why, "更新清单的签名无效");

  // Republishing overwrites the tampered manifest and its signature in Source with a valid
  // single-file update.
  UpgradeProgram::Publish({{"qxhost", "new program"}});
  // After these moves Source has no manifest, so AddFile can only vouch for qxhost through the
  // manifest already installed in Target.
  fs::rename(Source / "manifest", Target / "manifest");  // an update that brings no new manifest
  fs::rename(Source / "manifest.sig", Target / "manifest.sig");
  struct Case {
    std::string Key;
    bool Taken;
    std::string Why;
  } cases[] = {
      {qxupgradetest::TestUpdateKey(), true, ""},  // the installed manifest vouches
      {"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=", false, "更新清单的签名无效"},
      {"", false, qxos::missingUpdateKeyText},  // no key is built in
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Key);
    // Each case gets a new object, so no file taken in an earlier case and no earlier key carries
    // over.
    TqxUpgradeImpl fresh(Log);
    fresh.SetTargetPath(Target.string());
    fresh.SetSourcePath(Source.string());
    fresh.SetPublicKey(c.Key);
    why.clear();
    EXPECT_EQ(fresh.AddFile("qxhost", why), c.Taken);
    EXPECT_EQ(why, c.Why);
  }
}

TEST_F(UpgradeProgram, FilesAreBackedUpReplacedAndTheClientRestarted) {
  for (const char* name : {"qxhost", "qx50bin/libnew.so", "Data/notice.txt", "manifest", "manifest.sig"})
    ASSERT_TRUE(Add(name)) << name;
  // A file that was never added must survive the run, which also keeps the Data folder in Source
  // from being removed.
  WriteFile(Source / "Data/other.part", "not part of this update");
  Upgrade.AddFileToDelete("ignored-relative-to-target");
  // Success restarts the client with /ShowUpdate; echo adds the trailing newline.
  EXPECT_EQ(RunAndWaitForClient(ClientCommand()), "/ShowUpdate\n");

  // The downloaded copies went once installed, and the folder they left empty.
  EXPECT_EQ(Tree(Source), (std::map<std::string, std::string>{{"Data/other.part", "not part of this update"}}));
  // Moving libnew.so out left qx50bin empty, so the folder went too; Data stays because other.part
  // is still in it.
  EXPECT_FALSE(fs::exists(Source / "qx50bin"));

  EXPECT_EQ(ReadFile(Target / "qxhost"), "new program");
  EXPECT_EQ(ReadFile(Target / "qx50bin/libnew.so"), "new library") << "made with its folder";
  EXPECT_EQ(ReadFile(Target / "luBackup/qxhost"), "old program");
  EXPECT_EQ(ReadFile(Target / "luBackup/Data/notice.txt"), "old notice");
  // Target had no libnew.so before the run, so there was nothing to copy into luBackup.
  EXPECT_FALSE(fs::exists(Target / "luBackup/qx50bin/libnew.so")) << "nothing to back up";
  EXPECT_EQ(fs::status(Target / "qxhost").permissions() & fs::perms::all, fs::perms(0755))
      << "a replaced program stays executable";
  // Files are copied under a temporary name and then renamed, so any ".tmp" name left in the tree
  // means a rename did not happen.
  for (const auto& entry : fs::recursive_directory_iterator(Target))
    EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << "no temporary file left";
  const std::string log = ReadFile(Root / "qxUpgrd.log");
  for (const char* line : {"升级线程开始启动", "等待进程关闭", "复制新文件", "启动新进程：", "完成退出！"})
    EXPECT_NE(log.find(line), std::string::npos) << line;
  // No wait process was set, so the line about opening a process handle must not appear.
  EXPECT_EQ(log.find("打开进程句柄"), std::string::npos) << "no process to wait for";
}

TEST_F(UpgradeProgram, NothingIsCopiedBeforeTheClientsProcessHasEnded) {
  ASSERT_TRUE(Add("qxhost"));
  // The child sleeps in pause() until the SIGTERM below, which stands for the client's process
  // still running.
  const pid_t client = ::fork();
  if (client == 0) {
    ::pause();
    ::_exit(0);
  }
  Upgrade.SetWaitProcess(client);
  std::promise<void> started;
  // Run blocks until the child ends, so it runs on its own thread; its callback fires once the
  // wait has begun.
  std::thread run([&] { Upgrade.Run("", [&] { started.set_value(); }); });
  // A bounded wait, so that a Run that never reaches its callback fails the test instead of
  // hanging it.
  ASSERT_EQ(started.get_future().wait_for(qxtest::kHangGuard), std::future_status::ready)
      << "the client is told once its process is watched";
  EXPECT_EQ(ReadFile(Target / "qxhost"), "old program");
  ::kill(client, SIGTERM);
  ::waitpid(client, nullptr, 0);
  // The join comes after the child is reaped, so by then Run has seen the process end and copied
  // the files.
  run.join();
  EXPECT_EQ(ReadFile(Target / "qxhost"), "new program");
  EXPECT_NE(ReadFile(Root / "qxUpgrd.log").find("打开进程句柄："), std::string::npos);
}

TEST_F(UpgradeProgram, AFailedCopyRestoresEveryFileAndStartsTheOldClient) {
  for (const char* name : {"qxhost", "qx50bin/libnew.so", "Data/notice.txt"}) ASSERT_TRUE(Add(name));
  // A folder at the library's destination makes that file's copy fail, so any file already
  // replaced has to be rolled back.
  WriteFile(Target / "qx50bin/libnew.so/blocker", "a folder where the file should go");
  // The snapshot includes the blocker, so the comparison below also shows that the roll-back
  // leaves the blocker alone.
  const auto before = Tree(Target);
  // On failure the old client is started with no arguments, which echo writes as a single newline.
  EXPECT_EQ(RunAndWaitForClient(ClientCommand()), "\n") << "the old client, without /ShowUpdate";
  // The backup is the one expected difference, so it is removed before the trees are compared.
  fs::remove_all(Target / "luBackup");
  EXPECT_EQ(Tree(Target), before);
  EXPECT_EQ(Failures, std::vector<std::string>{"复制新文件不能成功完成。"});
  EXPECT_EQ(ReadFile(Source / "qxhost"), "new program") << "the download stays";
}

TEST_F(UpgradeProgram, ADownloadFolderThatIsTheTargetKeepsTheInstalledFiles) {
  Publish({{"qxhost", "new program"}});
  // Source and Target are now the same folder, and Target already holds the new bytes; the
  // installed file must not be deleted as if it were a downloaded copy.
  fs::copy(Source, Target, fs::copy_options::overwrite_existing | fs::copy_options::recursive);
  Upgrade.SetSourcePath(Target.string());
  ASSERT_TRUE(Add("qxhost"));
  EXPECT_EQ(RunAndWaitForClient(ClientCommand()), "/ShowUpdate\n");
  EXPECT_EQ(ReadFile(Target / "qxhost"), "new program");
}

TEST_F(UpgradeProgram, AFailedBackupReplacesNothing) {
  ASSERT_TRUE(Add("qxhost"));
  // A folder at the backup's destination makes the backup fail before anything is replaced.
  WriteFile(Target / "luBackup/qxhost/blocker", "a folder where the copy should go");
  EXPECT_EQ(RunAndWaitForClient(ClientCommand()), "\n");
  EXPECT_EQ(ReadFile(Target / "qxhost"), "old program");
  EXPECT_EQ(Failures, std::vector<std::string>{"备份原文件不能成功完成。"});
}

TEST_F(UpgradeProgram, OnlyPathsBelowTheTargetFolderAreDeleted) {
  WriteFile(Target / "Data/Env21/__db.001", "region");
  WriteFile(Target / "Data/RunIndex/qx2.index.bin", "cache");
  WriteFile(Root / "outside/keep.txt", "keep");
  fs::create_directory_symlink(Root / "outside", Target / "link");
  // The paths are added before SetTargetPath, so they can only be judged against the target as it
  // stands when Run is called.
  TqxUpgradeImpl restart(Log);  // the client adds its paths before it sets the target
  for (const fs::path& path : {Target / "Data/RunIndex/qx2.index.bin", Target / "Data/Env21", Root / "outside",
                               Target / "../outside", Target / "link", fs::path("/"), Target})
    restart.AddFileToDelete(path.string());
  // An empty entry is also accepted, and the checks below show that it removes neither the target
  // nor anything outside it.
  restart.AddFileToDelete("");
  restart.SetTargetPath(Target.string());
  restart.Run("", [] {});

  EXPECT_FALSE(fs::exists(Target / "Data/RunIndex/qx2.index.bin"));
  EXPECT_FALSE(fs::exists(Target / "Data/Env21")) << "a folder goes with its contents";
  // symlink_status looks at the link itself, so this checks that the link was removed while
  // keep.txt behind it remains.
  EXPECT_FALSE(fs::exists(fs::symlink_status(Target / "link"))) << "a link goes as a link";
  EXPECT_EQ(ReadFile(Root / "outside/keep.txt"), "keep");
  EXPECT_TRUE(fs::exists(Target / "qxhost")) << "the target folder itself stays";
  const std::string log = ReadFile(Root / "qxUpgrd.log");
  // Each refused path gets its own log line ending in "\r\n".
  EXPECT_NE(log.find("拒绝删除: /\r\n"), std::string::npos);
  EXPECT_NE(log.find("拒绝删除: " + (Root / "outside").string()), std::string::npos);
}

TEST(UpgradeLog, AFileGrownTooLargeIsEmptiedBeforeTheNextLine) {
  const fs::path file = fs::temp_directory_path() / ("qxupgrd-" + std::to_string(::getpid()) + ".log");
  // Fills the log with 500000 bytes, enough to trigger the emptying on the next write.
  WriteFile(file, std::string(500000, 'x'));
  TUpgradeLog(file.string()).Write("下一行");
  const std::string text = ReadFile(file);
  // One line is its text wrapped in a fixed-width bracketed timestamp plus "\r\n", so the size of
  // any such line, counted in UTF-8 bytes, equals this template's size.
  ASSERT_EQ(text.size(), std::string("【2026-12-14 18:00:00】下一行\r\n").size());
  EXPECT_TRUE(text.starts_with("【"));
  EXPECT_TRUE(text.ends_with("】下一行\r\n"));
  TUpgradeLog(file.string()).Write("再一行");
  // After the reset the log is small, so the next line is appended and the file grows.
  EXPECT_GT(ReadFile(file).size(), text.size()) << "a small log is appended to";
  fs::remove(file);
}

TEST(UpgradeCommandLine, AQuotedProgramAndItsArguments) {
  using Words = std::vector<std::string>;
  EXPECT_EQ(SplitCommandLine("\"/opt/青霄 50/qxhost\" /ShowUpdate"), (Words{"/opt/青霄 50/qxhost", "/ShowUpdate"}));
  EXPECT_EQ(SplitCommandLine("/opt/qx/qxhost"), (Words{"/opt/qx/qxhost"}));
  EXPECT_EQ(SplitCommandLine("  "), Words{});
  // An unclosed quote gives no words at all, not a partial program name.
  EXPECT_EQ(SplitCommandLine("\"/unclosed"), Words{});
}

}  // namespace
