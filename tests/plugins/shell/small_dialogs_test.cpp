// The page picker driven by the main window's message hook, the exit
// confirmation with its account lock, and the about box with its web address.
#include "platform/ui/fonts.h"
#include "platform/ui/image_list.h"
#include "plugins/shell/dlg_AboutQx50.h"
#include "plugins/shell/dlg_BeforeClose.h"
#include "plugins/shell/dlg_SelectFrames.h"
#include "plugins/shell/frm_qxshell.h"
#include "qx2base/frames/un_ClientFrame.h"
#include "qxPublic/un_qx2PluginMain.h"
#include "tests/fakes/screenshot_folder.h"
#include "tests/plugins/shell/opened_urls.h"
#include "tests/plugins/shell/shell_host.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <memory>

namespace {

using qxcom::ComPtr;
using qxshelltest::TShellHost;

// The message and key codes the shell's hook reads from a dispatched record.
constexpr uint32_t WM_KEYDOWN = 0x0100, WM_KEYUP = 0x0101;
constexpr int32_t VK_TAB = 0x09, VK_CONTROL = 0x11;

void SaveShot(const QImage& Shot, const char* Name) { Shot.save(qxtest::screenshotFolder() + "/" + Name); }

// A page with a fixed caption and image index; its title is the caption followed by 页面.
class TImagePage final : public TfrmQXBase {
 public:
  TImagePage(const QString& Caption, int32_t Image) : Image(Image) { FrameCaption = Caption; }
  QString Get_Title() override { return FrameCaption + QStringLiteral("页面"); }
  int32_t Get_ImageIndex() override { return Image; }

 private:
  int32_t Image;
};

class SmallDialogs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { qxui::setupApplicationFonts(*qApp); }
  // Takes the shell's frame manager, then shows the window in its normal state at a fixed size, as
  // the pixel checks below assume.
  SmallDialogs() {
    window->Shell()->Get_FrameManager(frames.put());
    window->resize(900, 600);
    window->show();
    window->setWindowState(Qt::WindowNoState);
  }
  // The window goes before Finalize, while the plug-in is still initialized.
  ~SmallDialogs() override {
    window.reset();
    plugin->Finalize();
  }

  // The page added last is also made active, so the most recent page comes first in the picker.
  ComPtr<IqxFrame> AddPage(const QString& Caption, int32_t Image) {
    ComPtr<IqxFrame> frame(new TqxFrameImp(TfrmQXBase::Create<TImagePage>(Caption, Image), true));
    int32_t index = 0;
    frames->AddFrame(frame.get(), &index);
    frames->ActivateFrame(frame.get());
    return frame;
  }
  // Returns an empty text when no frame is active.
  QString Active() {
    ComPtr<IqxFrame> frame;
    frames->Get_ActiveFrame(frame.put());
    qxcom::WideString caption;
    if (frame) frame->Get_Caption(caption.put());
    return QString::fromStdU16String(caption.toUtf16());
  }
  // Sends the record through the host's hooks with the application's modifier state set to
  // Modifiers, and returns whether a hook took it.
  bool Key(uint32_t Message, int32_t Key, Qt::KeyboardModifiers Modifiers) {
    bool handled = false;
    qxshelltest::DispatchWithModifiers(*host, window.get(), Message, Key, Modifiers, &handled);
    return handled;
  }
  // Null when the window has no picker of that type.
  TdlgSelectFrames* Picker() { return dynamic_cast<TdlgSelectFrames*>(window->Picker()); }

  // Declared in this order so the plug-in starts with the host before the window is made.
  ComPtr<TShellHost> host{new TShellHost};
  ComPtr<Iqx2Plugin2> plugin = qxshelltest::StartShellPlugin(host.get());
  std::unique_ptr<Tfmqxshell> window = std::make_unique<Tfmqxshell>();
  ComPtr<IqxFrameManager> frames;
};

