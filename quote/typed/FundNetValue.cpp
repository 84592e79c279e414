/*
 * Keeps each fund's daily net-value series aligned with the context's trade calendar, so a day's
 * value sits at the offset of its calendar position from the series' first day. Reads go through
 * cache_, which update also fills with merged series; merged_ marks the ones writeBack must store.
 * writeBack is the only step that persists them and the checksum index loaded at construction.
 * readNetValueFile turns one day file into records for update.
 */
#include "quote/typed/FundNetValue.h"

#include "quote/typed/DayFile.h"

#include <cerrno>
#include <cstring>

namespace VKN::VKNChunk {

using ChunkDataType::CFundNetValue;
using ChunkDataType::CIndex;
using ChunkDataType::CQuote;

CFundNetValueQuoteChunkEnum::CFundNetValueQuoteChunkEnum(const std::string& file, Util::Handle<InternalContext> context)
    : CVKNChunkEnum("fundnetvalue", file, DB_BTREE, nullptr),
      fundInfo_(new CFundInfoPackChunkEnum(file)),
      context_(std::move(context)),
      checksum_(new CCheckSumChunkEnum<CIndex<long>>(file)) {
  // The chunk index is loaded once here and saved only by writeBack, so update's changes to it
  // stay in memory until then.
  checksum_->loadChunkIndex("fundnetvalue", checksums_);
}

int CFundNetValueQuoteChunkEnum::listFundIds(std::vector<std::int32_t>& out) {
  std::vector<ChunkDataType::CFundInfoPack> packs;
  // Only the first pack's fund ids are used; with no pack stored, out is left as it was.
  fundInfo_->readAll(packs, true, 0);
  if (!packs.empty()) packs.front().fundIds(out);
  return 0;
}

int CFundNetValueQuoteChunkEnum::readQuotes(std::int32_t fundId, Series& out) {
  if (const auto cached = cache_.find(fundId); cached != cache_.end()) {
    out = cached->second;
    return static_cast<int>(out.size());
  }
  std::vector<CQuote<CFundNetValue>> stored;
  readDuplicates(stored, fundId, true);
  out.clear();
  if (!stored.empty()) out = std::move(stored.front().items);
  // Only non-empty series are cached, so a fund without one is read from the store on every call.
  if (!out.empty()) cacheRead(fundId, out);
  return static_cast<int>(out.size());
}

void CFundNetValueQuoteChunkEnum::cacheRead(std::int32_t fundId, const Series& series) {
  // With more than kCacheLimit entries, one unmerged entry is dropped per call (then break, as
  // erase invalidates the iterator): from 1000 entries the cache grows to 1001, and after that
  // each call drops one and adds one, staying at 1001.
  if (cache_.size() > kCacheLimit) {
    // Drop a series the store holds as it is; merged ones wait for writeBack.
    for (auto it = cache_.begin(); it != cache_.end(); ++it) {
      if (!merged_.contains(it->first)) {
        cache_.erase(it);
        break;
      }
    }
  }
  cache_[fundId] = series;
}

int CFundNetValueQuoteChunkEnum::readQuotesByDate(std::int32_t date, Series& out,
                                                  std::vector<std::int32_t>* endedEarly) {
  const std::int32_t position = context_->calendarIndex(date);
  std::vector<std::int32_t> fundIds;
  listFundIds(fundIds);
  out.clear();
  Series series;
  for (std::int32_t fundId : fundIds) {
    if (readQuotes(fundId, series) == 0) continue;
    const std::int32_t first = context_->calendarIndex(series.front().date);
    // This check runs before the date's own position is tested, so a series starting off the
    // calendar raises even when date is not a trade date.
    if (first < 0) {
      VKN_THROW(Util::CBadQuoteDataException, "fund %d: its stored net values start on %d, not a trade date", fundId,
                series.front().date);
    }
    // One record per calendar day makes the offset the index: date at position 10 and a series
    // starting at 7 give series[3]; a 3-record series from 7 ends at 9 and counts as ended early.
    const std::int64_t offset = std::int64_t{position} - first;
    if (position < 0 || offset < 0) continue;  // the series starts later
    if (offset >= static_cast<std::int64_t>(series.size())) {
      if (!endedEarly)
        VKN_THROW(Util::CBadQuoteDataException, "fund %d: its stored net values end on %d, before %d", fundId,
                  series.back().date, date);
      endedEarly->push_back(fundId);
      continue;
    }
    out.push_back(series[static_cast<std::size_t>(offset)]);
  }
  return static_cast<int>(out.size());
}

int CFundNetValueQuoteChunkEnum::update(std::int32_t date, const Series& records) {
  const std::int32_t position = context_->calendarIndex(date);
  if (position < 0) VKN_THROW(CNetValueDateNotInGlobalContextErr, "net values of %d: not a trade date", date);

  std::vector<std::int32_t> calendar;
  context_->getCalendar(calendar);
  std::vector<std::int32_t> fundIds;
  listFundIds(fundIds);
  std::unordered_map<std::int32_t, const CFundNetValue*> byFund;
  // A fund present twice in records keeps its last record.
  for (const CFundNetValue& record : records) byFund[record.fundId] = &record;

  Series series;
  for (std::int32_t fundId : fundIds) {
    readQuotes(fundId, series);
    const auto arrived = byFund.find(fundId);
    const CFundNetValue* record = arrived == byFund.end() ? nullptr : arrived->second;
    bool changed = false;
    if (!series.empty()) {
      const std::int32_t first = context_->calendarIndex(series.front().date);
      // A series that starts outside the calendar cannot be placed (the
      // store never writes one), nor can a day before the series starts.
      if (first < 0 || position < first) continue;
      // Example: first 5 and position 9 give length 5; a 3-record series gets fills for
      // calendar[8] and calendar[9], each copying the last value, then the day's record overwrites
      // slot 4. A series already longer only has that day's slot replaced.
      const auto length = static_cast<std::size_t>(position - first) + 1;
      changed = series.size() < length || record;
      while (series.size() < length) {
        CFundNetValue filled;
        filled.fundId = series.back().fundId;
        filled.value = series.back().value;
        filled.date = calendar[static_cast<std::size_t>(first) + series.size()];
        filled.flag = CFundNetValue::kFilled;
        series.push_back(filled);
      }
      if (record) series[length - 1] = *record;
    } else if (record) {
      series.assign(1, *record);
      changed = true;
    }
    // Changed series go straight into cache_ and merged_ without passing through cacheRead, and
    // cacheRead never drops a merged one, so they stay until writeBack.
    if (changed) {
      cache_[fundId] = series;
      merged_.insert(fundId);
    }
  }
  checksums_[date].clear();
  return 0;
}

int CFundNetValueQuoteChunkEnum::writeBack() {
  // at() finds every merged id, because update puts each one in cache_ and only writeBack removes
  // it.
  for (std::int32_t fundId : merged_) insertSeries(fundId, cache_.at(fundId));
  checksum_->saveChunkIndex("fundnetvalue", checksums_);
  cache_.clear();
  merged_.clear();
  return 0;
}

int CFundNetValueQuoteChunkEnum::insertSeries(std::int32_t fundId, const Series& series) {
  std::vector<CQuote<CFundNetValue>> one(1);
  one.front().index = fundId;
  one.front().items = series;
  return insertAll(one, true, DB_KEYFIRST);
}

int CFundNetValueQuoteChunkEnum::readNetValueFile(const std::string& path, std::size_t mostRecords, std::int32_t& date,
                                                  Series& records) {
  DayFileHeader header;
  ChunkDataType::ByteArray body;
  if (!readDayFileRecords(path, kNetValueFile, mostRecords, header, body)) {
    // errno is saved before the throw's message formatting can change it.
    const int error = errno;
    VKN_THROW(Util::COpenFileFailedException, "cannot open net value file %s: %s", path.c_str(), std::strerror(error));
  }
  // readDayFileRecords has checked that the body holds exactly the header's count of records, so
  // the division leaves nothing over.
  records.resize(body.size() / CFundNetValue::kPackedSize);
  for (std::size_t i = 0; i < records.size(); ++i) records[i].unpack(body.data() + i * CFundNetValue::kPackedSize);
  date = header.date;
  return static_cast<int>(records.size());
}

}  // namespace VKN::VKNChunk
