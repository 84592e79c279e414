// The main window over real frames: pages and their order, the navigation
// buttons, the page menu, caption and readiness, the message hook, the start
// command line, and the background as a user sees it.
#include "platform/ui/dialogs.h"
#include "platform/ui/fonts.h"
#include "platform/ui/image_list.h"
#include "platform/ui/messages.h"
#include "plugins/shell/dlg_BeforeClose.h"
#include "plugins/shell/dlg_CheckQXUpdate.h"
#include "plugins/shell/dlg_Test.h"
#include "plugins/shell/dlg_UpdateData.h"
#include "plugins/shell/frm_qxshell.h"
#include "plugins/shell/un_FrameButton.h"
#include "plugins/shell/un_qx2CmdLineProcessorManager.h"
#include "qx2base/frames/PaintPanel.h"
#include "qx2base/frames/un_ClientFrame.h"
#include "qx2base/objects/un_qx2URLProcessor.h"
#include "qxPublic/un_qx2PluginMain.h"
#include "tests/fakes/hang_guard.h"
#include "tests/fakes/message_box_watcher.h"
#include "tests/fakes/owner_goes.h"
#include "tests/fakes/screenshot_folder.h"
#include "tests/plugins/shell/opened_urls.h"
#include "tests/plugins/shell/shell_host.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QSessionManager>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QWindow>

#include <cstddef>
#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>

namespace {

using qxcom::ComPtr;
using qxshelltest::TShellHost;

constexpr uint32_t WM_KEYDOWN = 0x0100, WM_KEYUP = 0x0101, WM_RBUTTONUP = 0x0205, WM_MOUSEWHEEL = 0x020A;

// What the pages of a test went through, kept beyond the pages' lives.
struct TPageLog {
  QStringList Events;
};

class TfrmTestPage final : public TfrmQXBase {
 public:
  TfrmTestPage(QString Caption, std::shared_ptr<TPageLog> Log) : Log(std::move(Log)) { FrameCaption = Caption; }
  ~TfrmTestPage() override { Log->Events << "free " + FrameCaption; }

  bool DoInitialize(Iqxshell*) override {
    Log->Events << "init " + FrameCaption;
    return true;
  }
  bool QueryClose(Iqxshell*) override {
    Log->Events << "close " + FrameCaption;
    if (const std::function<void()> during = std::exchange(WhileClosing, {})) {
      bool done = false;
      QTimer::singleShot(0, this, [&] {
        during();
        done = true;
      });
      qxui::waitWhilePumping([&] { return done; });
    }
    return true;
  }
  void DoAfterShow() override { Log->Events << "show " + FrameCaption; }
  void DoBeforeHide() override { Log->Events << "hide " + FrameCaption; }
  QString Get_Title() override { return FrameCaption + QStringLiteral("的标题"); }
  int32_t Get_ImageIndex() override { return FrameImageIndex; }
  void SetCaption(const QString& Caption, int32_t Image) {
    FrameCaption = Caption;
    FrameImageIndex = Image;
  }
  // What the user does while the page's close waits with the events flowing
  // (its load still ending).
  std::function<void()> WhileClosing;

 private:
  std::shared_ptr<TPageLog> Log;
};

// A page whose frame fails to close: the page goes all the same.
class TFailingFrame final : public TDispatchedObject<TFailingFrame, IqxFrame> {
 public:
  static constexpr qxcom::InterfaceEntry<TFailingFrame> interfaceTable[] = {
      qxcom::interfaceEntry<TFailingFrame, IqxFrame>(IID_IqxFrame)};
  QWidget Control;
  HRESULT DoAfterShow() override { return S_OK; }
  HRESULT DoBeforeHide() override { return S_OK; }
  HRESULT DoInitialize() override { return S_OK; }
  HRESULT QueryClose(VARIANT_BOOL, VARIANT_BOOL*) override {
    return safeCall([] { throw std::runtime_error("还有未保存的数据"); });
  }
  HRESULT Get_Title(BSTR* Result) override {
    *Result = qxcom::WideString(u"坏页面").detach();
    return S_OK;
  }
  HRESULT Get_Caption(BSTR* Result) override { return Get_Title(Result); }
  HRESULT Get_ImageIndex(int32_t* Result) override {
    *Result = -1;
    return S_OK;
  }
  HRESULT Get_DControl(intptr_t* Result) override {
    *Result = reinterpret_cast<intptr_t>(&Control);
    return S_OK;
  }
};

// Records the picker calls of the message hook.
class TRecordingPicker final : public TPagePicker {
 public:
  explicit TRecordingPicker(QStringList* Calls) : Calls(Calls) {}
  void Show(bool Forward) override {
    *Calls << (Forward ? "show forward" : "show backward");
    Shown = true;
  }
  void Close(bool Activate) override {
    if (Shown) *Calls << (Activate ? "close activate" : "close");
    Shown = false;
  }
  bool IsShown() const override { return Shown; }
  bool Shown = false;

 private:
  QStringList* Calls;
};

class MainWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { qxui::setupApplicationFonts(*qApp); }

  ~MainWindow() override {
    window.reset();
    plugin->Finalize();
  }

  qxshelltest::TScopedKeyFolder keys;
  ComPtr<TShellHost> host{new TShellHost};
  ComPtr<Iqx2Plugin2> plugin = qxshelltest::StartShellPlugin(host.get());
  std::unique_ptr<Tfmqxshell> window = std::make_unique<Tfmqxshell>();
  ComPtr<Iqxshell> shell = window->Shell();
  ComPtr<IqxFrameManager> frames = Manager();
  std::shared_ptr<TPageLog> pages = std::make_shared<TPageLog>();

