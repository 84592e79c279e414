#include "quote/vantix/io/MultiTableIndexWriter.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <utility>

#include "quote/db/DbFlags.h"
#include "quote/pub/Diagnostics.h"
#include "quote/vantix/io/MultiTableIndexReader.h"
#include "quote/vantix/util/Raise.h"

namespace VKN::Vantix::IO {

using Util::ScopedCursor;
using VKN::Util::CArgumentException;
using VKN::Util::CVKNException;
using VKN::Util::Handle;
using VKN::VKNChunk::CSharedDBMap;
using VKN::VKNChunk::CVKNClientDB;

namespace {

constexpr const char* kSource = "io\\MultiTableIndexWriter";

// Environment transactions here take no flags: the begin is a plain one,
// and the commit follows the environment's own durability setting.
constexpr std::uint32_t kEnvTxnDefault = 0;

// One transaction of the environment, aborted unless committed.
class EnvTransaction {
 public:
  explicit EnvTransaction(DbEnv* env) { env->txn_begin(nullptr, &txn_, kEnvTxnDefault); }
  ~EnvTransaction() {
    if (txn_) try {
        txn_->abort();
      } catch (const DbException&) {}
  }
  EnvTransaction(const EnvTransaction&) = delete;
  EnvTransaction& operator=(const EnvTransaction&) = delete;

  DbTxn* get() const { return txn_; }
  void commit() { std::exchange(txn_, nullptr)->commit(kEnvTxnDefault); }

 private:
  DbTxn* txn_ = nullptr;
};

bool byStockDateIndex(const IndexKey& a, const IndexKey& b) {
  return std::tie(a.stockId, a.date, a.indexId) < std::tie(b.stockId, b.date, b.indexId);
}

DbEnv* environmentOf(CVKNClientDB& table) {
  DbEnv* env = table.getDbEnv();
  if (!env) VANTIX_RAISE(VKN::Util::CNullPointerException, kSource, "no database environment");
  return env;
}

// The tables of the keys' stocks, by stock id. Opened before a transaction
// begins: opening runs on the database thread with a transaction of its own.
using StockTables = std::map<std::uint32_t, Handle<CVKNClientDB>>;

StockTables openTables(CSharedDBMap& map, const IndexKey* keys, std::size_t count) {
  StockTables tables;
  for (std::size_t i = 0; i < count; ++i)
    if (!tables.count(keys[i].stockId)) tables.emplace(keys[i].stockId, map.getById(keys[i].stockId, &compareDayKeys));
  return tables;
}

}  // namespace

Handle<CVKNClientDB> MultiTableIndexWriter::catalogueTable() const { return getDBMap()->get(kIndexInfoTable); }

const char* MultiTableIndexWriter::sourcePath() const { return kSource; }

std::int32_t MultiTableIndexWriter::putAll(const std::vector<ByteVector>&, const std::vector<ByteVector>&) {
  VANTIX_RAISE(CVKNException, kSource, "不再支持");
}

std::int32_t MultiTableIndexWriter::put(const ByteVector&, const ByteVector&) {
  VANTIX_RAISE(CVKNException, kSource, "不再支持");
}

std::int32_t MultiTableIndexWriter::putValues(const std::vector<IndexKey>& index_keys, const IndexValueMap& cache) {
  if (index_keys.empty()) VANTIX_RAISE(CArgumentException, kSource, "index_keys不能为一个空的链表");
  std::vector<IndexKey> keys = index_keys;
  std::sort(keys.begin(), keys.end(), byStockDateIndex);
  const StockTables tables = openTables(*getDBMap(), keys.data(), keys.size());

  std::int32_t written = 0;
  try {
    DbEnv* env = environmentOf(*tables.begin()->second);
    VKN::Util::diag("begin flush......");
    VKN::Util::diagFlush();
    EnvTransaction txn(env);
    ScopedCursor cursor;
    const CVKNClientDB* cursorTable = nullptr;
    for (const IndexKey& key : keys) {
      CVKNClientDB& table = *tables.at(key.stockId);
      if (&table != cursorTable) {
        cursor.close();
        cursorTable = &table;
        if (const int result = table.cursor(txn.get(), cursor.out(), 0))
          Util::raiseWriteFailure(kSource, __LINE__, result);
      }
      const auto cached = cache.find(key);
      if (cached == cache.end())
        VANTIX_RAISE(CArgumentException, kSource, "写入参数错误,index_keys中的key在缓存中不存在");
      const ByteVector& value = cached->second;
      if (value.empty()) continue;
      const DayKey stored = storedKey(key);
      Dbt keyItem = stored.item();
      Dbt valueItem = Util::itemOf(value.data(), value.size());
      if (const int result = cursor.get()->put(&keyItem, &valueItem, VKNChunk::DbFlags::kCursorPutReplace))
        Util::raiseWriteFailure(kSource, __LINE__, result);
      ++written;
    }
    cursor.close();
    txn.commit();
  } catch (const DbException& e) {
    VKN::Util::diag("error: %s\n", e.what());
    VKN::Util::diagFlush();
    VANTIX_RAISE(DBIOException, kSource, "写入数据失败：%s", e.what());
  }
  VKN::Util::diag("ok\n");
  VKN::Util::diagFlush();
  return written;
}

std::int32_t MultiTableIndexWriter::remove(const IndexKey* keys, std::uint32_t count) {
  if (count == 0) return 0;
  if (!keys) VANTIX_RAISE(VKN::Util::CArgumentNullException, kSource, "keys cannot be null");
  const StockTables tables = openTables(*getDBMap(), keys, count);
  try {
    EnvTransaction txn(environmentOf(*tables.begin()->second));
    for (std::uint32_t i = 0; i < count; ++i) {
      const DayKey stored = storedKey(keys[i]);
      Dbt keyItem = stored.item();
      tables.at(keys[i].stockId)->del(txn.get(), &keyItem, 0);  // a key not stored is passed over
    }
    txn.commit();
  } catch (const DbException& e) {
    VANTIX_RAISE(DBIOException, kSource, "删除数据失败：%s", e.what());
  }
  return 0;
}

}  // namespace VKN::Vantix::IO
