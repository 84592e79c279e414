// What the day-quote store knows about stocks and trade dates besides the
// quotes: the stock-id table, the trade-date table and the stock information
// list (all in the database file of the day quotes), with look-ups both ways
// between the 16-bit indexes and stock ids or trade dates.
//
// The class takes no lock: a caller that shares one object between threads
// serialises its calls.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "quote/model/QuoteIDChunkEnum.h"
#include "quote/model/StockInfoChunkEnum.h"
#include "quote/pub/Handle.h"

namespace VKN::VKNChunk {

using IdList = std::vector<std::int32_t>;

class IStockQuoteInfoEnum {
 public:
  virtual ~IStockQuoteInfoEnum() = default;

  // All trade dates, answered by the day-quote store itself.
  virtual std::int32_t getTradeDates(IdList& out) = 0;
  // Reloads the stock look-ups from the id table; out = every stock id,
  // ascending. A repeated id keeps its first (smallest) index.
  virtual std::int32_t loadStockIds(IdList& out) = 0;
  // Replaces the trade-date table: distinct dates numbered 1, 2, ... in the
  // given order → their number.
  virtual std::int32_t setTradeDates(const IdList& dates) = 0;
  // Gives every id of the call a new index after the highest in use and
  // writes them → the number of ids numbered by this call.
  virtual std::int32_t addStockIds(const IdList& ids) = 0;
  // Replaces the stock information list → the number of distinct ids.
  virtual std::int32_t setStockInfos(const std::vector<ChunkDataType::CStockInfo>& infos) = 0;
  // Every known stock's information, ascending by id → count.
  virtual std::int32_t getStockInfos(std::vector<ChunkDataType::CStockInfo>& out) = 0;
  // True and the entry when the id is known; else false, out untouched.
  virtual bool findStockInfo(std::int32_t id, ChunkDataType::CStockInfo& out) = 0;
  // Look-ups that never add an entry: -1 when absent.
  virtual std::int32_t dateAt(std::int16_t index) = 0;
  virtual std::int16_t dateIndex(std::int32_t date) = 0;
  virtual std::int32_t stockIdAt(std::int16_t index) = 0;
  virtual std::int16_t stockIndex(std::int32_t id) = 0;
  // Ids of the kinds 1, 7 and 10 (reloads the stock look-ups) → count.
  virtual std::int32_t getStockIdsOfKinds(IdList& out) = 0;
  // Ids of the stored stock information, ascending → count.
  virtual std::int32_t getStockInfoIds(IdList& out) = 0;
  // Reloads the date look-ups from the date table; out = the dates ascending.
  virtual std::int32_t loadTradeDates(IdList& out) = 0;
  // The known trade dates in [from, to], in list order → count.
  virtual std::int32_t getTradeDatesBetween(IdList& out, std::int32_t from, std::int32_t to) = 0;
  // Stock-id and trade-date files → the number of values written or read.
  virtual std::int32_t writeStockIdFile(const char* path) = 0;
  virtual std::int32_t readStockIdFile(const char* path) = 0;
  virtual std::int32_t writeTradeDateFile(const char* path) = 0;
  virtual std::int32_t readTradeDateFile(const char* path) = 0;
  // The stock information database to and from a gzip-packed database file.
  virtual std::int32_t exportStockInfo(const char* path) = 0;
  virtual std::int32_t importStockInfo(const char* path) = 0;
  // Closes the three tables' databases for good → 0.
  virtual std::int32_t releaseDatabases() = 0;
};

class CStockQuoteInfoEnum : public IStockQuoteInfoEnum {
 public:
  // The largest index a 16-bit index can hold.
  static constexpr std::int32_t kMaxIndex = INT16_MAX;

  explicit CStockQuoteInfoEnum(const std::string& databaseFile) : databaseFile_(databaseFile) {}

  // Opens the three tables on the database file.
  void openStores();
  // Rebuilds every look-up and list from the three tables.
  void loadAll();

  std::int32_t loadStockIds(IdList& out) override;
  std::int32_t setTradeDates(const IdList& dates) override;
  std::int32_t addStockIds(const IdList& ids) override;
  std::int32_t setStockInfos(const std::vector<ChunkDataType::CStockInfo>& infos) override;
  std::int32_t getStockInfos(std::vector<ChunkDataType::CStockInfo>& out) override;
  bool findStockInfo(std::int32_t id, ChunkDataType::CStockInfo& out) override;
  std::int32_t dateAt(std::int16_t index) override;
  std::int16_t dateIndex(std::int32_t date) override;
  std::int32_t stockIdAt(std::int16_t index) override;
  std::int16_t stockIndex(std::int32_t id) override;
  std::int32_t getStockIdsOfKinds(IdList& out) override;
  std::int32_t getStockInfoIds(IdList& out) override;
  std::int32_t loadTradeDates(IdList& out) override;
  std::int32_t getTradeDatesBetween(IdList& out, std::int32_t from, std::int32_t to) override;
  std::int32_t writeStockIdFile(const char* path) override;
  std::int32_t readStockIdFile(const char* path) override;
  std::int32_t writeTradeDateFile(const char* path) override;
  std::int32_t readTradeDateFile(const char* path) override;
  std::int32_t exportStockInfo(const char* path) override;
  std::int32_t importStockInfo(const char* path) override;
  std::int32_t releaseDatabases() override;

  const std::string& databaseFile() const { return databaseFile_; }

 protected:
  // The lists the day-quote store hands to the process's context.
  const IdList& tradeDates() const { return tradeDates_; }
  const IdList& stockIds() const { return stockIds_; }
  IdList& indexTradeDates() { return indexTradeDates_; }

 private:
  // Raises CVKNException, before anything changes, unless `count` more
  // indexes after `highest` still fit in 16 bits.
  static void requireIndexes(std::int32_t highest, std::size_t count, const char* what);

  Util::Handle<CQuoteIDChunkEnum> quoteIds_;
  Util::Handle<CQuoteDateChunkEnum> quoteDates_;
  Util::Handle<CStockInfoChunkEnum> stockInfos_;
  std::unordered_map<std::int16_t, std::int32_t> stockIdOfIndex_;
  std::unordered_map<std::int16_t, std::int32_t> dateOfIndex_;
  std::unordered_map<std::int32_t, std::int16_t> indexOfStockId_;
  std::unordered_map<std::int32_t, std::int16_t> indexOfDate_;
  std::unordered_map<std::int32_t, ChunkDataType::CStockInfo> stockInfoOfId_;
  std::string databaseFile_;
  std::vector<std::int16_t> tradeDateIndexes_;
  IdList indexTradeDates_;
  IdList tradeDates_;
  IdList stockIds_;
  std::int16_t dateCounter_ = 0;
  std::int16_t highestStockIndex_ = 0;
};

}  // namespace VKN::VKNChunk
