#include "testbed/marketgen/DatabaseFile.h"

#include "quote/chunkfile/Md5.h"

#include <bzlib.h>
#include <db_cxx.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

namespace Testbed {

namespace {

constexpr std::uint32_t pageSize = 4096;

// The on-disk page layout of Berkeley DB 5.3: a 26-byte header (entry count
// at 20, the offset of the highest item, or an overflow page's data length,
// at 22, the page type at 25), then the item offsets; items fill the page
// from its end. A meta page has the magic number at 12 and the file id at 52.
constexpr std::size_t pageHeaderSize = 26;
constexpr std::size_t entriesOffset = 20;
constexpr std::size_t highOffset = 22;
constexpr std::size_t typeOffset = 25;
constexpr std::size_t metaMagicOffset = 12;
constexpr std::size_t metaFileIdOffset = 52;
constexpr std::size_t fileIdLength = DB_FILE_ID_LEN;
enum PageType : std::uint8_t {
  internalPage = 3,
  leafPage = 5,
  overflowPage = 7,
  btreeMetaPage = 9,
  duplicateLeafPage = 12,
};
constexpr std::uint32_t btreeMagic = 0x053162;
// The type of a leaf item whose value lies on overflow pages (the high bit
// marks a deleted item).
constexpr std::uint8_t overflowItem = 3, deletedItem = 0x80;

std::uint16_t getUInt16(const std::uint8_t* in) { return static_cast<std::uint16_t>(in[0] | (in[1] << 8)); }

// Berkeley DB fills new pages in reused cache memory: with memory that
// starts zeroed, what a page holds depends only on what was written.
void* zeroedMemory(std::size_t size) { return std::calloc(1, size); }

void writeDatabase(const fs::path& file, const std::string& database, const DatabaseRecords& records) {
  db_env_set_func_malloc(zeroedMemory);
  Db db(nullptr, 0);
  db.set_pagesize(pageSize);
  db.open(nullptr, file.c_str(), database.c_str(), DB_BTREE, DB_CREATE | DB_EXCL, 0600);
  for (const auto& [key, value] : records) {
    Dbt keyDbt(const_cast<std::uint8_t*>(key.data()), static_cast<std::uint32_t>(key.size()));
    Dbt valueDbt(const_cast<std::uint8_t*>(value.data()), static_cast<std::uint32_t>(value.size()));
    db.put(nullptr, &keyDbt, &valueDbt, 0);
  }
  db.close(0);
}

// A leaf item whose value lies on overflow pages (two unused bytes, the
// type, an unused byte, the first page) is built on Berkeley DB's stack,
// which leaves the unused bytes as the stack held them: they are cleared.
void clearUnusedItemBytes(std::uint8_t* page) {
  const std::size_t entries = getUInt16(page + entriesOffset);
  for (std::size_t i = 0; i < entries; ++i) {
    const std::size_t item = getUInt16(page + pageHeaderSize + 2 * i);
    if (item < pageHeaderSize + 2 * entries || item + 4 > pageSize) continue;
    if ((page[item + 2] & ~deletedItem) == overflowItem) page[item] = page[item + 1] = page[item + 3] = 0;
  }
}

// Every meta page (the file's own and the named database's) carries the
// file id; the free middle of a page may keep what its cache buffer held
// before (such as the id it was made with): it is cleared, and so are the
// unused bytes of the items of overflowing values.
void normalizePages(ByteArray& file, const std::string& fileKey) {
  std::uint8_t id[fileIdLength] = {};
  VKN::Util::md5Buffer(id, fileKey.data(), fileKey.size());
  for (std::size_t at = 0; at + pageSize <= file.size(); at += pageSize) {
    std::uint8_t* page = file.data() + at;
    const std::size_t high = getUInt16(page + highOffset);
    switch (page[typeOffset]) {
      case btreeMetaPage:
        if (static_cast<std::uint32_t>(VKN::ChunkDataType::getInt32(page + metaMagicOffset)) == btreeMagic)
          std::memcpy(page + metaFileIdOffset, id, fileIdLength);
        break;
      case internalPage:
      case leafPage:
      case duplicateLeafPage: {
        const std::size_t itemsStart = pageHeaderSize + 2 * std::size_t{getUInt16(page + entriesOffset)};
        if (itemsStart < high && high <= pageSize) std::memset(page + itemsStart, 0, high - itemsStart);
        if (page[typeOffset] == leafPage) clearUnusedItemBytes(page);
        break;
      }
      case overflowPage:
        if (pageHeaderSize + high < pageSize)
          std::memset(page + pageHeaderSize + high, 0, pageSize - pageHeaderSize - high);
        break;
      default:
        break;
    }
  }
}

ByteArray bzip2(const ByteArray& raw) {
  ByteArray packed(raw.size() + raw.size() / 100 + 600);
  auto length = static_cast<unsigned>(packed.size());
  if (BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(packed.data()), &length,
                               reinterpret_cast<char*>(const_cast<std::uint8_t*>(raw.data())),
                               static_cast<unsigned>(raw.size()), 9, 0, 0) != BZ_OK)
    throw std::runtime_error("bzip2 failed");
  packed.resize(length);
  return packed;
}

}  // namespace

ByteArray packedDatabaseFile(const fs::path& scratch, const std::string& database, const DatabaseRecords& records,
                             const std::string& fileKey) {
  fs::remove(scratch);
  writeDatabase(scratch, database, records);
  ByteArray file;
  {
    std::ifstream in(scratch, std::ios::binary);
    file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  fs::remove(scratch);
  normalizePages(file, fileKey);
  return bzip2(file);
}

}  // namespace Testbed
