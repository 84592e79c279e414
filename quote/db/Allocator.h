// The database thread: every Berkeley DB database handle and the environment
// of the process are opened, closed and released on it.
//
// Other threads reach the thread synchronously through CAllocator::send,
// which finds the process's allocator through its per-process record. The
// allocator pools open database handles by file and database name (a handle
// closed by one user is handed to the next open of the same database), runs
// the statistics and checkpoint routine every 180 seconds, and closes every
// handle and the environment when the module shuts down. Reads, writes,
// cursors and transactions do not go through the thread.
#pragma once

#include <db_cxx.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

#include "platform/os/lock_file.h"
#include "platform/os/message_thread.h"
#include "quote/db/AtlModuleWrapper.h"
#include "quote/pub/Handle.h"
#include "quote/pub/NamedObjects.h"

namespace VKN::VKNChunk {
class CClientDBEnv;
class CVKNClientDB;
}  // namespace VKN::VKNChunk

namespace VKN::Util {

// One open Berkeley DB database of the pool. The pool and every handle that
// uses it share the entry; once the database thread has closed the database
// (release or close-all) the entry is marked closed and db() raises
// CVKNException instead of handing out a freed object.
class CDatabaseEntry {
 public:
  // Set once the database thread has closed the environment.
  using EnvironmentClosedFlag = std::shared_ptr<const std::atomic<bool>>;

  CDatabaseEntry(std::string fileName, std::string databaseName, std::unique_ptr<Db> db,
                 EnvironmentClosedFlag environmentClosed);
  ~CDatabaseEntry();
  CDatabaseEntry(const CDatabaseEntry&) = delete;
  CDatabaseEntry& operator=(const CDatabaseEntry&) = delete;

  const std::string& fileName() const { return fileName_; }
  const std::string& databaseName() const { return databaseName_; }
  bool isClosed() const { return closed_.load(std::memory_order_acquire); }
  // Transactions begun in the environment end with it.
  const EnvironmentClosedFlag& environmentClosed() const { return environmentClosed_; }
  // The open database; raises CVKNException once it is closed.
  Db& db() const;
  // How a close treats the database's pages in the cache: written to the file
  // and synced first (a database closed on its own), left to one sync of the
  // whole cache made beforehand (every database at shut-down), or left in the
  // cache for the next checkpoint (a table closed while other tables of its
  // file stay open; the log covers what it changed).
  enum class PageSync { First, DoneBefore, Later };
  // Closes the database and marks the entry closed. The Db object is gone
  // afterwards even when sync or close raised.
  void closeDatabase(PageSync pageSync = PageSync::First);

  // Touched only on the database thread.
  bool idle = false;

 private:
  const std::string fileName_;
  const std::string databaseName_;
  std::unique_ptr<Db> db_;
  std::atomic<bool> closed_{false};
  const EnvironmentClosedFlag environmentClosed_;
};

using DatabaseEntryRef = std::shared_ptr<CDatabaseEntry>;

// What an open request answers: 0 opened or reused (entry set), -2 the file
// or database does not exist, -1 failure, else Berkeley DB's return value.
struct OpenDatabaseResult {
  int result = -1;
  DatabaseEntryRef entry;
};

class CAllocator {
 public:
  // Runs on the database thread: publishes this allocator in the per-process
  // record unless another allocator of the process was there first.
  CAllocator(qxos::MessageThread& thread, bool resetLsn, std::string statFile);
  ~CAllocator();
  CAllocator(const CAllocator&) = delete;
  CAllocator& operator=(const CAllocator&) = delete;

  // Runs `request` (a callable taking CAllocator&) on the database thread of
  // the process and answers its result. Raises
  // CAllocatorWindowNotFoundException (empty message) when the process has
  // no database thread.
  template <class Request>
  static auto send(Request&& request);

