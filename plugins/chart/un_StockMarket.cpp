/*
 * Registers the chart plug-in with the main window and answers requests for its two factories.
 * Once the main form exists, qxchartMainFormCreated adds the menu entries, reports ready level 303
 * to the shell, and installs one command-word processor per window. Menu items, command words and
 * numeric commands all call the same four openers. The K-line factory gathers stock ids in an
 * optional queue through AddStock and Clear, and CreateFrame reads that queue without emptying it.
 */
#include "plugins/chart/un_StockMarket.h"

#include "plugins/chart/frm_CCTV.h"
#include "plugins/chart/frm_KlineAnalysis.h"
#include "plugins/chart/frm_MarketBrowser2.h"
#include "plugins/chart/un_KlineWindowHost.h"
#include "plugins/chart/un_MarketBrowser.h"
#include "qx2base/objects/un_qx2URLProcessor.h"
#include "qxPublic/un_qx2PluginMain.h"

#include <QString>
#include <climits>
#include <functional>

namespace {

constexpr int32_t kAnalysisImage = 26;

using TOpener = void (*)();

// The action ignores the menu item it is given and only calls the opener.
qxcom::ComPtr<Iqx2MenuAction> actionOf(TOpener opener) {
  return qxcom::ComPtr<Iqx2MenuAction>(new TLocalMethodAction([opener](Iqx2MenuItem*) { opener(); }, {}));
}

// An item of the menu with its caption and order key.
qxcom::ComPtr<Iqx2MenuItem> addItem(Iqx2SubMenuItem& menu, int32_t order, const char16_t* caption, TOpener opener) {
  // The item is made with its order key and action first and gets its caption afterwards; the item
  // is returned so a caller can set more of it.
  qxcom::ComPtr<Iqx2MenuItem> item;
  qxcom::check(menu.AddItemWithOrder(order, actionOf(opener).get(), item.put()));
  qxcom::check(item->Set_Caption(qxcom::WideString(caption).get()));
  return item;
}

// The submenu "盘后分析" another plug-in may have added already.
qxcom::ComPtr<Iqx2SubMenuItem> afterHoursMenu(Iqx2SubMenuItem& root) {
  const qxcom::WideString caption(u"盘后分析");
  qxcom::ComPtr<Iqx2MenuItem> found;
  qxcom::check(root.FindByCaption(caption.get(), found.put()));
  // A found item that is not a submenu falls through, so a new submenu with the same caption is
  // made next to it.
  if (found)
    if (auto menu = found.as<Iqx2SubMenuItem>(IID_Iqx2SubMenuItem)) return menu;
  qxcom::ComPtr<Iqx2SubMenuItem> menu;
  qxcom::check(root.AddSubMenu(nullptr, menu.put()));
  qxcom::check(menu->Set_Caption(caption.get()));
  // Order key 6 among the root menu's entries.
  qxcom::check(menu->Set_Order(6));
  return menu;
}

void addMenus(Iqxshell& shell) {
  qxcom::ComPtr<Iqx2SubMenuItem> root;
  qxcom::check(shell.Get_MainMenu(root.put()));
  const auto afterHours = afterHoursMenu(*root);
  // Two entries go into the shared submenu, with keys 0 and 1, and two go onto the root, with keys
  // 2 and 4; only the last one gets an image.
  addItem(*afterHours, 0, u"图线分析", OpenKlineWindow);
  addItem(*afterHours, 1, u"行情浏览", OpenMarketBrowser);
  addItem(*root, 2, u"机构看盘", OpenInstitutionWatch);
  qxcom::check(addItem(*root, 4, u"大盘分析", OpenMarketAnalysis)->Set_ImageIndex(kAnalysisImage));
}

// One command-word processor: its caption, the query words it answers to, and the opener run on
// its command.
struct TCommandWords {
  const char16_t* Caption;
  std::vector<const char16_t*> Words;
  TOpener Opener;
};

void addCommandWords(Iqx2CmdLineProcessorManager& manager) {
  // Each list of words includes the caption itself, so the visible name works as a command as
  // well.
  const TCommandWords processors[] = {
      {u"行情浏览", {u"行情浏览", u"hqll", u"marketbrowser"}, OpenMarketBrowser},
      {u"图线分析", {u"图线分析", u"txfx", u"kline"}, OpenKlineWindow},
      {u"机构看盘", {u"机构看盘", u"jgkp"}, OpenInstitutionWatch},
      {u"大盘分析", {u"大盘分析", u"dpfx", u"Analysis"}, OpenMarketAnalysis},
  };
  for (const TCommandWords& entry : processors) {
    qxcom::ComPtr<Tqx2URLProcessor> processor(new Tqx2URLProcessor(entry.Caption));
    for (const char16_t* word : entry.Words) processor->AddQueryString(word);
    processor->OnCommand = entry.Opener;
    // Every processor sends its text to the same numeric handler, so a number typed at any of them
    // opens the same window.
    processor->OnText = qxchartNumericCommand;
    qxcom::check(manager.AddProcessor(processor.get()));
  }
}

}  // namespace

