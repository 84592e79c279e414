/*
 * Connects the plug-in to the host. Interface queries get a new drawing-manager factory. Once the
 * main form exists, a main-menu item and a command-line processor are registered, and both end in
 * OpenMagicCube, which shows a new magic cube frame.
 */
#include "plugins/prism/un_MCMain.h"

#include "plugins/prism/frm_MagicCube.h"
#include "plugins/prism/un_qxPaint.h"
#include "qx2base/objects/un_DispatchedObject.h"
#include "qx2base/objects/un_qx2URLProcessor.h"
#include "qxPublic/un_qx2PluginMain.h"

bool qxprismQueryInterface(const GUID& IID, qxcom::ComPtr<IUnknown>& Intf) {
  if (IID != IID_IqxUIManagerFactory) return false;
  // The object is cast to IqxUIManagerFactory before it is wrapped as IUnknown, so the stored
  // pointer is that interface's view of the object.
  Intf = qxcom::ComPtr<IUnknown>(static_cast<IqxUIManagerFactory*>(new TqxUIManagerFactory));
  return true;
}

bool IsMagicCubeNumber(std::u16string_view Text) {
  // The cap of nine digits keeps value below 1,000,000,000, inside int. Leading zeros pass, so
  // "011" counts as 11, while "" and "11a" do not.
  if (Text.empty() || Text.size() > 9) return false;
  int value = 0;
  for (char16_t c : Text) {
    if (c < u'0' || c > u'9') return false;
    value = value * 10 + (c - u'0');
  }
  return value == 11;
}

void OpenMagicCube() { PluginMain->ShowFrame<TfrmMagicCube>(); }

void qxprismMainFormCreated() {
  if (const auto shell = PluginMain->QueryService<Iqxshell>(IID_Iqxshell)) {
    const qxcom::ComPtr<Iqx2MenuAction> action(new TLocalMethodAction([](Iqx2MenuItem*) { OpenMagicCube(); }, nullptr));
    qxcom::ComPtr<Iqx2SubMenuItem> root;
    qxcom::check(shell->Get_MainMenu(root.put()));
    qxcom::ComPtr<Iqx2MenuItem> item;
    qxcom::check(root->AddItem(action.get(), item.put()));
    qxcom::check(item->Set_Caption(qxcom::WideString(u"产业魔方").get()));
    qxcom::check(item->Set_ImageIndex(29));
    qxcom::check(item->Set_Order(5));
    qxcom::check(shell->SetReadyLevel(112));
  }
  // The processor is registered even when there was no shell to take the menu item.
  const auto manager = PluginMain->QueryService<Iqx2CmdLineProcessorManager>(IID_Iqx2CmdLineProcessorManager);
  if (!manager) return;
  const qxcom::ComPtr<Tqx2URLProcessor> processor(new Tqx2URLProcessor(u"产业魔方"));
  for (const char16_t* word : {u"cymf", u"magiccube", u"industrymagiccube"}) processor->AddQueryString(word);
  processor->OnCommand = OpenMagicCube;
  // Handled is set only for the number, so other texts are left to other processors.
  processor->OnText = [](Tqx2URLProcessor*, const std::u16string& Text, bool& Handled) {
    if (!IsMagicCubeNumber(Text)) return;
    OpenMagicCube();
    Handled = true;
  };
  qxcom::check(manager->AddProcessor(processor.get()));
}
