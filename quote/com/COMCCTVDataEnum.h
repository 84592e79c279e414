// The institution-forecast series for the chart plug-in: the daily records
// of the "cctvdata" chunk keyed 20011128 (the series that starts on
// 28 November 2001), four integers per date.
#pragma once

#include <string>
#include <vector>

#include "quote/com/InternalContextClient.h"
#include "quote/com/QX50Object.h"
#include "quote/typed/CCTVQuoteChunkEnum.h"
#include "qx2base/interfaces/VKNCOMInterface_TLB.h"

namespace VKN::COM {

class CInternalQX50Plugin3;

class CCOMCCTVDataEnum final : public CQX50Object<CCOMCCTVDataEnum, Iqx2CCTVDataEnum, IID_Iqx2CCTVDataEnum>,
                               public CInternalContextClient {
 public:
  // The key of the one series the object hands out.
  static constexpr std::int32_t kSeriesKey = 20011128;

  // Opens the store in the database file `fileName`.
  explicit CCOMCCTVDataEnum(const std::string& fileName);

  // Loads the series; the kept series stays when the store has none, and
  // when reading or decoding fails.
  HRESULT Prepare() override;
  HRESULT Get_Count(int32_t* Result) override;
  // Word 0 (date), 1 (bullish percent), 2 (bearish percent), 3 of record i.
  HRESULT Get_Value0At(int32_t Index, int32_t* Result) override;
  HRESULT Get_Value1At(int32_t Index, int32_t* Result) override;
  HRESULT Get_Value2At(int32_t Index, int32_t* Result) override;
  HRESULT Get_Value3At(int32_t Index, int32_t* Result) override;

 private:
  HRESULT wordAt(int word, int32_t index, int32_t* out) const noexcept;

  Util::Handle<VKNChunk::CCCTVQuoteChunkEnum> store_;
  std::vector<VKNChunk::CCCTVData> records_;
};

// The factory's maker: over the data21 database's file.
IUnknown* makeCCTVDataEnum(const CInternalQX50Plugin3& plugin);

}  // namespace VKN::COM
