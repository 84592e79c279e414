/*
 * Builds the stock table once from an IStockEnum2 and serves read-only views of it. The
 * constructor's order matters: Load keeps the listed kinds and drops repeated ids, Sort reorders
 * the entries, UserValues gets one atomic per surviving entry, and only then does BuildIndexes
 * record positions, so every index refers to sorted positions. TStkIDsImpl2 answers each interface
 * getter from a shared table, and the table's thrown range errors become the HRESULT returned
 * through safeCall.
 */
#include "plugins/tools/un_StockTable.h"

#include <algorithm>
#include <string>
#include <tuple>
#include <unordered_set>

namespace {

// Example: id 0x01010001 masks to 0x00010000 and is listed; any id with a nonzero top nibble keeps
// those bits and matches no case below.
constexpr uint32_t kKindMask = 0xF0FF0000;  // the kind byte and the top nibble

// Kinds listed in the table: stocks (0x01, 0x02), indexes (0x05), 0x07, 0x09, 0x0A.
bool IsListed(int32_t StockID) {
  switch (static_cast<uint32_t>(StockID) & kKindMask) {
    case 0x00010000:
    case 0x00020000:
    case 0x00050000:
    case 0x00070000:
    case 0x00090000:
    case 0x000A0000:
      return true;
    default:
      return false;
  }
}

// Kinds that the look-ups find: the listed ones but indexes and kind 0x09.
bool IsLookedUp(int32_t StockID) {
  const uint32_t kind = static_cast<uint32_t>(StockID) & kKindMask;
  return IsListed(StockID) && kind != 0x00050000 && kind != 0x00090000;
}

// Getter is a member of the base IStockEnum, applied through the IStockEnum2 reference; a failing
// HRESULT throws through check and aborts the whole build.
std::u16string TextAt(IStockEnum2& Source, HRESULT (IStockEnum::*Getter)(int32_t, BSTR*), int32_t Index) {
  qxcom::WideString text;
  qxcom::check((Source.*Getter)(Index, text.put()));
  return text.toUtf16();
}

int32_t NumberAt(IStockEnum2& Source, HRESULT (IStockEnum2::*Getter)(int32_t, int32_t*), int32_t Index) {
  int32_t value = 0;
  qxcom::check((Source.*Getter)(Index, &value));
  return value;
}

std::u16string_view TextOf(BSTR Text) { return {Text ? Text : u"", SysStringLen(Text)}; }

}  // namespace

TInternalStockEnum::TInternalStockEnum(IStockEnum2& Source) {
  Load(Source);
  Sort();
  UserValues = std::make_unique<std::atomic<int32_t>[]>(Entries.size());
  BuildIndexes();
}

// The enumerator's slot 6 answers the name and slot 7 the code (their
// declared names say the opposite); slot 15 answers the first trade date.
void TInternalStockEnum::Load(IStockEnum2& Source) {
  int32_t count = 0;
  qxcom::check(Source.Get_Count(&count));
  // A negative count reserves nothing, and the loop below does not run.
  Entries.reserve(static_cast<std::size_t>(std::max(count, 0)));
  std::unordered_set<int32_t> seen;
  for (int32_t j = 0; j < count; ++j) {
    const int32_t id = NumberAt(Source, &IStockEnum2::Get_StockIDAt, j);
    // Unlisted ids are skipped before the duplicate check, so they never appear in Repeated.
    if (!IsListed(id)) continue;
    // The first occurrence is kept; an id given three times is pushed to Repeated twice.
    if (!seen.insert(id).second) {
      Repeated.push_back(id);
      continue;
    }
    // Market is the signed top byte minus 1, so an id 0x02... gives Market 1.
    Entries.push_back({.StockID = id,
                       .Market = (id >> 24) - 1,
                       .Code = TextAt(Source, &IStockEnum::Get_NameAt, j),
                       .Name = TextAt(Source, &IStockEnum::Get_CodeAt, j),
                       .Spell = TextAt(Source, &IStockEnum::Get_PinyinAt, j),
                       .StockAttr = NumberAt(Source, &IStockEnum2::Get_KindAt, j)});
  }
}

// By kind, then by the code's bytes in the system code page, then by id (so
// that the order, and which of two equal codes a look-up finds, is fixed).
void TInternalStockEnum::Sort() {
  using TKey = std::tuple<int32_t, std::string, int32_t, std::size_t>;
  // Ids are unique after Load, so the comparison never reaches the stored position; the position
  // only says which entry to move.
  std::vector<TKey> keys;
  keys.reserve(Entries.size());
  for (std::size_t i = 0; i < Entries.size(); ++i)
    keys.emplace_back(Entries[i].StockID & 0x00FF0000, qxcom::utf16ToGbk(Entries[i].Code), Entries[i].StockID, i);
  std::sort(keys.begin(), keys.end());
  std::vector<TStockEntry> sorted;
  sorted.reserve(Entries.size());
  // The positions form a permutation, so each entry is moved from exactly once.
  for (const auto& key : keys) sorted.push_back(std::move(Entries[std::get<3>(key)]));
  Entries = std::move(sorted);
}

void TInternalStockEnum::BuildIndexes() {
  // Because positions rise in sorted order, insert_or_assign leaves the last position for a
  // repeated code or name, which is the later kind or the higher id.
  for (int32_t i = 0; i < Count(); ++i) {
    const TStockEntry& entry = Entries[static_cast<std::size_t>(i)];
    if (!IsLookedUp(entry.StockID)) continue;
    IdIndex.emplace(entry.StockID, i);
    CodeIndex.insert_or_assign(entry.Code, i);
    NameIndex.insert_or_assign(entry.Name, i);
  }
}

