/*
 * Implements the day-quote store, in which each stock's whole daily history is one packed value
 * keyed by its stock id. The constructor opens the stores and loads them, then sets up the
 * process's context once under a named mutex: trade dates, stock ids and the composite index's
 * dates. Reading by stock decodes the packed value through the context's trade dates. Reading by
 * date goes through dateCache_, which is filled for a window of index dates around the date asked.
 * mergeDay gathers histories in pending_ and dirty_ for flush to write, while mergeStock and
 * writeStock write at once; writeStock, and a flush that stores something, clear the date cache.
 * Digests and the day-quote file use records packed back to back.
 */
#include "quote/typed/StockQuote.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "quote/chunkfile/Md5.h"
#include "quote/pub/NamedObjects.h"
#include "quote/typed/DayFile.h"

namespace VKN::VKNChunk {

using ChunkDataType::ByteArray;
using ChunkDataType::CTStockDatePack;

namespace {

// The limit that keeps every record: copyRecords keeps dates at most this, and flushPending starts
// its minimum from it.
constexpr std::int32_t kNoLimitDate = 99999999;

// Packs the records back to back at kPackedSize each, so 3 records give 3 * kPackedSize bytes and
// none give an empty array. dateDigest and the export both use it, so they hash and write the same
// layout.
void recordBytes(const DayRecords& records, ByteArray& out) {
  out.resize(records.size() * CTStockDate::kPackedSize);
  for (std::size_t i = 0; i < records.size(); ++i) records[i].pack(out.data() + i * CTStockDate::kPackedSize);
}

// Deleter for the unique_ptr in the export, so the file is closed on every exit, including a
// throw; unique_ptr never calls it for a null pointer.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

// ---- CStockQuoteChunk ------------------------------------------------------

std::int32_t CStockQuoteChunk::serialize(ByteArray& out) const {
  // Answers what writeTo gives, which is the packed length.
  CTStockDatePack pack;
  pack.packRecords(stockId, records);
  return pack.writeTo(out);
}

void CStockQuoteChunk::deserialize(const std::uint8_t* bytes, std::size_t length) {
  // The packed form is dated through the context's trade dates, so nothing can be decoded without
  // a context.
  if (!context_) VKN_THROW(Util::CGlobalContextNotInitedException);
  CTStockDatePack pack;
  pack.readFrom(bytes, length);
  const InternalContext::DateList* tradeDates = nullptr;
  const InternalContext::PositionMap* positions = nullptr;
  // tradeDateTables fills both pointers; only the date list is passed on to unpackRecords.
  context_->tradeDateTables(tradeDates, positions);
  pack.unpackRecords(*tradeDates, stockId, records);
}

void CStockQuoteChunk::copyRecords(const DayRecords& list, std::int32_t limitDate) {
  // Clearing first matters because flushPending reuses one chunk for every stock. With nothing
  // kept, stockId stays as it was.
  records.clear();
  for (const CTStockDate& record : list) {
    if (record.date <= limitDate) records.push_back(record);
  }
  if (!records.empty()) stockId = records.front().stockId;
}

// ---- CStockQuoteChunkEnum --------------------------------------------------

CStockQuoteChunkEnum::CStockQuoteChunkEnum(const std::string& file, int window)
    : CStockQuoteInfoEnum(file), CQuoteChunkEnum("stockquote", file, window), context_(InternalContext::getInstance()) {
  // setUpContext runs last because it reads the composite index's history from the stores opened
  // and loaded here.
  openStores();
  loadAll();
  setUpContext();
}

void CStockQuoteChunkEnum::setUpContext() {
  // The lock plus the isInitialised check let only the first enumerator prepare the context. Trade
  // dates are prepared before getTradeDates because that call decodes the index history through
  // them.
  Util::CNamedMutexLock lock(InternalContext::kMutexName);
  if (context_->isInitialised()) return;
  context_->prepareTradeDates(tradeDates(), stockIds());
  getTradeDates(indexTradeDates());
  context_->setup(tradeDates(), stockIds(), indexTradeDates());
}

std::int32_t CStockQuoteChunkEnum::getTradeDates(IdList& dates) {
  // An index that is not stored gives an empty list and 0.
  dates.clear();
  DayRecords history;
  readStock(kCompositeIndexId, history);
  dates.reserve(history.size());
  for (const CTStockDate& record : history) dates.push_back(record.date);
  std::sort(dates.begin(), dates.end());
  return static_cast<int>(dates.size());
}

std::int32_t CStockQuoteChunkEnum::releaseDatabases() {
  // The stock tables are released before "stockquote". The answer is always 0.
  CStockQuoteInfoEnum::releaseDatabases();
  releaseDatabase();
  return 0;
}

// Answers readDuplicates' count, and decodes only when it is above 0. Otherwise out is left empty.
int CStockQuoteChunkEnum::readStock(std::int32_t stockId, DayRecords& out) {
  out.clear();
  ByteArray stored;
  const int found = readDuplicates(stockId, stored);
  if (found > 0) {
    CStockQuoteChunk chunk(context_.handle());
    chunk.deserialize(stored.data(), stored.size());
    out = std::move(chunk.records);
  }
  return found;
}

int CStockQuoteChunkEnum::setCacheWindow(int window) {
  std::lock_guard guard(lock_);
  // Answers the old window. A cache already filled keeps its old span until the next miss refills
  // it.
  return std::exchange(cacheWindow_, window);
}

// Treats the history as one record per trade date from its first record: a date two trade days
// after the first gives 2. A date outside the stored records, or an empty history, gives -1, which
// callers take as "append".
int CStockQuoteChunkEnum::positionOfDate(const DayRecords& history, std::int32_t date) const {
  if (history.empty()) return -1;
  const std::int32_t position = context_->tradeDayDistance(date, history.front().date);
  return position >= 0 && static_cast<std::size_t>(position) < history.size() ? position : -1;
}

int CStockQuoteChunkEnum::readDate(std::int32_t date, DayRecords& out) {
  std::lock_guard guard(lock_);
  auto cached = dateCache_.find(date);
  // On a miss the cache is refilled and looked up again. A date that is still absent, such as one
  // that is not an index date, answers 0 records.
  if (cached == dateCache_.end()) {
    fillDateCache(date);
    cached = dateCache_.find(date);
  }
  out.clear();
  if (cached != dateCache_.end()) out = cached->second;
  return static_cast<int>(out.size());
}

// Fills the records of all stocks for the index dates around `date`. Every
// date of the window gets an entry, so a date no stock has is answered from
// the cache too. Stocks are visited in ascending id order, which keeps each
// date's records sorted.
void CStockQuoteChunkEnum::fillDateCache(std::int32_t date) {
  const std::int32_t at = context_->indexDatePosition(date);
  // A date that is not an index date leaves the cache unchanged.
  if (at < 0) return;
  std::vector<std::int32_t> indexDates;
  context_->getIndexDates(indexDates);
  std::vector<std::int32_t> stockIds;
  context_->getStockIds(stockIds);

  // The cache holds one window only, so a refill drops every other date.
  dateCache_.clear();
  const std::int32_t last = static_cast<std::int32_t>(indexDates.size()) - 1;
  // With at = 10 and a window of 3 the slots are 7..13, clipped to 0..last.
  const std::int32_t start = std::max(0, at - cacheWindow_);
  const std::int32_t end = std::min(at + cacheWindow_, last);
  // operator[] creates an empty entry for each slot.
  for (std::int32_t i = start; i <= end; ++i) dateCache_[indexDates[static_cast<std::size_t>(i)]];

  DayRecords history;
  for (std::size_t n = 0; n < stockIds.size(); ++n) {
    // An id repeated next to itself is read once, so its records are not added twice.
    if (n > 0 && stockIds[n] == stockIds[n - 1]) continue;
    readStock(stockIds[n], history);
    if (history.empty()) continue;
    // A stock's records sit one per index slot from the slot of its first record. A first date
    // that is not an index date, or one after the window, skips the stock.
    const std::int32_t first = context_->indexDatePosition(history.front().date);
    if (first < 0 || first > end) continue;
    const std::int32_t from = std::max(start, first);
    // With start = 7 and first = 5, from is 7 and record starts at 2, so history[2] lands on slot
    // 7.
    std::size_t record = static_cast<std::size_t>(from - first);
    for (std::int32_t slot = from; slot <= end && record < history.size(); ++slot, ++record) {
      dateCache_[indexDates[static_cast<std::size_t>(slot)]].push_back(history[record]);
    }
  }
}

int CStockQuoteChunkEnum::mergeDay(const DayRecords& records) {
  std::lock_guard guard(lock_);
  DayRecords stored;
  for (const CTStockDate& record : records) {
    // A stock's stored history is read only the first time it is merged. Later records, in this
    // call or later ones, update that pending copy until flush.
    auto pending = pending_.find(record.stockId);
    if (pending == pending_.end()) {
      readStock(record.stockId, stored);
      pending = pending_.emplace(record.stockId, std::move(stored)).first;
    }
    DayRecords& history = pending->second;
    const int position = positionOfDate(history, record.date);
    if (position < 0) {
      history.push_back(record);
    } else {
      history[static_cast<std::size_t>(position)] = record;
    }
    dirty_.insert(record.stockId);
  }
  // Answers the number of records given, not the number of stocks.
  return static_cast<int>(records.size());
}

int CStockQuoteChunkEnum::flush(int tag) {
  std::lock_guard guard(lock_);
  // Answers the previous tag.
  const int previous = std::exchange(flushTag_, tag);
  flushPending();
  return previous;
}

// Every flushed history ends at the earliest last date D of the pending
// histories. A stock left with no record up to D keeps its stored history.
int CStockQuoteChunkEnum::flushPending() {
  // With pending histories ending at dates 20 and 18, the limit is 18, so the first is written
  // without its records after 18.
  std::int32_t limit = kNoLimitDate;
  for (std::int32_t stockId : dirty_) {
    const auto pending = pending_.find(stockId);
    if (pending != pending_.end() && !pending->second.empty()) {
      limit = std::min(limit, pending->second.back().date);
    }
  }
  int written = 0;
  // One chunk for all stocks; copyRecords clears it for each.
  CStockQuoteChunk chunk(context_.handle());
  for (std::int32_t stockId : dirty_) {
    const auto pending = pending_.find(stockId);
    if (pending == pending_.end()) continue;
    chunk.copyRecords(pending->second, limit);
    if (chunk.records.empty()) continue;
    storeHistory(stockId, chunk);
    ++written;
  }
  // Both sets are emptied whatever was written, so the next mergeDay reloads histories from the
  // store.
  dirty_.clear();
  pending_.clear();
  // The cached dates no longer show what is stored.
  if (written > 0) dateCache_.clear();
  return written;
}

void CStockQuoteChunkEnum::storeHistory(std::int32_t stockId, const CStockQuoteChunk& chunk) {
  ByteArray bytes;
  chunk.serialize(bytes);
  // Stored under the stock id given, which callers take from the records.
  insertOne(stockId, bytes);
}

int CStockQuoteChunkEnum::mergeStock(const DayRecords& records) {
  std::lock_guard guard(lock_);
  // All records go into the first record's stock's history.
  if (records.empty()) return 0;
  DayRecords history;
  readStock(records.front().stockId, history);
  for (const CTStockDate& record : records) {
    // Cases: an empty history takes the record; a date before the first record goes to the front;
    // a date within the records replaces one; any later date is appended.
    if (history.empty()) {
      history.push_back(record);
    } else if (record.date < history.front().date) {
      history.insert(history.begin(), record);
    } else if (const int position = positionOfDate(history, record.date); position < 0) {
      history.push_back(record);
    } else {
      history[static_cast<std::size_t>(position)] = record;
    }
  }
  // writeStock locks lock_ again, which the recursive mutex allows.
  if (!history.empty()) writeStock(history);
  return static_cast<int>(records.size());
}

int CStockQuoteChunkEnum::writeStock(const DayRecords& history) {
  std::lock_guard guard(lock_);
  CStockQuoteChunk chunk(context_.handle());
  chunk.copyRecords(history, kNoLimitDate);
  // An empty history stores nothing but still clears the date cache. The answer is the number of
  // records given.
  if (!history.empty()) storeHistory(history.front().stockId, chunk);
  dateCache_.clear();
  return static_cast<int>(history.size());
}

int CStockQuoteChunkEnum::truncateCalendar(std::int32_t date) {
  std::lock_guard guard(lock_);
  DayRecords history;
  const int found = readStock(kCompositeIndexId, history);
  // Keeps only the records dated before `date`; if none are left, writeStock stores nothing.
  std::erase_if(history, [date](const CTStockDate& record) { return record.date >= date; });
  writeStock(history);
  // Dropping the pending index history keeps a later flush from writing the removed dates back.
  pending_.erase(kCompositeIndexId);
  return found;
}

int CStockQuoteChunkEnum::deleteStock(std::int32_t stockId) {
  std::vector<ChunkDataType::CQuote<CTStockDate>> keys(1);
  // A key record carrying only the stock id is enough for removeAll. The answer is always 0.
  keys.front().index = stockId;
  removeAll(keys, 1);
  return 0;
}

int CStockQuoteChunkEnum::dateDigest(std::int32_t date, ByteArray& out) {
  DayRecords records;
  // The records come in cache order, ascending by stock id, so the same records give the same
  // digest. With none, out is left unchanged.
  const int count = readDate(date, records);
  if (count > 0) {
    ByteArray bytes;
    recordBytes(records, bytes);
    out.resize(Util::kMd5Size);
    Util::md5Buffer(out.data(), bytes.data(), bytes.size());
  }
  return count;
}

int CStockQuoteChunkEnum::stockDigest(std::int32_t stockId, ByteArray& out) {
  ByteArray stored;
  // Hashes the stored packed bytes as they are, not decoded records. out only grows to 16 bytes
  // when it is smaller.
  const int found = readDuplicates(stockId, stored);
  if (found > 0) {
    if (out.size() < Util::kMd5Size) out.resize(Util::kMd5Size);
    Util::md5Buffer(out.data(), stored.data(), stored.size());
  }
  return found;
}

int CStockQuoteChunkEnum::export_to_file_byquotedate(std::int32_t date, const std::string& path, bool compress) {
  DayRecords records;
  const int count = readDate(date, records);
  ByteArray raw;
  recordBytes(records, raw);

  DayFileHeader header;
  header.date = date;
  header.count = count;
  ByteArray body;
  // A date with no records still gets a file: a header with count 0 and an empty, uncompressed
  // body.
  if (compress && count > 0) {
    if (!deflateDayFileBody(raw.data(), raw.size(), body)) {
      VKN_THROW(Util::CNoEnoughMemoryException, "CQuoteChunkEnum::export_to_file_byquotedate:No memory available.");
    }
    header.compressed = 1;
  } else {
    body = std::move(raw);
  }
  // Set after compression, so it is the length on disk, and the digest covers the body as written.
  header.bodyLength = static_cast<std::int32_t>(body.size());
  Util::md5Buffer(header.digest, body.data(), body.size());
  std::uint8_t head[DayFileHeader::kSize];
  header.pack(head);

  ::chmod(path.c_str(), S_IRUSR | S_IWUSR);
  std::remove(path.c_str());
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
  if (!file || std::fwrite(head, 1, sizeof head, file.get()) != sizeof head ||
      (!body.empty() && std::fwrite(body.data(), 1, body.size(), file.get()) != body.size()) ||
      std::fflush(file.get()) != 0) {
    // errno is read at once, before any other call can change it.
    const int error = errno;
    VKN_THROW(Util::CVKNException, "Fail to create output quote file: %s,err=%d,%s", path.c_str(), error,
              std::strerror(error));
  }
  // Answers the body length, not the record count.
  return header.bodyLength;
}

int CStockQuoteChunkEnum::importFromFile(std::int32_t, const std::string& path, std::size_t mostRecords,
                                         DayRecords& out) {
  // Takes lock_ although nothing is stored.
  std::lock_guard guard(lock_);
  DayFileHeader header;
  ByteArray body;
  if (!readDayFileRecords(path, kDayQuoteFile, mostRecords, header, body)) {
    const int error = errno;
    VKN_THROW(Util::CVKNException, "Fail to open input quote file: %s ,err=%d,%s", path.c_str(), error,
              std::strerror(error));
  }
  // Integer division drops a trailing partial record.
  out.resize(body.size() / CTStockDate::kPackedSize);
  for (std::size_t i = 0; i < out.size(); ++i) out[i].unpack(body.data() + i * CTStockDate::kPackedSize);
  return static_cast<int>(out.size());
}

}  // namespace VKN::VKNChunk
