// Real qxhost processes in a temporary program folder with the stand-in shell
// plug-in. The suite runs inside dbus-run-session, so the automation object
// has a session bus of its own.
#include "host/un_SingleInstance.h"
#include "tests/fakes/hang_guard.h"
#include "tests/fakes/temp_folder.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QThread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using qxtest::readFile;
using qxtest::TempFolder;
using Clock = std::chrono::steady_clock;

class HostProcesses : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
    fs::copy_file(QX_HOST_PROGRAM, program());
    fs::create_directories(app_ / "qx50bin");
    fs::copy_file(QX_COM_LIBRARY, app_ / "qx50bin/libqxcom.so");
    fs::copy_file(QX_UI_LIBRARY, app_ / "qx50bin/libqxui.so");
    for (const char* name : {"a_first", "shell"})
      fs::create_symlink(std::string(QX_TEST_PLUGIN_DIR) + "/" + name + ".qx5",
                         app_ / ("qx50bin/" + std::string(name) + ".qx5"));
  }
  void TearDown() override {
    for (pid_t pid : running_) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    ::unlink(qxhost::instanceLockPath(app_.path()).c_str());
  }

  std::string program() const { return app_ / "qxhost"; }
  std::string log() const { return readFile(app_ / "Log/vkn.Log"); }

  pid_t start(std::vector<std::string> arguments = {}) { return startWith({}, {}, std::move(arguments)); }

  // Starts the program with `variables` ("NAME=value") before the others in
  // its environment and, when `errors` names a file, its standard error there.
  pid_t startWith(std::vector<std::string> variables, const std::string& errors,
                  std::vector<std::string> arguments = {}) {
    arguments.insert(arguments.begin(), program());
    std::vector<char*> argv, envp;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    for (auto& variable : variables) envp.push_back(variable.data());
    for (char** variable = environ; *variable; ++variable) envp.push_back(*variable);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!errors.empty())
      posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT, 0644);
    pid_t pid = 0;
    EXPECT_EQ(::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    running_.push_back(pid);
    return pid;
  }

  // The exit code, or -1 when the process did not end in time.
  int wait(pid_t pid, std::chrono::seconds limit = qxtest::kHangGuard) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        std::erase(running_, pid);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }

  // Waits until the log holds `text` `count` times.
  bool waitForLog(const std::string& text, int count = 1, std::chrono::seconds limit = qxtest::kHangGuard) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
      const std::string current = log();
      int found = 0;
      for (std::size_t at = current.find(text); at != std::string::npos; at = current.find(text, at + 1)) ++found;
      if (found >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  std::size_t lineAt(const std::string& text) const { return log().find("】" + text + "\r\n"); }

  TempFolder runtime_;
  TempFolder app_;
  std::vector<pid_t> running_;
};

