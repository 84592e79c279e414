// The context menu that stock lists offer for the selected stocks: open them
// in the K-line window or the market browser, copy them to the clipboard, or
// save them as a new board. A list view makes one when the user asks for the
// menu and frees it after the menu closed.
#pragma once

#include "qx2base/routines/un_qxPublic.h"

#include <QAction>
#include <QMenu>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TStockPopupUI {
 public:
  // The items, in menu order; AddMenuItems takes a set of their bits.
  enum TItem : int32_t { piKline, piMarketBrowser, piCopy, piSaveBoard, piCount };
  static constexpr int32_t ItemBit(TItem Item) { return 1 << Item; }

  using TItemHandler = std::function<void(TStockPopupUI* Sender)>;

  explicit TStockPopupUI(TStkIDArray Stocks);

  // Adds the items of the set bits to the menu, each group with a separator
  // before it. The actions go to List, or to this object when List is null;
  // their owner frees them (and so takes them out of the menu).
  void AddMenuItems(QMenu* Menu, std::vector<std::unique_ptr<QAction>>* List, int32_t Flags);

  // The default actions.
  void OpenKline();
  void OpenMarketBrowser();
  // One line per stock the stock table knows: code, TAB, name, CR LF. Raises
  // EQXCompError without a stock table; the clipboard keeps its text when no
  // stock is known.
  void CopyToClipboard();
  void SaveAsBoard();

  const TStkIDArray Stocks;
  // A handler runs instead of its item's default action.
  std::array<TItemHandler, piCount> ItemHandlers;
  int32_t CurrentStock;             // the stock the K-line window opens on
  int32_t BrowseDate = 2147483647;  // the market browser's date (the newest)

 private:
  void Dispatch(TItem Item);

  std::vector<std::unique_ptr<QAction>> Items;
};
