/*
 * A layered drawing surface: Tqx2DrawCanvas keeps an ordered list of layers, index 0 at the
 * bottom, each with bounds, a visibility flag and a painter (Iqx2DrawLayerEvent) that copies its
 * own picture onto the target canvas. A painter redraws its picture and calls UpdateLayer, which
 * spreads the changed area to the other visible layers and then copies every pending area bottom
 * first, reporting the union through OnTargetPainted. Moving, hiding, showing or removing a layer,
 * or giving the canvas a new target, repaints only the affected range of layers through
 * paintTarget. Tqx2baseDrawLayerEvent keeps an RGB32 picture sized to its layer at the target's
 * device pixel ratio, plus a canvas that draws on it; the picture exists only after NewLayer has
 * attached the painter.
 */
#include "qx2base/chart/un_QX2_DrawCanvas.h"

#include "qx2base/routines/un_qxPublic.h"

#include <QPainter>
#include <algorithm>
#include <cstring>

namespace {

QRect toQRect(const Tqx2Bounds& b) { return QRect(b.Left, b.Top, b.Width, b.Height); }

Tqx2Bounds toBounds(const QRect& r) { return QX2Bounds(r.left(), r.top(), r.width(), r.height()); }

// Copies pixels from one image into another without a painter, so that either
// may have a painter of its own running (a painter's picture always has).
void copyPixels(QImage& dest, QPoint at, const QImage& source, QRect sourceRect) {
  // Both rectangles are clipped, and sourceRect is then shifted by however much the target lost on
  // its left and top: source 100x100, sourceRect (90,0,20,10), at (-5,0), dest 50x50 gives
  // (90,0,10,10), then target (0,0,5,10), then sourceRect (95,0,5,10).
  sourceRect &= source.rect();
  QRect target(at, sourceRect.size());
  target &= dest.rect();
  if (target.isEmpty()) return;
  sourceRect = QRect(sourceRect.topLeft() + (target.topLeft() - at), target.size());
  // With differing formats, or a depth other than 32, the clipped part is converted to the
  // destination's format first; the converted copy starts at row 0, and its byte offsets use the
  // destination's bytes per pixel.
  if (dest.format() != source.format() || dest.depth() != 32) {
    const QImage converted = source.copy(sourceRect).convertToFormat(dest.format());
    for (int y = 0; y < target.height(); ++y)
      std::memcpy(dest.scanLine(target.top() + y) + target.left() * (dest.depth() / 8), converted.constScanLine(y),
                  size_t(target.width()) * (dest.depth() / 8));
    return;
  }
  // With the same 32-bit format, each row is copied directly, at 4 bytes per pixel.
  for (int y = 0; y < target.height(); ++y)
    std::memcpy(reinterpret_cast<uint32_t*>(dest.scanLine(target.top() + y)) + target.left(),
                reinterpret_cast<const uint32_t*>(source.constScanLine(sourceRect.top() + y)) + sourceRect.left(),
                size_t(target.width()) * 4);
}

// The update counter of a pass, restored however the pass ends.
class UpdatePass {
 public:
  // BeginUpdate and EndUpdate stay paired even when a painter throws, since the destructor also
  // runs during unwinding.
  explicit UpdatePass(Tqx2DrawCanvas& canvas) : canvas_(canvas) { canvas_.BeginUpdate(); }
  ~UpdatePass() { canvas_.EndUpdate(); }
  UpdatePass(const UpdatePass&) = delete;
  UpdatePass& operator=(const UpdatePass&) = delete;

 private:
  Tqx2DrawCanvas& canvas_;
};

}  // namespace

// ---- canvas ----

Tqx2DrawCanvas::Tqx2DrawCanvas() = default;

// The bounds are taken from the canvas's clip rectangle, or are empty when there is no canvas.
Tqx2DrawCanvas::Tqx2DrawCanvas(qxui::Canvas* Canvas, qxui::TColor Color)
    : Bounds(Canvas ? toBounds(Canvas->ClipRect()) : EmptyBounds()), DrawCanvas(Canvas), BackgroundColor(Color) {}

