#include "platform/os/child_process.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/os/error.h"

// Present when the build uses a sanitizer: the child must not run the
// caller's death callbacks (a fuzzer's, which would report the caller).
extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

namespace qxos {

namespace {

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGXCPU, SIGXFSZ};

// The address space the process has now, from /proc/self/statm.
std::uint64_t currentAddressSpace() {
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  unsigned long pages = 0;
  if (statm) {
    if (std::fscanf(statm, "%lu", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  return std::uint64_t{pages} * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

void setLimit(int resource, std::uint64_t value) {
  const rlimit limit{static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
  ::setrlimit(resource, &limit);
}

void closeInheritedDescriptors() {
#ifdef SYS_close_range
  if (::syscall(SYS_close_range, 3U, ~0U, 0U) == 0) return;
#endif
  for (int fd = 3; fd < 4096; ++fd) ::close(fd);
}

[[noreturn]] void runChild(const ChildLimits& limits, std::uint64_t inherited, const std::function<int()>& work) {
  if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(nullptr);
  for (int signal : kCrashSignals) ::signal(signal, SIG_DFL);
  closeInheritedDescriptors();
  setLimit(RLIMIT_CORE, 0);
  setLimit(RLIMIT_AS, inherited + limits.memory);
  setLimit(RLIMIT_FSIZE, limits.fileSize);
  // SIGXCPU at the limit; SIGKILL a second later should the work hold that
  // signal back.
  const auto seconds = static_cast<rlim_t>(limits.processorTime.count());
  const rlimit processorTime{seconds, seconds + 1};
  ::setrlimit(RLIMIT_CPU, &processorTime);
  int result = 255;
  try {
    result = work();
  } catch (...) {
    result = 255;
  }
  ::_exit(result & 0xFF);
}

void killAndReap(pid_t child) {
  ::kill(child, SIGKILL);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
}

ChildOutcome outcomeOf(int status) {
  if (WIFEXITED(status)) return {ChildOutcome::End::Exited, WEXITSTATUS(status)};
  return {ChildOutcome::End::Signalled, WIFSIGNALED(status) ? WTERMSIG(status) : 0};
}

// The processor time the child has used so far. The child is not awaited
// yet, so its clock can be read even after its end.
std::chrono::nanoseconds processorTimeUsed(clockid_t childsClock) {
  timespec used{};
  if (::clock_gettime(childsClock, &used) != 0) return {};
  return std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
}

}  // namespace

std::string ChildOutcome::describe(const ChildLimits& limits) const {
  switch (end) {
    case End::Exited:
      return "exit code " + std::to_string(code);
    case End::Signalled: {
      const std::string signal = "signal " + std::to_string(code);
      if (code == SIGXCPU)
        return signal + " at its limit of " + std::to_string(limits.processorTime.count()) + " s of processor time";
      if (code == SIGXFSZ) return signal + " at its limit of " + std::to_string(limits.fileSize) + " bytes per file";
      return signal + " (" + ::strsignal(code) + ")";
    }
    case End::Stalled:
      return "killed after " + std::to_string(limits.stallTime.count()) + " ms without using the processor";
  }
  return {};
}

ChildOutcome runInChild(const ChildLimits& limits, const std::function<int()>& work,
                        const std::function<void()>& whileWaiting) {
  const std::uint64_t inherited = currentAddressSpace();
  std::fflush(nullptr);  // nothing buffered is written twice
  const pid_t child = ::fork();
  if (child < 0) throwErrno("fork for a child process");
  if (child == 0) runChild(limits, inherited, work);

  clockid_t childsClock{};
  if (const int error = ::clock_getcpuclockid(child, &childsClock); error != 0) {
    killAndReap(child);
    errno = error;
    throwErrno("read the processor time of child process " + std::to_string(child));
  }
  // The child's processor time is its own: the time it waits for a
  // processor, however long on a busy machine, counts nowhere. Only a child
  // that uses none at all for stallTime (stopped, asleep, blocked) is ended
  // here; the one that uses too much the kernel ends.
  auto usedBefore = processorTimeUsed(childsClock);
  auto lastUse = std::chrono::steady_clock::now();
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    int status = 0;
    const pid_t ended = ::waitpid(child, &status, WNOHANG);
    if (ended == child) return outcomeOf(status);
    if (ended < 0 && errno != EINTR) throwErrno("wait for child process " + std::to_string(child));
    const auto now = std::chrono::steady_clock::now();
    if (const auto used = processorTimeUsed(childsClock); used != usedBefore) {
      usedBefore = used;
      lastUse = now;
    } else if (now - lastUse >= limits.stallTime) {
      killAndReap(child);
      return {ChildOutcome::End::Stalled, SIGKILL};
    }
    if (whileWaiting) {
      try {
        whileWaiting();
      } catch (...) {
        killAndReap(child);
        throw;
      }
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
}

}  // namespace qxos
