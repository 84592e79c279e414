#include "platform/ui/dialogs.h"
#include "platform/ui/fonts.h"
#include "tests/fakes/owner_goes.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QDialog>
#include <QFontInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <functional>
#include <string>

using namespace qxui;

namespace {

std::string rectText(const QRect& rect) {
  return std::to_string(rect.width()) + "x" + std::to_string(rect.height()) + " at " + std::to_string(rect.x()) + "," +
         std::to_string(rect.y());
}

QStringList buttonTexts(const QMessageBox& box) {
  QStringList texts;
  for (QAbstractButton* b : box.buttons()) texts << b->text();
  return texts;
}

}  // namespace

TEST(MessageBox, ChineseButtonsDefaultAndEscape) {
  const struct {
    unsigned flags;
    QStringList texts;
    QString defaultText;
    int escapeAnswer;
  } cases[] = {
      {MB_OK, {"确定"}, "确定", IDOK},
      {MB_OKCANCEL | MB_DEFBUTTON2, {"确定", "取消"}, "取消", IDCANCEL},
      {MB_YESNO | MB_ICONQUESTION, {"是(&Y)", "否(&N)"}, "是(&Y)", IDNO},
      {MB_YESNOCANCEL | MB_DEFBUTTON3, {"是(&Y)", "否(&N)", "取消"}, "取消", IDCANCEL},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, {"中止(&A)", "重试(&R)", "忽略(&I)"}, "重试(&R)", IDABORT},
      {MB_RETRYCANCEL | MB_DEFBUTTON3, {"重试(&R)", "取消"}, "取消", IDCANCEL},  // clamped to the last
  };
  for (const auto& c : cases) {
    const auto box = buildMessageBox(nullptr, "数据已更新", "青霄50", c.flags);
    QStringList texts = buttonTexts(*box);
    QStringList expected = c.texts;
    texts.sort();
    expected.sort();
    EXPECT_EQ(texts, expected) << c.flags;
    ASSERT_NE(box->defaultButton(), nullptr);
    EXPECT_EQ(box->defaultButton()->text(), c.defaultText) << c.flags;
    EXPECT_EQ(messageBoxAnswer(*box), c.escapeAnswer) << c.flags;  // closed without a click
  }
}

TEST(MessageBox, ClickedButtonGivesItsAnswer) {
  const auto box = buildMessageBox(nullptr, "保存修改吗？", "青霄50", MB_YESNOCANCEL);
  for (QAbstractButton* b : box->buttons()) {
    if (b->text() == "否(&N)") b->click();
  }
  EXPECT_EQ(messageBoxAnswer(*box), IDNO);
  EXPECT_EQ(box->text(), "保存修改吗？");
  EXPECT_EQ(box->windowTitle(), "青霄50");
}

// A box whose own set-up runs each time it shows.
class TCountingBox final : public QDialog {
 public:
  using QDialog::QDialog;
  int SetUps = 0;

 protected:
  void showEvent(QShowEvent* Event) override {
    ++SetUps;
    QDialog::showEvent(Event);
  }
};

// A window of ours that deletes itself on close and stays on top.
QPointer<QWidget> GoingOwner(QWidget* Owner) {
  auto* window = new QDialog(Owner, Qt::Window | Qt::WindowStaysOnTopHint);
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->resize(200, 100);
  window->show();
  return window;
}

