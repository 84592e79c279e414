// The program with the real main-window plug-in, in a temporary program
// folder: qxhost loads qxshell.qx5 and a neighbour plug-in (peer), logs in,
// shows the main window, hands the start command line to the processor that the
// neighbour registers once the window exists, and ends when a second start
// asks the neighbour to close the window.
#include "tests/fakes/hang_guard.h"
#include "tests/fakes/temp_folder.h"

#include <gtest/gtest.h>
#include <QProcess>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using qxtest::readFile;
using qxtest::TempFolder;

class ProgramWithShell : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (runtime_.path() + "/config").c_str(), 1);  // the secret store's key
    fs::copy_file(QX_HOST_PROGRAM, app_ / "qxhost");
    fs::create_directories(app_ / "qx50bin");
    for (const char* file : {QX_COM_LIBRARY, QX_UI_LIBRARY, QX_BASE_LIBRARY, QX_SHELL_PLUGIN, QX_PEER_PLUGIN})
      fs::copy_file(file, app_ / ("qx50bin/" + fs::path(file).filename().string()));
  }

  std::string log() const { return readFile(app_ / "Log/vkn.Log"); }

  // A running qxhost; it is killed if the test leaves it running.
  std::unique_ptr<QProcess> start(const QStringList& arguments) {
    auto process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->start(QString::fromStdString(app_ / "qxhost"), arguments);
    EXPECT_TRUE(process->waitForStarted(qxtest::kHangGuardMs));
    return process;
  }
  // The exit code, or -1 when the process did not end normally in time.
  static int finished(QProcess& process) {
    if (!process.waitForFinished(qxtest::kHangGuardMs) || process.exitStatus() != QProcess::NormalExit) return -1;
    return process.exitCode();
  }

  bool waitForLog(const std::string& text) {
    for (const auto end = Clock::now() + qxtest::kHangGuard; Clock::now() < end;) {
      if (log().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  TempFolder runtime_;
  TempFolder app_;
};

TEST_F(ProgramWithShell, ShowsTheMainWindowAndHandsOverCommandLines) {
  auto first = start({"hqll", "600000"});
  ASSERT_TRUE(waitForLog("插件 peer：命令行：hqll 600000")) << log();
  const std::string text = log();
  // The main window opens after the login.
  EXPECT_NE(text.find("插件 peer：主窗口：青霄50 2.1.11 [111218.0] [peer]"), std::string::npos) << text;
  EXPECT_NE(text.find("User(peer) logined"), std::string::npos) << text;
  // The start command line waits for the loop, after the plug-ins registered
  // their processors.
  EXPECT_LT(text.find("插件 peer：MainFormCreated"), text.find("处理启动命令行：hqll 600000")) << text;

  auto second = start({"quit"});
  EXPECT_EQ(finished(*second), 0);
  EXPECT_EQ(finished(*first), 0) << log();
  EXPECT_NE(log().find("青霄50 正常退出"), std::string::npos) << log();
}

}  // namespace
