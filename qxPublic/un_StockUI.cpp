/*
 * Builds the stock context menu and runs its items. AddMenuItems makes one QAction for each chosen
 * item, and each action calls Dispatch, which runs the caller's handler for that item when one is
 * set and the table's default action otherwise. The default actions reach the host through
 * services looked up on PluginMain: the K-line and market browser factories are cleared, filled
 * with the stocks in order and asked for a frame; the stock table turns ids into clipboard lines;
 * and the new-board service takes the ids as an integer array. When a factory or the board service
 * is missing, its item does nothing.
 */
#include "qxPublic/un_StockUI.h"

#include "qx2base/frames/frm_QXBase.h"
#include "qx2base/objects/un_DispatchedObject.h"
#include "qxPublic/un_qx2PluginMain.h"

#include <QClipboard>
#include <QGuiApplication>

#include <exception>
#include <utility>

namespace {

// One item's fixed data: its caption, whether a separator goes before it, and the action run when
// ItemHandlers has none for it.
struct TPopupItem {
  const char16_t* Caption;
  bool BeginsGroup;
  void (*Default)(TStockPopupUI& Popup);
};

// This table is indexed by TItem, so its entries must stay in the enum's order.
constexpr TPopupItem kPopupItems[TStockPopupUI::piCount] = {
    {u"图线分析", true, [](TStockPopupUI& Popup) { Popup.OpenKline(); }},
    {u"行情浏览", false, [](TStockPopupUI& Popup) { Popup.OpenMarketBrowser(); }},
    {u"复制", true, [](TStockPopupUI& Popup) { Popup.CopyToClipboard(); }},
    {u"保存板块", true, [](TStockPopupUI& Popup) { Popup.SaveAsBoard(); }},
};

// Clear, every stock in order, then the factory's CreateFrame.
template <class TFactory, class... TArgs>
void openWith(const GUID& IID, const TStkIDArray& Stocks, TArgs... Args) {
  const auto factory = PluginMain->QueryService<TFactory>(IID);
  if (!factory) return;
  qxcom::check(factory->Clear());
  for (int32_t id : Stocks) qxcom::check(factory->AddStock(id));
  qxcom::ComPtr<IqxFrame> frame;
  // Args come before the out parameter: OpenKline passes a date and then a stock. The frame
  // reference is released on return.
  qxcom::check(factory->CreateFrame(Args..., frame.put()));
}

}  // namespace

// This reads this->Stocks, because the parameter has already been moved from; an empty list gives
// CurrentStock 0.
TStockPopupUI::TStockPopupUI(TStkIDArray Stocks)
    : Stocks(std::move(Stocks)), CurrentStock(this->Stocks.empty() ? 0 : this->Stocks.front()) {}

void TStockPopupUI::AddMenuItems(QMenu* Menu, std::vector<std::unique_ptr<QAction>>* List, int32_t Flags) {
  std::vector<std::unique_ptr<QAction>>& owner = List ? *List : Items;
  for (int32_t i = 0; i < piCount; ++i) {
    const TItem item = static_cast<TItem>(i);
    if (!(Flags & ItemBit(item))) continue;
    const TPopupItem& entry = kPopupItems[i];
    auto action = std::make_unique<QAction>(QString::fromStdU16String(entry.Caption));
    // The lambda captures this, so this object must outlive every action it made.
    QObject::connect(action.get(), &QAction::triggered, [this, item] { Dispatch(item); });
    if (entry.BeginsGroup) Menu->addSeparator();
    Menu->addAction(action.get());
    owner.push_back(std::move(action));
  }
}

void TStockPopupUI::Dispatch(TItem Item) {
  // Any exception from a handler or a default action goes to ApplicationHandleException, so none
  // escapes into Qt's signal delivery.
  try {
    if (ItemHandlers[Item])
      ItemHandlers[Item](this);
    else
      kPopupItems[Item].Default(*this);
  } catch (...) {
    ApplicationHandleException(std::current_exception());
  }
}

void TStockPopupUI::OpenKline() {
  // The date passed is the largest int32_t, the same value the header gives BrowseDate for the
  // newest date.
  openWith<Iqx2KlineFrameFactory>(IID_Iqx2KlineFrameFactory, Stocks, int32_t{2147483647}, CurrentStock);
}

void TStockPopupUI::OpenMarketBrowser() {
  openWith<Iqx2MarketBrowserFactory>(IID_Iqx2MarketBrowserFactory, Stocks, BrowseDate);
}

void TStockPopupUI::CopyToClipboard() {
  const auto table = PluginMain->QueryService<IStkIDs>(IID_IStkIDs);
  if (!table) QXCompError(IID_IStkIDs);
  std::u16string text;
  for (int32_t id : Stocks) {
    int32_t index = 0;
    VARIANT_BOOL found = VARIANT_FALSE;
    qxcom::check(table->IndexOfID(id, &index, &found));
    if (!found) continue;
    qxcom::WideString code, name;
    qxcom::check(table->Get_StockCode(index, code.put()));
    qxcom::check(table->Get_StockName(index, name.put()));
    // With two known stocks the text is code1 TAB name1 CR LF code2 TAB name2 CR LF; the last line
    // also ends in CR LF.
    text.append(code.view()).append(u"\t").append(name.view()).append(u"\r\n");
  }
  if (!text.empty()) QGuiApplication::clipboard()->setText(QString::fromStdU16String(text));
}

void TStockPopupUI::SaveAsBoard() {
  const auto board = PluginMain->QueryService<Iqx2CreateNewBoard>(IID_Iqx2CreateNewBoard);
  if (!board) return;
  VARIANT ids{};
  ids.vt = VT_ARRAY | VT_I4;
  ids.parray = qxcom::makeIntArray(Stocks);
  const HRESULT added = board->AddStockIDs(ids);
  // The array is freed before the result is checked, so it is freed even when AddStockIDs failed
  // and check raises.
  VariantClear(&ids);
  qxcom::check(added);
  VARIANT_BOOL created = VARIANT_FALSE;
  qxcom::check(board->Execute(&created));
}
