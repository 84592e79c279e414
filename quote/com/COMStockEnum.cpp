/*
 * Serves the stock table of its own quote cache by position and by key. Prepare copies the cache's
 * table into stocks_ and rebuilds the three maps from name, code and id to position. Every getter
 * and look-up reads only those copies. Before the first Prepare the count is 0, every index is out
 * of range and every look-up answers -1. A later Prepare replaces all the copies at once.
 */
#include "quote/com/COMStockEnum.h"

#include "quote/com/COMHandOut.h"
#include "quote/com/COMListAccess.h"
#include "quote/db/AutomationConvert.h"
#include "quote/vantix/io/DefaultQuoteCache.h"

namespace VKN::COM {

namespace {

constexpr const char* kSourceName = "CStockEnum1_2";

using Vantix::IO::StockEntry;

}  // namespace

CStockEnum1_2::CStockEnum1_2() : cache_(Vantix::IO::DefaultQuoteCache::create("", "")) {}

HRESULT CStockEnum1_2::Prepare(int32_t* Result) {
  return guardedCall(QX_COM_HERE(kSourceName), [&] {
    std::uint32_t count = 0;
    const StockEntry* stocks = cache_->get_Stocks(&count);
    // A null table is taken as empty whatever count says, so the range copy never reads through a
    // null pointer.
    stocks_.assign(stocks, stocks + (stocks ? count : 0));
    positionOfName_.clear();
    positionOfCode_.clear();
    positionOfId_.clear();
    // A later stock with the same key overwrites the map entry, so with two stocks named alike the
    // name look-up answers the higher position.
    for (std::size_t i = 0; i < stocks_.size(); ++i) {
      const auto position = static_cast<std::int32_t>(i);
      positionOfName_[stocks_[i].name] = position;
      positionOfCode_[stocks_[i].code] = position;
      positionOfId_[stocks_[i].id] = position;
    }
    if (Result) *Result = static_cast<int32_t>(stocks_.size());
  });
}

HRESULT CStockEnum1_2::Get_Count(int32_t* Result) { return answerCount(stocks_, Result); }

HRESULT CStockEnum1_2::Get_StockIDAt(int32_t Index, int32_t* Result) {
  return answerAt(QX_COM_HERE(kSourceName), stocks_, Index, Result, [](const StockEntry& s) { return s.id; });
}

HRESULT CStockEnum1_2::Get_StockIDAt2(int32_t Index, int32_t* Result) { return Get_StockIDAt(Index, Result); }

// The code slot answers the entry's name and the name slot its code. FindByCode and FindByName
// search the matching maps, so a text read at a position finds that position again.
HRESULT CStockEnum1_2::Get_CodeAt(int32_t Index, BSTR* Result) {
  return answerAt(QX_COM_HERE(kSourceName), stocks_, Index, Result,
                  [](const StockEntry& s) { return Util::stringToBstr(s.name); });
}

HRESULT CStockEnum1_2::Get_NameAt(int32_t Index, BSTR* Result) {
  return answerAt(QX_COM_HERE(kSourceName), stocks_, Index, Result,
                  [](const StockEntry& s) { return Util::stringToBstr(s.code); });
}

HRESULT CStockEnum1_2::Get_PinyinAt(int32_t Index, BSTR* Result) {
  return answerAt(QX_COM_HERE(kSourceName), stocks_, Index, Result,
                  [](const StockEntry& s) { return Util::stringToBstr(s.pinyin); });
}

HRESULT CStockEnum1_2::Get_IsIndexAt(int32_t Index, int32_t* Result) {
  return answerAt(QX_COM_HERE(kSourceName), stocks_, Index, Result, [](const StockEntry& s) {
    // Only the masked bits decide. 0x00051234 masks to 0x00050000 and answers 1, while 0x10050000
    // keeps its top nibble and answers 0.
    return (static_cast<std::uint32_t>(s.id) & kIndexMask) == kIndexBits ? 1 : 0;
  });
}

HRESULT CStockEnum1_2::Get_KindAt(int32_t Index, int32_t* Result) {
  return answerAt(QX_COM_HERE(kSourceName), stocks_, Index, Result, [](const StockEntry& s) { return s.listingDate; });
}

HRESULT CStockEnum1_2::Reserved10(int32_t /*Index*/, int32_t* /*Result*/) { return S_OK; }

template <class Key>
HRESULT CStockEnum1_2::find(const std::unordered_map<Key, std::int32_t>& index, const Key& key, int32_t* Result) {
  if (!Result) return E_POINTER;
  const auto found = index.find(key);
  *Result = found == index.end() ? -1 : found->second;
  return S_OK;
}

HRESULT CStockEnum1_2::FindStockID(int32_t StockID, int32_t* Result) {
  return find(positionOfId_, std::int32_t{StockID}, Result);
}

HRESULT CStockEnum1_2::FindByCode(BSTR Code, int32_t* Result) {
  return guardedCall(QX_COM_HERE(kSourceName), [&] { return find(positionOfName_, Util::bstrToString(Code), Result); });
}

HRESULT CStockEnum1_2::FindByName(BSTR Name, int32_t* Result) {
  return guardedCall(QX_COM_HERE(kSourceName), [&] { return find(positionOfCode_, Util::bstrToString(Name), Result); });
}

IUnknown* makeStockEnum(const CInternalQX50Plugin3& plugin) {
  return handOut<IStockEnum2>(new CStockEnum1_2(), plugin);
}

}  // namespace VKN::COM
