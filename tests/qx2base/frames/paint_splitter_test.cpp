/*
 * Tests the splitter synchronisers, TCMPaint's painting and its key claiming through KeyMask,
 * TPaintPanel's custom drawing and focus on click, and the write-out and reload of
 * TRsDataEmbedded's named data block. DraggableSplitter moves its handle the way a user drag does
 * and counts the resulting splitterMoved signals. The counting subclasses record which key presses
 * and paints actually reach the control. press and click deliver their events synchronously with
 * sendEvent, so the effects can be checked right after each call.
 */
#include "qx2base/frames/CMPaint.h"
#include "qx2base/frames/PaintPanel.h"
#include "qx2base/frames/RsDataEmbeded.h"
#include "qx2base/frames/un_SyncSplitter.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QVBoxLayout>

using namespace qxui;

namespace {

// A splitter the test can drag like a user (the move QSplitter makes itself).
class DraggableSplitter : public QSplitter {
 public:
  // The widget is given two panes and is sized and shown, so that its single handle can actually
  // move. Each splitterMoved signal is counted in Moves.
  DraggableSplitter() {
    addWidget(new QWidget);
    addWidget(new QWidget);
    resize(300, 100);
    show();
    connect(this, &QSplitter::splitterMoved, this, [this] { ++Moves; });
  }
  // Index 1 is the handle between the two panes, and moving it raises splitterMoved as a user drag
  // would.
  void drag(int pos) { moveSplitter(pos, 1); }
  int Moves = 0;
};

class CountingPaint : public TCMPaint {
 public:
  int Keys = 0;

 protected:
  // Only keys that KeyMask lets the control keep arrive here; the others go to focus navigation.
  void keyPressEvent(QKeyEvent*) override { ++Keys; }
};

class CountingPanel : public TPaintPanel {
 public:
  int Paints = 0;

 protected:
  // Every paint is counted, and the base class still draws.
  void paintEvent(QPaintEvent* event) override {
    ++Paints;
    TPaintPanel::paintEvent(event);
  }
};

void press(QWidget* widget, int key, const QString& text = {}) {
  QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
  QApplication::sendEvent(widget, &event);
}

void click(QWidget* widget) {
  // The local point (5, 5) is also mapped to global coordinates, so the event carries a consistent
  // position.
  QMouseEvent event(QEvent::MouseButtonPress, QPointF(5, 5), widget->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
}

}  // namespace

TEST(SyncSplitter, PartnerFollowsOnceWithoutEcho) {
  DraggableSplitter a, b;
  TSyncSplitter syncA(&a), syncB(&b);
  // No partner has been set yet, so the drag stays in a.
  a.drag(120);  // no partner yet: b stays
  EXPECT_NE(b.sizes(), a.sizes());

  syncA.Partner = &syncB;
  syncB.Partner = &syncA;
  a.drag(80);
  EXPECT_EQ(b.sizes(), a.sizes());
  EXPECT_EQ(a.Moves, 2);
  // b is resized to match without emitting splitterMoved, so nothing is forwarded back to a.
  EXPECT_EQ(b.Moves, 0);  // brought in line, not moved: nothing comes back
  b.drag(200);
  EXPECT_EQ(a.sizes(), b.sizes());

  // Once syncB is detached from b, a's drags no longer reach b.
  syncB.SetSplitter(nullptr);
  a.drag(60);
  EXPECT_NE(b.sizes(), a.sizes());
}

TEST(SplitterSynchronizer, KeepsAllInStepAndForgetsTheDestroyed) {
  TSplitterSynchronizer sync;
  DraggableSplitter a, b;
  auto* c = new DraggableSplitter;
  sync.Add(&a);
  a.drag(90);  // alone: nothing to forward to
  sync.Add(&b);
  sync.Add(c);
  // A null splitter is ignored, so the count stays at 3.
  sync.Add(nullptr);
  EXPECT_EQ(sync.Count(), 3);
  b.drag(140);
  EXPECT_EQ(a.sizes(), b.sizes());
  EXPECT_EQ(c->sizes(), b.sizes());
  // Followers are resized without emitting splitterMoved, so the only move counted is a's own drag
  // made before b and c were added.
  EXPECT_EQ(a.Moves + c->Moves, 1);  // only a's own drag earlier

  delete c;
  // Deleting c removes it from the group on its own.
  EXPECT_EQ(sync.Count(), 2);
  a.drag(50);
  EXPECT_EQ(b.sizes(), a.sizes());
  sync.Remove(&b);
  a.drag(70);
  EXPECT_NE(b.sizes(), a.sizes());
  sync.Clear();
  EXPECT_EQ(sync.Count(), 0);
}

TEST(CMPaint, PaintsOnlyWhatItsUserPaints) {
  TCMPaint paint;
  paint.resize(40, 30);
  paint.SetColor(clWhite);
  EXPECT_EQ(paint.KeyMask, 129u);
  int calls = 0;
  paint.OnPaint = [&](Canvas& c) {
    ++calls;
    c.pen.color = clRed;
    c.MoveTo(0, 10);
    c.LineTo(40, 10);
  };
  // grab renders the widget at once, which runs OnPaint exactly once before the back buffer is
  // read.
  paint.grab();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(fromQColor(paint.BackBuffer().pixelColor(5, 10)), clRed);

  // Without FillClient what was there stays; with it the area is cleared first.
  paint.OnPaint = nullptr;
  paint.grab();
  // With no OnPaint and FillClient off, nothing redraws row 10, so the red line remains.
  EXPECT_EQ(fromQColor(paint.BackBuffer().pixelColor(5, 10)), clRed);
  paint.FillClient = true;
  paint.grab();
  EXPECT_EQ(fromQColor(paint.BackBuffer().pixelColor(5, 10)), clWhite);
}

TEST(CMPaint, KeyMaskDecidesWhichKeysTheControlTakes) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* paint = new CountingPaint;
  auto* next = new QLineEdit;
  layout->addWidget(paint);
  layout->addWidget(next);
  window.show();
  QApplication::setActiveWindow(&window);
  paint->setFocus();

