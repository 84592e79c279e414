/*
 * Writes and removes indicator values in per-stock tables inside environment transactions.
 * putValues resolves every key through the cache, sorts the values into stored order and hands
 * them to putSortedValues. putSortedValues opens each stock's table first, then lets putValueList
 * write the values; through a callback, putValueList can commit the open transaction and start a
 * new one. remove deletes every key within a single transaction. The environment of the first
 * opened table carries the transactions for all the tables.
 */
#include "quote/vantix/io/MultiTableIndexWriter.h"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include "quote/db/DbFlags.h"
#include "quote/pub/Diagnostics.h"
#include "quote/vantix/io/MultiTableIndexReader.h"
#include "quote/vantix/util/Raise.h"

namespace VKN::Vantix::IO {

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
    // Only a transaction that was never committed is aborted, and abort errors are swallowed so
    // that no exception leaves the destructor during unwinding.
    if (txn_) try {
        txn_->abort();
      } catch (const DbException&) {}
  }
  EnvTransaction(const EnvTransaction&) = delete;
  EnvTransaction& operator=(const EnvTransaction&) = delete;

  DbTxn* get() const { return txn_; }
  // txn_ is cleared before commit runs, so the destructor never aborts a transaction that was
  // already handed to commit.
  void commit() { std::exchange(txn_, nullptr)->commit(kEnvTxnDefault); }

 private:
  DbTxn* txn_ = nullptr;
};

DbEnv* environmentOf(CVKNClientDB& table) {
  DbEnv* env = table.getDbEnv();
  if (!env) VANTIX_RAISE(VKN::Util::CNullPointerException, kSource, "no database environment");
  return env;
}

// The tables of the keys' stocks, by stock id. Opened before a transaction
// begins: opening runs on the database thread with a transaction of its own.
using StockTables = std::map<std::uint32_t, Handle<CVKNClientDB>>;

template <class KeyAt>
StockTables openTables(CSharedDBMap& map, std::size_t count, KeyAt keyAt) {
  StockTables tables;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t stockId = keyAt(i).stockId;
    // Each distinct stock is opened once: keys of stocks 7, 7 and 9 give a map of two tables.
    if (!tables.count(stockId)) tables.emplace(stockId, map.getById(stockId, &compareDayKeys));
  }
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
  std::vector<IndexValueRef> values;
  values.reserve(index_keys.size());
  for (const IndexKey& key : index_keys) values.push_back(cachedValue(key, cache, kSource));
  // After sorting, the values of each stock lie together, in the order inStoredOrder gives, before
  // any write begins.
  std::sort(values.begin(), values.end(), inStoredOrder);
  return putSortedValues(values);
}

std::int32_t MultiTableIndexWriter::putSortedValues(const std::vector<IndexValueRef>& values) {
  if (values.empty()) return 0;
  const StockTables tables = openTables(*getDBMap(), values.size(), [&](std::size_t i) { return values[i].key; });
  std::int32_t written = 0;
  try {
    // tables is not empty here because values is not, so begin() is valid.
    DbEnv* env = environmentOf(*tables.begin()->second);
    VKN::Util::diag("begin flush......");
    VKN::Util::diagFlush();
    // The transaction is held in an optional so the commit callback can replace it. emplace
    // destroys the committed one, whose handle is already cleared and so is not aborted, and then
    // begins a fresh one on the same environment.
    std::optional<EnvTransaction> txn(std::in_place, env);
    written = putValueList(
        values.size(), [&](std::size_t i) { return values[i]; },
        [&](const IndexKey& key) -> CVKNClientDB& { return *tables.at(key.stockId); },
        {[&] { return txn->get(); },
         [&] {
           txn->commit();
           txn.emplace(env);
         }},
        kSource);
    // Commits the last open transaction; the earlier ones were committed through the callback.
    txn->commit();
  } catch (const DbException& e) {
    // The open transaction is aborted when the optional is destroyed; transactions already
    // committed through the callback stay written.
    VKN::Util::diag("error: %s\n", e.what());
    VKN::Util::diagFlush();
    VANTIX_RAISE(DBIOException, kSource, "写入数据失败：%s", e.what());
  }
  VKN::Util::diag("ok\n");
  VKN::Util::diagFlush();
  return written;
}

std::int32_t MultiTableIndexWriter::remove(const IndexKey* keys, std::uint32_t count) {
  // A count of zero returns before the null check, so a null keys pointer with count 0 is
  // accepted.
  if (count == 0) return 0;
  if (!keys) VANTIX_RAISE(VKN::Util::CArgumentNullException, kSource, "keys cannot be null");
  const StockTables tables = openTables(*getDBMap(), count, [&](std::size_t i) { return keys[i]; });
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
