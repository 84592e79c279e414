/*
 * Opens the process's transactional Berkeley DB environment and publishes where the process's
 * objects find it. The constructor hands the open to the database thread, which runs
 * openEnvironment. That routine locks the folder and configures cache, log and lock limits. It
 * opens with normal recovery, switches to catastrophic recovery after a Berkeley DB failure, and
 * clears the region files after any other failure. Each open writes a named per-process record
 * that fromProcess reads back, and CSharedClientDbEnv makes one such environment per process at
 * the published or default folder.
 */
#include "quote/db/ClientDBEnv.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <span>
#include <type_traits>

#include "platform/os/paths.h"
#include "quote/db/Allocator.h"
#include "quote/db/DbFlags.h"
#include "quote/db/LoadTimeConstants.h"
#include "quote/pub/Diagnostics.h"
#include "quote/pub/PathUtil.h"

namespace VKN::VKNChunk {

using Util::CAllocator;

namespace {

// Serialises the creation of the process's environment.

// Log configuration: 10 MiB buffer, 20 MiB files, 1 MiB region.
constexpr std::uint32_t kLogBufferSize = 0xA00000;
constexpr std::uint32_t kLogFileSize = 0x1400000;
constexpr std::uint32_t kLogRegionSize = 0x100000;
// Locks and lock objects share one limit, and lockers get twice as many.
constexpr std::uint32_t kMaxLocks = 30720;
constexpr std::uint32_t kMaxLockObjects = 30720;
constexpr std::uint32_t kMaxLockers = 61440;
// Attempts after failures that are not Berkeley DB's own.
constexpr int kMaxForeignFailures = 5;

// What the process record holds; it is read only inside this process.
struct ProcessRecord {
  std::int32_t ownerPid;
  CClientDBEnv* owner;
  DbEnv* dbEnv;
  char path[qxos::kMaxPath];
};
// The record is copied in and out with memcpy and passed as raw bytes, which needs a trivially
// copyable type.
static_assert(std::is_trivially_copyable_v<ProcessRecord>);

// Name of the process record: the process id alone.
std::string processRecordName(pid_t pid) {
  char name[32];
  // Zero-padded to sixteen digits, so pid 4321 gives "0000000000004321"; the 32-byte buffer holds
  // any unsigned value.
  std::snprintf(name, sizeof name, "%016u", static_cast<unsigned>(pid));
  return name;
}

// Closes and destroys an environment that failed to open.
void discard(std::unique_ptr<DbEnv>& dbEnv) {
  if (!dbEnv) return;
  try {
    // Any close error is only logged, so the retry loop in openEnvironment goes on.
    dbEnv->close(0);
  } catch (...) {
    VKN::Util::diag(" 删除临时环境出现未知错误 ");
  }
  dbEnv.reset();
}

void printLibraryAndCache(DbEnv& dbEnv) {
  int major = 0, minor = 0, patch = 0;
  DbEnv::version(&major, &minor, &patch);
  VKN::Util::diag("[%d.%d.%d]%p\n", major, minor, patch, static_cast<void*>(&dbEnv));
  std::uint32_t gigabytes = 0, bytes = 0;
  int count = 0;
  dbEnv.get_cachesize(&gigabytes, &bytes, &count);
  // Berkeley DB reports the cache as gigabytes plus bytes; 0 and 10485760 print as 10 M 0 K 0
  // Bytes.
  const std::uint64_t total = (std::uint64_t{gigabytes} << 30) + bytes;
  VKN::Util::diag("BDB CacheSize = %u M %u K %u Bytes, CacheCount=%u\n", static_cast<unsigned>(total / 1048576),
                  static_cast<unsigned>(total / 1024 % 1024), static_cast<unsigned>(total % 1024),
                  static_cast<unsigned>(count));
}

}  // namespace

std::string pathInEnvironment(DbEnv* dbEnv, const std::string& fileName) {
  const char* home = nullptr;
  // Only a relative name is joined to the home: "a.db" with home "/x/env" gives "/x/env/a.db". An
  // absolute name, an empty name or a null environment returns fileName unchanged.
  if (dbEnv && !fileName.empty() && fileName.front() != '/') dbEnv->get_home(&home);
  return home ? std::string(home) + "/" + fileName : fileName;
}

int removeRegionFiles(const std::string& folder) {
  namespace fs = std::filesystem;
  int removed = 0;
  std::error_code error;
  // The error_code forms do not throw: an unreadable folder yields no entries and the answer 0.
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("__db.", 0) != 0 || !entry.is_regular_file(error) || entry.is_symlink(error)) {
      continue;
    }
    if (fs::remove(entry.path(), error)) {
      VKN::Util::diag("removed region file %s\n", entry.path().c_str());
      ++removed;
    }
  }
  return removed;
}

