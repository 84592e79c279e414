// The stock enumerator: every stock the local store knows, with id, name,
// code, pinyin initials and first trade date, and look-ups by id, name and
// code. It has a quote cache of its own, made and loaded when the object is
// made; Prepare copies the cache's stock table as it is then and builds the
// look-ups (a later stock with the same key wins).
//
// Slots keep their declared order and names; where a name says otherwise,
// the slot answers as its comment in the interface declaration says (the
// name at Get_CodeAt, the first trade date at Get_KindAt, ...).
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "quote/com/COMStoreAddresses.h"
#include "quote/com/InternalContextClient.h"
#include "quote/com/QX50Object.h"
#include "qx2base/interfaces/VKNCOMInterface_TLB.h"

namespace VKN::COM {

class CInternalQX50Plugin3;

class CStockEnum1_2 final : public CQX50Object<CStockEnum1_2, IStockEnum2, IID_IStockEnum2>,
                            public CInternalContextClient {
 public:
  // The bits of a stock id that mark an index, and their value for one.
  static constexpr std::uint32_t kIndexMask = 0xF0FF0000;
  static constexpr std::uint32_t kIndexBits = 0x00050000;

  // Makes and loads the cache over the default store; its failures pass.
  CStockEnum1_2();

  HRESULT Prepare(int32_t* Result) override;
  HRESULT Get_Count(int32_t* Result) override;
  HRESULT Get_StockIDAt(int32_t Index, int32_t* Result) override;
  HRESULT Get_CodeAt(int32_t Index, BSTR* Result) override;
  HRESULT Get_NameAt(int32_t Index, BSTR* Result) override;
  HRESULT Get_StockIDAt2(int32_t Index, int32_t* Result) override;
  HRESULT Get_IsIndexAt(int32_t Index, int32_t* Result) override;
  HRESULT Reserved10(int32_t Index, int32_t* Result) override;
  // Positions, -1 when absent; texts match exactly.
  HRESULT FindStockID(int32_t StockID, int32_t* Result) override;
  HRESULT FindByCode(BSTR Code, int32_t* Result) override;
  HRESULT FindByName(BSTR Name, int32_t* Result) override;
  HRESULT Get_PinyinAt(int32_t Index, BSTR* Result) override;
  HRESULT Get_KindAt(int32_t Index, int32_t* Result) override;

 private:
  template <class Key>
  static HRESULT find(const std::unordered_map<Key, std::int32_t>& index, const Key& key, int32_t* Result);

  QuoteStore cache_;
  std::vector<Vantix::IO::StockEntry> stocks_;
  std::unordered_map<std::string, std::int32_t> positionOfName_;
  std::unordered_map<std::string, std::int32_t> positionOfCode_;
  std::unordered_map<std::int32_t, std::int32_t> positionOfId_;
};

// The factory's maker.
IUnknown* makeStockEnum(const CInternalQX50Plugin3& plugin);

}  // namespace VKN::COM
