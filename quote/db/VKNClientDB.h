// One Berkeley DB database of the local store, addressed by file and
// database name.
//
// Open, close and release run on the database thread (which pools open
// handles); cursors, deletes, syncs and transactions run on the caller's
// thread on the free-threaded handle. After the database thread has closed
// the handle for good (release, or the close-all at shutdown) every
// operation raises CVKNException.
#pragma once

#include <db_cxx.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "quote/db/Allocator.h"
#include "quote/db/DamagedFile.h"
#include "quote/pub/Handle.h"

namespace VKN::VKNChunk {

using VKN::Util::CUnknown;
using VKN::Util::Handle;

// A database identifier: file "::" database "::" access method, the method
// being exactly "DB_HASH" or "DB_BTREE".
struct DatabaseIdentifier {
  std::string fileName;
  std::string databaseName;
  DBTYPE type = DB_UNKNOWN;
};

// Parses `text` into `identifier`. With a single "::" only the file name is
// set (the other fields keep their values). Raises CArgumentException:
// "数据库标示字符串不能为空" for an empty text, the text itself when it has no
// "::", "不合法的数据库类型，<text>" for another access method.
void parseDatabaseIdentifier(const std::string& text, DatabaseIdentifier& identifier);

// Whether the changes of a database are logged. Every database of one file
// must be opened alike.
enum class DbLogging { Logged, Unlogged };

class CVKNClientDB : public CUnknown<CVKNClientDB> {
 public:
  // Berkeley DB's B-tree key comparison.
  using KeyCompare = int (*)(Db*, const Dbt*, const Dbt*);

  CVKNClientDB(DbEnv* dbEnv, bool removeOnFailure, std::int32_t option);
  // Aborts an open transaction, then closes the handle.
  ~CVKNClientDB() override;
  CVKNClientDB(const CVKNClientDB&) = delete;
  CVKNClientDB& operator=(const CVKNClientDB&) = delete;

  // Opens (or takes from the pool) the database through the database thread:
  // 0 opened, -2 the file or database does not exist, -1 failure, else
  // Berkeley DB's return value. A handle that was open is closed first.
  int open(DbTxn* transaction, const std::string& fileName, const std::string& databaseName, DBTYPE type,
           std::uint32_t flags, int mode);
  // Hands the database back to the pool (it stays open for the next user):
  // 0 when the database thread knew the file and database, else -1.
  int close();
  // Closes the database for good: 1 when the database thread closed it, 0
  // when it did not know it. The handle holds no database afterwards.
  int release(Util::CDatabaseEntry::PageSync pageSync = Util::CDatabaseEntry::PageSync::First);
  // Closes the database for good and removes it from its file → false, with
  // the database left as it is, when another handle of the process has it
  // open or it cannot be removed. The handle holds no database afterwards.
  bool removeDatabase();

  // On the caller's thread; Berkeley DB's return values.
  int cursor(DbTxn* transaction, Dbc** cursor, std::uint32_t flags);
  int del(DbTxn* transaction, Dbt* key, std::uint32_t flags);
  int sync(std::uint32_t flags);
  // Aborts a transaction still open on this handle (printing a line), then
  // begins a new one in the environment.
  int beginTransaction(std::uint32_t flags);
  // Commits the open transaction; 0 when none is open.
  int commitTransaction(std::uint32_t flags);

  // The open Berkeley DB database, for reads and writes on the caller's
  // thread; raises CVKNException when the handle holds none or the database
  // thread has closed it.
  Db& getDb() const;
  DbTxn* getTransaction() const { return transaction_; }
  std::string getFileName() const { return fileName_; }
  const std::string& getDatabaseName() const { return databaseName_; }
  DBTYPE getType() const { return type_; }
  std::int32_t getOpenOption() const { return option_; }
  DbEnv* getDbEnv() const { return dbEnv_; }
  bool isOpen() const { return entry_ && !entry_->isClosed(); }
  void setKeyCompare(KeyCompare compare) { keyCompare_ = compare; }
  // Takes effect at the next open.
  void setLogging(DbLogging logging) { logging_ = logging; }

  // Makes a database file that Berkeley DB cannot remove a database of again
  // (file path, the copy kept aside with its salvage) → true when done.
  using FileRebuild = std::function<bool(const std::string& path, const DamagedFileCopy& kept)>;

  // On the database thread: up to five open attempts on `db`, which the
  // attempts may replace; the answer is that of open. A damaged database is
  // removed and created again when removeOnFailure is set, once its file is
  // kept aside with the records that can still be read (DamagedFile.h);
  // when that cannot be done the database stays as it is and the answer is -1.
  // A database too damaged to be removed has its whole file made again by
  // `rebuildFile`, when given.
  int openWithRetries(std::unique_ptr<Db>& db, DbTxn* transaction, const std::string& fileName,
                      const std::string& databaseName, DBTYPE type, std::uint32_t flags, int mode,
                      const FileRebuild& rebuildFile = {});

  static constexpr int kOpenAttempts = 5;

 private:
  bool transactionIsAlive() const;

  std::string fileName_;
  std::string databaseName_;
  DBTYPE type_ = DB_UNKNOWN;
  Util::DatabaseEntryRef entry_;
  DbEnv* const dbEnv_;
  const std::int32_t option_;
  const bool removeOnFailure_;
  DbTxn* transaction_ = nullptr;
  // Whether the environment of the open transaction has been closed (the
  // transaction is gone with it then).
  Util::CDatabaseEntry::EnvironmentClosedFlag transactionEnvironmentClosed_;
  KeyCompare keyCompare_ = nullptr;
  DbLogging logging_ = DbLogging::Logged;
};

}  // namespace VKN::VKNChunk
