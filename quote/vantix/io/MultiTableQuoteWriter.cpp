#include "quote/vantix/io/MultiTableQuoteWriter.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <vector>

#include "quote/db/DbFlags.h"
#include "quote/db/ScopedDb.h"
#include "quote/pub/Diagnostics.h"
#include "quote/pub/RecordBytes.h"
#include "quote/vantix/io/DayKey.h"
#include "quote/vantix/io/QuoteTables.h"
#include "quote/vantix/util/Raise.h"

namespace VKN::Vantix::IO {

using Util::DBPtrHost;
using Util::ScopedCursor;
using VKN::Util::CArgumentException;
using VKN::Util::CArgumentNullException;
using VKN::Util::Handle;
using VKN::VKNChunk::ByteAppender;
using VKN::VKNChunk::CSharedDBMap;
using VKN::VKNChunk::CVKNClientDB;
using VKN::VKNChunk::ScopedTransaction;
namespace DbFlags = VKN::VKNChunk::DbFlags;

namespace {

constexpr const char* kSource = "io\\MultiTableQuoteWriter";

void checkInput(const void* data, std::uint64_t length) {
  if (!data) VANTIX_RAISE(CArgumentNullException, kSource, "input cannot be null");
  if (length == 0) VANTIX_RAISE(CArgumentException, kSource, "input_len must be positive number");
}

// The quote tables of a call's stocks, by stock id. They are opened before
// the call's transaction begins: an open runs on the database thread in a
// transaction of its own, which would wait for the page locks the call holds
// while the call waits for the open. A table the store does not hold yet is
// created then; unless the call commits, the tables it created are removed
// again as the call ends, so that a failed call leaves nothing behind.
class CallTables {
 public:
  explicit CallTables(CSharedDBMap& map) : map_(map) {}
  ~CallTables();
  CallTables(const CallTables&) = delete;
  CallTables& operator=(const CallTables&) = delete;

  void open(const DayQuote* records, std::uint32_t n);
  CVKNClientDB& of(std::int32_t id) const { return *tables_.at(id); }
  std::size_t size() const { return tables_.size(); }
  // The call committed: the tables it created stay.
  void keep() { created_.clear(); }

 private:
  CSharedDBMap& map_;
  std::unordered_map<std::int32_t, Handle<CVKNClientDB>> tables_;
  std::vector<std::int32_t> created_;
};

void CallTables::open(const DayQuote* records, std::uint32_t n) {
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::int32_t id = records[i].id;  // by value: the field is unaligned
    auto [entry, added] = tables_.try_emplace(id);
    if (!added) continue;
    const auto number = static_cast<std::uint32_t>(id);
    entry->second = map_.getStoredById(number, &compareDayKeys);
    if (!entry->second) {
      created_.push_back(id);
      entry->second = map_.getById(number, &compareDayKeys);
    }
  }
}

CallTables::~CallTables() {
  tables_.clear();  // the call's own handles go first
  for (const std::int32_t id : created_)
    if (!map_.removeById(static_cast<std::uint32_t>(id)))
      VKN::Util::diag("the quote table of stock %d, made by a write that failed, stays empty\n", id);
}

// A crash test's kill point: with QX_KILL_IN_WRITE_QUOTES="<call>:<put>" in
// its environment, the process kills itself (SIGKILL) right after the
// put-th record put of its call-th writeQuotes call, both counted from 1,
// while that call's transaction is open. Read once; unset, a call costs the
// test of one number. Answers the put after which this call is to kill the
// process, 0 for none.
std::uint32_t killPointOfThisCall() {
  struct KillPoint {
    unsigned call = 0, put = 0;
  };
  static const KillPoint point = [] {
    KillPoint parsed;
    if (const char* text = std::getenv("QX_KILL_IN_WRITE_QUOTES");
        !text || std::sscanf(text, "%u:%u", &parsed.call, &parsed.put) != 2)
      parsed = {};
    return parsed;
  }();
  if (point.call == 0) return 0;
  static std::atomic<unsigned> calls{0};
  return ++calls == point.call ? point.put : 0;
}

}  // namespace

std::string fastCacheKey(const std::string& prefix, std::uint32_t slot) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%08u", slot);
  return prefix + digits;
}

ByteVector encodeStockList(const StockEntry* entries, std::uint32_t n) {
  std::size_t length = 8;
  for (std::uint32_t i = 0; i < n; ++i)
    length += 24 + entries[i].name.size() + entries[i].code.size() + entries[i].pinyin.size();
  ByteAppender out(length);
  out.field(kStockListTag);
  out.field(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    const StockEntry& entry = entries[i];
    out.field(entry.id);
    out.field(entry.listingDate);
    out.field(entry.kinds);
    out.text(entry.name);
    out.text(entry.code);
    out.text(entry.pinyin);
  }
  return out.take();
}

void MultiTableQuoteWriter::putNamedValue(const char* key, const std::uint8_t* data, std::size_t length) {
  Handle<CVKNClientDB> table = getDBMap()->get("");
  Dbt keyItem = Util::itemOf(key, std::strlen(key));
  Dbt valueItem = Util::itemOf(data, length);
  DBPtrHost::put(table.get(), nullptr, &keyItem, &valueItem);
}

void MultiTableQuoteWriter::putFastCacheValue(const std::string& key, const std::uint8_t* data, std::size_t length) {
  Handle<CVKNClientDB> table = getDBMap()->get(kFastCacheTable);
  Dbt keyItem = Util::itemOf(key.data(), key.size());
  Dbt valueItem = Util::itemOf(data, length);
  DBPtrHost::put(table.get(), nullptr, &keyItem, &valueItem);
}