  ComPtr<IqxFrameManager> Manager() {
    ComPtr<IqxFrameManager> manager;
    EXPECT_EQ(shell->Get_FrameManager(manager.put()), S_OK);
    return manager;
  }
  ComPtr<IqxFrame> Page(const QString& Caption, int32_t Image = -1) {
    auto* control = TfrmQXBase::Create<TfrmTestPage>(Caption, pages);
    control->SetCaption(Caption, Image);
    ComPtr<IqxFrame> frame(new TqxFrameImp(control, true));
    int32_t index = -2;
    EXPECT_EQ(frames->AddFrame(frame.get(), &index), S_OK);
    return frame;
  }
  QString Title(int32_t Index) {
    ComPtr<IqxFrame> frame;
    EXPECT_EQ(frames->Get_Frames(Index, frame.put()), S_OK);
    if (!frame) return QStringLiteral("(none)");
    qxcom::WideString title;
    EXPECT_EQ(frame->Get_Title(title.put()), S_OK);
    return QString::fromStdU16String(title.toUtf16());
  }
  QStringList Order() {
    QStringList titles;
    int32_t count = 0;
    EXPECT_EQ(frames->Get_Count(&count), S_OK);
    for (int32_t i = 0; i < count; ++i) titles << Title(i).chopped(3);
    return titles;
  }
  QString Active() {
    ComPtr<IqxFrame> frame;
    EXPECT_EQ(frames->Get_ActiveFrame(frame.put()), S_OK);
    if (!frame) return QStringLiteral("(background)");
    qxcom::WideString caption;
    EXPECT_EQ(frame->Get_Caption(caption.put()), S_OK);
    return QString::fromStdU16String(caption.toUtf16());
  }
  QList<TdxBarFrameButton*> Buttons() {
    QList<TdxBarFrameButton*> buttons;
    for (QAction* action : window->NavigationBar()->actions())
      if (auto* button = dynamic_cast<TdxBarFrameButton*>(window->NavigationBar()->widgetForAction(action)))
        buttons << button;
    return buttons;
  }
  static QString VersionCaption() { return QStringLiteral("青霄50 2.1.11 [111218.0] [VKN.GUEST]"); }
};

TEST_F(MainWindow, CaptionAndReadinessLevel) {
  EXPECT_EQ(window->windowTitle(), VersionCaption());
  EXPECT_EQ(Tfmqxshell::GetVersionText("\r\n"), QStringLiteral("青霄50 2.1.11\r\n[111218.0]"));
  struct Step {
    int32_t reported;
    int32_t level;
  } steps[] = {{300, 1}, {208, 1}, {305, 5}, {303, 5}, {604, 5}, {112, 5}};
  for (const Step& step : steps) {
    ASSERT_EQ(shell->SetReadyLevel(step.reported), S_OK);
    int32_t level = 0;
    ASSERT_EQ(shell->Get_ReadyLevel(&level), S_OK);
    EXPECT_EQ(level, step.level) << "after " << step.reported;
  }
  Tfmqxshell fresh;
  fresh.SetReadyLevel(303);
  fresh.SetReadyLevel(604);
  EXPECT_EQ(fresh.ReadyLevel(), 4u);
  // Levels compare unsigned: a negative report is a very large number.
  fresh.SetReadyLevel(static_cast<uint32_t>(-1));
  EXPECT_EQ(fresh.ReadyLevel(), 4294967295u % 300);
}

// When a page drawn through OpenGL (a web page) joins the shown window, Qt
// makes its native window anew, and the new one starts in the normal state
// (offscreen windows cannot draw through OpenGL: the new native window is
// played here by its state and the event that announces it).
TEST_F(MainWindow, TheWindowStaysMaximisedWhenItsNativeWindowIsMadeAnew) {
  window->showMaximized();
  window->windowHandle()->setWindowStates(Qt::WindowNoState);
  QEvent madeAnew(QEvent::WinIdChange);
  QCoreApplication::sendEvent(window.get(), &madeAnew);
  QCoreApplication::processEvents();
  EXPECT_EQ(window->windowHandle()->windowStates(), Qt::WindowMaximized);
  EXPECT_TRUE(window->isMaximized());
}

TEST_F(MainWindow, PagesKeepTheMostRecentlyActivatedOrder) {
  int32_t index = 7;
  ASSERT_EQ(frames->AddFrame(nullptr, &index), S_OK);
  EXPECT_EQ(index, -1);
  auto a = Page("A"), b = Page("B"), c = Page("C");
  EXPECT_EQ(Order(), (QStringList{"A", "B", "C"}));
  EXPECT_EQ(Active(), "(background)");
  EXPECT_EQ(pages->Events, (QStringList{"init A", "init B", "init C"}));
  ASSERT_EQ(frames->ActivateFrame(a.get()), S_OK);
  ASSERT_EQ(frames->ActivateFrame(c.get()), S_OK);
  EXPECT_EQ(Order(), (QStringList{"C", "A", "B"}));
  EXPECT_EQ(Title(3), "(none)");
  EXPECT_EQ(Active(), "C");
  EXPECT_EQ(window->windowTitle(), VersionCaption() + QStringLiteral(" -- [C的标题]"));
  // One button per page, only the active one down.
  ASSERT_EQ(Buttons().size(), 3);
  EXPECT_EQ(Buttons()[0]->text(), "A");
  EXPECT_FALSE(Buttons()[0]->isChecked());
  EXPECT_TRUE(Buttons()[2]->isChecked());

  // Closing the active page activates the last page of the order.
  window->CloseActivePage();
  EXPECT_EQ(Active(), "B");
  EXPECT_EQ(Order(), (QStringList{"B", "A"}));
  EXPECT_TRUE(host->LogLines->Lines.contains(QStringLiteral("激活上一个页面：B的标题")));
  EXPECT_EQ(host->LogLines->Lines.first(), QStringLiteral("用户选择关闭当前页面：C的标题"));
  EXPECT_EQ(host->LogLines->Lines.last(), QStringLiteral("关闭页面成功完成"));
  EXPECT_TRUE(pages->Events.contains("close C"));
  EXPECT_EQ(Buttons().size(), 2);
}

TEST_F(MainWindow, ClosingTheLastPageShowsTheBackground) {
  window->show();
  auto only = Page(QStringLiteral("行情浏览"));
  ASSERT_EQ(frames->ActivateFrame(only.get()), S_OK);
  auto* control = reinterpret_cast<QWidget*>([&] {
    intptr_t value = 0;
    only->Get_DControl(&value);
    return value;
  }());
  EXPECT_EQ(control->parentWidget()->childAt(10, 10), control) << "the active page lies on top";
  ASSERT_EQ(frames->RemoveFrame(only.get()), S_OK);
  EXPECT_EQ(Active(), "(background)");
  EXPECT_EQ(window->focusWidget(), window->Background());
  EXPECT_EQ(window->windowTitle(), VersionCaption());
  EXPECT_TRUE(Buttons().isEmpty());
  EXPECT_EQ(control->parentWidget(), nullptr) << "detached from the window";
  only.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(pages->Events.contains(QStringLiteral("free 行情浏览")));
}

TEST_F(MainWindow, PageButtonsActivateShowTheBackgroundAndClose) {
  window->show();
  auto a = Page("A", 26), b = Page("B");
  ASSERT_EQ(Buttons().size(), 2);
  EXPECT_FALSE(Buttons()[0]->icon().isNull());
  EXPECT_TRUE(Buttons()[1]->icon().isNull());
  QTest::mouseClick(Buttons()[1], Qt::LeftButton);
  EXPECT_EQ(Active(), "B");
  QTest::mouseClick(Buttons()[1], Qt::LeftButton);
  EXPECT_EQ(Active(), "(background)") << "raising the active page's button shows the background";
  EXPECT_FALSE(Buttons()[1]->isChecked());
  QTest::mouseClick(Buttons()[1], Qt::LeftButton);
  EXPECT_EQ(Active(), "B");
  QTest::mouseClick(Buttons()[0], Qt::LeftButton);
  EXPECT_EQ(Active(), "A");
  EXPECT_FALSE(Buttons()[1]->isChecked());
  QTest::mouseDClick(Buttons()[0], Qt::LeftButton);
  EXPECT_EQ(Order(), QStringList{"B"});
  EXPECT_EQ(Active(), "B");
  EXPECT_TRUE(pages->Events.contains("close A"));
}

