// The cost distribution object: the cost distribution of one stock on one
// date, computed from the stock's day records in a quote cache, answered
// bucket by bucket, as arrays and as three summary figures. Distributions
// computed for the current stock are kept by date until another stock is
// prepared.
//
// The operation names are those of the shared declarations; what each slot
// answers is said beside it.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "quote/com/CostDistribution.h"
#include "quote/com/InternalContextClient.h"
#include "quote/com/QX50Object.h"
#include "quote/vantix/io/QuoteCacheInterface.h"
#include "qx2base/interfaces/VKNCOMInterface_TLB.h"

namespace VKN::COM {

class CInternalQX50Plugin3;

class CCOMCostDistributionEnum final
    : public CQX50Object<CCOMCostDistributionEnum, Iqx2CostDistributionEnum2, IID_Iqx2CostDistributionEnum2>,
      public CInternalContextClient {
 public:
  static constexpr std::int32_t kDefaultBucketCount = 200;

  CCOMCostDistributionEnum() = default;
  ~CCOMCostDistributionEnum() override;

  HRESULT Reserved3(int32_t Unused) override;
  HRESULT Reserved4(int32_t Unused) override;
  HRESULT Reserved5(int32_t Unused) override;
  HRESULT Reserved6(int32_t Unused) override;
  // Loads the stock's day records (opening the default quote cache when
  // none is held); another stock drops the distributions kept.
  HRESULT Prepare(int32_t StockID) override;
  HRESULT Set_Date(int32_t Date) override;
  HRESULT Get_Date(int32_t* Result) override;
  // Computes the distribution of the date (or makes a kept one current).
  // E_FAIL without day records; a date that is no trade date is S_OK with
  // nothing changed.
  HRESULT Calculate() override;
  HRESULT Get_Count(int32_t* Result) override;
  // Sets the bucket count of the next computation: 2..10000, else
  // E_INVALIDARG.
  HRESULT Set_Decay(int32_t Value) override;
  HRESULT Get_MinPrice(float* Result) override;  // the highest price of the current summary
  HRESULT Get_MaxPrice(float* Result) override;  // the lowest price of the current summary
  // The working buckets (the distribution computed last): shares as doubles;
  // cumulative shares, prices, decayed shares and cumulative decayed shares
  // as unsigned integers (cut toward zero).
  HRESULT Get_PriceArray(VARIANT* Result) override;
  HRESULT Get_VolumeArray(VARIANT* Result) override;
  HRESULT Get_Array3(VARIANT* Result) override;
  HRESULT Get_Array4(VARIANT* Result) override;
  HRESULT Get_Array5(VARIANT* Result) override;
  // A bucket of the current result: share, cumulative share, price, decayed
  // share, cumulative decayed share. *Result is left alone without a
  // current result or for an index outside it.
  HRESULT Get_PriceAt(int32_t Index, float* Result) override;
  HRESULT Get_VolumeAt(int32_t Index, float* Result) override;
  HRESULT Get_Value3At(int32_t Index, float* Result) override;
  HRESULT Get_Value4At(int32_t Index, float* Result) override;
  HRESULT Get_Value5At(int32_t Index, float* Result) override;
  HRESULT Get_ProfitRatio(float* Result) override;  // the peak share of the current summary
  HRESULT Get_Step(int32_t* Result) override;       // 1 when a result is current, else 0
  HRESULT Get_QuoteEnum(QxQuoteCache** Result) override;
  // The quote cache of later loads.
  HRESULT Set_QuoteEnum(QxQuoteCache* Source) override;

 private:
  using BucketField = double CostBucket::*;

  void loadStock(std::int32_t stock);
  HRESULT bucketArray(VARIANT* result, BucketField field) const;
  HRESULT bucketAt(std::int32_t index, float* result, BucketField field) const;
  HRESULT summaryFigure(float* result, double CostSummary::*field) const;

  Vantix::Util::InterfaceHandle<Vantix::IO::IQuoteCache> quoteCache_;
  // Copies taken when the stock was loaded: the quote cache reuses its
  // arrays, and its calendar is the one the records line up with.
  std::vector<std::int32_t> tradeDates_;
  std::vector<Vantix::IO::DayQuote> quotes_;
  bool stockLoaded_ = false;
  std::int32_t stock_ = 0;
  std::int32_t date_ = 0;
  std::int32_t bucketCount_ = kDefaultBucketCount;
  std::vector<CostBucket> working_;
  std::unordered_map<std::int32_t, std::vector<CostBucket>> results_;
  std::unordered_map<std::int32_t, CostSummary> summaries_;
  const std::vector<CostBucket>* currentResult_ = nullptr;
  const CostSummary* currentSummary_ = nullptr;
};

// The factory's maker.
IUnknown* makeCostDistributionEnum(const CInternalQX50Plugin3& plugin);

}  // namespace VKN::COM
