#include "quote/db/SharedDB.h"

#include <cctype>
#include <cstdio>
#include <memory>

#include "quote/db/DbFlags.h"

namespace VKN::VKNChunk {

namespace {

// Shared databases and database maps keep their names apart: the quote
// module shares the data211 map and the data21 database under one name, and
// a database taking the map's identifier would open the map's file as its own.
constexpr const char* kDatabaseNames = "DBName:";
constexpr const char* kMapNames = "DBMapName:";

// The identifier in force for `name`: the one first published under it in
// this process (this creator's own when it is the first), parsed into `parsed`.
Handle<CSharedString> publishIdentifier(const std::string& name, const std::string& identifier,
                                        DatabaseIdentifier& parsed) {
  if (!identifier.empty()) parseDatabaseIdentifier(identifier, parsed);
  Handle<CSharedString> published = new CSharedString(name, identifier);
  parseDatabaseIdentifier(published->get(), parsed);
  return published;
}

// A database of the shared environment, opened (created when missing) with
// the flags of shared databases. A database whose open failed is handed out
// all the same; its users meet the failure on their first operation.
// Opens the database, created when missing unless `create` is false: then a
// database the file lacks → nullptr.
CVKNClientDB* openShared(const CSharedClientDbEnv& environment, const std::string& fileName,
                         const std::string& databaseName, DBTYPE type, CVKNClientDB::KeyCompare compare,
                         DbLogging logging, bool create = true) {
  auto database = std::make_unique<CVKNClientDB>(environment.getEnvironment()->getDbEnv(), true, 0);
  database->setKeyCompare(compare);
  database->setLogging(logging);
  const std::uint32_t flags = create ? DbFlags::kSharedDbOpen : DbFlags::kSharedDbOpen & ~DbFlags::kDbCreate;
  if (database->open(nullptr, fileName, databaseName, type, flags, 0) == -2 && !create) return nullptr;
  return database.release();
}

// The name of a numbered table: the number written "%08u".
std::string tableName(std::uint32_t number) {
  char name[16];
  std::snprintf(name, sizeof name, "%08u", number);
  return name;
}

std::string lowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

CSharedDB::CSharedDB(const std::string& name, const std::string& identifier)
    : environment_(new CSharedClientDbEnv()),
      publishedIdentifier_(publishIdentifier(kDatabaseNames + name, identifier, identifier_)),
      database_(kMutexName, "DBPtr:" + publishedIdentifier_->get(), [this] {
        return openShared(*environment_, identifier_.fileName, identifier_.databaseName, identifier_.type, nullptr,
                          DbLogging::Logged);
      }) {}

CVKNClientDBMap::CVKNClientDBMap(std::string fileName, std::string prefix, DBTYPE type,
                                 DbLogging logging, const std::string& firstTable)
    : fileName_(std::move(fileName)),
      prefix_(std::move(prefix)),
      type_(type),
      logging_(logging) {
  if (logging_ == DbLogging::Unlogged) {
    // The environment opens first: the file is looked at inside it.
    const Handle<CSharedClientDbEnv> environment = new CSharedClientDbEnv();
    Util::CAllocator::send([this](Util::CAllocator& allocator) { return allocator.onUseUnloggedFile(fileName_); });
  }
  if (!firstTable.empty()) get(firstTable, nullptr);
}

std::string CVKNClientDBMap::keyOf(const std::string& name) const { return lowerCase(prefix_ + name); }

Handle<CVKNClientDB> CVKNClientDBMap::get(const std::string& name, CVKNClientDB::KeyCompare compare,
                                          Missing missing) {
  const std::string key = keyOf(name);
  std::unique_lock lock(mutex_);
  for (;;) {
    if (auto found = databases_.find(key); found != databases_.end()) return found->second;
    if (missing == Missing::Skip && absent_.count(key)) return {};
    if (!opening_.count(key)) break;
    opened_.wait(lock);
  }
  opening_.insert(key);
  lock.unlock();
  // The open itself runs on the database thread; the map stays free meanwhile.
  Handle<CVKNClientDB> database;
  try {
    Handle<CSharedClientDbEnv> environment = new CSharedClientDbEnv();
    database = openShared(*environment, fileName_, key, type_, compare, logging_, missing == Missing::Create);
  } catch (...) {
    lock.lock();
    opening_.erase(key);
    opened_.notify_all();
    throw;
  }
  lock.lock();
  opening_.erase(key);
  if (database) {
    databases_.emplace(key, database);
    absent_.erase(key);
  } else {
    absent_.insert(key);
  }
  opened_.notify_all();
  return database;
}

bool CVKNClientDBMap::remove(const std::string& name) {
  const std::string key = keyOf(name);
  Handle<CVKNClientDB> database;
  {
    std::lock_guard lock(mutex_);
    const auto found = databases_.find(key);
    if (found == databases_.end() || found->second->referenceCount() != 1) return false;
    database = found->second;
    databases_.erase(found);
    opening_.insert(key);
  }
  bool removed = false;
  try {
    removed = database->removeDatabase();
  } catch (...) {
    // No database thread: the table stays in the file.
  }
  std::lock_guard lock(mutex_);
  opening_.erase(key);
  opened_.notify_all();
  return removed;
}

CSharedDBMap::CSharedDBMap(const std::string& name, const std::string& identifier, DbLogging logging,
                           const std::string& firstTable)
    : publishedIdentifier_(publishIdentifier(kMapNames + name, identifier, identifier_)),
      map_(CSharedDB::kMutexName, "DBMapPtr:" + publishedIdentifier_->get(), [&] {
        return new CVKNClientDBMap(identifier_.fileName, identifier_.databaseName, identifier_.type, logging,
                                   firstTable);
      }) {}

Handle<CVKNClientDB> CSharedDBMap::get(const std::string& name) { return map_->get(name, nullptr); }

Handle<CVKNClientDB> CSharedDBMap::getStored(const std::string& name) {
  return map_->get(name, nullptr, CVKNClientDBMap::Missing::Skip);
}

Handle<CVKNClientDB> CSharedDBMap::getById(std::uint32_t number, CVKNClientDB::KeyCompare compare) {
  return map_->get(tableName(number), compare);
}

Handle<CVKNClientDB> CSharedDBMap::getStoredById(std::uint32_t number, CVKNClientDB::KeyCompare compare) {
  return map_->get(tableName(number), compare, CVKNClientDBMap::Missing::Skip);
}

bool CSharedDBMap::removeById(std::uint32_t number) { return map_->remove(tableName(number)); }

}  // namespace VKN::VKNChunk
