/*
 * Pools one process's database handles on a dedicated message thread. CAllocatorHost builds the
 * CAllocator on that thread, and on destruction syncs and closes everything there before stopping
 * it. The allocator publishes its address in a named shared-memory record so that senders can find
 * it. It opens a single environment on the first request and starts a periodic maintenance timer.
 * It hands out CDatabaseEntry objects from a pool keyed by file and database name, reusing idle
 * entries before opening new ones. Entries become idle on close, are purged in bulk past a
 * registration threshold, and are closed for real on release, removal or the close-all; after the
 * close-all the allocator refuses new work.
 */
#include "quote/db/Allocator.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "platform/os/error.h"
#include "platform/os/files.h"
#include "platform/os/paths.h"
#include "quote/db/ClientDBEnv.h"
#include "quote/db/DbFlags.h"
#include "quote/db/VKNClientDB.h"
#include "quote/pub/Diagnostics.h"

namespace VKN::Util {

namespace DbFlags = VKNChunk::DbFlags;

namespace {

// Per-process record through which senders find the allocator.
constexpr const char* kWindowRecordName = "3C66A772-2AE0-4fd6-913F-86ECCCF33C2A";
// Beside an unlogged file while a process uses it.
constexpr const char* kInUseMarkerSuffix = ".inuse";

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// The newline separator keeps file "a" with database "bc" apart from file "ab" with database "c".
std::string poolKey(const std::string& fileName, const std::string& databaseName) {
  return fileName + "\n" + databaseName;
}

// Removes the log files no longer needed for recovery.
void removeOldLogs(DbEnv& dbEnv) {
  char** unused = nullptr;  // never filled when removing
  dbEnv.log_archive(&unused, DbFlags::kLogArchiveRemove);
  std::free(unused);
}

}  // namespace

// ---------------------------------------------------------------------------
// CDatabaseEntry

CDatabaseEntry::CDatabaseEntry(std::string fileName, std::string databaseName, std::unique_ptr<Db> db,
                               EnvironmentClosedFlag environmentClosed)
    : fileName_(std::move(fileName)),
      databaseName_(std::move(databaseName)),
      db_(std::move(db)),
      environmentClosed_(std::move(environmentClosed)) {}

CDatabaseEntry::~CDatabaseEntry() = default;

// Once isClosed reports true, this throws rather than hand out a handle that is gone.
Db& CDatabaseEntry::db() const {
  if (isClosed()) {
    VKN_THROW(CVKNException, "database %s[%s] was closed by the database thread", fileName_.c_str(),
              databaseName_.c_str());
  }
  return *db_;
}

void CDatabaseEntry::closeDatabase(PageSync pageSync) {
  // The flag is set before the handle is taken, so db() callers see the entry as closed from here
  // on.
  closed_.store(true, std::memory_order_release);
  // Moving the handle out makes a second close a no-op. The handle is destroyed when this function
  // returns, even if sync or close throws.
  std::unique_ptr<Db> db = std::move(db_);
  if (!db) return;
  std::exception_ptr failure;
  // Close is tried even when sync throws, and the first failure is rethrown only after both steps.
  // The flag kCloseNoSync is used when the pages were already written out.
  if (pageSync == PageSync::First) {
    try {
      db->sync(0);
    } catch (...) {
      failure = std::current_exception();
    }
  }
  try {
    db->close(pageSync == PageSync::First ? 0 : DbFlags::kCloseNoSync);
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  if (failure) std::rethrow_exception(failure);
}

// ---------------------------------------------------------------------------
// CAllocator

CAllocator::CAllocator(qxos::MessageThread& thread, bool resetLsn, std::string statFile)
    : thread_(thread), resetLsn_(resetLsn), statFile_(std::move(statFile)) {
  CAllocator* self = this;
  // The first allocator of the process keeps the record; later ones are
  // never found by senders (unless the first has gone).
  windowRecord_ = new CInternalSharedMemory(kWindowRecordName, sizeof self, &self);
  CAllocator* published = nullptr;
  windowRecord_->read(&published, sizeof published);
  // Written only when no allocator is published, so the first living allocator keeps the record.
  if (!published) windowRecord_->write(&self, sizeof self);
  registeredCount_ = 0;
}

CAllocator::~CAllocator() {
  CAllocator* published = nullptr;
  windowRecord_->read(&published, sizeof published);
  // Cleared only when this allocator is the one published; a later allocator's destruction leaves
  // the first one findable.
  if (published == this) {
    // Other holders of the record must not reach a destroyed allocator.
    CAllocator* none = nullptr;
    windowRecord_->write(&none, sizeof none);
  }
}

CAllocator& CAllocator::find(Handle<CInternalSharedMemory>& record) {
  // The record is handed back through `record`. A missing record or a null address, such as after
  // the published allocator cleared it, throws.
  record = new CInternalSharedMemory(kWindowRecordName, 0, nullptr);
  CAllocator* allocator = nullptr;
  if (record->existed()) record->read(&allocator, sizeof allocator);
  if (!allocator) VKN_THROW(CAllocatorWindowNotFoundException);
  return *allocator;
}

OpenDatabaseResult CAllocator::onOpenDatabase(VKNChunk::CVKNClientDB& handle, DbTxn* transaction,
                                              const std::string& fileName, const std::string& databaseName, DBTYPE type,
                                              std::uint32_t flags, int mode) {
  // After the close-all, and without an environment, nothing is opened. An
  // open after the close-all means its owner outlived the shut-down.
  if (closed_) {
    VKN::Util::diag("database %s[%s] is not opened: the database thread has closed every database\n",
                    fileName.c_str(), databaseName.c_str());
    return {};
  }
  if (!handle.getDbEnv()) return {};
  const std::string key = poolKey(fileName, databaseName);
  // The first idle entry under the same file and database is marked busy and reused without a new
  // open.
  if (auto found = pool_.find(key); found != pool_.end()) {
    for (const DatabaseEntryRef& entry : found->second) {
      if (entry->idle) {
        entry->idle = false;
        return {0, entry};
      }
    }
  }
  try {
    auto db = std::make_unique<Db>(handle.getDbEnv(), 0);
    // Salvage rebuilding proceeds only when no entry of the file is busy; idle handles of the file
    // are closed and dropped first.
    const auto rebuild = [&](const std::string& path, const VKNChunk::DamagedFileCopy& kept) {
      return closeIdleHandlesOf(fileName) &&
             VKNChunk::rebuildFromSalvage(*handle.getDbEnv(), path, fileName, databaseName, kept);
    };
    const int result = handle.openWithRetries(db, transaction, fileName, databaseName, type, flags, mode, rebuild);
    // A nonzero open result is passed back without an entry, and any exception below becomes the
    // empty result.
    if (result != 0) return {result, nullptr};
    auto entry = std::make_shared<CDatabaseEntry>(fileName, databaseName, std::move(db), environmentClosed_);
    registerHandle(key, entry);
    return {0, entry};
  } catch (...) {
    return {};
  }
}

void CAllocator::registerHandle(const std::string& key, const DatabaseEntryRef& entry) {
  PoolList& list = pool_[key];
  // Every kPurgeThreshold registrations, only this key's list is purged. This runs before the
  // push, so the new busy entry is untouched.
  if (registeredCount_ > kPurgeThreshold) {
    purgeIdle(list);
    registeredCount_ = 0;
  }
  list.push_back(entry);
  // Indexed by address, so entries that callers pass back are recognised as this allocator's.
  handleIndex_[entry.get()] = entry;
  ++registeredCount_;
}

// Busy entries stay. An idle entry leaves both the list and the index before it is closed. Only a
// DbException is logged; any other exception propagates.
void CAllocator::purgeIdle(PoolList& list) {
  for (auto it = list.begin(); it != list.end();) {
    if (!(*it)->idle) {
      ++it;
      continue;
    }
    DatabaseEntryRef entry = *it;
    it = list.erase(it);
    handleIndex_.erase(entry.get());
    try {
      entry->closeDatabase();
    } catch (const DbException& e) {
      VKN::Util::diag("DbException error occured when finalize db:%s\n", e.what());
    }
  }
}

bool CAllocator::closeIdleHandlesOf(const std::string& fileName) {
  // A busy entry under any database name of the file refuses the whole rebuild.
  for (const auto& [key, list] : pool_)
    for (const DatabaseEntryRef& entry : list)
      if (entry->fileName() == fileName && !entry->idle) {
        VKN::Util::diag("database file %s is in use: it is not made again\n", fileName.c_str());
        return false;
      }
  for (auto it = pool_.begin(); it != pool_.end();) {
    // Every entry in a list shares the key's file, so checking the front is enough. After the
    // first pass such lists hold idle entries only and are purged whole. Empty lists are left in
    // place.
    if (!it->second.empty() && it->second.front()->fileName() == fileName) {
      purgeIdle(it->second);
      it = pool_.erase(it);
    } else {
      ++it;
    }
  }
  return true;
}

int CAllocator::onCloseDatabase(const DatabaseEntryRef& entry, const std::string& fileName,
                                const std::string& databaseName) {
  // −1 only when no list exists for the key. A null or unknown entry still gives 0 and stays as it
  // was.
  if (pool_.find(poolKey(fileName, databaseName)) == pool_.end()) return -1;
  if (auto known = handleIndex_.find(entry.get()); entry && known != handleIndex_.end()) {
    known->second->idle = true;
  }
  return 0;
}

int CAllocator::onReleaseDatabase(const DatabaseEntryRef& entry, CDatabaseEntry::PageSync pageSync) {
  auto known = handleIndex_.find(entry.get());
  // A null or unknown entry gives 0. Otherwise the bookkeeping is undone before the close, so a
  // close that throws still leaves the entry unregistered.
  if (!entry || known == handleIndex_.end()) return 0;
  handleIndex_.erase(known);
  const std::string key = poolKey(entry->fileName(), entry->databaseName());
  if (auto found = pool_.find(key); found != pool_.end()) {
    found->second.remove(entry);
    if (found->second.empty()) pool_.erase(found);
  }
  --registeredCount_;
  entry->closeDatabase(pageSync);
  return 1;
}

bool CAllocator::onRemoveDatabase(const DatabaseEntryRef& entry) {
  // Refused when closed, without an environment, for an unknown entry, or while another entry of
  // the same key is busy.
  if (closed_ || environments_.empty() || !entry || !handleIndex_.count(entry.get())) return false;
  const std::string fileName = entry->fileName();
  const std::string databaseName = entry->databaseName();
  if (auto found = pool_.find(poolKey(fileName, databaseName)); found != pool_.end()) {
    for (const DatabaseEntryRef& other : found->second)
      if (other != entry && !other->idle) return false;
    purgeIdle(found->second);
  }
  // The entry is closed before the environment removes its database. If the removal then fails,
  // the entry stays closed and false is returned.
  onReleaseDatabase(entry);
  try {
    environments_.begin()->second.dbEnv->dbremove(nullptr, fileName.c_str(), databaseName.c_str(),
                                                  DbFlags::kRemoveAutoCommit);
    return true;
  } catch (const DbException& e) {
    VKN::Util::diag("database %s[%s] is not removed: %s\n", fileName.c_str(), databaseName.c_str(), e.what());
    return false;
  }
}

DbEnv* CAllocator::onInitEnvironment(VKNChunk::CClientDBEnv& environment, const std::string& path) {
  if (closed_) return nullptr;
  // One environment per process: later requests get the first, whatever path.
  if (!environments_.empty()) return environments_.begin()->second.dbEnv.get();
  try {
    // The folder lock is kept with the handle under the path. The timer runs once immediately,
    // then every kTimerPeriod on the database thread.
    VKNChunk::OpenedEnvironment opened = environment.openEnvironment(path);
    DbEnv* dbEnv = opened.dbEnv.get();
    environments_[path] = Environment{std::move(opened.folderLock), std::move(opened.dbEnv)};
    onTimer();
    thread_.setTick([this] { onTimer(); }, kTimerPeriod);
    return dbEnv;
  } catch (...) {
    VKN::Util::diag("OnInitEnvironment Error");
    VKN::Util::diagFlush();
    return nullptr;
  }
}

void CAllocator::onSyncTransaction() {
  VKN::Util::diag("VKN::Util::CAllocator::OnSyncTransaction ...");
  onTimer();
  VKN::Util::diag("done!\n");
}

// Each tick writes statistics, checkpoints, runs deadlock detection and removes logs no longer
// needed. A DbException ends that tick early and is logged.
void CAllocator::onTimer() {
  if (closed_ || environments_.empty()) return;
  DbEnv& dbEnv = *environments_.begin()->second.dbEnv;
  try {
    printStatistics(dbEnv);
    dbEnv.txn_checkpoint(0, 0, 0);
    int aborted = 0;
    dbEnv.lock_detect(0, DbFlags::kDeadlockPolicy, &aborted);
    removeOldLogs(dbEnv);
  } catch (const DbException& e) {
    VKN::Util::diag("OnTimer:%s\n", e.what());
  }
}

void CAllocator::printStatistics(DbEnv& dbEnv) {
  // The file is rewritten on each tick. The environment's previous message file is restored even
  // when printing throws.
  std::FILE* file = std::fopen(statFile_.c_str(), "w");
  if (!file) return;  // no log folder: statistics are skipped
  std::FILE* previous = nullptr;
  dbEnv.get_msgfile(&previous);
  dbEnv.set_msgfile(file);
  try {
    dbEnv.stat_print(DbFlags::kEnvStatPrint);
  } catch (...) {
    dbEnv.set_msgfile(previous);
    std::fclose(file);
    throw;
  }
  dbEnv.set_msgfile(previous);
  std::fclose(file);
}

std::size_t CAllocator::onCloseAll() {
  const std::size_t databases = handleIndex_.size();
  // Stopped first, so the timer cannot touch the environment while it is closing.
  thread_.stopTick();
  std::set<std::string> files;
  std::set<std::string> unclosed;
  // One cache write-out lets each close skip its own sync. If it fails, each entry syncs itself
  // before closing.
  const bool synced = syncCache();
  for (auto& [address, entry] : handleIndex_) {
    if (resetLsn_) files.insert(entry->fileName());
    try {
      entry->closeDatabase(synced ? CDatabaseEntry::PageSync::DoneBefore : CDatabaseEntry::PageSync::First);
    } catch (const DbException& e) {
      unclosed.insert(entry->fileName());
      VKN::Util::diag("DbException error occured when finalize db:%s\n", e.what());
    } catch (...) {
      unclosed.insert(entry->fileName());
      VKN::Util::diag("unknown error occured when finalize db:\n");
    }
  }
  // Markers are removed only for files that closed without error. A file that failed keeps its
  // marker, so its next first use in a process removes it.
  for (const auto& [file, marker] : unloggedMarkers_)
    if (!unclosed.count(file)) ::unlink(marker.c_str());
  unloggedMarkers_.clear();
  handleIndex_.clear();
  pool_.clear();
  // The flag is shared with every entry made here, so all of them report closed from now on.
  environmentClosed_->store(true, std::memory_order_release);
  closeEnvironments(files);
  // Set last, so closeEnvironments still runs while new opens, timers and removals are already
  // impossible.
  closed_ = true;
  return databases;
}

bool CAllocator::syncCache() {
  if (environments_.empty()) return false;
  try {
    environments_.begin()->second.dbEnv->memp_sync(nullptr);
    return true;
  } catch (const DbException& e) {
    VKN::Util::diag("DbException error occured when writing the database cache out:%s\n", e.what());
    return false;
  }
}

void CAllocator::onUseUnloggedFile(const std::string& fileName) {
  // Handled once per file per process.
  if (closed_ || environments_.empty() || unloggedMarkers_.count(fileName)) return;
  DbEnv& dbEnv = *environments_.begin()->second.dbEnv;
  const std::string path = VKNChunk::pathInEnvironment(&dbEnv, fileName);
  const std::string marker = path + kInUseMarkerSuffix;
  // Finding both the marker and the file at first use means the last user never reached the
  // close-all.
  if (exists(marker) && exists(path)) removeUnclosedFile(dbEnv, fileName, path);
  try {
    qxos::writeFileAtomic(marker, std::to_string(::getpid()) + "\n", 0600);
  } catch (const qxos::OsError& e) {
    VKN::Util::diag("unlogged database file %s cannot be marked in use: %s\n", path.c_str(), e.what());
  }
  // Recorded even when the marker could not be written, so the close-all still tries to unlink it.
  unloggedMarkers_[fileName] = marker;
}

void CAllocator::removeUnclosedFile(DbEnv& dbEnv, const std::string& fileName, const std::string& path) {
  VKN::Util::diag(
      "unlogged database file %s was not closed by the process that used it last: it is removed, and what it "
      "held will be computed again\n",
      path.c_str());
  try {
    // Removed through the environment with auto-commit. On a DbException the file is deleted
    // directly instead.
    dbEnv.dbremove(nullptr, fileName.c_str(), nullptr, DbFlags::kRemoveAutoCommit);
  } catch (const DbException& e) {
    VKN::Util::diag("removing %s through the environment failed (%s): the file is deleted\n", path.c_str(), e.what());
    ::unlink(path.c_str());
  }
  VKN::Util::diagFlush();
}

void CAllocator::closeEnvironments(const std::set<std::string>& files) {
  for (auto it = environments_.begin(); it != environments_.end();) {
    DbEnv& dbEnv = *it->second.dbEnv;
    // A failure here skips this environment, leaving it in the map and unclosed.
    try {
      for (const std::string& file : files) {
        VKN::Util::diag("lsn_reset: %s\n", file.c_str());
        dbEnv.lsn_reset(file.c_str(), 0);
      }
      VKN::Util::diag("※关闭环境%p %s\n", static_cast<void*>(&dbEnv), it->first.c_str());
      dbEnv.txn_checkpoint(0, 0, 0);
      removeOldLogs(dbEnv);
    } catch (const DbException& e) {
      VKN::Util::diag("DbException error occured when finalize db env:%s\n", e.what());
      ++it;
      continue;
    } catch (...) {
      VKN::Util::diag("unknown error occured when finalize db env:\n");
      ++it;
      continue;
    }
    // The handle is gone after close whatever it answers; the folder lock
    // goes after it.
    Environment closing = std::move(it->second);
    it = environments_.erase(it);
    try {
      closing.dbEnv->close(0);
    } catch (const DbException& e) {
      VKN::Util::diag("DbException error occured when finalize db env:%s\n", e.what());
    }
  }
}

// ---------------------------------------------------------------------------
// CAllocatorHost

CAllocatorHost::CAllocatorHost(bool resetLsn, std::string statFile) : thread_("qxfeed-db") {
  // Built on the database thread, so the pool, the environment and the timer all live there.
  thread_.call([&] { allocator_ = std::make_unique<CAllocator>(thread_, resetLsn, std::move(statFile)); });
}

CAllocatorHost::~CAllocatorHost() {
  // The caller's own event loop is left alone; the thread ends here.
  try {
    // The order matters: run the timer work once, close every database and the environment, then
    // destroy the allocator, which clears its published record.
    thread_.call([this] {
      const auto started = std::chrono::steady_clock::now();
      allocator_->onSyncTransaction();
      const std::size_t databases = allocator_->onCloseAll();
      allocator_.reset();
      VKN::Util::diag("database thread: %zu databases and the environment closed in %.3f s\n", databases,
                      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    });
  } catch (const std::exception& e) {
    VKN::Util::diag("database thread shutdown: %s\n", e.what());
  }
  // Reached even when the shutdown call throws.
  thread_.stop();
}

// Lies in the "log" folder under the program folder.
std::string CAllocatorHost::defaultStatFile() { return qxos::joinPath(qxos::programFolder(), "log/stat.log"); }

}  // namespace VKN::Util
