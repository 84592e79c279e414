/*
 * Prepare copies the trade calendar and the stock's day records out of the quote cache. Calculate
 * finds the date in that calendar, turns it into a record index and computes the buckets. Array
 * getters read working_, the buckets computed last. Single-bucket and summary getters read
 * currentResult_ and currentSummary_, which point into the per-date maps and are cleared with them
 * when another stock is prepared.
 */
#include "quote/com/COMCostDistributionEnum.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "quote/com/COMHandOut.h"
#include "quote/com/COMStoreAddresses.h"
#include "quote/pub/Diagnostics.h"
#include "quote/vantix/io/DefaultQuoteCache.h"

namespace VKN::COM {

namespace {

using Vantix::IO::DayQuote;
using Vantix::IO::DefaultQuoteCache;

constexpr const char* kSourceName = "COMCostDistributionEnum";
constexpr std::int32_t kLastDate = 99999999;

// Cut toward zero into 0..2^32-1 (not-a-number reads as 0).
std::uint32_t truncatedUnsigned(double value) {
  // Zero, negatives and NaN give 0, and values above 2^32-1 are clamped: 3.9 gives 3 and 5e9 gives
  // 4294967295.
  if (!(value > 0.0)) return 0;
  return static_cast<std::uint32_t>(std::min(std::trunc(value), double{std::numeric_limits<std::uint32_t>::max()}));
}

// Position of `date` in the ascending calendar, or -1.
std::int32_t positionOf(const std::vector<std::int32_t>& dates, std::int32_t date) {
  // The calendar must be ascending. With {10, 20, 30}, date 20 gives 1 and date 25 gives -1, not
  // the next date's position.
  const auto found = std::lower_bound(dates.begin(), dates.end(), date);
  return found != dates.end() && *found == date ? static_cast<std::int32_t>(found - dates.begin()) : -1;
}

}  // namespace

CCOMCostDistributionEnum::~CCOMCostDistributionEnum() {
  try {
    log("CComCostDistributionEnum released.\n");
  } catch (...) {
    // A host log that fails is no reason to keep the object.
  }
}

// Each reserved slot answers E_NOTIMPL and ignores its argument.
HRESULT CCOMCostDistributionEnum::Reserved3(int32_t) { return E_NOTIMPL; }
HRESULT CCOMCostDistributionEnum::Reserved4(int32_t) { return E_NOTIMPL; }
HRESULT CCOMCostDistributionEnum::Reserved5(int32_t) { return E_NOTIMPL; }
HRESULT CCOMCostDistributionEnum::Reserved6(int32_t) { return E_NOTIMPL; }

void CCOMCostDistributionEnum::loadStock(std::int32_t stock) {
  std::uint32_t count = 0;
  const std::int32_t* dates = quoteCache_->get_TradeDates(&count);
  tradeDates_.assign(dates, dates + (dates ? count : 0));
  count = 0;
  // Counts are zeroed before each cache call, and a null array reads as empty whatever count came
  // back.
  DayQuote* const* records = quoteCache_->get_QuotesOfStock(stock, &count, 0, kLastDate);
  quotes_.clear();
  for (std::uint32_t i = 0; records && i < count; ++i) quotes_.push_back(*records[i]);
}

HRESULT CCOMCostDistributionEnum::Prepare(int32_t StockID) {
  return guardedCall(QX_COM_HERE(kSourceName), [&] {
    // A cache set through Set_QuoteEnum is kept; the default one is opened only when none is held.
    if (!quoteCache_) quoteCache_ = DefaultQuoteCache::create("", "");
    if (stockLoaded_ && StockID == stock_) return;
    results_.clear();
    summaries_.clear();
    currentResult_ = nullptr;
    currentSummary_ = nullptr;
    // stockLoaded_ is cleared before loading, so a throwing loadStock makes the next Prepare of
    // the same id reload rather than reuse half-copied records.
    stockLoaded_ = false;
    loadStock(StockID);
    stock_ = StockID;
    stockLoaded_ = true;
  });
}

HRESULT CCOMCostDistributionEnum::Set_Date(int32_t Date) {
  date_ = Date;
  return S_OK;
}

HRESULT CCOMCostDistributionEnum::Get_Date(int32_t* Result) {
  if (!Result) return E_POINTER;
  *Result = date_;
  return S_OK;
}

HRESULT CCOMCostDistributionEnum::Calculate() {
  return guardedCall(QX_COM_HERE(kSourceName), [&]() -> HRESULT {
    // A kept date is made current without recomputing, even if Set_Decay changed the count since.
    // working_ is left showing the distribution computed last.
    if (const auto kept = results_.find(date_); kept != results_.end()) {
      currentResult_ = &kept->second;
      currentSummary_ = &summaries_.at(date_);
      return S_OK;
    }
    // Checked before quotes_.front() is read below.
    if (quotes_.empty()) return E_FAIL;
    const std::int32_t position = positionOf(tradeDates_, date_);
    if (position < 0) {
      VKN::Util::diag("requested date:%d not exists.\n", date_);
      VKN::Util::diagFlush();
      return S_OK;
    }
    // The records run one per trade date from the stock's first one.
    const auto first = std::lower_bound(tradeDates_.begin(), tradeDates_.end(), quotes_.front().date);
    // Records start at the stock's first trade date. With calendar {10, 20, 30, 40}, the first
    // record on 20 and date 40, position 3 minus index 1 gives start 2.
    const std::int32_t start = position - static_cast<std::int32_t>(first - tradeDates_.begin());
    CostDistribution computed = computeCostDistribution(quotes_, start, date_, bucketCount_);
    // working_ is copied before the move, so the arrays show even an incomplete computation, while
    // only a complete one is kept and made current.
    working_ = computed.buckets;
    if (computed.complete) {
      // Pointers to unordered_map values stay valid when later dates are inserted, since rehashing
      // never moves the elements.
      auto& stored = results_[date_] = std::move(computed.buckets);
      auto& summary = summaries_[date_] = computed.summary;
      currentResult_ = &stored;
      currentSummary_ = &summary;
    }
    return S_OK;
  });
}

HRESULT CCOMCostDistributionEnum::Get_Count(int32_t* Result) {
  if (!Result) return E_POINTER;
  *Result = bucketCount_;
  return S_OK;
}

HRESULT CCOMCostDistributionEnum::Set_Decay(int32_t Value) {
  if (Value < kMinCostBuckets || Value > kMaxCostBuckets) return E_INVALIDARG;
  bucketCount_ = Value;
  return S_OK;
}

HRESULT CCOMCostDistributionEnum::summaryFigure(float* result, double CostSummary::*field) const {
  // When no summary is current, every figure reads 0 with S_OK.
  if (!result) return E_POINTER;
  *result = currentSummary_ ? static_cast<float>(currentSummary_->*field) : 0.0f;
  return S_OK;
}

HRESULT CCOMCostDistributionEnum::Get_MinPrice(float* Result) { return summaryFigure(Result, &CostSummary::highPrice); }
HRESULT CCOMCostDistributionEnum::Get_MaxPrice(float* Result) { return summaryFigure(Result, &CostSummary::lowPrice); }
HRESULT CCOMCostDistributionEnum::Get_ProfitRatio(float* Result) {
  return summaryFigure(Result, &CostSummary::peakShare);
}

HRESULT CCOMCostDistributionEnum::bucketArray(VARIANT* result, BucketField field) const {
  if (!result) return E_POINTER;
  return guardedCall(QX_COM_HERE(kSourceName), [&] {
    // Only shares travel as VT_R8. Every other field goes through truncatedUnsigned, so a price of
    // 12.7 is sent as 12.
    const bool asDoubles = field == &CostBucket::share;
    const auto count = static_cast<std::uint32_t>(working_.size());
    SAFEARRAY* array = SafeArrayCreateVector(asDoubles ? VT_R8 : VT_UI4, 0, count);
    if (!array) throw qxcom::OleError(E_OUTOFMEMORY);
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(count); ++i) {
      const double value = working_[static_cast<std::size_t>(i)].*field;
      const std::uint32_t truncated = truncatedUnsigned(value);
      SafeArrayPutElement(array, &i, asDoubles ? static_cast<const void*>(&value) : &truncated);
    }
    // Result is cleared and filled only after the array is built, so a throw above leaves it as it
    // was.
    VariantClear(result);
    result->vt = static_cast<VARTYPE>(VT_ARRAY | (asDoubles ? VT_R8 : VT_UI4));
    result->parray = array;
  });
}

