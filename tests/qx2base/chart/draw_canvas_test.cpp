// The layered draw canvas: update passes, compositing onto the back buffer,
// and the repaint rules for bounds, visibility and removal.

#include "qx2base/chart/un_QX2_DrawCanvas.h"
#include "qx2base/routines/un_qxPublic.h"

#include <gtest/gtest.h>

#include <QImage>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;

std::string text(const Tqx2Bounds& b) {
  return std::to_string(b.Left) + "," + std::to_string(b.Top) + "," + std::to_string(b.Width) + "," +
         std::to_string(b.Height);
}

// A painter that fills its picture with one colour and logs what it is asked.
class RecordingPainter : public Tqx2baseDrawLayerEvent {
 public:
  // The painter keeps a reference to the fixture's log, so every painter it makes writes into the
  // one Log the tests compare whole, in call order.
  RecordingPainter(std::string name, Log& log, qxui::TColor color) : name_(std::move(name)), log_(log), color_(color) {}

  // Only records the notice; the tests show it goes to each other visible layer that meets the
  // updated area, carrying that intersection, and comes before any copy of the pass.
  void DoLowerLayerChanged(Iqx2DrawLayer* /*Layer*/, const Tqx2Bounds& b) override {
    log_.push_back("lower " + name_ + " " + text(b));
  }
  // Logs first, so a failing copy still shows in the log. Throwing before the base call leaves the
  // target unpainted and ends the pass midway. The base call copies the layer picture onto target
  // over b.
  void DoDrawLayer(qxui::Canvas* target, const Tqx2Bounds& b) override {
    log_.push_back("copy " + name_ + " " + text(b));
    if (failCopy) throw std::runtime_error("painter failed");
    Tqx2baseDrawLayerEvent::DoDrawLayer(target, b);
  }
  // Logged only when the layer's size changes. Passing it on to the base is what the MovingALayer
  // test sees as one more render, counted by InternalDrawOnLayer.
  void DoLayerDimensionChanged(Iqx2DrawCanvas* canvas, Iqx2DrawLayer* layer) override {
    log_.push_back("size " + name_);
    Tqx2baseDrawLayerEvent::DoLayerDimensionChanged(canvas, layer);
  }
  // Only logs. The base handler is not called, so a canvas change reaches no other code through
  // this painter.
  void DoDrawCanvasChanged(Iqx2DrawCanvas*) override { log_.push_back("canvas " + name_); }
  // After the base detach, GetAttachedDrawLayer returns null, as the removal test checks.
  void DoDetatch() override {
    log_.push_back("detach " + name_);
    Tqx2baseDrawLayerEvent::DoDetatch();
  }

  // renders counts InternalDrawOnLayer calls. failCopy makes each DoDrawLayer throw while it is
  // set.
  int renders = 0;
  bool failCopy = false;

 protected:
  // Fills the whole picture with one opaque colour, so any target pixel inside the layer's bounds
  // shows this colour when no visible layer above covers it.
  void InternalDrawOnLayer() override {
    ++renders;
    fillPicture(color_);
  }

 private:
  std::string name_;
  Log& log_;
  qxui::TColor color_;
};

// Colour values keep red in the lowest byte and blue in the highest, as the qxui::TColor constants
// they are compared with.
constexpr qxui::TColor kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000, kWhite = 0xFFFFFF;

class DrawCanvasTest : public ::testing::Test {
 protected:
  // The target starts black, the same colour the draw canvas is given as background, so untouched
  // pixels read as qxui::clBlack.
  DrawCanvasTest() : target_(100, 100, QImage::Format_RGB32) {
    target_.fill(Qt::black);
    painter_ = std::make_unique<qxui::Canvas>(&target_);
    canvas_ =
        qxcom::ComPtr<Tqx2DrawCanvas>(new Tqx2DrawCanvas(painter_.get(), qxui::clBlack, QX2Bounds(0, 0, 100, 100)));
  }
  // Layers go before the draw canvas, and the draw canvas before painter_, because the draw canvas
  // was built on the raw painter_.get() pointer.
  ~DrawCanvasTest() override {
    canvas_->ClearLayers();
    canvas_.reset();
    painter_.reset();
  }

  // A layer at the top with its bounds set (which renders and paints it).
  qxcom::ComPtr<Iqx2DrawLayer> add(const std::string& name, qxui::TColor color, Tqx2Bounds bounds) {
    // painters_ keeps each painter alive for the whole test. Index GetLayerCount() puts the new
    // layer on top.
    auto painter = qxcom::ComPtr<RecordingPainter>(new RecordingPainter(name, log_, color));
    painters_.push_back(painter);
    auto layer = canvas_->NewLayer(canvas_->GetLayerCount(), painter.get());
    layer->Set_Bounds(bounds);
    return layer;
  }

