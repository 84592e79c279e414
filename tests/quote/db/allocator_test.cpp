// The database thread: pooling of handles, the one environment per process,
// the periodic routine, the close-all, and requests from many threads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "tests/quote/db/db_test_support.h"
#include "quote/db/DbFlags.h"
#include "quote/db/SharedDB.h"

namespace {

void ignoreLeak([[maybe_unused]] const void* object) {
#if defined(__SANITIZE_ADDRESS__)
  __lsan_ignore_object(object);
#endif
}

// The records of db5.3_dump's output: a line for the key and one for the value each.
int dumpedRecordCount(const std::string& dump) {
  const std::size_t start = dump.find("HEADER=END\n");
  const std::size_t end = dump.find("DATA=END");
  if (start == std::string::npos || end == std::string::npos) return -1;
  const auto lines = std::count(dump.begin() + static_cast<std::ptrdiff_t>(start), dump.begin() + static_cast<std::ptrdiff_t>(end), '\n');
  return static_cast<int>(lines - 1) / 2;
}

using qxtest::DbThreadTest;
using VKN::Util::CAllocator;
using VKN::Util::CAllocatorWindowNotFoundException;
using VKN::Util::CVKNException;
using VKN::Util::Handle;
using VKN::VKNChunk::CClientDBEnv;
using VKN::VKNChunk::CSharedDBMap;
using VKN::VKNChunk::CVKNClientDB;
using VKN::VKNChunk::DbLogging;
namespace DbFlags = VKN::VKNChunk::DbFlags;

class AllocatorTest : public DbThreadTest {
 protected:
  AllocatorTest() : environment_(openEnvironment()) {}

  // A handle opened on `table` of a.db (created when missing).
  std::unique_ptr<CVKNClientDB> openTable(const std::string& table) {
    auto handle = std::make_unique<CVKNClientDB>(environment_->getDbEnv(), true, 0);
    EXPECT_EQ(0, handle->open(nullptr, "a.db", table, DB_BTREE, DbFlags::kSharedDbOpen, 0));
    return handle;
  }

