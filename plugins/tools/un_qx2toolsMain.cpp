// qx2tools: the services every plug-in shares (stock table, stock-id lists,
// trade-date servers, per-user settings, keyboard query tools). No window and no menu entry of its own: this unit is
// its registration with the host and the factory behind its entry.
#include "plugins/tools/un_QueryProcessors.h"
#include "plugins/tools/un_UserInfo.h"
#include "plugins/tools/un_qx2DateServer.h"
#include "plugins/tools/un_qx2toolsImpl.h"
#include "qxPublic/un_qx2PluginMain.h"

namespace {

// The plug-in object as the tools object and the settings reach the host.
class TPluginMainSite final : public IToolsPluginSite, public IUserInfoSite {
 public:
  qxcom::ComPtr<IUnknown> QueryService(const GUID& Iid) override {
    qxcom::ComPtr<IUnknown> answer;
    PluginMain->QueryService(Iid, answer, false);
    return answer;
  }
  bool SubmitTask(Iqx2ThreadTask* Task) override { return PluginMain->SubmitTask(Task, 0); }
  void Log(const std::u16string& Line) override { PluginMain->Log(qxcom::utf16ToUtf8(Line)); }
  QString CurrentUserID() override { return QString::fromStdString(PluginMain->GetCurrentUserName()); }
  QString AppValue(const QString& Name) override {
    const auto host = PluginMain->QueryService<Iqx2AppContext>(IID_Iqx2AppContext);
    if (!host) return {};
    qxcom::WideString value;
    qxcom::check(host->Get_Value(qxcom::WideString(Name.toStdU16String()).get(), value.put()));
    return QString::fromStdU16String(value.toUtf16());
  }
};

TPluginMainSite Site;

// A new list of the one tools object (made, and its load started, by the
// first request); false when nobody answers Iqx2tools.
template <class TList>
bool CreateList(HRESULT (Iqx2tools::*Create)(TList**), qxcom::ComPtr<IUnknown>& Intf) {
  const auto tools = PluginMain->QueryService<Iqx2tools>(IID_Iqx2tools, true);
  if (!tools) return false;
  qxcom::ComPtr<TList> list;
  qxcom::check((tools.get()->*Create)(list.put()));
  Intf = qxcom::ComPtr<IUnknown>(list.get());
  return true;
}

// Published, so that the plug-in object answers every later request itself.
qxcom::ComPtr<IUnknown> NewTools() {
  const qxcom::ComPtr<Tqx2toolsImpl> tools(new Tqx2toolsImpl(Site));
  PluginMain->PublishService(static_cast<Iqx2tools*>(tools.get()));
  tools->StartLoading();
  return qxcom::ComPtr<IUnknown>(static_cast<Iqx2tools*>(tools.get()));
}

template <class Interface>
bool Answer(Interface* Object, qxcom::ComPtr<IUnknown>& Intf) {
  Intf = qxcom::ComPtr<IUnknown>(static_cast<IUnknown*>(Object));
  return true;
}

// The stock table the tools object holds now, asked for at every query; none
// when the tools object has none (no quote module) or is not this plug-in's,
// and once the plug-in object is gone (a window may keep its query tool
// beyond it).
std::shared_ptr<const TInternalStockEnum> StockTable() {
  const auto tools = PluginService<Iqx2tools>(IID_Iqx2tools, true);
  qxcom::ComPtr<Iqx2StkIDs> list;
  if (!tools || FAILED(tools->CreateStkIDs2(list.put())) || !list) return nullptr;
  // The lists of this plug-in's tools object are views of its table; a list
  // of any other maker's has none to give.
  const auto* view = dynamic_cast<const TStkIDsImpl2*>(list.get());
  return view ? view->StockTable() : nullptr;
}

// The factory behind the entry, asked after the published services.
bool CreateUtilsInterface(const GUID& IID, qxcom::ComPtr<IUnknown>& Intf) {
  if (IID == IID_IStkIDs) return CreateList(&Iqx2tools::CreateStkIDs, Intf);
  if (IID == IID_Iqx2StkIDs) return CreateList(&Iqx2tools::CreateStkIDs2, Intf);
  if (IID == IID_Iqx2DateServer) {
    // Without dates: its holder loads or copies them.
    Intf = qxcom::ComPtr<IUnknown>(static_cast<Iqx2DateServer*>(new Tqx2DateServer));
    return true;
  }
  if (IID == IID_Iqx2UserInfoFactory) {
    const qxcom::ComPtr<Iqx2UserInfoFactory> settings(new Tqx2UserInfoFactoryImpl(Site));
    PluginMain->PublishService(settings.get());
    return Answer(settings.get(), Intf);
  }
  if (IID == IID_Iqx2tools) {
    Intf = NewTools();
    return true;
  }
  if (IID == IID_IvknQueryTool) return Answer<IvknQueryTool>(new TqxQueryTool, Intf);
  if (IID == IID_Iqx2DateQueryProcessor) return Answer<Iqx2DateQueryProcessor>(new Tqx2DateQueryProcessor, Intf);
  if (IID == IID_Iqx2StockQueryProcessor)
    return Answer<Iqx2StockQueryProcessor>(new Tqx2StockQueryProcessor(StockTable), Intf);
  if (IID == IID_Iqx2StandardQueryTool)
    return Answer<Iqx2StandardQueryTool>(new Tqx2StandardQueryTool(StockTable), Intf);
  return false;
}

// The main window's ready level rises to 5 (305 modulo 300).
void UtilsMainFormCreated() {
  if (const auto shell = PluginMain->QueryService<Iqxshell>(IID_Iqxshell)) qxcom::check(shell->SetReadyLevel(305));
}

const Tqx2PluginRegistration Registration({
    .OnQueryInterface = CreateUtilsInterface,
    .OnMainFormCreated = UtilsMainFormCreated,
    .PluginID = QXPLUGIN_qx2tools.Id,
    .PluginCaption = QXPLUGIN_qx2tools.Caption,
});

}  // namespace
