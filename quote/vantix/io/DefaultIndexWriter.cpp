#include "quote/vantix/io/DefaultIndexWriter.h"

#include "quote/db/DbFlags.h"
#include "quote/vantix/util/Raise.h"

namespace VKN::Vantix::IO {

using Util::ScopedCursor;
using VKN::Util::CArgumentException;
using VKN::Util::Handle;
using VKN::VKNChunk::CVKNClientDB;
namespace DbFlags = VKN::VKNChunk::DbFlags;

namespace {

constexpr const char* kSource = "io\\DefaultIndexWriter";

// The transaction open on the database handle, or one of this call's own,
// which keeps (commits) whatever was written when it ends.
class WriteTransaction {
 public:
  explicit WriteTransaction(CVKNClientDB& db) : txn_(db.getTransaction()) {
    if (txn_) return;
    DbEnv* env = db.getDbEnv();
    if (!env) VANTIX_RAISE(VKN::Util::CNullPointerException, kSource, "no database environment");
    env->txn_begin(nullptr, &own_, DbFlags::kTxnNoSync);
    txn_ = own_;
  }
  ~WriteTransaction() {
    if (own_) try {
        own_->commit(DbFlags::kTxnNoSync);
      } catch (const DbException&) {}
  }
  WriteTransaction(const WriteTransaction&) = delete;
  WriteTransaction& operator=(const WriteTransaction&) = delete;

  DbTxn* get() const { return txn_; }

 private:
  DbTxn* txn_ = nullptr;
  DbTxn* own_ = nullptr;
};

}  // namespace

const char* DefaultIndexWriter::sourcePath() const { return kSource; }

std::int32_t DefaultIndexWriter::putValues(const std::vector<IndexKey>& index_keys, const IndexValueMap& cache) {
  if (index_keys.empty()) VANTIX_RAISE(CArgumentException, kSource, "index_keys不能为一个空的链表");
  Handle<CVKNClientDB> db = getClientDB();
  std::int32_t written = 0;
  try {
    WriteTransaction txn(*db);
    ScopedCursor cursor;
    if (const int result = db->cursor(txn.get(), cursor.out(), 0)) Util::raiseWriteFailure(kSource, __LINE__, result);
    for (const IndexKey& key : index_keys) {
      const auto cached = cache.find(key);
      if (cached == cache.end())
        VANTIX_RAISE(CArgumentException, kSource, "写入参数错误,index_keys中的key在缓存中不存在");
      const ByteVector& value = cached->second;
      if (value.empty()) continue;
      const DayKey stored = storedKey(key);
      Dbt keyItem = stored.item();
      Dbt valueItem = Util::itemOf(value.data(), value.size());
      if (const int result = cursor.get()->put(&keyItem, &valueItem, DbFlags::kCursorPutReplace))
        Util::raiseWriteFailure(kSource, __LINE__, result);
      ++written;
    }
  } catch (const DbException& e) {
    VANTIX_RAISE(DBIOException, kSource, "写入数据失败：%s", e.what());
  }
  return written;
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
      db->del(txn.get(), &keyItem, 0);  // a key not stored is passed over
    }
  } catch (const DbException& e) {
    VANTIX_RAISE(DBIOException, kSource, "删除数据失败：%s", e.what());
  }
  return 0;
}

}  // namespace VKN::Vantix::IO
