// Records as the store keeps them and the service sends them inside chunk
// files and databases. The first byte picks the decoder, the rest is the
// stored value; the indicator catalogue and descriptor table, which the
// store writes too, read back the same once written.
#include <algorithm>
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
#include "tests/fuzz/fuzz_check.h"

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

// What a record the store writes holds, to compare: its stored bytes. The
// descriptor table keeps its records in no order, so they are sorted.
Vantix::IO::ByteVector held(const Vantix::IO::IndexCatalogue& catalogue) { return catalogue.encode(); }

Vantix::IO::ByteVector held(const Vantix::IO::IndexDescriptorTable& table) {
  const Vantix::IO::ByteVector bytes = table.encode();
  if (bytes.empty()) return bytes;
  constexpr std::size_t kSize = Vantix::IO::IndexDescriptor::kSize;
  std::vector<Vantix::IO::ByteVector> records;
  for (std::size_t at = 1; at + kSize <= bytes.size(); at += kSize)
    records.emplace_back(bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(at + kSize));
  std::sort(records.begin(), records.end());
  Vantix::IO::ByteVector sorted(bytes.begin(), bytes.begin() + 1);
  for (const auto& record : records) sorted.insert(sorted.end(), record.begin(), record.end());
  return sorted;
}

// A record the store also writes: what is read, written and read again,
// holds the same.
template <class Record>
void writtenReadsBack(Bytes data, std::size_t size) {
  Record read;
  read.parse(data, size);
  const auto written = read.encode();
  Record again;
  again.parse(written.data(), written.size());
  qxfuzz::require(held(again) == held(read), "a stored record written reads back the same");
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
    writtenReadsBack<Vantix::IO::IndexCatalogue>,
    writtenReadsBack<Vantix::IO::IndexDescriptorTable>,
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
