// The menu objects over a real menu bar: placement by group and order, what
// the interfaces read and write, removal and lifetime, and clicks.
#include "platform/ui/image_list.h"
#include "plugins/shell/un_qxshelldxBar.h"

#include <gtest/gtest.h>
#include <QMenu>
#include <QMenuBar>

#include <functional>
#include <memory>

namespace {

using qxcom::ComPtr;

// Get_Caption fills a WideString, which is converted from UTF-16 to a QString. A failed call is
// only recorded by EXPECT_EQ, and whatever text holds is still returned.
QString Caption(Iqx2MenuItem* Item) {
  qxcom::WideString text;
  EXPECT_EQ(Item->Get_Caption(text.put()), S_OK);
  return QString::fromStdU16String(text.toUtf16());
}

// ASSERT_EQ in a void helper returns only from the helper, so a failed Set_Caption marks the test
// failed but lets the caller carry on.
void SetCaption(Iqx2MenuItem* Item, const QString& Text) {
  ASSERT_EQ(Item->Set_Caption(qxcom::WideString(Text.toStdU16String()).get()), S_OK);
}

int32_t Read(Iqx2MenuItem* Item, HRESULT (Iqx2MenuItem::*Getter)(int32_t*)) {
  // The value starts at -12345 so that a getter which returns S_OK without writing shows up as
  // that number, not as a plausible 0 or -1.
  int32_t value = -12345;
  EXPECT_EQ((Item->*Getter)(&value), S_OK);
  return value;
}

// The captions as the widget shows them, separators as "|".
QStringList Shown(const QWidget* Widget) {
  QStringList captions;
  for (const QAction* action : Widget->actions())
    captions << (action->isSeparator() ? QStringLiteral("|") : action->text());
  return captions;
}

// Exposes only Iqx2MenuAction through interfaceTable. DoClick counts every click and, when OnClick
// is set, hands it the clicked item; double clicks are ignored.
class TCountingAction final : public TDispatchedObject<TCountingAction, Iqx2MenuAction> {
 public:
  static constexpr qxcom::InterfaceEntry<TCountingAction> interfaceTable[] = {
      qxcom::interfaceEntry<TCountingAction, Iqx2MenuAction>(IID_Iqx2MenuAction)};
  std::function<void(Iqx2MenuItem*)> OnClick;
  int Clicks = 0;
  HRESULT DoClick(Iqx2MenuItem* Item) override {
    ++Clicks;
    if (OnClick) OnClick(Item);
    return S_OK;
  }
  HRESULT DoDblClick(Iqx2MenuItem*) override { return S_OK; }
};

class MainMenu : public ::testing::Test {
 protected:
  // The members are initialised in declaration order: links wraps the bar, root is made from
  // links, and menu is the root's submenu interface.
  QMenuBar bar;
  std::unique_ptr<TBarLinks> links = std::make_unique<TBarLinks>(&bar, &qxui::toolImages());
  ComPtr<Tqx2SubMenuItem> root = CreateMainMenuRoot(links.get());
  Iqx2SubMenuItem* menu = root->SubMenuIntf();

  // Releases root before links, so the menu objects go while the TBarLinks they were made from
  // still exists; the bar, declared first, is destroyed last.
  ~MainMenu() override {
    root.reset();
    links.reset();
  }