Tqx2DrawCanvas::Tqx2DrawCanvas(qxui::Canvas* Canvas, qxui::TColor Color, const Tqx2Bounds& Bounds)
    : Bounds(Bounds), DrawCanvas(Canvas), BackgroundColor(Color) {}

Tqx2DrawCanvas::Tqx2DrawCanvas(qxui::Canvas* Canvas, qxui::TColor Color, const TRect& Rect)
    : Tqx2DrawCanvas(Canvas, Color, RectToBounds(Rect)) {}

Tqx2DrawCanvas::~Tqx2DrawCanvas() { ClearLayers(); }

Tqx2DrawLayer* Tqx2DrawCanvas::GetLayerObject(int32_t Index) const {
  return Index >= 0 && Index < GetLayerCount() ? Layers[size_t(Index)].get() : nullptr;
}

// A linear scan that matches by interface pointer; it returns null for a layer of another canvas.
Tqx2DrawLayer* Tqx2DrawCanvas::find(Iqx2DrawLayer* Layer) const {
  for (const auto& layer : Layers)
    if (static_cast<Iqx2DrawLayer*>(layer.get()) == Layer) return layer.get();
  return nullptr;
}

// LayerIndex must equal the position in Layers, so after an insert or erase every index from the
// changed position up is rewritten.
void Tqx2DrawCanvas::RebuildIndex(int32_t From) {
  for (int32_t i = std::max(From, 0); i < GetLayerCount(); ++i) Layers[size_t(i)]->LayerIndex = i;
}

qxcom::ComPtr<Iqx2DrawLayer> Tqx2DrawCanvas::NewLayer(int32_t Index, Iqx2DrawLayerEvent* Event) {
  // An index of -1 puts the layer at the bottom, and anything past the count puts it on top.
  Index = std::clamp(Index, 0, GetLayerCount());
  qxcom::ComPtr<Tqx2DrawLayer> layer(new Tqx2DrawLayer(this, Event));
  Layers.insert(Layers.begin() + Index, layer);
  RebuildIndex(Index);
  // The painter is told only after the index is set, so it can already read its layer's owner and
  // bounds.
  if (Event) Event->DoAttachToLayer(this, layer.get());
  return layer;
}

void Tqx2DrawCanvas::UpdateLayer(Iqx2DrawLayer* Layer, const Tqx2Bounds& UpdateBounds) {
  Tqx2DrawLayer* updated = find(Layer);
  if (!updated) return;
  // A nested call only records the area, and replaces rather than widens any earlier pending area.
  if (UpdateCount > 0) {  // a painter inside the running pass: that pass copies it
    updated->UpdateBounds = UpdateBounds;
    return;
  }
  UpdatePass pass(*this);
  // Areas a failed pass left uncopied stay recorded (they are empty otherwise).
  updated->UpdateBounds = UnionBounds(updated->UpdateBounds, UpdateBounds);

  // Propagation: each layer repaints what the layers below it repaint.
  Tqx2Bounds below = EmptyBounds();  // union of the UpdateBounds of the layers passed
  // Each other visible layer receives the changed area plus the pending areas of every layer
  // before it, clipped to its bounds. Example: layer 1 changes (0,0,10,10); layer 0 with bounds
  // (5,5,20,20) gets (5,5,5,5); layer 2 with bounds (0,0,100,100) gets (0,0,10,10).
  for (int32_t i = 0; i < GetLayerCount(); ++i) {
    Tqx2DrawLayer& layer = *Layers[size_t(i)];
    if (&layer != updated && layer.LayerVisible) {
      const Tqx2Bounds repainted = InterSectBounds(UnionBounds(UpdateBounds, below), layer.Bounds);
      layer.UpdateBounds = UnionBounds(layer.UpdateBounds, repainted);
      if (!IsBoundsEmpty(repainted) && layer.LayerEvent) layer.LayerEvent->DoLowerLayerChanged(&layer, repainted);
    }
    // The updated layer and hidden layers still add their pending areas to below.
    below = UnionBounds(below, layer.UpdateBounds);
  }

  // Copy, bottom first.
  Tqx2Bounds painted = EmptyBounds();
  // Hidden layers have their pending areas cleared without drawing, and only the visible ones
  // count toward painted.
  for (int32_t i = 0; i < GetLayerCount(); ++i) {
    Tqx2DrawLayer& layer = *Layers[size_t(i)];
    if (IsBoundsEmpty(layer.UpdateBounds)) continue;
    if (layer.LayerVisible) {
      if (layer.LayerEvent && DrawCanvas) layer.LayerEvent->DoDrawLayer(DrawCanvas, layer.UpdateBounds);
      painted = UnionBounds(painted, layer.UpdateBounds);
    }
    layer.UpdateBounds = EmptyBounds();
  }
  if (DrawCanvas && !IsBoundsEmpty(painted) && OnTargetPainted) OnTargetPainted(painted);
}

