/*
 * Turns indicator names into the packs the quote module's index factory computes, and drives that
 * factory. TPackList maps each name through kIndexNames to pack names, keeping each pack once in
 * the order first added. Each Calculate builds a fresh TIndexRun, which reads the trade dates,
 * issues one Request per pack and ID, then runs and writes under the calculation turn. The
 * quote-state pack is queued day by day and the others as ranges ending at the last date. The
 * sector calculator first expands its sector packs into unique leaf sectors. The enumerator gives
 * each caller a new calculator sharing its service lookup.
 */
#include "plugins/standin/un_Calculators.h"

#include "qx2base/interfaces/IndicatorPackRecords.h"
#include "qx2base/routines/un_IndexCalcTurn.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

// Units between two writes of the engine's cache, and its quote read-ahead.
constexpr int32_t kFlushEvery = 0;
// Both constants go to Calculate and CalculateAll alike, so day and range computations use the
// same cache and read-ahead settings.
constexpr int32_t kReadAhead = 50;
// The engine's day calculation, stocks outer.
constexpr int32_t kStocksOuter = 1;

// The engine computes this pack only day by day, not by queued ranges.
bool ComputedByDay(const std::string& Pack) { return Pack == kQuoteStatePackName.Utf8; }

// Sector must match the calculator asking, so a sector name is refused by the stock calculator and
// the other way round. An unused Packs slot is nullptr.
struct TIndexName {
  std::u16string_view Name;
  bool Sector;
  std::array<const char*, 2> Packs;
};

// Pack order here is the order Add appends in. Adding MAR and then BPR yields COMMON, MAGIC, and
// BPR adds nothing new.
constexpr TIndexName kIndexNames[] = {
    {kPauseIndicatorName, false, {kQuoteStatePackName.Utf8, nullptr}},
    {kMARIndicatorName, false, {kCommonPackName.Utf8, kMagicPackName.Utf8}},
    {kBPRIndicatorName, false, {kCommonPackName.Utf8, kMagicPackName.Utf8}},
    {kSSTIndicatorName, false, {kCommonPackName.Utf8, kMagicPackName.Utf8}},
    {kSectorDARIndicatorName, true, {kSectorCommonPackName.Utf8, kIndexCommonPackName.Utf8}},
    {kSectorMFIndicatorName, true, {kSectorCommonPackName.Utf8, kIndexCommonPackName.Utf8}},
};

// A null BSTR is read as an empty name, which matches no entry and ends in E_INVALIDARG.
std::u16string_view TextOf(BSTR Value) { return {Value ? Value : u"", SysStringLen(Value)}; }

template <class T>
qxcom::ComPtr<T> Require(const TServiceLookup& Lookup, const GUID& IID) {
  // A missing service goes to QXCompError. The result is cast, not queried, so the lookup must
  // return an interface of type T for IID.
  qxcom::ComPtr<IUnknown> answer = Lookup(IID);
  if (!answer) QXCompError(IID);
  return qxcom::ComPtr<T>(static_cast<T*>(answer.get()));
}

// The index of every sector below `Sector` (itself included) that has stocks
// and no sub-sectors, depth first.
void CollectLeafSectors(ISector& Sector, std::vector<int32_t>& Indexes) {
  int32_t subCount = 0;
  qxcom::check(Sector.Get_SubSectorCount(&subCount));
  // A leaf with no stocks adds nothing. A null sub-sector is skipped. Recursion depth equals the
  // depth of the sector tree.
  if (subCount == 0) {
    int32_t stockCount = 0, index = 0;
    qxcom::check(Sector.Get_StockIDCount(&stockCount));
    qxcom::check(Sector.Get_Index(&index));
    if (stockCount > 0) Indexes.push_back(index);
    return;
  }
  for (int32_t i = 0; i < subCount; ++i) {
    qxcom::ComPtr<ISector> sub;
    qxcom::check(Sector.Get_SubSector(i, sub.put()));
    if (sub) CollectLeafSectors(*sub, Indexes);
  }
}

}  // namespace

// ---- packs ----

bool TPackList::AddIndexName(std::u16string_view Name, bool Sector) {
  // Both the name and the Sector flag must match. kMARIndicatorName with Sector true returns
  // false.
  const auto known = std::find_if(std::begin(kIndexNames), std::end(kIndexNames), [&](const TIndexName& entry) {
    return entry.Name == Name && entry.Sector == Sector;
  });
  if (known == std::end(kIndexNames)) return false;
  for (const char* pack : known->Packs)
    if (pack) Add(pack);
  return true;
}

void TPackList::Add(const std::string& Pack) {
  // A linear search keeps each pack once, in the order it was first added.
  if (std::find(Items.begin(), Items.end(), Pack) == Items.end()) Items.push_back(Pack);
}

// ---- one run of the factory ----

TIndexRun::TIndexRun(const TServiceLookup& Lookup)
    : Factory(Require<Iqx2IndexFactory2>(Lookup, IID_Iqx2IndexFactory2)) {
  const auto quotes = Require<IQuoteEnum2>(Lookup, IID_IQuoteEnum2);
  // The dates are read once, when the run is built. Request uses back() as the end date, so later
  // dates in the store are not seen by this run.
  const int32_t count = quotes->Get_TradeDateCount();
  for (int32_t i = 0; i < count; ++i) TradeDates.push_back(quotes->Get_TradeDateAt(i));
}