TEST_F(MainWindow, PageMenuClosesOneOtherOrAllPagesAndTogglesTheBackground) {
  auto a = Page("A"), b = Page("B"), c = Page("C");
  window->ActivateFrame(b.get());
  window->ActivateFrame(a.get());
  // Opened from the close button: acts on the active page.
  emit window->PageMenu()->aboutToShow();
  EXPECT_EQ(window->PopupCloseButton()->text(), QStringLiteral("关闭 A"));
  window->PopupCloseButton()->trigger();
  EXPECT_EQ(Order(), (QStringList{"C", "B"}));
  EXPECT_EQ(Active(), "C");

  // Opened over a page button: acts on that page.
  window->PopupPageMenu(window->PageAt(1), QPoint(0, 0));
  EXPECT_EQ(window->PopupCloseButton()->text(), QStringLiteral("关闭 B"));
  window->PopupCloseButton()->trigger();
  window->PageMenu()->close();
  EXPECT_EQ(Order(), QStringList{"C"});

  auto d = Page("D"), e = Page("E");
  window->ActivateFrame(nullptr);
  EXPECT_EQ(Order(), (QStringList{"C", "D", "E"}));
  window->CloseOtherPages();
  EXPECT_EQ(Order(), QStringList{"C"}) << "the most recently active page stays";
  window->ToggleBackground();
  EXPECT_EQ(Active(), "C");
  window->ToggleBackground();
  EXPECT_EQ(Active(), "(background)");
  window->ActivateFrame(c.get());
  window->CloseAllPages();
  EXPECT_TRUE(Order().isEmpty());
  EXPECT_EQ(Active(), "(background)");
}

// The right click on a page's button that asks for its menu.
void RightClick(TdxBarFrameButton& Button) {
  QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(2, 2), Button.mapToGlobal(QPoint(2, 2)));
  QCoreApplication::sendEvent(&Button, &menu);
}

// The close chosen in the page menu: the menu hides, then its command runs.
void ChooseCloseInThePageMenu(Tfmqxshell& Window) {
  Window.PageMenu()->hide();
  Window.PopupCloseButton()->trigger();
}

// What the user does while page B closes (and once it has gone), and the
// pages left after it.
struct TWhileAPageCloses {
  const char* Name;
  std::function<void(Tfmqxshell& Window, IqxFrameManager& Frames, IqxFrame* Closing, TdxBarFrameButton& Button)> Act;
  QString Active;
  QStringList Order;
  std::function<void(Tfmqxshell& Window)> AfterItWent = {};
  bool ClosedFromItsMenu = false;  // else its frame is removed
};

void PrintTo(const TWhileAPageCloses& Case, std::ostream* Out) { *Out << Case.Name; }

class PageClosing : public MainWindow, public ::testing::WithParamInterface<TWhileAPageCloses> {};

// A page whose close waits with the events flowing meets what the user does
// meanwhile (and once it has gone): it is neither shown nor closed again nor
// reached once freed, it goes once, and the window is left on a page that
// stays (or the background), its button the one down and its title in the
// caption.
TEST_P(PageClosing, ThePageGoingIsNeitherShownNorClosedAgain) {
  window->show();
  auto a = Page("A"), b = Page("B"), c = Page("C");
  ASSERT_EQ(frames->ActivateFrame(c.get()), S_OK);
  ASSERT_EQ(Order(), (QStringList{"C", "A", "B"}));
  intptr_t control = 0;
  ASSERT_EQ(b->Get_DControl(&control), S_OK);
  TdxBarFrameButton* button = Buttons()[1];
  static_cast<TfrmTestPage*>(reinterpret_cast<QWidget*>(control))->WhileClosing = [&] {
    GetParam().Act(*window, *frames, b.get(), *button);
  };

  if (GetParam().ClosedFromItsMenu) {
    RightClick(*button);
    ChooseCloseInThePageMenu(*window);
  } else {
    ASSERT_EQ(frames->RemoveFrame(b.get()), S_OK);
  }
  if (GetParam().AfterItWent) GetParam().AfterItWent(*window);
  EXPECT_EQ(pages->Events.count("close B"), 1);
  EXPECT_EQ(Active(), GetParam().Active);
  EXPECT_EQ(Order(), GetParam().Order);
  ASSERT_EQ(Buttons().size(), GetParam().Order.size());
  for (TdxBarFrameButton* left : Buttons())
    EXPECT_EQ(left->isChecked(), left->text() == GetParam().Active) << left->text().toStdString();
  EXPECT_EQ(window->windowTitle(), GetParam().Active == "(background)"
                                       ? VersionCaption()
                                       : VersionCaption() + " -- [" + GetParam().Active + "的标题]");
}

