/*
 * Registers the plug-in's entry points once the host's main form exists: a sub-menu with two items
 * and two command-word processors. Menu actions and processors hold plain function pointers, so
 * every path ends in OpenFundBoard or OpenFundStock. Each of these shows a new frame through
 * PluginMain. Both processors also send numeric text to FundNumericCommand.
 */
#include "plugins/trust/un_FundMain.h"

#include "plugins/trust/frm_FundEx.h"
#include "plugins/trust/frm_FundStock.h"
#include "qx2base/objects/un_DispatchedObject.h"
#include "qx2base/objects/un_qx2URLProcessor.h"
#include "qxPublic/un_qx2PluginMain.h"

#include <initializer_list>

namespace {

void AddMenuItem(Iqx2SubMenuItem& Menu, const char16_t* Caption, int32_t ImageIndex, void (*Open)()) {
  // The action calls the captured function and ignores the menu item it is given.
  const qxcom::ComPtr<Iqx2MenuAction> action(new TLocalMethodAction([Open](Iqx2MenuItem*) { Open(); }, nullptr));
  qxcom::ComPtr<Iqx2MenuItem> item;
  qxcom::check(Menu.AddItem(action.get(), item.put()));
  qxcom::check(item->Set_Caption(qxcom::WideString(Caption).get()));
  // A negative image index, as the net-value item passes, leaves the item without an image.
  if (ImageIndex >= 0) qxcom::check(item->Set_ImageIndex(ImageIndex));
}

void AddMenu(Iqxshell& Shell) {
  qxcom::ComPtr<Iqx2SubMenuItem> root, menu;
  qxcom::check(Shell.Get_MainMenu(root.put()));
  qxcom::check(root->AddSubMenu(nullptr, menu.put()));
  qxcom::check(menu->Set_Caption(qxcom::WideString(u"基金看板").get()));
  qxcom::check(menu->Set_Order(3));
  AddMenuItem(*menu, u"基金季报(&F)", 27, OpenFundStock);
  AddMenuItem(*menu, u"基金净值(&N)", -1, OpenFundBoard);
  qxcom::check(Shell.SetReadyLevel(206));
}

void AddProcessor(Iqx2CmdLineProcessorManager& Manager, const char16_t* Caption,
                  std::initializer_list<const char16_t*> Words, void (*Open)()) {
  const qxcom::ComPtr<Tqx2URLProcessor> processor(new Tqx2URLProcessor(Caption));
  for (const char16_t* word : Words) processor->AddQueryString(word);
  processor->OnCommand = Open;
  // Both processors share this handler, so the numbers 5 and 4 work whichever processor receives
  // the text.
  processor->OnText = [](Tqx2URLProcessor*, const std::u16string& Text, bool& Handled) {
    FundNumericCommand(Text, Handled);
  };
  qxcom::check(Manager.AddProcessor(processor.get()));
}

}  // namespace

void OpenFundBoard() { PluginMain->ShowFrame<TfrmFundEx>(); }

void OpenFundStock() { PluginMain->ShowFrame<TfrmFundStock>(); }

void FundNumericCommand(const std::u16string& Text, bool& Handled) {
  bool isNumber = false;
  const int command = QString::fromStdU16String(Text).toInt(&isNumber);
  // toInt fails on text that is not wholly an integer. Numbers other than 5 and 4 return without
  // touching Handled.
  if (!isNumber || (command != 5 && command != 4)) return;
  command == 5 ? OpenFundBoard() : OpenFundStock();
  Handled = true;
}

void qxtrustMainFormCreated() {
  // Without a shell service the menu is skipped, but the processors are still registered.
  if (const auto shell = PluginMain->QueryService<Iqxshell>(IID_Iqxshell)) AddMenu(*shell);
  const auto manager = PluginMain->QueryService<Iqx2CmdLineProcessorManager>(IID_Iqx2CmdLineProcessorManager);
  if (!manager) return;
  AddProcessor(*manager, u"基金净值", {u"基金净值", u"FundsNetValue", u"jjjz"}, OpenFundBoard);
  AddProcessor(*manager, u"基金季报", {u"基金季报", u"FundsStock", u"jjjb"}, OpenFundStock);
}
