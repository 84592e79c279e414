// Walking every entry of a named database of the shared environment with a
// callback that may rewrite values, with process-wide traversal statistics.
#pragma once

#include <db_cxx.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "quote/db/ClientDBEnv.h"
#include "quote/db/VKNClientDB.h"
#include "quote/pub/ChunkDataType.h"
#include "quote/pub/Handle.h"
#include "quote/pub/NamedObjects.h"

namespace VKN::VKNChunk {

using ChunkDataType::ByteArray;

// Called for every entry of a walk. `continueWalk` starts at 1: clearing it
// ends the walk after this entry. Setting `rewrite` stores `replacement`
// (handed over empty) as the entry's new value.
class ITraverseCallBack {
 public:
  virtual int onTraverse(const Dbt& key, const Dbt& value, int* continueWalk, int* rewrite, ByteArray& replacement) = 0;

 protected:
  ~ITraverseCallBack() = default;
};

// The traversal statistics of the process, in order.
enum TraversalCounter {
  kEntriesVisited,
  kEntriesRewritten,
  kBytesVisited,  // key plus value
  kBytesRewritten,
  kMillisecondsSpent,
  kUnusedCounter,  // stays 0
  kTraversalCounterCount
};
using TraversalCounters = std::array<std::atomic<std::int32_t>, kTraversalCounterCount>;

class CChunkObject;
class CChunkObjectEnumFactory;

// One open database being walked.
class CChunkObjectEnum : public Util::CUnknown<CChunkObjectEnum> {
 public:
  CChunkObjectEnum(Util::Handle<CClientDBEnv> environment, std::unique_ptr<CVKNClientDB> database,
                   const std::string& fileName, std::string databaseName, DBTYPE type,
                   Util::Handle<CChunkObjectEnumFactory> factory, ByteArray keyBytes);

  // Visits every entry (with `callBack`, or only counting when it is null);
  // the walk's counts are added to the factory's counters. An exception of
  // the callback or the database passes on after the cursor was closed.
  void traverse(ITraverseCallBack* callBack);

  const std::string& getFileName() const { return fileName_; }
  const std::string& getDatabaseName() const { return databaseName_; }
  DBTYPE getType() const { return type_; }
  const ByteArray& getKeyBytes() const { return keyBytes_; }

 private:
  Util::Handle<CClientDBEnv> environment_;
  std::unique_ptr<CVKNClientDB> database_;
  std::string fileName_;  // absolute
  std::string databaseName_;
  DBTYPE type_;
  Util::Handle<CChunkObjectEnumFactory> factory_;  // keeps the statistics
  ByteArray keyBytes_;
};

// What to open, and the callback of the walk.
class CChunkObject : public virtual ITraverseCallBack {
 public:
  explicit CChunkObject(ByteArray keyBytes) : keyBytes_(std::move(keyBytes)) {}
  virtual ~CChunkObject() = default;

  // Walks the owner's database with this object as callback (`withCallBack`
  // set) or only counting → 0; nothing without an owner.
  virtual int traverse(bool withCallBack);
  // Takes a new owner and answers the previous one.
  virtual Util::Handle<CChunkObjectEnum> setOwner(Util::Handle<CChunkObjectEnum> owner);
  virtual std::string databaseName() const = 0;
  // Fills `out` with the key bytes and answers their length.
  virtual int keyBytes(ByteArray& out) const;

 private:
  Util::Handle<CChunkObjectEnum> owner_;
  ByteArray keyBytes_;
};

// The day-quote database "stockquote"; its own callback does nothing.
class CTStockQuote2 : public CChunkObject {
 public:
  CTStockQuote2() : CChunkObject(ByteArray(4, 0)) {}
  std::string databaseName() const override { return "stockquote"; }
  int onTraverse(const Dbt&, const Dbt&, int*, int*, ByteArray&) override { return 0; }
};

// One per process: opens chunk objects' databases and keeps the traversal
// statistics of every walk.
class CChunkObjectEnumFactory : public Util::CUnknown<CChunkObjectEnumFactory> {
 public:
  using Instance = Util::CPublishedObject<CChunkObjectEnumFactory>;

  CChunkObjectEnumFactory();

  // The process's factory; holding the result keeps it alive.
  static std::unique_ptr<Instance> getInstance();

  // Opens (creating when missing) the chunk object's database in `fileName`.
  Util::Handle<CChunkObjectEnum> openEnum(const CChunkObject& object, const std::string& fileName, DBTYPE type);

  std::array<std::int32_t, kTraversalCounterCount> counters() const;
  // Adds one walk's counts (interlocked: walks of several threads share the
  // factory).
  void addCounts(const std::array<std::int64_t, kTraversalCounterCount>& counts);

 private:
  TraversalCounters counters_{};
  Util::Handle<CSharedClientDbEnv> environment_;
};

}  // namespace VKN::VKNChunk
