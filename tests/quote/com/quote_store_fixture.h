// A small quote store at the default place, registered beside the user and
// indicator databases as the module's start-up registers them: the index
// stock 0x1054001 trading on all eight dates, stock A (600001) trading on
// all of them but suspended on the fifth, and stock B (000002) listed on the
// third. Every field of B's records has its own value. The cache adds its
// own composite index (0x1100001) after them.
#pragma once

#include <string>
#include <vector>

#include "platform/com/qxcom.h"
#include "quote/db/LoadTimeConstants.h"
#include "quote/db/SharedDB.h"
#include "tests/quote/vantix/io/cache_test_support.h"

namespace quote_objects_test {

using VKN::Vantix::IO::DayQuote;
using VKN::Vantix::IO::StockEntry;

inline const std::vector<std::int32_t> kDates = {20240102, 20240103, 20240104, 20240105,
                                                 20240108, 20240109, 20240110, 20240111};
inline constexpr std::int32_t kIndexStock = 0x1054001;
inline constexpr std::int32_t kStockA = 0x1010001;
inline constexpr std::int32_t kStockB = 0x1020002;
inline constexpr std::int32_t kOwnIndex = VKN::Vantix::IO::kSystemCompositeId;

// B's record on trade date i (from 2 on).
inline DayQuote recordOfB(std::size_t i) {
  DayQuote q = qxtest::dayQuote(kStockB, kDates[i], 0, i > 2 ? kDates[i - 1] : 0);
  q.open = 10.5f + i;
  q.close = 11.25f + i;
  q.high = 12.75f + i;
  q.low = 9.5f + i;
  q.volume = 1000.0f + i;
  q.amount = 2000.0f + i;
  q.state = i == 2 ? VKN::Vantix::IO::kDayFirstRecord : VKN::Vantix::IO::kDayNormal;
  q.TQ = 300.0f + i;
  q.DR = 0.5f;
  q.TotalDR = 0.25f;
  q.prevClose = 11.0f + i;
  return q;
}

inline std::string gbk(const char* utf8) { return qxcom::utf8ToGbk(utf8); }

class QuoteStoreTest : public qxtest::QuoteCacheTest {
 protected:
  QuoteStoreTest()
      : userDatabase_(new VKN::VKNChunk::CSharedDB(VKN::VKNChunk::kUserShareName, "qx21.qxdb::qx50::DB_BTREE")),
        indexMap_(new VKN::VKNChunk::CSharedDBMap(VKN::VKNChunk::kIndexShareName, "index211.qxdb::xindex::DB_BTREE")) {
    storeStocks({{kIndexStock, 20240102, gbk("上证指数"), "1A0001", "SZZS", 1},
                 {kStockA, 20240102, gbk("浦发银行"), "600001", "PFYH", 1},
                 {kStockB, 20240104, gbk("万科Ａ"), "000002", "WKA", 1}});
    storeDates(kDates);
    std::vector<DayQuote> records;
    for (std::size_t i = 0; i < kDates.size(); ++i) {
      const std::int32_t previous = i > 0 ? kDates[i - 1] : 0;
      records.push_back(qxtest::dayQuote(kIndexStock, kDates[i], 3000.0f + i, previous));
      DayQuote a = qxtest::dayQuote(kStockA, kDates[i], 20.0f + i, previous);
      if (i == 4) a.state = VKN::Vantix::IO::kDaySuspended;
      records.push_back(a);
      if (i >= 2) records.push_back(recordOfB(i));
    }
    storeQuotes(records);
  }

  VKN::Util::Handle<VKN::VKNChunk::CSharedDB> userDatabase_;
  VKN::Util::Handle<VKN::VKNChunk::CSharedDBMap> indexMap_;
};

// The text of a BSTR out value, which it frees; "<null>" for none.
inline std::u16string take(BSTR text) {
  if (!text) return u"<null>";
  auto owned = qxcom::WideString::attach(text);
  return std::u16string(owned.get(), SysStringLen(owned.get()));
}

inline std::vector<std::int32_t> arrayOf(VARIANT& value) {
  std::vector<std::int32_t> out;
  if (value.vt == (VT_ARRAY | VT_I4)) out = qxcom::intArray(value.parray);
  VariantClear(&value);
  return out;
}

}  // namespace quote_objects_test
