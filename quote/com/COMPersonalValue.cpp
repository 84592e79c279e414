/*
 * Stores and reads one owner's text values in a per-owner database. CPersonalValueChunk turns a
 * key and value pair into stored bytes and back. CCOMPersonalValue reads and inserts those records
 * through its shared store handle. CCOMPersonalValueEnum opens an owner's database on request and
 * wraps it in a new value object that takes over the enumerator's context. makePersonalValueEnum
 * builds the enumerator over "qx2.ini.bin" placed after the plug-in's "inipath" value.
 */
#include "quote/com/COMPersonalValue.h"

#include <vector>

#include "quote/com/COMHandOut.h"
#include "quote/db/AutomationConvert.h"
#include "quote/pub/StoredText.h"

namespace VKN::COM {

namespace {

constexpr const char* kSourceName = "CCOMPersonalValue";

}  // namespace

// The buffer is cleared first, so it holds only this record: the key, then the value, each in
// appendStoredText's form.
void CPersonalValueChunk::serialize(const CPersonalValue& record, ChunkDataType::ByteArray& out) {
  out.clear();
  VKNChunk::detail::appendStoredText(out, record.key);
  VKNChunk::detail::appendStoredText(out, record.value);
}

// Both texts are read into locals before `out` is touched, so a read that throws on the second
// text leaves `out` unchanged.
void CPersonalValueChunk::deserialize(const std::uint8_t* bytes, std::size_t length, CPersonalValue& out) {
  VKNChunk::detail::StoredReader in(bytes, length, "personal value");
  std::string key = VKNChunk::detail::readStoredText(in, "personal value");
  std::string value = VKNChunk::detail::readStoredText(in, "personal value");
  out.key = std::move(key);
  out.value = std::move(value);
}

HRESULT CCOMPersonalValue::Get_Value(BSTR Key, BSTR* Result) {
  if (!Result) return E_POINTER;
  return guardedCall(QX_COM_HERE(kSourceName), [&] {
    std::vector<CPersonalValue> found;
    // More than one record may come back for a key; only the first one found is answered.
    store_->readDuplicates(found, ChunkDataType::StringIndex(Util::bstrToString(Key)), true);
    if (!found.empty()) *Result = Util::stringToBstr(found.front().value);
  });
}

HRESULT CCOMPersonalValue::Set_Value(BSTR Key, BSTR Value) {
  return guardedCall(QX_COM_HERE(kSourceName), [&] {
    const CPersonalValue record{Util::bstrToString(Key), Util::bstrToString(Value)};
    // The insert must report exactly one record; any other count throws inside guardedCall.
    if (store_->insertAll({record}, true, DB_KEYFIRST) != 1)
      VKN_THROW(Util::CVKNException, "插入数据库数据失败:[%s:%s]\n\r", store_->getFileName().c_str(),
                store_->getDatabaseName().c_str());
  });
}

HRESULT CCOMPersonalValueEnum::Get_PersonalValue(BSTR UserName, Iqx2PersonalValue** Result) {
  if (!Result) return E_POINTER;
  return guardedCall(QX_COM_HERE("CCOMPersonalValueEnum"), [&] {
    // The store handle is shared: the new value object keeps it alive after this enumerator's call
    // returns.
    Util::Handle<CPersonalValueChunkEnum> store(new CPersonalValueChunkEnum(Util::bstrToString(UserName), file_));
    auto* values = new CCOMPersonalValue(store);
    // `held` owns the new object before the context copy, so a copy that throws does not leave it
    // stranded; the caller's reference comes only from detach.
    qxcom::ComPtr<Iqx2PersonalValue> held(values);
    static_cast<CInternalContextClient&>(*values) = *this;
    *Result = held.detach();
  });
}

IUnknown* makePersonalValueEnum(const CInternalQX50Plugin3& plugin) {
  return handOut<Iqx2PersonalValueEnum>(new CCOMPersonalValueEnum(plugin.getValue("inipath") + "qx2.ini.bin"), plugin);
}

}  // namespace VKN::COM
