// A window's own entries in the keyboard query tool: a processor over a
// fixed list of text items (indicators, grid columns, ...), each found by
// its match texts, with an object of the window attached.
#pragma once

#include "qx2base/interfaces/vknQuery_TLB.h"
#include "qx2base/objects/un_DispatchedObject.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TSimpleTextQueryToolProcessor;

class TSimpleTextItem {
 public:
  TSimpleTextItem(TSimpleTextQueryToolProcessor* Owner, std::u16string_view DisplayText);

  // Stored upper-cased (ASCII letters).
  void AddMatchText(std::u16string_view Text);
  // True when one match text holds Text, or for a prefixed query with
  // nothing left; never for an item without match texts.
  bool Matches(std::u16string_view Text, bool Prefixed) const;

  TSimpleTextQueryToolProcessor* const Owner;
  std::vector<std::u16string> MatchTexts;
  void* Data = nullptr;  // the window's object; the processor never touches it
  std::u16string DisplayText;
};

class TSimpleTextQueryToolProcessor final
    : public TDispatchedObject<TSimpleTextQueryToolProcessor, IvknQueryProcessor> {
 public:
  static constexpr qxcom::InterfaceEntry<TSimpleTextQueryToolProcessor> interfaceTable[] = {
      qxcom::interfaceEntry<TSimpleTextQueryToolProcessor, IvknQueryProcessor>(IID_IvknQueryProcessor)};

  // The group title above this processor's results.
  std::u16string Caption;

  // A new item at the end, without match texts.
  TSimpleTextItem* AddItem(std::u16string_view DisplayText);
  // Takes the item out of the items and the last results, and frees it.
  void FreeItem(TSimpleTextItem* Item);
  // Frees every item; the last results go with them.
  void ClearItems();
  // An optional prefix of typed queries (stored upper-cased); a query that
  // starts with the prefix, or with a part of it, searches what follows.
  void SetCommandPrefix(std::u16string_view Prefix);
  // The item behind result Index of the last query.
  TSimpleTextItem* GetResult(int32_t Index) const;

  // IvknQueryProcessor
  HRESULT Query(BSTR Text, VARIANT_BOOL* Handled) override;
  HRESULT GetCount(int32_t* Result) override;
  HRESULT GetItemText(int32_t Index, BSTR* Result) override;
  HRESULT GetCaption(BSTR* Result) override;

 private:
  std::vector<std::unique_ptr<TSimpleTextItem>> Items;
  std::vector<TSimpleTextItem*> Results;
  std::u16string CommandPrefix;
};
