// The stock table: the stocks, indexes and other securities of the local store
// with code, name and pinyin initials, sorted by kind and code, with look-ups
// by id, code and name; and the read-only views of it that other plug-ins get
// as stock-id lists.
#pragma once

#include "qx2base/interfaces/VKNCOMInterface_TLB.h"
#include "qx2base/interfaces/qxhost50_TLB.h"
#include "qx2base/objects/un_DispatchedObject.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct TStockEntry {
  int32_t StockID;
  int32_t Market;  // 0 Shanghai, 1 Shenzhen: the id's top byte minus 1
  std::u16string Code;
  std::u16string Name;
  std::u16string Spell;  // pinyin initials
  int32_t StockAttr;     // first trade date, 0 or less when the store has none
};

// Built once from the quote module's stock enumeration, then only read, by any
// thread. Stocks of kinds 0x05 (indexes) and 0x09 are listed but not looked up.
class TInternalStockEnum {
 public:
  // Builds the table from a prepared enumerator; a failing call throws. A
  // stock id given twice keeps its first stock and is listed in RepeatedIDs.
  explicit TInternalStockEnum(IStockEnum2& Source);
  TInternalStockEnum(const TInternalStockEnum&) = delete;
  TInternalStockEnum& operator=(const TInternalStockEnum&) = delete;

  int32_t Count() const { return static_cast<int32_t>(Entries.size()); }
  // Throws E_INVALIDARG for a position outside 0 .. Count - 1.
  const TStockEntry& At(int32_t Index) const;
  // The free integer of each entry, shared by every view of the table.
  std::atomic<int32_t>& UserData(int32_t Index) const;

  std::optional<int32_t> IndexOfID(int32_t StockID) const;
  // Exact, case-sensitive; of two stocks with one code (or name) the later one.
  std::optional<int32_t> IndexOfCode(std::u16string_view Code) const;
  std::optional<int32_t> IndexOfName(std::u16string_view Name) const;

  const std::vector<int32_t>& RepeatedIDs() const { return Repeated; }

 private:
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::u16string_view text) const { return std::hash<std::u16string_view>{}(text); }
  };
  using TTextIndex = std::unordered_map<std::u16string, int32_t, TextHash, std::equal_to<>>;

  static std::optional<int32_t> Find(const TTextIndex& Index, std::u16string_view Text);
  void Load(IStockEnum2& Source);
  void Sort();
  void BuildIndexes();

  std::vector<TStockEntry> Entries;
  std::unique_ptr<std::atomic<int32_t>[]> UserValues;
  std::unordered_map<int32_t, int32_t> IdIndex;
  TTextIndex CodeIndex;
  TTextIndex NameIndex;
  std::vector<int32_t> Repeated;
};

// A stock-id list: a view of one table, which it keeps alive. Positions run
// from 0 to Count - 1 in table order; a position outside answers E_INVALIDARG.
class TStkIDsImpl2 final : public TDispatchedObject<TStkIDsImpl2, Iqx2StkIDs> {
 public:
  static constexpr qxcom::InterfaceEntry<TStkIDsImpl2> interfaceTable[] = {
      qxcom::interfaceEntry<TStkIDsImpl2, Iqx2StkIDs>(IID_Iqx2StkIDs),
      qxcom::interfaceEntry<TStkIDsImpl2, Iqx2StkIDs>(IID_IStkIDs)};

  explicit TStkIDsImpl2(std::shared_ptr<const TInternalStockEnum> Table);

  // The table this list is a view of.
  const std::shared_ptr<const TInternalStockEnum>& StockTable() const { return Table; }

  HRESULT Get_Count(int32_t* Result) override;
  HRESULT Get_StockID(int32_t Index, int32_t* Result) override;
  HRESULT Get_StockCode(int32_t Index, BSTR* Result) override;
  HRESULT Get_StockName(int32_t Index, BSTR* Result) override;
  HRESULT Get_Market(int32_t Index, int32_t* Result) override;
  // Not found: Found false and Index untouched.
  HRESULT IndexOfID(int32_t ID, int32_t* Index, VARIANT_BOOL* Found) override;
  // Not found: Found false and Index -1.
  HRESULT IndexOfCode(BSTR Code, int32_t* Index, VARIANT_BOOL* Found) override;
  HRESULT IndexOfName(BSTR Name, int32_t* Index, VARIANT_BOOL* Found) override;
  HRESULT Get_Spell(int32_t Index, BSTR* Result) override;
  HRESULT Get_StockAttr(int32_t Index, int32_t* Result) override;
  HRESULT Get_UserData(int32_t Index, int32_t* Result) override;
  HRESULT Set_UserData(int32_t Index, int32_t Value) override;

 private:
  HRESULT AnswerNumber(int32_t Index, int32_t* Result, int32_t TStockEntry::*Member);
  HRESULT AnswerText(int32_t Index, BSTR* Result, std::u16string TStockEntry::*Member);
  // Index -1 when not found.
  static HRESULT AnswerFound(std::optional<int32_t> Position, int32_t* Index, VARIANT_BOOL* Found);

  std::shared_ptr<const TInternalStockEnum> Table;
};
