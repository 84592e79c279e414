// Records as the store keeps them and the service sends them inside chunk
// files and databases. The first byte picks the decoder, the rest is the
// stored value.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "quote/com/COMCacheEnum.h"
#include "quote/com/COMPersonalValue.h"
#include "quote/db/DumpText.h"
#include "quote/model/QuoteIDChunkEnum.h"
#include "quote/model/StockDate.h"
#include "quote/model/StockInfoChunkEnum.h"
#include "quote/pub/VKNException.h"
#include "quote/typed/FundInfo.h"
#include "quote/typed/Homework.h"
#include "quote/typed/UserInfo.h"
#include "quote/vantix/index/FinanceFigures.h"
#include "quote/vantix/io/IndexCatalogue.h"

namespace {

using Bytes = const std::uint8_t*;
using namespace VKN;

// A stock history, unpacked over trade dates that start at its first date.
void stockHistory(Bytes data, std::size_t size) {
  ChunkDataType::CTStockDatePack pack;
  pack.readFrom(data, size);
  std::vector<std::int32_t> dates;
  for (std::size_t i = 0; i < pack.days().size() + 8 && i < 100000; ++i)
    dates.push_back(pack.firstDate() + static_cast<std::int32_t>(i));
  std::int32_t stockId = 0;
  std::vector<ChunkDataType::CTStockDate> records;
  pack.unpackRecords(dates, stockId, records);
}

template <class Chunk, class Record = typename Chunk::Record>
void record(Bytes data, std::size_t size) {
  Record out;
  Chunk::deserialize(data, size, out);
}

using Decoder = void (*)(Bytes, std::size_t);
constexpr Decoder kDecoders[] = {
    stockHistory,
    record<VKNChunk::CQuoteIDChunk, ChunkDataType::CQuoteID>,
    record<VKNChunk::CQuoteDateChunk, ChunkDataType::CQuoteDate>,
    record<VKNChunk::CStockInfoChunk, ChunkDataType::CStockInfoPack>,
    record<VKNChunk::CHomeworkChunk>,
    [](Bytes data, std::size_t size) {
      VKNChunk::CHomeworkChunk::Record out;
      VKNChunk::CHomeworkChunk::parse(data, size, out);
    },
    record<VKNChunk::CHomeworkIndexChunk>,
    record<VKNChunk::CCourseChunk>,
    record<VKNChunk::CUserInfoChunk>,
    [](Bytes data, std::size_t size) {
      ChunkDataType::CFundInfoPack pack;
      pack.read(data, size);
    },
    record<COM::CPersonalValueChunk>,
    record<COM::CCacheChunk>,
    [](Bytes data, std::size_t size) { Vantix::Index::IncomeStatement::parse(data, static_cast<std::uint32_t>(size)); },
    [](Bytes data, std::size_t size) { Vantix::Index::BalanceSheet::parse(data, static_cast<std::uint32_t>(size)); },
    [](Bytes data, std::size_t size) {
      Vantix::IO::IndexCatalogue catalogue;
      catalogue.parse(data, size);
      catalogue.encode();
    },
    [](Bytes data, std::size_t size) {
      Vantix::IO::IndexDescriptorTable table;
      table.parse(data, size);
      table.encode();
    },
    [](Bytes data, std::size_t size) {
      ChunkDataType::ByteArray out;
      VKNChunk::decodeDumpDataLine(std::string(reinterpret_cast<const char*>(data), size), out);
    },
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  try {
    kDecoders[data[0] % std::size(kDecoders)](data + 1, size - 1);
  } catch (const Util::CVKNException&) {}
  return 0;
}
