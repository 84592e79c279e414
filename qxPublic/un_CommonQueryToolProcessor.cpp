/*
 * Matches typed queries against a window's own text items for the keyboard query tool. The
 * processor owns the items, each holding upper-cased match texts. Query upper-cases the typed
 * text, strips the optional command prefix and collects the matching items into Results. GetCount,
 * GetItemText and GetResult then read Results by index until the next query.
 */
#include "qxPublic/un_CommonQueryToolProcessor.h"

#include <algorithm>
#include <stdexcept>

namespace {

// Upper case as the query tool compares: ASCII letters only.
std::u16string upperAscii(std::u16string_view Text) {
  // Only a to z change, so "Ma5" becomes "MA5" and non-ASCII letters stay as typed.
  std::u16string upper(Text);
  for (char16_t& c : upper)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return upper;
}

}  // namespace

TSimpleTextItem::TSimpleTextItem(TSimpleTextQueryToolProcessor* Owner, std::u16string_view DisplayText)
    : Owner(Owner), DisplayText(DisplayText) {}

void TSimpleTextItem::AddMatchText(std::u16string_view Text) { MatchTexts.push_back(upperAscii(Text)); }

bool TSimpleTextItem::Matches(std::u16string_view Text, bool Prefixed) const {
  return std::any_of(MatchTexts.begin(), MatchTexts.end(), [&](const std::u16string& match) {
    // An empty query matches only when it was prefixed; otherwise the test is a plain substring
    // search in the upper-cased texts.
    return Text.empty() ? Prefixed : match.find(Text) != std::u16string::npos;
  });
}

TSimpleTextItem* TSimpleTextQueryToolProcessor::AddItem(std::u16string_view DisplayText) {
  return Items.emplace_back(std::make_unique<TSimpleTextItem>(this, DisplayText)).get();
}

void TSimpleTextQueryToolProcessor::FreeItem(TSimpleTextItem* Item) {
  // Results is cleaned first, so no pointer to the freed item stays there.
  std::erase(Results, Item);
  std::erase_if(Items, [&](const std::unique_ptr<TSimpleTextItem>& held) { return held.get() == Item; });
}

void TSimpleTextQueryToolProcessor::ClearItems() {
  Results.clear();
  while (!Items.empty()) Items.pop_back();  // last to first
}

void TSimpleTextQueryToolProcessor::SetCommandPrefix(std::u16string_view Prefix) { CommandPrefix = upperAscii(Prefix); }

TSimpleTextItem* TSimpleTextQueryToolProcessor::GetResult(int32_t Index) const {
  // Throws std::out_of_range for an index outside the last query's results.
  if (Index < 0 || static_cast<std::size_t>(Index) >= Results.size()) throw std::out_of_range("query result index");
  return Results[static_cast<std::size_t>(Index)];
}

HRESULT TSimpleTextQueryToolProcessor::Query(BSTR Text, VARIANT_BOOL* Handled) {
  return safeCall([&] {
    Results.clear();
    // A null BSTR is read as an empty query.
    std::u16string query = upperAscii(std::u16string_view(Text ? Text : u"", SysStringLen(Text)));
    bool prefixed = false;
    if (!CommandPrefix.empty()) {
      // Only the shorter length is compared. With prefix "ZB", the query "Z" counts as prefixed
      // and leaves nothing, which lists every item with a match text, while "ZBMA" searches "MA".
      // When a prefix is set, an empty query counts as prefixed too.
      const std::size_t n = std::min(CommandPrefix.size(), query.size());
      if (query.compare(0, n, CommandPrefix, 0, n) == 0) {
        query.erase(0, n);
        prefixed = true;
      }
    }
    for (const auto& item : Items)
      if (item->Matches(query, prefixed)) Results.push_back(item.get());
    // Handled is always set once the search has run.
    if (Handled) *Handled = VARIANT_TRUE;
  });
}

HRESULT TSimpleTextQueryToolProcessor::GetCount(int32_t* Result) {
  // A null out pointer is refused before anything runs.
  if (!Result) return E_POINTER;
  return safeCall([&] { *Result = static_cast<int32_t>(Results.size()); });
}

HRESULT TSimpleTextQueryToolProcessor::GetItemText(int32_t Index, BSTR* Result) {
  if (!Result) return E_POINTER;
  return safeCall([&] { *Result = qxcom::WideString(GetResult(Index)->DisplayText).detach(); });
}

HRESULT TSimpleTextQueryToolProcessor::GetCaption(BSTR* Result) {
  if (!Result) return E_POINTER;
  return safeCall([&] { *Result = qxcom::WideString(Caption).detach(); });
}