HRESULT Tqx2KlineFrameFactoryImpl::CreateFrame(int32_t Date, int32_t StockID, IqxFrame** Result) {
  return safeCall([&] {
    *Result = nullptr;
    // Without a plug-in main or a shell, the call still succeeds and Result stays null.
    if (!PluginMain || !PluginMain->QueryService<Iqxshell>(IID_Iqxshell, true)) return;
    std::vector<int32_t> browse;
    // The queue is copied, not moved. A single queued stock is not passed on: with {a} the window
    // gets an empty list, with {a, b} it browses both.
    if (Queue && Queue->size() > 1) browse = *Queue;
    *Result = OpenKlineFrame(Date, StockID, std::move(browse)).detach();
  });
}

HRESULT Tqx2KlineFrameFactoryImpl::AddStock(int32_t StockID) {
  return safeCall([&] {
    // The queue is created lazily, so QueuedStocks can tell "never added" (nullopt) apart from
    // "cleared" (empty).
    if (!Queue) Queue.emplace();
    Queue->push_back(StockID);
  });
}

HRESULT Tqx2KlineFrameFactoryImpl::Clear() {
  return safeCall([&] {
    if (Queue) Queue->clear();
  });
}

// Every matching request creates a fresh factory, so queues are never shared between callers; on
// false, Intf is left as it was.
bool qxchartQueryInterface(const GUID& IID, qxcom::ComPtr<IUnknown>& Intf) {
  if (IID == IID_Iqx2KlineFrameFactory) {
    Intf = qxcom::ComPtr<IUnknown>(static_cast<Iqx2KlineFrameFactory*>(new Tqx2KlineFrameFactoryImpl));
    return true;
  }
  if (IID == IID_Iqx2MarketBrowserFactory) {
    Intf = qxcom::ComPtr<IUnknown>(static_cast<Iqx2MarketBrowserFactory*>(new Tqx2MarketBrowserFactoryImpl));
    return true;
  }
  return false;
}

void qxchartMainFormCreated() {
  // Menus and the ready level need the shell; command words depend only on the processor manager
  // and are added even without a shell.
  if (const auto shell = PluginMain->QueryService<Iqxshell>(IID_Iqxshell)) {
    addMenus(*shell);
    qxcom::check(shell->SetReadyLevel(303));
  }
  if (const auto manager = PluginMain->QueryService<Iqx2CmdLineProcessorManager>(IID_Iqx2CmdLineProcessorManager))
    addCommandWords(*manager);
}

// Text that does not convert to an int, such as "abc", and numbers other than 10, 9, 8 and 3
// return with Handled left unchanged. For example, "3" opens the institution watch and sets
// Handled.
void qxchartNumericCommand(Tqx2URLProcessor*, const std::u16string& Text, bool& Handled) {
  bool isNumber = false;
  const int command = QString::fromStdU16String(Text).toInt(&isNumber);
  if (!isNumber) return;
  switch (command) {
    case 10:
      OpenMarketBrowser();
      break;
    case 9:
      OpenMarketAnalysis();
      break;
    case 8:
      OpenKlineWindow();
      break;
    case 3:
      OpenInstitutionWatch();
      break;
    default:
      return;
  }
  Handled = true;
}

void OpenKlineWindow() { OpenKlineFrame(INT_MAX, 0, {}); }
void OpenMarketBrowser() { PluginMain->ShowFrame<TfrmMB2>(); }
void OpenMarketAnalysis() { PluginMain->ShowFrame<TfrmKLineAnalysis>(); }
void OpenInstitutionWatch() { PluginMain->ShowFrame<TfrmCCTV>(); }
