// An indicator cache that answers from records by (id, date) and headers by
// id, and counts the records asked of it.
#pragma once

#include "tests/fakes/index_cache_stub.h"

#include <QByteArray>
#include <array>
#include <functional>
#include <map>

namespace prism_test {

class CacheStandIn final : public qxtest::IndexCacheStub<CacheStandIn> {
 public:
  // Records by (id, date); every pack answers the same.
  std::map<std::pair<int32_t, int32_t>, QByteArray> Records;
  // Headers by id: 16 bytes, last date at 8 and change count at 12.
  std::map<int32_t, std::array<uint32_t, 4>> Headers;
  int Reads = 0;
  // Runs before each read, on the reading thread (a test may hold the read there).
  std::function<void()> BeforeRead;

  HRESULT GetValues(int32_t StockID, int32_t Date, BSTR, int32_t* Length, const void** Values) override {
    if (BeforeRead) BeforeRead();
    ++Reads;
    const auto found = Records.find({StockID, Date});
    *Length = found == Records.end() ? 0 : int32_t(found->second.size());
    *Values = found == Records.end() ? nullptr : found->second.constData();
    return S_OK;
  }
  // It reads no quote cache: any source will do.
  HRESULT Set_QuoteSource(QxQuoteCache*) override { return S_OK; }
  intptr_t FindPackEntry(int32_t StockID, BSTR) override {
    const auto found = Headers.find(StockID);
    return found == Headers.end() ? 0 : reinterpret_cast<intptr_t>(found->second.data());
  }
};

}  // namespace prism_test
