/*
 * Tests the single-instance lock file. tryLock returns an empty holder when someone else has the
 * lock; otherwise it writes the owner's pid and a newline into the file. An optional pointer
 * receives the current holder's pid. The lock frees when the holder object is released or its
 * process dies, and a symbolic link at the path is refused with OsError.
 */
#include "platform/os/lock_file.h"

#include "platform/os/error.h"
#include "tests/fakes/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <filesystem>

using qxos::LockFile;
using qxtest::readFile;
using qxtest::TempFolder;

TEST(LockFile, ExcludesASecondHolderInTheSameProcess) {
  TempFolder root;
  const std::string path = root / "qx50.lock";
  auto first = LockFile::tryLock(path);
  ASSERT_TRUE(first);
  EXPECT_EQ(readFile(path), std::to_string(getpid()) + "\n");

  pid_t holder = -1;
  // A second attempt from the same process fails, so the lock excludes holders within one process
  // and not only between processes.
  EXPECT_FALSE(LockFile::tryLock(path, &holder));
  EXPECT_EQ(holder, getpid());

  first.reset();
  EXPECT_TRUE(LockFile::tryLock(path)) << "releasing must free the lock";
}

TEST(LockFile, AnotherProcessHoldsItUntilItDies) {
  TempFolder root;
  const std::string path = root / "qx50.lock";
  int ready[2];
  // The pipe lets the parent wait until the child actually holds the lock, instead of racing it.
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const auto lock = LockFile::tryLock(path);
    if (lock && write(ready[1], "L", 1) == 1) pause();  // holds the lock until killed
    _exit(1);
  }
  close(ready[1]);
  char signal = 0;
  ASSERT_EQ(read(ready[0], &signal, 1), 1) << "the child could not take the lock";
  close(ready[0]);

  pid_t holder = -1;
  EXPECT_FALSE(LockFile::tryLock(path, &holder));
  EXPECT_EQ(holder, child);

  kill(child, SIGKILL);
  // Reaping makes sure the child is gone, not merely signalled, before the lock is tried again.
  waitpid(child, nullptr, 0);
  EXPECT_TRUE(LockFile::tryLock(path)) << "a dead holder must not block the next start";
}

TEST(LockFile, RefusesASymbolicLink) {
  TempFolder root;
  qxtest::writeFile(root / "victim", "keep");
  std::filesystem::create_symlink(root / "victim", root / "qx50.lock");
  EXPECT_THROW(LockFile::tryLock(root / "qx50.lock"), qxos::OsError);
  EXPECT_EQ(readFile(root / "victim"), "keep");
}
