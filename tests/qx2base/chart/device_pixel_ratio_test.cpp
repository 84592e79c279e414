// Back buffers on a screen of two device pixels per logical one
// (QT_SCALE_FACTOR=2): the layered paint box, its layers' pictures and the
// paint controls keep as many pixels as the screen shows, so text is drawn
// at the screen's resolution, while a line one pixel wide still covers a
// whole logical pixel. The test runs itself again at that scale.

#include "qx2base/chart/layer_paint_box.h"
#include "qx2base/frames/CMPaint.h"
#include "qx2base/frames/PaintPanel.h"
#include "tests/fakes/hang_guard.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <functional>
#include <vector>

namespace {

constexpr int kWidth = 80, kHeight = 40, kLineX = 10;

bool atScaleTwo() { return qEnvironmentVariable("QT_SCALE_FACTOR") == QLatin1String("2"); }

// Runs this test again in a process of its own at QT_SCALE_FACTOR=2.
void runAtScaleTwo() {
  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
  child.setProcessEnvironment(environment);
  child.setProcessChannelMode(QProcess::ForwardedChannels);
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  child.start(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")),
              {QStringLiteral("--gtest_filter=%1.%2").arg(test->test_suite_name(), test->name())});
  ASSERT_TRUE(child.waitForFinished(qxtest::kHangGuardMs));
  EXPECT_EQ(QProcess::NormalExit, child.exitStatus());
  EXPECT_EQ(0, child.exitCode()) << "the test failed at QT_SCALE_FACTOR=2";
}

// A white vertical line one logical pixel wide at kLineX and a word, as the
// chart panes draw them.
void drawLineAndText(qxui::Canvas& Canvas) {
  Canvas.pen = {qxui::clWhite, 1, qxui::PenStyle::Solid, qxui::PenMode::Copy};
  Canvas.MoveTo(kLineX, 0);
  Canvas.LineTo(kLineX, kHeight);
  Canvas.fontColor = qxui::clWhite;
  Canvas.brush.style = qxui::BrushStyle::Clear;
  Canvas.TextOut(20, 10, QStringLiteral("图线 8"));
}

class LineAndTextLayer final : public Tqx2baseDrawLayerEvent {
 protected:
  void InternalDrawOnLayer() override {
    fillPicture(qxui::clBlack);
    if (qxui::Canvas* canvas = GetInternalCanvas()) drawLineAndText(*canvas);
  }
};

// The device columns of row Y that are white.
std::vector<int> whiteColumns(const QImage& Image, int Y) {
  std::vector<int> columns;
  for (int x = 0; x < Image.width(); ++x)
    if (Image.pixelColor(x, Y) == Qt::white) columns.push_back(x);
  return columns;
}

// Whether some aligned square of 2 x 2 device pixels is not of one colour:
// a picture drawn at one pixel per logical pixel and scaled up has none.
bool hasDetailFinerThanALogicalPixel(const QImage& Image) {
  for (int y = 0; y + 1 < Image.height(); y += 2)
    for (int x = 0; x + 1 < Image.width(); x += 2) {
      const QRgb corner = Image.pixel(x, y);
      if (Image.pixel(x + 1, y) != corner || Image.pixel(x, y + 1) != corner || Image.pixel(x + 1, y + 1) != corner)
        return true;
    }
  return false;
}

// What a control shows and keeps (its back buffer, when it has one to
// show): at two device pixels per logical one, the line two device pixels
// wide where the logical pixel is.
void expectFullResolution(QWidget& Control, const QImage* BackBuffer) {
  Control.resize(kWidth, kHeight);
  Control.show();
  QApplication::processEvents();
  const QImage shown = Control.grab().toImage();
  std::vector<const QImage*> images{&shown};
  if (BackBuffer) {
    EXPECT_EQ(2.0, BackBuffer->devicePixelRatio());
    images.push_back(BackBuffer);
  }
  for (const QImage* image : images) {
    ASSERT_EQ(QSize(2 * kWidth, 2 * kHeight), image->size());
    EXPECT_EQ((std::vector<int>{2 * kLineX, 2 * kLineX + 1}), whiteColumns(*image, 2 * kHeight - 6));
    EXPECT_TRUE(hasDetailFinerThanALogicalPixel(*image)) << "the text is drawn at the screen's resolution";
  }
}

TEST(DevicePixelRatio, LayeredPaintBoxAndItsLayersFollowTheScreen) {
  if (!atScaleTwo()) return runAtScaleTwo();
  ASSERT_EQ(2.0, qApp->devicePixelRatio());
  TLayerPaintBox box;
  const qxcom::ComPtr<LineAndTextLayer> layer(new LineAndTextLayer);
  box.resize(kWidth, kHeight);
  box.SyncSize();
  box.Layers().NewLayer(0, layer.get())->Set_Bounds(QX2Bounds(0, 0, kWidth, kHeight));
  expectFullResolution(box, &box.BackBuffer());
  EXPECT_EQ(2.0, layer->GetInternalLayerPic()->devicePixelRatio());
  EXPECT_EQ(QRect(0, 0, kWidth, kHeight), layer->PictureRect());
}

TEST(DevicePixelRatio, PaintControlsFollowTheScreen) {
  if (!atScaleTwo()) return runAtScaleTwo();
  TCMPaint paint;
  paint.SetColor(qxui::clBlack);
  paint.OnPaint = drawLineAndText;
  expectFullResolution(paint, &paint.BackBuffer());
  TPaintPanel panel;
  panel.OnCustomDraw = [](qxui::Canvas& Canvas, bool& Done) {
    Canvas.brush = {qxui::clBlack, qxui::BrushStyle::Solid};
    Canvas.FillRect(QRect(0, 0, kWidth, kHeight));
    drawLineAndText(Canvas);
    Done = true;
  };
  expectFullResolution(panel, nullptr);
}

}  // namespace
