// What the main-window plug-in offers besides the window: the built-in menus
// and their commands, the image list of the other plug-ins, the change of
// user, the version popup and the keyboard query on the background.
#include "platform/ui/fonts.h"
#include "plugins/shell/dlg_UpdateData.h"
#include "plugins/shell/frm_MessageBox.h"
#include "plugins/shell/frm_qxshell.h"
#include "plugins/shell/un_qxImageList.h"
#include "plugins/tools/un_QueryProcessors.h"
#include "plugins/tools/un_StockTable.h"
#include "qx2base/frames/PaintPanel.h"
#include "qx2base/frames/un_ClientFrame.h"
#include "qx2base/interfaces/vknQuery_TLB.h"
#include "qx2base/objects/un_qx2URLProcessor.h"
#include "qxPublic/un_qx2PluginMain.h"
#include "tests/fakes/screenshot_folder.h"
#include "tests/fakes/service_fakes.h"
#include "tests/fakes/tools_fakes.h"
#include "tests/plugins/shell/opened_urls.h"
#include "tests/plugins/shell/shell_host.h"
#include "tests/plugins/tools/typing_driver.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>

#include <cstdlib>
#include <memory>

namespace {

using qxcom::ComPtr;
using qxshelltest::TShellHost;

// A menu as the user reads it: captions, "—" for a separator, "*" after an
// entry with a picture.
QStringList Entries(QMenu* Menu) {
  // Separators become "—"; any other entry keeps its caption as Qt reports it, mnemonic ampersand
  // included, with "*" appended when its icon is not null, so an entry captioned 数据接收 that has a
  // picture reads "数据接收*".
  QStringList entries;
  for (QAction* action : Menu->actions())
    entries << (action->isSeparator() ? QStringLiteral("—") : action->text() + (action->icon().isNull() ? "" : "*"));
  return entries;
}

// Compares captions exactly, "&" mnemonic included, against the menu bar's top-level actions and
// returns the first match's submenu; nullptr when nothing matches.
QMenu* MenuCaptioned(Tfmqxshell& Window, const QString& Caption) {
  for (QAction* action : Window.menuBar()->actions())
    if (action->text() == Caption) return action->menu();
  return nullptr;
}

// Exact caption match, so pass the caption without the "*" that Entries adds; nullptr when no
// entry matches.
QAction* EntryCaptioned(QMenu* Menu, const QString& Caption) {
  for (QAction* action : Menu->actions())
    if (action->text() == Caption) return action;
  return nullptr;
}

// A common query tool: showing it runs the query over its processors and
// chooses the first result of the last one, as a user picking it would.
class TFakeQueryTool final : public TDispatchedObject<TFakeQueryTool, IvknQueryTool> {
 public:
  static constexpr qxcom::InterfaceEntry<TFakeQueryTool> interfaceTable[] = {
      qxcom::interfaceEntry<TFakeQueryTool, IvknQueryTool>(IID_IvknQueryTool)};
  // Kept in the order AddProcessor received them; the second AddProcessor argument is ignored and
  // a processor added twice is kept twice.
  std::vector<ComPtr<IvknQueryProcessor>> Processors;
  QStringList Listed;  // "group: caption" of every result shown
  // The query text handed to every processor's Query when the tool is shown.
  std::u16string Text;
  // Stay null and -1 until a Set_Visible finds a processor with results; each later processor with
  // results replaces the earlier choice, so the last one wins.
  ComPtr<IvknQueryProcessor> Selected;
  int32_t SelectedIndex = -1;

