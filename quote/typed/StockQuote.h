// The day-quote store: the whole daily history of every stock in the
// database "stockquote", one value per stock (key: the stock id; value: the
// packed history). On top of it: reading by stock and by trade date (through
// a cache filled per window of trade dates), merging new days, the dates of
// the composite index, digests, and the day-quote file (export and import).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "quote/chunk/VKNChunkEnum.h"
#include "quote/model/InternalContext.h"
#include "quote/model/StockDate.h"
#include "quote/model/StockQuoteInfoEnum.h"
#include "quote/typed/DayFile.h"

namespace VKN::VKNChunk {

using ChunkDataType::CTStockDate;
using DayRecords = std::vector<CTStockDate>;

// The day-quote file: every stock's record of one trade date.
inline constexpr DayFileKind kDayQuoteFile{"行情", CTStockDate::kPackedSize};

// One stock's history as the packing codec sees it.
class CStockQuoteChunk {
 public:
  explicit CStockQuoteChunk(Util::Handle<InternalContext> context) : context_(std::move(context)) {}

  // The packed form into `out`; answers its length.
  std::int32_t serialize(ChunkDataType::ByteArray& out) const;
  // The history of a packed form, dated through the context's trade dates.
  // Raises CGlobalContextNotInitedException without a context.
  void deserialize(const std::uint8_t* bytes, std::size_t length);

  // Takes the records of `list` dated at most `limitDate`; the stock id is
  // the first one's.
  void copyRecords(const DayRecords& list, std::int32_t limitDate);

  // The key of a stored history (for removal by the chunk enumerator).
  static ChunkDataType::CIndex<long> keyOf(const ChunkDataType::CQuote<CTStockDate>& record) { return record.index; }

  std::int32_t stockId = 0;
  DayRecords records;

 private:
  Util::Handle<InternalContext> context_;
};

// The members the day-quote store adds to its chunk enumerator: pending
// histories of merged days, the per-date cache, the flush tag, the cache
// window and the lock that serialises merging, flushing, the date cache and
// import.
template <class Record, class Chunk, class Enum>
class CQuoteChunkEnum : public CVKNChunkEnum<ChunkDataType::CQuote<Record>, ChunkDataType::CIndex<long>, Chunk, Enum> {
 protected:
  using Base = CVKNChunkEnum<ChunkDataType::CQuote<Record>, ChunkDataType::CIndex<long>, Chunk, Enum>;

  CQuoteChunkEnum(const char* database, const std::string& file, int window)
      : Base(database, file, DB_BTREE, nullptr), cacheWindow_(window) {}

  std::unordered_map<std::int32_t, std::vector<Record>> pending_;    // merged, not yet flushed
  std::unordered_map<std::int32_t, std::vector<Record>> dateCache_;  // date -> records by stock id
  std::unordered_set<std::int32_t> dirty_;
  int flushTag_ = 0;
  int cacheWindow_;
  std::recursive_mutex lock_;
};

class CStockQuoteChunkEnum final : public CStockQuoteInfoEnum,
                                   public CQuoteChunkEnum<CTStockDate, CStockQuoteChunk, CStockQuoteChunkEnum> {
 public:
  // The Shanghai composite index: its stored dates are the index dates.
  static constexpr std::int32_t kCompositeIndexId = 0x1054001;

  // Opens "stockquote" and the stock tables in `file`; the first enumerator
  // of the process sets the process's context up from them. `window` is the
  // half-width, in trade dates, of what readDate caches.
  CStockQuoteChunkEnum(const std::string& file, int window);

  // The dates of the composite index's stored history, ascending.
  std::int32_t getTradeDates(IdList& dates) override;
  // Closes the stock tables' databases, then "stockquote", for good.
  std::int32_t releaseDatabases() override;

  // The stock's stored history; answers 1 when stored, else 0.
  int readStock(std::int32_t stockId, DayRecords& out);
  // Writes the histories merged by mergeDay; answers the previous tag.
  int flush(int tag);
  int getCacheWindow() const { return cacheWindow_; }
  int setCacheWindow(int window);
  // Every stock's record of one index date, ascending by stock id.
  int readDate(std::int32_t date, DayRecords& out);
  // Merges records of any stocks into pending histories (written by flush).
  int mergeDay(const DayRecords& records);
  // Merges records of one stock (the first record's) into its stored
  // history and writes it at once.
  int mergeStock(const DayRecords& records);
  // MD5 of the date's records as 62-byte records into `out` (16 bytes) when
  // there are any; answers their number.
  int dateDigest(std::int32_t date, ChunkDataType::ByteArray& out);
  // MD5 of the stock's stored value into the first 16 bytes of `out`.
  int stockDigest(std::int32_t stockId, ChunkDataType::ByteArray& out);
  // Writes the day-quote file of the date; answers the body length.
  int export_to_file_byquotedate(std::int32_t date, const std::string& path, bool compress);
  // Reads a day-quote file into `out` (the date is not used); writes nothing
  // to the store. The file is checked whole first (readDayFileRecords, at
  // most `mostRecords` records, each stock once): a damaged one raises
  // CBadQuoteDataException and gives no records.
  int importFromFile(std::int32_t date, const std::string& path, std::size_t mostRecords, DayRecords& out);
  // Cuts the composite index's stored history before `date`.
  int truncateCalendar(std::int32_t date);
  int deleteStock(std::int32_t stockId);

  void getContext(Util::Handle<InternalContext>& out) const { out = context_.handle(); }

 private:
  void setUpContext();
  int positionOfDate(const DayRecords& history, std::int32_t date) const;
  void readHistory(std::int32_t stockId, DayRecords& out);
  void fillDateCache(std::int32_t date);
  int flushPending();
  int writeStock(const DayRecords& history);
  void storeHistory(std::int32_t stockId, const CStockQuoteChunk& chunk);

  InternalContextInstance context_;
};

}  // namespace VKN::VKNChunk
