// Daily net values of every fund: one stored series per fund, one record
// per calendar day of the process's context without gaps from the fund's
// first day on. The download merges one day of all funds at a time into
// series held in memory and writes them back at its end.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "quote/chunk/CheckSumChunk.h"
#include "quote/chunk/QuoteEnum.h"
#include "quote/chunk/VKNChunkEnum.h"
#include "quote/model/InternalContext.h"
#include "quote/typed/FundInfoChunk.h"
#include "quote/typed/DayFile.h"
#include "quote/typed/FundRecords.h"

namespace VKN::VKNChunk {

using CFundNetValueQuoteChunk = CQuoteChunk<ChunkDataType::CFundNetValue>;

// The net-value file: every fund's value of one date.
inline constexpr DayFileKind kNetValueFile{"基金净值", ChunkDataType::CFundNetValue::kPackedSize};

class CFundNetValueQuoteChunkEnum final
    : public CVKNChunkEnum<ChunkDataType::CQuote<ChunkDataType::CFundNetValue>, ChunkDataType::CIndex<long>,
                           CFundNetValueQuoteChunk, CFundNetValueQuoteChunkEnum> {
 public:
  using Series = std::vector<ChunkDataType::CFundNetValue>;

  // The most series kept in memory that the store also holds; series merged
  // by update and not yet written back stay in any case.
  static constexpr std::size_t kCacheLimit = 1000;

  CFundNetValueQuoteChunkEnum(const std::string& file, Util::Handle<InternalContext> context);

  // The fund ids of the first stored fund information pack.
  int listFundIds(std::vector<std::int32_t>& out);

  // The fund's series into `out` (replaced); answers its length, 0 for a
  // fund without one.
  int readQuotes(std::int32_t fundId, Series& out);

  // The net value of every fund on `date`, in fund-list order. A fund whose
  // series starts later is skipped; a series that starts on a day outside
  // the calendar raises CBadQuoteDataException, and so does one that ends
  // before the date, unless `endedEarly` is given: that fund is then skipped
  // and its id appended there.
  int readQuotesByDate(std::int32_t date, Series& out, std::vector<std::int32_t>* endedEarly = nullptr);

  // Merges one day's downloaded records: every fund's series is extended up
  // to the day with copies of its last value (flag 1), then the fund's
  // record, when there is one, takes the day's place. Raises
  // CNetValueDateNotInGlobalContextErr for a day outside the calendar.
  int update(std::int32_t date, const Series& records);

  // Writes the merged series and the chunk-set record "fundnetvalue" of the
  // checksum store, then empties the cache.
  int writeBack();

  // Stores one fund's series, replacing the stored one; answers 1 when
  // written.
  int insertSeries(std::int32_t fundId, const Series& series);

  // One net-value day file, checked whole (readDayFileRecords): the date and
  // the records; answers their number. Raises COpenFileFailedException (no
  // file), CBadQuoteDataException (a file cut short, with bytes left over,
  // another MD5, another record count, more records than `mostRecords` or a
  // fund twice) or CNoEnoughMemoryException (a body that does not inflate),
  // each naming the file and what is wrong.
  static int readNetValueFile(const std::string& path, std::size_t mostRecords, std::int32_t& date,
                              Series& records);

 private:
  void cacheRead(std::int32_t fundId, const Series& series);

  std::unordered_map<std::int32_t, Series> cache_;
  std::unordered_set<std::int32_t> merged_;  // cached series not yet written
  Util::Handle<CFundInfoPackChunkEnum> fundInfo_;
  Util::Handle<InternalContext> context_;
  Util::Handle<CCheckSumChunkEnum<ChunkDataType::CIndex<long>>> checksum_;
  ChunkIndexMap checksums_;
};

}  // namespace VKN::VKNChunk