  // Under the default mask, both the arrow key and the character key reach the control.
  press(paint, Qt::Key_Down);
  press(paint, Qt::Key_A, "a");
  EXPECT_EQ(paint->Keys, 2);
  press(paint, Qt::Key_Tab);  // not claimed: moves the focus
  EXPECT_EQ(paint->Keys, 2);

  paint->setFocus();
  // DLGC_WANTTAB lets Tab reach the control instead of moving the focus.
  paint->KeyMask = DLGC_WANTTAB;
  press(paint, Qt::Key_Tab);
  EXPECT_EQ(paint->Keys, 3);

  paint->KeyMask = 0;  // every key to the navigation
  press(paint, Qt::Key_A, "a");
  EXPECT_EQ(paint->Keys, 3);
  paint->setFocus();
  press(paint, Qt::Key_Down);
  EXPECT_EQ(paint->Keys, 3);
  // With mask 0, the arrow key moves the focus on to the line edit.
  EXPECT_TRUE(next->hasFocus());
}

TEST(PaintPanel, CustomDrawCanReplaceThePanelButOnPaintStillRuns) {
  TPaintPanel panel;
  panel.resize(30, 20);
  int painted = 0;
  panel.OnPaint = [&](Canvas&) { ++painted; };
  QImage shot = panel.grab().toImage();
  // Without OnCustomDraw, the panel draws its own bevel, and the top-left pixel takes the
  // highlight colour.
  EXPECT_EQ(fromQColor(shot.pixelColor(0, 0)), ColorToRGB(clBtnHighlight));  // its own bevel
  EXPECT_EQ(painted, 1);

  panel.OnCustomDraw = [](Canvas& c, bool& ADone) {
    c.brush.color = clNavy;
    c.FillRect(QRect(0, 0, 30, 20));
    ADone = true;
  };
  shot = panel.grab().toImage();
  // Setting ADone replaces the panel's own drawing with the navy fill, but OnPaint still runs
  // afterwards.
  EXPECT_EQ(fromQColor(shot.pixelColor(0, 0)), clNavy);
  EXPECT_EQ(painted, 2);
}

TEST(PaintPanel, ClickTakesTheFocusAndRepaintsOnlyOnce) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* panel = new CountingPanel;
  panel->setMinimumSize(60, 40);
  auto* other = new QLineEdit;
  layout->addWidget(panel);
  layout->addWidget(other);
  window.show();
  QApplication::setActiveWindow(&window);
  other->setFocus();
  // Paints queued by show and setFocus are flushed first, so they are not counted against the
  // click.
  QApplication::processEvents();

  const int before = panel->Paints;
  click(panel);
  QApplication::processEvents();
  EXPECT_TRUE(panel->hasFocus());
  // Gaining the focus costs exactly one repaint.
  EXPECT_EQ(panel->Paints, before + 1);

  click(panel);  // already focused: no repaint for the click
  QApplication::processEvents();
  EXPECT_EQ(panel->Paints, before + 1);

  other->setFocus();
  // With focus on mouse down turned off, a click leaves the focus where it was.
  panel->SetFocusOnMouseDown(false);
  click(panel);
  EXPECT_FALSE(panel->hasFocus());
}

TEST(RsDataEmbedded, CarriedBlockIsWrittenOutByteForByte) {
  // The reference copy is found through the QX_SOURCE_DIR environment variable.
  QFile original(QString::fromLocal8Bit(qgetenv("QX_SOURCE_DIR")) + "/tests/qx2base/frames/embedded/sample.bin");
  ASSERT_TRUE(original.open(QIODevice::ReadOnly));
  const QByteArray expected = original.readAll();

  TRsDataEmbedded data("sample");
  EXPECT_EQ(data.GetSize(), expected.size());
  QTemporaryDir dir;
  const QString out = dir.filePath("upgrade.bin");
  ASSERT_TRUE(data.DataSaveToFile(out));
  QFile written(out);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  EXPECT_EQ(written.readAll(), expected);
  // Writing into a folder that does not exist reports failure.
  EXPECT_FALSE(data.DataSaveToFile(dir.filePath("missing/folder/x.bin")));

  // Another name finds no block; loading replaces the block.
  TRsDataEmbedded other("renamed");
  EXPECT_EQ(other.GetSize(), 0);
  ASSERT_TRUE(other.DataLoadFromFile(out));
  EXPECT_EQ(other.Bytes(), expected);
  // A failed load leaves the block that was loaded earlier unchanged.
  EXPECT_FALSE(other.DataLoadFromFile(dir.filePath("absent")));
  EXPECT_EQ(other.Bytes(), expected);
  QBuffer stream;
  stream.open(QIODevice::ReadWrite);
  // Saving to a stream writes the same bytes as saving to a file.
  ASSERT_TRUE(other.DataSaveToStream(stream));
  EXPECT_EQ(stream.data(), expected);
}
