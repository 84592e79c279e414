// Day files of quotes and fund net values as downloaded: checked whole, then
// taken record by record.
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/fuzz_file.h"
#include "quote/model/StockDate.h"
#include "quote/pub/VKNException.h"
#include "quote/typed/DayFile.h"
#include "quote/typed/FundNetValue.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const qxfuzz::FuzzFile file(data, size);
  try {
    VKN::VKNChunk::DayFileHeader header;
    VKN::VKNChunk::ByteArray records;
    if (VKN::VKNChunk::readDayFileRecords(file.path(), VKN::ChunkDataType::CTStockDate::kPackedSize, header, records)) {
      VKN::ChunkDataType::CTStockDate record;
      for (std::size_t at = 0; at + record.kPackedSize <= records.size(); at += record.kPackedSize)
        record.unpack(records.data() + at);
    }
  } catch (const VKN::Util::CVKNException&) {}
  try {
    std::int32_t date = 0;
    VKN::VKNChunk::CFundNetValueQuoteChunkEnum::Series series;
    VKN::VKNChunk::CFundNetValueQuoteChunkEnum::readNetValueFile(file.path(), date, series);
  } catch (const VKN::Util::CVKNException&) {}
  return 0;
}
