/*
 * Writes and deletes indicator values in one database, grouping the work inside a transaction.
 * WriteTransaction either uses the transaction already open on the handle or begins one of its
 * own. putValueList gets callbacks to fetch the current transaction and to renew it, so a long run
 * is committed in pieces. putValues looks up each key's value in a cache map, putSortedValues
 * writes the given values as they are, and remove deletes stored keys one at a time under a single
 * transaction.
 */
#include "quote/vantix/io/DefaultIndexWriter.h"

#include <utility>

#include "quote/db/DbFlags.h"
#include "quote/vantix/util/Raise.h"

namespace VKN::Vantix::IO {

using VKN::Util::CArgumentException;
using VKN::Util::Handle;
using VKN::VKNChunk::CVKNClientDB;
namespace DbFlags = VKN::VKNChunk::DbFlags;

namespace {

constexpr const char* kSource = "io\\DefaultIndexWriter";

// The transaction open on the database handle (the caller's bracket), or one
// of this call's own, which keeps (commits) whatever was written when it
// ends.
class WriteTransaction {
 public:
  // bracket_ is fixed when the object is built. If the handle already has a transaction at that
  // moment, every write goes into it, and this object never begins or commits one of its own at
  // the end.
  explicit WriteTransaction(CVKNClientDB& db) : db_(db), bracket_(db.getTransaction() != nullptr) {
    if (!bracket_) beginOwn();
  }
  ~WriteTransaction() {
    // The object's own transaction is committed even when the writes ended in an exception, so
    // values written before a failure are kept. A commit failure is swallowed here because a
    // destructor must not throw.
    if (own_) try {
        own_->commit(DbFlags::kTxnNoSync);
      } catch (const DbException&) {}
  }
  WriteTransaction(const WriteTransaction&) = delete;
  WriteTransaction& operator=(const WriteTransaction&) = delete;

  DbTxn* get() const { return bracket_ ? db_.getTransaction() : own_; }

  // Commits what was written and goes on in a new transaction (the caller's
  // bracket is committed and begun again).
  void renew() {
    if (bracket_) {
      db_.commitTransaction(DbFlags::kTxnNoSync);
      db_.beginTransaction(DbFlags::kTxnNoSync);
      return;
    }
    // own_ is set to null before commit runs. If the commit throws, the destructor therefore finds
    // nothing to commit and does not touch the same transaction again.
    std::exchange(own_, nullptr)->commit(DbFlags::kTxnNoSync);
    beginOwn();
  }

 private:
  void beginOwn() {
    DbEnv* env = db_.getDbEnv();
    if (!env) VANTIX_RAISE(VKN::Util::CNullPointerException, kSource, "no database environment");
    env->txn_begin(nullptr, &own_, DbFlags::kTxnNoSync);
  }

  CVKNClientDB& db_;
  const bool bracket_;
  DbTxn* own_ = nullptr;
};

}  // namespace

const char* DefaultIndexWriter::sourcePath() const { return kSource; }

std::int32_t DefaultIndexWriter::putValues(const std::vector<IndexKey>& index_keys, const IndexValueMap& cache) {
  // An empty key list is an argument error here, while putSortedValues treats an empty list as
  // nothing to do and returns 0.
  if (index_keys.empty()) VANTIX_RAISE(CArgumentException, kSource, "index_keys不能为一个空的链表");
  return writeValues(index_keys.size(), [&](std::size_t i) { return cachedValue(index_keys[i], cache, kSource); });
}

std::int32_t DefaultIndexWriter::putSortedValues(const std::vector<IndexValueRef>& values) {
  if (values.empty()) return 0;
  return writeValues(values.size(), [&](std::size_t i) { return values[i]; });
}

std::int32_t DefaultIndexWriter::writeValues(std::size_t count,
                                             const std::function<IndexValueRef(std::size_t)>& valueAt) {
  Handle<CVKNClientDB> db = getClientDB();
  try {
    WriteTransaction txn(*db);
    // Every key maps to the same database, so the table chooser ignores its key. The transaction
    // lambda reads txn at each call, so putValueList always sees the transaction that renew left
    // open.
    return putValueList(
        count, valueAt, [&](const IndexKey&) -> CVKNClientDB& { return *db; },
        {[&] { return txn.get(); }, [&] { txn.renew(); }}, kSource);
  } catch (const DbException& e) {
    VANTIX_RAISE(DBIOException, kSource, "写入数据失败：%s", e.what());
  }
}

std::int32_t DefaultIndexWriter::remove(const IndexKey* keys, std::uint32_t count) {
  if (count == 0) return 0;
  if (!keys) VANTIX_RAISE(VKN::Util::CArgumentNullException, kSource, "keys cannot be null");
  Handle<CVKNClientDB> db = getClientDB();
  try {
    WriteTransaction txn(*db);
    for (std::uint32_t i = 0; i < count; ++i) {
      const DayKey stored = storedKey(keys[i]);
      Dbt keyItem = stored.item();
      // Every delete uses the one transaction and is never renewed, so all of them are committed
      // together when txn ends.
      db->del(txn.get(), &keyItem, 0);  // a key not stored is passed over
    }
  } catch (const DbException& e) {
    VANTIX_RAISE(DBIOException, kSource, "删除数据失败：%s", e.what());
  }
  // Returns 0 however many of the keys were actually stored.
  return 0;
}

}  // namespace VKN::Vantix::IO