// A box outlives the window it was opened over: it moves above the program's
// box owner, else the nearest owner left, else none, goes on asking as it was
// (its set-up on showing does not run again) and its answer is taken; the
// window is freed once the box's caller has returned.
TEST(BoxOwner, ABoxAsksOnAboveTheNextOwnerWhenItsOwnerGoes) {
  QWidget main;
  main.resize(300, 200);
  main.show();
  const struct {
    const char* Name;
    bool Chosen;          // the program's choice is the main window
    bool OwnedByTheMain;  // the going window belongs to the main window
    QWidget* ExpectedOwner;
  } cases[] = {{"the program's box owner", true, false, &main},
               {"the going window's own owner", false, true, &main},
               {"no owner left", false, false, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.Chosen) setBoxOwnerChoice(main, [&] { return &main; });
    const QPointer<QWidget> owner = GoingOwner(c.OwnedByTheMain ? &main : nullptr);

    int answer = 0;
    const qxtest::BoxAfterItsOwner message = qxtest::askWhileItsOwnerGoes(
        owner, {.Ask = [&] { answer = messageBox(owner, "保存修改吗？", "青霄50", MB_YESNOCANCEL); },
                .Reach = {},
                .End = [&] { owner->close(); },
                .Answer =
                    [](QWidget* Box) {
                      for (QAbstractButton* button : qobject_cast<QMessageBox*>(Box)->buttons())
                        if (button->text() == "否(&N)") button->click();
                    }});
    EXPECT_TRUE(message.AsksOn);
    EXPECT_EQ(message.Owner, c.ExpectedOwner);
    EXPECT_EQ(message.TransientParent, c.ExpectedOwner ? c.ExpectedOwner->windowHandle() : nullptr);
    EXPECT_EQ(answer, IDNO);
    EXPECT_TRUE(message.OwnerFreed) << "the window went once the box's caller had returned";

    const QPointer<QWidget> second = GoingOwner(c.OwnedByTheMain ? &main : nullptr);
    TCountingBox box(second);
    auto* typed = new QLineEdit(&box);
    int result = QDialog::Rejected;
    const qxtest::BoxAfterItsOwner dialog =
        qxtest::askWhileItsOwnerGoes(second, {.Ask = [&] { result = execBox(box); },
                                              .Reach = {},
                                              .End =
                                                  [&] {
                                                    typed->setText("板块");
                                                    second->close();
                                                  },
                                              .Answer = [&](QWidget*) { box.accept(); }});
    EXPECT_TRUE(dialog.AsksOn);
    EXPECT_EQ(dialog.Owner, c.ExpectedOwner);
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(box.SetUps, 1);
    EXPECT_EQ(typed->text(), "板块");
    EXPECT_TRUE(dialog.OwnerFreed) << "the window went once the box's caller had returned";
    endBoxOwnerChoice(main);
  }
}

// The main window, shown and chosen as the program's box owner.
class BoxOverTheMain : public ::testing::Test {
 protected:
  BoxOverTheMain() {
    main.resize(300, 200);
    main.show();
    setBoxOwnerChoice(main, [this] { return &main; });
  }
  ~BoxOverTheMain() override { endBoxOwnerChoice(main); }

  QWidget main;
};

// A box asked over a box whose owner goes stays above it; both answers are
// taken.
TEST_F(BoxOverTheMain, ABoxAskedOverAMovedBoxStaysAboveIt) {
  const QPointer<QWidget> owner = GoingOwner(nullptr);
  QDialog outer(owner);
  int inner = 0, result = QDialog::Rejected;
  bool outerShownAboveTheMain = false, outerAsksOn = false;
  const qxtest::BoxAfterItsOwner seen = qxtest::askWhileItsOwnerGoes(
      owner, {.Ask = [&] { result = execBox(outer); },
              .Reach =
                  [&](QWidget*) {
                    inner = messageBox(&outer, "确认吗？", "青霄50", MB_OKCANCEL);
                    outerAsksOn = QApplication::activeModalWidget() == &outer && outer.isVisible();
                    outer.accept();
                  },
              .End = [&] { owner->close(); },
              .Answer =
                  [&](QWidget* Box) {
                    outerShownAboveTheMain = outer.isVisible() && outer.parentWidget() == &main &&
                                             outer.windowHandle()->transientParent() == main.windowHandle();
                    qobject_cast<QMessageBox*>(Box)->defaultButton()->click();
                  }});
  EXPECT_TRUE(seen.AsksOn) << "the inner box is the one asking";
  EXPECT_EQ(seen.Owner, &outer);
  EXPECT_EQ(seen.TopOwner, &main);
  EXPECT_TRUE(outerShownAboveTheMain);
  EXPECT_EQ(inner, IDOK);
  EXPECT_TRUE(outerAsksOn);
  EXPECT_EQ(result, QDialog::Accepted);
}

