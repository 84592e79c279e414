#include "platform/os/output_capture.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

extern char** environ;

namespace {

// Collects what the capture hands over; reads it after stop().
struct Collected {
  std::mutex mutex;
  std::string bytes;
  std::size_t largestChunk = 0;

  qxos::OutputCapture::Sink sink() {
    return [this](std::string_view chunk) {
      std::lock_guard lock(mutex);
      bytes += chunk;
      largestChunk = std::max(largestChunk, chunk.size());
    };
  }
};

template <class Condition>
bool eventually(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

ino_t inodeOf(int fd) {
  struct stat status {};
  fstat(fd, &status);
  return status.st_ino;
}

bool writeAll(int fd, const std::string& text) { return write(fd, text.data(), text.size()) == ssize_t(text.size()); }

}  // namespace

TEST(OutputCapture, CollectsStandardOutputAndErrorAndPutsThemBack) {
  const ino_t outBefore = inodeOf(STDOUT_FILENO);
  const ino_t errBefore = inodeOf(STDERR_FILENO);
  Collected collected;
  {
    qxos::OutputCapture capture(collected.sink());
    ASSERT_TRUE(writeAll(STDOUT_FILENO, "out\n"));
    ASSERT_TRUE(writeAll(STDERR_FILENO, "err\n"));
    std::printf("printed line\n");
    const bool lineArrived = eventually([&] {
      std::lock_guard lock(collected.mutex);
      return collected.bytes.ends_with("printed line\n");
    });
    // More than a pipe holds, from another thread: the reader keeps up.
    std::thread([] { writeAll(STDOUT_FILENO, std::string(200000, 'x')); }).join();
    std::printf("unfinished ");
    std::cout << "line";
    capture.stop();
    EXPECT_TRUE(lineArrived) << "a printed line must not wait in the C library's buffer";
  }
  EXPECT_EQ(inodeOf(STDOUT_FILENO), outBefore);
  EXPECT_EQ(inodeOf(STDERR_FILENO), errBefore);
  EXPECT_EQ(collected.bytes.substr(0, 21), "out\nerr\nprinted line\n");
  EXPECT_EQ(collected.bytes.substr(21, 200000), std::string(200000, 'x'));
  EXPECT_EQ(collected.bytes.substr(200021), "unfinished line") << "the streams are flushed at the stop";
  EXPECT_LE(collected.largestChunk, 4096u);
}

TEST(OutputCapture, StopDoesNotWaitForAChildThatHoldsThePipe) {
  Collected collected;
  qxos::OutputCapture capture(collected.sink());
  pid_t child = 0;
  const char* argv[] = {"sleep", "10", nullptr};
  ASSERT_EQ(posix_spawnp(&child, "sleep", nullptr, nullptr, const_cast<char**>(argv), environ), 0);

  const auto start = std::chrono::steady_clock::now();
  capture.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}