INSTANTIATE_TEST_SUITE_P(
    MainWindow, PageClosing,
    ::testing::Values(TWhileAPageCloses{"ItsButtonClicked",
                                        [](Tfmqxshell&, IqxFrameManager&, IqxFrame*, TdxBarFrameButton& Button) {
                                          QTest::mouseClick(&Button, Qt::LeftButton);
                                        },
                                        "C",
                                        {"C", "A"}},
                      TWhileAPageCloses{"ItsButtonDoubleClicked",
                                        [](Tfmqxshell&, IqxFrameManager&, IqxFrame*, TdxBarFrameButton& Button) {
                                          QTest::mouseDClick(&Button, Qt::LeftButton);
                                        },
                                        "C",
                                        {"C", "A"}},
                      TWhileAPageCloses{"ItsFrameActivated",
                                        [](Tfmqxshell&, IqxFrameManager& Frames, IqxFrame* Closing,
                                           TdxBarFrameButton&) { ASSERT_EQ(Frames.ActivateFrame(Closing), S_OK); },
                                        "C",
                                        {"C", "A"}},
                      TWhileAPageCloses{"ItsFrameRemovedAgain",
                                        [](Tfmqxshell&, IqxFrameManager& Frames, IqxFrame* Closing,
                                           TdxBarFrameButton&) { ASSERT_EQ(Frames.RemoveFrame(Closing), S_OK); },
                                        "C",
                                        {"C", "A"}},
                      // The page picked next is the one going: the background.
                      TWhileAPageCloses{"TheActivePageClosed",
                                        [](Tfmqxshell& Window, IqxFrameManager&, IqxFrame*, TdxBarFrameButton&) {
                                          Window.CloseActivePage();
                                        },
                                        "(background)",
                                        {"A"}},
                      TWhileAPageCloses{"TheOtherPagesClosed",
                                        [](Tfmqxshell& Window, IqxFrameManager&, IqxFrame*, TdxBarFrameButton&) {
                                          Window.CloseOtherPages();
                                        },
                                        "C",
                                        {"C"}},
                      TWhileAPageCloses{"AllPagesClosed",
                                        [](Tfmqxshell& Window, IqxFrameManager&, IqxFrame*, TdxBarFrameButton&) {
                                          Window.CloseAllPages();
                                        },
                                        "(background)",
                                        {}},
                      // Its button asks for no menu, whose close would reach the page freed.
                      TWhileAPageCloses{"ItsMenuChosenOnceItWent",
                                        [](Tfmqxshell&, IqxFrameManager&, IqxFrame*, TdxBarFrameButton& Button) {
                                          RightClick(Button);
                                        },
                                        "C",
                                        {"C", "A"},
                                        ChooseCloseInThePageMenu},
                      // Closed from its own menu: the menu of C asked meanwhile closes C.
                      TWhileAPageCloses{"AnotherPagesMenuChosenOnceItWent",
                                        [](Tfmqxshell& Window, IqxFrameManager&, IqxFrame*, TdxBarFrameButton&) {
                                          RightClick(*Window.PageAt(0)->Button);
                                        },
                                        "A",
                                        {"A"},
                                        ChooseCloseInThePageMenu,
                                        true}),
    [](const ::testing::TestParamInfo<TWhileAPageCloses>& Info) { return std::string(Info.param.Name); });

// A page that goes while the mouse is down on its button (its frame closed
// from elsewhere): the button stays until its events are handled, and what
// the mouse then does on it reaches no page.
TEST_F(MainWindow, APageGoneUnderItsPressedButtonIsNotReachedThroughIt) {
  window->show();
  auto a = Page("A"), b = Page("B");
  ASSERT_EQ(frames->ActivateFrame(a.get()), S_OK);
  const QPointer<TdxBarFrameButton> button = Buttons()[1];
  const struct {
    const char* name;
    std::function<void(TdxBarFrameButton&)> act;
  } actions[] = {
      {"release", [](TdxBarFrameButton& Button) { QTest::mouseRelease(&Button, Qt::LeftButton); }},
      {"double click", [](TdxBarFrameButton& Button) { QTest::mouseDClick(&Button, Qt::LeftButton); }},
      {"menu", RightClick},
  };
  QTest::mousePress(button, Qt::LeftButton);
  ASSERT_EQ(frames->RemoveFrame(b.get()), S_OK);
  ASSERT_TRUE(button);  // freed once its events have been handled
  for (const auto& action : actions) {
    SCOPED_TRACE(action.name);
    action.act(*button);
    EXPECT_EQ(Active(), "A");
    EXPECT_EQ(Order(), QStringList{"A"});
  }
  EXPECT_EQ(pages->Events.count("close B"), 1);
}

TEST_F(MainWindow, AFrameFailingToCloseIsLoggedAndItsPageGoesAllTheSame) {
  ComPtr<TFailingFrame> failing(new TFailingFrame);
  int32_t index = -1;
  ASSERT_EQ(frames->AddFrame(failing.get(), &index), S_OK);
  EXPECT_EQ(index, 0);
  ASSERT_EQ(frames->RemoveFrame(failing.get()), S_OK);
  EXPECT_EQ(window->PageCount(), 0);
  EXPECT_TRUE(Buttons().isEmpty());
  EXPECT_EQ(failing->Control.parentWidget(), nullptr);
  EXPECT_EQ(host->LogLines->Lines, QStringList{QStringLiteral("删除子窗口（坏页面）时出错：还有未保存的数据")});
}

TEST_F(MainWindow, UpdateFrameRereadsCaptionAndImage) {
  auto a = Page("A");
  window->ActivateFrame(a.get());
  intptr_t value = 0;
  ASSERT_EQ(a->Get_DControl(&value), S_OK);
  static_cast<TfrmTestPage*>(reinterpret_cast<QWidget*>(value))->SetCaption(QStringLiteral("图线分析"), 26);
  ASSERT_EQ(frames->UpdateFrame(a.get()), S_OK);
  EXPECT_EQ(Buttons()[0]->text(), QStringLiteral("图线分析"));
  EXPECT_FALSE(Buttons()[0]->icon().isNull());
  EXPECT_EQ(window->windowTitle(), VersionCaption() + QStringLiteral(" -- [图线分析的标题]"));
}

TEST_F(MainWindow, MessageHookRules) {
  ASSERT_EQ(host->Hooks.size(), 1u) << "registered at creation";
  QStringList calls;
  window->SetPagePicker(std::make_unique<TRecordingPicker>(&calls));
  window->show();
  auto a = Page("A");
  window->ActivateFrame(a.get());

  auto dispatch = [&](uint32_t message, int32_t wParam, Qt::KeyboardModifiers modifiers, bool* handled = nullptr) {
    const Tqx2AppMessage record =
        qxshelltest::DispatchWithModifiers(*host, window.get(), message, wParam, modifiers, handled);
    EXPECT_EQ(QGuiApplication::keyboardModifiers(), modifiers);
    return record;
  };
  bool handled = true;
  dispatch(WM_KEYDOWN, 0x09, Qt::ControlModifier, &handled);
  EXPECT_FALSE(handled) << "Ctrl+Tab with one page";
  EXPECT_TRUE(calls.isEmpty());

  auto b = Page("B"), c = Page("C");
  auto record = dispatch(WM_KEYDOWN, 0x09, Qt::ControlModifier, &handled);
  EXPECT_TRUE(handled);
  EXPECT_EQ(record.WParam, 0) << "the key is cleared";
  dispatch(WM_KEYDOWN, 0x09, Qt::NoModifier, &handled);
  EXPECT_FALSE(handled) << "Tab without Ctrl";
  dispatch(WM_KEYUP, 0x11, Qt::NoModifier, &handled);
  EXPECT_TRUE(handled);
  dispatch(WM_KEYDOWN, 0x09, Qt::ControlModifier | Qt::ShiftModifier, &handled);
  dispatch(WM_RBUTTONUP, 0x02, Qt::NoModifier, &handled);
  EXPECT_TRUE(handled);
  dispatch(WM_MOUSEWHEEL, static_cast<int32_t>(0xFF880002u), Qt::NoModifier, &handled);  // towards the user
  EXPECT_TRUE(handled);
  dispatch(WM_MOUSEWHEEL, static_cast<int32_t>(0x00780000u), Qt::NoModifier, &handled);  // no right button
  EXPECT_FALSE(handled);
  dispatch(WM_RBUTTONUP, 0x00, Qt::NoModifier, &handled);
  EXPECT_TRUE(handled);
  dispatch(WM_RBUTTONUP, 0x00, Qt::NoModifier, &handled);
  EXPECT_FALSE(handled) << "no picker shown";
  EXPECT_EQ(calls, (QStringList{"show forward", "close activate", "show backward", "close activate", "show forward",
                                "close activate"}));

  dispatch(WM_KEYDOWN, 0x73, Qt::ControlModifier, &handled);
  EXPECT_TRUE(handled);
  EXPECT_EQ(Order(), (QStringList{"C", "B"})) << "Ctrl+F4 closed A";
  EXPECT_EQ(Active(), "C");
  dispatch(WM_KEYDOWN, 0x73, Qt::NoModifier, &handled);
  EXPECT_FALSE(handled);

  window.reset();
  EXPECT_TRUE(host->Hooks.empty()) << "removed at destruction";
}