// Copies the target's pixels under the layer into Bitmap at layer-relative positions. Example:
// canvas (0,0,100,100) and layer (80,10,40,20) give common (80,10,20,20), placed at (0,0) of
// Bitmap.
void Tqx2DrawCanvas::GetLayerBackground(Iqx2DrawLayer* Layer, QImage& Bitmap) {
  if (!Layer || !DrawCanvas || !DrawCanvas->image()) return;
  const Tqx2Bounds layerBounds = Layer->Get_Bounds();
  const Tqx2Bounds common = InterSectBounds(Bounds, layerBounds);
  if (IsBoundsEmpty(common)) return;
  const QRect at(common.Left - layerBounds.Left, common.Top - layerBounds.Top, common.Width, common.Height);
  copyPixels(Bitmap, qxui::DevicePixels(at, Bitmap.devicePixelRatio()).topLeft(), *DrawCanvas->image(),
             qxui::DevicePixels(toQRect(common), DrawCanvas->ratio()));
}

void Tqx2DrawCanvas::InternalDrawLayer(int32_t From, int32_t To, const Tqx2Bounds& Area) {
  From = std::max(From, 0);
  To = std::min(To, GetLayerCount() - 1);
  // The count is read again on each step, so the loop stops early if painters shrink the list.
  for (int32_t i = From; i <= To && i < GetLayerCount(); ++i) {
    Tqx2DrawLayer& layer = *Layers[size_t(i)];
    if (!layer.LayerVisible || !layer.LayerEvent) continue;
    const Tqx2Bounds part = InterSectBounds(Area, layer.Bounds);
    if (!IsBoundsEmpty(part)) layer.LayerEvent->DoDrawLayer(DrawCanvas, part);
  }
}

// An empty range also means nothing, for example index + 1 above the top index when the layer is
// the topmost one.
void Tqx2DrawCanvas::paintTarget(int32_t From, int32_t To, const Tqx2Bounds& Area) {
  if (!DrawCanvas || IsBoundsEmpty(Area) || From > To) return;
  InternalDrawLayer(From, To, Area);
  if (OnTargetPainted) OnTargetPainted(Area);
}

void Tqx2DrawCanvas::PaintTo(qxui::Canvas* Canvas, const Tqx2Bounds& Area) {
  if (!Canvas) return;
  // The swapped target is restored by Restore's destructor, even on an exception; OnTargetPainted
  // is not called for this copy.
  qxui::Canvas* const saved = std::exchange(DrawCanvas, Canvas);
  struct Restore {
    qxui::Canvas*& target;
    qxui::Canvas* saved;
    ~Restore() { target = saved; }
  } restore{DrawCanvas, saved};
  InternalDrawLayer(0, GetLayerCount() - 1, Area);
}

