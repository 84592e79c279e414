/*
 * Implements the common base of the chunk databases. It opens the database in the process's
 * Berkeley DB environment, creating that environment under a named lock when the process has none.
 * A 4-byte shared counter is raised for each live instance and lowered when the instance closes or
 * fails to open. The base provides keyed reads, bulk puts and deletes, a full clear, and copies to
 * and from standalone files. Imported files are verified in a child process before this process
 * reads them.
 */
#include "quote/chunk/VKNChunkEnum.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "quote/chunk/dbupgrader.h"
#include "quote/db/DbFileCheck.h"
#include "quote/db/DbFlags.h"
#include "quote/db/LoadTimeConstants.h"
#include "quote/db/ScopedDb.h"
#include "quote/pub/DbFileZip.h"
#include "quote/pub/PathUtil.h"

namespace VKN::VKNChunk {

using Util::CVKNException;

namespace {

// Serialises the creation of the process's environment.

constexpr std::uint32_t kOpenFlags = DB_CREATE | DB_THREAD;

// Treats the 4-byte shared region as an int32 counter that is updated atomically. The constructor
// and destructor use it to track open instances.
std::atomic_ref<std::int32_t> counterOf(Util::CInternalSharedMemory& memory) {
  return std::atomic_ref<std::int32_t>(*static_cast<std::int32_t*>(memory.getAddress()));
}

Dbt entryOf(const ByteArray& bytes) {
  // With DB_DBT_USERMEM and ulen equal to the size, Berkeley DB uses the caller's bytes directly.
  // They must stay unchanged until the put returns.
  Dbt entry(const_cast<std::uint8_t*>(bytes.data()), static_cast<u_int32_t>(bytes.size()));
  entry.set_ulen(static_cast<u_int32_t>(bytes.size()));
  entry.set_flags(DB_DBT_USERMEM);
  return entry;
}

// Copies every entry of `source` into `target` in transactions of
// kCopyBatch entries. `afterEach` receives the running count. Answers the
// number copied. A read that fails before the end of the data, or a put
// that answers non-zero, raises DbException with its code (the batch under
// way is rolled back): a copy cut short is never taken for a whole one.
int copyEntries(Db& source, Db& target, DbEnv* dbEnv, const std::function<void(int)>& afterEach) {
  // One read cursor spans the whole copy, while each batch gets its own transaction. Batches that
  // were committed before a failure stay in the target.
  ScopedCursor cursor(source, nullptr);
  Dbt key;
  Dbt value;
  int copied = 0;
  bool more = true;
  while (more) {
    ScopedTransaction transaction(dbEnv);
    // With a batch of 100 and 250 entries, three transactions hold 100, 100 and 50 puts. The third
    // ends at DB_NOTFOUND and still commits. When the count is an exact multiple of the batch, the
    // last transaction commits empty.
    for (int inBatch = 0; inBatch < CChunkEnumBase::kCopyBatch; ++inBatch) {
      const int read = cursor->get(&key, &value, DB_NEXT);
      if (read == DB_NOTFOUND) {
        more = false;
        break;
      }
      if (read != 0) throw DbException("reading the entries to copy", read);
      if (const int put = target.put(transaction.get(), &key, &value, 0); put != 0)
        throw DbException("putting a copied entry", put);
      ++copied;
      // The callback receives the total copied so far, not the position within the batch.
      if (afterEach) afterEach(copied);
    }
    transaction.commit();
  }
  return copied;
}

void deleteFileOrRaise(const std::string& path) {
  // A missing file counts as already deleted; any other failure raises an exception. errno is
  // saved before strerror so the message reports the removal error.
  if (std::remove(path.c_str()) != 0 && errno != ENOENT) {
    const int error = errno;
    VKN_THROW(CVKNException, "export_all_to_file,file couldn't be truncate:%d,%s", error, std::strerror(error));
  }
}

// Opens a database file to import from, read-only and outside the
// environment: it comes from elsewhere (a download, an export), may carry
// another environment's log sequence numbers or the file id of a file this
// environment knows. Before anything of it is read in this process, Berkeley
// DB's verifier checks it in a child process: a crafted file crashes there,
// not here. Null, with the reason, when the file does not check out or does
// not hold the database.
std::unique_ptr<Db> openCheckedSource(const std::string& file, const std::string& databaseName, DBTYPE type,
                                      std::string& reason) {
  if (!verifyDatabaseFile(file, &reason)) return nullptr;
  auto db = std::make_unique<Db>(nullptr, 0);
  try {
    // The source is opened with no environment and read-only. An empty name opens the file's only
    // database.
    db->open(nullptr, file.c_str(), databaseName.empty() ? nullptr : databaseName.c_str(), type, DB_RDONLY, 0);
    return db;
  } catch (const DbException& error) {
    reason = error.what();
    // When open fails, the reason is the open error. Any error from the following close is ignored
    // so that it cannot replace that reason.
    try {
      db->close(0);
    } catch (const DbException&) {}
    return nullptr;
  }
}

// The source of an import. A file that does not check out is refused, or,
// when asked, upgraded (salvaged and loaded again, the file kept aside) and
// tried once more.
std::unique_ptr<Db> openImportSource(const std::string& file, const std::string& databaseName, DBTYPE type,
                                     UnreadableSource unreadable, std::string& reason) {
  if (std::unique_ptr<Db> db = openCheckedSource(file, databaseName, type, reason)) return db;
  if (unreadable == UnreadableSource::Refuse) return nullptr;
  // The upgrade is tried once. When the second check also fails, its reason is the one reported.
  CDBUpgrader::upgradeFile(file);
  return openCheckedSource(file, databaseName, type, reason);
}

}  // namespace

CChunkEnumBase::CChunkEnumBase(const std::string& databaseName, const std::string& fileName, DBTYPE type,
                               const char* environmentDirectory)
    : databaseName_(databaseName), fileName_(fileName), type_(type) {
  const std::int32_t zero = 0;
  // Every process opens the same named 4-byte region. The zero is its starting value.
  counter_ = new Util::CInternalSharedMemory(kCounterName, 4, &zero);
  if (!counter_->getAddress()) VKN_THROW(CVKNException);
  // The count is raised before the environment and database are opened. Every failure path below
  // lowers it again, so a failed construction leaves it unchanged.
  counterOf(*counter_).fetch_add(1);
  try {
    openEnvironment(environmentDirectory);
    const int result = openDatabase();
    if (result != 0)
      VKN_THROW(CVKNException, "打开数据库失败:[%s:%s]%s\n\r", fileName_.c_str(), databaseName_.c_str(),
                DbEnv::strerror(result));
  } catch (const DbException& error) {
    counterOf(*counter_).fetch_sub(1);
    VKN_THROW(CVKNException, "打开数据库失败:[%s:%s]%s\n\r", fileName_.c_str(), databaseName_.c_str(), error.what());
  } catch (...) {
    counterOf(*counter_).fetch_sub(1);
    throw;
  }
}

CChunkEnumBase::~CChunkEnumBase() {
  closeDatabase();
  // This matches the increment in the constructor, which ran only when construction succeeded.
  counterOf(*counter_).fetch_sub(1);
}

void CChunkEnumBase::openEnvironment(const char* environmentDirectory) {
  // The lock makes sure that two instances in one process never both create an environment.
  Util::CNamedMutexLock lock(kEnvironmentLockName);
  // When the process already has an environment it is reused, and any directory argument is
  // ignored.
  environment_ = CClientDBEnv::fromProcess(::getpid());
  if (!environment_) {
    std::string directory;
    // The directory is chosen in this order: the argument, the path published in shared memory,
    // then the built-in default.
    if (environmentDirectory) {
      directory = environmentDirectory;
    } else if (Util::sharedMemoryExists(CSharedClientDbEnv::kEnvPathName)) {
      directory = Util::CInternalSharedMemory(CSharedClientDbEnv::kEnvPathName, 0, nullptr).getText();
    } else {
      directory = kDefaultEnvironment;
    }
    directory = Util::normalizePath(directory);
    // The directory is created both before and after the path is made absolute.
    // environmentDirectory_ is set only when the environment is created here.
    Util::makeDirectory(directory);
    directory = Util::fullPath(directory);
    Util::makeDirectory(directory);
    environmentDirectory_ = directory;
    environment_ = new CClientDBEnv(directory, 0);
  }
  dbEnv_ = environment_->getDbEnv();
  if (!dbEnv_) VKN_THROW(CVKNException, "no database environment at %s", environmentDirectory_.c_str());
}

int CChunkEnumBase::openDatabase() {
  // Calling this again while a database is open does nothing and answers 0.
  if (database_) return 0;
  auto database = std::make_unique<CVKNClientDB>(dbEnv_, true, 0);
  int result = 0;
  try {
    result = database->open(nullptr, fileName_, databaseName_, type_, kOpenFlags, 0);
  } catch (const DbException& error) {
    VKN_THROW(CVKNException, "(%d):%s", error.get_errno(), error.what());
  }
  // The member takes ownership only when the open succeeded. On a non-zero result, the unique_ptr
  // deletes the unopened object.
  if (result == 0) database_ = database.release();
  return result;
}

int CChunkEnumBase::closeDatabase() {
  if (!database_) return 0;
  try {
    // The member is cleared before the delete runs, so even a throwing close leaves no pointer
    // that a later call could delete twice.
    delete std::exchange(database_, nullptr);
  } catch (const DbException&) {
    return -1;
  }
  return 0;
}

void CChunkEnumBase::releaseDatabase() {
  if (database_) database_->release();
}

CVKNClientDB& CChunkEnumBase::database() {
  // Every operation below goes through this check, so using an instance after closeDatabase raises
  // an exception instead of dereferencing null.
  if (!database_) VKN_THROW(CVKNException, "database %s[%s] is not open", fileName_.c_str(), databaseName_.c_str());
  return *database_;
}

int CChunkEnumBase::visitDuplicates(const ByteArray& key, const ValueVisitor& visit) {
  try {
    ScopedCursor cursor(database(), nullptr);
    // The key is copied because Dbt needs a non-const pointer, and the cursor may write into the
    // key Dbt.
    ByteArray keyBytes(key);
    Dbt keyEntry(keyBytes.data(), static_cast<u_int32_t>(keyBytes.size()));
    Dbt value;
    int count = 0;
    // DB_SET finds the first value under the key and DB_NEXT_DUP walks its duplicates; a missing
    // key visits nothing and answers 0.
    for (int result = cursor->get(&keyEntry, &value, DB_SET); result == 0;
         result = cursor->get(&keyEntry, &value, DB_NEXT_DUP)) {
      visit(value);
      ++count;
    }
    return count;
  } catch (const DbException& error) {
    VKN_THROW(CVKNException, "读取数据库失败:[%s:%s]%s\n\r", fileName_.c_str(), databaseName_.c_str(), error.what());
  }
}

int CChunkEnumBase::readDuplicates(std::int32_t key, ByteArray& out) {
  // Values are appended back to back without separators, and out is not cleared first.
  return visitDuplicates(ChunkDataType::CIndex<long>(key).bytes(), [&out](const Dbt& value) {
    const auto* bytes = static_cast<const std::uint8_t*>(value.get_data());
    out.insert(out.end(), bytes, bytes + value.get_size());
  });
}

int CChunkEnumBase::visitAll(const EntryVisitor& visit) {
  try {
    ScopedCursor cursor(database(), nullptr);
    Dbt key;
    Dbt value;
    int count = 0;
    // The walk runs in key order with no transaction, and the result is the number of entries
    // visited.
    while (cursor->get(&key, &value, DB_NEXT) == 0) {
      visit(key, value);
      ++count;
    }
    return count;
  } catch (const DbException& error) {
    VKN_THROW(CVKNException, "读取数据库失败:[%s:%s]%s\n\r", fileName_.c_str(), databaseName_.c_str(), error.what());
  }
}

int CChunkEnumBase::putEntries(std::size_t count, const EntryProducer& produce, std::uint32_t putFlags) {
  try {
    // These databases hold no duplicates: a cursor put with DB_KEYFIRST is
    // a database put without flags, and the database put also takes
    // DB_NOOVERWRITE, whose refusal ends the loop.
    const std::uint32_t flags = putFlags == DB_KEYFIRST ? 0 : putFlags;
    ScopedTransaction transaction(dbEnv_);
    Db& db = database().getDb();
    ByteArray key;
    ByteArray value;
    int put = 0;
    for (std::size_t i = 0; i < count; ++i) {
      // The same key and value buffers are refilled for each index, so the Dbts made from them are
      // valid only until the next produce call.
      produce(i, key, value);
      Dbt keyEntry = entryOf(key);
      Dbt valueEntry = entryOf(value);
      // A refused put ends the loop, but the puts before it are still committed. For example, with
      // DB_NOOVERWRITE and three entries where the second already exists, the answer is 1 and only
      // the first is stored.
      if (db.put(transaction.get(), &keyEntry, &valueEntry, flags) != 0) break;
      ++put;
    }
    transaction.commit();
    return put;
  } catch (const DbException& error) {
    VKN_THROW(CVKNException, "插入数据库数据失败:[%s:%s]%s\n\r", fileName_.c_str(), databaseName_.c_str(),
              error.what());
  }
}

int CChunkEnumBase::insertOne(std::int32_t key, const ByteArray& value) {
  const ByteArray keyBytes = ChunkDataType::CIndex<long>(key).bytes();
  return putEntries(
      1,
      [&](std::size_t, ByteArray& keyOut, ByteArray& valueOut) {
        keyOut = keyBytes;
        valueOut = value;
      },
      DB_KEYFIRST);
}

int CChunkEnumBase::deleteEntries(std::size_t count, const KeyProducer& keyAt) {
  try {
    int removed = 0;
    for (std::size_t i = 0; i < count; ++i) {
      ByteArray key = keyAt(i);
      Dbt keyEntry(key.data(), static_cast<u_int32_t>(key.size()));
      // The loop stops at the first delete that does not answer 0, such as a missing key. Earlier
      // deletions stay, and the answer is how many were removed.
      if (database().del(nullptr, &keyEntry, 0) != 0) break;
      ++removed;
    }
    return removed;
  } catch (const DbException& error) {
    VKN_THROW(CVKNException, "删除数据库记录失败:[%s:%s]%s\n\r", fileName_.c_str(), databaseName_.c_str(),
              error.what());
  }
}

int CChunkEnumBase::clearAll() {
  try {
    ScopedTransaction transaction(dbEnv_);
    ScopedCursor cursor(database(), transaction.get());
    Dbt key;
    Dbt value;
    int removed = 0;
    // Each entry is deleted through the cursor in one transaction, so the clear either completes
    // or leaves everything.
    while (cursor->get(&key, &value, DB_NEXT) == 0) {
      cursor->del(0);
      ++removed;
    }
    cursor.close();
    transaction.commit();
    return removed;
  } catch (const DbException& error) {
    VKN_THROW(CVKNException, "删除数据库记录失败:[%s:%s]%s\n\r", fileName_.c_str(), databaseName_.c_str(),
              error.what());
  }
}

bool CChunkEnumBase::exportAllToFile(const std::string& path, bool compress) {
  // An existing export file is deleted first, so the copy goes into a newly created file.
  deleteFileOrRaise(path);
  try {
    {
      // The target is a second instance in the same process environment, and it raises the shared
      // counter while it lives.
      CChunkEnumBase target(databaseName_, path, type_, nullptr);
      fireStart("export all to file");
      copyEntries(database().getDb(), target.database().getDb(), dbEnv_,
                  [this](int copied) { fireProgress(static_cast<std::uint32_t>(copied), 0, ""); });
      // The target database is closed before its scope ends because lsn_reset below needs the file
      // closed.
      target.releaseDatabase();
      target.closeDatabase();
    }
    // Fresh log sequence numbers: the file opens in any environment.
    dbEnv_->lsn_reset(path.c_str(), 0);
    fireEnd("export all to file");
  } catch (const DbException& error) {
    VKN_THROW(CVKNException, "导出数据库失败:\nErrno:%d\n%s", error.get_errno(), error.what());
  }
  // Compression runs only after the export succeeded.
  if (compress) Util::zipDbFile(path);
  return true;
}

int CChunkEnumBase::importFromFile(const std::string& path, bool decompress, bool remove, UnreadableSource unreadable) {
  std::string source = path;
  // When decompressing, source names the unpacked file. Otherwise source is the given path itself.
  if (decompress) Util::unzipDbFile(path, source);
  try {
    std::string reason;
    std::unique_ptr<Db> sourceDatabase = openImportSource(source, databaseName_, type_, unreadable, reason);
    if (!sourceDatabase) {
      // Only an unpacked copy is removed here; the caller's own file stays.
      if (source != path) Util::removeFile(source);
      VKN_THROW(CVKNException, "导入数据库失败:\nErrno:%d\n%s: %s", DB_VERIFY_BAD, path.c_str(), reason.c_str());
    }
    fireStart("import from file:");
    const int copied = copyEntries(*sourceDatabase, database().getDb(), dbEnv_,
                                   [this](int count) { fireProgress(static_cast<std::uint32_t>(count), 0, ""); });
    sourceDatabase->close(0);
    // With remove set, the file that was read is deleted. That is the unpacked copy, or the given
    // file when nothing was unpacked.
    if (remove) Util::removeFile(source);
    fireEnd("import from file:");
    return copied;
  } catch (const DbException& error) {
    VKN_THROW(CVKNException, "导入数据库失败:\nErrno:%d\n%s", error.get_errno(), error.what());
  }
}

int CChunkEnumBase::importTableFromFile(const std::string& databaseName, const std::string& packedFile,
                                        const std::string& targetFile, DbEnv* dbEnv, DBTYPE type) {
  std::string source;
  // The packed file is always unpacked, and a file that does not check out is refused rather than
  // upgraded.
  Util::unzipDbFile(packedFile, source);
  int copied = 0;
  try {
    std::string reason;
    std::unique_ptr<Db> sourceDatabase = openImportSource(source, databaseName, type, UnreadableSource::Refuse, reason);
    if (!sourceDatabase) {
      Util::removeFile(source);
      VKN_THROW(CVKNException, "ImportTableFromFile 数据库操作失败:\n%s: %s", packedFile.c_str(), reason.c_str());
    }
    CVKNClientDB target(dbEnv, true, 0);
    // The target is opened in the caller's environment, creating it when it is missing.
    const int result = target.open(nullptr, targetFile, databaseName, type, kOpenFlags, 0);
    if (result != 0) VKN_THROW(CVKNException, "ImportTableFromFile 数据库操作失败:\n%s", DbEnv::strerror(result));
    copied = copyEntries(*sourceDatabase, target.getDb(), dbEnv, nullptr);
    sourceDatabase->close(0);
    target.release();
  } catch (const DbException& error) {
    VKN_THROW(CVKNException, "ImportTableFromFile 数据库操作失败:\n%s", error.what());
  }
  // The unpacked copy is removed after a successful copy. The result is the number of entries
  // copied.
  Util::removeFile(source);
  return copied;
}

}  // namespace VKN::VKNChunk