// Confirmed, the window hides and the program ends (the window goes after
// the application's loop); it is not asked again.
TEST_F(MainWindow, ClosingAsksTheConfirmationFirstAndOnce) {
  window->show();
  bool answer = false;
  int asked = 0;
  window->ConfirmClose = [&] {
    ++asked;
    return answer;
  };
  window->close();
  EXPECT_TRUE(window->isVisible());
  EXPECT_FALSE(window->Quitting());
  answer = true;
  window->close();
  EXPECT_FALSE(window->isVisible());
  EXPECT_TRUE(window->Quitting());
  window->close();
  window->DoCommand(1);
  EXPECT_EQ(asked, 2);
}

// The owner of the first box that opens while Ask runs, and the window its
// window manager keeps it above; the box is closed unanswered.
struct TBoxOwner {
  QWidget* Owner = nullptr;
  QWindow* TransientParent = nullptr;
};
TBoxOwner OwnerOfTheBoxAskedBy(const std::function<void()>& Ask) {
  TBoxOwner seen;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    QWidget* box = QApplication::activeModalWidget();
    if (!box || seen.Owner) return;
    seen.Owner = box->parentWidget();
    seen.TransientParent = box->windowHandle() ? box->windowHandle()->transientParent() : nullptr;
    box->close();
  });
  watch.start(5);
  Ask();
  return seen;
}

// What the main window asks opens above every window of ours the user sees:
// a box is kept above its owner, so it belongs to the window that stays on
// top (the start's tip, a palette, the download, the upgrade check, the query
// tool), else to one shown without being modal.
TEST_F(MainWindow, ItsBoxesOpenAboveWhatStaysOnTopOrIsShownWithoutBeingModal) {
  QTemporaryDir folder;  // without a change history
  host->Values[u"APPPATH"] = (folder.path() + "/").toStdU16String();
  window->show();
  const struct {
    const char* Name;
    std::function<void()> Ask;
  } boxes[] = {{"the exit confirmation", [&] { window->close(); }},
               {"the missing history's message", [&] { window->DoCommand(9); }},
               {"the account lock", [&] { window->DoCommand(8); }}};
  const struct {
    const char* Name;
    Qt::WindowFlags Flags;
    bool OwnedByTheMainWindow;
  } windows[] = {{"a web dialog that stays on top", Qt::Window | Qt::WindowStaysOnTopHint, false},
                 {"a tool window that stays on top", Qt::Tool | Qt::WindowStaysOnTopHint, false},
                 {"a dialog of the main window that stays on top", Qt::Dialog | Qt::WindowStaysOnTopHint, true},
                 {"a window shown without being modal", Qt::Window, false}};
  for (const auto& shown : windows) {
    QWidget other(shown.OwnedByTheMainWindow ? window.get() : nullptr, shown.Flags);
    other.resize(200, 100);
    other.show();
    for (const auto& box : boxes) {
      const TBoxOwner seen = OwnerOfTheBoxAskedBy(box.Ask);
      EXPECT_EQ(seen.Owner, &other) << box.Name << " over " << shown.Name;
      EXPECT_EQ(seen.TransientParent, other.windowHandle()) << box.Name << " over " << shown.Name;
    }
  }
  EXPECT_TRUE(window->isVisible()) << "nothing was confirmed";

  // Of several: what stays on top before what does not, of two that stay on
  // top the one active last; a minimised window owns nothing.
  QWidget tip(nullptr, Qt::Window | Qt::WindowStaysOnTopHint);
  QWidget download(nullptr, Qt::Window | Qt::WindowStaysOnTopHint);
  QWidget modeless(nullptr, Qt::Window);
  const auto activate = [](QWidget* Window) {
    Window->activateWindow();
    return qxui::waitWhilePumping([&] { return QApplication::activeWindow() == Window; }, qxtest::kHangGuardMs);
  };
  for (QWidget* shown : {&tip, &download, &modeless}) {
    shown->resize(200, 100);
    shown->show();
    ASSERT_TRUE(activate(shown));
  }
  const auto confirmationOwner = [&] { return OwnerOfTheBoxAskedBy([&] { window->close(); }).Owner; };
  EXPECT_EQ(confirmationOwner(), &download);
  ASSERT_TRUE(activate(&tip));
  ASSERT_TRUE(activate(window.get()));
  EXPECT_EQ(confirmationOwner(), &tip);
  tip.showMinimized();
  EXPECT_EQ(confirmationOwner(), &download);
  download.hide();
  EXPECT_EQ(confirmationOwner(), &modeless);
  modeless.hide();
  EXPECT_EQ(confirmationOwner(), window.get());
}