void Tqx2DrawCanvas::notifyPainters(void (Iqx2DrawLayerEvent::*Notice)(Iqx2DrawCanvas*)) {
  // The copied ComPtrs keep every layer alive for the whole loop, even when a notice removes it.
  const auto layers = Layers;  // a painter may change the list
  for (const auto& layer : layers)
    if (layer->LayerEvent) (layer->LayerEvent.get()->*Notice)(this);
}

// Painters are only notified here; the target is not repainted.
void Tqx2DrawCanvas::Set_CanvasBounds(const Tqx2Bounds& Value) {
  if (IsEqualBounds(Value, Bounds)) return;
  Bounds = Value;
  notifyPainters(&Iqx2DrawLayerEvent::DoCanvasDimensionChanged);
}

void Tqx2DrawCanvas::Set_BackgroundColor(qxui::TColor Value) {
  if (Value == BackgroundColor) return;
  BackgroundColor = Value;
  notifyPainters(&Iqx2DrawLayerEvent::DoDrawCanvasChanged);
}

void Tqx2DrawCanvas::Set_DrawCanvas(qxui::Canvas* Value) {
  if (Value == DrawCanvas) return;
  DrawCanvas = Value;
  notifyPainters(&Iqx2DrawLayerEvent::DoDrawCanvasChanged);
  paintTarget(0, GetLayerCount() - 1, Bounds);
}

void Tqx2DrawCanvas::InitDrawCanvas(qxui::Canvas* Canvas, const Tqx2Bounds& NewBounds, qxui::TColor Color) {
  // A new colour with the same canvas and bounds is ignored.
  if (Canvas == DrawCanvas && IsEqualBounds(NewBounds, Bounds)) return;
  DrawCanvas = Canvas;
  Bounds = NewBounds;
  BackgroundColor = Color;
  notifyPainters(&Iqx2DrawLayerEvent::DoDrawCanvasChanged);
  paintTarget(0, GetLayerCount() - 1, Bounds);
}

void Tqx2DrawCanvas::detach(Tqx2DrawLayer& Layer) {
  // The painter is moved out first, so the layer no longer refers to it when DoDetatch runs;
  // LayerEvent is empty afterwards.
  if (const auto painter = std::move(Layer.LayerEvent)) painter->DoDetatch();
  Layer.OwnerCanvas = nullptr;
}

void Tqx2DrawCanvas::ClearLayers() {
  while (!Layers.empty()) {
    // The copy keeps the layer alive past pop_back until detach finishes; layers go from the top
    // down.
    const qxcom::ComPtr<Tqx2DrawLayer> layer = Layers.back();
    Layers.pop_back();
    detach(*layer);
  }
}

void Tqx2DrawCanvas::RemoveLayer(Iqx2DrawLayer* Layer) {
  Tqx2DrawLayer* const found = find(Layer);
  if (!found) return;
  // A reference is taken before erase, since Layers may hold the last one.
  const qxcom::ComPtr<Tqx2DrawLayer> layer(found);
  const int32_t index = layer->LayerIndex;
  const Tqx2Bounds removed = layer->Bounds;
  Layers.erase(Layers.begin() + index);
  detach(*layer);
  RebuildIndex(index);
  // The removed layer's area is repainted from the layers that remain.
  paintTarget(0, GetLayerCount() - 1, removed);
}

// The old area is repainted by every layer except this one, and the new area from this layer up.
// Example: at index 2 of 5, the old area uses layers 0..1 and 3..4, and the new area uses 2..4.
void Tqx2DrawCanvas::LayerBoundsChanged(Tqx2DrawLayer* Layer, const Tqx2Bounds& OldBounds) {
  const int32_t index = Layer->LayerIndex;
  const int32_t top = GetLayerCount() - 1;
  if (!IsBoundsEmpty(OldBounds)) {
    paintTarget(0, index - 1, OldBounds);
    paintTarget(index + 1, top, OldBounds);
  }
  if (!IsBoundsEmpty(Layer->Bounds)) paintTarget(index, top, Layer->Bounds);
}