void TIndexRun::Request(const std::string& Pack, int32_t ID) {
  // Without trade dates every request is dropped. Run then skips the day pass and only calls
  // CalculateAll and Prepare.
  if (TradeDates.empty()) return;
  if (!ComputedByDay(Pack)) {
    qxcom::check(Factory->CalculateRange(Pack.c_str(), ID, TradeDates.back(), 0, VARIANT_FALSE));
    return;
  }
  // Day-by-day packs are only registered here. HasDayRequests makes Run add every trade date and
  // call Calculate.
  qxcom::check(Factory->AddIndexName(qxcom::WideString::fromUtf8(Pack).get()));
  qxcom::check(Factory->AddStockID(ID));
  HasDayRequests = true;
}

void TIndexRun::Run(IProgressEvent* Sink) {
  // Another run writing meanwhile is waited for; cancelled meanwhile, nothing is written.
  const TIndexCalcTurn turn([Sink] {
    // A null sink can never cancel, so the turn is then only waited for.
    int32_t canceled = 0;
    return Sink && SUCCEEDED(Sink->Get_Canceled(&canceled)) && canceled != 0;
  });
  if (!turn.Taken()) return;
  HRESULT run = S_OK;
  if (HasDayRequests) {
    // Every trade date is added before the day calculation runs with stocks as the outer loop.
    for (const int32_t date : TradeDates) qxcom::check(Factory->AddDate(date));
    run = Factory->Calculate(Sink, kStocksOuter, kFlushEvery, kReadAhead);
  }
  // The queued ranges run only if the day pass succeeded or was not needed.
  if (SUCCEEDED(run)) run = Factory->CalculateAll(Sink, kFlushEvery, kReadAhead);
  // What was computed is kept, also after a failure or a cancel.
  const HRESULT written = Factory->Prepare();
  // Prepare has already run, so partial results are written first. If both calls fail, the run's
  // error is the one raised.
  qxcom::check(run);
  qxcom::check(written);
}

// ---- one stock ----

HRESULT TCalculator::Set_StockID(int32_t Value) {
  StockID = Value;
  return S_OK;
}

HRESULT TCalculator::AddIndex(BSTR DataSource) {
  return safeCall([&] {
    if (!Packs.AddIndexName(TextOf(DataSource), false))
      throw qxcom::OleError(E_INVALIDARG, u"未知指标：" + std::u16string(TextOf(DataSource)));
  });
}

HRESULT TCalculator::Calculate() {
  return safeCall([&] {
    // With no names added, no run is made and no service is looked up.
    if (Packs.Packs().empty()) return;
    TIndexRun run(Lookup);
    for (const std::string& pack : Packs.Packs()) run.Request(pack, StockID);
    // A null sink means this calculation cannot be cancelled or followed.
    run.Run(nullptr);
  });
}

HRESULT TCalculator::Reset() {
  StockID = 0;
  Packs.Clear();
  return S_OK;
}

// ---- sector packs ----

HRESULT TSectorCalculator::AddSectorPack(GUID Pack) {
  // Duplicate packs are accepted. Their sectors are made unique after collection.
  return safeCall([&] { SectorPacks.push_back(Pack); });
}

HRESULT TSectorCalculator::AddIndex(BSTR DataSource) {
  return safeCall([&] {
    if (!Packs.AddIndexName(TextOf(DataSource), true))
      throw qxcom::OleError(E_INVALIDARG, u"未知指标：" + std::u16string(TextOf(DataSource)));
  });
}

HRESULT TSectorCalculator::Set_ProgressEvent(IProgressEvent* Sink) {
  // The sink is held until it is replaced or cleared with null, and it is used by every later
  // Calculate.
  Progress = qxcom::ComPtr<IProgressEvent>(Sink);
  return S_OK;
}

HRESULT TSectorCalculator::Calculate() {
  return safeCall([&] {
    const auto& packs = Packs.Packs();
    const bool sectors = std::find(packs.begin(), packs.end(), kSectorCommonPackName.Utf8) != packs.end();
    const bool composite = std::find(packs.begin(), packs.end(), kIndexCommonPackName.Utf8) != packs.end();
    // Work is done only when the sector pack or the composite index pack was asked for.
    if (!sectors && !composite) return;
    const auto packEnum = Require<ISectorPackEnum>(Lookup, IID_ISectorPackEnum);
    qxcom::check(packEnum->Refresh(nullptr));
    std::vector<int32_t> leaves;
    for (const GUID& guid : SectorPacks) {
      qxcom::ComPtr<ISectorPack> pack;
      // A GUID the store does not know yields a null pack and is skipped.
      qxcom::check(packEnum->Get_PackByGuid(guid, pack.put()));
      qxcom::ComPtr<ISector> root;
      if (pack) qxcom::check(pack->Get_RootSector(root.put()));
      if (root) CollectLeafSectors(*root, leaves);
    }
    // A sector in two packs is computed once.
    std::sort(leaves.begin(), leaves.end());
    // After sorting, unique and erase drop repeats. Sectors 7, 3, 7 become 3, 7.
    leaves.erase(std::unique(leaves.begin(), leaves.end()), leaves.end());
    TIndexRun run(Lookup);
    for (const int32_t sector : leaves) run.Request(kSectorCommonPackName.Utf8, sector);
    if (composite) run.Request(kIndexCommonPackName.Utf8, kSystemCompositeStockID);
    run.Run(Progress.get());
  });
}

// ---- the enumerator ----

HRESULT TCalculatorEnum::CreateCalculator(Iqx2Calculator** Result) {
  if (!Result) return E_POINTER;
  *Result = qxcom::ComPtr<Iqx2Calculator>(new TCalculator(Lookup)).detach();
  return S_OK;
}

HRESULT TCalculatorEnum::CreateSectorCalculator(Iqx2SectorCalculator** Result) {
  if (!Result) return E_POINTER;
  *Result = qxcom::ComPtr<Iqx2SectorCalculator>(new TSectorCalculator(Lookup)).detach();
  return S_OK;
}