  // The requests; each runs on the database thread.
  OpenDatabaseResult onOpenDatabase(VKNChunk::CVKNClientDB& handle, DbTxn* transaction, const std::string& fileName,
                                    const std::string& databaseName, DBTYPE type, std::uint32_t flags, int mode);
  int onCloseDatabase(const DatabaseEntryRef& entry, const std::string& fileName, const std::string& databaseName);
  int onReleaseDatabase(const DatabaseEntryRef& entry,
                        CDatabaseEntry::PageSync pageSync = CDatabaseEntry::PageSync::First);
  // Closes the database of `entry` for good and removes it from its file →
  // false, with nothing removed, when another handle of the process has it
  // open or Berkeley DB did not remove it.
  bool onRemoveDatabase(const DatabaseEntryRef& entry);
  // Opens the process's one environment for `environment` (a later request,
  // whatever its path, gets the first environment); null on failure.
  DbEnv* onInitEnvironment(VKNChunk::CClientDBEnv& environment, const std::string& path);
  // Prints a line, then runs the periodic routine at once.
  void onSyncTransaction();
  // Statistics file, checkpoint, deadlock detection and log removal.
  void onTimer();
  // Closes every database and environment; later requests are refused. The
  // cache is written out and synced once, then every database closes without
  // a sync of its own (a sync per close walks every open handle: minutes
  // for thousands of tables after a large write). The marker of an unlogged
  // file goes when the sync succeeded and every handle of the file closed.
  // Answers the number of databases it closed.
  std::size_t onCloseAll();
  // Before the first database of an unlogged file (SharedDB.h) is opened in
  // the process: a marker "<file>.inuse" left beside it says that the process
  // that used it last ended without closing it, so the file may lack pages
  // that its other pages (the descriptors of the values) count on. Such a
  // file is removed, and the log says why; its contents are computed again.
  // Then the marker is written (and flushed to disk) for this process.
  void onUseUnloggedFile(const std::string& fileName);

  // Handles registered since the last purge, less those released since.
  int registeredCount() const { return registeredCount_; }

  static constexpr auto kTimerPeriod = std::chrono::milliseconds(180000);
  // A registration purges the idle handles of its key when more than this
  // many handles were registered since the last purge.
  static constexpr int kPurgeThreshold = 30;

 private:
  struct Environment {
    std::optional<qxos::LockFile> folderLock;  // released after the environment closed
    std::unique_ptr<DbEnv> dbEnv;
  };
  using PoolList = std::list<DatabaseEntryRef>;

  static CAllocator& find(Handle<CInternalSharedMemory>& record);
  qxos::MessageThread& thread() { return thread_; }
  void registerHandle(const std::string& key, const DatabaseEntryRef& entry);
  void purgeIdle(PoolList& list);
  // Closes the handles of a database file when none of them is in use, so
  // that the file can be made again → false (nothing closed) otherwise.
  bool closeIdleHandlesOf(const std::string& fileName);
  void printStatistics(DbEnv& dbEnv);
  // Writes every dirty page of the cache to its file and syncs the files →
  // false (logged) when that failed.
  bool syncCache();
  void closeEnvironments(const std::set<std::string>& files);
  void removeUnclosedFile(DbEnv& dbEnv, const std::string& fileName, const std::string& path);

  qxos::MessageThread& thread_;
  Handle<CInternalSharedMemory> windowRecord_;
  std::unordered_map<std::string, PoolList> pool_;
  std::unordered_map<const CDatabaseEntry*, DatabaseEntryRef> handleIndex_;
  std::map<std::string, Environment> environments_;
  std::map<std::string, std::string> unloggedMarkers_;  // file name -> its marker
  int registeredCount_ = 0;
  const bool resetLsn_;
  const std::string statFile_;
  bool closed_ = false;
  const std::shared_ptr<std::atomic<bool>> environmentClosed_ = std::make_shared<std::atomic<bool>>(false);
};

// Owns the database thread. Made once by the module's start-up before the
// environment is opened; its destruction (the module's teardown) runs the
// periodic routine, closes every handle and the environment, and ends the
// thread. Requests made afterwards raise CAllocatorWindowNotFoundException.
class CAllocatorHost {
 public:
  // `statFile` is where the periodic routine writes the environment
  // statistics; by default "log/stat.log" in the program folder.
  explicit CAllocatorHost(bool resetLsn, std::string statFile = defaultStatFile());
  ~CAllocatorHost();
  CAllocatorHost(const CAllocatorHost&) = delete;
  CAllocatorHost& operator=(const CAllocatorHost&) = delete;

  static std::string defaultStatFile();

 private:
  CSharedAtlModuleWrapper wrapper_;
  qxos::MessageThread thread_;
  std::unique_ptr<CAllocator> allocator_;
};

template <class Request>
auto CAllocator::send(Request&& request) {
  Handle<CInternalSharedMemory> record;
  CAllocator& allocator = find(record);
  try {
    return allocator.thread().call([&] { return request(allocator); });
  } catch (const qxos::MessageThreadClosed&) {
    VKN_THROW(CAllocatorWindowNotFoundException);
  }
}

}  // namespace VKN::Util
