// The transactional Berkeley DB environment of the process.
//
// CClientDBEnv is one environment opened through the database thread and
// recorded in a per-process record, through which the objects of the process
// find it again (fromProcess). CSharedClientDbEnv is the environment every
// copy of the quote module in a process shares: the first one creates the
// CClientDBEnv at the path published for the process, later ones share it.
// A second process that opens the same environment folder is refused.
#pragma once

#include <db_cxx.h>

#include <sys/types.h>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/com/named_objects.h"
#include "platform/os/lock_file.h"
#include "quote/pub/Handle.h"
#include "quote/pub/NamedObjects.h"

namespace VKN::VKNChunk {

using VKN::Util::CInternalSharedMemory;
using VKN::Util::CSharedInt;
using VKN::Util::CSharedString;
using VKN::Util::CUnknown;
using VKN::Util::Handle;

// An environment that the database thread opened, with the lock that keeps
// other processes out of its folder while it is open.
struct OpenedEnvironment {
  std::optional<qxos::LockFile> folderLock;
  std::unique_ptr<DbEnv> dbEnv;
};

class CClientDBEnv : public CUnknown<CClientDBEnv> {
 public:
  // The cache when the start-up published no dbcachesize, or one below
  // kSmallestCacheSize (the host's default value 10240 is none).
  static constexpr std::uint32_t kCacheSize = 0xA00000;
  static constexpr std::int32_t kSmallestCacheSize = 0x100000;
  // Name of the lock file in the environment folder.
  static constexpr const char* kLockFileName = "qxfeed.lock";

  // Opens the environment at `path` through the database thread (openFlags 0
  // selects the default flags). Does not fail when the environment cannot be
  // opened: getDbEnv is then null. Raises CAllocatorWindowNotFoundException
  // when the process has no database thread.
  explicit CClientDBEnv(const std::string& path, std::uint32_t openFlags = 0);
  ~CClientDBEnv() override;
  CClientDBEnv(const CClientDBEnv&) = delete;
  CClientDBEnv& operator=(const CClientDBEnv&) = delete;

  DbEnv* getDbEnv() const { return dbEnv_; }
  bool isOpened() const { return opened_; }
  const std::string& getPath() const { return path_; }

  // The environment recorded for process `pid` (callers pass their own), or
  // an empty handle when the process has none.
  static Handle<CClientDBEnv> fromProcess(pid_t pid);

  // The cache an environment opens with: the published dbcachesize in bytes,
  // else kCacheSize.
  static std::uint32_t configuredCacheSize();

  // On the database thread: opens the environment at `path` (normal, then
  // catastrophic recovery) and records it for the process. Raises CDatabaseOpennedByOtherProcessException,
  // CDatabaseEnvironmentCannotBeCreateException, or CVKNException when even
  // catastrophic recovery fails.
  OpenedEnvironment openEnvironment(const std::string& path);

 private:
  std::unique_ptr<DbEnv> createConfigured(const std::string& fullPath) const;
  void writeProcessRecord(DbEnv* dbEnv, const std::string& fullPath);

  DbEnv* dbEnv_ = nullptr;
  bool opened_ = false;
  std::string path_;
  std::optional<qxcom::NamedSection> record_;  // the process record this object published
  const std::uint32_t openFlags_;
};

// Removes the Berkeley DB region files ("__db." followed by anything) directly
// inside `folder` and nothing else; answers how many it removed.
int removeRegionFiles(const std::string& folder);

// A database file's path as Berkeley DB finds it: a relative name lies in the
// environment's home.
std::string pathInEnvironment(DbEnv* dbEnv, const std::string& fileName);

class CSharedClientDbEnv : public CUnknown<CSharedClientDbEnv> {
 public:
  explicit CSharedClientDbEnv(std::uint32_t openFlags = 0);

  // The process's environment; empty when no path was published (using it
  // then raises CVKNException).
  Handle<CClientDBEnv> getEnvironment() const { return environment_.handle(); }

  // Per-process names of the settings the module's start-up publishes.
  static constexpr const char* kEnvPathName = "3814BFAF-5DF2-457a-824C-109D87FB9485";
  static constexpr const char* kFixDbName = "39F075CF-5510-47d2-B5F3-FC1AFF3D0C85";

 private:
  Handle<CSharedString> path_;
  Handle<CSharedInt> fixSetting_;  // held for the start-up's setting; not acted on
  Util::CPublishedObject<CClientDBEnv> environment_;
};

}  // namespace VKN::VKNChunk