  ComPtr<Iqx2MenuItem> AddItem(Iqx2SubMenuItem* Parent, const QString& Text, Iqx2MenuAction* Action = nullptr) {
    ComPtr<Iqx2MenuItem> item;
    EXPECT_EQ(Parent->AddItem(Action, item.put()), S_OK);
    SetCaption(item.get(), Text);
    return item;
  }
  ComPtr<Iqx2SubMenuItem> AddSubMenu(const QString& Text, int32_t Group) {
    ComPtr<Iqx2SubMenuItem> sub;
    EXPECT_EQ(menu->AddSubMenu(nullptr, sub.put()), S_OK);
    SetCaption(sub.get(), Text);
    // Group 0 skips Set_Group, so the submenu keeps the group it was given when it was made.
    if (Group) {
      EXPECT_EQ(sub->Set_Group(Group), S_OK);
    }
    return sub;
  }
  // The two built-in submenus of the main window, placed as it places them.
  void AddBuiltInMenus() {
    // Inserted with -1000 and 1000, beyond the -999..999 that Set_Group clamps plug-in groups to
    // (see GroupsAreClamped), so these stay at the far ends of the bar.
    root->InsertSubMenu(new TBarSubItem(&qxui::toolImages()), -1000, nullptr)
        ->Set_Caption(qxcom::WideString(u"青霄50(&T)").get());
    root->InsertSubMenu(new TBarSubItem(&qxui::toolImages()), 1000, nullptr)
        ->Set_Caption(qxcom::WideString(u"帮助(&H)").get());
  }
};

TEST_F(MainMenu, NewItemsGoToTheEndOfTheirGroupWithRisingOrders) {
  auto sub = AddSubMenu(QStringLiteral("工具"), 0);
  auto a = AddItem(sub.get(), "A"), b = AddItem(sub.get(), "B"), c = AddItem(sub.get(), "C");
  // The only submenu is the bar's first action, and its QMenu shows the items.
  const QMenu* shown = static_cast<TBarItem*>(bar.actions().at(0))->menu();
  EXPECT_EQ(Shown(shown), (QStringList{"A", "B", "C"}));
  // Orders count up from 0 in the order the items were added: A=0, B=1, C=2. C's visible index is
  // also 2 because nothing hidden comes before it.
  EXPECT_EQ(Read(a.get(), &Iqx2MenuItem::Get_Order), 0);
  EXPECT_EQ(Read(b.get(), &Iqx2MenuItem::Get_Order), 1);
  EXPECT_EQ(Read(c.get(), &Iqx2MenuItem::Get_Order), 2);
  EXPECT_EQ(Read(c.get(), &Iqx2MenuItem::Get_VisibleIndex), 2);
}

TEST_F(MainMenu, OrdersPlaceItemsWithinTheirGroup) {
  struct Case {
    const char* name;
    std::vector<int32_t> orders;  // of the items already there, in screen order
    int32_t order;                // of the new item
    QStringList shown;
  } cases[] = {
      {"a greater order stays last", {0, 1, 2}, 5, {"0", "1", "2", "new"}},
      {"order 0 goes before 1 and 2", {1, 2}, 0, {"new", "1", "2"}},
      {"a lowered order lands after the one it equals", {0, 2, 4}, 2, {"0", "2", "new", "4"}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // Clear drops the previous case's submenu, so bar.actions().at(0) is again this case's
    // submenu.
    ASSERT_EQ(menu->Clear(), S_OK);
    auto sub = AddSubMenu(QStringLiteral("工具"), 0);
    for (int32_t order : test.orders) {
      auto item = AddItem(sub.get(), QString::number(order));
      // The orders are set after each item is added. Each list rises, so the screen order already
      // matches the orders.
      ASSERT_EQ(item->Set_Order(order), S_OK);
    }
    ComPtr<Iqx2MenuItem> added;
    ASSERT_EQ(sub->AddItemWithOrder(test.order, nullptr, added.put()), S_OK);
    SetCaption(added.get(), "new");
    EXPECT_EQ(Read(added.get(), &Iqx2MenuItem::Get_Order), test.order);
    EXPECT_EQ(Shown(static_cast<QAction*>(bar.actions().at(0))->menu()), test.shown);
  }
}

TEST_F(MainMenu, GroupsAreClampedAndPlugInMenusStayBetweenTheBuiltInOnes) {
  AddBuiltInMenus();
  auto late = AddSubMenu(QStringLiteral("板块(&B)"), 5000);
  auto early = AddSubMenu(QStringLiteral("行情(&Q)"), -5000);
  auto plain = AddSubMenu(QStringLiteral("分析(&A)"), 0);
  // 5000 is clamped to 999 and -5000 to -999. The bar order is then -1000 built-in, -999, 0, 999,
  // 1000 built-in.
  EXPECT_EQ(Read(late.get(), &Iqx2MenuItem::Get_Group), 999);
  EXPECT_EQ(Read(early.get(), &Iqx2MenuItem::Get_Group), -999);
  EXPECT_EQ(Shown(&bar), (QStringList{"青霄50(&T)", "行情(&Q)", "分析(&A)", "板块(&B)", "帮助(&H)"}));
  // Get_Items keeps the order in which the entries were added.
  QStringList added;
  // Get_Items follows the order in which entries were added, not screen order. Index 5, past the
  // end, still returns S_OK but leaves the item null.
  for (int32_t i = 0; i < 5; ++i) {
    ComPtr<Iqx2MenuItem> item;
    ASSERT_EQ(menu->Get_Items(i, item.put()), S_OK);
    added << Caption(item.get());
  }
  EXPECT_EQ(added, (QStringList{"青霄50(&T)", "帮助(&H)", "板块(&B)", "行情(&Q)", "分析(&A)"}));
  ComPtr<Iqx2MenuItem> none;
  EXPECT_EQ(menu->Get_Items(5, none.put()), S_OK);
  EXPECT_FALSE(none);
}

TEST_F(MainMenu, ItemsReadAndWriteTheirBarItem) {
  auto sub = AddSubMenu(QStringLiteral("工具"), 0);
  auto item = AddItem(sub.get(), QStringLiteral("数据接收"));
  auto second = AddItem(sub.get(), QStringLiteral("检查升级"));
  // Each setter writes through to the item's QAction in the bar, and the getters below read the
  // same values back.
  ASSERT_EQ(item->Set_ImageIndex(qxui::tiDataReceive), S_OK);
  ASSERT_EQ(item->Set_Tag(4), S_OK);
  ASSERT_EQ(item->Set_Enabled(VARIANT_FALSE), S_OK);
  // BeginGroup on the second item puts a separator before it, shown as "|".
  ASSERT_EQ(second->Set_BeginGroup(VARIANT_TRUE), S_OK);
  ASSERT_EQ(item->Set_Hint(qxcom::WideString(u"接收数据").get()), S_OK);
  const QMenu* shown = static_cast<QAction*>(bar.actions().at(0))->menu();
  ASSERT_EQ(Shown(shown), (QStringList{"数据接收", "|", "检查升级"}));
  const QAction* action = shown->actions().at(0);
  EXPECT_FALSE(action->icon().isNull());
  EXPECT_FALSE(action->isEnabled());
  EXPECT_EQ(action->toolTip(), QStringLiteral("接收数据"));
  EXPECT_EQ(Read(item.get(), &Iqx2MenuItem::Get_ImageIndex), qxui::tiDataReceive);
  EXPECT_EQ(Read(item.get(), &Iqx2MenuItem::Get_Tag), 4);
  VARIANT_BOOL flag = VARIANT_TRUE;
  ASSERT_EQ(item->Get_Enabled(&flag), S_OK);
  EXPECT_EQ(flag, VARIANT_FALSE);
  ASSERT_EQ(second->Get_BeginGroup(&flag), S_OK);
  EXPECT_EQ(flag, VARIANT_TRUE);
  // An image index of -1 clears the action's icon.
  ASSERT_EQ(item->Set_ImageIndex(-1), S_OK);
  EXPECT_TRUE(action->icon().isNull());
}

TEST_F(MainMenu, TheRootHasNoLinkAndAnswersDefaults) {
  // The root's own item has no bar action behind it. Its setters return S_OK but change nothing,
  // and its getters answer an empty caption, -1 indexes and disabled.
  Iqx2MenuItem* self = root->MenuItemIntf();
  SetCaption(self, "x");
  ASSERT_EQ(self->Set_ImageIndex(3), S_OK);
  EXPECT_EQ(Caption(self), QString());
  EXPECT_EQ(Read(self, &Iqx2MenuItem::Get_ImageIndex), -1);
  EXPECT_EQ(Read(self, &Iqx2MenuItem::Get_VisibleIndex), -1);
  VARIANT_BOOL enabled = VARIANT_TRUE;
  ASSERT_EQ(self->Get_Enabled(&enabled), S_OK);
  EXPECT_EQ(enabled, VARIANT_FALSE);
}

// "abc" matches "ABC". The full-width ｘ and Ｘ differ only in case but are not treated as equal.
TEST_F(MainMenu, FindingByCaptionIgnoresTheCaseOfLatinLettersOnly) {
  auto sub = AddSubMenu(QStringLiteral("工具"), 0);
  AddItem(sub.get(), "ABC");
  AddItem(sub.get(), QStringLiteral("ｘ测试"));
  ComPtr<Iqx2MenuItem> found;
  ASSERT_EQ(sub->FindByCaption(qxcom::WideString(u"abc").get(), found.put()), S_OK);
  ASSERT_TRUE(found);
  EXPECT_EQ(Caption(found.get()), "ABC");
  ASSERT_EQ(sub->FindByCaption(qxcom::WideString(u"Ｘ测试").get(), found.put()), S_OK);
  EXPECT_FALSE(found) << "full-width letters compare exactly";
  // RemoveByCaption matches the same way, so "aBc" removes "ABC" and one item is left.
  ASSERT_EQ(sub->RemoveByCaption(qxcom::WideString(u"aBc").get()), S_OK);
  int32_t count = 0;
  ASSERT_EQ(sub->Get_Count(&count), S_OK);
  EXPECT_EQ(count, 1);
}

TEST_F(MainMenu, RemovalTakesTheEntryOutOnceNobodyHoldsIt) {
  auto sub = AddSubMenu(QStringLiteral("工具"), 0);
  const QMenu* shown = static_cast<QAction*>(bar.actions().at(0))->menu();
  ComPtr<TCountingAction> action(new TCountingAction);
  auto kept = AddItem(sub.get(), "kept", action.get());
  AddItem(sub.get(), "dropped");
  AddItem(sub.get(), "third");

  // A submenu's Iqx2SubMenuItem is not its Iqx2MenuItem: nothing is removed.
  ComPtr<Iqx2SubMenuItem> subAsSub = sub;
  // The Iqx2SubMenuItem pointer differs from the same object's Iqx2MenuItem pointer, checked at
  // 218. No entry matches it, and the bar keeps its one action.
  ASSERT_EQ(menu->RemoveItem(subAsSub.get()), S_OK);
  EXPECT_EQ(bar.actions().size(), 1);
  ComPtr<Iqx2MenuItem> subAsItem = sub.as<Iqx2MenuItem>(IID_Iqx2MenuItem);
  EXPECT_NE(static_cast<void*>(subAsItem.get()), static_cast<void*>(subAsSub.get()));

  // Index 1 is "dropped". The ComPtr AddItem returned for it was a discarded temporary, so nothing
  // holds it and its action goes at once.
  ASSERT_EQ(sub->RemoveItemAt(1), S_OK);
  EXPECT_EQ(Shown(shown), (QStringList{"kept", "third"})) << "nobody held it: gone at once";
  // An index beyond the count still returns S_OK and removes nothing.
  ASSERT_EQ(sub->RemoveItemAt(7), S_OK);
  // The count drops to 1 at once, but "kept" stays shown until kept.reset() releases the last
  // reference at 228.
  ASSERT_EQ(sub->RemoveItemByAction(action.get()), S_OK);
  EXPECT_EQ(Shown(shown), (QStringList{"kept", "third"})) << "a plug-in still holds it";
  int32_t count = 0;
  ASSERT_EQ(sub->Get_Count(&count), S_OK);
  EXPECT_EQ(count, 1);
  kept.reset();
  EXPECT_EQ(Shown(shown), QStringList{"third"});
  EXPECT_EQ(action->Clicks, 0);
}

TEST_F(MainMenu, AClickReachesTheActionWithTheItem) {
  auto sub = AddSubMenu(QStringLiteral("工具"), 0);
  ComPtr<TCountingAction> action(new TCountingAction);
  auto item = AddItem(sub.get(), "run", action.get());
  Iqx2MenuItem* clicked = nullptr;
  action->OnClick = [&](Iqx2MenuItem* Item) {
    clicked = Item;
    // item.reset() at 242 leaves the submenu as the entry's only holder. Removing it inside
    // DoClick therefore takes the action out during the trigger, yet the click is counted once.
    sub->RemoveItemByAction(action.get());  // an action may take its own entry out
  };
  item.reset();
  static_cast<QAction*>(bar.actions().at(0))->menu()->actions().at(0)->trigger();
  EXPECT_EQ(action->Clicks, 1);
  EXPECT_NE(clicked, nullptr);
  EXPECT_TRUE(static_cast<QAction*>(bar.actions().at(0))->menu()->actions().isEmpty());
}

TEST_F(MainMenu, AnEntryOutlivingItsMenuAnswersDefaults) {
  auto sub = AddSubMenu(QStringLiteral("工具"), 0);
  auto item = AddItem(sub.get(), "held");
  // Clear takes the submenu out of the bar while item still holds its entry. After sub.reset() the
  // orphaned entry answers an empty caption and accepts setters with S_OK.
  ASSERT_EQ(menu->Clear(), S_OK);
  sub.reset();
  EXPECT_EQ(Caption(item.get()), QString());
  EXPECT_EQ(item->Set_Order(3), S_OK);
  EXPECT_EQ(item->Set_Group(3), S_OK);
  EXPECT_TRUE(bar.actions().isEmpty());
}

TEST_F(MainMenu, ASubMenuOverAPlainItemIsRefused) {
  // A plain TBarItem is not a TBarSubItem. InsertSubMenu throws runtime_error with the message
  // below and adds nothing to the bar.
  TBarItem plain(&qxui::toolImages());
  try {
    root->InsertSubMenu(&plain, 0, nullptr);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Tqx2SubMenuItem 错误的构造参数");
  }
  EXPECT_TRUE(bar.actions().isEmpty());
}

}  // namespace