TEST_F(SmallDialogs, CtrlTabStepsThroughThePagesAndReleasingCtrlActivatesTheChoice) {
  // Each AddPage activates its page, so the picker lists C B A with C active.
  auto a = AddPage("A", 1), b = AddPage("B", 2), c = AddPage("C", 3);  // most recent first: C B A
  ASSERT_NE(Picker(), nullptr);
  struct Step {
    uint32_t Message;
    Qt::KeyboardModifiers Modifiers;
    int Selected;  // -1: picker closed
    const char* Active;
  } steps[] = {
      {WM_KEYDOWN, Qt::ControlModifier, 1, "C"},  // the page before the current one
      {WM_KEYDOWN, Qt::ControlModifier, 2, "C"},
      {WM_KEYDOWN, Qt::ControlModifier, 0, "C"},  // wraps to the first
      {WM_KEYDOWN, Qt::ControlModifier, 1, "C"},
      {WM_KEYUP, Qt::NoModifier, -1, "B"},
      {WM_KEYDOWN, Qt::ControlModifier | Qt::ShiftModifier, 2, "B"},  // backward starts at the last
      {WM_KEYDOWN, Qt::ControlModifier | Qt::ShiftModifier, 1, "B"},
      {WM_KEYUP, Qt::NoModifier, -1, "C"},
  };
  // Key-downs send Tab and key-ups send Control, and every step must be taken by a hook. Trace:
  // Ctrl+Tab selects 1 (B), then 2, wraps to 0, then 1; releasing Ctrl activates B, reordering the
  // list to B C A; Ctrl+Shift+Tab starts at 2 (A), then 1 (C); the release activates C.
  for (const Step& step : steps) {
    // Names the step number in any failure.
    SCOPED_TRACE(std::to_string(&step - steps));
    EXPECT_TRUE(Key(step.Message, step.Message == WM_KEYUP ? VK_CONTROL : VK_TAB, step.Modifiers));
    EXPECT_EQ(Picker()->IsShown(), step.Selected >= 0);
    if (step.Selected >= 0) {
      EXPECT_EQ(Picker()->SelectedIndex(), step.Selected);
    }
    EXPECT_EQ(Active(), step.Active);
  }
}

TEST_F(SmallDialogs, ThePickerListsTitlesWithTheirImagesAndMarksTheSelectedOne) {
  const int images = window->Images().count();
  // No image, an image one past the end of the list, and image 5.
  auto a = AddPage("无图", -1), b = AddPage("超出", images), c = AddPage("行情", 5);
  ASSERT_TRUE(Key(WM_KEYDOWN, VK_TAB, Qt::ControlModifier));
  TdlgSelectFrames* picker = Picker();
  EXPECT_EQ(picker->Captions(), (QStringList{"行情页面", "超出页面", "无图页面"}));
  // Both -1 and the index past the end show image 0.
  EXPECT_EQ(picker->ImageIndexes(), (std::vector<int32_t>{5, 0, 0})) << "an image outside the list shows image 0";
  // 328 pixels wide, with one 28-pixel row for each of the three pages.
  EXPECT_EQ(picker->size(), QSize(328, 3 * 28));
  EXPECT_EQ(picker->windowTitle(), "选择页面");
  EXPECT_TRUE(picker->windowFlags().testFlag(Qt::FramelessWindowHint));

  const QImage shot = picker->grab().toImage();
  SaveShot(shot, "page_picker.png");
  // Samples near the right edge of each row: the second row, selected, has the darker colour; the
  // first and third have the plain one.
  EXPECT_EQ(shot.pixelColor(320, 28 + 3), QColor(173, 189, 205)) << "the selected second button";
  EXPECT_EQ(shot.pixelColor(320, 3), QColor(226, 232, 235));
  EXPECT_EQ(shot.pixelColor(320, 56 + 3), QColor(226, 232, 235));
}

TEST_F(SmallDialogs, LosingTheFocusClosesThePickerWithoutAChangeAndAClickChooses) {
  auto a = AddPage("A", 0), b = AddPage("B", 0), c = AddPage("C", 0);
  ASSERT_TRUE(Key(WM_KEYDOWN, VK_TAB, Qt::ControlModifier));
  TdlgSelectFrames* picker = Picker();
  // The activation change is sent directly; if the picker is the active window, the main window is
  // activated first so the picker sees itself inactive.
  QEvent deactivated(QEvent::ActivationChange);
  if (picker->isActiveWindow()) QApplication::setActiveWindow(window.get());
  QCoreApplication::sendEvent(picker, &deactivated);
  EXPECT_FALSE(picker->IsShown());
  EXPECT_EQ(Active(), "C");

  ASSERT_TRUE(Key(WM_KEYDOWN, VK_TAB, Qt::ControlModifier));
  // The click falls in the third row (y 66), A in the list C B A.
  QTest::mouseClick(picker, Qt::LeftButton, {}, QPoint(100, 2 * 28 + 10));
  EXPECT_FALSE(picker->IsShown());
  EXPECT_EQ(Active(), "A");
}

