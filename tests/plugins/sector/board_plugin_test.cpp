// The plug-in's services and its registration with the main window: the
// board-file manager is one object, pickers and new-board objects are new
// per request, the commands go under "盘后分析" and the formats are
// registered whether or not there is a main window.
#include "tests/fakes/sector_fakes.h"

#include "plugins/sector/un_BoardMain.h"
#include "plugins/sector/un_StocksIOFile.h"
#include "tests/plugins/shell/menu_shell.h"

namespace {

using namespace sector_test;

using qxtest::MenuShell;

// A failed getter is still reported through EXPECT_EQ, but the caption read so far is returned, so
// the test goes on.
QString CaptionOf(Iqx2MenuItem& Item) {
  qxcom::WideString text;
  EXPECT_EQ(S_OK, Item.Get_Caption(text.put()));
  return QString::fromStdU16String(text.toUtf16());
}

// Starts at -1 so that a failed getter shows up as an order no menu item uses.
int32_t OrderOf(Iqx2MenuItem& Item) {
  int32_t order = -1;
  EXPECT_EQ(S_OK, Item.Get_Order(&order));
  return order;
}

class BoardPluginTest : public PluginFixture {
 protected:
  void SetUp() override {
    PluginFixture::SetUp();
    // Sends the plug-in's interface queries to AnswerBoardServices before any test asks for a
    // service.
    PluginInitData().OnQueryInterface = AnswerBoardServices;
  }
  // The captions and orders of the submenu's items.
  std::vector<std::pair<QString, int32_t>> Items(Iqx2SubMenuItem& Menu) {
    // Reads the items by index from zero up to Get_Count, so the pairs keep the submenu's own
    // order.
    std::vector<std::pair<QString, int32_t>> items;
    int32_t count = 0;
    EXPECT_EQ(S_OK, Menu.Get_Count(&count));
    for (int32_t i = 0; i < count; ++i) {
      ComPtr<Iqx2MenuItem> item;
      EXPECT_EQ(S_OK, Menu.Get_Items(i, item.put()));
      items.emplace_back(CaptionOf(*item), OrderOf(*item));
    }
    return items;
  }
  // Looks the submenu up by caption under the root menu and returns it through its submenu
  // interface.
  ComPtr<Iqx2SubMenuItem> AnalysisMenu(MenuShell& Shell) {
    ComPtr<Iqx2MenuItem> found;
    EXPECT_EQ(S_OK, Shell.Root->SubMenuIntf()->FindByCaption(qxcom::WideString(std::u16string_view(u"盘后分析")).get(),
                                                             found.put()));
    return found.as<Iqx2SubMenuItem>(IID_Iqx2SubMenuItem);
  }
  // Lists the description of each handler registered with the file manager, in the order the
  // handlers come back.
  std::vector<QString> Formats() {
    std::vector<QString> descriptions;
    for (const auto& handler : HandlersOf(PluginMain->QueryService<Iqx2StocksIOManager>(IID_Iqx2StocksIOManager).get()))
      descriptions.push_back(DescriptionOf(*handler));
    return descriptions;
  }
};

// Two queries for the file manager give the same pointer. The board picker and the new-board
// service give a separate object each time.
TEST_F(BoardPluginTest, TheFileManagerIsOneObjectThePickersAreNew) {
  const auto first = PluginMain->QueryService<Iqx2StocksIOManager>(IID_Iqx2StocksIOManager);
  ASSERT_TRUE(first);
  EXPECT_EQ(PluginMain->QueryService<Iqx2StocksIOManager>(IID_Iqx2StocksIOManager), first);
  // Compared as raw pointers, so that equal objects behind different pointers still fail.
  for (const GUID& iid : {IID_Iqx2BrowseForBoard, IID_Iqx2CreateNewBoard}) {
    const auto a = PluginMain->QueryService<IUnknown>(iid);
    const auto b = PluginMain->QueryService<IUnknown>(iid);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a.get(), b.get());
  }
}

// Menu set up before the plug-in, with caption "盘后分析" and order 9. AddBoardMenus must reuse that
// exact object and leave its order alone. It adds three commands with orders 21, 22 and 23, the
// first opening a group. The three file formats come back in their fixed order.
TEST_F(BoardPluginTest, CommandsJoinAnExistingAnalysisMenuAndKeepItsOrder) {
  ComPtr<MenuShell> shell(new MenuShell);
  ComPtr<Iqx2SubMenuItem> existing;
  ASSERT_EQ(S_OK, shell->Root->SubMenuIntf()->AddSubMenu(nullptr, existing.put()));
  ASSERT_EQ(S_OK, existing->Set_Caption(qxcom::WideString(std::u16string_view(u"盘后分析")).get()));
  ASSERT_EQ(S_OK, existing->Set_Order(9));
  offer<Iqxshell>(IID_Iqxshell, shell);
  AddBoardMenus();
  const auto menu = AnalysisMenu(*shell);
  ASSERT_EQ(menu.get(), existing.get());
  EXPECT_EQ(OrderOf(*menu), 9);
  EXPECT_EQ(Items(*menu),
            (std::vector<std::pair<QString, int32_t>>{{"板块编辑", 21}, {"板块解析", 22}, {"板块运算", 23}}));
  ComPtr<Iqx2MenuItem> first;
  ASSERT_EQ(S_OK, menu->Get_Items(0, first.put()));
  VARIANT_BOOL group = VARIANT_FALSE;
  ASSERT_EQ(S_OK, first->Get_BeginGroup(&group));
  EXPECT_EQ(group, VARIANT_TRUE);
  EXPECT_EQ(Formats(), (std::vector<QString>{"文本文件", "及时雨板块文件", "通达信板块文件"}));
}

// With no menu of that caption, AddBoardMenus makes one with order 6 and puts the same three
// commands in it.
TEST_F(BoardPluginTest, TheAnalysisMenuIsMadeWithOrderSixWhenMissing) {
  ComPtr<MenuShell> shell(new MenuShell);
  offer<Iqxshell>(IID_Iqxshell, shell);
  AddBoardMenus();
  const auto menu = AnalysisMenu(*shell);
  ASSERT_TRUE(menu);
  EXPECT_EQ(OrderOf(*menu), 6);
  EXPECT_EQ(Items(*menu).size(), 3u);
}

// No shell is offered here, so only the format registration can take place.
TEST_F(BoardPluginTest, WithoutAMainWindowTheFormatsAreStillRegistered) {
  AddBoardMenus();
  EXPECT_EQ(Formats(), (std::vector<QString>{"文本文件", "及时雨板块文件", "通达信板块文件"}));
}

}  // namespace
