/*
 * Runs cursor walks over a chunk object's database and keeps statistics for all of them. A
 * process-wide factory, obtained through getInstance, opens the object's database and wraps it in
 * an enum. The enum keeps handles on the environment and on the factory. A CChunkObject with an
 * owner enum starts a walk through traverse and serves as its own callback. Each walk counts
 * entries and bytes in a local array and adds the totals to the factory's shared atomic counters
 * when it finishes.
 */
#include "quote/chunk/ChunkObject.h"

#include <chrono>

#include "quote/db/ScopedDb.h"
#include "quote/pub/PathUtil.h"

namespace VKN::VKNChunk {

namespace {

// These two names go to Instance along with a lambda that creates the factory; their text has no
// meaning to this code.
constexpr const char* kFactoryMutexName = "0D33B7CF-8B25-46bd-9A23-069D776A503E";
constexpr const char* kFactoryMappingName = "{DC1E43EB-04CF-4bec-8524-666D846BE5B5}";

}  // namespace

CChunkObjectEnum::CChunkObjectEnum(Util::Handle<CClientDBEnv> environment, std::unique_ptr<CVKNClientDB> database,
                                   const std::string& fileName, std::string databaseName, DBTYPE type,
                                   Util::Handle<CChunkObjectEnumFactory> factory, ByteArray keyBytes)
    : environment_(std::move(environment)),
      database_(std::move(database)),
      fileName_(Util::fullPath(fileName)),
      databaseName_(std::move(databaseName)),
      type_(type),
      factory_(std::move(factory)),
      keyBytes_(std::move(keyBytes)) {}

void CChunkObjectEnum::traverse(ITraverseCallBack* callBack) {
  const auto started = std::chrono::steady_clock::now();
  // Counts are kept in 64 bits during the walk and narrowed only when they are added to the
  // factory.
  std::array<std::int64_t, kTraversalCounterCount> counts{};
  {
    // Rewrites go through the cursor, which needs a transaction in this
    // environment; a walk that only reads takes none.
    ScopedTransaction transaction(callBack ? environment_->getDbEnv() : nullptr);
    ScopedCursor cursor(*database_, transaction.get());
    Dbt key;
    Dbt value;
    ByteArray replacement;
    int continueWalk = 1;
    // The walk stops after the entry whose callback cleared continueWalk, or at the first get that
    // does not answer 0, which includes the end of the data.
    while (continueWalk != 0 && cursor->get(&key, &value, DB_NEXT) == 0) {
      ++counts[kEntriesVisited];
      counts[kBytesVisited] += key.get_size() + value.get_size();
      if (!callBack) continue;
      // Clearing the buffer before each entry ensures that every callback gets an empty
      // replacement, as ITraverseCallBack promises.
      replacement.clear();
      int rewrite = 0;
      callBack->onTraverse(key, value, &continueWalk, &rewrite, replacement);
      if (rewrite != 0) {
        Dbt newValue(replacement.data(), static_cast<u_int32_t>(replacement.size()));
        // These databases hold no duplicates, so a cursor put with DB_KEYFIRST under the current
        // key replaces that entry's value.
        cursor->put(&key, &newValue, DB_KEYFIRST);
        ++counts[kEntriesRewritten];
        counts[kBytesRewritten] += key.get_size() + replacement.size();
      }
    }
    // The cursor is closed before the commit because Berkeley DB requires a transaction's cursors
    // to be closed before it ends.
    cursor.close();
    transaction.commit();
  }
  // The time includes the commit. When an exception leaves the walk, this line and the addCounts
  // call are skipped, so an interrupted walk adds nothing to the factory.
  counts[kMillisecondsSpent] =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  factory_->addCounts(counts);
}

int CChunkObject::traverse(bool withCallBack) {
  // Passing null makes the enum only count the entries, and it opens no transaction.
  if (owner_) owner_->traverse(withCallBack ? this : nullptr);
  return 0;
}

Util::Handle<CChunkObjectEnum> CChunkObject::setOwner(Util::Handle<CChunkObjectEnum> owner) {
  // The previous owner is handed back, so the caller decides whether it stays alive.
  return owner_.exchange(std::move(owner));
}

int CChunkObject::keyBytes(ByteArray& out) const {
  out = keyBytes_;
  return static_cast<int>(out.size());
}

CChunkObjectEnumFactory::CChunkObjectEnumFactory() : environment_(new CSharedClientDbEnv()) {}

std::unique_ptr<CChunkObjectEnumFactory::Instance> CChunkObjectEnumFactory::getInstance() {
  return std::make_unique<Instance>(kFactoryMutexName, kFactoryMappingName,
                                    [] { return new CChunkObjectEnumFactory(); });
}

Util::Handle<CChunkObjectEnum> CChunkObjectEnumFactory::openEnum(const CChunkObject& object,
                                                                 const std::string& fileName, DBTYPE type) {
  // The environment handle is stored in the enum, so the environment lives at least as long as the
  // database opened in it.
  Util::Handle<CClientDBEnv> environment = environment_->getEnvironment();
  auto database = std::make_unique<CVKNClientDB>(environment->getDbEnv(), true, 0);
  const int opened = database->open(nullptr, fileName, object.databaseName(), type, DB_CREATE | DB_THREAD, 0);
  if (opened != 0) VKN_THROW(Util::CVKNException, "(%d):%s", opened, DbEnv::strerror(opened));
  ByteArray keyBytes;
  object.keyBytes(keyBytes);
  // The factory passes itself as a handle, so each walk's counts come back to this factory and it
  // outlives its enums.
  return new CChunkObjectEnum(environment, std::move(database), fileName, object.databaseName(), type, this,
                              std::move(keyBytes));
}

std::array<std::int32_t, kTraversalCounterCount> CChunkObjectEnumFactory::counters() const {
  std::array<std::int32_t, kTraversalCounterCount> values{};
  // Each counter is loaded on its own, so a walk that finishes during this loop may show up in
  // some counters and not in others.
  for (int i = 0; i < kTraversalCounterCount; ++i) values[i] = counters_[i].load();
  return values;
}

void CChunkObjectEnumFactory::addCounts(const std::array<std::int64_t, kTraversalCounterCount>& counts) {
  for (int i = 0; i < kTraversalCounterCount; ++i) counters_[i].fetch_add(static_cast<std::int32_t>(counts[i]));
}

}  // namespace VKN::VKNChunk
