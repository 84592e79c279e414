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
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/fakes/hang_guard.h"
#include "tests/fakes/temp_folder.h"

namespace qxos {
namespace {

using namespace std::chrono_literals;
using End = ChildOutcome::End;

// For a child that ends by itself: its limits on time only guard against a
// hang.
ChildLimits quick() {
  ChildLimits limits;
  limits.processorTime = qxtest::kHangGuard;
  limits.stallTime = qxtest::kHangGuard;
  limits.memory = 64 << 20;
  limits.fileSize = 1 << 20;
  return limits;
}

TEST(ChildProcess, TheChildsEndComesBackWhateverItWas) {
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ChildOutcome outcome = runInChild(quick(), c.work);
    EXPECT_EQ(outcome.end, c.end);
    EXPECT_EQ(outcome.code, c.code);
    EXPECT_EQ(outcome.succeeded(), c.end == End::Exited && c.code == 0);
  }
  EXPECT_EQ((ChildOutcome{End::Exited, 3}).describe(quick()), "exit code 3");
  EXPECT_EQ((ChildOutcome{End::Signalled, SIGSEGV}).describe(quick()).rfind("signal 11 (", 0), 0u);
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

// A child that passes a limit on what it uses is ended, and the description
// names the limit: processor time and file size by the kernel, a stretch
// without using the processor at all (a child stopped or asleep) by the
// caller, promptly.
TEST(ChildProcess, AChildPastALimitIsEndedAndTheDescriptionNamesTheLimit) {
  qxtest::TempFolder folder;
  const std::string file = folder / "out";
  std::atomic<int> sink{0};
  ChildLimits processorTime = quick();
  processorTime.processorTime = 1s;
  ChildLimits stallTime = quick();
  stallTime.stallTime = 300ms;
  struct Case {
    const char* what;
    ChildLimits limits;
    std::function<int()> work;
    End end;
    int code;
    std::string description;
  };
  const Case cases[] = {
      {"a loop that never ends", processorTime,
       [&sink]() -> int {
         for (;;) sink.fetch_add(1);
       },
       End::Signalled, SIGXCPU, "signal 24 at its limit of 1 s of processor time"},
      {"a file written past its size", quick(),
       [&file] {
         std::FILE* out = std::fopen(file.c_str(), "wb");
         if (!out) return 1;
         const std::vector<char> block(64 << 10, 'x');
         for (int i = 0; i < 32; ++i) {  // 2 MiB
           if (std::fwrite(block.data(), 1, block.size(), out) != block.size()) return 2;
           std::fflush(out);
         }
         return 0;
       },
       End::Signalled, SIGXFSZ, "signal 25 at its limit of 1048576 bytes per file"},
      {"a child stopped", stallTime,
       [] {
         ::raise(SIGSTOP);
         return 0;
       },
       End::Stalled, SIGKILL, "killed after 300 ms without using the processor"},
      {"a child asleep", stallTime,
       [] {
         ::sleep(60);
         return 0;
       },
       End::Stalled, SIGKILL, "killed after 300 ms without using the processor"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto started = std::chrono::steady_clock::now();
    const ChildOutcome outcome = runInChild(c.limits, c.work);
    EXPECT_LT(std::chrono::steady_clock::now() - started, qxtest::kPromptly);
    EXPECT_EQ(outcome.end, c.end);
    EXPECT_EQ(outcome.code, c.code);
    EXPECT_EQ(outcome.describe(c.limits), c.description);
  }
  EXPECT_EQ(sink.load(), 0) << "the child's memory is its own";
  EXPECT_LE(std::filesystem::file_size(file), std::uintmax_t{1} << 20);
}

// The processor time a child may use is its own use, not the time it takes:
// a child that waits for longer than all of it (asleep, or left without a
// processor as on a machine busy with other work, here held stopped by the
// caller for that long) runs to its end.
TEST(ChildProcess, AChildSlowInTimeButNotInProcessorTimeRunsToItsEnd) {
  constexpr auto longerThanItsProcessorTime = 1500ms;
  ChildLimits limits = quick();
  limits.processorTime = 1s;
  qxtest::TempFolder folder;
  const std::string pidFile = folder / "pid";
  std::optional<std::chrono::steady_clock::time_point> heldSince;
  bool letGo = false;
  // Once the child has stopped itself, lets it go on after a while.
  const auto holdsTheStoppedChild = [&] {
    const pid_t child = pidIn(pidFile);
    if (child == 0 || letGo) return;
    siginfo_t stopped{};
    if (!heldSince && ::waitid(P_PID, id_t(child), &stopped, WSTOPPED | WNOHANG | WNOWAIT) == 0 &&
        stopped.si_pid == child)
      heldSince = std::chrono::steady_clock::now();
    if (heldSince && std::chrono::steady_clock::now() - *heldSince >= longerThanItsProcessorTime)
      letGo = ::kill(child, SIGCONT) == 0;
  };
  struct Case {
    const char* what;
    std::function<int()> work;
    std::function<void()> whileWaiting;
  };
  const Case cases[] = {
      {"asleep",
       [longerThanItsProcessorTime] {
         std::this_thread::sleep_for(longerThanItsProcessorTime);
         return 0;
       },
       {}},
      {"held stopped",
       [&pidFile] {
         writeOwnPid(pidFile);
         ::raise(SIGSTOP);
         return 0;
       },
       holdsTheStoppedChild},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ChildOutcome outcome = runInChild(limits, c.work, c.whileWaiting);
    EXPECT_TRUE(outcome.succeeded()) << outcome.describe(limits);
  }
  EXPECT_TRUE(letGo);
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

TEST(ChildProcess, MemoryIsBounded) {
  const ChildOutcome allocated = runInChild(quick(), [] {
    std::vector<std::unique_ptr<char[]>> blocks;
    for (int i = 0; i < 64; ++i) {  // 1 GiB in all
      blocks.emplace_back(new char[16 << 20]);
      blocks.back()[0] = 1;
    }
    return 0;
  });
  EXPECT_FALSE(allocated.succeeded()) << allocated.describe(quick());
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