// ---------------------------------------------------------------------------
// CClientDBEnv

CClientDBEnv::CClientDBEnv(const std::string& path, std::uint32_t openFlags)
    : openFlags_(openFlags != 0 ? openFlags : DbFlags::kEnvOpenDefault) {
  // Blocks until the database thread has run onInitEnvironment and answered with its DbEnv.
  DbEnv* dbEnv = CAllocator::send([&](CAllocator& allocator) { return allocator.onInitEnvironment(*this, path); });
  if (!dbEnv) return;
  dbEnv_ = dbEnv;
  // The thread found the environment of an earlier object whose record is gone.
  if (!qxcom::openNamedSection(processRecordName(::getpid()))) {
    writeProcessRecord(dbEnv, Util::fullPath(path));
  }
}

CClientDBEnv::~CClientDBEnv() = default;

Handle<CClientDBEnv> CClientDBEnv::fromProcess(pid_t pid) {
  std::optional<qxcom::NamedSection> section = qxcom::openNamedSection(processRecordName(pid));
  // No section, or one smaller than a record, means the process has no recorded environment.
  if (!section || section->bytes->size() < sizeof(ProcessRecord)) return {};
  ProcessRecord record;
  {
    std::lock_guard<std::mutex> guard(section->lock());
    std::memcpy(&record, section->bytes->data(), sizeof record);
  }
  return record.owner;
}

std::uint32_t CClientDBEnv::configuredCacheSize() {
  const CInternalSharedMemory published(kDbCacheSizeName, 0, nullptr);
  std::int32_t bytes = 0;
  if (published.existed()) published.read(&bytes, sizeof bytes);
  // A published value below kSmallestCacheSize counts as none, so 10240 gives 0xA00000 (10 MiB)
  // while 2097152 is used as it is.
  return bytes >= kSmallestCacheSize ? static_cast<std::uint32_t>(bytes) : kCacheSize;
}

void CClientDBEnv::writeProcessRecord(DbEnv* dbEnv, const std::string& fullPath) {
  ProcessRecord record{};
  record.ownerPid = static_cast<std::int32_t>(::getpid());
  record.owner = this;
  record.dbEnv = dbEnv;
  // At most kMaxPath - 1 characters are copied, so a longer path is cut; the zeroed record keeps
  // the terminator.
  fullPath.copy(record.path, sizeof record.path - 1);
  qxcom::NamedSection section = qxcom::createNamedSection(processRecordName(::getpid()), sizeof record,
                                                          std::as_bytes(std::span<const ProcessRecord>(&record, 1)));
  // When the section already existed, this record is written over it under the lock, replacing
  // what an earlier object stored.
  if (section.existed) {
    std::lock_guard<std::mutex> guard(section.lock());
    std::memcpy(section.bytes->data(), &record, sizeof record);
  }
  record_ = std::move(section);
}

std::unique_ptr<DbEnv> CClientDBEnv::createConfigured(const std::string& fullPath) const {
  auto dbEnv = std::make_unique<DbEnv>(0);
  VKN::Util::diag("set verbose %p", static_cast<void*>(dbEnv.get()));
  dbEnv->set_verbose(DbFlags::kEnvVerboseRecovery, 1);
  dbEnv->set_verbose(DbFlags::kEnvVerboseDeadlock, 1);
  dbEnv->set_errfile(Util::diagStream());
  dbEnv->set_msgfile(Util::diagStream());
  dbEnv->set_cachesize(0, configuredCacheSize(), 1);
  dbEnv->set_flags(DbFlags::kEnvBehaviour, 1);
  dbEnv->set_lg_bsize(kLogBufferSize);
  dbEnv->set_lg_max(kLogFileSize);
  dbEnv->set_lg_regionmax(kLogRegionSize);
  dbEnv->set_lg_dir(fullPath.c_str());
  dbEnv->set_lk_max_locks(kMaxLocks);
  dbEnv->set_lk_max_objects(kMaxLockObjects);
  dbEnv->set_lk_max_lockers(kMaxLockers);
  dbEnv->set_lk_detect(DbFlags::kDeadlockPolicy);
  return dbEnv;
}

