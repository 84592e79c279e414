#pragma once
// Layouts of the files the quote service serves, as the download clients
// read them: field by field, little-endian, no padding. Writers and readers
// both go through these records, so a layout lives in one place only.
// (Compression and digests are left to the caller.)

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace VKN::Service::Files {

using Bytes = std::vector<std::uint8_t>;

// Little-endian fields at a position.
inline void putI32(std::uint8_t* at, std::int32_t value)
{
    const auto bits = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}
inline std::int32_t getI32(const std::uint8_t* at)
{
    std::uint32_t bits = 0;
    for (int i = 0; i < 4; ++i)
        bits |= std::uint32_t(at[i]) << (8 * i);
    return static_cast<std::int32_t>(bits);
}
inline void putF32(std::uint8_t* at, float value)
{
    std::int32_t bits;
    std::memcpy(&bits, &value, 4);
    putI32(at, bits);
}
inline float getF32(const std::uint8_t* at)
{
    const std::int32_t bits = getI32(at);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}
inline void putF64(std::uint8_t* at, double value)
{
    std::uint64_t bits;
    std::memcpy(&bits, &value, 8);
    putI32(at, static_cast<std::int32_t>(bits & 0xFFFFFFFFu));
    putI32(at + 4, static_cast<std::int32_t>(bits >> 32));
}
inline double getF64(const std::uint8_t* at)
{
    const std::uint64_t bits = std::uint64_t(static_cast<std::uint32_t>(getI32(at))) |
                               (std::uint64_t(static_cast<std::uint32_t>(getI32(at + 4))) << 32);
    double value;
    std::memcpy(&value, &bits, 8);
    return value;
}

// One stock on one trade date: the record of the day-quote chunks.
struct DayRecord {
    static constexpr std::size_t size = 62;
    std::int32_t stockId = 0;
    std::int32_t date = 0;
    float high = 0, low = 0, open = 0, close = 0, volume = 0, amount = 0;
    float floatShares = 0;
    float adjustFactor = 1;      // of this day
    float cumulativeFactor = 1;  // since the first record
    std::uint8_t state = 0;      // 0 trading, 1 suspended, ...
    std::int32_t prevDate = 0;
    std::int32_t aux = 0;
    float prevClose = 0;  // adjusted to this day's price level
    std::int32_t suspendedMark = 0;

    void write(std::uint8_t* at) const;
    static DayRecord read(const std::uint8_t* at);
};

// The header of a day-quote file; the body is `count` DayRecords, raw or as
// one zlib stream; `md5` is the digest of the body as written.
struct DayQuoteFileHeader {
    static constexpr std::size_t size = 36;
    std::int32_t date = 0;
    std::int32_t count = 0;
    std::int32_t bodyLength = 0;
    bool compressed = false;
    std::array<std::uint8_t, 16> md5{};

    void write(std::uint8_t* at) const;
    static DayQuoteFileHeader read(const std::uint8_t* at);
};

// The header of a chunk data file; `count` records of (i32 key length, key,
// i32 value length, value) follow; `md5` is the digest of those records.
struct ChunkDataFileHeader {
    static constexpr std::size_t size = 60;
    static constexpr char tag[] = "DD7FB074-9E80-4d55-B6C0-DE822590A6FA";
    static constexpr std::int32_t currentVersion = 256;
    std::int32_t version = currentVersion;
    std::int32_t count = 0;
    std::array<std::uint8_t, 16> md5{};

    void write(std::uint8_t* at) const;
    static ChunkDataFileHeader read(const std::uint8_t* at);  // tag not checked
    static bool hasTag(const std::uint8_t* at);
};
// One record of a chunk data file, appended to `out`.
void appendChunkRecord(Bytes& out, const Bytes& key, const Bytes& value);

// The header of a packed blob; a zlib body of `packedLength` bytes follows and
// `md5` is its digest (all zero for an empty body).
struct PackedBlobHeader {
    static constexpr std::size_t size = 32;
    static constexpr char magic[] = "VKNZ";
    std::int32_t rawLength = 0;
    std::int32_t packedLength = 0;
    std::array<std::uint8_t, 16> md5{};

    void write(std::uint8_t* at) const;
    static PackedBlobHeader read(const std::uint8_t* at);  // magic not checked
    static bool hasMagic(const std::uint8_t* at);
};

// The header of a quarter file of the finance families; a zlib stream of
// `packedLength` bytes holding records of `recordSize` bytes follows.
struct QuarterFileHeader {
    static constexpr std::size_t size = 28;
    std::int32_t chunkId = 0;
    std::int32_t recordSize = 0;
    std::array<std::uint8_t, 16> digest{};
    std::int32_t packedLength = 0;

    void write(std::uint8_t* at) const;
    static QuarterFileHeader read(const std::uint8_t* at);
};

// An ex-rights event (41 bytes).
struct RightRecord {
    static constexpr std::size_t size = 41;
    std::int32_t stockId = 0;
    std::int32_t date = 0;
    std::int32_t eventWord = 1;
    std::array<std::uint8_t, 21> eventData{};
    float dayFactor = 1;
    float cumulativeFactor = 1;

    void write(std::uint8_t* at) const;
    static RightRecord read(const std::uint8_t* at);
};

// A share-capital change (28 bytes).
struct CapitalRecord {
    static constexpr std::size_t size = 28;
    std::int32_t stockId = 0;
    std::int32_t date = 0;
    double totalShares = 0;
    double floatShares = 0;
    std::int32_t flag = 0;

    void write(std::uint8_t* at) const;
    static CapitalRecord read(const std::uint8_t* at);
};

// Quarterly statements: stock id, quarter code (year * 10 + quarter), one
// carried word, then the figures (24 for income, 23 for balance sheets).
struct FinanceRecord {
    static constexpr std::size_t incomeFigures = 24;
    static constexpr std::size_t balanceFigures = 23;
    static constexpr std::size_t sizeFor(std::size_t figures) { return 12 + 4 * figures; }
    std::int32_t stockId = 0;
    std::int32_t quarter = 0;
    std::int32_t carried = 0;
    std::vector<float> figures;

    void write(std::uint8_t* at) const;  // sizeFor(figures.size()) bytes
};

// One stock of the stock list; texts are GBK bytes.
struct StockListEntry {
    std::int32_t id = 0;
    std::int32_t listingDate = 0;
    std::uint32_t kinds = 0;
    std::string name, code, pinyin;
};
// The stock-list value, format 2.
Bytes encodeStockList(const std::vector<StockListEntry>& entries);

static_assert(sizeof(float) == 4 && sizeof(double) == 8);

} // namespace VKN::Service::Files
