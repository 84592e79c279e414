/*
 * Connects the plug-in to the host. It answers service requests with new picker, new-board or
 * board-file manager objects, and adds three commands to an analysis submenu of the main menu. It
 * also registers three file formats with the manager service and keeps the board manager window
 * through a guarded pointer that FreeBoardWindows deletes.
 */
#include "plugins/sector/un_BoardMain.h"

#include "plugins/sector/dlg_BoardOperation.h"
#include "plugins/sector/dlg_BrowseForBoard.h"
#include "plugins/sector/dlg_EditBoard.h"
#include "plugins/sector/un_StocksIOFile.h"
#include "qxPublic/un_qx2PluginMain.h"

#include <QPointer>

namespace {

// QPointer turns null once the window is destroyed, so ShowBoardManager makes a new one, and the
// delete in FreeBoardWindows then does nothing.
QPointer<TdlgBoardBrowser> BoardManager;

qxcom::WideString Wide(const char16_t* Text) { return qxcom::WideString(std::u16string_view(Text)); }

// The submenu "盘后分析" of the main menu, made with order 6 when missing.
qxcom::ComPtr<Iqx2SubMenuItem> AnalysisMenu(Iqx2SubMenuItem& MainMenu) {
  qxcom::ComPtr<Iqx2MenuItem> found;
  qxcom::check(MainMenu.FindByCaption(Wide(u"盘后分析").get(), found.put()));
  // A found item is reused only when it is a submenu; otherwise a new submenu with that caption is
  // added.
  if (auto menu = found.as<Iqx2SubMenuItem>(IID_Iqx2SubMenuItem)) return menu;
  qxcom::ComPtr<Iqx2SubMenuItem> menu;
  qxcom::check(MainMenu.AddSubMenu(nullptr, menu.put()));
  qxcom::check(menu->Set_Caption(Wide(u"盘后分析").get()));
  qxcom::check(menu->Set_Order(6));
  return menu;
}

void AddCommand(Iqx2SubMenuItem& Menu, const char16_t* Caption, int32_t Order, bool BeginGroup,
                std::function<void()> Command) {
  // The action holds a moved copy of the command and ignores the menu item it receives.
  const qxcom::ComPtr<Iqx2MenuAction> action(
      new TLocalMethodAction([Command = std::move(Command)](Iqx2MenuItem*) { Command(); }, nullptr));
  qxcom::ComPtr<Iqx2MenuItem> item;
  qxcom::check(Menu.AddItem(action.get(), item.put()));
  qxcom::check(item->Set_Caption(Wide(Caption).get()));
  qxcom::check(item->Set_Order(Order));
  if (BeginGroup) qxcom::check(item->Set_BeginGroup(VARIANT_TRUE));
}

}  // namespace

bool AnswerBoardServices(const GUID& IID, qxcom::ComPtr<IUnknown>& Intf) {
  if (IID == IID_Iqx2BrowseForBoard) {
    Intf = qxcom::ComPtr<IUnknown>(static_cast<Iqx2BrowseForBoard*>(new Tqx2BrowseForBoard));
    return true;
  }
  if (IID == IID_Iqx2CreateNewBoard) {
    Intf = qxcom::ComPtr<IUnknown>(static_cast<Iqx2CreateNewBoard*>(new Tqx2CreateNewBoard));
    return true;
  }
  if (IID == IID_Iqx2StocksIOManager) {
    const qxcom::ComPtr<Iqx2StocksIOManager> manager(new TStocksIOFileManager);
    // Publishing the new manager lets a later QueryService for the manager, such as the one in
    // AddBoardMenus, find it.
    PluginMain->PublishService(manager.get());
    Intf = qxcom::ComPtr<IUnknown>(manager.get());
    return true;
  }
  return false;
}

void AddBoardMenus() {
  if (const auto shell = PluginMain->QueryService<Iqxshell>(IID_Iqxshell)) {
    qxcom::ComPtr<Iqx2SubMenuItem> mainMenu;
    qxcom::check(shell->Get_MainMenu(mainMenu.put()));
    const auto menu = AnalysisMenu(*mainMenu);
    AddCommand(*menu, u"板块编辑", 21, true, [] { ShowBoardManager(TdlgBoardBrowser::tsStocks); });
    AddCommand(*menu, u"板块解析", 22, false, [] { ShowBoardManager(TdlgBoardBrowser::tsSectorParse); });
    AddCommand(*menu, u"板块运算", 23, false, [] { ShowBoardOperation(); });
  }
  if (const auto manager = PluginMain->QueryService<Iqx2StocksIOManager>(IID_Iqx2StocksIOManager)) {
    for (const qxcom::ComPtr<Iqx2StocksIOFile>& handler :
         {qxcom::ComPtr<Iqx2StocksIOFile>(new TStocksIOFileText), qxcom::ComPtr<Iqx2StocksIOFile>(new TStocksIOFileJSY),
          qxcom::ComPtr<Iqx2StocksIOFile>(new TStocksIOFileTDX)}) {
      // The cookie is required by Add but is not kept here.
      intptr_t cookie = 0;
      qxcom::check(manager->Add(handler.get(), &cookie));
    }
  }
}

TdlgBoardBrowser* ShowBoardManager(TdlgBoardBrowser::TPage Page) {
  if (!BoardManager) BoardManager = new TdlgBoardBrowser;
  // On a failed load the window object stays in BoardManager unshown, and the next call tries
  // loading again.
  if (!BoardManager->LoadPacks(false)) return nullptr;
  BoardManager->show();
  BoardManager->raise();
  BoardManager->ShowPage(Page);
  return BoardManager;
}

void ShowBoardOperation() {
  auto& window = BoardOperationWindow();
  window.show();
  window.raise();
}

void FreeBoardWindows() {
  delete BoardManager.data();
  FreeBoardOperationWindow();
}
