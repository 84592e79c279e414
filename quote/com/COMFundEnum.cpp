/*
 * Serves the fund views from the local store through three automation objects. Each object loads
 * into its members on a prepare call, and its index getters then answer from those members.
 * CCOMFundEnum reads the first fund-info pack and builds id-to-position and group-membership maps
 * from it. CCOMFundNetValueEnum fills one record list, either by date or by fund.
 * CCOMFundStockEnum loads one quarter's holdings and indexes them by stock, by fund and by
 * fund-stock pair. The makers open each object over the data21 database's file and copy the
 * plug-in's host references into it.
 */
#include "quote/com/COMFundEnum.h"

#include <algorithm>

#include "quote/com/COMHandOut.h"
#include "quote/com/COMListAccess.h"
#include "quote/db/AutomationConvert.h"
#include "quote/pub/Diagnostics.h"
#include "quote/typed/StockQuote.h"

namespace VKN::COM {

namespace {
// The source names under which each class's failures are reported, one per class, passed through
// QX_COM_HERE.
constexpr const char* kFundSource = "CCOMFundEnum";
constexpr const char* kNetValueSource = "CCOMFundNetValueEnum";
constexpr const char* kHoldingSource = "CCOMFundStockEnum";

// Writes the position found for `id` in `map`, or -1.
HRESULT answerFind(const std::unordered_map<std::int32_t, std::size_t>& map, std::int32_t id, int32_t* out) noexcept {
  // A null out place answers E_POINTER. A missing id writes -1 and still answers S_OK, so callers
  // tell absence by the value. For example, with map {7→0, 9→1}, id 9 writes 1 and id 8 writes -1.
  if (!out) return E_POINTER;
  const auto found = map.find(id);
  *out = found == map.end() ? -1 : static_cast<int32_t>(found->second);
  return S_OK;
}
}  // namespace

using ChunkDataType::CFundGroup;
using ChunkDataType::CFundInfo;
using ChunkDataType::CFundNetValue;
using ChunkDataType::CFundStock;

// ---- funds and groups -------------------------------------------------------

CCOMFundEnum::CCOMFundEnum(const std::string& fileName) : store_(new VKNChunk::CFundInfoPackChunkEnum(fileName)) {}

// The counts and the At getters of funds and groups read pack_ as the last Prepare that found a
// pack left it.
HRESULT CCOMFundEnum::Get_Count(int32_t* Result) { return answerCount(pack_.funds, Result); }

HRESULT CCOMFundEnum::Get_FundIDAt(int32_t Index, int32_t* Result) {
  return answerAt(QX_COM_HERE(kFundSource), pack_.funds, Index, Result, [](const CFundInfo& f) { return f.fundId; });
}

HRESULT CCOMFundEnum::Get_FundNameAt(int32_t Index, BSTR* Result) {
  return answerAt(QX_COM_HERE(kFundSource), pack_.funds, Index, Result,
                  [](const CFundInfo& f) { return Util::stringToBstr(f.name); });
}

HRESULT CCOMFundEnum::Get_FundCodeAt(int32_t Index, BSTR* Result) {
  return answerAt(QX_COM_HERE(kFundSource), pack_.funds, Index, Result,
                  [](const CFundInfo& f) { return Util::stringToBstr(f.code); });
}

HRESULT CCOMFundEnum::Get_Count2(int32_t* Result) { return answerCount(pack_.groups, Result); }

HRESULT CCOMFundEnum::Get_ID2At(int32_t Index, int32_t* Result) {
  return answerAt(QX_COM_HERE(kFundSource), pack_.groups, Index, Result, [](const CFundGroup& g) { return g.groupId; });
}

HRESULT CCOMFundEnum::Get_Text2At(int32_t Index, BSTR* Result) {
  return answerAt(QX_COM_HERE(kFundSource), pack_.groups, Index, Result,
                  [](const CFundGroup& g) { return Util::stringToBstr(g.caption); });
}

HRESULT CCOMFundEnum::Prepare() {
  // The pack and all three maps are built in locals and moved into the members only at the end. An
  // exception in readAll or in the index builds therefore leaves the earlier pack and maps in
  // place and consistent with each other.
  return guardedCall(QX_COM_HERE(kFundSource), [&] {
    std::vector<ChunkDataType::CFundInfoPack> packs;
    // Only the first pack read is used below; any later packs are dropped with the local vector.
    store_->readAll(packs, true, VKNChunk::CFundInfoPackChunkEnum::kDatabaseOrder);
    // An empty store ends the body quietly without touching any member.
    if (packs.empty()) return;
    std::unordered_map<std::int32_t, std::size_t> fundPositions;
    std::unordered_map<std::int32_t, std::size_t> groupPositions;
    std::unordered_map<std::int32_t, std::vector<std::size_t>> groupMembers;
    // The indexes are built from packs.front() before it is moved into pack_, because after the
    // move the source no longer holds the lists.
    packs.front().buildIdIndex(fundPositions, groupPositions);
    packs.front().buildGroupIndex(groupMembers);
    pack_ = std::move(packs.front());
    fundPositions_ = std::move(fundPositions);
    groupPositions_ = std::move(groupPositions);
    groupMembers_ = std::move(groupMembers);
  });
}

// The positions index pack_.funds (groups for FindFund2). They come from the same Prepare as
// pack_, so they always match its lists.
HRESULT CCOMFundEnum::FindFund(int32_t FundID, int32_t* Result) { return answerFind(fundPositions_, FundID, Result); }

HRESULT CCOMFundEnum::FindFund2(int32_t GroupID, int32_t* Result) {
  return answerFind(groupPositions_, GroupID, Result);
}

HRESULT CCOMFundEnum::Reserved13(int32_t /*A*/, int32_t /*B*/) { return S_OK; }

HRESULT CCOMFundEnum::Get_TypeAt(int32_t Index, int32_t* Result) {
  return answerAt(QX_COM_HERE(kFundSource), pack_.funds, Index, Result, [](const CFundInfo& f) { return f.groupId; });
}

HRESULT CCOMFundEnum::Get_Value8At(int32_t Index, int32_t* Result) {
  return answerAt(QX_COM_HERE(kFundSource), pack_.funds, Index, Result, [](const CFundInfo& f) { return f.attribute; });
}

// Unlike the other lookups, a null out place is refused before guardedCall runs.
HRESULT CCOMFundEnum::Get_Info(int32_t GroupID, VARIANT* Result) {
  if (!Result) return E_POINTER;
  return guardedCall(QX_COM_HERE(kFundSource), [&] {
    std::vector<std::int32_t> positions;
    if (const auto found = groupMembers_.find(GroupID); found != groupMembers_.end()) {
      // Each stored size_t position is narrowed to int32_t before the list goes to
      // vectorToVariantArray. For example, members {0, 3, 5} become the array 0, 3, 5.
      for (std::size_t position : found->second) positions.push_back(static_cast<std::int32_t>(position));
    }
    Util::vectorToVariantArray(positions, *Result);
  });
}

// Indexed by group position, like Get_ID2At, not by fund position.
HRESULT CCOMFundEnum::Get_Value32At(int32_t Index, int32_t* Result) {
  return answerAt(QX_COM_HERE(kFundSource), pack_.groups, Index, Result, [](const CFundGroup& g) { return g.value; });
}

// ---- net values -------------------------------------------------------------

CCOMFundNetValueEnum::CCOMFundNetValueEnum(const std::string& fileName, Util::Handle<VKNChunk::InternalContext> context)
    : store_(new VKNChunk::CFundNetValueQuoteChunkEnum(fileName, std::move(context))) {
  // Logs the database file at each construction.
  VKN::Util::diag("funddb=%s\n", fileName.c_str());
}

HRESULT CCOMFundNetValueEnum::Prepare(int32_t Date) {
  return guardedCall(QX_COM_HERE(kNetValueSource), [&] {
    std::vector<std::int32_t> ended;
    // readQuotesByDate writes straight into records_, so a date is not built in a local the way
    // the other prepares are. It fills `ended` with the ids of funds whose series stops before
    // Date.
    store_->readQuotesByDate(Date, records_, &ended);
    // Each skipped fund is logged once, with the date asked for.
    for (std::int32_t fundId : ended)
      VKN::Util::diag("fundnetvalue: the series of fund %d ends before %d; fund skipped\n", fundId, Date);
  });
}

HRESULT CCOMFundNetValueEnum::PrepareByFund(int32_t FundID) {
  return guardedCall(QX_COM_HERE(kNetValueSource), [&] {
    std::vector<CFundNetValue> series;
    // The series is read into a local and moved in only when the count is positive. A fund with no
    // records, or an exception partway, leaves the earlier records.
    if (store_->readQuotes(FundID, series) > 0) records_ = std::move(series);
  });
}

// These getters read records_, whichever of Prepare or PrepareByFund filled it last.
HRESULT CCOMFundNetValueEnum::Get_Count(int32_t* Result) { return answerCount(records_, Result); }

HRESULT CCOMFundNetValueEnum::Get_NetValueAt(int32_t Index, float* Result) {
  return answerAt(QX_COM_HERE(kNetValueSource), records_, Index, Result,
                  [](const CFundNetValue& r) { return r.value; });
}

HRESULT CCOMFundNetValueEnum::Get_ValueFundIDAt(int32_t Index, int32_t* Result) {
  return answerAt(QX_COM_HERE(kNetValueSource), records_, Index, Result,
                  [](const CFundNetValue& r) { return r.fundId; });
}

HRESULT CCOMFundNetValueEnum::Get_ValueDateAt(int32_t Index, int32_t* Result) {
  return answerAt(QX_COM_HERE(kNetValueSource), records_, Index, Result, [](const CFundNetValue& r) { return r.date; });
}

HRESULT CCOMFundNetValueEnum::Get_FlagAt(int32_t Index, int32_t* Result) {
  // The flag is narrowed to a signed 8-bit value, then widened, so a stored byte above 127 reads
  // as negative: 0xFF gives -1 and 0x01 gives 1.
  return answerAt(QX_COM_HERE(kNetValueSource), records_, Index, Result,
                  [](const CFundNetValue& r) { return static_cast<int32_t>(static_cast<std::int8_t>(r.flag)); });
}

// ---- holdings ---------------------------------------------------------------

CCOMFundStockEnum::CCOMFundStockEnum(const std::string& fileName)
    : store_(new VKNChunk::CFundStockQuoteChunkEnum(fileName)) {}

HRESULT CCOMFundStockEnum::Prepare(int32_t Quarter) {
  return guardedCall(QX_COM_HERE(kHoldingSource), [&] {
    std::vector<ChunkDataType::CQuote<CFundStock>> chunks;
    // Only the first chunk returned for the quarter is used.
    store_->readDuplicates(chunks, Quarter, true);
    if (chunks.empty()) return;
    // The items are moved out of the first chunk. Only its index is read from it afterwards.
    std::vector<CFundStock> holdings = std::move(chunks.front().items);
    Positions byStock;
    Positions byFund;
    std::unordered_map<std::int32_t, std::unordered_map<std::int32_t, std::int32_t>> byPair;
    // Holdings are visited in position order, which is why every list in byStock and byFund comes
    // out ascending. For example, [(f1,s5), (f1,s6), (f2,s5)] gives byStock {s5:[0,2], s6:[1]},
    // byFund {f1:[0,1], f2:[2]} and byPair {f1:{s5:0, s6:1}, f2:{s5:2}}.
    for (std::size_t i = 0; i < holdings.size(); ++i) {
      const auto position = static_cast<std::int32_t>(i);
      byStock[holdings[i].stockId].push_back(position);
      byFund[holdings[i].fundId].push_back(position);
      byPair[holdings[i].fundId][holdings[i].stockId] = position;  // a later duplicate wins
    }
    // As in the fund Prepare, the members change only after every index is built, so they all
    // describe the same holdings.
    quarter_ = chunks.front().index;
    holdings_ = std::move(holdings);
    byStock_ = std::move(byStock);
    byFund_ = std::move(byFund);
    byPair_ = std::move(byPair);
  });
}

HRESULT CCOMFundStockEnum::Get_Count(int32_t* Result) { return answerCount(holdings_, Result); }

HRESULT CCOMFundStockEnum::Get_FundIDAt(int32_t Index, int32_t* Result) {
  return answerAt(QX_COM_HERE(kHoldingSource), holdings_, Index, Result, [](const CFundStock& h) { return h.fundId; });
}

HRESULT CCOMFundStockEnum::Get_StockIDAt(int32_t Index, int32_t* Result) {
  return answerAt(QX_COM_HERE(kHoldingSource), holdings_, Index, Result, [](const CFundStock& h) { return h.stockId; });
}

// The getters take the holding's fields out of name order: shares is value1, ratio value2, date
// value3, Value7 value4 and value is value5.
HRESULT CCOMFundStockEnum::Get_SharesAt(int32_t Index, float* Result) {
  return answerAt(QX_COM_HERE(kHoldingSource), holdings_, Index, Result, [](const CFundStock& h) { return h.value1; });
}

HRESULT CCOMFundStockEnum::Get_ValueAt(int32_t Index, float* Result) {
  return answerAt(QX_COM_HERE(kHoldingSource), holdings_, Index, Result, [](const CFundStock& h) { return h.value5; });
}

HRESULT CCOMFundStockEnum::Get_RatioAt(int32_t Index, float* Result) {
  return answerAt(QX_COM_HERE(kHoldingSource), holdings_, Index, Result, [](const CFundStock& h) { return h.value2; });
}

HRESULT CCOMFundStockEnum::Get_DateAt(int32_t Index, int32_t* Result) {
  return answerAt(QX_COM_HERE(kHoldingSource), holdings_, Index, Result, [](const CFundStock& h) { return h.value3; });
}

HRESULT CCOMFundStockEnum::Get_Value7At(int32_t Index, float* Result) {
  return answerAt(QX_COM_HERE(kHoldingSource), holdings_, Index, Result, [](const CFundStock& h) { return h.value4; });
}

// Shared by FindFund and FindStock. Their names are crossed: FindFund takes a stock id and gives
// the positions of its holdings in byStock_, and FindStock takes a fund id and reads byFund_.
HRESULT CCOMFundStockEnum::answerPositions(const Positions& map, std::int32_t id, VARIANT* out) noexcept {
  if (!out) return E_POINTER;
  return guardedCall(QX_COM_HERE(kHoldingSource), [&] {
    if (const auto found = map.find(id); found != map.end()) Util::vectorToVariantArray(found->second, *out);
  });
}

HRESULT CCOMFundStockEnum::FindFund(int32_t StockID, VARIANT* Positions) {
  return answerPositions(byStock_, StockID, Positions);
}

HRESULT CCOMFundStockEnum::FindStock(int32_t FundID, VARIANT* Positions) {
  return answerPositions(byFund_, FundID, Positions);
}

// This is a two-level lookup in byPair_. A missing fund and a missing stock both answer S_OK
// without writing, so a caller has to preset *Index (for example to -1) to detect absence.
HRESULT CCOMFundStockEnum::FindHolding(int32_t FundID, int32_t StockID, int32_t* Index) {
  if (!Index) return E_POINTER;
  const auto fund = byPair_.find(FundID);
  if (fund == byPair_.end()) return S_OK;
  const auto stock = fund->second.find(StockID);
  if (stock != fund->second.end()) *Index = stock->second;
  return S_OK;
}

HRESULT CCOMFundStockEnum::Get_QuarterList(VARIANT* Quarters) {
  if (!Quarters) return E_POINTER;
  return guardedCall(QX_COM_HERE(kHoldingSource), [&] {
    std::vector<std::int32_t> quarters;
    store_->listQuarters(quarters);
    // Sorts whatever order the store lists the quarters in. For example, 20234, 20221, 20232
    // become 20221, 20232, 20234.
    std::stable_sort(quarters.begin(), quarters.end());
    Util::vectorToVariantArray(quarters, *Quarters);
  });
}

// ---- makers -----------------------------------------------------------------

IUnknown* makeFundEnum(const CInternalQX50Plugin3& plugin) {
  // Each maker hands out the new object with one reference, via handOut.
  return handOut<Iqx2FundEnum>(new CCOMFundEnum(plugin.data21Database()->getFileName()), plugin);
}

IUnknown* makeFundNetValueEnum(const CInternalQX50Plugin3& plugin) {
  const std::string& file = plugin.data21Database()->getFileName();
  // A temporary quote store is opened over the same file only to fetch its context. It is released
  // at the end of the block, before the net-value object is made.
  Util::Handle<VKNChunk::InternalContext> context;
  {
    // The context that the day quotes of the same file set up.
    Util::Handle<VKNChunk::CStockQuoteChunkEnum> quotes(new VKNChunk::CStockQuoteChunkEnum(file, 0));
    quotes->getContext(context);
  }
  return handOut<Iqx2FundNetValueEnum>(new CCOMFundNetValueEnum(file, context), plugin);
}

IUnknown* makeFundStockEnum(const CInternalQX50Plugin3& plugin) {
  return handOut<Iqx2FundStockEnum>(new CCOMFundStockEnum(plugin.data21Database()->getFileName()), plugin);
}

}  // namespace VKN::COM
