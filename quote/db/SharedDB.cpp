#include "quote/db/SharedDB.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include "quote/db/Allocator.h"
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

// The name under which the missing tables of `fileName` are published: its
// full path with links resolved, relative names taken in the environment's
// folder as Berkeley DB takes them, so that every spelling of one file finds
// the same set.
std::string missingTablesName(const std::string& fileName) {
  const Handle<CSharedClientDbEnv> environment = new CSharedClientDbEnv();
  const Handle<CClientDBEnv> opened = environment->getEnvironment();
  const std::filesystem::path path = pathInEnvironment(opened ? opened->getDbEnv() : nullptr, fileName);
  std::error_code error;
  const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
  return "DBMissingTables:" + (error ? path.lexically_normal() : resolved).string();
}

// A database of the shared environment, opened (created when missing) with
// the flags of shared databases. A database whose open failed is handed out
// all the same; its users meet the failure on their first operation. With
// `create` false, a database the file lacks is not created: → nullptr, and
// `missing` remembers it. The open and what `missing` learns from it are one
// turn of the database thread, so that no create of the table by another
// user of the file falls between an open that found it missing and the note.
CVKNClientDB* openShared(const CSharedClientDbEnv& environment, CMissingTables& missing, const std::string& fileName,
                         const std::string& databaseName, DBTYPE type, CVKNClientDB::KeyCompare compare,
                         DbLogging logging, bool create = true) {
  auto database = std::make_unique<CVKNClientDB>(environment.getEnvironment()->getDbEnv(), true, 0);
  database->setKeyCompare(compare);
  database->setLogging(logging);
  const std::uint32_t flags = create ? DbFlags::kSharedDbOpen : DbFlags::kSharedDbOpen & ~DbFlags::kDbCreate;
  const int result = Util::CAllocator::send([&](Util::CAllocator&) {
    const int opened = database->open(nullptr, fileName, databaseName, type, flags, 0);
    if (create && opened == 0) missing.created(databaseName);
    if (!create && opened == -2) missing.remember(databaseName);
    return opened;
  });
  if (!create && result == -2) return nullptr;
  return database.release();
}

// The most tables a map keeps open in `dbEnv` (see kLocksPerKeptTable); 0,
// no limit, when the environment cannot say.
std::size_t tableLimitOf(DbEnv* dbEnv) {
  std::uint32_t locks = 0;
  try {
    if (dbEnv) dbEnv->get_lk_max_locks(&locks);
  } catch (const DbException&) {
    return 0;
  }
  return locks / CVKNClientDBMap::kLocksPerKeptTable;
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

bool CMissingTables::has(const std::string& table) const {
  std::lock_guard lock(mutex_);
  return tables_.count(table) != 0;
}

void CMissingTables::remember(const std::string& table) {
  std::lock_guard lock(mutex_);
  tables_.insert(table);
}

void CMissingTables::created(const std::string& table) {
  std::lock_guard lock(mutex_);
  tables_.erase(table);
}

CSharedDB::CSharedDB(const std::string& name, const std::string& identifier)
    : environment_(new CSharedClientDbEnv()),
      publishedIdentifier_(publishIdentifier(kDatabaseNames + name, identifier, identifier_)),
      missingTables_(kMutexName, missingTablesName(identifier_.fileName), [] { return new CMissingTables; }),
      database_(kMutexName, "DBPtr:" + publishedIdentifier_->get(), [this] {
        return openShared(*environment_, *missingTables_.handle(), identifier_.fileName, identifier_.databaseName,
                          identifier_.type, nullptr, DbLogging::Logged);
      }) {}

CVKNClientDBMap::CVKNClientDBMap(std::string fileName, std::string prefix, DBTYPE type,
                                 DbLogging logging, const std::string& firstTable)
    : fileName_(std::move(fileName)),
      prefix_(std::move(prefix)),
      type_(type),
      logging_(logging),
      firstTable_(firstTable.empty() ? std::string() : keyOf(firstTable)),
      missingTables_(CSharedDB::kMutexName, missingTablesName(fileName_), [] { return new CMissingTables; }) {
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
    if (auto found = databases_.find(key); found != databases_.end()) {
      found->second.lastAsked = ++askedCount_;
      return found->second.database;
    }
    if (missing == Missing::Skip && missingTables_->has(key)) return {};
    if (!opening_.count(key)) break;
    opened_.wait(lock);
  }
  opening_.insert(key);
  lock.unlock();
  // The open itself runs on the database thread; the map stays free meanwhile.
  Handle<CVKNClientDB> database;
  try {
    Handle<CSharedClientDbEnv> environment = new CSharedClientDbEnv();
    database = openShared(*environment, *missingTables_.handle(), fileName_, key, type_, compare, logging_,
                          missing == Missing::Create);
  } catch (...) {
    lock.lock();
    opening_.erase(key);
    opened_.notify_all();
    throw;
  }
  lock.lock();
  opening_.erase(key);
  TakenTables beyondLimit;
  if (database) {
    if (tableLimit_ == 0) tableLimit_ = tableLimitOf(database->getDbEnv());
    databases_.emplace(key, OpenTable{database, ++askedCount_});
    beyondLimit = takeTablesBeyondLimit();
  }
  opened_.notify_all();
  lock.unlock();
  closeTaken(beyondLimit);
  return database;
}

CVKNClientDBMap::TakenTables CVKNClientDBMap::takeTablesBeyondLimit() {
  TakenTables taken;
  if (tableLimit_ == 0 || databases_.size() <= tableLimit_) return taken;
  std::vector<std::map<std::string, OpenTable>::iterator> idle;
  for (auto it = databases_.begin(); it != databases_.end(); ++it)
    if (it->first != firstTable_ && it->second.database->referenceCount() == 1) idle.push_back(it);
  // Down to seven eighths of the limit, so that the next tables open without
  // another look at every table.
  const std::size_t excess = databases_.size() - tableLimit_ * 7 / 8;
  const std::size_t count = std::min(excess, idle.size());
  std::partial_sort(idle.begin(), idle.begin() + static_cast<std::ptrdiff_t>(count), idle.end(),
                    [](const auto& a, const auto& b) { return a->second.lastAsked < b->second.lastAsked; });
  for (std::size_t i = 0; i < count; ++i) {
    taken.emplace_back(idle[i]->first, std::move(idle[i]->second.database));
    opening_.insert(idle[i]->first);
    databases_.erase(idle[i]);
  }
  return taken;
}

void CVKNClientDBMap::closeTaken(TakenTables& taken) {
  if (taken.empty()) return;
  for (auto& [key, database] : taken) {
    try {
      database->release(Util::CDatabaseEntry::PageSync::Later);
    } catch (...) {
      // No database thread: the handle closes with the close-all.
    }
  }
  std::lock_guard lock(mutex_);
  for (const auto& [key, database] : taken) opening_.erase(key);
  opened_.notify_all();
}

bool CVKNClientDBMap::remove(const std::string& name) {
  const std::string key = keyOf(name);
  Handle<CVKNClientDB> database;
  {
    std::lock_guard lock(mutex_);
    const auto found = databases_.find(key);
    if (found == databases_.end() || found->second.database->referenceCount() != 1) return false;
    database = found->second.database;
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
