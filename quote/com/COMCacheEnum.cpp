/*
 * Stores byte blocks under text keys in the common cache database and hands them back through
 * automation calls. CCacheChunk turns a record into its compressed stored form and back, and
 * CCacheChunkEnum is the keyed store built on it. CCOMCacheEnum writes with Put, looks up with Get
 * into its own result_ buffer, and releases that buffer with Clear.
 */
#include "quote/com/COMCacheEnum.h"

#include "quote/chunkfile/Misc.h"
#include "quote/com/COMHandOut.h"
#include "quote/db/AutomationConvert.h"
#include "quote/pub/StoredText.h"

namespace VKN::COM {

namespace {

constexpr const char* kSourceName = "CCOMCacheEnum";
constexpr const char* kRecordName = "common cache value";

}  // namespace

void CCacheChunk::serialize(const CCache& record, ChunkDataType::ByteArray& out) {
  ChunkDataType::ByteArray plain;
  // The extra eight bytes cover the two int32 length prefixes, so a 3-byte key and a 10-byte value
  // reserve 21.
  plain.reserve(8 + record.key.size() + record.value.size());
  VKNChunk::detail::appendStoredText(plain, record.key);
  ChunkDataType::appendInt32(plain, static_cast<std::int32_t>(record.value.size()));
  plain.insert(plain.end(), record.value.begin(), record.value.end());
  out.clear();
  // out is cleared first so the compressed stream is its only content.
  Util::CInternalZipUtil::compress(plain, out);
}

void CCacheChunk::deserialize(const std::uint8_t* bytes, std::size_t length, CCache& out) {
  ChunkDataType::ByteArray plain;
  try {
    Util::CInternalZipUtil::decompress(bytes, length, plain);
  } catch (const Util::CVKNException& error) {
    VKN_THROW(Util::CBadQuoteDataException, "%s is damaged: %s", kRecordName, error.what());
  }
  VKNChunk::detail::StoredReader in(plain.data(), plain.size(), kRecordName);
  std::string key = VKNChunk::detail::readStoredText(in, kRecordName);
  const std::size_t size = VKNChunk::detail::readStoredSize(in, kRecordName);
  const std::uint8_t* value = in.take(size);
  // Every field is read before out is touched, so a read that throws on a short stream leaves out
  // as it was.
  out.key = std::move(key);
  out.value.assign(value, value + size);
}

HRESULT CCOMCacheEnum::Put(BSTR Key, const void* Data, int32_t Length) {
  if (Length < 0 || (Length > 0 && !Data)) return E_INVALIDARG;
  return guardedCall(QX_COM_HERE(kSourceName), [&] {
    const auto* bytes = static_cast<const std::uint8_t*>(Data);
    const CCache record{Util::bstrToString(Key), std::vector<std::uint8_t>(bytes, bytes + Length)};
    // With DB_KEYFIRST and one record the store must report exactly one insert; any other count is
    // raised, and guardedCall turns it into a failure result.
    if (store_->insertAll({record}, true, DB_KEYFIRST) != 1)
      VKN_THROW(Util::CVKNException, "插入数据库数据失败:[%s:%s]\n\r", store_->getFileName().c_str(),
                store_->getDatabaseName().c_str());
  });
}

HRESULT CCOMCacheEnum::Get(BSTR Key, const void** Data, int32_t* Length) {
  if (!Data || !Length) return E_POINTER;
  return guardedCall(QX_COM_HERE(kSourceName), [&] {
    *Data = nullptr;
    *Length = -1;
    std::vector<CCache> found;
    store_->readDuplicates(found, ChunkDataType::StringIndex(Util::bstrToString(Key)), true);
    // No stored value: the outputs keep null and -1, and result_ keeps the earlier block, though
    // nothing handed out points at it any more.
    if (found.empty()) return;
    // Only the first duplicate is answered. Moving it into result_ frees the block an earlier Get
    // handed out, so the caller's previous pointer is no longer valid after this.
    result_ = std::move(found.front());
    *Data = result_.value.data();
    *Length = static_cast<std::int32_t>(result_.value.size());
  });
}

HRESULT CCOMCacheEnum::Clear() {
  // Replacing with an empty record releases the bytes the last Get pointed to.
  result_ = CCache{};
  return S_OK;
}

IUnknown* makeCacheEnum(const CInternalQX50Plugin3& plugin) {
  return handOut<Iqx2CacheEnum>(new CCOMCacheEnum(plugin.indexCachePath()), plugin);
}

}  // namespace VKN::COM