void Tqx2DrawCanvas::LayerVisibilityChanged(Tqx2DrawLayer* Layer) {
  // Shown, only this layer and those above it need painting; hidden, all layers repaint the area,
  // and InternalDrawLayer skips the hidden one.
  if (Layer->LayerVisible)
    paintTarget(Layer->LayerIndex, GetLayerCount() - 1, Layer->Bounds);
  else
    paintTarget(0, GetLayerCount() - 1, Layer->Bounds);
}

// ---- layer ----

Tqx2DrawLayer::Tqx2DrawLayer(Tqx2DrawCanvas* Owner, Iqx2DrawLayerEvent* Event)
    : OwnerCanvas(Owner), LayerEvent(Event) {}

void Tqx2DrawLayer::Set_Bounds(const Tqx2Bounds& Value) {
  if (IsEqualBounds(Value, Bounds)) return;
  const Tqx2Bounds old = Bounds;
  Bounds = Value;
  // The painter resizes its picture before the owner repaints, and only when the size changed, not
  // on a pure move.
  if ((old.Width != Value.Width || old.Height != Value.Height) && LayerEvent)
    LayerEvent->DoLayerDimensionChanged(OwnerCanvas, this);
  if (OwnerCanvas) OwnerCanvas->LayerBoundsChanged(this, old);
}

qxcom::ComPtr<Iqx2DrawCanvas> Tqx2DrawLayer::Get_OwnerCanavs() { return qxcom::ComPtr<Iqx2DrawCanvas>(OwnerCanvas); }

QImage* Tqx2DrawLayer::Get_LayerPicture() { return LayerEvent ? LayerEvent->GetInternalLayerPic() : nullptr; }

qxui::Canvas* Tqx2DrawLayer::Get_LayerCanvas() { return LayerEvent ? LayerEvent->GetInternalCanvas() : nullptr; }

void Tqx2DrawLayer::Set_LayerVisible(bool Value) {
  if (Value == LayerVisible) return;
  LayerVisible = Value;
  if (OwnerCanvas) OwnerCanvas->LayerVisibilityChanged(this);
}

// ---- painter ----

Tqx2baseDrawLayerEvent::Tqx2baseDrawLayerEvent() = default;

// The canvas that paints on InternalLayerPic is released before the image is destroyed.
Tqx2baseDrawLayerEvent::~Tqx2baseDrawLayerEvent() { PicCanvas.reset(); }

Tqx2Bounds Tqx2baseDrawLayerEvent::layerBounds() const {
  return AttachedLayer ? AttachedLayer->Get_Bounds() : EmptyBounds();
}

qxui::TColor Tqx2baseDrawLayerEvent::backgroundColor() const {
  return AttachedCanvas ? AttachedCanvas->Get_BackgroundColor() : qxui::clNone;
}

void Tqx2baseDrawLayerEvent::DoAttachToLayer(Iqx2DrawCanvas* /*Canvas*/, Iqx2DrawLayer* Layer) {
  // The owner is taken from the layer, not from the argument.
  AttachedCanvas = Layer ? Layer->Get_OwnerCanavs() : nullptr;
  AttachedLayer = qxcom::ComPtr<Iqx2DrawLayer>(Layer);
  PrepareInternalPic();
}

void Tqx2baseDrawLayerEvent::DoDetatch() {
  AttachedLayer.reset();
  AttachedCanvas.reset();
}