  HRESULT AddProcessor(IvknQueryProcessor* Processor, int32_t) override {
    Processors.emplace_back(Processor);
    return S_OK;
  }
  HRESULT RemoveProcessor(IvknQueryProcessor*) override { return E_NOTIMPL; }
  HRESULT ClearProcessors() override { return E_NOTIMPL; }
  HRESULT Get_Enabled(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT Set_Enabled(VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT Get_Visible(VARIANT_BOOL*) override { return E_NOTIMPL; }
  // The flag is ignored: every call, showing or hiding, reruns the query. For each processor it
  // queries Text, reads the group caption and lists each item as "group: caption", so a processor
  // captioned 青霄50 with the one item K线图 adds "青霄50: K线图". The found flag and the processors'
  // return codes are not checked.
  HRESULT Set_Visible(VARIANT_BOOL) override {
    Listed.clear();
    for (const auto& processor : Processors) {
      VARIANT_BOOL found = VARIANT_FALSE;
      processor->Query(qxcom::WideString(Text).get(), &found);
      qxcom::WideString group;
      processor->GetCaption(group.put());
      int32_t count = 0;
      processor->GetCount(&count);
      for (int32_t i = 0; i < count; ++i) {
        qxcom::WideString caption;
        processor->GetItemText(i, caption.put());
        Listed << QString::fromStdU16String(group.toUtf16() + u": " + caption.toUtf16());
      }
      // Only a processor with results can be chosen, and always at its first result.
      if (count > 0) {
        Selected = processor;
        SelectedIndex = 0;
      }
    }
    return S_OK;
  }
  HRESULT Get_QueryText(BSTR* Value) override {
    *Value = qxcom::WideString(Text).detach();
    return S_OK;
  }
  // Goes through Text, so a null BSTR becomes an empty query.
  HRESULT Set_QueryText(BSTR Value) override {
    Text = qxshelltest::Text(Value);
    return S_OK;
  }
  // Hands out a reference of its own, or null when no processor was chosen yet.
  HRESULT Get_SelectedProcessor(IvknQueryProcessor** Value) override {
    *Value = ComPtr<IvknQueryProcessor>(Selected).detach();
    return S_OK;
  }
  HRESULT Get_SelectedIndex(int32_t* Value) override {
    *Value = SelectedIndex;
    return S_OK;
  }
  HRESULT Get_CallBack(IvknQueryCallBack**) override { return E_NOTIMPL; }
  HRESULT Set_CallBack(IvknQueryCallBack*) override { return E_NOTIMPL; }
};

class ShellServices : public ::testing::Test {
 protected:
  // Runs once for the suite, before any window exists, so every test's windows lay out with the
  // application fonts.
  static void SetUpTestSuite() { qxui::setupApplicationFonts(*qApp); }
  // The window goes first, while the plug-in is still initialized; the remaining members then go
  // in reverse order, so the key folder is restored last.
  ~ShellServices() override {
    window.reset();
    plugin->Finalize();
  }
  // A fixed, normal-state size keeps menu positions and screenshots comparable between runs.
  std::unique_ptr<Tfmqxshell> NewWindow() {
    auto made = std::make_unique<Tfmqxshell>();
    made->resize(900, 600);
    made->show();
    made->setWindowState(Qt::WindowNoState);
    return made;
  }

  // Declared first so XDG_CONFIG_HOME already points at the temporary folder when the plug-in
  // starts, and stays so until everything else is gone.
  qxshelltest::TScopedKeyFolder keys;
  ComPtr<TShellHost> host{new TShellHost};
  // Initialized with the host before the window below is made, as member order guarantees.
  ComPtr<Iqx2Plugin2> plugin = qxshelltest::StartShellPlugin(host.get());
  std::unique_ptr<Tfmqxshell> window = NewWindow();
};

TEST_F(ShellServices, TheBuiltInMenusFollowTheirTables) {
  QMenu* program = MenuCaptioned(*window, "青霄50(&T)");
  QMenu* help = MenuCaptioned(*window, "帮助(&H)");
  ASSERT_TRUE(program && help);
  EXPECT_EQ(window->menuBar()->actions().first()->text(), "青霄50(&T)");
  EXPECT_EQ(window->menuBar()->actions().last()->text(), "帮助(&H)");
  EXPECT_EQ(Entries(program), (QStringList{"数据接收*", "检查升级*", "—", "更改用户*", "锁定帐号*", "—", "软件定位*",
                                           "—", "关闭(&C)", "退出(&X)"}));
  EXPECT_EQ(Entries(help), (QStringList{"在线帮助(&H)", "更新历史", "—", "青霄社区*", "UC教室*", "青霄财经播报*",
                                        "青霄军校*", "—", "关于(&A)..."}));
  // Pops up 20 pixels below the window's top-left; processEvents lets the menu lay itself out
  // before grab takes its picture.
  program->popup(window->mapToGlobal(QPoint(0, 20)));
  QCoreApplication::processEvents();
  program->grab().toImage().save(qxtest::screenshotFolder() + "/menu_program.png");
  help->popup(window->mapToGlobal(QPoint(0, 20)));
  QCoreApplication::processEvents();
  help->grab().toImage().save(qxtest::screenshotFolder() + "/menu_help.png");
  program->close();
  help->close();

  // Each new window reads TestButton from the host when it is made: "1" and "True" add a final 测试
  // entry to the help menu, "yes" does not. `other` is destroyed at the end of each pass.
  for (const char16_t* setting : {u"1", u"True", u"yes"}) {
    host->Values[u"TestButton"] = setting;
    auto other = NewWindow();
    const QStringList entries = Entries(MenuCaptioned(*other, "帮助(&H)"));
    EXPECT_EQ(entries.last() == "测试", std::u16string(setting) != u"yes") << entries.join(' ').toStdString();
  }
}

// Both stubs answer false, so neither a close nor a lock goes through; the test only counts that
// each command reached its handler.
TEST_F(ShellServices, MenuCommandsRunByTheirTags) {
  int closeAsked = 0;
  window->ConfirmClose = [&] {
    ++closeAsked;
    return false;
  };
  int locks = 0;
  window->LockAccount = [&](QWidget* Owner) {
    EXPECT_EQ(Owner, window.get());
    ++locks;
    return false;
  };
  QMenu* program = MenuCaptioned(*window, "青霄50(&T)");
  EntryCaptioned(program, "关闭(&C)")->trigger();
  EntryCaptioned(program, "锁定帐号")->trigger();
  EXPECT_EQ(closeAsked, 1) << "closing asks the exit confirmation";
  EXPECT_EQ(locks, 1);

  // Only https is routed to `opened`, so the help entry's file address must not arrive there:
  // exactly one address is recorded.
  TOpenedUrls opened;
  QDesktopServices::setUrlHandler("https", &opened, "open");
  host->Values[u"CommunityURL"] = u"https://community.example/";
  host->Values[u"HelpURL"] = u"file:///etc/passwd";
  QMenu* help = MenuCaptioned(*window, "帮助(&H)");
  EntryCaptioned(help, "青霄社区")->trigger();
  EntryCaptioned(help, "在线帮助(&H)")->trigger();
  // Unset before the assertions, so the handler never outlives `opened`, even when ASSERT_EQ
  // returns early.
  QDesktopServices::unsetUrlHandler("https");
  ASSERT_EQ(opened.Urls.size(), 1) << "only web addresses open";
  EXPECT_EQ(opened.Urls[0].toString(), "https://community.example/");
}

TEST_F(ShellServices, TheImageListKeepsImagesAndNamesInStep) {
  ComPtr<IqxImageList> images = window->ImageListIntf();
  const int32_t initial = images->GetImageList()->count();
  ASSERT_GT(initial, 0);
  // The initial entries carry no name=value names, so looking up "0" finds nothing.
  EXPECT_EQ(images->IndexOfName("0"), -1) << "the initial index names are no name=value entries";
  QImage red(16, 16, QImage::Format_RGB32);
  red.fill(Qt::red);
  // The lower-left colour is the transparent one: GetImage later returns alpha 0 at (0, 15) while
  // the red stays opaque.
  red.setPixel(0, 15, qRgb(0, 255, 0));  // the lower left colour is the transparent one
  // AddImage returns the new image's index: first `initial`, then initial + 1.
  EXPECT_EQ(images->AddImage(red, "x"), initial);
  EXPECT_EQ(images->AddImage(red, "X=1"), initial + 1);
  // A null image is refused with -1 and adds no name either, so the later names still line up with
  // their images.
  EXPECT_EQ(images->AddImage(QImage(), "broken=1"), -1) << "nothing inserted, no name either";
  EXPECT_EQ(images->AddImage(red, "y=2"), initial + 2);
  // A name matches the part before "=" regardless of case: "x" finds "X=1" at initial + 1 rather
  // than the bare "x" at initial, and "Y" finds "y=2".
  EXPECT_EQ(images->IndexOfName("x"), initial + 1) << "found as x=1, never as x";
  EXPECT_EQ(images->IndexOfName("Y"), initial + 2) << "the images and names stayed in step";
  EXPECT_EQ(images->IndexOfName("broken"), -1);
  QImage copy;
  ASSERT_TRUE(images->GetImage(initial + 2, copy));
  EXPECT_EQ(qAlpha(copy.pixel(0, 15)), 0);
  EXPECT_EQ(copy.pixelColor(5, 5), QColor(Qt::red));
  // One past the last image, like -1 below, is out of range.
  EXPECT_FALSE(images->GetImage(initial + 3, copy));
  EXPECT_FALSE(images->DeleteImage(initial + 3));
  EXPECT_FALSE(images->DeleteImage(-1));
  // Deleting initial + 1 shifts "y=2" down one place, to initial + 1.
  EXPECT_TRUE(images->DeleteImage(initial + 1));
  EXPECT_EQ(images->IndexOfName("y"), initial + 1);
  EXPECT_EQ(images->GetImageList(), window->ImageListIntf()->GetImageList()) << "one list for the window";
}

// The page is added and made active, then the local reference is dropped, leaving the manager's
// hold.
TEST_F(ShellServices, ChangingToAnotherUserClosesThePagesTheSameUserKeepsThem) {
  auto* page = TfrmQXBase::Create<TfrmQXBase>();
  ComPtr<IqxFrame> frame(new TqxFrameImp(page, true));
  ComPtr<IqxFrameManager> frames;
  window->Shell()->Get_FrameManager(frames.put());
  int32_t index = 0;
  frames->AddFrame(frame.get(), &index);
  frames->ActivateFrame(frame.get());
  frame.reset();

  std::u16string next = u"VKN.GUEST";
  bool loggedIn = true;
  // Stands in for the login dialog: it sets the current user's name to `next` and reports
  // `loggedIn`.
  window->ChangeUserLogin = [&](QWidget*) {
    host->User->Name = next;
    return loggedIn;
  };
  int32_t count = 0;
  // First pass: the guest logs in as the guest again, so the page stays.
  window->ChangeUser();
  frames->Get_Count(&count);
  EXPECT_EQ(count, 1) << "the same user";
  next = u"zhang";
  loggedIn = false;
  // The name changes to zhang, but the login reports a cancel, so nothing closes.
  window->ChangeUser();
  frames->Get_Count(&count);
  EXPECT_EQ(count, 1) << "the login was cancelled";
  // Resetting the name to the guest makes the next successful login a change from the guest to
  // zhang, which closes the page and puts zhang in the title.
  host->User->Name = u"VKN.GUEST";
  loggedIn = true;
  window->ChangeUser();
  frames->Get_Count(&count);
  EXPECT_EQ(count, 0) << "another user";
  EXPECT_EQ(window->windowTitle(), "青霄50 2.1.11 [111218.0] [zhang]");
}

TEST_F(ShellServices, TheVersionPopupShowsTheVersionsAndItsClickTheAboutBox) {
  // The popup shows on the window the plug-in made after the login.
  window.reset();
  // Held until the end of the test so the configuration factory stays offered, with a saved login
  // usable offline.
  const auto configs = qxshelltest::OfferSavedLogin(*host);
  host->Values[u"MainExeVersion"] = u"2.1.11.1218";
  // Polls for the modal login dialog and clicks its offline button once it is up and not logging
  // in.
  qxshelltest::AnswerLogin([](TdlgLoginEx* Login) { Login->OfflineButton()->click(); });
  ComPtr<IUnknown> shell;
  // The login dialog runs modally inside this call; the timer set above answers it.
  ASSERT_EQ(VKNQueryInterface(IID_Iqxshell, shell.put()), S_OK);
  Tfmqxshell* made = nullptr;
  // Takes the last main window among the top-level widgets.
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* candidate = dynamic_cast<Tfmqxshell*>(widget)) made = candidate;
  ASSERT_NE(made, nullptr);
  // Command 3: the version popup holds the program name and version, the build in brackets, a
  // blank line and MainExeVersion, and counts down from 5.
  made->DoCommand(3);
  const auto popups = made->HintManager().Popups();
  ASSERT_EQ(popups.size(), 1u);
  auto* popup = dynamic_cast<TfrmMessageBox*>(popups[0]);
  EXPECT_EQ(popup->MessageLabel()->text(), "青霄50 2.1.11\r\n[111218.0]\r\n\r\n2.1.11.1218");
  EXPECT_EQ(popup->Countdown(), 5);

  // Command 10 belongs to the 测试 entry and opens a window titled 测试窗口.
  made->DoCommand(10);
  QWidget* testWindow = nullptr;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->isVisible() && widget->windowTitle() == "测试窗口") testWindow = widget;
  ASSERT_NE(testWindow, nullptr) << "the 测试 entry opens the test window";
  testWindow->close();