TEST_F(HostProcesses, SecondStartHandsItsCommandLineToTheFirst) {
  const pid_t first = start();
  ASSERT_TRUE(waitForLog("插件 shell：MainFormCreated")) << log();

  const pid_t second = start({"hqll", "600000"});
  EXPECT_EQ(wait(second), 0);
  ASSERT_TRUE(waitForLog("插件 shell：命令行：")) << log();
  EXPECT_NE(lineAt("插件 shell：命令行：" + program() + " hqll 600000"), std::string::npos) << log();
  EXPECT_NE(lineAt("激活青霄50窗口。"), std::string::npos);
  EXPECT_NE(log().find("青霄50重复启动，RunInfo Found，Last ApplicationHandle is " + std::to_string(first)),
            std::string::npos);

  // A long command line arrives cut to 4031 bytes.
  const pid_t third = start({std::string(5000, 'x')});
  EXPECT_EQ(wait(third), 0);
  ASSERT_TRUE(waitForLog("插件 shell：命令行：", 2));
  const std::string text = log();
  const std::size_t begin = text.rfind("插件 shell：命令行：") + std::string("插件 shell：命令行：").size();
  EXPECT_EQ(text.find("\r\n", begin) - begin, 4031u);

  EXPECT_EQ(wait(start({"quit"})), 0);
  EXPECT_EQ(wait(first), 0) << log();

  // Start-up and shut-down of the first instance in order, as the log tells it
  // (later starts add their own lines, but never the normal exit: only the
  // first instance's end is logged as that).
  const std::string whole = log();
  std::size_t exits = 0;
  for (std::size_t at = whole.find("青霄50 正常退出"); at != std::string::npos;
       at = whole.find("青霄50 正常退出", at + 1))
    ++exits;
  EXPECT_EQ(exits, 1u) << whole;
  const std::vector<std::string> order = {
      "青霄50 开始启动，句柄：" + std::to_string(first),
      "加载 " + (app_ / "qx50bin/a_first.qx5") + "，5.0.0.225...成功",
      "加载 " + (app_ / "qx50bin/shell.qx5") + "，5.0.0.225...成功",
      "初始化插件：a_first.qx5",
      "初始化插件：shell.qx5",
      "插件 shell：Initialize",
      "通知所有插件初始化已经完毕",
      "插件 shell：AllPluginsInitialized",
      "插件 a_first：MainFormCreated",
      "插件 shell：MainFormCreated",
      "插件 a_first：Finalize",
      "插件 shell：Finalize",
      "青霄50 正常退出",
      // printed while the application object goes: the log still takes it
      "插件 shell：应用程序对象已销毁",
  };
  std::size_t previous = 0;
  for (const auto& line : order) {
    const std::size_t at = whole.find(line, previous);
    ASSERT_NE(at, std::string::npos) << line << "\n" << whole;
    previous = at;
  }
}

TEST_F(HostProcesses, AKilledFirstInstanceLeavesNothingBehind) {
  const pid_t first = start();
  ASSERT_TRUE(waitForLog("插件 shell：MainFormCreated")) << log();
  ::kill(first, SIGKILL);
  wait(first);
  const pid_t next = start({"after"});
  ASSERT_TRUE(waitForLog("插件 shell：MainFormCreated", 2)) << log();
  EXPECT_EQ(log().find("重复启动"), std::string::npos);
  EXPECT_EQ(wait(start({"quit"})), 0);
  EXPECT_EQ(wait(next), 0);
}

TEST_F(HostProcesses, ARaisingPluginReleaseEndsTheProcessWithCodeOneAfterItsShutDown) {
  fs::create_symlink(std::string(QX_TEST_PLUGIN_DIR) + "/f_release_throws.qx5", app_ / "qx50bin/f_release_throws.qx5");
  const pid_t first = start();
  ASSERT_TRUE(waitForLog("插件 shell：MainFormCreated")) << log();
  EXPECT_EQ(wait(start({"quit"})), 0);
  EXPECT_EQ(wait(first), 1) << log();
  const std::string text = log();
  const std::size_t raised = text.find("警告，模块f_release_throws.qx5终止化出错：释放出错");
  ASSERT_NE(raised, std::string::npos) << text;
  EXPECT_NE(text.find("青霄50 正常退出", raised), std::string::npos);
  EXPECT_EQ(text.find("应用程序对象已销毁"), std::string::npos) << "the platform's shut-down is skipped";
}

// A task of the thread-task manager still working when the loop ends ends
// before any plug-in is finalised: the first of them (a_first) may be what it
// uses. So does what comes of it while the host waits: a follow-up task that
// its notification submits (the manager refuses it then, and the submitter
// runs it itself), and an exception raised by an event it hands the main
// thread (logged, as in the loop; the program still ends normally).
TEST_F(HostProcesses, TasksStillRunningEndBeforeAnyPluginIsFinalised) {
  for (const char* file : {QX_STANDIN_PLUGIN, QX_BASE_LIBRARY})
    fs::copy_file(file, app_ / "qx50bin" / fs::path(file).filename());
  std::ofstream(app_ / "qxhost.ini") << "[config]\nThreadTaskManager=1\n";
  const struct {
    std::vector<std::string> words;
    std::string before;  // what the log holds before the first plug-in is finalised
  } cases[] = {
      {{"task"}, "插件 shell：任务结束"},
      {{"task", "chain"}, "插件 shell：后续任务结束"},
      {{"task", "raise"}, "未处理的例外：std::runtime_error: 测试例外"},
  };
  int starts = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    const std::size_t from = log().size();
    const pid_t first = start();
    ASSERT_TRUE(waitForLog("插件 shell：MainFormCreated", ++starts)) << log();
    std::vector<std::string> words = c.words;
    words.push_back("quit");
    EXPECT_EQ(wait(start(words)), 0);
    EXPECT_EQ(wait(first), 0) << log();
    const std::string text = log().substr(from);
    const std::size_t ended = text.find(c.before);
    const std::size_t finalised = text.find("插件 a_first：Finalize");
    ASSERT_NE(ended, std::string::npos) << text;
    ASSERT_NE(finalised, std::string::npos) << text;
    EXPECT_LT(ended, finalised) << text;
    EXPECT_NE(text.find("青霄50 正常退出"), std::string::npos) << text;
  }
}

