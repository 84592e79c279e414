#include "platform/os/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#include "tests/fakes/hang_guard.h"
#include "tests/fakes/temp_folder.h"

namespace qxos {
namespace {

using namespace std::chrono_literals;
using End = ChildOutcome::End;

// For a child that ends by itself: its time only guards against a hang.
ChildLimits quick() {
  ChildLimits limits;
  limits.time = qxtest::kHangGuard;
  limits.memory = 64 << 20;
  limits.fileSize = 1 << 20;
  return limits;
}

// For a child that runs until it is stopped.
ChildLimits endless() {
  ChildLimits limits = quick();
  limits.time = 300ms;
  return limits;
}

TEST(ChildProcess, TheChildsEndComesBackWhateverItWas) {
  std::atomic<int> sink{0};
  struct Case {
    const char* what;
    std::function<int()> work;
    End end;
    int code;
  };
  const Case cases[] = {
      {"a result", [] { return 7; }, End::Exited, 7},
      {"success", [] { return 0; }, End::Exited, 0},
      {"an exception", []() -> int { throw std::runtime_error("no"); }, End::Exited, 255},
      {"a crash",
       []() -> int {
         ::raise(SIGSEGV);
         return 0;
       },
       End::Signalled, SIGSEGV},
      {"an abort", []() -> int { std::abort(); }, End::Signalled, SIGABRT},
      {"a loop that never ends",
       [&sink]() -> int {
         for (;;) sink.fetch_add(1);
       },
       End::TimedOut, SIGKILL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ChildOutcome outcome = runInChild(c.end == End::TimedOut ? endless() : quick(), c.work);
    EXPECT_EQ(outcome.end, c.end);
    EXPECT_EQ(outcome.code, c.code);
    EXPECT_EQ(outcome.succeeded(), c.end == End::Exited && c.code == 0);
  }
  EXPECT_EQ(sink.load(), 0) << "the child's memory is its own";
}

TEST(ChildProcess, TimeIsWallClockAndTheDescriptionSaysWhatEnded) {
  const ChildLimits limits = endless();
  const auto started = std::chrono::steady_clock::now();
  const ChildOutcome slept = runInChild(limits, [] {
    ::sleep(60);
    return 0;
  });
  EXPECT_LT(std::chrono::steady_clock::now() - started, qxtest::kPromptly);
  EXPECT_EQ(slept.end, End::TimedOut);
  EXPECT_EQ(slept.describe(limits), "killed after 300 ms");
  EXPECT_EQ((ChildOutcome{End::Exited, 3}).describe(limits), "exit code 3");
  EXPECT_EQ((ChildOutcome{End::Signalled, SIGSEGV}).describe(limits).rfind("signal 11 (", 0), 0u);
}

// A child tells the caller who it is through a file.
void writeOwnPid(const std::string& File) {
  if (std::FILE* out = std::fopen(File.c_str(), "w")) {
    std::fprintf(out, "%d", static_cast<int>(::getpid()));
    std::fclose(out);
  }
}

// The pid written to File, or 0 while there is none.
pid_t pidIn(const std::string& File) {
  int pid = 0;
  if (std::FILE* in = std::fopen(File.c_str(), "r")) {
    if (std::fscanf(in, "%d", &pid) != 1) pid = 0;
    std::fclose(in);
  }
  return pid;
}

// The caller's thread does its own work while it waits: every few
// milliseconds, and no longer than the child runs. Should that work fail,
// the child goes with it.
TEST(ChildProcess, TheCallerWorksWhileItWaits) {
  int calls = 0;
  const auto count = [&calls] { ++calls; };
  const auto started = std::chrono::steady_clock::now();
  const auto sleeps = [] {
    ::usleep(1000 * 1000);
    return 0;
  };
  const ChildOutcome slept = runInChild(quick(), sleeps, count);
  EXPECT_TRUE(slept.succeeded()) << slept.describe(quick());
  EXPECT_GE(calls, 10) << "a second at most 20 ms apart (a busy machine may wake the caller late)";

  // A quick child is reaped at the first look after its end: the caller's
  // work runs at most once more once the child has ended, however long the
  // child took to start and end.
  qxtest::TempFolder folder;
  const std::string quickPidFile = folder / "quick.pid";
  int callsAfterItsEnd = 0;
  const auto countAfterItsEnd = [&] {
    const pid_t quickChild = pidIn(quickPidFile);
    siginfo_t ended{};
    if (quickChild != 0 && ::waitid(P_PID, id_t(quickChild), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        ended.si_pid == quickChild)
      ++callsAfterItsEnd;
  };
  const auto quickWork = [&quickPidFile] {
    writeOwnPid(quickPidFile);
    return 0;
  };
  EXPECT_TRUE(runInChild(quick(), quickWork, countAfterItsEnd).succeeded());
  EXPECT_LE(callsAfterItsEnd, 1) << "a quick child is not waited for long";

  std::atomic<pid_t> child{0};
  const std::string pidFile = folder / "pid";
  const auto failing = [&] {
    child = pidIn(pidFile);
    if (child != 0) throw std::runtime_error("the window went");
  };
  const auto sleepsLong = [&pidFile] {
    writeOwnPid(pidFile);
    ::sleep(60);
    return 0;
  };
  EXPECT_THROW(runInChild(quick(), sleepsLong, failing), std::runtime_error);
  EXPECT_LT(std::chrono::steady_clock::now() - started, qxtest::kPromptly);
  ASSERT_NE(child.load(), 0);
  EXPECT_EQ(::kill(child, 0), -1) << "killed and awaited: no process, not even a zombie";
  EXPECT_EQ(errno, ESRCH);
}

TEST(ChildProcess, MemoryAndFileSizeAreBounded) {
  const ChildOutcome allocated = runInChild(quick(), [] {
    std::vector<std::unique_ptr<char[]>> blocks;
    for (int i = 0; i < 64; ++i) {  // 1 GiB in all
      blocks.emplace_back(new char[16 << 20]);
      blocks.back()[0] = 1;
    }
    return 0;
  });
  EXPECT_FALSE(allocated.succeeded()) << allocated.describe(quick());

  qxtest::TempFolder folder;
  const std::string file = folder / "out";
  const ChildOutcome wrote = runInChild(quick(), [&file] {
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (!out) return 1;
    const std::vector<char> block(64 << 10, 'x');
    for (int i = 0; i < 32; ++i) {  // 2 MiB
      if (std::fwrite(block.data(), 1, block.size(), out) != block.size()) return 2;
      std::fflush(out);
    }
    return 0;
  });
  EXPECT_FALSE(wrote.succeeded()) << wrote.describe(quick());
  EXPECT_LE(std::filesystem::file_size(file), std::uintmax_t{1} << 20);
}

TEST(ChildProcess, TheChildKeepsNoneOfTheCallersDescriptorsBeyondTheStandardOnes) {
  qxtest::TempFolder folder;
  const int descriptor = ::open((folder / "held").c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(descriptor, 3);
  const ChildOutcome outcome =
      runInChild(quick(), [descriptor] { return ::fcntl(descriptor, F_GETFD) == -1 && errno == EBADF ? 0 : 1; });
  EXPECT_TRUE(outcome.succeeded()) << outcome.describe(quick());
  EXPECT_NE(::fcntl(descriptor, F_GETFD), -1) << "the caller's descriptor stays open";
  ::close(descriptor);
}

}  // namespace
}  // namespace qxos
