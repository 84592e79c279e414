// The fund data of the local store for the fund views: the fund and group
// lists ("fundinfo"), the daily net values ("fundnetvalue") and the
// quarterly holdings ("fundquarterstock"). Each object keeps what its last
// prepare call loaded; a prepare that finds nothing keeps the earlier
// content (except the net values of a date, which are replaced).
// Read-only.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "quote/com/InternalContextClient.h"
#include "quote/com/QX50Object.h"
#include "quote/typed/FundInfoChunk.h"
#include "quote/typed/FundNetValue.h"
#include "quote/typed/FundStock.h"
#include "qx2base/interfaces/VKNCOMInterface_TLB.h"

namespace VKN::COM {

class CInternalQX50Plugin3;

class CCOMFundEnum final : public CQX50Object<CCOMFundEnum, Iqx2FundEnum, IID_Iqx2FundEnum>,
                           public CInternalContextClient {
 public:
  // Opens the store in the database file `fileName`.
  explicit CCOMFundEnum(const std::string& fileName);

  HRESULT Get_Count(int32_t* Result) override;
  HRESULT Get_FundIDAt(int32_t Index, int32_t* Result) override;
  HRESULT Get_FundNameAt(int32_t Index, BSTR* Result) override;
  HRESULT Get_FundCodeAt(int32_t Index, BSTR* Result) override;
  // The groups: count, id and caption.
  HRESULT Get_Count2(int32_t* Result) override;
  HRESULT Get_ID2At(int32_t Index, int32_t* Result) override;
  HRESULT Get_Text2At(int32_t Index, BSTR* Result) override;
  // Loads the first stored pack.
  HRESULT Prepare() override;
  // Position of a fund id (of a group id for FindFund2), -1 when absent.
  HRESULT FindFund(int32_t FundID, int32_t* Result) override;
  HRESULT FindFund2(int32_t GroupID, int32_t* Result) override;
  // Does nothing.
  HRESULT Reserved13(int32_t A, int32_t B) override;
  // The fund's group id and its kind.
  HRESULT Get_TypeAt(int32_t Index, int32_t* Result) override;
  HRESULT Get_Value8At(int32_t Index, int32_t* Result) override;
  // The positions of the group's funds in fund-list order; an empty array
  // for an unknown group.
  HRESULT Get_Info(int32_t GroupID, VARIANT* Result) override;
  // The group's value.
  HRESULT Get_Value32At(int32_t Index, int32_t* Result) override;

 private:
  Util::Handle<VKNChunk::CFundInfoPackChunkEnum> store_;
  ChunkDataType::CFundInfoPack pack_;
  std::unordered_map<std::int32_t, std::size_t> fundPositions_;
  std::unordered_map<std::int32_t, std::size_t> groupPositions_;
  std::unordered_map<std::int32_t, std::vector<std::size_t>> groupMembers_;
};

class CCOMFundNetValueEnum final
    : public CQX50Object<CCOMFundNetValueEnum, Iqx2FundNetValueEnum, IID_Iqx2FundNetValueEnum>,
      public CInternalContextClient {
 public:
  // Opens the store in `fileName`; `context` gives the day calendar.
  CCOMFundNetValueEnum(const std::string& fileName, Util::Handle<VKNChunk::InternalContext> context);

  // One record per fund that existed on the date, in fund-list order. A
  // fund whose series ends before the date is skipped and named on standard
  // output.
  HRESULT Prepare(int32_t Date) override;
  // The fund's whole series; the loaded records stay when it has none.
  HRESULT PrepareByFund(int32_t FundID) override;
  HRESULT Get_Count(int32_t* Result) override;
  HRESULT Get_NetValueAt(int32_t Index, float* Result) override;
  HRESULT Get_ValueFundIDAt(int32_t Index, int32_t* Result) override;
  HRESULT Get_ValueDateAt(int32_t Index, int32_t* Result) override;
  HRESULT Get_FlagAt(int32_t Index, int32_t* Result) override;

 private:
  Util::Handle<VKNChunk::CFundNetValueQuoteChunkEnum> store_;
  std::vector<ChunkDataType::CFundNetValue> records_;
};

class CCOMFundStockEnum final : public CQX50Object<CCOMFundStockEnum, Iqx2FundStockEnum, IID_Iqx2FundStockEnum>,
                                public CInternalContextClient {
 public:
  // Opens the store in the database file `fileName`.
  explicit CCOMFundStockEnum(const std::string& fileName);

  // Loads the holdings of a quarter (year × 10 + quarter); the earlier
  // quarter stays when the store has none.
  HRESULT Prepare(int32_t Quarter) override;
  HRESULT Get_Count(int32_t* Result) override;
  HRESULT Get_FundIDAt(int32_t Index, int32_t* Result) override;
  HRESULT Get_StockIDAt(int32_t Index, int32_t* Result) override;
  HRESULT Get_SharesAt(int32_t Index, float* Result) override;
  HRESULT Get_ValueAt(int32_t Index, float* Result) override;
  HRESULT Get_RatioAt(int32_t Index, float* Result) override;
  HRESULT Get_DateAt(int32_t Index, int32_t* Result) override;
  HRESULT Get_Value7At(int32_t Index, float* Result) override;
  // Positions of a stock's (a fund's) holdings, ascending; *Positions is
  // left alone for an id without holdings.
  HRESULT FindFund(int32_t StockID, VARIANT* Positions) override;
  HRESULT FindStock(int32_t FundID, VARIANT* Positions) override;
  // Position of the fund's holding of the stock; left alone when none.
  HRESULT FindHolding(int32_t FundID, int32_t StockID, int32_t* Index) override;
  // The quarters the store holds, ascending.
  HRESULT Get_QuarterList(VARIANT* Quarters) override;

 private:
  using Positions = std::unordered_map<std::int32_t, std::vector<std::int32_t>>;
  HRESULT answerPositions(const Positions& map, std::int32_t id, VARIANT* out) noexcept;

  Util::Handle<VKNChunk::CFundStockQuoteChunkEnum> store_;
  std::int32_t quarter_ = 0;
  std::vector<ChunkDataType::CFundStock> holdings_;
  Positions byStock_;
  Positions byFund_;
  std::unordered_map<std::int32_t, std::unordered_map<std::int32_t, std::int32_t>> byPair_;
};

// The factory's makers: over the data21 database's file.
IUnknown* makeFundEnum(const CInternalQX50Plugin3& plugin);
IUnknown* makeFundNetValueEnum(const CInternalQX50Plugin3& plugin);
IUnknown* makeFundStockEnum(const CInternalQX50Plugin3& plugin);

}  // namespace VKN::COM