  Handle<CClientDBEnv> environment_;
};

TEST_F(AllocatorTest, ClosedHandleIsReusedByTheNextOpenWithoutANewOpen) {
  auto first = openTable("quotes");
  Db* db = &first->getDb();
  const int registered = registeredCount();
  EXPECT_EQ(0, first->close());
  EXPECT_THROW(first->getDb(), CVKNException) << "a closed handle forgets its database";

  auto second = openTable("quotes");
  EXPECT_EQ(db, &second->getDb());
  EXPECT_EQ(registered, registeredCount());

  // Without a close in between, each open gets a database of its own.
  auto third = openTable("quotes");
  EXPECT_NE(db, &third->getDb());
  EXPECT_EQ(registered + 1, registeredCount());
}

TEST_F(AllocatorTest, CountOfRegistrationsRestartsAfterTheThirtySecond) {
  std::vector<std::unique_ptr<CVKNClientDB>> open;
  for (int i = 0; i < 31; ++i) open.push_back(openTable("t" + std::to_string(i % 3)));
  EXPECT_EQ(31, registeredCount());
  open.push_back(openTable("t0"));
  EXPECT_EQ(1, registeredCount());
  // Releasing takes a handle off the count.
  EXPECT_EQ(1, open.back()->release());
  EXPECT_EQ(0, registeredCount());
}

TEST_F(AllocatorTest, CloseAndReleaseOfUnknownHandles) {
  CVKNClientDB neverOpened(environment_->getDbEnv(), false, 0);
  EXPECT_EQ(-1, neverOpened.close()) << "the pool never saw its file and database";
  EXPECT_EQ(0, neverOpened.release());

  auto handle = openTable("quotes");
  EXPECT_EQ(1, handle->release());
  EXPECT_EQ(0, handle->release());
  EXPECT_THROW(handle->getDb(), CVKNException);
}

TEST_F(AllocatorTest, SecondEnvironmentRequestGetsTheFirstWhateverItsPath) {
  Handle<CClientDBEnv> other = new CClientDBEnv(folder_ / "other");
  EXPECT_EQ(environment_->getDbEnv(), other->getDbEnv());
  EXPECT_FALSE(std::filesystem::exists(folder_ / "other"));
}

TEST_F(AllocatorTest, RequestMadeOnTheDatabaseThreadItselfRunsInline) {
  DbEnv* dbEnv = environment_->getDbEnv();
  const int result = CAllocator::send([dbEnv](CAllocator&) {
    CVKNClientDB inner(dbEnv, false, 0);
    return inner.open(nullptr, "a.db", "inner", DB_BTREE, DbFlags::kSharedDbOpen, 0);
  });
  EXPECT_EQ(0, result);
}

TEST_F(AllocatorTest, ConcurrentOpensAndClosesFromEightThreads) {
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 40; ++i) {
        CVKNClientDB handle(environment_->getDbEnv(), true, 0);
        const std::string table = "t" + std::to_string((t + i) % 4);
        if (handle.open(nullptr, "a.db", table, DB_BTREE, DbFlags::kSharedDbOpen, 0) != 0) {
          ++failures;
          continue;
        }
        qxtest::putRecord(handle.getDb(), nullptr, t * 1000 + i, "x");
        if (handle.close() != 0) ++failures;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(0, failures.load());
  // At most one handle per thread was ever in use at once for each table.
  EXPECT_LE(registeredCount(), 8 * 4);
}

TEST_F(AllocatorTest, PeriodicRoutineWritesStatisticsAndCheckpoints) {
  auto handle = openTable("quotes");
  qxtest::putRecord(handle->getDb(), nullptr, 1, "one");
  DB_TXN_STAT* before = nullptr;
  environment_->getDbEnv()->txn_stat(&before, 0);
  const DB_LSN lastCheckpoint = before->st_last_ckp;
  std::free(before);

  std::filesystem::remove(statFile());
  CAllocator::send([](CAllocator& allocator) { allocator.onSyncTransaction(); });
  EXPECT_GT(std::filesystem::file_size(statFile()), 0u);
  DB_TXN_STAT* after = nullptr;
  environment_->getDbEnv()->txn_stat(&after, 0);
  EXPECT_GT(log_compare(&after->st_last_ckp, &lastCheckpoint), 0);
  std::free(after);
}

TEST_F(AllocatorTest, WithoutLogFolderTheRoutineStillCheckpointsAndRemovesOldLogs) {
  std::filesystem::remove_all(folder_ / "log");
  auto handle = openTable("bulk");
  // A little more than one 20 MiB log file.
  const std::string value(4000, 'v');
  DbTxn* transaction = nullptr;
  environment_->getDbEnv()->txn_begin(nullptr, &transaction, 0);
  for (int i = 0; i < 6000; ++i) qxtest::putRecord(handle->getDb(), transaction, i, value);
  transaction->commit(0);
  ASSERT_TRUE(std::filesystem::exists(envPath() + "/log.0000000002"));

  CAllocator::send([](CAllocator& allocator) { allocator.onTimer(); });
  EXPECT_FALSE(std::filesystem::exists(statFile()));
  EXPECT_FALSE(std::filesystem::exists(envPath() + "/log.0000000001"));
}

TEST_F(AllocatorTest, CloseAllMarksHandlesClosedAndRefusesLaterRequests) {
  auto handle = openTable("quotes");
  auto idle = openTable("idle");
  idle->close();
  EXPECT_EQ(0, handle->beginTransaction(0));
  // The library ends a transaction still open when its environment closes,
  // and its wrapper object can be freed only by an abort or a commit.
  ignoreLeak(handle->getTransaction());
  CAllocator::send([](CAllocator& allocator) { allocator.onCloseAll(); });

  EXPECT_FALSE(handle->isOpen());
  EXPECT_THROW(handle->getDb(), CVKNException);
  EXPECT_THROW(handle->cursor(nullptr, nullptr, 0), CVKNException);
  EXPECT_THROW(handle->commitTransaction(0), CVKNException);
  EXPECT_EQ(-1, handle->close()) << "answered without touching the closed database";

  CVKNClientDB late(environment_->getDbEnv(), true, 0);
  EXPECT_EQ(-1, late.open(nullptr, "a.db", "quotes", DB_BTREE, DbFlags::kSharedDbOpen, 0));
  Handle<CClientDBEnv> lateEnvironment = new CClientDBEnv(envPath());
  EXPECT_EQ(nullptr, lateEnvironment->getDbEnv());
}

TEST_F(AllocatorTest, AfterTheThreadHasEndedRequestsFindNoThread) {
  auto handle = openTable("quotes");
  stopDatabaseThread();
  EXPECT_THROW(handle->close(), CAllocatorWindowNotFoundException);
  EXPECT_THROW(CClientDBEnv{envPath()}, CAllocatorWindowNotFoundException);
  handle.reset();  // the destructor's close finds no thread and says nothing
}

TEST_F(AllocatorTest, CleanShutdownLeavesWhatOutsideToolsAccept) {
  auto handle = openTable("quotes");
  for (int i = 0; i < 100; ++i) qxtest::putRecord(handle->getDb(), nullptr, i, "value");
  handle.reset();
  environment_.reset();
  stopDatabaseThread();

  const std::string env = envPath();
  EXPECT_EQ(0, qxtest::runCommand("db5.3_verify -h " + env + " " + env + "/a.db").exitCode);
  const qxtest::CommandResult stat = qxtest::runCommand("db5.3_stat -e -h " + env);
  EXPECT_EQ(0, stat.exitCode) << stat.output;
  const qxtest::CommandResult dump = qxtest::runCommand("db5.3_dump -h " + env + " -p -s quotes " + env + "/a.db");
  EXPECT_EQ(0, dump.exitCode) << dump.output;
  EXPECT_NE(std::string::npos, dump.output.find("value"));
  EXPECT_EQ(0, qxtest::runCommand("db5.3_recover -h " + env).exitCode);
  for (const auto& entry : std::filesystem::directory_iterator(env)) {
    if (entry.path().filename().string().rfind("log.", 0) == 0) {
      EXPECT_LE(entry.file_size(), 20u * 1024 * 1024);
    }
  }
}

// Watches Berkeley DB's writes and syncs of one database file, and whether
// the file's in-use marker was there at each; the first `failingSyncs` syncs
// of the file fail as on a device error. One at a time, while it lives.
class FileWriteWatch {
 public:
  FileWriteWatch(std::string file, int failingSyncs)
      : file_(std::move(file)), marker_(file_ + ".inuse"), failingSyncs_(failingSyncs) {
    active_ = this;
    db_env_set_func_pwrite(&FileWriteWatch::pwrite);
    db_env_set_func_fsync(&FileWriteWatch::fsync);
  }
  ~FileWriteWatch() {
    db_env_set_func_pwrite(nullptr);
    db_env_set_func_fsync(nullptr);
    active_ = nullptr;
  }
  FileWriteWatch(const FileWriteWatch&) = delete;
  FileWriteWatch& operator=(const FileWriteWatch&) = delete;

