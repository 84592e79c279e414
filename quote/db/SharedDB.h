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
#include <utility>
#include <vector>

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
//
// Every open table holds two of the environment's locks for as long as it is
// open (Berkeley DB's handle locks), and a map keeps its tables: a file of
// more tables than the locks hold (a download of many ids that no list
// names) would leave no lock to open the next table or to write. So a map
// keeps at most one table per kLocksPerKeptTable locks of the environment;
// past that, it closes the tables asked for longest ago that nobody but the
// map holds (never the first table) and opens them again when asked. A
// table closed so leaves its pages in the cache for the next checkpoint.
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

  // The environment's locks per table a map keeps open: each table holds two,
  // so the two large maps (the quote store and the index file) hold at most
  // four fifths of the locks and leave the rest to the transactions.
  static constexpr std::uint32_t kLocksPerKeptTable = 5;

 private:
  struct OpenTable {
    Handle<CVKNClientDB> database;
    std::uint64_t lastAsked = 0;
  };
  using TakenTables = std::vector<std::pair<std::string, Handle<CVKNClientDB>>>;

  std::string keyOf(const std::string& name) const;
  // Under the lock: the tables to close so that the map keeps no more than
  // its limit, taken out of the map and marked as being opened meanwhile.
  TakenTables takeTablesBeyondLimit();
  // Closes the taken tables (the lock not held), then lets the requests that
  // wait for them go on.
  void closeTaken(TakenTables& taken);

  const std::string fileName_;
  const std::string prefix_;
  const DBTYPE type_;
  const DbLogging logging_;
  const std::string firstTable_;  // its key; the limit never closes it
  Util::CPublishedObject<CMissingTables> missingTables_;
  std::mutex mutex_;
  std::condition_variable opened_;  // an open or a close ended
  std::map<std::string, OpenTable> databases_;
  std::set<std::string> opening_;  // tables some thread is opening or closing
  std::uint64_t askedCount_ = 0;   // the clock of lastAsked
  std::size_t tableLimit_ = 0;     // learnt from the environment at the first open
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
