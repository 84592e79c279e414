/*
 * Packs and unpacks the served record layouts and builds the stock-list value. Every field goes
 * through ChunkDataType's int32 helpers. Floats and doubles are first copied bit for bit into
 * integers, so their byte order follows those helpers.
 */
#include "quote/service/ServedFiles.h"

#include <cstring>

namespace VKN::Service::Files {
namespace {

using ChunkDataType::getInt32;
using ChunkDataType::putInt32;

void putFloat(std::uint8_t* out, float value)
{
    std::int32_t bits;
    std::memcpy(&bits, &value, 4);
    putInt32(out, bits);
}

float getFloat(const std::uint8_t* in)
{
    const std::int32_t bits = getInt32(in);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

void putDouble(std::uint8_t* out, double value)
{
    std::uint64_t bits;
    std::memcpy(&bits, &value, 8);
    // Low word first: the double 1.0 has bits 0x3FF0000000000000, written as int32 0 and then
    // int32 0x3FF00000, so the eight bytes come out little-endian.
    putInt32(out, static_cast<std::int32_t>(bits & 0xFFFFFFFFu));
    putInt32(out + 4, static_cast<std::int32_t>(bits >> 32));
}

double getDouble(const std::uint8_t* in)
{
    const std::uint64_t bits = std::uint64_t(static_cast<std::uint32_t>(getInt32(in))) |
                               (std::uint64_t(static_cast<std::uint32_t>(getInt32(in + 4))) << 32);
    double value;
    std::memcpy(&value, &bits, 8);
    return value;
}

void appendText(ByteArray& out, const std::string& text)
{
    ChunkDataType::appendInt32(out, static_cast<std::int32_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

// The bit copies above rely on these sizes.
static_assert(sizeof(float) == 4 && sizeof(double) == 8);

} // namespace

void RightRecord::pack(std::uint8_t* out) const
{
    putInt32(out + 0, stockId);
    putInt32(out + 4, date);
    putInt32(out + 8, eventWord);
    // The 21 event bytes fill offsets 12 to 32, so the floats start at the unaligned offset 33 and
    // the record ends at 41.
    std::memcpy(out + 12, eventData.data(), eventData.size());
    putFloat(out + 33, dayFactor);
    putFloat(out + 37, cumulativeFactor);
}

void RightRecord::unpack(const std::uint8_t* in)
{
    stockId = getInt32(in + 0);
    date = getInt32(in + 4);
    eventWord = getInt32(in + 8);
    std::memcpy(eventData.data(), in + 12, eventData.size());
    dayFactor = getFloat(in + 33);
    cumulativeFactor = getFloat(in + 37);
}

void CapitalRecord::pack(std::uint8_t* out) const
{
    putInt32(out + 0, stockId);
    putInt32(out + 4, date);
    // The doubles sit at 8 and 16 and the flag at 24, giving 28 bytes with no padding.
    putDouble(out + 8, totalShares);
    putDouble(out + 16, floatShares);
    putInt32(out + 24, flag);
}

void CapitalRecord::unpack(const std::uint8_t* in)
{
    stockId = getInt32(in + 0);
    date = getInt32(in + 4);
    totalShares = getDouble(in + 8);
    floatShares = getDouble(in + 16);
    flag = getInt32(in + 24);
}

void QuarterFileHeader::pack(std::uint8_t* out) const
{
    putInt32(out + 0, chunkId);
    putInt32(out + 4, recordSize);
    std::memcpy(out + 8, digest.data(), 16);
    putInt32(out + 24, packedLength);
}

void QuarterFileHeader::unpack(const std::uint8_t* in)
{
    chunkId = getInt32(in + 0);
    recordSize = getInt32(in + 4);
    std::memcpy(digest.data(), in + 8, 16);
    packedLength = getInt32(in + 24);
}

ByteArray encodeStockList(const std::vector<StockListEntry>& entries)
{
    ByteArray out;
    // Layout: the format tag, the entry count, then for each entry three int32 fields and three
    // length-prefixed texts with no terminator. One entry with name "AB", code "1" and an empty
    // pinyin gives 8 + 12 + 6 + 5 + 4 = 35 bytes.
    ChunkDataType::appendInt32(out, static_cast<std::int32_t>(0xFF000002u));
    ChunkDataType::appendInt32(out, static_cast<std::int32_t>(entries.size()));
    for (const auto& entry : entries) {
        ChunkDataType::appendInt32(out, entry.id);
        ChunkDataType::appendInt32(out, entry.listingDate);
        ChunkDataType::appendInt32(out, static_cast<std::int32_t>(entry.kinds));
        appendText(out, entry.name);
        appendText(out, entry.code);
        appendText(out, entry.pinyin);
    }
    return out;
}

} // namespace VKN::Service::Files
