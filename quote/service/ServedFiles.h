#pragma once
// Layouts of served files and records that the client reads and no unit of
// the local store defines: ex-rights and share-capital records, the quarter
// file of the finance families, and the stock-list value. Field by field,
// little-endian, no padding. (Day records, day files, chunk data files,
// packed blobs and the statements themselves are the store's:
// quote/include/VKNChunk/.)

#include "quote/include/VKNChunk/ChunkDataType.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace VKN::Service::Files {

using ChunkDataType::ByteArray;

// An ex-rights event (41 bytes).
struct RightRecord {
    static constexpr std::size_t kPackedSize = 41;
    std::int32_t stockId = 0;
    std::int32_t date = 0;
    std::int32_t eventWord = 1;  // a stored record counts only when not 0
    std::array<std::uint8_t, 21> eventData{};
    float dayFactor = 1;
    float cumulativeFactor = 1;

    void pack(std::uint8_t* out) const;
    void unpack(const std::uint8_t* in);
};

// A share-capital change (28 bytes).
struct CapitalRecord {
    static constexpr std::size_t kPackedSize = 28;
    std::int32_t stockId = 0;
    std::int32_t date = 0;
    double totalShares = 0;
    double floatShares = 0;
    std::int32_t flag = 0;  // a stored record counts only when 0

    void pack(std::uint8_t* out) const;
    void unpack(const std::uint8_t* in);
};

// The header of a quarter file; a zlib (or gzip) stream of `packedLength`
// bytes holding records of `recordSize` bytes follows.
struct QuarterFileHeader {
    static constexpr std::size_t kSize = 28;
    std::int32_t chunkId = 0;
    std::int32_t recordSize = 0;
    std::array<std::uint8_t, 16> digest{};  // not checked by readers
    std::int32_t packedLength = 0;

    void pack(std::uint8_t* out) const;
    void unpack(const std::uint8_t* in);
};

// One stock of the stock list; texts are GBK bytes.
struct StockListEntry {
    std::int32_t id = 0;
    std::int32_t listingDate = 0;
    std::uint32_t kinds = 0;
    std::string name, code, pinyin;
};
// The stock-list value, format 2 (tag 0xFF000002).
ByteArray encodeStockList(const std::vector<StockListEntry>& entries);

} // namespace VKN::Service::Files
