/*
 * Registers the alive-spot map with the host once its main form is ready: a main-menu item and a
 * command-line processor, both leading to OpenAliveSpot, which shows a new TfrmAliveSpot2 frame.
 */
#include "plugins/pulse/un_AliveSpotMain.h"

#include "plugins/pulse/frm_AliveSpot2.h"
#include "qx2base/objects/un_DispatchedObject.h"
#include "qxPublic/un_qx2PluginMain.h"

#include <QString>

namespace {

constexpr int32_t kMenuOrder = 1;
constexpr int32_t kReadyLevel = 210;
constexpr int kAliveSpotCommand = 2;

void AddMenuItem(Iqxshell& Shell) {
  const qxcom::ComPtr<Iqx2MenuAction> action(new TLocalMethodAction([](Iqx2MenuItem*) { OpenAliveSpot(); }, nullptr));
  qxcom::ComPtr<Iqx2SubMenuItem> root;
  qxcom::check(Shell.Get_MainMenu(root.put()));
  qxcom::ComPtr<Iqx2MenuItem> item;
  qxcom::check(root->AddItemWithOrder(kMenuOrder, action.get(), item.put()));
  qxcom::check(item->Set_Caption(qxcom::WideString(u"活点地图").get()));
  // The ready level is reported only after the menu item and its caption are set.
  qxcom::check(Shell.SetReadyLevel(kReadyLevel));
}

void AddCommandWords(Iqx2CmdLineProcessorManager& Manager) {
  const qxcom::ComPtr<Tqx2URLProcessor> processor(new Tqx2URLProcessor(u"活点地图"));
  // Any of the three words triggers OnCommand; other text goes to OnText, here AliveSpotCommand.
  for (const char16_t* word : {u"活点地图", u"AliveSpot", u"hddt"}) processor->AddQueryString(word);
  processor->OnCommand = OpenAliveSpot;
  processor->OnText = AliveSpotCommand;
  qxcom::check(Manager.AddProcessor(processor.get()));
}

}  // namespace

void OpenAliveSpot() { PluginMain->ShowFrame<TfrmAliveSpot2>(); }

void AliveSpotMainFormReady() {
  // Either service may be absent, and then only its registration is skipped.
  if (const auto shell = PluginMain->QueryService<Iqxshell>(IID_Iqxshell)) AddMenuItem(*shell);
  if (const auto manager = PluginMain->QueryService<Iqx2CmdLineProcessorManager>(IID_Iqx2CmdLineProcessorManager))
    AddCommandWords(*manager);
}

void AliveSpotCommand(Tqx2URLProcessor*, const std::u16string& Text, bool& Handled) {
  bool isNumber = false;
  const int command = QString::fromStdU16String(Text).toInt(&isNumber);
  // Text that is not an integer, or any number but 2, leaves Handled as it was.
  if (!isNumber || command != kAliveSpotCommand) return;
  OpenAliveSpot();
  Handled = true;
}
