/*
 * Wraps one Berkeley DB database whose handle sits in an entry owned by the allocator's database
 * thread. Open, close, release and remove move the entry out and run on that thread through
 * CAllocator::send, while getDb, cursor, del and sync use the entry directly. The wrapper holds at
 * most one transaction of its own, tied to the environment-closed flag of the entry it began on.
 * openWithRetries reopens a failed database a few times; when removal is enabled and the file is
 * truly damaged, it keeps a copy aside, removes or rebuilds, and retries with create.
 */
#include "quote/db/VKNClientDB.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <optional>
#include <utility>

#include "quote/db/ClientDBEnv.h"
#include "quote/db/DamagedFile.h"
#include "quote/db/DbFlags.h"
#include "quote/pub/Diagnostics.h"

namespace VKN::VKNChunk {

using Util::CAllocator;
using Util::CArgumentException;
using Util::CVKNException;

namespace {

constexpr std::string_view kSeparator = "::";

// Berkeley DB takes a null database name as the file's single unnamed database.
const char* nameOrNull(const std::string& databaseName) {
  return databaseName.empty() ? nullptr : databaseName.c_str();
}

// "0x" and the address in hex, at least eight digits.
std::string formatAddress(const void* address) {
  // Room for "0x", two hex digits per pointer byte and the terminator: 2 + 16 + 1 = 19 for an
  // 8-byte pointer.
  char text[2 + 2 * sizeof(std::uintptr_t) + 1];
  std::snprintf(text, sizeof text, "0x%08" PRIxPTR, reinterpret_cast<std::uintptr_t>(address));
  return text;
}

// True when the database in the file itself is damaged (as opposed to a
// passing failure, or a request the file cannot serve, such as another
// access method): only then may it be removed and created again.
bool isDamaged(int errorNumber, DbEnv* dbEnv, const std::string& fileName, const std::string& databaseName) {
  switch (errorNumber) {
    case DB_VERIFY_BAD:
    case DB_OLD_VERSION:
    case DB_PAGE_NOTFOUND:
      return true;
    case EINVAL:
      break;
    default:
      return false;
  }
  // "Invalid argument" is also the answer for a healthy database of another
  // access method, or for a flag combination: a database that opens with
  // whatever method it has is not damaged.
  Db probe(dbEnv, 0);
  try {
    // DB_UNKNOWN lets the open take whatever access method the file stores.
    probe.open(nullptr, fileName.c_str(), nameOrNull(databaseName), DB_UNKNOWN, DB_THREAD, 0);
    probe.close(0);
    return false;
  } catch (const DbException& e) {
    try {
      probe.close(0);
    } catch (...) {}
    // Even with its stored method the open answers "invalid argument": the database itself is bad.
    // Any other error counts as not damaged.
    return e.get_errno() == EINVAL;
  }
}

// Before a damaged database is removed: keeps its file aside with the
// records that can still be read, and says so in the log. Nothing when that
// failed; the database must not be removed then.
std::optional<DamagedFileCopy> keepDamagedFile(DbEnv* dbEnv, const std::string& fileName,
                                               const std::string& databaseName) {
  try {
    if (dbEnv) dbEnv->memp_sync(nullptr);  // the copy must hold what other handles wrote
  } catch (const DbException&) {}
  try {
    // Only CVKNException is caught here; any other exception leaves the function.
    const DamagedFileCopy kept = keepDamagedFileAside(pathInEnvironment(dbEnv, fileName));
    VKN::Util::diag(
        "damaged database %s[%s]: the file is kept as %s, its readable records are "
        "salvaged into %s\n",
        fileName.c_str(), databaseName.c_str(), kept.copy.c_str(), kept.dump.c_str());
    // A salvage that stopped early still returns the copy, so removal may go ahead.
    if (!kept.salvageFault.empty())
      VKN::Util::diag("the salvage of %s stopped early (%s): the dump holds what it wrote before\n", kept.copy.c_str(),
                      kept.salvageFault.c_str());
    return kept;
  } catch (const CVKNException& error) {
    VKN::Util::diag("damaged database %s[%s] is not removed: %s\n", fileName.c_str(), databaseName.c_str(),
                    error.what());
    return std::nullopt;
  }
}

}  // namespace

void parseDatabaseIdentifier(const std::string& text, DatabaseIdentifier& identifier) {
  if (text.empty()) VKN_THROW(CArgumentException, "数据库标示字符串不能为空");
  // "quotes.db::prices::DB_BTREE": first = 7 and second = 15, giving fileName "quotes.db" and
  // databaseName "prices" (from 9, length 15 - 7 - 2 = 6).
  const std::size_t first = text.find(kSeparator);
  if (first == std::string::npos) VKN_THROW(CArgumentException, "%s", text.c_str());
  identifier.fileName = text.substr(0, first);
  const std::size_t second = text.find(kSeparator, first + kSeparator.size());
  // With one separator only fileName is set; databaseName and type keep what the caller's
  // identifier held.
  if (second == std::string::npos) return;
  const std::string method = text.substr(second + kSeparator.size());
  DBTYPE type = DB_UNKNOWN;
  if (method == "DB_HASH") {
    type = DB_HASH;
  } else if (method == "DB_BTREE") {
    type = DB_BTREE;
  } else {
    // fileName is already written when an unknown method throws.
    VKN_THROW(CArgumentException, "不合法的数据库类型，%s", text.c_str());
  }
  identifier.databaseName = text.substr(first + kSeparator.size(), second - first - kSeparator.size());
  identifier.type = type;
}

CVKNClientDB::CVKNClientDB(DbEnv* dbEnv, bool removeOnFailure, std::int32_t option)
    : dbEnv_(dbEnv), option_(option), removeOnFailure_(removeOnFailure) {}

CVKNClientDB::~CVKNClientDB() {
  // The abort runs only while the environment that began the transaction is open; otherwise the
  // pointer is just dropped.
  if (transactionIsAlive()) {
    try {
      transaction_->abort();
    } catch (...) {}
  }
  transaction_ = nullptr;
  try {
    close();
  } catch (...) {}
}

int CVKNClientDB::open(DbTxn* transaction, const std::string& fileName, const std::string& databaseName, DBTYPE type,
                       std::uint32_t flags, int mode) {
  // A second open closes the earlier entry first, on the database thread.
  if (entry_) close();
  Util::OpenDatabaseResult opened = CAllocator::send([&](CAllocator& allocator) {
    return allocator.onOpenDatabase(*this, transaction, fileName, databaseName, type, flags, mode);
  });
  // The entry and names are recorded whatever opened.result says; the result goes back to the
  // caller unchanged.
  entry_ = std::move(opened.entry);
  fileName_ = fileName;
  databaseName_ = databaseName;
  type_ = type;
  return opened.result;
}

int CVKNClientDB::close() {
  // Moving the entry out leaves entry_ empty, so a later getDb throws "not open".
  Util::DatabaseEntryRef entry = std::move(entry_);
  return CAllocator::send(
      [&](CAllocator& allocator) { return allocator.onCloseDatabase(entry, fileName_, databaseName_); });
}

int CVKNClientDB::release(Util::CDatabaseEntry::PageSync pageSync) {
  Util::DatabaseEntryRef entry = std::move(entry_);
  return CAllocator::send([&](CAllocator& allocator) { return allocator.onReleaseDatabase(entry, pageSync); });
}

bool CVKNClientDB::removeDatabase() {
  Util::DatabaseEntryRef entry = std::move(entry_);
  return CAllocator::send([&](CAllocator& allocator) { return allocator.onRemoveDatabase(entry); });
}

Db& CVKNClientDB::getDb() const {
  if (!entry_) {
    VKN_THROW(CVKNException, "database %s[%s] is not open", fileName_.c_str(), databaseName_.c_str());
  }
  return entry_->db();
}

int CVKNClientDB::cursor(DbTxn* transaction, Dbc** cursor, std::uint32_t flags) {
  return getDb().cursor(transaction, cursor, flags);
}

int CVKNClientDB::del(DbTxn* transaction, Dbt* key, std::uint32_t flags) {
  return getDb().del(transaction, key, flags);
}

int CVKNClientDB::sync(std::uint32_t flags) { return getDb().sync(flags); }

bool CVKNClientDB::transactionIsAlive() const {
  return transaction_ && !transactionEnvironmentClosed_->load(std::memory_order_acquire);
}

int CVKNClientDB::beginTransaction(std::uint32_t flags) {
  getDb();  // raises unless the database is open
  // The flag is taken from the current entry before the old transaction ends, so the new
  // transaction watches this entry's environment.
  Util::CDatabaseEntry::EnvironmentClosedFlag environmentClosed = entry_->environmentClosed();
  int result = 0;
  if (!transactionIsAlive()) transaction_ = nullptr;
  // A live earlier transaction is aborted and logged; with no dbEnv_ its result is what this
  // returns.
  if (DbTxn* previous = std::exchange(transaction_, nullptr)) {
    result = previous->abort();
    VKN::Util::diag("Transaction %s aborted(%d).\n", formatAddress(previous).c_str(), result);
  }
  if (!dbEnv_) return result;
  DbTxn* transaction = nullptr;
  result = dbEnv_->txn_begin(nullptr, &transaction, flags);
  transaction_ = transaction;
  transactionEnvironmentClosed_ = std::move(environmentClosed);
  return result;
}

int CVKNClientDB::commitTransaction(std::uint32_t flags) {
  if (!transaction_) return 0;
  // The pointer is cleared before the throw, so a second commit returns 0.
  if (!transactionIsAlive()) {
    transaction_ = nullptr;
    VKN_THROW(CVKNException, "transaction of %s[%s] ended with the closed environment", fileName_.c_str(),
              databaseName_.c_str());
  }
  // Clearing before commit means a commit that throws leaves no pointer to the finished handle.
  return std::exchange(transaction_, nullptr)->commit(flags);
}

int CVKNClientDB::openWithRetries(std::unique_ptr<Db>& db, DbTxn* transaction, const std::string& fileName,
                                  const std::string& databaseName, DBTYPE type, std::uint32_t flags, int mode,
                                  const FileRebuild& rebuildFile) {
  // Set first so getDb and the log name the database even when every attempt fails.
  fileName_ = fileName;
  databaseName_ = databaseName;
  std::optional<DamagedFileCopy> kept;
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    // Each attempt sets these again, because a failed attempt replaces db with a fresh handle.
    if (type == DB_BTREE && keyCompare_) db->set_bt_compare(keyCompare_);
    if (logging_ == DbLogging::Unlogged) db->set_flags(DbFlags::kDbNotLogged);
    try {
      return db->open(transaction, fileName.c_str(), nameOrNull(databaseName), type, flags, mode);
    } catch (const DbException& e) {
      // Asked whether the file holds the database (no create): "no" is an
      // answer, not a failure.
      if (e.get_errno() != ENOENT || (flags & DbFlags::kDbCreate))
        VKN::Util::diag("fail to open database[%s,%s]:%s (errorno=%d)\n", fileName.c_str(), databaseName.c_str(),
                        e.what(), e.get_errno());
      try {
        db->close(0);
      } catch (...) {}
      db = std::make_unique<Db>(dbEnv_, 0);
      // ENOENT answers -2 at once, with no retry or removal; openShared reads -2 as a missing
      // table.
      if (e.get_errno() == ENOENT) return -2;
      // Failures that are not damage, or any failure when removal is off, simply retry with the
      // same flags until the attempts run out.
      if (!removeOnFailure_ || !isDamaged(e.get_errno(), dbEnv_, fileName, databaseName)) continue;
      // The file is copied aside once across all attempts; if that fails, nothing is removed and
      // the answer is -1.
      if (!kept && !(kept = keepDamagedFile(dbEnv_, fileName, databaseName))) return -1;
      VKN::Util::diag("try to remove %s[%s] \n", fileName.c_str(), databaseName.c_str());
      try {
        Db remover(dbEnv_, 0);
        remover.remove(fileName.c_str(), nameOrNull(databaseName), 0);
      } catch (const DbException& removeError) {
        VKN::Util::diag("remove failed!!!!!\nexception:%s\n", removeError.what());
        // Berkeley DB does not remove a database it cannot read: the whole
        // file is made again from what was salvaged.
        if (!rebuildFile || !rebuildFile(pathInEnvironment(dbEnv_, fileName), *kept)) throw;
        // The next attempt creates the database in place of the one removed or rebuilt.
        flags |= DbFlags::kDbCreate;
        continue;
      } catch (...) {
        VKN::Util::diag("remove failed!!!!\nunknown exception\n");
        throw;
      }
      VKN::Util::diag("remove succeeded\n");
      flags |= DbFlags::kDbCreate;
    }
  }
  // Every attempt failed without an exception leaving.
  return -1;
}

}  // namespace VKN::VKNChunk