  int writes = 0;
  int writesWithoutMarker = 0;
  int failedSyncs = 0;
  // The file was synced while its marker was there, after its last write.
  bool syncedWhileMarked = false;

 private:
  bool watches(int fd) const {
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error) == file_;
  }
  bool marked() const { return std::filesystem::exists(marker_); }

  static ssize_t pwrite(int fd, const void* bytes, size_t size, off_t offset) {
    FileWriteWatch& watch = *active_;
    if (watch.watches(fd)) {
      ++watch.writes;
      if (!watch.marked()) ++watch.writesWithoutMarker;
      watch.syncedWhileMarked = false;
    }
    return ::pwrite(fd, bytes, size, offset);
  }
  static int fsync(int fd) {
    FileWriteWatch& watch = *active_;
    if (!watch.watches(fd)) return ::fsync(fd);
    if (watch.failedSyncs < watch.failingSyncs_) {
      ++watch.failedSyncs;
      errno = EIO;
      return -1;
    }
    const int result = ::fsync(fd);
    if (result == 0 && watch.marked()) watch.syncedWhileMarked = true;
    return result;
  }

  static inline FileWriteWatch* active_ = nullptr;
  const std::string file_;
  const std::string marker_;
  const int failingSyncs_;
};

// A shut-down after a large write: the cache is synced once and every handle
// closes without a sync of its own; when that sync fails, every handle syncs
// its file as it closes. Either way the unlogged file's pages are all on the
// disk before its in-use marker goes (nothing can recover them from a log),
// the close-all meets a cache no checkpoint has written out before it, and
// every committed record is in the files as an outside tool reads them
// without the environment.
class DirtyShutdownTest : public AllocatorTest, public testing::WithParamInterface<int> {
 protected:
  static constexpr std::uint32_t kTables = 200;
  static constexpr int kRecords = 50;