TEST_F(SmallDialogs, TheExitConfirmationEndsWithOkOnlyAfterASuccessfulLock) {
  bool lockResult = false;
  QStringList owners;
  // Records each lock's owner by object name and answers with lockResult.
  TdlgBeforeClose dialog(window.get(), [&](QWidget* Owner) {
    owners << Owner->objectName();
    return lockResult;
  });
  EXPECT_EQ(dialog.windowTitle(), "退出确认");
  EXPECT_EQ(dialog.size(), QSize(400, 117));
  EXPECT_EQ(dialog.OkButton()->text(), "确认(&O)");
  EXPECT_EQ(dialog.CancelButton()->text(), "取消(&C)");
  EXPECT_TRUE(dialog.CancelButton()->isDefault());
  dialog.show();
  SaveShot(dialog.grab().toImage(), "exit_confirmation.png");
  EXPECT_EQ(dialog.focusWidget(), dialog.CancelButton());

  // The first lock fails and the dialog stays; the second succeeds and accepts it.
  dialog.LockButton()->click();
  EXPECT_TRUE(dialog.isVisible()) << "the lock was cancelled: the question stays";
  lockResult = true;
  dialog.LockButton()->click();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(owners, (QStringList{"dlgBeforeClose", "dlgBeforeClose"})) << "the lock is owned by the confirmation";

  // An empty lock callback leaves the lock button disabled.
  TdlgBeforeClose withoutLock(window.get(), {});
  EXPECT_FALSE(withoutLock.LockButton()->isEnabled());
}

TEST_F(SmallDialogs, ClosingTheMainWindowAsksTheExitConfirmation) {
  // Schedules a zero timer that clicks OK or Cancel on the modal confirmation once its loop is
  // running; the ASSERT in it only leaves the lambda.
  const auto answer = [](bool Ok) {
    QTimer::singleShot(0, [Ok] {
      auto* dialog = dynamic_cast<TdlgBeforeClose*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      (Ok ? dialog->OkButton() : dialog->CancelButton())->click();
    });
  };
  answer(false);
  // A cancelled confirmation keeps the window; an accepted one hides it.
  window->close();
  EXPECT_TRUE(window->isVisible());
  answer(true);
  window->close();
  EXPECT_FALSE(window->isVisible()) << "it hides; it goes once the application's loop has ended";
}

TEST_F(SmallDialogs, TheAboutBoxShowsTheVersionAndOpensOnlyWebAddresses) {
  host->Values[u"CompanyURL"] = u"https://www.qingxiao.example/";
  TOpenedUrls opened;
  // Registers all four schemes so every address opened is recorded here.
  for (const char* scheme : {"http", "https", "file", "javascript"})
    QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &opened, "open");
  TdlgAbout about(window.get());
  EXPECT_EQ(about.windowTitle(), "关于青霄50");
  EXPECT_EQ(about.size(), QSize(334, 245));
  EXPECT_EQ(about.VersionLabel()->text(), "青霄50 2.1.11 [111218.0]");
  EXPECT_EQ(about.CompanyLabel()->text(), "https://www.qingxiao.example/");
  about.show();
  SaveShot(about.grab().toImage(), "about_box.png");
  QTest::mouseClick(about.CompanyLabel(), Qt::LeftButton);
  QTest::mouseClick(about.HostLabel(), Qt::LeftButton);  // empty: nothing
  ASSERT_EQ(opened.Urls.size(), 1);
  EXPECT_EQ(opened.Urls[0].toString(), "https://www.qingxiao.example/");

  struct Case {
    const char* Text;
    bool Opened;
  } cases[] = {{"http://a.example/x?y=1", true}, {" https://a.example ", true}, {"file:///etc/passwd", false},
               {"javascript:alert(1)", false},   {"/usr/bin/xterm", false},     {"http://", false}};
  for (const Case& c : cases) EXPECT_EQ(OpenWebAddress(QString::fromUtf8(c.Text)), c.Opened) << c.Text;
  // Three in all: the company label's click and the two web addresses among the cases.
  EXPECT_EQ(opened.Urls.size(), 3);
  for (const char* scheme : {"http", "https", "file", "javascript"})
    QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

}  // namespace
