// The environment: its configuration, the process record, refusal of a second
// process, the recovery ladder, region-file clearing and the shared
// environment.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "tests/quote/db/db_test_support.h"
#include "quote/db/DbFlags.h"
#include "quote/db/LoadTimeConstants.h"

namespace {

using qxtest::DbThreadTest;
using VKN::Util::CAllocator;
using VKN::Util::CDatabaseEnvironmentCannotBeCreateException;
using VKN::Util::CDatabaseOpennedByOtherProcessException;
using VKN::Util::CSharedString;
using VKN::Util::CVKNException;
using VKN::Util::Handle;
using VKN::VKNChunk::CClientDBEnv;
using VKN::VKNChunk::CSharedClientDbEnv;
using VKN::VKNChunk::removeRegionFiles;
namespace DbFlags = VKN::VKNChunk::DbFlags;
namespace fs = std::filesystem;

// Runs the environment open of `environment` for `path` on the database
// thread, as the thread's own request does, and answers what it raised.
template <class Exception>
std::string openFailure(CClientDBEnv& environment, const std::string& path) {
  // The lambda returns 0 because send expects a result. Only the named exception type is caught
  // here; any other one leaves this helper and fails the calling test.
  try {
    CAllocator::send([&](CAllocator&) {
      environment.openEnvironment(path);
      return 0;
    });
  } catch (const Exception& e) {
    return e.what();
  }
  // If the open succeeds, this answer makes the caller's comparison with an expected message fail
  // visibly.
  return "nothing raised";
}

using ClientDBEnvTest = DbThreadTest;

TEST_F(ClientDBEnvTest, OpensWithTheModulesConfigurationAndRecordsItForTheProcess) {
  Handle<CClientDBEnv> environment = openEnvironment();
  DbEnv* dbEnv = environment->getDbEnv();
  ASSERT_NE(nullptr, dbEnv);
  EXPECT_TRUE(environment->isOpened());

  // The flags are masked because the library may set bits of its own; only the module's bits must
  // all be present.
  std::uint32_t flags = 0;
  dbEnv->get_open_flags(&flags);
  EXPECT_EQ(DbFlags::kEnvOpenDefault, flags & DbFlags::kEnvOpenDefault);
  dbEnv->get_flags(&flags);
  EXPECT_EQ(DbFlags::kEnvBehaviour, flags & DbFlags::kEnvBehaviour);
  std::uint32_t value = 0;
  dbEnv->get_lk_max_locks(&value);
  EXPECT_EQ(30720u, value);
  dbEnv->get_lk_max_objects(&value);
  EXPECT_EQ(30720u, value);
  dbEnv->get_lk_max_lockers(&value);
  EXPECT_EQ(61440u, value);
  dbEnv->get_lg_bsize(&value);
  EXPECT_EQ(10u * 1024 * 1024, value);
  dbEnv->get_lg_max(&value);
  EXPECT_EQ(20u * 1024 * 1024, value);
  std::uint32_t gigabytes = 0, bytes = 0;
  int count = 0;
  dbEnv->get_cachesize(&gigabytes, &bytes, &count);
  EXPECT_EQ(0u, gigabytes);
  EXPECT_GE(bytes, 10485760u) << "10 MiB; the library adds its overhead";
  EXPECT_EQ(1, count);

  // fromProcess looks the environment up by process id, so a neighbouring id finds nothing.
  EXPECT_TRUE(fs::exists(envPath() + "/" + CClientDBEnv::kLockFileName));
  EXPECT_EQ(environment.get(), CClientDBEnv::fromProcess(::getpid()).get());
  EXPECT_EQ(nullptr, CClientDBEnv::fromProcess(::getpid() + 1).get());
}

// The dbcachesize the start-up publishes (bytes) sizes the cache; a value
// below a mebibyte, such as the host's default "10240", leaves the default.
TEST_F(ClientDBEnvTest, PublishedCacheSizeSizesTheCache) {
  struct Case {
    std::int32_t published;
    std::uint32_t expected;
  };
  // With 64 << 20 published, the cache is exactly 67108864 bytes plus the library's overhead. With
  // 10240, which is below a mebibyte, configuredCacheSize falls back to kCacheSize.
  for (const Case& c : {Case{64 << 20, 64u << 20}, Case{10240, CClientDBEnv::kCacheSize}}) {
    SCOPED_TRACE(c.published);
    // The thread is restarted for each case because it keeps the environment open. Without a
    // restart, the second case would reuse the first case's cache.
    startDatabaseThread();
    // The published size exists only while this section lives, which is for this pass of the loop.
    const Handle<VKN::Util::CInternalSharedMemory> section(
        new VKN::Util::CInternalSharedMemory(VKN::VKNChunk::kDbCacheSizeName, sizeof c.published, &c.published));
    EXPECT_EQ(c.expected, CClientDBEnv::configuredCacheSize());
    Handle<CClientDBEnv> environment = openEnvironment();
    std::uint32_t gigabytes = 0, bytes = 0;
    int count = 0;
    environment->getDbEnv()->get_cachesize(&gigabytes, &bytes, &count);
    EXPECT_GE(bytes, c.expected);
    // For 64 MiB, the reported size must stay below 96 MiB.
    EXPECT_LT(bytes, c.expected + c.expected / 2) << "the library adds its overhead, no more";
  }
}

TEST_F(ClientDBEnvTest, ProcessRecordEndsWithItsObjectAndALaterObjectWritesItAgain) {
  Handle<CClientDBEnv> first = openEnvironment();
  DbEnv* dbEnv = first->getDbEnv();
  // Resetting the object drops the process record even though the DbEnv itself stays open on the
  // database thread.
  first.reset();
  EXPECT_EQ(nullptr, CClientDBEnv::fromProcess(::getpid()).get());

  Handle<CClientDBEnv> later = openEnvironment();
  EXPECT_EQ(dbEnv, later->getDbEnv()) << "the thread keeps the environment open";
  EXPECT_EQ(later.get(), CClientDBEnv::fromProcess(::getpid()).get());
}

TEST_F(ClientDBEnvTest, MissingParentFolderIsReportedAndAnExistingFolderIsFine) {
  const std::string missing = folder_ / "no/such/env";
  testing::internal::CaptureStdout();
  // A missing parent folder does not throw from the constructor. It prints an error and leaves
  // getDbEnv null, and the exception only shows when the open is run again through openFailure.
  Handle<CClientDBEnv> environment = new CClientDBEnv(missing);
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("OnInitEnvironment Error"));
  EXPECT_EQ(nullptr, environment->getDbEnv());
  EXPECT_EQ("Database Environment path cannot be created.(" + missing + ")(No such file or directory)",
            openFailure<CDatabaseEnvironmentCannotBeCreateException>(*environment, missing));