// A window that closes for good while a box it asked is open (it deletes
// itself on close) is left by the box at once, not when it is freed; it is
// freed only once the box's caller, which may still use it, has returned to
// the event loop, and a box asked over it meanwhile opens where the first
// one went.
TEST_F(BoxOverTheMain, AWindowClosedForGoodLastsUntilItsBoxesCallerHasReturned) {
  const QPointer<QWidget> owner = GoingOwner(nullptr);
  auto* typed = new QLineEdit(owner);
  bool usedAfterwards = false;
  QWidget* nextBoxOwner = nullptr;
  const qxtest::BoxAfterItsOwner seen = qxtest::askWhileItsOwnerGoes(
      owner, {.Ask =
                  [&] {
                    if (messageBox(owner, "保存修改吗？", "青霄50", MB_YESNO) != IDYES) return;
                    typed->setText("已保存");  // the caller goes on with its window
                    usedAfterwards = typed->text() == "已保存";
                    QTimer::singleShot(0, [&] {
                      QWidget* box = QApplication::activeModalWidget();
                      nextBoxOwner = box ? box->parentWidget() : nullptr;
                      if (box) box->close();
                    });
                    messageBox(owner, "已保存。", "青霄50", MB_OK);
                  },
              .Reach = {},
              .End = [&] { owner->close(); },
              .Answer =
                  [](QWidget* Box) {
                    for (QAbstractButton* button : qobject_cast<QMessageBox*>(Box)->buttons())
                      if (button->text() == "是(&Y)") button->click();
                  }});
  EXPECT_TRUE(seen.OwnerKept) << "the box left its window as the window closed";
  EXPECT_TRUE(seen.AsksOn);
  EXPECT_EQ(seen.Owner, &main);
  EXPECT_TRUE(usedAfterwards);
  EXPECT_EQ(nextBoxOwner, &main);
  EXPECT_TRUE(seen.OwnerLastedTheAsk);
  EXPECT_TRUE(seen.OwnerFreed);
}

// A box that deletes itself on close asks on through a move, its answer is
// taken, and it goes once answered, as exec would have it.
TEST_F(BoxOverTheMain, ABoxThatDeletesItselfOnCloseGoesOnlyOnceAnswered) {
  const QPointer<QWidget> owner = GoingOwner(nullptr);
  const QPointer<QDialog> box = new QDialog(owner);
  box->setAttribute(Qt::WA_DeleteOnClose);
  int result = QDialog::Rejected;
  const qxtest::BoxAfterItsOwner seen = qxtest::askWhileItsOwnerGoes(owner, {.Ask = [&] { result = execBox(*box); },
                                                                             .Reach = {},
                                                                             .End = [&] { owner->close(); },
                                                                             .Answer =
                                                                                 [&](QWidget*) {
                                                                                   if (box) box->accept();
                                                                                 }});
  EXPECT_TRUE(seen.AsksOn);
  EXPECT_EQ(seen.Owner, &main);
  EXPECT_EQ(result, QDialog::Accepted);
  EXPECT_FALSE(box);
}

// A dialog asked with a plain exec over a box whose owner goes stays the
// active modal window, above the box, which it blocks; once it is answered
// the box is the active one again.
TEST_F(BoxOverTheMain, ADialogAskedOverAMovedBoxStaysTheActiveOne) {
  const QPointer<QWidget> owner = GoingOwner(nullptr);
  QDialog outer(owner);
  QDialog plain(&outer);
  int result = QDialog::Rejected;
  bool outerShownAboveTheMain = false, outerActiveAgain = false;
  const qxtest::BoxAfterItsOwner seen = qxtest::askWhileItsOwnerGoes(
      owner, {.Ask = [&] { result = execBox(outer); },
              .Reach =
                  [&](QWidget*) {
                    plain.exec();
                    outerActiveAgain = QApplication::activeModalWidget() == &outer && outer.isVisible();
                    outer.accept();
                  },
              .End = [&] { owner->close(); },
              .Answer =
                  [&](QWidget*) {
                    outerShownAboveTheMain = outer.isVisible() && outer.parentWidget() == &main &&
                                             outer.windowHandle()->transientParent() == main.windowHandle();
                    plain.accept();
                  }});
  EXPECT_TRUE(seen.AsksOn) << "the dialog asked last is the active one";
  EXPECT_EQ(seen.Owner, &outer);
  EXPECT_TRUE(seen.KeptAboveItsOwner);
  EXPECT_TRUE(outerShownAboveTheMain);
  EXPECT_TRUE(outerActiveAgain);
  EXPECT_EQ(result, QDialog::Accepted);
}