void Tqx2baseDrawLayerEvent::DoDrawCanvasChanged(Iqx2DrawCanvas* /*Canvas*/) {
  // Without a target (between two buffers) the picture stays as it is.
  const bool targeted = AttachedCanvas && AttachedCanvas->Get_DrawCanvas();
  // The picture is rebuilt only when its device pixel ratio differs from the target's.
  if (!targeted || InternalLayerPic.isNull() || InternalLayerPic.devicePixelRatio() == targetRatio()) return;
  PrepareInternalPic();
  if (AttachedLayer && !IsBoundsEmpty(layerBounds())) InternalDrawOnLayer();
}

void Tqx2baseDrawLayerEvent::DoLayerDimensionChanged(Iqx2DrawCanvas* /*Canvas*/, Iqx2DrawLayer* /*Layer*/) {
  PrepareInternalPic();
  if (AttachedLayer && !IsBoundsEmpty(layerBounds())) InternalDrawOnLayer();
}

void Tqx2baseDrawLayerEvent::DoUpdateLayer() {
  if (!AttachedLayer || !AttachedCanvas) return;
  InternalDrawOnLayer();
  // The whole layer is redrawn and then reported as changed.
  AttachedCanvas->UpdateLayer(AttachedLayer.get(), layerBounds());
}

void Tqx2baseDrawLayerEvent::DoDrawLayer(qxui::Canvas* Target, const Tqx2Bounds& Area) {
  if (!Target || !HasPicture || InternalLayerPic.isNull()) return;
  const Tqx2Bounds own = layerBounds();
  const Tqx2Bounds common = InterSectBounds(own, Area);
  if (IsBoundsEmpty(common)) return;
  const QRect source(common.Left - own.Left, common.Top - own.Top, common.Width, common.Height);
  QPainter& painter = Target->painter();
  // Source mode replaces the target's pixels instead of blending them; the mode is set back to
  // SourceOver afterwards.
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.drawImage(toQRect(common), InternalLayerPic,
                    qxui::DevicePixels(source, InternalLayerPic.devicePixelRatio()));
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

qreal Tqx2baseDrawLayerEvent::targetRatio() const {
  qxui::Canvas* target = AttachedCanvas ? AttachedCanvas->Get_DrawCanvas() : nullptr;
  // Without a target image the ratio is 1.
  return target && target->image() ? target->image()->devicePixelRatio() : 1;
}

void Tqx2baseDrawLayerEvent::PrepareInternalPic() {
  const Tqx2Bounds own = layerBounds();
  const QSize size(std::max(own.Width, 0), std::max(own.Height, 0));
  const qreal ratio = targetRatio();
  // An empty size reuses the picture whatever the ratio. HasPicture becomes true even for a null
  // image, which DoDrawLayer then skips.
  if (HasPicture && PictureRect().size() == size && (size.isEmpty() || InternalLayerPic.devicePixelRatio() == ratio))
    return;
  PicCanvas.reset();  // the painter must end before its image is replaced
  InternalLayerPic =
      size.isEmpty() ? QImage() : QImage(qxui::DevicePixels(QRect(QPoint(), size), ratio).size(), QImage::Format_RGB32);
  if (!InternalLayerPic.isNull()) {
    InternalLayerPic.setDevicePixelRatio(ratio);
    InternalLayerPic.fill(Qt::black);
    PicCanvas = std::make_unique<qxui::Canvas>(&InternalLayerPic);
  }
  PictureSize = size;
  HasPicture = true;
}

void Tqx2baseDrawLayerEvent::fillPicture(qxui::TColor Color) {
  if (!PicCanvas) return;
  qxui::Canvas& canvas = *PicCanvas;
  canvas.brush = {Color, qxui::BrushStyle::Solid};
  canvas.pen = {Color, 1, qxui::PenStyle::Solid, qxui::PenMode::Copy};
  // Pen and brush share the colour, so the whole picture rectangle, border included, gets one
  // colour.
  canvas.Rectangle(PictureRect());
}

// The base redraw fills the picture with the canvas's background colour, or with clNone when no
// canvas is attached.
void Tqx2baseDrawLayerEvent::InternalDrawOnLayer() { fillPicture(backgroundColor()); }
