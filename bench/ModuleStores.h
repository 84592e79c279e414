// The quote module's local store laid out as its start-up lays it out, for
// the benchmarks that run the module's own code over it: the database cache
// size published as the start-up publishes dbcachesize (QX_BENCH_DBCACHESIZE
// in MiB; unset: the module's default), then under the module's share names
// the quote map and the data database of <root>/data and the unlogged index
// map of <root>/temp with its catalogue table open (or of two folders given)
// (QX_BENCH_INDEX_LOGGED=1 logs it, for comparison).
// Made after the database thread runs and before anything opens the
// environment.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "bench/BenchSettings.h"
#include "quote/db/LoadTimeConstants.h"
#include "quote/db/SharedDB.h"
#include "quote/pub/NamedObjects.h"
#include "quote/vantix/io/MultiTableIndexReader.h"

namespace qxbench {

class ModuleStores {
 public:
  explicit ModuleStores(const std::string& root) : ModuleStores(root + "/data", root + "/temp") {}
  // The same stores in folders of the caller's choice (a program folder's
  // Data/OnLine and Data/RunIndex).
  ModuleStores(const std::string& dataFolder, const std::string& tempFolder) {
    std::filesystem::create_directories(dataFolder);
    std::filesystem::create_directories(tempFolder);
    if (const int megabytes = setting("QX_BENCH_DBCACHESIZE", 0); megabytes > 0) {
      const std::int32_t bytes = megabytes * 1048576;
      cacheSize_ = new VKN::Util::CInternalSharedMemory(VKN::VKNChunk::kDbCacheSizeName, sizeof bytes, &bytes);
    }
    using VKN::VKNChunk::DbLogging;
    quotes_ =
        new VKN::VKNChunk::CSharedDBMap(VKN::VKNChunk::kQuoteShareName, dataFolder + "/data211.qxdb::vantix::DB_BTREE");
    data_ = new VKN::VKNChunk::CSharedDB(VKN::VKNChunk::kQuoteShareName, dataFolder + "/data21.qxdb::vantix::DB_HASH");
    indexes_ =
        new VKN::VKNChunk::CSharedDBMap(VKN::VKNChunk::kIndexShareName, tempFolder + "/index211.qxdb::xindex::DB_BTREE",
                                        setting("QX_BENCH_INDEX_LOGGED", 0) ? DbLogging::Logged : DbLogging::Unlogged,
                                        VKN::Vantix::IO::kIndexInfoTable);
  }

  const VKN::Util::Handle<VKN::VKNChunk::CSharedDBMap>& quotes() const { return quotes_; }
  const VKN::Util::Handle<VKN::VKNChunk::CSharedDB>& data() const { return data_; }
  const VKN::Util::Handle<VKN::VKNChunk::CSharedDBMap>& indexes() const { return indexes_; }

 private:
  VKN::Util::Handle<VKN::Util::CInternalSharedMemory> cacheSize_;
  VKN::Util::Handle<VKN::VKNChunk::CSharedDBMap> quotes_;
  VKN::Util::Handle<VKN::VKNChunk::CSharedDB> data_;
  VKN::Util::Handle<VKN::VKNChunk::CSharedDBMap> indexes_;
};

}  // namespace qxbench
