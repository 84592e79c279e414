#include "plugins/chart/un_MarketBrowser.h"

#include "plugins/chart/frm_MarketBrowser2.h"
#include "qxPublic/un_qx2PluginMain.h"

#include <algorithm>

namespace {

// The page of the main window whose market browser shows every stock on the
// trade date a new browser given Date would open on; null when none does.
qxcom::ComPtr<IqxFrame> pageShowing(IqxFrameManager& Pages, int32_t Date) {
  int32_t count = 0;
  if (FAILED(Pages.Get_Count(&count))) return {};
  for (int32_t i = 0; i < count; ++i) {
    qxcom::ComPtr<IqxFrame> page;
    intptr_t control = 0;
    if (FAILED(Pages.Get_Frames(i, page.put())) || !page || FAILED(page->Get_DControl(&control))) continue;
    const auto* browser = dynamic_cast<const TfrmMB2*>(reinterpret_cast<QWidget*>(control));
    if (browser && browser->ShowsAllStocks() && browser->BrowseDate() != 0 &&
        browser->BrowseDate() == browser->BrowseDateFor(Date))
      return page;
  }
  return {};
}

// Brings the page of a browser already showing the date to the front; null
// when there is none.
qxcom::ComPtr<IqxFrame> showOpenBrowser(int32_t Date) {
  const auto shell = PluginService<Iqxshell>(IID_Iqxshell);
  qxcom::ComPtr<IqxFrameManager> pages;
  if (!shell || FAILED(shell->Get_FrameManager(pages.put())) || !pages) return {};
  qxcom::ComPtr<IqxFrame> page = pageShowing(*pages, Date);
  if (page) qxcom::check(pages->ActivateFrame(page.get()));
  return page;
}

}  // namespace

HRESULT Tqx2MarketBrowserFactoryImpl::CreateFrame(int32_t Date, IqxFrame** Result) {
  return safeCall([&] {
    *Result = nullptr;
    // A date alone (a date query) that a browser of every stock shows already
    // brings that browser to the front instead of opening another.
    if (!Queue) {
      *Result = showOpenBrowser(Date).detach();
      if (*Result) return;
    }
    auto* frame = TfrmQXBase::Create<TfrmMB2>();
    frame->SetBrowseDate(Date);
    qxcom::ComPtr<IqxFrame> added;
    if (PluginMain) PluginMain->AddFrame(frame, true, added);
    if (!added) {
      frame->deleteLater();  // no main window took it
      return;
    }
    if (Queue) frame->SetStocks({}, *Queue);
    *Result = added.detach();
  });
}

HRESULT Tqx2MarketBrowserFactoryImpl::AddStock(int32_t StockID) {
  return safeCall([&] {
    if (!Queue) Queue.emplace();
    std::erase(*Queue, StockID);
    Queue->push_back(StockID);
  });
}

HRESULT Tqx2MarketBrowserFactoryImpl::Clear() {
  return safeCall([&] {
    if (Queue) Queue->clear();
  });
}
