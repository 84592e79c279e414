// The common cache: byte blocks kept under text keys in the database
// "Commoncache" of the index cache file (the "temppath" folder's
// qx2.index.bin). A stored value is the zlib stream (level 9) of: int32 key
// length, key bytes, int32 value length, value bytes (little-endian); the
// database key is the key's bytes. Keys are GBK.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "quote/chunk/VKNChunkEnum.h"
#include "quote/com/InternalContextClient.h"
#include "quote/com/QX50Object.h"
#include "qx2base/interfaces/VKNCOMInterface_TLB.h"

namespace VKN::COM {

class CInternalQX50Plugin3;

struct CCache {
  std::string key;
  std::vector<std::uint8_t> value;
};

struct CCacheChunk {
  using Record = CCache;
  static void serialize(const CCache& record, ChunkDataType::ByteArray& out);
  // Raises CBadQuoteDataException for a stream that does not inflate or
  // whose lengths do not fit the inflated bytes.
  static void deserialize(const std::uint8_t* bytes, std::size_t length, CCache& out);
  static ChunkDataType::StringIndex keyOf(const CCache& record) { return record.key; }
  static const std::string& sortKey(const CCache& record) { return record.key; }
};

class CCacheChunkEnum
    : public VKNChunk::CVKNChunkEnum<CCache, ChunkDataType::StringIndex, CCacheChunk, CCacheChunkEnum> {
 public:
  static constexpr const char* kDatabaseName = "Commoncache";
  // Opens (creating) the database in `file`.
  explicit CCacheChunkEnum(const std::string& file) : CVKNChunkEnum(kDatabaseName, file, DB_BTREE, nullptr) {}
};

class CCOMCacheEnum final : public CQX50Object<CCOMCacheEnum, Iqx2CacheEnum, IID_Iqx2CacheEnum>,
                            public CInternalContextClient {
 public:
  // Opens the database at once; its failure is raised.
  explicit CCOMCacheEnum(const std::string& file) : store_(new CCacheChunkEnum(file)) {}

  // Stores (or replaces) the bytes under the key, committed when the call
  // returns. A null pointer with a byte count above 0, or a negative count,
  // is E_INVALIDARG; a count of 0 stores an empty block.
  HRESULT Put(BSTR Key, const void* Data, int32_t Length) override;
  // The bytes under the key, held in this object until the next Get or
  // Clear; null and -1 when none are stored.
  HRESULT Get(BSTR Key, const void** Data, int32_t* Length) override;
  // Empties the result buffer; the database is not touched.
  HRESULT Clear() override;

 private:
  Util::Handle<CCacheChunkEnum> store_;
  CCache result_;
};

// The factory's maker: over the plug-in object's index cache file.
IUnknown* makeCacheEnum(const CInternalQX50Plugin3& plugin);

}  // namespace VKN::COM
