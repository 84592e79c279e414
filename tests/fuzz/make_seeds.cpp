// Makes the fuzz targets' seed corpora from a tiny generated market:
//
//   fuzz_seeds <marketgen> <corpus folder>
//
// The market is generated into <corpus folder>/market; every target gets a
// folder of its own (named as the target) with the files or stored values
// of its format that the market holds.
#include <db_cxx.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "quote/chunk/CheckSumChunk.h"
#include "quote/chunkfile/ChunkFile.h"
#include "quote/chunkfile/Md5.h"
#include "quote/pub/DbFileZip.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// How many files or values of one kind go into a corpus.
constexpr std::size_t kPerKind = 6;
// Decoders of the stored-records target (the first byte of its inputs picks one).
constexpr int kRecordDecoders = 17;

Bytes readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeBytes(const fs::path& path, const Bytes& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The first kPerKind files of a folder, in name order.
std::vector<fs::path> filesOf(const fs::path& folder) {
  std::vector<fs::path> files;
  if (fs::is_directory(folder))
    for (const auto& entry : fs::directory_iterator(folder))
      if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  if (files.size() > kPerKind) files.resize(kPerKind);
  return files;
}

void copyInto(const fs::path& corpus, const fs::path& folder, const std::string& prefix) {
  for (const fs::path& file : filesOf(folder))
    writeBytes(corpus / (prefix + file.filename().string()), readBytes(file));
}

// The values of the records of a chunk data file.
std::vector<Bytes> chunkFileValues(const fs::path& path) {
  const Bytes image = readBytes(path);
  VKN::VKNChunk::CChunkFileReader reader;
  reader.attach(image.data(), image.size());
  const std::uint8_t *key = nullptr, *value = nullptr;
  std::int32_t keyLength = 0, valueLength = 0;
  std::vector<Bytes> values;
  while (reader.next(&key, &keyLength, &value, &valueLength) == 0) values.emplace_back(value, value + valueLength);
  return values;
}

// The values of every database of a packed database file.
std::vector<Bytes> packedDatabaseValues(const fs::path& packed, const fs::path& work) {
  const fs::path copy = work / packed.filename();
  fs::copy_file(packed, copy, fs::copy_options::overwrite_existing);
  std::string unpacked;
  VKN::Util::unzipDbFile(copy.string(), unpacked);
  std::vector<Bytes> values;
  std::vector<std::string> names;
  {
    Db list(nullptr, 0);
    list.open(nullptr, unpacked.c_str(), nullptr, DB_UNKNOWN, DB_RDONLY, 0);
    Dbc* cursor = nullptr;
    list.cursor(nullptr, &cursor, 0);
    Dbt key, value;
    while (cursor->get(&key, &value, DB_NEXT) == 0)
      names.emplace_back(static_cast<const char*>(key.get_data()), key.get_size());
    cursor->close();
    list.close(0);
  }
  for (const std::string& name : names) {
    Db db(nullptr, 0);
    db.open(nullptr, unpacked.c_str(), name.c_str(), DB_UNKNOWN, DB_RDONLY, 0);
    Dbc* cursor = nullptr;
    db.cursor(nullptr, &cursor, 0);
    Dbt key, value;
    for (std::size_t taken = 0; taken < kPerKind && cursor->get(&key, &value, DB_NEXT) == 0; ++taken) {
      const auto* bytes = static_cast<const std::uint8_t*>(value.get_data());
      values.emplace_back(bytes, bytes + value.get_size());
    }
    cursor->close();
    db.close(0);
  }
  return values;
}

// The checksum index of a chunk folder as the store keeps it: the files'
// dates and their MD5s.
Bytes checksumIndex(const std::string& name, const fs::path& folder) {
  VKN::VKNChunk::CheckSumEntries entries;
  for (const fs::path& file : filesOf(folder)) {
    VKN::VKNChunk::ByteArray digest(VKN::Util::kMd5Size);
    VKN::Util::md5File(file.string(), digest.data());
    entries.emplace_back(std::atoi(file.stem().c_str()), digest);
  }
  VKN::VKNChunk::ByteArray value;
  VKN::VKNChunk::serializeCheckSum(name, entries, value);
  return Bytes(value.begin(), value.end());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: fuzz_seeds <marketgen> <corpus folder>\n");
    return 2;
  }
  const fs::path root = argv[2], market = root / "market", work = root / "work";
  fs::remove_all(root);
  fs::create_directories(work);
  const std::string generate =
      std::string(argv[1]) + " --size tiny --seed 5 --out '" + market.string() + "' > /dev/null";
  if (std::system(generate.c_str()) != 0) {
    std::fprintf(stderr, "fuzz_seeds: marketgen failed\n");
    return 1;
  }
  const fs::path chunks = market / "chunks", misc = market / "blobs/miscQuote";

  copyInto(root / "fuzz_chunk_file", misc, "");
  copyInto(root / "fuzz_day_file", chunks / "stockquote", "quote-");
  copyInto(root / "fuzz_day_file", chunks / "fundnetvalue", "fund-");
  copyInto(root / "fuzz_quarter_file", chunks / "StockFinanceReturn", "return-");
  copyInto(root / "fuzz_quarter_file", chunks / "StockFinanceAssetDebt", "assetdebt-");
  for (const char* blobs : {"rightinfo", "capitalinfo", "homework", "fundquarterstock"})
    copyInto(root / "fuzz_packed", chunks / blobs, std::string(blobs) + "-");
  copyInto(root / "fuzz_packed", market / "blobs/homework", "");
  // A chunk data file packed as the store packs an exported file (gzip).
  fs::copy_file(misc / "stock_2_5_2.bin", root / "fuzz_packed/stock-gzip.bin");
  VKN::Util::zipDbFile((root / "fuzz_packed/stock-gzip.bin").string());

  int n = 0;
  for (const Bytes& value : chunkFileValues(misc / "sector_2_5.bin"))
    writeBytes(root / "fuzz_sector_tree" / std::to_string(n++), value);

  for (const char* name : {"stockquote", "fundnetvalue", "StockFinanceReturn", "rightinfo", "homework"})
    writeBytes(root / "fuzz_checksum" / name, checksumIndex(name, chunks / name));

  writeBytes(root / "fuzz_update_manifest/manifest", readBytes(market / "update/dist21/manifest"));

  std::vector<Bytes> values;
  for (const char* file : {"stock_2_5_2.bin", "tradedate_2_5.bin", "fund_2_5.bin", "cctv_2_5.bin"}) {
    auto some = chunkFileValues(misc / file);
    if (some.size() > kPerKind) some.resize(kPerKind);
    values.insert(values.end(), some.begin(), some.end());
  }
  for (const fs::path& packed : {filesOf(chunks / "homework").front(), filesOf(chunks / "fundquarterstock").front(),
                                 market / "blobs/homework/course.bin", market / "blobs/homework/homeworkindex.bin"}) {
    const auto some = packedDatabaseValues(packed, work);
    values.insert(values.end(), some.begin(), some.end());
  }
  n = 0;
  for (const Bytes& value : values)
    for (int decoder = 0; decoder < kRecordDecoders; ++decoder) {
      Bytes input{static_cast<std::uint8_t>(decoder)};
      input.insert(input.end(), value.begin(), value.end());
      writeBytes(root / "fuzz_stored_records" / std::to_string(n++), input);
    }
  fs::remove_all(work);
  return 0;
}
