/*
 * Keeps in-memory lookups between stock ids and 16-bit indexes, between trade dates and indexes,
 * and from id to stock information. Three chunk stores back them; openStores creates all three on
 * the same database file, and every other method uses them. loadAll fills every lookup from the
 * stores, while loadStockIds and loadTradeDates refresh one side each. setTradeDates, addStockIds
 * and setStockInfos assign entries, update the lookups and insert into the stores. The lookup
 * methods answer -1 or false for anything absent.
 */
#include "quote/model/StockQuoteInfoEnum.h"

#include <algorithm>
#include <unordered_set>

namespace VKN::VKNChunk {

namespace {

using ChunkDataType::CQuoteDate;
using ChunkDataType::CQuoteID;
using ChunkDataType::CStockInfo;
using ChunkDataType::CStockInfoPack;

// Kind byte (bits 16-23) together with bits 28-31 of a stock id.
constexpr std::uint32_t kKindMask = 0xF0FF0000u;
// An id is listed when its masked bits equal one of these values. 0x00071234 masks to 0x00070000
// and is listed; 0x10010000 keeps its top nibble and is not.
constexpr std::uint32_t kListedKinds[] = {0x00010000u, 0x00070000u, 0x000A0000u};

template <class Map, class Key>
auto valueOr(const Map& map, const Key& key, typename Map::mapped_type missing) {
  const auto found = map.find(key);
  return found == map.end() ? missing : found->second;
}

// Counting distinct values keeps duplicates, which are skipped when indexes are assigned, from
// using up the index budget.
std::size_t distinctCount(const IdList& values) {
  return std::unordered_set<std::int32_t>(values.begin(), values.end()).size();
}

}  // namespace

// The indexes left after `highest` number kMaxIndex minus highest, with -1 meaning none used; for
// highest 10, at most kMaxIndex - 10 new entries fit. The check runs before anything is cleared,
// so a raise leaves the lookups and stores as they were.
void CStockQuoteInfoEnum::requireIndexes(std::int32_t highest, std::size_t count, const char* what) {
  if (count > static_cast<std::size_t>(kMaxIndex - std::max(highest, -1))) {
    VKN_THROW(Util::CVKNException, "no %s index left: %zu new %ss after index %d exceed %d", what, count, what, highest,
              kMaxIndex);
  }
}

void CStockQuoteInfoEnum::openStores() {
  quoteIds_ = new CQuoteIDChunkEnum(databaseFile_);
  quoteDates_ = new CQuoteDateChunkEnum(databaseFile_);
  stockInfos_ = new CStockInfoChunkEnum(databaseFile_);
}

// All three reads finish before any lookup is cleared. Only the first stock information pack is
// used.
void CStockQuoteInfoEnum::loadAll() {
  std::vector<CQuoteDate> dates;
  quoteDates_->readAll(dates, true, CQuoteDateChunkEnum::kAscending);
  std::vector<CQuoteID> ids;
  quoteIds_->readAll(ids, true, CQuoteIDChunkEnum::kAscending);
  std::vector<CStockInfoPack> packs;
  stockInfos_->readAll(packs, true, CStockInfoChunkEnum::kDatabaseOrder);

  stockIdOfIndex_.clear();
  indexOfStockId_.clear();
  dateOfIndex_.clear();
  indexOfDate_.clear();
  tradeDateIndexes_.clear();
  tradeDates_.clear();
  stockInfoOfId_.clear();

  for (const CQuoteDate& date : dates) {
    dateOfIndex_[date.index] = date.value;
    indexOfDate_[date.value] = date.index;
    tradeDateIndexes_.push_back(date.index);
    tradeDates_.push_back(date.value);
    // dateCounter_ ends at the highest date index read, or at its earlier value if that is higher.
    dateCounter_ = std::max(dateCounter_, date.index);
  }
  IdList idsInIndexOrder;
  idsInIndexOrder.reserve(ids.size());
  for (const CQuoteID& id : ids) {
    indexOfStockId_[id.value] = id.index;
    stockIdOfIndex_[id.index] = id.value;
    idsInIndexOrder.push_back(id.value);
    highestStockIndex_ = std::max(highestStockIndex_, id.index);
  }
  stockIds_ = std::move(idsInIndexOrder);
  if (!packs.empty()) {
    for (const CStockInfo& item : packs.front().items) stockInfoOfId_[item.id] = item;
  }
}

std::int32_t CStockQuoteInfoEnum::loadStockIds(IdList& out) {
  out.clear();
  std::vector<CQuoteID> ids;
  quoteIds_->readAll(ids, true, CQuoteIDChunkEnum::kAscending);
  indexOfStockId_.clear();
  stockIdOfIndex_.clear();
  highestStockIndex_ = -1;
  for (const CQuoteID& id : ids) {
    // A repeated id keeps the index of its first row. out is sorted by id, not by index.
    if (!indexOfStockId_.emplace(id.value, id.index).second) continue;
    stockIdOfIndex_[id.index] = id.value;
    highestStockIndex_ = std::max(highestStockIndex_, id.index);
  }
  out.reserve(stockIdOfIndex_.size());
  for (const auto& [index, id] : stockIdOfIndex_) out.push_back(id);
  std::sort(out.begin(), out.end());
  return static_cast<std::int32_t>(out.size());
}

std::int32_t CStockQuoteInfoEnum::loadTradeDates(IdList& out) {
  out.clear();
  std::vector<CQuoteDate> dates;
  quoteDates_->readAll(dates, true, CQuoteDateChunkEnum::kAscending);
  indexOfDate_.clear();
  tradeDates_.clear();
  tradeDateIndexes_.clear();
  dateOfIndex_.clear();
  dateCounter_ = 0;
  for (const CQuoteDate& date : dates) {
    indexOfDate_[date.value] = date.index;
    dateOfIndex_[date.index] = date.value;
    tradeDates_.push_back(date.value);
    tradeDateIndexes_.push_back(date.index);
    // Here dateCounter_ counts rows rather than taking the highest index.
    ++dateCounter_;
  }
  out = tradeDates_;
  return static_cast<std::int32_t>(out.size());
}

std::int32_t CStockQuoteInfoEnum::setTradeDates(const IdList& dates) {
  // A budget from 0 lets n dates take indexes 1..n. The date store is cleared, then dates take
  // indexes from 1 in input order and repeats are skipped, so {A, B, A} gives A index 1 and B
  // index 2 and answers 2.
  requireIndexes(0, distinctCount(dates), "date");
  indexOfDate_.clear();
  tradeDates_.clear();
  tradeDateIndexes_.clear();
  dateCounter_ = 0;
  dateOfIndex_.clear();
  quoteDates_->clearAll();

  std::vector<CQuoteDate> queued;
  for (std::int32_t date : dates) {
    const auto index = static_cast<std::int16_t>(dateCounter_ + 1);
    if (!indexOfDate_.emplace(date, index).second) continue;
    dateOfIndex_[index] = date;
    queued.push_back({index, date});
    tradeDates_.push_back(date);
    tradeDateIndexes_.push_back(index);
    dateCounter_ = index;
  }
  quoteDates_->insertAll(queued, true, DB_KEYFIRST);
  return static_cast<std::int32_t>(indexOfDate_.size());
}

std::int32_t CStockQuoteInfoEnum::addStockIds(const IdList& ids) {
  requireIndexes(highestStockIndex_, distinctCount(ids), "stock");
  // The clear means the lookup afterwards holds only this call's ids, which the answer counts. New
  // indexes follow highestStockIndex_, and a repeat in the input keeps its first index.
  indexOfStockId_.clear();
  std::vector<CQuoteID> queued;
  for (std::int32_t id : ids) {
    const auto index = static_cast<std::int16_t>(highestStockIndex_ + 1);
    if (!indexOfStockId_.emplace(id, index).second) continue;
    stockIdOfIndex_[index] = id;
    queued.push_back({index, id});
    highestStockIndex_ = index;
  }
  quoteIds_->insertAll(queued, true, DB_KEYFIRST);
  return static_cast<std::int32_t>(indexOfStockId_.size());
}

std::int32_t CStockQuoteInfoEnum::setStockInfos(const std::vector<CStockInfo>& infos) {
  stockInfoOfId_.clear();
  CStockInfoPack pack;
  pack.key = 0;
  pack.items = infos;
  // The stored pack keeps every item as given, while the lookup keeps the last item for a repeated
  // id. The answer counts distinct ids.
  for (const CStockInfo& item : infos) stockInfoOfId_[item.id] = item;
  stockInfos_->insertAll({pack}, true, DB_KEYFIRST);
  return static_cast<std::int32_t>(stockInfoOfId_.size());
}

std::int32_t CStockQuoteInfoEnum::getStockInfos(std::vector<CStockInfo>& out) {
  out.clear();
  out.reserve(stockInfoOfId_.size());
  for (const auto& [id, info] : stockInfoOfId_) out.push_back(info);
  // Items come from the lookup, not the store, sorted by id.
  std::sort(out.begin(), out.end(), [](const CStockInfo& a, const CStockInfo& b) { return a.id < b.id; });
  return static_cast<std::int32_t>(out.size());
}

bool CStockQuoteInfoEnum::findStockInfo(std::int32_t id, CStockInfo& out) {
  const auto found = stockInfoOfId_.find(id);
  if (found == stockInfoOfId_.end()) return false;
  out = found->second;
  return true;
}

// Each of these four lookups answers -1 when the key is absent.
std::int32_t CStockQuoteInfoEnum::dateAt(std::int16_t index) { return valueOr(dateOfIndex_, index, -1); }

std::int16_t CStockQuoteInfoEnum::dateIndex(std::int32_t date) { return valueOr(indexOfDate_, date, -1); }

std::int32_t CStockQuoteInfoEnum::stockIdAt(std::int16_t index) { return valueOr(stockIdOfIndex_, index, -1); }

std::int16_t CStockQuoteInfoEnum::stockIndex(std::int32_t id) { return valueOr(indexOfStockId_, id, -1); }

std::int32_t CStockQuoteInfoEnum::getStockIdsOfKinds(IdList& out) {
  IdList all;
  all.reserve(3000);
  // This reloads from the store, which also rebuilds the id lookups; the 3000 reserve is only a
  // size hint.
  loadStockIds(all);
  out.clear();
  out.reserve(3000);
  for (std::int32_t id : all) {
    const std::uint32_t kind = static_cast<std::uint32_t>(id) & kKindMask;
    if (std::find(std::begin(kListedKinds), std::end(kListedKinds), kind) != std::end(kListedKinds)) {
      out.push_back(id);
    }
  }
  return static_cast<std::int32_t>(out.size());
}

std::int32_t CStockQuoteInfoEnum::getStockInfoIds(IdList& out) {
  out.clear();
  std::vector<CStockInfoPack> packs;
  // Reads the store directly, not the cached lookup, and takes the first pack under key 0.
  // Repeated ids are kept.
  stockInfos_->readDuplicates(packs, ChunkDataType::CIndex<long>(0), true);
  if (!packs.empty()) {
    for (const CStockInfo& item : packs.front().items) out.push_back(item.id);
    std::sort(out.begin(), out.end());
  }
  return static_cast<std::int32_t>(out.size());
}

std::int32_t CStockQuoteInfoEnum::getTradeDatesBetween(IdList& out, std::int32_t from, std::int32_t to) {
  out.clear();
  // Both bounds are inclusive, and the cached list is filled first when empty. A from greater than
  // to yields nothing.
  if (tradeDates_.empty()) getTradeDates(tradeDates_);
  for (std::int32_t date : tradeDates_) {
    if (from <= date && date <= to) out.push_back(date);
  }
  return static_cast<std::int32_t>(out.size());
}

std::int32_t CStockQuoteInfoEnum::exportStockInfo(const char* path) {
  stockInfos_->exportAllToFile(path, true);
  return 0;
}

std::int32_t CStockQuoteInfoEnum::importStockInfo(const char* path) {
  // A file of the user's own: one that does not check out is upgraded.
  stockInfos_->importFromFile(path, true, true, UnreadableSource::Upgrade);
  return 0;
}

// Releases the databases of all three stores, in the order openStores created them.
std::int32_t CStockQuoteInfoEnum::releaseDatabases() {
  quoteIds_->releaseDatabase();
  quoteDates_->releaseDatabase();
  stockInfos_->releaseDatabase();
  return 0;
}

}  // namespace VKN::VKNChunk
