// An indicator cache that answers from records by (id, date) and headers by
// id, and counts the records asked of it.
#pragma once

#include "qx2base/interfaces/VKNCOMInterface_TLB.h"

#include <QByteArray>
#include <array>
#include <map>

namespace prism_test {

class CacheStandIn final : public qxcom::RefCounted<CacheStandIn, Iqx2IndexCache> {
 public:
  static constexpr qxcom::InterfaceEntry<CacheStandIn> interfaceTable[] = {
      qxcom::interfaceEntry<CacheStandIn, Iqx2IndexCache>(IID_Iqx2IndexCache)};

  // Records by (id, date); every pack answers the same.
  std::map<std::pair<int32_t, int32_t>, QByteArray> Records;
  // Headers by id: 16 bytes, last date at 8 and change count at 12.
  std::map<int32_t, std::array<uint32_t, 4>> Headers;
  int Reads = 0;

  HRESULT GetValues(int32_t StockID, int32_t Date, BSTR, int32_t* Length, const void** Values) override {
    ++Reads;
    const auto found = Records.find({StockID, Date});
    *Length = found == Records.end() ? 0 : int32_t(found->second.size());
    *Values = found == Records.end() ? nullptr : found->second.constData();
    return S_OK;
  }
  intptr_t FindPackEntry(int32_t StockID, BSTR) override {
    const auto found = Headers.find(StockID);
    return found == Headers.end() ? 0 : reinterpret_cast<intptr_t>(found->second.data());
  }
  HRESULT GetValueArray(int32_t, BSTR, int32_t*, const int32_t**, const void* const**) override { return E_NOTIMPL; }
  HRESULT GetValueArray2(int32_t, BSTR, int32_t*, const int32_t**, const void* const**) override { return E_NOTIMPL; }
  HRESULT Get_Cache(QxIndexCache**) override { return E_NOTIMPL; }
  HRESULT Set_Cache(QxIndexCache*) override { return E_NOTIMPL; }
  HRESULT Get_QuoteSource(QxQuoteCache**) override { return E_NOTIMPL; }
  HRESULT Set_QuoteSource(QxQuoteCache*) override { return E_NOTIMPL; }
  int32_t Get_TrimFlag() override { return 0; }
  int32_t Set_TrimFlag(int32_t) override { return 0; }
  int32_t GetDateValue(int32_t) override { return 0; }
  int32_t GetDateValue2(int32_t) override { return 0; }
  intptr_t GetValue(int32_t, int32_t, BSTR, int32_t*) override { return 0; }
  int32_t Get_ItemLimit() override { return 0; }
  int32_t Set_ItemLimit(int32_t) override { return 0; }
  void Clear() override {}
  int32_t HasPack(BSTR) override { return 0; }
  intptr_t Get_PackInfo(int32_t, int32_t, int32_t, int32_t, int32_t*) override { return 0; }
  intptr_t Get_PackInfo2(int32_t, int32_t, int32_t, int32_t, int32_t*) override { return 0; }
  intptr_t Get_PackPath(int32_t, const char*) override { return 0; }
  int32_t IndexOfPack(const char*) override { return 0; }
  int32_t RegisterPackName(const char*) override { return 0; }
  void GetValues5(int32_t, int32_t, int32_t, const void*, int32_t) override {}
};

}  // namespace prism_test