// A box the main window asks outlives the window of ours it opened over when
// that window deletes itself while the box asks (the download window at the
// end of its queue, the upgrade check at the end of its check, a web dialog
// closed): it goes on asking above the main window, and its answer acts.
TEST_F(MainWindow, ItsBoxesOutliveTheWindowTheyOpenedOverWhenItGoes) {
  QTemporaryDir folder;  // without a change history
  host->Values[u"APPPATH"] = (folder.path() + "/").toStdU16String();
  window->show();
  const struct {
    const char* Name;
    std::function<QPointer<QWidget>()> Open;
    std::function<void(QWidget* Owner)> End;
  } owners[] = {
      {"the download window",
       [] {
         TdlgUpdateData* download = GetUpdateDataDialog(ShellCalcSite(), true);
         download->show();
         return QPointer<QWidget>(download);
       },
       [](QWidget* Owner) { Owner->close(); }},  // as the end of its queue does
      {"the upgrade check",
       [&] {
         ShowProgramUpgrade(window.get());
         TdlgCheckQXUpdate* check = nullptr;
         for (QWidget* shown : QApplication::topLevelWidgets())
           if (auto* found = dynamic_cast<TdlgCheckQXUpdate*>(shown); found && found->isVisible()) check = found;
         check->Ask = [](const QString&, const QString&, unsigned) { return qxui::IDOK; };
         check->FolderEdit()->setText(folder.path());
         return QPointer<QWidget>(check);
       },
       [](QWidget* Owner) { static_cast<TdlgCheckQXUpdate*>(Owner)->StartCheck(); }},  // fails without its key
      {"a web dialog that stays on top",
       [] {
         auto* web = new QWidget(nullptr, Qt::Window | Qt::WindowStaysOnTopHint);
         web->setAttribute(Qt::WA_DeleteOnClose);
         web->resize(200, 100);
         web->show();
         return QPointer<QWidget>(web);
       },
       [](QWidget* Owner) { Owner->close(); }},
  };
  bool confirmed = false;
  const auto confirm = [&] { confirmed = window->ConfirmClose(); };
  const auto confirmation = [] { return dynamic_cast<TdlgBeforeClose*>(QApplication::activeModalWidget()); };
  const auto close = [](QWidget* Box) { Box->close(); };
  const struct {
    const char* Name;
    std::function<void()> Ask;
    std::function<void(QWidget* First)> Reach;
    std::function<void(QWidget* Box)> Answer;
    bool Confirms;
  } boxes[] = {
      {"the exit confirmation",
       confirm,
       {},
       [](QWidget* Box) { static_cast<TdlgBeforeClose*>(Box)->OkButton()->click(); },
       true},
      {"the confirmation's lock", confirm,
       [](QWidget* First) { static_cast<TdlgBeforeClose*>(First)->LockButton()->click(); },
       [&](QWidget* Box) {
         Box->close();
         QTimer::singleShot(0, [&] { confirmation()->OkButton()->click(); });
       },
       true},
      {"the account lock", [&] { window->DoCommand(8); }, {}, close, false},
      {"the missing history's message", [&] { window->DoCommand(9); }, {}, close, false},
      {"the change-user login", [&] { window->DoCommand(5); }, {}, close, false},
      {"the about box", [&] { window->DoCommand(3); }, {}, close, false},
  };
  for (const auto& owner : owners) {
    for (const auto& box : boxes) {
      SCOPED_TRACE(std::string(box.Name) + " over " + owner.Name);
      confirmed = false;
      const QPointer<QWidget> going = owner.Open();
      ASSERT_TRUE(going);
      const qxtest::BoxAfterItsOwner seen = qxtest::askWhileItsOwnerGoes(
          going, {.Ask = box.Ask, .Reach = box.Reach, .End = [&] { owner.End(going); }, .Answer = box.Answer});
      EXPECT_TRUE(seen.OwnerWent);
      EXPECT_TRUE(seen.AsksOn);
      EXPECT_EQ(seen.TopOwner, window.get());
      EXPECT_TRUE(seen.KeptAboveItsOwner);
      EXPECT_EQ(confirmed, box.Confirms);
      EXPECT_TRUE(seen.OwnerFreed);
    }
  }
  EXPECT_FALSE(window->Quitting()) << "the confirmation was asked alone";
}

// The upgrade check, the test window: windows of ours that delete themselves
// on close. Whatever asks a box of theirs goes on with its window when the
// box returns, also when the window closed for good while the box asked: the
// box asks on above the main window, its answer is taken, and the window goes
// once the caller has returned to the event loop.
TEST_F(MainWindow, TheCallersOfItsWindowsBoxesGoOnWithTheirWindowAfterItClosed) {
  QTemporaryDir folder;
  host->Values[u"APPPATH"] = (folder.path() + "/").toStdU16String();
  const QString chosen = QDir(folder.path()).absolutePath();
  window->show();
  const auto shown = [](auto* Kind) -> QWidget* {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* found = dynamic_cast<decltype(Kind)>(widget); found && found->isVisible()) return found;
    return nullptr;
  };
  const auto openCheck = [&] {
    ShowProgramUpgrade(window.get());
    return shown(static_cast<TdlgCheckQXUpdate*>(nullptr));
  };
  const auto check = [](QWidget* Window) { return static_cast<TdlgCheckQXUpdate*>(Window); };
  const auto close = [](QWidget* Box) { Box->close(); };
  QString folderAfterwards;
  const struct {
    const char* Name;
    std::function<QWidget*()> Open;
    std::function<void(QWidget* Window)> Ask;
    std::function<void(QWidget* Box)> Answer;
  } cases[] = {
      {"the upgrade check's question", openCheck,
       [&](QWidget* Window) { check(Window)->StartCheck(); },  // fails without its key: says so, then closes
       close},
      {"the upgrade check's folder dialog", openCheck,
       [&](QWidget* Window) {
         for (QPushButton* button : Window->findChildren<QPushButton*>())
           if (button->text() == u"..."_qs) button->click();
         folderAfterwards = check(Window)->FolderEdit()->text();
       },
       [&](QWidget* Box) {
         auto* folders = qobject_cast<QFileDialog*>(Box);
         ASSERT_TRUE(folders);
         folders->setDirectory(chosen);
         static_cast<QDialog*>(folders)->accept();
       }},
      {"the test window's calculation",
       [&] {
         ShowTestDialog(window.get());
         return shown(static_cast<TdlgTest*>(nullptr));
       },
       [](QWidget* Window) { static_cast<TdlgTest*>(Window)->CalculateButton->click(); }, close},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const QPointer<QWidget> going = c.Open();
    ASSERT_TRUE(going);
    const qxtest::BoxAfterItsOwner seen = qxtest::askWhileItsOwnerGoes(
        going, {.Ask = [&] { c.Ask(going); }, .Reach = {}, .End = [&] { going->close(); }, .Answer = c.Answer});
    EXPECT_TRUE(seen.OwnerWent);
    EXPECT_TRUE(seen.AsksOn);
    EXPECT_EQ(seen.TopOwner, window.get());
    EXPECT_TRUE(seen.KeptAboveItsOwner);
    EXPECT_TRUE(seen.OwnerLastedTheAsk) << "the caller went on with its window";
    EXPECT_TRUE(seen.OwnerFreed);
  }
  EXPECT_EQ(QDir(folderAfterwards).absolutePath(), chosen);
}