// A box that moved above the main window is placed where a larger dialog
// centred over the main window, asked above it before the move or after it,
// leaves it in sight: there is room for it beside that dialog on the screen.
TEST_F(BoxOverTheMain, ABoxThatMovedIsPlacedInSightOfTheDialogsAskedAboveIt) {
  main.move(250, 200);  // the middle of the screen
  const QRect screen = main.screen()->availableGeometry();
  for (const bool newerBeforeTheMove : {false, true}) {
    SCOPED_TRACE(newerBeforeTheMove ? "a dialog asked before the move" : "a dialog asked after the move");
    const QPointer<QWidget> owner = GoingOwner(nullptr);
    QDialog box(owner), newer(&main);
    box.resize(200, 100);
    newer.resize(400, 300);
    QRect boxFrame, newerFrame;  // while both ask
    const auto measureAndAnswerTheNewer = [&] {
      boxFrame = box.frameGeometry();
      newerFrame = newer.frameGeometry();
      newer.accept();
    };
    std::function<void(QWidget*)> reach;  // the newer dialog asked from the box before its owner goes
    if (newerBeforeTheMove)
      reach = [&](QWidget*) {
        newer.exec();
        box.accept();
      };
    int result = QDialog::Rejected;
    qxtest::askWhileItsOwnerGoes(owner, {.Ask = [&] { result = execBox(box); },
                                         .Reach = reach,
                                         .End = [&] { owner->close(); },
                                         .Answer =
                                             [&](QWidget*) {
                                               if (newerBeforeTheMove) return measureAndAnswerTheNewer();
                                               QTimer::singleShot(0, measureAndAnswerTheNewer);
                                               newer.exec();
                                               box.accept();
                                             }});
    EXPECT_EQ(box.parentWidget(), &main);
    QRect centred(QPoint(), boxFrame.size());
    centred.moveCenter(main.frameGeometry().center());
    EXPECT_TRUE(newerFrame.contains(centred)) << "centred over the main window, the box would be hidden";
    EXPECT_FALSE(boxFrame.intersects(newerFrame)) << rectText(boxFrame) << " under " << rectText(newerFrame);
    EXPECT_TRUE(screen.contains(boxFrame)) << rectText(boxFrame) << " off " << rectText(screen);
    EXPECT_EQ(result, QDialog::Accepted);
  }
}

// A dialog that is not resized has one size, so that no window manager
// draws a resize handle under it.
TEST(FixedDialog, KeepsItsSizeOrTheOneItsLayoutAsksFor) {
  QDialog sized;
  auto* layout = new QVBoxLayout(&sized);
  layout->addWidget(new QPushButton(QStringLiteral("确定"), &sized));
  sized.resize(470, 470);
  qxui::fixDialogSize(sized);
  EXPECT_EQ(sized.minimumSize(), QSize(470, 470));
  EXPECT_EQ(sized.maximumSize(), QSize(470, 470));

  QDialog laidOut;
  auto* rows = new QVBoxLayout(&laidOut);
  rows->addWidget(new QPushButton(QStringLiteral("一个很长很长很长很长的按钮"), &laidOut));
  laidOut.setMinimumWidth(300);
  qxui::fixDialogSize(laidOut);
  EXPECT_EQ(laidOut.minimumSize(), laidOut.maximumSize());
  EXPECT_EQ(laidOut.minimumWidth(), std::max(300, laidOut.sizeHint().width()));
  EXPECT_EQ(laidOut.minimumHeight(), laidOut.sizeHint().height());
}

TEST(FileFilter, ConvertsToQtForm) {
  const struct {
    QString filter;
    QStringList expected;
  } cases[] = {
      {"文本文件|*.txt", {"文本文件 (*.txt)"}},
      {"板块文件(*.blk;*.sec)|*.blk;*.sec|所有文件|*.*", {"板块文件 (*.blk *.sec)", "所有文件 (*.*)"}},
      {"数据|*.dat|没有模式", {"数据 (*.dat)", "没有模式 (*)"}},
      {"|*.csv", {"(*.csv)"}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(toQtFilters(c.filter), c.expected) << c.filter.toStdString();
  const QStringList filters = toQtFilters("文本文件|*.txt|所有文件|*.*");
  EXPECT_EQ(filterIndexOf(filters, "所有文件 (*.*)"), 2);
  EXPECT_EQ(filterIndexOf(filters, "别的 (*.x)"), 0);
}

TEST(Fonts, WindowsNamesReachInstalledSimplifiedChineseFaces) {
  installFontSubstitutions();
  installFontSubstitutions();  // a second call changes nothing
  EXPECT_EQ(QFontInfo(QFont("宋体")).family(), "Noto Serif CJK SC");
  EXPECT_EQ(QFontInfo(QFont("微软雅黑")).family(), "Noto Sans CJK SC");
  EXPECT_EQ(QFontInfo(QFont("楷体_GB2312")).family(), substituteFamily("楷体_GB2312"));
  EXPECT_EQ(substituteFamily("Arial"), "Arial");

  const QFont font = makeFont("宋体", -12);
  EXPECT_EQ(font.pixelSize(), 12);
  EXPECT_EQ(QFontInfo(font).family(), "Noto Serif CJK SC");

  setupApplicationFonts(*qApp);
  EXPECT_EQ(QFontInfo(QApplication::font()).family(), "Noto Serif CJK SC");
  EXPECT_EQ(QApplication::font().pixelSize(), 12);
}