  // Reads a target pixel back as a TColor so it can be compared with the constants.
  qxui::TColor pixel(int x, int y) { return qxui::fromQColor(QColor::fromRgb(target_.pixel(x, y))); }

  QImage target_;
  std::unique_ptr<qxui::Canvas> painter_;
  qxcom::ComPtr<Tqx2DrawCanvas> canvas_;
  std::vector<qxcom::ComPtr<RecordingPainter>> painters_;
  Log log_;
};

// a, b and c start at 0, 1 and 2. bottom, asked for -5, is clamped to 0 and pushes them to 1, 2
// and 3. 99 is clamped to the count, 4. Removing a at 1 moves b to 1 and top to 3.
TEST_F(DrawCanvasTest, NewLayerClampsItsIndexAndRenumbersTheLayersAbove) {
  auto a = canvas_->NewLayer(0, nullptr);
  auto b = canvas_->NewLayer(1, nullptr);
  auto c = canvas_->NewLayer(2, nullptr);
  auto bottom = canvas_->NewLayer(-5, nullptr);
  EXPECT_EQ(bottom->Get_LayerIndex(), 0);
  EXPECT_EQ(a->Get_LayerIndex(), 1);
  EXPECT_EQ(c->Get_LayerIndex(), 3);
  auto top = canvas_->NewLayer(99, nullptr);
  EXPECT_EQ(top->Get_LayerIndex(), 4);
  canvas_->RemoveLayer(a.get());
  EXPECT_EQ(b->Get_LayerIndex(), 1);
  EXPECT_EQ(top->Get_LayerIndex(), 3);
  // A removed layer has no owner and empty bounds, yet is still marked visible.
  EXPECT_EQ(a->Get_OwnerCanavs().get(), nullptr);
  EXPECT_TRUE(IsBoundsEmpty(a->Get_Bounds()));
  EXPECT_TRUE(a->Get_LayerVisible());
}

TEST_F(DrawCanvasTest, AttachingAPainterGivesItAnEmptyPictureUntilTheLayerHasBounds) {
  auto painter = qxcom::ComPtr<RecordingPainter>(new RecordingPainter("p", log_, kRed));
  auto layer = canvas_->NewLayer(0, painter.get());
  EXPECT_EQ(painter->GetAttachedDrawLayer().get(), layer.get());
  EXPECT_EQ(painter->GetAttachedDrawCanvas().get(), static_cast<Iqx2DrawCanvas*>(canvas_.get()));
  ASSERT_NE(layer->Get_LayerPicture(), nullptr);
  // The picture exists but is a null QImage, and no render has run yet.
  EXPECT_TRUE(layer->Get_LayerPicture()->isNull());
  EXPECT_EQ(painter->renders, 0);
  layer->Set_Bounds(QX2Bounds(5, 5, 10, 8));
  // Bounds 5,5,10,8 cover columns 5..14 and rows 5..12, so (14,12) is the last red pixel and
  // (15,12) is background.
  EXPECT_EQ(layer->Get_LayerPicture()->size(), QSize(10, 8));
  EXPECT_EQ(painter->renders, 1);
  EXPECT_EQ(pixel(5, 5), kRed);
  EXPECT_EQ(pixel(14, 12), kRed);
  EXPECT_EQ(pixel(15, 12), qxui::clBlack);
}

TEST_F(DrawCanvasTest, BottomUpdateOverTheWholeCanvasNotifiesAndCopiesEveryLayerOnceBottomFirst) {
  auto bottom = add("A", kRed, QX2Bounds(0, 0, 100, 100));
  add("B", kGreen, QX2Bounds(10, 10, 20, 20));
  add("C", kBlue, QX2Bounds(50, 50, 20, 20));
  log_.clear();
  canvas_->UpdateLayer(bottom.get(), QX2Bounds(0, 0, 100, 100));
  // Each layer above gets a lower notice over its own bounds (their intersection with the whole
  // canvas). Then every layer is copied bottom first, each clipped to its bounds.
  EXPECT_EQ(log_, (Log{"lower B 10,10,20,20", "lower C 50,50,20,20", "copy A 0,0,100,100", "copy B 10,10,20,20",
                       "copy C 50,50,20,20"}));
  EXPECT_EQ(pixel(0, 0), kRed);
  EXPECT_EQ(pixel(10, 10), kGreen);
  EXPECT_EQ(pixel(69, 69), kBlue);
}

