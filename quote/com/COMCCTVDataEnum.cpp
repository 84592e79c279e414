/*
 * Loads one series of four-integer records from the CCTV quote chunk store and answers it by
 * index. Prepare reads every chunk in database order and keeps the items of the chunk whose index
 * equals kSeriesKey. Get_Count and the four Get_ValueNAt methods read only that kept vector, so
 * they answer from the last Prepare that found the series, or from an empty list before any.
 */
#include "quote/com/COMCCTVDataEnum.h"

#include "quote/com/COMHandOut.h"
#include "quote/com/COMListAccess.h"

namespace VKN::COM {

namespace {
constexpr const char* kSourceName = "CCOMCCTVDataEnum";
}

CCOMCCTVDataEnum::CCOMCCTVDataEnum(const std::string& fileName) : store_(new VKNChunk::CCCTVQuoteChunkEnum(fileName)) {}

HRESULT CCOMCCTVDataEnum::Prepare() {
  return guardedCall(QX_COM_HERE(kSourceName), [&] {
    std::vector<ChunkDataType::CQuote<VKNChunk::CCCTVData>> chunks;
    store_->readAll(chunks, true, VKNChunk::CCCTVQuoteChunkEnum::kDatabaseOrder);
    for (auto& chunk : chunks) {
      // When several chunks carry the key, the last one read replaces the earlier ones.
      if (chunk.index == kSeriesKey) records_ = std::move(chunk.items);
    }
  });
}

HRESULT CCOMCCTVDataEnum::Get_Count(int32_t* Result) { return answerCount(records_, Result); }

// Shared by the four getters: word picks the element of record.value, so Get_Value2At(5, &r)
// answers records_[5].value[2].
HRESULT CCOMCCTVDataEnum::wordAt(int word, int32_t index, int32_t* out) const noexcept {
  return answerAt(QX_COM_HERE(kSourceName), records_, index, out,
                  [word](const VKNChunk::CCCTVData& record) { return record.value[word]; });
}

HRESULT CCOMCCTVDataEnum::Get_Value0At(int32_t Index, int32_t* Result) { return wordAt(0, Index, Result); }
HRESULT CCOMCCTVDataEnum::Get_Value1At(int32_t Index, int32_t* Result) { return wordAt(1, Index, Result); }
HRESULT CCOMCCTVDataEnum::Get_Value2At(int32_t Index, int32_t* Result) { return wordAt(2, Index, Result); }
HRESULT CCOMCCTVDataEnum::Get_Value3At(int32_t Index, int32_t* Result) { return wordAt(3, Index, Result); }

IUnknown* makeCCTVDataEnum(const CInternalQX50Plugin3& plugin) {
  return handOut<Iqx2CCTVDataEnum>(new CCOMCCTVDataEnum(plugin.data21Database()->getFileName()), plugin);
}

}  // namespace VKN::COM