  // Command 4 opens the data download manager; the second command 4 must find the same dialog, not
  // a new one. The test deletes it so it does not outlive the test.
  made->DoCommand(4);
  TdlgUpdateData* download = GetUpdateDataDialog(ShellCalcSite(), false);
  ASSERT_NE(download, nullptr) << "the 数据接收 entry opens the data download manager";
  EXPECT_TRUE(download->isVisible());
  made->DoCommand(4);
  EXPECT_EQ(GetUpdateDataDialog(ShellCalcSite(), false), download) << "one manager";
  delete download;
}

TEST_F(ShellServices, ACommandWordTypedOnTheBackgroundReachesTheProcessorChosen) {
  // Offered as the host's IvknQueryTool service, so the window uses this fake instead of a real
  // tool.
  ComPtr<TFakeQueryTool> tool(new TFakeQueryTool);
  host->Offer(IID_IvknQueryTool, static_cast<IvknQueryTool*>(tool.get()));
  ComPtr<Iqx2CmdLineProcessorManager> manager =
      PluginMain->QueryService<Iqx2CmdLineProcessorManager>(IID_Iqx2CmdLineProcessorManager);
  QStringList received;
  // Each processor answers one query word and appends its caption to `received` when its command
  // runs; both processors are removed at the end, while `received` still exists.
  const auto processor = [&](const char16_t* Caption, const char16_t* Word) {
    ComPtr<Tqx2URLProcessor> made(new Tqx2URLProcessor(Caption));
    made->AddQueryString(Word);
    made->OnCommand = [&received, Caption] { received << QString::fromStdU16String(Caption); };
    manager->AddProcessor(made.get());
    return made;
  };
  auto kline = processor(u"K线图", u"kline");
  auto board = processor(u"板块", u"bj");

  window->Background()->setFocus();
  QTest::keyClick(window->Background(), Qt::Key_K, Qt::NoModifier);
  // The tool opens from a posted event; sending posted events runs it before the checks.
  QCoreApplication::sendPostedEvents();  // the tool opens from the event loop
  // Exactly one processor, the window's own, joined the tool once, at the first key.
  ASSERT_EQ(tool->Processors.size(), 1u) << "the window's processor joined the tool when it was first needed";
  // Only K线图 matches "k"; the 板块 processor's word bj does not, so it lists nothing.
  EXPECT_EQ(tool->Listed, QStringList{"青霄50: K线图"});
  EXPECT_EQ(received, QStringList{"K线图"}) << "the typed text went to the processor chosen";

  // A page that takes the focus but not the keys (an empty web page): the
  // typed word reaches the tool all the same.
  auto* page = TfrmQXBase::Create<TfrmQXBase>();
  const ComPtr<IqxFrame> frame(new TqxFrameImp(page, true));
  window->AddFrame(frame.get());
  window->ActivateFrame(frame.get());
  // The page takes the focus but has no key handling, so the K must still find its way to the
  // query tool.
  page->setFocusPolicy(Qt::StrongFocus);
  page->setFocus();
  received.clear();
  QTest::keyClick(page, Qt::Key_K, Qt::NoModifier);
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(received, QStringList{"K线图"});
  // Removing the frame and both processors keeps them from outliving `received`.
  window->RemoveFrame(frame.get());
  manager->RemoveProcessor(kline.get());
  manager->RemoveProcessor(board.get());
}

// Right after the start, before the query tool was first needed: keys typed
// fast on the background, before the tool that the first opened has the
// focus, all reach that one tool; a stock chosen opens the candlestick
// window, a date the market browser on that date.
TEST_F(ShellServices, KeysTypedFastOnTheBackgroundReachOneQueryTool) {
  // Three stocks with their ids, codes, names, initials and a listing value; the ids appear again
  // in the expected candlestick calls.
  const ComPtr<tools_test::FakeStockEnum> source(new tools_test::FakeStockEnum({
      {0x02010001, u"000001", u"平安银行", u"PAYH", 20000101},
      {0x02010010, u"000010", u"美丽生态", u"MLST", 20000101},
      {0x01010001, u"600000", u"浦发银行", u"PFYH", 20000101},
  }));
  // One snapshot of the list, shared by every standard tool made below through its stock callback.
  const std::shared_ptr<const TInternalStockEnum> stocks = std::make_shared<const TInternalStockEnum>(*source);
  const ComPtr<qxpublic_test::FakeKlineFactory> kline(new qxpublic_test::FakeKlineFactory);
  const ComPtr<qxpublic_test::FakeBrowserFactory> browser(new qxpublic_test::FakeBrowserFactory);
  host->Offer(IID_Iqx2KlineFrameFactory, static_cast<Iqx2KlineFrameFactory*>(kline.get()));
  host->Offer(IID_Iqx2MarketBrowserFactory, static_cast<Iqx2MarketBrowserFactory*>(browser.get()));
  // Per case: the keys typed ("\r" for Enter), the tool captions the settling reports, and the
  // calls each factory must record.
  struct Case {
    const char* Typed;
    QStringList Closed;  // captions of the tools still open once the typing settled
    std::vector<std::string> Kline, Browser;
  };
  // "hqll" leaves one tool captioned 【hqll】; a stock code and Enter make one candlestick frame for
  // that stock's id; eight digits and Enter open the market browser on that day.
  const Case cases[] = {
      {"hqll", {"【hqll】"}, {}, {}},
      {"000001\r", {}, {"CreateFrame 99999999 " + std::to_string(0x02010001)}, {}},
      {"20240105\r", {}, {}, {"CreateFrame 20240105"}},
  };
  // Every case runs twice: one key per turn of the event loop, then all keys in one burst.
  for (const bool burst : {false, true}) {
    for (const Case& c : cases) {
      const std::string name =
          QString(c.Typed).replace("\r", "⏎").toStdString() + (burst ? " (burst)" : " (one key a turn)");
      // A new start: the tool is made when the first key needs it.
      window.reset();
      // A new window for each case, so the query tool is made afresh by the first key.
      window = NewWindow();
      // A fresh standard tool whose current day is fixed, so typed dates are read the same way on
      // every run.
      const ComPtr<Tqx2StandardQueryTool> standard(
          new Tqx2StandardQueryTool([stocks] { return stocks; }, [] { return QDate(2024, 5, 20); }));
      // Withdrawing first leaves just this one standard tool offered.
      host->Withdraw(IID_Iqx2StandardQueryTool);
      host->Offer(IID_Iqx2StandardQueryTool, static_cast<Iqx2StandardQueryTool*>(standard.get()));
      // Cleared so each case sees only its own calls.
      kline->Calls.clear();
      browser->Calls.clear();
      window->Background()->setFocus();
      query_test::TTypingSettles typing;
      // Types into the window's native handle; `burst` picks one key per turn or all at once.
      query_test::TypeInto(window->windowHandle(), c.Typed, burst);
      // Run must report that the typing settled before the outcome is compared.
      ASSERT_TRUE(typing.Run()) << name;
      EXPECT_EQ(typing.Closed.join(" ").toStdString(), c.Closed.join(" ").toStdString()) << name;
      EXPECT_EQ(kline->Calls, c.Kline) << name;
      EXPECT_EQ(browser->Calls, c.Browser) << name;
    }
  }
}

}  // namespace
