// Day files of quotes and fund net values as downloaded: checked whole, then
// taken record by record. Whatever is accepted holds no more records than the
// list allows and each stock or fund once.
#include <cstddef>
#include <cstdint>
#include <set>

#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_file.h"
#include "quote/model/StockDate.h"
#include "quote/pub/VKNException.h"
#include "quote/typed/DayFile.h"
#include "quote/typed/StockQuote.h"
#include "quote/typed/FundNetValue.h"

namespace {

// The market the files are read for: as many stocks as funds.
constexpr std::size_t kListed = 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const qxfuzz::FuzzFile file(data, size);
  try {
    VKN::VKNChunk::DayFileHeader header;
    VKN::VKNChunk::ByteArray records;
    if (VKN::VKNChunk::readDayFileRecords(file.path(), VKN::VKNChunk::kDayQuoteFile, kListed, header,
                                          records)) {
      std::set<std::int32_t> stocks;
      VKN::ChunkDataType::CTStockDate record;
      for (std::size_t at = 0; at + record.kPackedSize <= records.size(); at += record.kPackedSize) {
        record.unpack(records.data() + at);
        stocks.insert(record.stockId);
      }
      qxfuzz::require(stocks.size() * record.kPackedSize == records.size(), "each stock once in a day file");
      qxfuzz::require(stocks.size() <= kListed, "no more records than listed stocks");
    }
  } catch (const VKN::Util::CVKNException&) {}
  try {
    std::int32_t date = 0;
    VKN::VKNChunk::CFundNetValueQuoteChunkEnum::Series series;
    VKN::VKNChunk::CFundNetValueQuoteChunkEnum::readNetValueFile(file.path(), kListed, date, series);
    std::set<std::int32_t> funds;
    for (const auto& value : series) funds.insert(value.fundId);
    qxfuzz::require(funds.size() == series.size() && funds.size() <= kListed, "each listed fund at most once");
  } catch (const VKN::Util::CVKNException&) {}
  return 0;
}