const TStockEntry& TInternalStockEnum::At(int32_t Index) const {
  // A negative or too-large position throws E_INVALIDARG, with the position in the message.
  if (Index < 0 || Index >= Count())
    throw qxcom::OleError(E_INVALIDARG, u"股票位置超出范围：" + qxcom::utf8ToUtf16(std::to_string(Index)));
  return Entries[static_cast<std::size_t>(Index)];
}

std::atomic<int32_t>& TInternalStockEnum::UserData(int32_t Index) const {
  // Called only for its range check, so a bad position throws before UserValues is indexed.
  At(Index);
  return UserValues[static_cast<std::size_t>(Index)];
}

std::optional<int32_t> TInternalStockEnum::IndexOfID(int32_t StockID) const {
  const auto found = IdIndex.find(StockID);
  return found == IdIndex.end() ? std::nullopt : std::optional(found->second);
}

// The transparent hash and equal_to<> let find take a u16string_view without first building a
// std::u16string.
std::optional<int32_t> TInternalStockEnum::Find(const TTextIndex& Index, std::u16string_view Text) {
  const auto found = Index.find(Text);
  return found == Index.end() ? std::nullopt : std::optional(found->second);
}

std::optional<int32_t> TInternalStockEnum::IndexOfCode(std::u16string_view Code) const { return Find(CodeIndex, Code); }
std::optional<int32_t> TInternalStockEnum::IndexOfName(std::u16string_view Name) const { return Find(NameIndex, Name); }

// ---- TStkIDsImpl2 ----

TStkIDsImpl2::TStkIDsImpl2(std::shared_ptr<const TInternalStockEnum> Table) : Table(std::move(Table)) {}

// Member selects the field. safeCall turns At's range error into the returned HRESULT, and *Result
// is written only on success.
HRESULT TStkIDsImpl2::AnswerNumber(int32_t Index, int32_t* Result, int32_t TStockEntry::*Member) {
  if (!Result) return E_POINTER;
  return safeCall([&] { *Result = Table->At(Index).*Member; });
}

HRESULT TStkIDsImpl2::AnswerText(int32_t Index, BSTR* Result, std::u16string TStockEntry::*Member) {
  if (!Result) return E_POINTER;
  return safeCall([&] { *Result = qxcom::WideString(Table->At(Index).*Member).detach(); });
}

HRESULT TStkIDsImpl2::AnswerFound(std::optional<int32_t> Position, int32_t* Index, VARIANT_BOOL* Found) {
  // Both out-pointers are checked before either is written.
  if (!Index || !Found) return E_POINTER;
  *Index = Position.value_or(-1);
  *Found = Position ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT TStkIDsImpl2::Get_Count(int32_t* Result) {
  if (!Result) return E_POINTER;
  *Result = Table->Count();
  return S_OK;
}

HRESULT TStkIDsImpl2::Get_StockID(int32_t Index, int32_t* Result) {
  return AnswerNumber(Index, Result, &TStockEntry::StockID);
}
HRESULT TStkIDsImpl2::Get_Market(int32_t Index, int32_t* Result) {
  return AnswerNumber(Index, Result, &TStockEntry::Market);
}
HRESULT TStkIDsImpl2::Get_StockAttr(int32_t Index, int32_t* Result) {
  return AnswerNumber(Index, Result, &TStockEntry::StockAttr);
}
HRESULT TStkIDsImpl2::Get_StockCode(int32_t Index, BSTR* Result) {
  return AnswerText(Index, Result, &TStockEntry::Code);
}
HRESULT TStkIDsImpl2::Get_StockName(int32_t Index, BSTR* Result) {
  return AnswerText(Index, Result, &TStockEntry::Name);
}
HRESULT TStkIDsImpl2::Get_Spell(int32_t Index, BSTR* Result) { return AnswerText(Index, Result, &TStockEntry::Spell); }

HRESULT TStkIDsImpl2::IndexOfID(int32_t ID, int32_t* Index, VARIANT_BOOL* Found) {
  if (!Index || !Found) return E_POINTER;
  const auto position = Table->IndexOfID(ID);
  if (position) *Index = *position;  // an unknown id leaves the caller's index as it was
  *Found = position ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT TStkIDsImpl2::IndexOfCode(BSTR Code, int32_t* Index, VARIANT_BOOL* Found) {
  return AnswerFound(Table->IndexOfCode(TextOf(Code)), Index, Found);
}

HRESULT TStkIDsImpl2::IndexOfName(BSTR Name, int32_t* Index, VARIANT_BOOL* Found) {
  return AnswerFound(Table->IndexOfName(TextOf(Name)), Index, Found);
}

HRESULT TStkIDsImpl2::Get_UserData(int32_t Index, int32_t* Result) {
  if (!Result) return E_POINTER;
  // Relaxed ordering is enough: each value stands alone and only needs atomic reads and writes,
  // with no ordering against other memory.
  return safeCall([&] { *Result = Table->UserData(Index).load(std::memory_order_relaxed); });
}

HRESULT TStkIDsImpl2::Set_UserData(int32_t Index, int32_t Value) {
  return safeCall([&] { Table->UserData(Index).store(Value, std::memory_order_relaxed); });
}
