// Hint popups: where the manager puts them, and the message boxes behind them
// on the real main window (showing, sliding, the countdown, clicks, closing,
// the progress bar), with a look at three of them.
#include "platform/ui/fonts.h"
#include "plugins/shell/frm_MessageBox.h"
#include "plugins/shell/frm_qxshell.h"
#include "plugins/shell/un_HintMsgManager.h"
#include "qx2base/frames/PaintPanel.h"
#include "qx2base/frames/un_ClientFrame.h"
#include "qxPublic/un_qx2PluginMain.h"
#include "tests/fakes/screenshot_folder.h"
#include "tests/plugins/shell/shell_host.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QTest>

#include <cstdlib>
#include <memory>

namespace {

using qxcom::ComPtr;
using qxshelltest::TShellHost;

// ---------------------------------------------------------------------------
// Placement
// ---------------------------------------------------------------------------

struct TFakePopup final : THintMsgPopup {
  // 192 pixels wide; it sits at the origin until the manager moves it.
  explicit TFakePopup(int Height = 90) : Rect(0, 0, 192, Height) {}
  QRect PopupRect() const override { return Rect; }
  void MoveTo(const QPoint& TopLeft) override { Rect.moveTopLeft(TopLeft); }
  QRect Rect;
};

// The background is read through a lambda each time it is needed, so a test can change the
// rectangle and call Relayout to see the new layout.
class HintPlacement : public ::testing::Test {
 protected:
  QRect background{0, 0, 800, 400};
  THintMsgManager manager{[this] { return background; }};
  std::vector<std::unique_ptr<TFakePopup>> popups;

