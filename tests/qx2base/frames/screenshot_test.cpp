// A sample frame with its tool bar, drawn as a user sees it. The picture is
// saved among the screenshots so that a person can look at it; the test
// checks what can be checked.
#include "platform/ui/image_list.h"
#include "qx2base/frames/CMPaint.h"
#include "qx2base/frames/dlg_resGlobal.h"
#include "qx2base/frames/frm_QXBase.h"

#include "tests/fakes/screenshot_folder.h"

#include <gtest/gtest.h>
#include <QAction>
#include <QCoreApplication>
#include <QDateEdit>
#include <QMenu>
#include <QProgressBar>
#include <QSet>
#include <QVBoxLayout>

using namespace qxui;

namespace {

// A frame built the way the application builds one: DoCreate fills the frame tool bar with
// buttons, a date edit, a drop-down, a check button and a progress bar, then puts a painted chart
// under it.
class TfrmSampleChart : public TfrmQXBase {
 public:
  // Stays null until DoCreate gets past CreateFrameToolBar; the test reads its geometry to find
  // where the candles were drawn.
  TCMPaint* Chart = nullptr;
  // Kept as a member because the drop-down button below refers to it after DoCreate returns.
  QMenu BoardMenu;

  void DoCreate() override {
    FrameCaption = QStringLiteral("活点地图");
    // On failure nothing else is built, so the tool bar and the chart are both missing.
    if (!CreateFrameToolBar()) return;
    SetToolBarCaption(FrameCaption);
    qxui::ToolBar* bar = ToolBar();
    bar->addButton("前一天", "前一天", tiPreviousDay, {});
    bar->addDateEdit("浏览日期", 100)->setDate(QDate(2026, 12, 11));
    bar->addButton("后一天", "后一天", tiNextDay, {});
    bar->beginGroup();
    addMenuItem(&BoardMenu, "更改板块", -1, {});
    addMenuItem(&BoardMenu, "删除标记", tiDeleteMark, {});
    bar->addDropDownButton("板块一", "板块一", tiBoardMenu, &BoardMenu, [] {});
    bar->addButton("删除全部标记", "删除全部标记", tiDeleteAllMarks, {}, ItemShows::Glyph);
    bar->beginGroup();
    bar->addCheckButton("热点", "显示热点", tiHotSpot, 0, true, {});
    bar->addButton("清除捕获", "清除捕获区域", tiClearCapture, {});
    bar->beginGroup();
    bar->addProgress("读取进度", 160, RGB(128, 128, 255), 100)->setValue(60);

    Chart = new TCMPaint;
    Chart->SetColor(clBlack);
    Chart->FillClient = true;
    // Candle i sits at x = 20 + 30i, with its top at 60 + (37i mod 80); every third candle is
    // lime, the rest red. For i = 1, x = 50 and top = 97, so the wick runs at x 55 from y 82 to
    // 152.
    Chart->OnPaint = [](Canvas& c) {
      c.pen.color = clRed;
      c.brush.color = clRed;
      for (int i = 0; i < 12; ++i) {
        const int x = 20 + i * 30, top = 60 + (i * 37) % 80;
        c.pen.color = c.brush.color = i % 3 ? clRed : clLime;
        c.MoveTo(x + 5, top - 15);
        c.LineTo(x + 5, top + 55);
        c.Rectangle(x, top, x + 11, top + 40);
      }
      // A clear brush draws the yellow caption with no box behind it, so its glyph pixels differ
      // from the black fill.
      c.brush.style = BrushStyle::Clear;
      c.fontColor = clYellow;
      c.TextOut(10, 8, QStringLiteral("600000 浦发银行  日线"));
      c.DrawFocusRect(QRect(300, 40, 60, 50));
    };
    FrameLayout()->addWidget(Chart, 1);
  }
};

// QRect's right() and bottom() are inclusive, so every pixel of the area is counted, edges
// included.
int distinctColours(const QImage& image, const QRect& area) {
  QSet<QRgb> colours;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) colours.insert(image.pixel(x, y));
  return int(colours.size());
}

}  // namespace

TEST(Screenshot, SampleFrameWithItsToolBar) {
  // Balanced by the ReleaseResourceDialog at the end, so the shared form's count drops back to
  // what it was.
  GetResourceDialog();
  auto* frame = TfrmQXBase::Create<TfrmSampleChart>();
  frame->resize(900, 320);
  frame->show();
  const QImage shot = frame->grab().toImage();

  ASSERT_TRUE(shot.save(qxtest::screenshotFolder() + "/sample_frame.png"));

  qxui::ToolBar* bar = frame->ToolBar();
  ASSERT_NE(bar, nullptr);
  QStringList captions;
  // Actions with empty text are left out; the expected list shows that the date edit, the progress
  // bar and the group breaks add no captioned action.
  for (QAction* a : bar->actions())
    if (!a->text().isEmpty()) captions << a->text();
  EXPECT_EQ(captions, (QStringList{"前一天", "后一天", "板块一", "删除全部标记", "热点", "清除捕获"}));

  const QRect barArea = bar->geometry();
  EXPECT_GE(barArea.height(), 16);
  EXPECT_GT(distinctColours(shot, barArea), 20);  // glyphs and texts, not an empty strip
  const QRect chartArea = frame->Chart->geometry();
  EXPECT_GT(chartArea.top(), barArea.top());
  // Chart point (55, 100) falls on candle 1: it is inside the wick span 82..152 and inside the
  // body from x 50 to 61, so the pixel is red either way.
  EXPECT_EQ(shot.pixelColor(chartArea.left() + 55, chartArea.top() + 100), toQColor(clRed));  // a candle's wick
  // The candles and the focus rect end well before x 400, so the far corner of the 900-wide chart
  // shows only the black FillClient background.
  EXPECT_EQ(QColor(shot.pixel(chartArea.right() - 5, chartArea.bottom() - 5)), toQColor(clBlack));
  EXPECT_GT(distinctColours(shot, QRect(chartArea.topLeft() + QPoint(10, 8), QSize(150, 14))), 2);  // the caption

  frame->deleteLater();
  // Runs the deferred delete now, so the frame is gone before the resource form is released.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ReleaseResourceDialog();
}