  // Creating the folder is enough for the next open to succeed.
  fs::create_directories(envPath());
  EXPECT_NE(nullptr, openEnvironment()->getDbEnv());
}

TEST_F(ClientDBEnvTest, SecondProcessOnTheSameEnvironmentIsRefused) {
  int toChild[2];
  int fromChild[2];
  // toChild becomes the child's standard input and fromChild its standard output.
  ASSERT_EQ(0, ::pipe(toChild));
  ASSERT_EQ(0, ::pipe(fromChild));
  const pid_t child = ::fork();
  ASSERT_NE(-1, child);
  if (child == 0) {
    // Runs this suite's helper in a fresh process: it opens the environment,
    // reports, and holds it until its input closes.
    ::dup2(toChild[0], 0);
    ::dup2(fromChild[1], 1);
    ::close(toChild[1]);
    ::close(fromChild[0]);
    ::setenv("QX_DBTEST_HOLD_ENV", envPath().c_str(), 1);
    ::execl("/proc/self/exe", "holder", "--gtest_filter=EnvironmentHolder.HoldsUntilInputCloses",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(toChild[0]);
  ::close(fromChild[1]);
  std::string output;
  char c = 0;
  // Reads one byte at a time until the marker arrives. If the child dies first, read returns 0 and
  // the assertion below shows whatever did arrive.
  while (output.find("holding\n") == std::string::npos && ::read(fromChild[0], &c, 1) == 1) {
    output += c;
  }
  ASSERT_NE(std::string::npos, output.find("holding\n")) << output;

  // The child still holds the environment, so this process is refused, and the message names the
  // child's process id.
  Handle<CClientDBEnv> environment = openEnvironment();
  EXPECT_EQ(nullptr, environment->getDbEnv());
  EXPECT_EQ("Some other process(" + std::to_string(child) + ") openned the DB.",
            openFailure<CDatabaseOpennedByOtherProcessException>(*environment, envPath()));

  ::close(toChild[1]);
  // Closing the write end of toChild gives the child end-of-file, which lets it exit with status
  // 0.
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(fromChild[0]);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  // Once the other process has gone, the environment opens (with recovery).
  startDatabaseThread();
  EXPECT_NE(nullptr, openEnvironment()->getDbEnv());
}

TEST_F(ClientDBEnvTest, FailedNormalRecoveryIsFollowedByOneCatastrophicRecovery) {
  Handle<CClientDBEnv> environment = openEnvironment();
  environment.reset();
  // Restarting the thread drops the environment it kept open, so the next open has to run recovery
  // over the damaged logs.
  startDatabaseThread();
  // Damage every log file: neither recovery can read them.
  for (const auto& entry : fs::directory_iterator(envPath())) {
    if (entry.path().filename().string().rfind("log.", 0) == 0) {
      // Overwriting every log file leaves nothing that either normal or catastrophic recovery can
      // read.
      qxtest::writeFile(entry.path().string(), std::string(8192, '\x5a'));
    }
  }
  testing::internal::CaptureStdout();
  environment = openEnvironment();
  const std::string output = testing::internal::GetCapturedStdout();
  EXPECT_EQ(nullptr, environment->getDbEnv());
  const std::size_t fatal = output.find(" 设置 DB_RECOVER_FATAL ");
  ASSERT_NE(std::string::npos, fatal) << output;
  // The DB_RECOVER_FATAL message must appear exactly once, so there is one catastrophic attempt
  // and no loop. The two error lines after it show that the second failure ends the attempt.
  EXPECT_EQ(std::string::npos, output.find(" 设置 DB_RECOVER_FATAL ", fatal + 1));
  EXPECT_NE(std::string::npos, output.find("CClientDBEnv:", fatal)) << "the second failure ends it";
  EXPECT_NE(std::string::npos, output.find("OnInitEnvironment Error", fatal));

  const std::string raised = openFailure<CVKNException>(*environment, envPath());
  // The raised text begins with "CClientDBEnv:" and ends with a newline.
  EXPECT_EQ(0u, raised.rfind("CClientDBEnv:", 0)) << raised;
  EXPECT_EQ('\n', raised.back());
}

TEST(RegionFiles, OnlyRegionFilesAreRemoved) {
  qxtest::TempFolder folder;
  for (const char* name :
       {"__db.001", "__db.002", "__db.register", "a.db", "qx21.qxdb", "log.0000000001", "notes.txt", "x__db.001"}) {
    qxtest::writeFile(folder / name, "data");
  }
  fs::create_directory(folder / "__db.folder");
  qxtest::writeFile(folder / "outside", "keep");
  fs::create_symlink(folder / "outside", folder / "__db.link");

  // Only regular files whose names start with "__db." count, which gives 3. "x__db.001" is kept
  // because the prefix is not at its start, and the "__db." directory and symlink are kept, along
  // with the symlink's target.
  EXPECT_EQ(3, removeRegionFiles(folder.path()));
  for (const char* gone : {"__db.001", "__db.002", "__db.register"}) {
    EXPECT_FALSE(fs::exists(folder / gone)) << gone;
  }
  for (const char* kept :
       {"a.db", "qx21.qxdb", "log.0000000001", "notes.txt", "x__db.001", "__db.folder", "outside", "__db.link"}) {
    EXPECT_TRUE(fs::exists(folder / kept)) << kept;
  }
}

using SharedClientDbEnvTest = DbThreadTest;

TEST_F(SharedClientDbEnvTest, EveryCopyInTheProcessSharesOneEnvironment) {
  Handle<CSharedClientDbEnv> first = new CSharedClientDbEnv();
  Handle<CSharedClientDbEnv> second = new CSharedClientDbEnv();
  ASSERT_NE(nullptr, first->getEnvironment()->getDbEnv());
  EXPECT_EQ(first->getEnvironment().get(), second->getEnvironment().get());
  // The shared environment opens at the path the fixture publishes.
  EXPECT_EQ(envPath(), first->getEnvironment()->getPath());

  Handle<CClientDBEnv> environment = first->getEnvironment();
  second.reset();
  // first still holds the shared environment, so after second goes a new copy gets the same
  // object.
  Handle<CSharedClientDbEnv> third = new CSharedClientDbEnv();
  EXPECT_EQ(environment.get(), third->getEnvironment().get());
}

TEST(SharedClientDbEnvWithoutPath, EmptyPublishedPathLeavesTheEnvironmentEmpty) {
  Handle<CSharedString> published = new CSharedString(CSharedClientDbEnv::kEnvPathName, "");
  // The host's statistics path lies in a folder that does not exist.
  VKN::Util::CAllocatorHost host(false, "/nonexistent/stat.log");
  Handle<CSharedClientDbEnv> shared = new CSharedClientDbEnv();
  // An empty published path gives a null environment handle, and calling through it throws
  // CVKNException.
  EXPECT_EQ(nullptr, shared->getEnvironment().get());
  EXPECT_THROW(shared->getEnvironment()->getDbEnv(), CVKNException);
}

// Helper run in a child process by SecondProcessOnTheSameEnvironmentIsRefused.
TEST(EnvironmentHolder, HoldsUntilInputCloses) {
  const char* path = std::getenv("QX_DBTEST_HOLD_ENV");
  // Only the fork in SecondProcessOnTheSameEnvironmentIsRefused sets this variable, so in a normal
  // run the test is skipped.
  if (!path) GTEST_SKIP() << "runs only as the helper process of another test";
  // The child process hosts its own database thread, which the environment open needs.
  VKN::Util::CAllocatorHost host(false, "/nonexistent/stat.log");
  Handle<CClientDBEnv> environment = new CClientDBEnv(path);
  ASSERT_NE(nullptr, environment->getDbEnv());
  std::printf("holding\n");
  // Flushing makes "holding" reach the parent through the pipe before this process blocks.
  std::fflush(stdout);
  char c;
  // Blocks until the parent closes the pipe, which gives end-of-file. The environment stays open
  // until then.
  while (::read(0, &c, 1) > 0) {}
}

}  // namespace
