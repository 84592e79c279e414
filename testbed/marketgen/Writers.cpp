#include "testbed/marketgen/Writers.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;
namespace Files = VKN::Service::Files;

namespace Testbed {

std::array<std::uint8_t, 16> md5Of(const Bytes& bytes)
{
    std::array<std::uint8_t, 16> digest{};
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_md5(), nullptr) != 1)
        throw std::runtime_error("MD5 failed");
    return digest;
}

Bytes zlibCompress(const Bytes& raw, int level)
{
    uLongf length = compressBound(static_cast<uLong>(raw.size()));
    Bytes packed(length);
    if (compress2(packed.data(), &length, raw.data(), static_cast<uLong>(raw.size()), level) != Z_OK)
        throw std::runtime_error("zlib compression failed");
    packed.resize(length);
    return packed;
}

Bytes textBytes(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

Bytes dayQuoteFile(std::int32_t date, const std::vector<Files::DayRecord>& records)
{
    Bytes body(records.size() * Files::DayRecord::size);
    for (std::size_t i = 0; i < records.size(); ++i)
        records[i].write(body.data() + i * Files::DayRecord::size);
    const Bytes packed = zlibCompress(body, 9);
    Files::DayQuoteFileHeader header;
    header.date = date;
    header.count = static_cast<std::int32_t>(records.size());
    header.bodyLength = static_cast<std::int32_t>(packed.size());
    header.compressed = true;
    header.md5 = md5Of(packed);
    Bytes file(Files::DayQuoteFileHeader::size);
    header.write(file.data());
    file.insert(file.end(), packed.begin(), packed.end());
    return file;
}

Bytes chunkDataFile(const std::vector<std::pair<Bytes, Bytes>>& records)
{
    Bytes body;
    for (const auto& [key, value] : records)
        Files::appendChunkRecord(body, key, value);
    Files::ChunkDataFileHeader header;
    header.count = static_cast<std::int32_t>(records.size());
    header.md5 = md5Of(body);
    Bytes file(Files::ChunkDataFileHeader::size);
    header.write(file.data());
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

Bytes packedBlob(const Bytes& raw)
{
    Files::PackedBlobHeader header;
    Bytes packed;
    if (!raw.empty()) {
        packed = zlibCompress(raw, 9);
        header.md5 = md5Of(packed);
    }
    header.rawLength = static_cast<std::int32_t>(raw.size());
    header.packedLength = static_cast<std::int32_t>(packed.size());
    Bytes file(Files::PackedBlobHeader::size);
    header.write(file.data());
    file.insert(file.end(), packed.begin(), packed.end());
    return file;
}

Bytes quarterFile(std::int32_t chunkId, std::int32_t recordSize, const Bytes& records)
{
    const Bytes packed = zlibCompress(records, 9);
    Files::QuarterFileHeader header;
    header.chunkId = chunkId;
    header.recordSize = recordSize;
    header.digest = md5Of(records);
    header.packedLength = static_cast<std::int32_t>(packed.size());
    Bytes file(Files::QuarterFileHeader::size);
    header.write(file.data());
    file.insert(file.end(), packed.begin(), packed.end());
    return file;
}

void writeFile(const fs::path& file, const Bytes& bytes)
{
    fs::create_directories(file.parent_path());
    const fs::path temporary = file.string() + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out)
            throw std::runtime_error("cannot write " + temporary.string());
    }
    fs::rename(temporary, file);
}

} // namespace Testbed