// A wait of the start (a plug-in's, before the application's loop runs) is
// not ended by a quit asked during it; the application's loop that runs
// afterwards ends.
TEST_F(MainWindow, AQuitDuringAWaitOfTheStartEndsTheApplicationsLoopOnceItRuns) {
  window->show();
  int looks = 0;
  window->WorkRunning = [&] {
    ++looks;
    return false;
  };
  QTimer::singleShot(0, [&] { window->DoCommand(1); });
  ASSERT_TRUE(qxui::waitWhilePumping([&] { return looks >= 3; }, qxtest::kHangGuardMs))
      << "the wait ended by itself once the quit had looked three times";
  EXPECT_TRUE(window->Quitting());
  QTimer bound;
  bound.setSingleShot(true);
  QObject::connect(&bound, &QTimer::timeout, [] { QCoreApplication::exit(1); });
  bound.start(qxtest::kHangGuardMs);
  EXPECT_EQ(QCoreApplication::exec(), 0);
}

// The session's end reaches the program as the application's Quit event: the
// program ends without asking. A save of the session that ends nothing
// (commitDataRequest, which a desktop may send at any time) leaves it as it
// is. The window is the one the plug-in makes after the login.
TEST_F(MainWindow, OnlyTheSessionsEndEndsTheProgramWithoutAsking) {
  const auto configs = qxshelltest::OfferSavedLogin(*host);
  qxshelltest::AnswerLogin([](TdlgLoginEx* Login) { Login->OfflineButton()->click(); });
  ComPtr<IUnknown> shell;
  ASSERT_EQ(VKNQueryInterface(IID_Iqxshell, shell.put()), S_OK);
  QPointer<Tfmqxshell> main;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* made = dynamic_cast<Tfmqxshell*>(widget); made && made->isVisible()) main = made;
  ASSERT_TRUE(main);
  int asked = 0;
  main->ConfirmClose = [&] {
    ++asked;
    return false;
  };
  // Qt alone makes the session's manager; nobody here may look at it.
  alignas(QSessionManager) std::byte manager[sizeof(QSessionManager)] = {};
  emit qApp->commitDataRequest(*reinterpret_cast<QSessionManager*>(manager));
  EXPECT_FALSE(main->Quitting());
  EXPECT_TRUE(main->isVisible());

  QTimer::singleShot(0, [] {
    QEvent sessionEnds(QEvent::Quit);
    QCoreApplication::sendEvent(qApp, &sessionEnds);
  });
  QTimer bound;
  bound.setSingleShot(true);
  QObject::connect(&bound, &QTimer::timeout, [] { QCoreApplication::exit(1); });
  bound.start(qxtest::kHangGuardMs);
  EXPECT_EQ(QCoreApplication::exec(), 0);
  EXPECT_EQ(asked, 0);
  EXPECT_FALSE(main) << "the window goes once the application's loop has ended";
}

class StartCommandLine : public MainWindow {
 protected:
  StartCommandLine() {
    host->Values[u"APPPATH"] = (folder.path() + "/").toStdU16String();
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened, "open");
    receiver->OnText = [this](Tqx2URLProcessor*, const std::u16string& Text, bool& Handled) {
      received << QString::fromStdU16String(Text);
      Handled = true;
    };
  }
  ~StartCommandLine() override {
    manager->RemoveProcessor(receiver.get());
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
  }

  QTemporaryDir folder;
  TOpenedUrls opened;
  ComPtr<Iqx2CmdLineProcessorManager> manager =
      PluginMain->QueryService<Iqx2CmdLineProcessorManager>(IID_Iqx2CmdLineProcessorManager);
  ComPtr<Tqx2URLProcessor> receiver{new Tqx2URLProcessor(u"测试")};
  QStringList received;
};

TEST_F(StartCommandLine, ShowUpdateOpensTheHistoryOnlyWhenItExistsAndStillReachesTheManager) {
  ASSERT_EQ(manager->AddProcessor(receiver.get()), S_OK);
  window->ProcessStartCommandLine({"/opt/qx/qxhost", "/ShowUpdate"});
  EXPECT_TRUE(opened.Urls.isEmpty()) << "no history file: nothing opened, nothing shown";
  QFile history(folder.filePath("History21.txt"));
  ASSERT_TRUE(history.open(QIODevice::WriteOnly));
  history.close();
  window->ProcessStartCommandLine({"/opt/qx/qxhost", "kline", "/ShowUpdate"});
  ASSERT_EQ(opened.Urls.size(), 1);
  EXPECT_EQ(opened.Urls[0].toLocalFile(), history.fileName());
  EXPECT_EQ(received, (QStringList{"/ShowUpdate", "kline /ShowUpdate"}));
  EXPECT_TRUE(host->LogLines->Lines.contains(QStringLiteral("处理启动命令行：kline /ShowUpdate")));
}

// The box speaks for the program: it has the application's title, not the
// main window's caption.
TEST_F(StartCommandLine, TheMenusMissingHistoryIsToldUnderTheApplicationTitle) {
  const QString previousTitle = qxui::applicationTitle();
  qxui::setApplicationTitle(QStringLiteral("青霄50 [demo]"));
  window->UpdateCaption();
  qxtest::MessageBoxWatcher boxes;
  window->ShowUpdateHistory(true);
  qxui::setApplicationTitle(previousTitle);
  EXPECT_EQ(boxes.Texts, QStringList{"更新历史记录文件找不到。"});
  EXPECT_EQ(boxes.Captions, QStringList{"青霄50 [demo]"});
}

TEST_F(StartCommandLine, ArgumentsWithBlanksAreQuotedAndAnEmptyLineRetriesWaitingCommands) {
  window->ProcessStartCommandLine({"/opt/qx/qxhost", "活点 地图"});
  ASSERT_EQ(manager->AddProcessor(receiver.get()), S_OK);
  EXPECT_TRUE(received.isEmpty());
  window->ProcessStartCommandLine({"/opt/qx/qxhost"});
  EXPECT_EQ(received, QStringList{"\"活点 地图\""});
  EXPECT_EQ(host->LogLines->Lines.last(), QStringLiteral("检查尚未处理的命令行"));
}