  void writeBothFiles() {
    Handle<CSharedDBMap> logged = new CSharedDBMap("data", "data.qxdb::vantix::DB_BTREE");
    Handle<CSharedDBMap> unlogged = new CSharedDBMap("index", "index.qxdb::xindex::DB_BTREE", DbLogging::Unlogged);
    for (const Handle<CSharedDBMap>& map : {logged, unlogged})
      for (std::uint32_t table = 1; table <= kTables; ++table)
        for (int record = 0; record < kRecords; ++record)
          qxtest::putRecord(map->getById(table, nullptr)->getDb(), nullptr, record, std::string(100, 'v'));
  }

  void expectEveryRecordInTheFiles() {
    EXPECT_FALSE(std::filesystem::exists(envPath() + "/index.qxdb.inuse"));
    for (const char* file : {"data.qxdb", "index.qxdb"}) {
      const std::string path = envPath() + "/" + file;
      const qxtest::CommandResult verified = qxtest::runCommand("db5.3_verify " + path);
      EXPECT_EQ(0, verified.exitCode) << file << ": " << verified.output;
      for (std::uint32_t table : {1u, kTables / 2, kTables}) {
        char name[32];
        std::snprintf(name, sizeof name, "%s%08u", file[0] == 'd' ? "vantix" : "xindex", table);
        const qxtest::CommandResult dump = qxtest::runCommand(std::string("db5.3_dump -s ") + name + " " + path);
        EXPECT_EQ(kRecords, dumpedRecordCount(dump.output)) << file << "[" << name << "]";
      }
    }
  }
};

TEST_P(DirtyShutdownTest, LeavesEveryCommittedRecordInTheFiles) {
  const int failingSyncs = GetParam();
  writeBothFiles();
  environment_.reset();
  std::string output;
  {
    FileWriteWatch watch(envPath() + "/index.qxdb", failingSyncs);
    testing::internal::CaptureStdout();
    CAllocator::send([](CAllocator& allocator) { allocator.onCloseAll(); });
    output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(failingSyncs, watch.failedSyncs);
    EXPECT_GT(watch.writes, 0);
    EXPECT_EQ(0, watch.writesWithoutMarker) << "pages written after the marker went";
    EXPECT_TRUE(watch.syncedWhileMarked) << "the file's last pages were not synced before the marker went";
  }
  if (failingSyncs == 0) {
    EXPECT_EQ(std::string::npos, output.find("error")) << output;
  } else {
    EXPECT_NE(std::string::npos, output.find("error occured when writing the database cache out")) << output;
    EXPECT_EQ(std::string::npos, output.find("error occured when finalize")) << output;
  }
  stopDatabaseThread();
  expectEveryRecordInTheFiles();
}

// 0: the one sync of the cache succeeds; 1: it fails.
INSTANTIATE_TEST_SUITE_P(CacheSync, DirtyShutdownTest, testing::Values(0, 1));

TEST_F(AllocatorTest, CloseAllWithLsnResetLetsTheFileMoveToAnotherEnvironment) {
  environment_.reset();
  startDatabaseThread(/*resetLsn=*/true);
  environment_ = openEnvironment();
  auto first = openTable("quotes");
  auto second = openTable("quotes");
  qxtest::putRecord(first->getDb(), nullptr, 7, "seven");

  testing::internal::CaptureStdout();
  stopDatabaseThread();
  const std::string output = testing::internal::GetCapturedStdout();
  std::size_t resets = 0;
  for (std::size_t at = output.find("lsn_reset: a.db\n"); at != std::string::npos;
       at = output.find("lsn_reset: a.db\n", at + 1)) {
    ++resets;
  }
  EXPECT_EQ(1u, resets) << output;
  first.reset();
  second.reset();
  environment_.reset();

  // The file moves into a fresh environment and is written there.
  std::filesystem::create_directories(folder_ / "moved");
  std::filesystem::copy_file(envPath() + "/a.db", folder_ / "moved/a.db");
  DbEnv moved(0);
  moved.open((folder_ / "moved").c_str(), DbFlags::kEnvOpenDefault | DbFlags::kEnvRecover, 0);
  {
    Db db(&moved, 0);
    db.open(nullptr, "a.db", "quotes", DB_BTREE, DB_THREAD | DB_AUTO_COMMIT, 0);
    EXPECT_EQ("seven", qxtest::getRecord(db, 7).value_or(""));
    qxtest::putRecord(db, nullptr, 8, "eight");
    db.close(0);
  }
  moved.txn_checkpoint(0, 0, DB_FORCE);
  moved.close(0);
}

}  // namespace
