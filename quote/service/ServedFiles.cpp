#include "quote/service/ServedFiles.h"

namespace VKN::Service::Files {

void DayRecord::write(std::uint8_t* at) const
{
    std::memset(at, 0, size);
    putI32(at + 0, stockId);
    putI32(at + 4, date);
    putF32(at + 8, high);
    putF32(at + 12, low);
    putF32(at + 16, open);
    putF32(at + 20, close);
    putF32(at + 24, volume);
    putF32(at + 28, amount);
    putF32(at + 32, floatShares);
    putF32(at + 36, adjustFactor);
    putF32(at + 40, cumulativeFactor);
    at[44] = state;
    putI32(at + 46, prevDate);
    putI32(at + 50, aux);
    putF32(at + 54, prevClose);
    putI32(at + 58, suspendedMark);
}

DayRecord DayRecord::read(const std::uint8_t* at)
{
    DayRecord r;
    r.stockId = getI32(at + 0);
    r.date = getI32(at + 4);
    r.high = getF32(at + 8);
    r.low = getF32(at + 12);
    r.open = getF32(at + 16);
    r.close = getF32(at + 20);
    r.volume = getF32(at + 24);
    r.amount = getF32(at + 28);
    r.floatShares = getF32(at + 32);
    r.adjustFactor = getF32(at + 36);
    r.cumulativeFactor = getF32(at + 40);
    r.state = at[44];
    r.prevDate = getI32(at + 46);
    r.aux = getI32(at + 50);
    r.prevClose = getF32(at + 54);
    r.suspendedMark = getI32(at + 58);
    return r;
}

void DayQuoteFileHeader::write(std::uint8_t* at) const
{
    std::memset(at, 0, size);
    putI32(at + 0, date);
    putI32(at + 8, count);
    putI32(at + 12, bodyLength);
    at[16] = compressed ? 1 : 0;
    std::memcpy(at + 17, md5.data(), 16);
}

DayQuoteFileHeader DayQuoteFileHeader::read(const std::uint8_t* at)
{
    DayQuoteFileHeader h;
    h.date = getI32(at + 0);
    h.count = getI32(at + 8);
    h.bodyLength = getI32(at + 12);
    h.compressed = at[16] == 1;
    std::memcpy(h.md5.data(), at + 17, 16);
    return h;
}

void ChunkDataFileHeader::write(std::uint8_t* at) const
{
    std::memcpy(at, tag, 36);
    putI32(at + 36, version);
    putI32(at + 40, count);
    std::memcpy(at + 44, md5.data(), 16);
}

ChunkDataFileHeader ChunkDataFileHeader::read(const std::uint8_t* at)
{
    ChunkDataFileHeader h;
    h.version = getI32(at + 36);
    h.count = getI32(at + 40);
    std::memcpy(h.md5.data(), at + 44, 16);
    return h;
}

bool ChunkDataFileHeader::hasTag(const std::uint8_t* at)
{
    return std::memcmp(at, tag, 36) == 0;
}

void appendChunkRecord(Bytes& out, const Bytes& key, const Bytes& value)
{
    const std::size_t start = out.size();
    out.resize(start + 8 + key.size() + value.size());
    std::uint8_t* at = out.data() + start;
    putI32(at, static_cast<std::int32_t>(key.size()));
    std::memcpy(at + 4, key.data(), key.size());
    putI32(at + 4 + key.size(), static_cast<std::int32_t>(value.size()));
    std::memcpy(at + 8 + key.size(), value.data(), value.size());
}

void PackedBlobHeader::write(std::uint8_t* at) const
{
    std::memcpy(at, magic, 4);
    putI32(at + 4, 0);
    putI32(at + 8, rawLength);
    putI32(at + 12, packedLength);
    std::memcpy(at + 16, md5.data(), 16);
}

PackedBlobHeader PackedBlobHeader::read(const std::uint8_t* at)
{
    PackedBlobHeader h;
    h.rawLength = getI32(at + 8);
    h.packedLength = getI32(at + 12);
    std::memcpy(h.md5.data(), at + 16, 16);
    return h;
}

bool PackedBlobHeader::hasMagic(const std::uint8_t* at)
{
    return std::memcmp(at, magic, 4) == 0;
}

void QuarterFileHeader::write(std::uint8_t* at) const
{
    putI32(at + 0, chunkId);
    putI32(at + 4, recordSize);
    std::memcpy(at + 8, digest.data(), 16);
    putI32(at + 24, packedLength);
}

QuarterFileHeader QuarterFileHeader::read(const std::uint8_t* at)
{
    QuarterFileHeader h;
    h.chunkId = getI32(at + 0);
    h.recordSize = getI32(at + 4);
    std::memcpy(h.digest.data(), at + 8, 16);
    h.packedLength = getI32(at + 24);
    return h;
}

void RightRecord::write(std::uint8_t* at) const
{
    putI32(at + 0, stockId);
    putI32(at + 4, date);
    putI32(at + 8, eventWord);
    std::memcpy(at + 12, eventData.data(), eventData.size());
    putF32(at + 33, dayFactor);
    putF32(at + 37, cumulativeFactor);
}

RightRecord RightRecord::read(const std::uint8_t* at)
{
    RightRecord r;
    r.stockId = getI32(at + 0);
    r.date = getI32(at + 4);
    r.eventWord = getI32(at + 8);
    std::memcpy(r.eventData.data(), at + 12, r.eventData.size());
    r.dayFactor = getF32(at + 33);
    r.cumulativeFactor = getF32(at + 37);
    return r;
}

void CapitalRecord::write(std::uint8_t* at) const
{
    putI32(at + 0, stockId);
    putI32(at + 4, date);
    putF64(at + 8, totalShares);
    putF64(at + 16, floatShares);
    putI32(at + 24, flag);
}

CapitalRecord CapitalRecord::read(const std::uint8_t* at)
{
    CapitalRecord r;
    r.stockId = getI32(at + 0);
    r.date = getI32(at + 4);
    r.totalShares = getF64(at + 8);
    r.floatShares = getF64(at + 16);
    r.flag = getI32(at + 24);
    return r;
}

void FinanceRecord::write(std::uint8_t* at) const
{
    putI32(at + 0, stockId);
    putI32(at + 4, quarter);
    putI32(at + 8, carried);
    for (std::size_t i = 0; i < figures.size(); ++i)
        putF32(at + 12 + 4 * i, figures[i]);
}

namespace {

void appendText(Bytes& out, const std::string& text)
{
    const std::size_t start = out.size();
    out.resize(start + 4 + text.size());
    putI32(out.data() + start, static_cast<std::int32_t>(text.size()));
    std::memcpy(out.data() + start + 4, text.data(), text.size());
}

void appendI32(Bytes& out, std::int32_t value)
{
    out.resize(out.size() + 4);
    putI32(out.data() + out.size() - 4, value);
}

} // namespace

Bytes encodeStockList(const std::vector<StockListEntry>& entries)
{
    Bytes out;
    appendI32(out, static_cast<std::int32_t>(0xFF000002u));
    appendI32(out, static_cast<std::int32_t>(entries.size()));
    for (const auto& e : entries) {
        appendI32(out, e.id);
        appendI32(out, e.listingDate);
        appendI32(out, static_cast<std::int32_t>(e.kinds));
        appendText(out, e.name);
        appendText(out, e.code);
        appendText(out, e.pinyin);
    }
    return out;
}

} // namespace VKN::Service::Files
