// Databases shared by every copy of the quote module in a process.
//
// A CSharedDB is one database named by an identifier, opened once per
// process; a CVKNClientDBMap is a family of databases in one file whose
// names share a prefix, each opened on first use and kept; a CSharedDBMap
// shares one map per process. Shared databases and maps are published under
// the name their creator gives, databases and maps each in a name space of
// their own: the identifier first published under a name serves every later
// user of that name of the same kind.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "quote/db/ClientDBEnv.h"
#include "quote/db/LoadTimeConstants.h"
#include "quote/db/VKNClientDB.h"

namespace VKN::VKNChunk {

// The tables of one file that an open found the file lacks, one set per file
// and process: every map and shared database of the file holds it, whatever
// share name or spelling of the file (a relative or full path, a prefix in
// other letter case) it was given, so that a table any of them creates is no
// longer missing for the others.
class CMissingTables : public CUnknown<CMissingTables> {
 public:
  bool has(const std::string& table) const;
  // What an open on the database thread found: the file lacks `table`, or
  // an open that creates tables ended with `table` in the file.
  void remember(const std::string& table);
  void created(const std::string& table);

 private:
  mutable std::mutex mutex_;
  std::set<std::string> tables_;
};

class CSharedDB : public CUnknown<CSharedDB> {
 public:
  CSharedDB(const std::string& name, const std::string& identifier);

  Handle<CVKNClientDB> getDatabase() const { return database_.handle(); }
  const std::string& getFileName() const { return identifier_.fileName; }
  const std::string& getDatabaseName() const { return identifier_.databaseName; }
  DBTYPE getType() const { return identifier_.type; }

  // Serialises the publication of shared databases and maps.
  static constexpr const char* kMutexName = kSharedDatabaseLockName;

 private:
  Handle<CSharedClientDbEnv> environment_;
  DatabaseIdentifier identifier_;  // filled while publishedIdentifier_ is made
  Handle<CSharedString> publishedIdentifier_;
  Util::CPublishedObject<CMissingTables> missingTables_;
  Util::CPublishedObject<CVKNClientDB> database_;
};

// An unlogged map keeps a file whose contents can be computed again (the
// temporary index file): its changes write no log records, which makes its
// writes cheaper, and recovery cannot repair it. So the database thread
// removes such a file, and says why, when the process that used it last ended
// without closing it (CAllocator::onUseUnloggedFile).
//
// A map given a first table opens it (creating it when missing) as it is
// made, and keeps it like every table. Berkeley DB writes a dirty page out
// through the first writable handle of the page's file in the process's list
// of open handles, walking the list from the handle opened first: a map made
// at start-up with its first table open keeps that walk short for its file
// however many tables of other files open later (thousands of per-stock
// tables). Name a table every user of the file opens anyway, so that the
// stored contents stay the same.
class CVKNClientDBMap : public CUnknown<CVKNClientDBMap> {
 public:
  CVKNClientDBMap(std::string fileName, std::string prefix, DBTYPE type,
                  DbLogging logging = DbLogging::Logged, const std::string& firstTable = {});

  // What a request does when the file does not hold the table yet.
  enum class Missing { Create, Skip };

  // The database named by the prefix followed by `name`, in lower case;
  // opened on the first request and kept. A table the file lacks is created,
  // or with Missing::Skip left alone and answered with an empty handle; the
  // file's maps then answer so at once (each open that fails is a trip to the
  // database thread and into the file) until one of them or a shared database
  // of the file creates it (CMissingTables). `compare` takes effect only on the
  // first open. While one thread opens a table, a request for the same table
  // waits for that open; requests for tables already open or for other tables
  // do not.
  Handle<CVKNClientDB> get(const std::string& name, CVKNClientDB::KeyCompare compare,
                           Missing missing = Missing::Create);
  // Removes the table from the file (a write that failed takes back the
  // tables it created) → false, with the table left as it is, when someone
  // other than the map holds it or it cannot be removed. A request for the
  // table meanwhile waits, then finds it gone.
  bool remove(const std::string& name);

 private:
  std::string keyOf(const std::string& name) const;

  const std::string fileName_;
  const std::string prefix_;
  const DBTYPE type_;
  const DbLogging logging_;
  Util::CPublishedObject<CMissingTables> missingTables_;
  std::mutex mutex_;
  std::condition_variable opened_;  // an open ended
  std::map<std::string, Handle<CVKNClientDB>> databases_;
  std::set<std::string> opening_;  // tables some thread is opening
};

class CSharedDBMap : public CUnknown<CSharedDBMap> {
 public:
  // `logging` and `firstTable` are those of the map the first creator of the
  // name makes.
  CSharedDBMap(const std::string& name, const std::string& identifier, DbLogging logging = DbLogging::Logged,
               const std::string& firstTable = {});

  Handle<CVKNClientDB> get(const std::string& name);
  // The same table when the file holds it already, else an empty handle:
  // nothing is created (what a read asks for).
  Handle<CVKNClientDB> getStored(const std::string& name);
  // The table named by `number` written "%08u".
  Handle<CVKNClientDB> getById(std::uint32_t number, CVKNClientDB::KeyCompare compare);
  // The same table when the file holds it already, else an empty handle:
  // nothing is created.
  Handle<CVKNClientDB> getStoredById(std::uint32_t number, CVKNClientDB::KeyCompare compare);
  // CVKNClientDBMap::remove of the table named by `number`.
  bool removeById(std::uint32_t number);

 private:
  DatabaseIdentifier identifier_;  // filled while publishedIdentifier_ is made
  Handle<CSharedString> publishedIdentifier_;
  Util::CPublishedObject<CVKNClientDBMap> map_;
};

}  // namespace VKN::VKNChunk