OpenedEnvironment CClientDBEnv::openEnvironment(const std::string& path) {
  // Cleared first, so an open that raises never leaves an earlier success reported.
  opened_ = false;
  const std::string fullPath = Util::fullPath(path);
  VKN::Util::diag("※打开环境[%s, %d] ", fullPath.c_str(), static_cast<int>(openFlags_));

  // Only ENOENT (a missing parent folder) raises; an existing folder or any other mkdir failure is
  // left for the open to report.
  if (::mkdir(fullPath.c_str(), 0755) != 0 && errno == ENOENT) {
    VKN_THROW(Util::CDatabaseEnvironmentCannotBeCreateException, "Database Environment path cannot be created.(%s)(%s)",
              fullPath.c_str(), std::strerror(ENOENT));
  }
  pid_t holder = 0;
  // The folder is refused while another process holds its lock file, and holder names that process
  // in the message.
  std::optional<qxos::LockFile> folderLock = qxos::LockFile::tryLock(qxos::joinPath(fullPath, kLockFileName), &holder);
  if (!folderLock) {
    VKN_THROW(Util::CDatabaseOpennedByOtherProcessException, "Some other process(%d) openned the DB.",
              static_cast<int>(holder));
  }

  // The first attempt uses normal recovery; catastrophic recovery replaces it after a Berkeley DB
  // failure.
  std::uint32_t flags = openFlags_ | DbFlags::kEnvRecover;
  int foreignFailures = 0;
  // The loop ends by returning the environment or by raising, either on a second Berkeley DB
  // failure or on the fifth other failure.
  for (;;) {
    std::unique_ptr<DbEnv> dbEnv;
    try {
      dbEnv = createConfigured(fullPath);
      const int result = dbEnv->open(fullPath.c_str(), flags, 0);
      printLibraryAndCache(*dbEnv);
      opened_ = result == 0;
      path_ = fullPath;
      writeProcessRecord(dbEnv.get(), fullPath);
      // The folder lock moves out with the environment, so the folder stays locked for as long as
      // the caller keeps it.
      return OpenedEnvironment{std::move(folderLock), std::move(dbEnv)};
    } catch (const DbException& e) {
      discard(dbEnv);
      VKN::Util::diag("CClientDBEnv:%s,%d\n", e.what(), e.get_errno());
      if (flags & DbFlags::kEnvRecoverFatal) {
        VKN_THROW(Util::CVKNException, "CClientDBEnv:%s,%d\n", e.what(), e.get_errno());
      }
      VKN::Util::diag(" 设置 DB_RECOVER_FATAL ");
      // Normal recovery is swapped for catastrophic recovery, so the next pass either opens or
      // raises above.
      flags = (flags & ~DbFlags::kEnvRecover) | DbFlags::kEnvRecoverFatal;
    } catch (...) {
      discard(dbEnv);
      ++foreignFailures;
      VKN::Util::diag(" 打开临时环境出现未知错误:[%d]", foreignFailures);
      // For example, failures one to four each clear the region files and retry, and the fifth
      // rethrows the original exception.
      if (foreignFailures >= kMaxForeignFailures) throw;
      // Only the regions go: the folder also holds the user's databases.
      removeRegionFiles(fullPath);
    }
  }
}

// ---------------------------------------------------------------------------
// CSharedClientDbEnv

namespace {

// Creates the process's environment at the published path; none when the
// path is empty.
CClientDBEnv* createSharedEnvironment(const CSharedString& path, std::uint32_t openFlags) {
  const std::string published = path.get();
  if (published.empty()) return nullptr;
  const std::string fullPath = Util::fullPath(published);
  ::mkdir(fullPath.c_str(), 0755);  // one level; a failure shows at the open
  // The constructor reaches the database thread, so this raises when the process has none.
  return new CClientDBEnv(fullPath, openFlags);
}

// The environment folder when none was published: "env" in the program
// folder, which does not move while the process runs. Worked out once: every
// table a map opens makes a shared environment.
const std::string& defaultEnvironmentPath() {
  // The static is initialised once, on the first call, even with concurrent callers.
  static const std::string path = qxos::joinPath(qxos::programFolder(), "env");
  return path;
}

}  // namespace

// path_ is declared before environment_, so the factory reads a shared string that is already
// constructed.
CSharedClientDbEnv::CSharedClientDbEnv(std::uint32_t openFlags)
    : path_(new CSharedString(kEnvPathName, defaultEnvironmentPath())),
      fixSetting_(new CSharedInt(kFixDbName, 0)),
      environment_(kEnvironmentLockName, processRecordName(::getpid()),
                   [&] { return createSharedEnvironment(*path_, openFlags); }) {}

}  // namespace VKN::VKNChunk