// The log takes the output before the application object exists: what the
// platform prints while it starts is logged with its time, not left on a
// bare standard error.
TEST_F(HostProcesses, WhatThePlatformPrintsWhileItStartsIsLogged) {
  const std::string errors = app_ / "errors.txt";
  const pid_t first = startWith({"QT_DEBUG_PLUGINS=1"}, errors);
  ASSERT_TRUE(waitForLog("插件 shell：MainFormCreated")) << log();
  EXPECT_EQ(wait(start({"quit"})), 0);
  EXPECT_EQ(wait(first), 0) << log();
  const std::string text = log();
  const std::size_t printed = text.find("】qt.core.plugin.factoryloader: ");
  const std::size_t started = text.find("青霄50 开始启动");
  ASSERT_NE(printed, std::string::npos) << text;
  ASSERT_NE(started, std::string::npos) << text;
  EXPECT_LT(printed, started) << "printed while the application object was made";
  EXPECT_EQ(readFile(errors).find("factoryloader"), std::string::npos) << readFile(errors);
}

// Without a platform the program cannot start: the reason is in the log and
// on standard error, where a user who started it from a terminal sees it.
TEST_F(HostProcesses, AFatalPlatformMessageIsLoggedAndShown) {
  const std::string errors = app_ / "errors.txt";
  const pid_t first = startWith({"QT_QPA_PLATFORM=nosuchplatform"}, errors);
  EXPECT_EQ(wait(first), 128 + SIGABRT);
  const std::string reason = "This application failed to start because no Qt platform plugin could be initialized.";
  EXPECT_NE(log().find("  0】" + reason), std::string::npos) << log();
  EXPECT_NE(readFile(errors).find(reason), std::string::npos) << readFile(errors);
}

TEST_F(HostProcesses, AutomationStartReachesTheCommandLineManager) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  ASSERT_TRUE(bus.isConnected()) << "the suite runs under dbus-run-session";
  const pid_t first = start();
  ASSERT_TRUE(waitForLog("插件 shell：MainFormCreated")) << log();
  // The host registers its automation object while it starts; a busy machine
  // can show the main form before the bus has passed the name on.
  const auto deadline = std::chrono::steady_clock::now() + qxtest::kHangGuard;
  while (!bus.interface()->isServiceRegistered("cn.qx50.qxhost").value() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(bus.interface()->isServiceRegistered("cn.qx50.qxhost").value()) << log();
  const auto call = [&](const char* method, const QString& text) {
    QDBusMessage message = QDBusMessage::createMethodCall("cn.qx50.qxhost", "/Host", "cn.qx50.qxhost", method);
    message << text;
    return bus.call(message, QDBus::Block, 20000);
  };
  const QDBusMessage started = call("Start", QStringLiteral("kline"));
  EXPECT_EQ(started.type(), QDBusMessage::ReplyMessage) << started.errorMessage().toStdString();
  EXPECT_TRUE(waitForLog("自动化调用：kline")) << log();
  EXPECT_TRUE(waitForLog("插件 shell：打开K线")) << log();
  EXPECT_EQ(call("InitHostInfo", QStringLiteral("x")).type(), QDBusMessage::ReplyMessage);
  EXPECT_EQ(call("Start", QStringLiteral("quit")).type(), QDBusMessage::ReplyMessage);
  EXPECT_EQ(wait(first), 0) << log();
}

}  // namespace