std::int32_t MultiTableQuoteWriter::writeStockList(const StockEntry* entries, std::uint32_t n) {
  checkInput(entries, n);
  const ByteVector bytes = encodeStockList(entries, n);
  if (bytes.size() > std::numeric_limits<std::uint32_t>::max())
    VANTIX_RAISE(CArgumentException, kSource, "input_len too large");
  return writeStockList(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

std::int32_t MultiTableQuoteWriter::writeStockList(const std::uint8_t* data, std::uint32_t input_len) {
  checkInput(data, input_len);
  putNamedValue(kStockListKey, data, input_len);
  return static_cast<std::int32_t>(input_len);
}

std::int32_t MultiTableQuoteWriter::writeTradeDates(const std::int32_t* dates, std::uint32_t n) {
  checkInput(dates, std::uint64_t{4} * n);
  ByteAppender out(std::size_t{4} * n);
  for (std::uint32_t i = 0; i < n; ++i) out.field(dates[i]);
  const ByteVector bytes = out.take();
  if (bytes.size() > std::numeric_limits<std::uint32_t>::max())
    VANTIX_RAISE(CArgumentException, kSource, "input_len too large");
  return writeTradeDates(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

std::int32_t MultiTableQuoteWriter::writeTradeDates(const std::uint8_t* data, std::uint32_t input_len) {
  checkInput(data, input_len);
  putNamedValue(kTradeDatesKey, data, input_len);
  return static_cast<std::int32_t>(input_len);
}

std::int32_t MultiTableQuoteWriter::writeQuotes(const DayQuote* records, std::uint32_t n) {
  checkInput(records, n);
  const std::uint32_t killAfterPut = killPointOfThisCall();
  CallTables tables(*getDBMap());
  tables.open(records, n);
  DbEnv* env = tables.of(records[0].id).getDbEnv();
  if (!env) VANTIX_RAISE(VKN::Util::CNullPointerException, kSource, "no database environment");
  try {
    ScopedTransaction transaction(env);
    // Declared after the transaction, so that on a failure every cursor is
    // closed before the transaction aborts.
    std::unordered_map<std::int32_t, ScopedCursor> cursors;
    Dbc* cursor = nullptr;
    std::int32_t cursorId = 0;
    DayQuote::Bytes bytes;
    for (std::uint32_t i = 0; i < n; ++i) {
      const DayQuote& record = records[i];
      const std::int32_t id = record.id;  // by value: the field is unaligned
      if (!cursor || cursorId != id) {
        cursorId = id;
        auto [entry, added] = cursors.try_emplace(id);
        if (added) {
          if (const int result = tables.of(id).cursor(transaction.get(), entry->second.out(), 0))
            Util::raiseWriteFailure(kSource, __LINE__, result);
        }
        cursor = entry->second.get();
      }
      record.store(bytes.data());
      const DayKey key(static_cast<std::uint32_t>(record.date), static_cast<std::uint32_t>(id));
      Dbt keyItem = key.item();
      Dbt valueItem = Util::itemOf(bytes.data() + 8, DayQuote::kSize - 8);
      if (const int result = cursor->put(&keyItem, &valueItem, DbFlags::kCursorPutReplace))
        Util::raiseWriteFailure(kSource, __LINE__, result);
      if (i + 1 == killAfterPut) std::raise(SIGKILL);
    }
    cursors.clear();
    transaction.commit();
    tables.keep();
  } catch (const DbException& e) {
    // Locks, lockers or memory of the environment ran out: the call holds a
    // lock on every page it changed until it ends.
    if (e.get_errno() == ENOMEM)
      VANTIX_RAISE(DBIOException, kSource,
                   "写入数据失败：%s: %u records of %zu stocks are more than one transaction of the store can hold",
                   e.what(), n, tables.size());
    VANTIX_RAISE(DBIOException, kSource, "写入数据失败：%s", e.what());
  }
  return static_cast<std::int32_t>(DayQuote::kSize * n);
}

std::int32_t MultiTableQuoteWriter::writeFastCache(std::uint32_t slot, const DayQuote* records, std::uint32_t n,
                                                   const std::string& prefix) {
  if (prefix.empty()) VANTIX_RAISE(CArgumentException, kSource);
  if (n == 0) VANTIX_RAISE(CArgumentException, kSource);
  if (!records) VANTIX_RAISE(CArgumentNullException, kSource);
  ByteVector bytes(DayQuote::kSize * n);
  for (std::uint32_t i = 0; i < n; ++i) records[i].store(bytes.data() + DayQuote::kSize * i);
  putFastCacheValue(fastCacheKey(prefix, slot), bytes.data(), bytes.size());
  return static_cast<std::int32_t>(bytes.size());
}

std::int32_t MultiTableQuoteWriter::writeDateSlots(const std::vector<DateSlot>& slots, const std::string& key) {
  if (key.empty()) VANTIX_RAISE(CArgumentException, kSource);
  ByteAppender out(4 + 8 * slots.size());
  out.field(static_cast<std::uint32_t>(slots.size()));
  for (const DateSlot& slot : slots) {
    out.field(slot.slot);
    out.field(slot.date);
  }
  const ByteVector bytes = out.take();
  putFastCacheValue(key, bytes.data(), bytes.size());
  return 0;
}

}  // namespace VKN::Vantix::IO