HRESULT CCOMCostDistributionEnum::Get_PriceArray(VARIANT* Result) { return bucketArray(Result, &CostBucket::share); }
HRESULT CCOMCostDistributionEnum::Get_VolumeArray(VARIANT* Result) {
  return bucketArray(Result, &CostBucket::cumulativeShare);
}
HRESULT CCOMCostDistributionEnum::Get_Array3(VARIANT* Result) { return bucketArray(Result, &CostBucket::price); }
HRESULT CCOMCostDistributionEnum::Get_Array4(VARIANT* Result) { return bucketArray(Result, &CostBucket::decayedShare); }
HRESULT CCOMCostDistributionEnum::Get_Array5(VARIANT* Result) {
  return bucketArray(Result, &CostBucket::cumulativeDecayedShare);
}

HRESULT CCOMCostDistributionEnum::bucketAt(std::int32_t index, float* result, BucketField field) const {
  if (!result) return E_POINTER;
  if (currentResult_ && index >= 0 && static_cast<std::size_t>(index) < currentResult_->size())
    *result = static_cast<float>((*currentResult_)[static_cast<std::size_t>(index)].*field);
  return S_OK;
}

HRESULT CCOMCostDistributionEnum::Get_PriceAt(int32_t Index, float* Result) {
  return bucketAt(Index, Result, &CostBucket::share);
}
HRESULT CCOMCostDistributionEnum::Get_VolumeAt(int32_t Index, float* Result) {
  return bucketAt(Index, Result, &CostBucket::cumulativeShare);
}
HRESULT CCOMCostDistributionEnum::Get_Value3At(int32_t Index, float* Result) {
  return bucketAt(Index, Result, &CostBucket::price);
}
HRESULT CCOMCostDistributionEnum::Get_Value4At(int32_t Index, float* Result) {
  return bucketAt(Index, Result, &CostBucket::decayedShare);
}
HRESULT CCOMCostDistributionEnum::Get_Value5At(int32_t Index, float* Result) {
  return bucketAt(Index, Result, &CostBucket::cumulativeDecayedShare);
}

HRESULT CCOMCostDistributionEnum::Get_Step(int32_t* Result) {
  // Calculate sets both pointers together and Prepare clears both, so the two tests agree.
  if (!Result) return E_POINTER;
  *Result = currentResult_ && currentSummary_ ? 1 : 0;
  return S_OK;
}

HRESULT CCOMCostDistributionEnum::Get_QuoteEnum(QxQuoteCache** Result) {
  if (!Result) return E_POINTER;
  *Result = automationAddress(quoteCache_.get());
  return S_OK;
}

HRESULT CCOMCostDistributionEnum::Set_QuoteEnum(QxQuoteCache* Source) {
  // Takes effect at the next load: records already copied stay, and Prepare of the same stock does
  // not reload.
  quoteCache_ = quoteCacheAt(Source);
  return S_OK;
}

IUnknown* makeCostDistributionEnum(const CInternalQX50Plugin3& plugin) {
  return handOut<Iqx2CostDistributionEnum2>(new CCOMCostDistributionEnum, plugin);
}

}  // namespace VKN::COM