TEST_F(MainWindow, TheIqxshellRequestLogsInThenMakesTheWindowOnceAndPublishesIt) {
  const auto configs = qxshelltest::OfferSavedLogin(*host);
  const auto onlyWindow = [] {
    QPointer<QWidget> shown;
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (dynamic_cast<Tfmqxshell*>(widget) && widget->isVisible()) shown = widget;
    return shown;
  };

  ComPtr<IUnknown> first, second, manager, again, images;
  EXPECT_EQ(VKNQueryInterface(IID_IqxImageList, images.put()), E_NOINTERFACE) << "no window, no login for it";
  qxshelltest::AnswerLogin([](TdlgLoginEx* Login) { Login->reject(); });
  EXPECT_EQ(VKNQueryInterface(IID_Iqxshell, first.put()), E_NOINTERFACE) << "login cancelled";
  EXPECT_FALSE(onlyWindow());

  qxshelltest::AnswerLogin([](TdlgLoginEx* Login) { Login->OfflineButton()->click(); });
  ASSERT_EQ(VKNQueryInterface(IID_Iqxshell, first.put()), S_OK) << "asked again, the login runs again";
  QPointer<QWidget> shown = onlyWindow();
  ASSERT_TRUE(shown);
  EXPECT_EQ(host->User->Name, u"zhang");
  EXPECT_EQ(shown->windowTitle(), QStringLiteral("青霄50 2.1.11 [111218.0] [zhang]"));
  ASSERT_EQ(VKNQueryInterface(IID_Iqxshell, second.put()), S_OK);
  EXPECT_EQ(first.get(), second.get());
  EXPECT_TRUE(first.as<IqxFrameManager>(IID_IqxFrameManager));
  ASSERT_EQ(VKNQueryInterface(IID_IqxImageList, images.put()), S_OK);
  ASSERT_EQ(VKNQueryInterface(IID_Iqx2CmdLineProcessorManager, manager.put()), S_OK);
  ASSERT_EQ(VKNQueryInterface(IID_Iqx2CmdLineProcessorManager, again.put()), S_OK);
  EXPECT_EQ(manager.get(), again.get());
  EXPECT_EQ(VKNQueryInterface(IID_Iqx2MessageBoxEvent, again.put()), E_NOINTERFACE);
  // The window goes with the plug-in object.
  first.reset();
  second.reset();
  images.reset();
  plugin->Finalize();
  plugin.reset();
  EXPECT_FALSE(shown);
  plugin = qxshelltest::StartShellPlugin(host.get());
}

// The window at the size it opens with before it is maximised, with the top
// entries the plug-ins add in the client: every menu shows in the bar, none
// under the close button.
TEST_F(MainWindow, EveryTopMenuShowsInTheBarOfAnUnmaximisedWindow) {
  struct Entry {
    const char16_t* Caption;
    int32_t Order;
    int32_t Image;
    bool SubMenu;
  } entries[] = {
      {u"网络教室", 0, 25, false}, {u"活点地图", 1, -1, false}, {u"机构看盘", 2, -1, false}, {u"基金看板", 3, -1, true},
      {u"大盘分析", 4, 26, false}, {u"产业魔方", 5, 29, false}, {u"盘后分析", 6, -1, true},  {u"青霄社区", 7, 26, true},
  };
  Iqx2SubMenuItem* root = window->MainMenu()->SubMenuIntf();
  for (const Entry& entry : entries) {
    ComPtr<Iqx2SubMenuItem> menu;
    ComPtr<Iqx2MenuItem> item;
    if (entry.SubMenu)
      ASSERT_EQ(root->AddSubMenuWithOrder(entry.Order, nullptr, menu.put()), S_OK);
    else
      ASSERT_EQ(root->AddItemWithOrder(entry.Order, nullptr, item.put()), S_OK);
    Iqx2MenuItem* added = entry.SubMenu ? menu.get() : item.get();
    ASSERT_EQ(added->Set_Caption(qxcom::WideString(entry.Caption).get()), S_OK);
    if (entry.Image >= 0) {
      ASSERT_EQ(added->Set_ImageIndex(entry.Image), S_OK);
    }
  }
  window->show();
  window->setWindowState(Qt::WindowNoState);
  window->resize(782, 536);
  QCoreApplication::processEvents();

  QMenuBar* bar = window->menuBar();
  QStringList menus;
  for (QAction* action : bar->actions()) menus << action->text();
  EXPECT_EQ(menus, (QStringList{"青霄50(&T)", "网络教室", "活点地图", "机构看盘", "基金看板", "大盘分析", "产业魔方",
                                "盘后分析", "青霄社区", "帮助(&H)"}));
  const QWidget* close = bar->cornerWidget(Qt::TopRightCorner);
  ASSERT_NE(close, nullptr);
  for (QAction* action : bar->actions()) {
    const QRect place = bar->actionGeometry(action);
    EXPECT_FALSE(place.isEmpty()) << action->text().toStdString() << " is not in the bar";
    EXPECT_TRUE(bar->rect().contains(place)) << action->text().toStdString();
    EXPECT_LT(place.right(), close->geometry().left()) << action->text().toStdString() << " lies under 关闭";
  }
  window->grab().save(qxtest::screenshotFolder() + "/main_window_782x536.png");
}

TEST_F(MainWindow, ShownEmptyWithMenusAndBackground) {
  // The menus of the main window: the built-in ones at the far ends, a
  // plug-in's menu between them.
  ComPtr<Tqx2SubMenuItem> root = window->MainMenu();
  ComPtr<Iqx2SubMenuItem> analysis;
  ASSERT_EQ(root->SubMenuIntf()->AddSubMenu(nullptr, analysis.put()), S_OK);
  analysis->Set_Caption(qxcom::WideString(u"行情分析(&A)").get());
  window->resize(1024, 700);
  window->show();
  window->setWindowState(Qt::WindowNoState);
  window->resize(1024, 700);
  QCoreApplication::processEvents();

  EXPECT_TRUE(window->menuBar()->isVisible());
  EXPECT_TRUE(window->NavigationBar()->isVisible());
  QStringList menus;
  for (QAction* action : window->menuBar()->actions()) menus << action->text();
  EXPECT_EQ(menus, (QStringList{"青霄50(&T)", "行情分析(&A)", "帮助(&H)"}));
  auto* close = qobject_cast<QToolButton*>(window->menuBar()->cornerWidget(Qt::TopRightCorner));
  ASSERT_NE(close, nullptr);
  EXPECT_EQ(close->defaultAction()->text(), QStringLiteral("关闭(&C)"));
  EXPECT_EQ(close->popupMode(), QToolButton::MenuButtonPopup);

  const QImage shot = window->grab().toImage();
  shot.save(qxtest::screenshotFolder() + "/main_window.png");
  // The backdrop fills the client area; the explanation sits at its lower left.
  const QRect client(window->Background()->mapTo(window.get(), QPoint(0, 0)), window->Background()->size());
  const QColor middle = shot.pixelColor(client.center());
  EXPECT_GT(middle.blue(), middle.red() + 40) << "a blue backdrop";
  const QRect explanation(client.left() + 20, client.bottom() - 10 - 96, 200, 96);
  int light = 0;
  for (int x = explanation.left(); x < explanation.right(); ++x)
    for (int y = explanation.top(); y < explanation.bottom(); ++y) light += shot.pixelColor(x, y).lightness() > 200;
  EXPECT_GT(light, 100) << "the explanation's text";
}

}  // namespace
