#include "plugins/chart/un_MarketBrowser.h"

#include "plugins/chart/frm_MarketBrowser2.h"
#include "qxPublic/un_qx2PluginMain.h"

#include <algorithm>

HRESULT Tqx2MarketBrowserFactoryImpl::CreateFrame(int32_t Date, IqxFrame** Result) {
  return safeCall([&] {
    *Result = nullptr;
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