  // The popups vector owns each fake, while the manager only holds a pointer to it.
  TFakePopup* Place() {
    popups.push_back(std::make_unique<TFakePopup>());
    manager.Place(popups.back().get());
    return popups.back().get();
  }
  // Checks every pair of placed popups once for overlap.
  void ExpectNoOverlap() {
    const auto placed = manager.Popups();
    for (std::size_t i = 0; i < placed.size(); ++i)
      for (std::size_t j = i + 1; j < placed.size(); ++j)
        EXPECT_FALSE(placed[i]->PopupRect().intersects(placed[j]->PopupRect()))
            << "popups " << i << " and " << j << " overlap";
  }
};

TEST_F(HintPlacement, ColumnsFillBottomUpFromTheRightWithTwoPixelGaps) {
  // 400 pixels take four popups of 90 above the bottom margin of 4.
  const QPoint expected[] = {{602, 306}, {602, 214}, {602, 122}, {602, 30}, {408, 306}, {408, 214}};
  // Right margin 6 and bottom margin 4 give x = 800 - 6 - 192 = 602 and y = 400 - 4 - 90 = 306;
  // each popup above steps up by 90 + 2, giving 214, 122 and 30. The next would be at -62, so a
  // new column starts at 602 - 192 - 2 = 408.
  for (const QPoint& place : expected) EXPECT_EQ(Place()->Rect.topLeft(), place);
  EXPECT_EQ(popups[0]->Rect.right() + 1, 800 - 6) << "6 pixels from the right edge";
  EXPECT_EQ(popups[0]->Rect.bottom() + 1, 400 - 4) << "4 pixels above the bottom";
  EXPECT_EQ(manager.ShownCount(), 6);
  EXPECT_EQ(manager.Rows().size(), 2u);
}

TEST_F(HintPlacement, GapsAreFilledWithoutEverOverlapping) {
  TFakePopup* lowest = Place();
  TFakePopup* middle = Place();
  Place();
  manager.Remove(middle);
  EXPECT_EQ(manager.ShownCount(), 2);
  EXPECT_EQ(Place()->Rect.topLeft(), QPoint(602, 214)) << "the gap in the middle";
  // Taking the gap must keep the column sorted bottom-up: the next one goes
  // on top, not over the lowest.
  EXPECT_EQ(Place()->Rect.topLeft(), QPoint(602, 30));
  // The new popup has taken the middle gap and the next one went to the top, so no two rectangles
  // overlap.
  ExpectNoOverlap();
  manager.Remove(lowest);
  // Once the lowest popup is removed, the next placement takes the bottom slot, 306, again.
  EXPECT_EQ(Place()->Rect.topLeft(), QPoint(602, 306)) << "the gap at the bottom";
  ExpectNoOverlap();
}

TEST_F(HintPlacement, EmptyColumnsGoAndAResizeLaysEverythingOutAgain) {
  for (int i = 0; i < 5; ++i) Place();
  // The fifth popup was the only one in the second column, so removing it leaves one column.
  manager.Remove(popups[4].get());
  EXPECT_EQ(manager.Rows().size(), 1u) << "the emptied column goes";
  // Removing a popup that is already gone does not lower the count again.
  manager.Remove(popups[4].get());
  EXPECT_EQ(manager.ShownCount(), 4) << "removing twice counts once";

  // At 500 by 200: x = 500 - 6 - 192 = 302, y = 200 - 4 - 90 = 106, the next up 106 - 92 = 14, and
  // the third no longer fits, so it opens a column at x = 302 - 194 = 108.
  background = QRect(0, 0, 500, 200);
  manager.Relayout();
  EXPECT_EQ(manager.ShownCount(), 4);
  ASSERT_EQ(manager.Rows().size(), 2u);
  EXPECT_EQ(popups[0]->Rect.topLeft(), QPoint(302, 106));
  EXPECT_EQ(popups[1]->Rect.topLeft(), QPoint(302, 14));
  EXPECT_EQ(popups[2]->Rect.topLeft(), QPoint(108, 106));
  ExpectNoOverlap();
}

// ---------------------------------------------------------------------------
// Message boxes on the main window
// ---------------------------------------------------------------------------

class TRecordingSink final : public TDispatchedObject<TRecordingSink, Iqx2MessageBoxEvent> {
 public:
  static constexpr qxcom::InterfaceEntry<TRecordingSink> interfaceTable[] = {
      qxcom::interfaceEntry<TRecordingSink, Iqx2MessageBoxEvent>(IID_Iqx2MessageBoxEvent)};
  // Records click and close calls in the order they arrive, and whether a box came with each call.
  QStringList Calls;
  bool FailClose = false;
  // OnShow and OnCanClose record nothing and answer E_UNEXPECTED; Show still succeeds in these
  // tests with those answers in place.
  HRESULT OnShow(Iqx2MessageBox*) override { return E_UNEXPECTED; }
  HRESULT OnClick(Iqx2MessageBox* Box) override {
    Calls << (Box ? "click" : "click without box");
    return S_OK;
  }
  HRESULT OnCanClose(Iqx2MessageBox*, VARIANT_BOOL*) override { return E_UNEXPECTED; }
  HRESULT OnClose(Iqx2MessageBox* Box) override {
    Calls << (Box ? "close" : "close without box");
    return FailClose ? E_FAIL : S_OK;
  }
};

class MessageBoxes : public ::testing::Test {
 protected:
  // Sets the application fonts once for the suite, so text metrics such as the label heights are
  // the same in every test.
  static void SetUpTestSuite() { qxui::setupApplicationFonts(*qApp); }
  // The window is sized both before and after it is shown and its state is reset, so it ends at
  // 1024 by 700 whatever showing did to it; processEvents lets the layout settle before any
  // geometry is read.
  MessageBoxes() {
    window->resize(1024, 700);
    window->show();
    window->setWindowState(Qt::WindowNoState);
    window->resize(1024, 700);
    QCoreApplication::processEvents();
  }
  // The window is destroyed while the plug-in is still initialised, and Finalize comes after it.
  ~MessageBoxes() override {
    window.reset();
    plugin->Finalize();
  }

