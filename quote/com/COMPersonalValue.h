// Personal values: text values by key, one database per owner
// ("Personal_" + owner name) in the personal values file. The host keeps its
// configuration sections there.
//
// Stored value: int32 key length, key bytes, int32 value length, value
// bytes (little-endian, not compressed); the database key is the key's
// bytes. Texts are GBK.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "quote/chunk/VKNChunkEnum.h"
#include "quote/com/InternalContextClient.h"
#include "quote/com/QX50Object.h"
#include "qx2base/interfaces/VKNCOMInterface_TLB.h"

namespace VKN::COM {

class CInternalQX50Plugin3;

struct CPersonalValue {
  std::string key;
  std::string value;
};

struct CPersonalValueChunk {
  using Record = CPersonalValue;
  static void serialize(const CPersonalValue& record, ChunkDataType::ByteArray& out);
  // Raises CBadQuoteDataException for a value shorter than its lengths say.
  static void deserialize(const std::uint8_t* bytes, std::size_t length, CPersonalValue& out);
  static ChunkDataType::StringIndex keyOf(const CPersonalValue& record) { return record.key; }
  static const std::string& sortKey(const CPersonalValue& record) { return record.key; }
};

// One owner's database.
class CPersonalValueChunkEnum : public VKNChunk::CVKNChunkEnum<CPersonalValue, ChunkDataType::StringIndex,
                                                               CPersonalValueChunk, CPersonalValueChunkEnum> {
 public:
  static constexpr const char* kDatabasePrefix = "Personal_";
  // Opens (creating) the database of `owner` (GBK) in `file`.
  CPersonalValueChunkEnum(const std::string& owner, const std::string& file)
      : CVKNChunkEnum(kDatabasePrefix + owner, file, DB_BTREE, nullptr) {}
};

// One owner's values.
class CCOMPersonalValue final : public CQX50Object<CCOMPersonalValue, Iqx2PersonalValue, IID_Iqx2PersonalValue>,
                                public CInternalContextClient {
 public:
  explicit CCOMPersonalValue(Util::Handle<CPersonalValueChunkEnum> store) : store_(std::move(store)) {}

  // The value stored under the key; *Result is not written when none is.
  HRESULT Get_Value(BSTR Key, BSTR* Result) override;
  // Stores the value under the key, replacing an earlier one; committed
  // when the call returns.
  HRESULT Set_Value(BSTR Key, BSTR Value) override;

 private:
  Util::Handle<CPersonalValueChunkEnum> store_;
};

class CCOMPersonalValueEnum final
    : public CQX50Object<CCOMPersonalValueEnum, Iqx2PersonalValueEnum, IID_Iqx2PersonalValueEnum>,
      public CInternalContextClient {
 public:
  // `file`: the personal values file.
  explicit CCOMPersonalValueEnum(std::string file) : file_(std::move(file)) {}

  // Opens the owner's database and answers a new object for it.
  HRESULT Get_PersonalValue(BSTR UserName, Iqx2PersonalValue** Result) override;

 private:
  std::string file_;
};

// The factory's maker: over the personal values file named by the host's
// current "inipath".
IUnknown* makePersonalValueEnum(const CInternalQX50Plugin3& plugin);

}  // namespace VKN::COM