TEST_F(DrawCanvasTest, TopUpdateRepaintsOnlyTheLayersItMeets) {
  add("A", kRed, QX2Bounds(0, 0, 100, 100));
  add("B", kGreen, QX2Bounds(80, 80, 10, 10));  // misses the update
  auto top = add("C", kBlue, QX2Bounds(10, 10, 20, 20));
  log_.clear();
  canvas_->UpdateLayer(top.get(), QX2Bounds(15, 15, 5, 5));
  // B at 80,80 does not meet 15,15,5,5, so it gets neither a notice nor a copy. C, the updated
  // layer, gets no notice, only its copy.
  EXPECT_EQ(log_, (Log{"lower A 15,15,5,5", "copy A 15,15,5,5", "copy C 15,15,5,5"}));
}

TEST_F(DrawCanvasTest, AnUpperLayerRepaintsWhatTheLayersBelowItRepaint) {
  auto bottom = add("A", kRed, QX2Bounds(0, 0, 50, 50));
  add("B", kGreen, QX2Bounds(0, 0, 100, 100));
  log_.clear();
  canvas_->UpdateLayer(bottom.get(), QX2Bounds(10, 10, 5, 5));
  // B is copied after A, so its green ends on top inside the updated area.
  EXPECT_EQ(log_, (Log{"lower B 10,10,5,5", "copy A 10,10,5,5", "copy B 10,10,5,5"}));
  EXPECT_EQ(pixel(12, 12), kGreen);  // opaque: the upper layer covers the lower
}

TEST_F(DrawCanvasTest, HiddenLayersAreSkippedByUpdatesAndPaintTo) {
  auto bottom = add("A", kRed, QX2Bounds(0, 0, 100, 100));
  auto hidden = add("B", kGreen, QX2Bounds(0, 0, 100, 100));
  hidden->Set_LayerVisible(false);
  // Hiding B recopies its area from the layers below it.
  EXPECT_EQ(pixel(50, 50), kRed);  // hiding repainted the area below
  log_.clear();
  canvas_->UpdateLayer(bottom.get(), QX2Bounds(0, 0, 100, 100));
  // The hidden layer gets neither a lower notice nor a copy.
  EXPECT_EQ(log_, (Log{"copy A 0,0,100,100"}));

  QImage other(100, 100, QImage::Format_RGB32);
  other.fill(Qt::white);
  {
    qxui::Canvas otherCanvas(&other);
    // PaintTo composites the visible layers onto another canvas, only inside the given bounds,
    // then switches the draw target back.
    canvas_->PaintTo(&otherCanvas, QX2Bounds(0, 0, 10, 10));
  }
  EXPECT_EQ(qxui::fromQColor(other.pixel(5, 5)), kRed);
  EXPECT_EQ(qxui::fromQColor(other.pixel(50, 50)), kWhite);  // outside the bounds given
  EXPECT_EQ(canvas_->Get_DrawCanvas(), painter_.get());      // the target is restored

  hidden->Set_LayerVisible(true);
  EXPECT_EQ(pixel(50, 50), kGreen);
}

TEST_F(DrawCanvasTest, MovingALayerKeepsItsPictureAndUncoversTheLayersBelow) {
  add("A", kRed, QX2Bounds(0, 0, 100, 100));
  auto moving = add("B", kGreen, QX2Bounds(10, 10, 20, 20));
  auto* painter = painters_.back().get();
  const int renders = painter->renders;
  log_.clear();
  // Same size, new place: no render and no size notice. The old area 10..29 shows A again, and the
  // new one shows B's kept picture.
  moving->Set_Bounds(QX2Bounds(60, 60, 20, 20));
  EXPECT_EQ(painter->renders, renders);
  for (const auto& line : log_) EXPECT_NE(line, "size B");
  EXPECT_EQ(pixel(15, 15), kRed);
  EXPECT_EQ(pixel(65, 65), kGreen);
  // The width changes from 20 to 30, so B renders once more, and column 85 now falls inside
  // 60..89.
  moving->Set_Bounds(QX2Bounds(60, 60, 30, 20));  // a new size renders again
  EXPECT_EQ(painter->renders, renders + 1);
  EXPECT_EQ(pixel(85, 65), kGreen);
}

TEST_F(DrawCanvasTest, CanvasSettingsRepaintOnlyWhereTheyShould) {
  add("A", kRed, QX2Bounds(0, 0, 100, 100));
  log_.clear();
  // Same bounds as before: nothing is announced or copied, and the colour argument is not stored.
  canvas_->InitDrawCanvas(painter_.get(), QX2Bounds(0, 0, 100, 100), kBlue);
  EXPECT_TRUE(log_.empty());
  EXPECT_EQ(canvas_->Get_BackgroundColor(), qxui::clBlack);  // the colour is ignored then

  canvas_->Set_BackgroundColor(kBlue);
  EXPECT_EQ(log_, (Log{"canvas A"}));  // stored and announced, nothing copied
  EXPECT_EQ(canvas_->Get_BackgroundColor(), kBlue);

  log_.clear();
  // New bounds: a canvas notice, then A copied clipped to the new 50x50 area.
  canvas_->InitDrawCanvas(painter_.get(), QX2Bounds(0, 0, 50, 50), qxui::clBlack);
  EXPECT_EQ(log_, (Log{"canvas A", "copy A 0,0,50,50"}));
}