  // Every box reports to the one shared sink, so Calls shows the events of all boxes in order.
  ComPtr<Tqx2MessageBoxImpl> NewBox(const QString& Text, bool Progress = false) {
    ComPtr<Tqx2MessageBoxImpl> box(Progress ? new Tqx2ProgressMessageBoxImpl(window.get())
                                            : new Tqx2MessageBoxImpl(window.get()));
    box->Set_Text(qxcom::WideString(Text.toStdU16String()).get());
    box->Set_Event(sink.get());
    return box;
  }
  // The slide is finished first, because a new popup starts 1 pixel high and the click point (100,
  // 40) is only inside it at full height.
  static void Click(TfrmMessageBox* Popup) {
    while (Popup->Sliding()) Popup->SlideStep();
    QTest::mouseClick(Popup, Qt::LeftButton, {}, QPoint(100, 40));
  }

  // Members are initialised in declaration order, so the host exists before the plug-in starts on
  // it, and the plug-in is started before the window is made.
  ComPtr<TShellHost> host{new TShellHost};
  ComPtr<Iqx2Plugin2> plugin = qxshelltest::StartShellPlugin(host.get());
  std::unique_ptr<Tfmqxshell> window = std::make_unique<Tfmqxshell>();
  ComPtr<TRecordingSink> sink{new TRecordingSink};
};

TEST_F(MessageBoxes, ShowingTwiceShowsOnePopupThatSlidesOpen) {
  auto box = NewBox("数据接收完成");
  ASSERT_EQ(box->Show(), S_OK);
  TfrmMessageBox* popup = box->Popup();
  ASSERT_NE(popup, nullptr);
  ASSERT_EQ(box->Show(), S_OK);
  EXPECT_EQ(box->Popup(), popup);
  EXPECT_EQ(window->HintManager().ShownCount(), 1);
  EXPECT_TRUE(popup->isVisible());
  // A second Show reuses the popup, so the manager counts one popup, which starts 1 pixel high.
  EXPECT_EQ(popup->height(), 1);
  EXPECT_TRUE(popup->Sliding());
  // Seventeen steps of 5 pixels take the height from 1 to 86; the next step stops at the full 90
  // and ends the slide.
  for (int step = 0; step < 17; ++step) popup->SlideStep();
  EXPECT_EQ(popup->height(), 86);
  popup->SlideStep();
  EXPECT_EQ(popup->height(), 90);
  EXPECT_FALSE(popup->Sliding());
  const QRect background = window->Background()->geometry();
  // The popup's final place is the bottom-right corner of the background, 6 pixels from the right
  // and 4 from the bottom.
  EXPECT_EQ(popup->geometry(), QRect(background.width() - 6 - 192, background.height() - 4 - 90, 192, 90));
  EXPECT_EQ(popup->MessageLabel()->text(), "数据接收完成");
  EXPECT_FALSE(popup->CountingDown()) << "delay 0: never closes by itself";
}

TEST_F(MessageBoxes, TheDelayClosesThePopupOnlyWithAutoClose) {
  auto box = NewBox("五秒后关闭");
  // Two ticks of countdown; after one tick the popup is still there.
  box->Set_Delay(2);
  ASSERT_EQ(box->Show(), S_OK);
  TfrmMessageBox* popup = box->Popup();
  EXPECT_TRUE(popup->CountingDown());
  popup->CountdownTick();
  EXPECT_EQ(box->Popup(), popup);
  // Set_Delay while counting starts again from the new value, so three more ticks are needed, not
  // one.
  box->Set_Delay(3);  // restarts the countdown
  popup->CountdownTick();
  popup->CountdownTick();
  EXPECT_EQ(box->Popup(), popup);
  popup->CountdownTick();
  // The last tick closes the popup, the sink hears "close" and the manager gives the slot back.
  EXPECT_EQ(box->Popup(), nullptr);
  EXPECT_EQ(sink->Calls, QStringList{"close"});
  EXPECT_EQ(window->HintManager().ShownCount(), 0);

  // With AutoClose off, the countdown still runs out but leaves the popup in place.
  box->Set_AutoClose(VARIANT_FALSE);
  box->Set_Delay(1);
  ASSERT_EQ(box->Show(), S_OK) << "a closed box shows again";
  box->Popup()->CountdownTick();
  EXPECT_NE(box->Popup(), nullptr) << "no auto close: the delay ends, the popup stays";
  EXPECT_FALSE(box->Popup()->CountingDown());
  Click(box->Popup());
  EXPECT_NE(box->Popup(), nullptr) << "nor does a click close it";
  EXPECT_EQ(sink->Calls, (QStringList{"close", "click"}));
  // Only the first Close reaches the sink; the second finds no popup and answers S_OK without
  // another call.
  EXPECT_EQ(box->Close(), S_OK);
  EXPECT_EQ(box->Close(), S_OK);
  EXPECT_EQ(sink->Calls, (QStringList{"close", "click", "close"}));
}

TEST_F(MessageBoxes, AClickReachesTheSinkAndClosesABoxTheCallerAlreadyReleased) {
  Tqx2MessageBoxImpl* shown = nullptr;
  {
    auto box = NewBox("点击查看");
    ASSERT_EQ(box->Show(), S_OK);
    // Only a raw pointer is kept; the test's own reference is released at the end of this block.
    shown = box.get();
  }
  // The popup holds the box.
  ASSERT_NE(shown->Popup(), nullptr);
  qxcom::WideString text;
  EXPECT_EQ(shown->Get_Text(text.put()), S_OK);
  EXPECT_EQ(text.toUtf16(), u"点击查看");
  // A click is reported to the sink first and then closes the box, giving "click" then "close".
  Click(shown->Popup());
  EXPECT_EQ(sink->Calls, (QStringList{"click", "close"}));
  EXPECT_EQ(window->HintManager().ShownCount(), 0);
  // Runs the pending deferred deletions, so the closed popup is deleted here rather than after the
  // fixture is torn down.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(MessageBoxes, AFailingSinkFailsTheCloseButThePopupGoes) {
  auto box = NewBox("出错");
  // The sink's OnClose now fails, and Close passes that failure back.
  sink->FailClose = true;
  ASSERT_EQ(box->Show(), S_OK);
  // The failure comes back to the caller, but the popup is still removed from the window and from
  // the manager.
  EXPECT_NE(box->Close(), S_OK);
  EXPECT_EQ(box->Popup(), nullptr);
  EXPECT_EQ(window->HintManager().ShownCount(), 0);
}

TEST_F(MessageBoxes, TheProgressBoxShowsItsBarAndThePlainBoxGivesTheTextItsRoom) {
  auto progress = NewBox("正在计算指标", true);
  ComPtr<Iqx2ProgressMessageBox> bar = progress.as<Iqx2ProgressMessageBox>(IID_Iqx2ProgressMessageBox);
  ASSERT_TRUE(bar);
  ASSERT_EQ(bar->Set_Progress(40), S_OK);
  ASSERT_EQ(progress->Show(), S_OK);
  // A progress value set before Show is applied when the popup is made.
  EXPECT_TRUE(progress->Popup()->ProgressBar()->isVisibleTo(progress->Popup()));
  EXPECT_EQ(progress->Popup()->ProgressBar()->value(), 40) << "set before showing";
  // The bar takes room from the message label, which is 49 pixels high here against 70 in the
  // plain box.
  EXPECT_EQ(progress->Popup()->MessageLabel()->height(), 49);
  bar->Set_Progress(75);
  EXPECT_EQ(progress->Popup()->ProgressBar()->value(), 75) << "moves at once while shown";
  int32_t position = 0;
  bar->Get_Progress(&position);
  EXPECT_EQ(position, 75);

  auto plain = NewBox("没有进度条");
  EXPECT_FALSE(plain.as<Iqx2ProgressMessageBox>(IID_Iqx2ProgressMessageBox));
  EXPECT_TRUE(plain.as<Iqx2MessageBox>(IID_Iqx2MessageBox));
  ASSERT_EQ(plain->Show(), S_OK);
  EXPECT_FALSE(plain->Popup()->ProgressBar()->isVisibleTo(plain->Popup()));
  EXPECT_EQ(plain->Popup()->MessageLabel()->height(), 70);
  // 92 is the popup height of 90 plus the 2-pixel gap, so the plain box sits directly above the
  // progress box.
  EXPECT_EQ(plain->Popup()->y(), progress->Popup()->y() - 92) << "stacked above the first";
}

TEST_F(MessageBoxes, ThePluginAnswersANewBoxPerRequestThatNeedsTheMainWindow) {
  ComPtr<IUnknown> first, second, progress;
  // Each request through the plug-in's entry point makes a new box, so the two pointers differ.
  ASSERT_EQ(VKNQueryInterface(IID_Iqx2MessageBox, first.put()), S_OK);
  ASSERT_EQ(VKNQueryInterface(IID_Iqx2MessageBox, second.put()), S_OK);
  EXPECT_NE(first.get(), second.get());
  // A progress request answers an object that also supports the progress interface.
  ASSERT_EQ(VKNQueryInterface(IID_Iqx2ProgressMessageBox, progress.put()), S_OK);
  EXPECT_TRUE(progress.as<Iqx2ProgressMessageBox>(IID_Iqx2ProgressMessageBox));
  // No main window was made through the plug-in here: nothing to show on.
  EXPECT_NE(first.as<Iqx2MessageBox>(IID_Iqx2MessageBox)->Show(), S_OK);
}

TEST_F(MessageBoxes, PopupsStayAbovePagesAndFollowAResize) {
  auto box = NewBox("保持在页面之上");
  ASSERT_EQ(box->Show(), S_OK);
  // A page frame added and activated through the shell's frame manager, to check the stacking
  // order against it.
  auto* page = TfrmQXBase::Create<TfrmQXBase>();
  ComPtr<IqxFrame> frame(new TqxFrameImp(page, true));
  int32_t index = 0;
  ComPtr<IqxFrameManager> frames;
  window->Shell()->Get_FrameManager(frames.put());
  frames->AddFrame(frame.get(), &index);
  frames->ActivateFrame(frame.get());
  // The popup area's child order is its stacking order, so a later index means the popup is drawn
  // above the page.
  const QObjectList& siblings = window->PopupArea()->children();
  EXPECT_GT(siblings.indexOf(box->Popup()), siblings.indexOf(page)) << "the popup lies above the page";

  // After the resize, the popup moves to the new bottom-right corner of the background at the same
  // margins.
  window->resize(700, 500);
  QCoreApplication::processEvents();
  const QRect background = window->Background()->geometry();
  EXPECT_EQ(box->Popup()->PopupRect(), QRect(background.width() - 6 - 192, background.height() - 4 - 90, 192, 90));
  frames->RemoveFrame(frame.get());
}

TEST_F(MessageBoxes, ThreePopupsAsAUserSeesThem) {
  std::vector<ComPtr<Tqx2MessageBoxImpl>> boxes = {NewBox("数据接收完成，共更新 4,821 只股票的日线数据。"),
                                                   NewBox("正在计算指标：沪深300", true), NewBox("锁定帐号成功！")};
  ComPtr<Iqx2ProgressMessageBox> bar = boxes[1].as<Iqx2ProgressMessageBox>(IID_Iqx2ProgressMessageBox);
  // The bar is set before Show, so the screenshot shows it at 60.
  bar->Set_Progress(60);
  for (const auto& box : boxes) {
    ASSERT_EQ(box->Show(), S_OK);
    while (box->Popup()->Sliding()) box->Popup()->SlideStep();
  }
  QCoreApplication::processEvents();
  const QImage shot = window->grab().toImage();
  shot.save(qxtest::screenshotFolder() + "/hint_popups.png");
  // The gradient runs from sky blue at the top of each popup.
  for (const auto& box : boxes) {
    // (180, 3) lies just below the top edge of each popup, where the gradient starts; mapTo
    // converts it to the window's coordinates used by the grab.
    const QPoint top = box->Popup()->mapTo(window.get(), QPoint(180, 3));
    const QColor colour = shot.pixelColor(top);
    // Tolerance of 12 per channel, so small shifts in rendering do not fail the colour check.
    EXPECT_NEAR(colour.red(), 166, 12);
    EXPECT_NEAR(colour.blue(), 240, 12);
  }
}

}  // namespace
