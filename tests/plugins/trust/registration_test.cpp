// The fund plug-in's sub-menu in a real main-menu root and its command
// words and numbers, each opening its own view, with the host's services
// faked and no fund data.
#include "platform/ui/image_list.h"
#include "plugins/shell/un_qxshellBarLinks.h"
#include "plugins/shell/un_qxshelldxBar.h"
#include "plugins/trust/un_FundMain.h"
#include "qx2base/frames/frm_QXBase.h"
#include "tests/fakes/fake_cmdline_manager.h"
#include "tests/plugins/shell/menu_shell.h"
#include "tests/qxPublic/plugin_fixture.h"

#include <QApplication>
#include <QMenuBar>

namespace {

using qxtest::MenuShell;

// Reads a menu item's caption into a WideString and copies it out as UTF-16 so it can be compared
// with literals.
std::u16string captionOf(Iqx2MenuItem& Item) {
  qxcom::WideString caption;
  qxcom::check(Item.Get_Caption(caption.put()));
  return std::u16string(caption.view());
}

// Does the same for a frame; used on the pages the frame manager received.
std::u16string captionOf(IqxFrame& Frame) {
  qxcom::WideString caption;
  qxcom::check(Frame.Get_Caption(caption.put()));
  return std::u16string(caption.view());
}

// The pages go as the main window lets them go.
void closePages(FakeFrameManager& Manager) {
  for (const auto& frame : Manager.Added) {
    intptr_t control = 0;
    frame->Get_DControl(&control);
    if (auto* page = dynamic_cast<TfrmQXBase*>(reinterpret_cast<QWidget*>(control))) page->BeforeDestruction();
  }
  Manager.Added.clear();
  Manager.Activated.clear();
  Manager.Updated.clear();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  for (QWidget* widget : QApplication::allWidgets()) EXPECT_FALSE(dynamic_cast<TfrmQXBase*>(widget)) << "a page stayed";
}

class FundRegistration : public qxpublic_test::PluginTest {};

TEST_F(FundRegistration, TheSubMenuHoldsBothViewsAndEachClickOpensANewPage) {
  // The shell is offered before initialisation, so the plug-in finds it when the main form is
  // reported created. Exactly one ready level must be recorded.
  qxcom::ComPtr<MenuShell> shell{new MenuShell};
  offer<Iqxshell>(IID_Iqxshell, shell);
  const auto plugin = initialized();
  qxtrustMainFormCreated();
  EXPECT_EQ(shell->ReadyLevels, std::vector<int32_t>{206});

  qxcom::ComPtr<Iqx2MenuItem> found;
  // The sub-menu is looked up by caption in the shell's real root, and it sits at order 3.
  ASSERT_EQ(shell->Root->FindByCaption(qxcom::WideString(u"基金看板").get(), found.put()), S_OK);
  ASSERT_TRUE(found);
  int32_t order = 0;
  qxcom::check(found->Get_Order(&order));
  EXPECT_EQ(order, 3);
  const auto menu = found.as<Iqx2SubMenuItem>(IID_Iqx2SubMenuItem);
  ASSERT_TRUE(menu);
  int32_t count = 0;
  qxcom::check(menu->Get_Count(&count));
  ASSERT_EQ(count, 2);
  std::vector<std::pair<std::u16string, int32_t>> items;
  for (int32_t i = 0; i < count; ++i) {
    qxcom::ComPtr<Iqx2MenuItem> item;
    qxcom::check(menu->Get_Items(i, item.put()));
    int32_t image = 0;
    qxcom::check(item->Get_ImageIndex(&image));
    items.emplace_back(captionOf(*item), image);
  }
  // The quarterly view comes first, with image 27. For the net-value item only the caption is
  // checked.
  EXPECT_EQ(items[0], std::make_pair(std::u16string(u"基金季报(&F)"), 27));
  EXPECT_EQ(items[1].first, u"基金净值(&N)");

  qxcom::ComPtr<Iqx2MenuItem> board;
  qxcom::check(menu->Get_Items(1, board.put()));
  qxcom::ComPtr<Iqx2MenuAction> action;
  qxcom::check(board->Get_Action(action.put()));
  // Two clicks on the same item must yield two pages, so the action opens a new board each time
  // rather than reusing the first.
  qxcom::check(action->DoClick(board.get()));
  qxcom::check(action->DoClick(board.get()));
  ASSERT_EQ(shell->Manager->Added.size(), 2u) << "two boards";
  EXPECT_EQ(captionOf(*shell->Manager->Added[1]), u"基金净值");
  closePages(*shell->Manager);
}

// Only the command manager is offered before initialisation. The shell is offered afterwards, so
// pages opened by commands land in this shell's frame manager.
TEST_F(FundRegistration, WordsAndNumbersOpenTheirViews) {
  qxcom::ComPtr<qxfake::TFakeCmdLineManager> commands{new qxfake::TFakeCmdLineManager};
  offer<Iqx2CmdLineProcessorManager>(IID_Iqx2CmdLineProcessorManager, commands);
  const auto plugin = initialized();
  qxtrustMainFormCreated();  // no main window: no menu
  qxcom::ComPtr<FakeShell> shell{new FakeShell};
  offer<Iqxshell>(IID_Iqxshell, shell);

  const struct {
    const char16_t* Text;
    const char16_t* Opens;  // the caption of the page, none when not handled
  } cases[] = {
      {u"5", u"基金净值"},
      {u"4", u"基金季报"},  // "4" reaches the net-value words first
      {u"jjjz", u"基金净值"},
      {u"FundsNetValue", u"基金净值"},
      {u"基金净值", u"基金净值"},
      {u"jjjb", u"基金季报"},
      {u"FundsStock", u"基金季报"},
      {u"基金季报", u"基金季报"},
      {u"6", nullptr},
      {u"基本", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(qxcom::utf16ToUtf8(c.Text));
    // The page count is taken before each command. An unhandled command must add no page, and a
    // handled one must add exactly one with the expected caption.
    const std::size_t before = shell->Manager->Added.size();
    commands->ProcessCmdLine(qxcom::WideString(c.Text).get());
    if (!c.Opens) {
      EXPECT_EQ(shell->Manager->Added.size(), before);
      continue;
    }
    ASSERT_EQ(shell->Manager->Added.size(), before + 1);
    EXPECT_EQ(captionOf(*shell->Manager->Added.back()), c.Opens);
  }
  closePages(*shell->Manager);
}

}  // namespace