TEST_F(DrawCanvasTest, RemovingALayerRepaintsItsAreaAndIgnoresOtherCanvasesLayers) {
  add("A", kRed, QX2Bounds(0, 0, 100, 100));
  auto upper = add("B", kGreen, QX2Bounds(10, 10, 20, 20));
  Tqx2DrawCanvas other;
  auto foreign = other.NewLayer(0, nullptr);
  // other's layer is not one of this canvas's layers, so it is ignored and the count stays at 2.
  canvas_->RemoveLayer(foreign.get());
  EXPECT_EQ(canvas_->GetLayerCount(), 2);
  log_.clear();
  canvas_->RemoveLayer(upper.get());
  // The painter is detached first, then B's former area is recopied from A.
  EXPECT_EQ(log_, (Log{"detach B", "copy A 10,10,20,20"}));
  EXPECT_EQ(pixel(15, 15), kRed);
  EXPECT_EQ(painters_.back()->GetAttachedDrawLayer().get(), nullptr);
  // other's layers are cleared before it goes out of scope.
  other.ClearLayers();
}

TEST_F(DrawCanvasTest, APainterFailureEndsThePassAndTheNextPassCopiesWhatWasLeft) {
  auto bottom = add("A", kRed, QX2Bounds(0, 0, 100, 100));
  add("B", kGreen, QX2Bounds(10, 10, 20, 20));
  painters_[0]->failCopy = true;
  EXPECT_THROW(canvas_->UpdateLayer(bottom.get(), QX2Bounds(0, 0, 100, 100)), std::runtime_error);
  painters_[0]->failCopy = false;
  log_.clear();
  // The log shows the whole 0,0,100,100 pass done again, not the 5x5 area asked for, so the failed
  // pass's pending area is carried into this one.
  canvas_->UpdateLayer(bottom.get(), QX2Bounds(0, 0, 5, 5));  // not taken for a nested pass
  EXPECT_EQ(log_, (Log{"lower B 10,10,20,20", "copy A 0,0,100,100", "copy B 10,10,20,20"}));
}

TEST_F(DrawCanvasTest, LayerBackgroundIsWhatTheTargetShowsUnderTheLayer) {
  add("A", kRed, QX2Bounds(0, 0, 100, 100));
  auto upper = add("B", kGreen, QX2Bounds(90, 90, 20, 20));  // reaches past the canvas
  QImage background(20, 20, QImage::Format_RGB32);
  background.fill(Qt::white);
  // Pixel (0,0) of the background maps to target (90,90), which shows B itself, since B is visible
  // and on the target.
  canvas_->GetLayerBackground(upper.get(), background);
  EXPECT_EQ(qxui::fromQColor(background.pixel(0, 0)), kGreen);
  // Pixel (10,10) maps to (100,100), past the canvas edge, so the white fill is left.
  EXPECT_EQ(qxui::fromQColor(background.pixel(10, 10)), kWhite);  // outside the canvas bounds
  upper->Set_LayerVisible(false);
  canvas_->GetLayerBackground(upper.get(), background);
  EXPECT_EQ(qxui::fromQColor(background.pixel(0, 0)), kRed);
}

TEST_F(DrawCanvasTest, TheOwnerHearsOfEveryAreaCopiedOntoTheTarget) {
  std::vector<std::string> areas;
  // Records each area the canvas reports as copied onto its target.
  canvas_->OnTargetPainted = [&](const Tqx2Bounds& b) { areas.push_back(text(b)); };
  auto bottom = add("A", kRed, QX2Bounds(0, 0, 100, 100));
  auto cursor = add("B", kGreen, QX2Bounds(10, 10, 1, 50));
  areas.clear();
  cursor->Set_Bounds(QX2Bounds(20, 10, 1, 50));
  // Moving the cursor reports its old area and then its new one, each 1x50.
  EXPECT_EQ(areas, (std::vector<std::string>{"10,10,1,50", "20,10,1,50"}));
  areas.clear();
  canvas_->UpdateLayer(bottom.get(), QX2Bounds(0, 0, 4, 4));
  // An update reports just the area asked for.
  EXPECT_EQ(areas, (std::vector<std::string>{"0,0,4,4"}));
}

}  // namespace
