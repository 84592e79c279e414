/*
 * Keeps a layered canvas drawing into a QImage and shows that image in a widget, repainting only
 * the areas the canvas reports.
 */
#include "qx2base/chart/layer_paint_box.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

TLayerBackBuffer::TLayerBackBuffer(std::function<void(const QRect& Area)> Painted) : Canvas(new Tqx2DrawCanvas) {
  Canvas->Set_BackgroundColor(qxui::clBlack);
  Canvas->OnTargetPainted = [Painted = std::move(Painted)](const Tqx2Bounds& Area) {
    Painted(QRect(Area.Left, Area.Top, Area.Width, Area.Height));
  };
}

TLayerBackBuffer::~TLayerBackBuffer() {
  Canvas->Set_DrawCanvas(nullptr);
  Canvas->ClearLayers();
}

void TLayerBackBuffer::Resize(int Width, int Height, qreal Ratio) {
  // The canvas holds a pointer to the old target, so it is detached before the target and image
  // are replaced. Attaching the new target last is what paints the layers onto it.
  Canvas->Set_DrawCanvas(nullptr);
  Target.reset();
  Buffer = QImage(qxui::DevicePixels(QRect(0, 0, std::max(Width, 1), std::max(Height, 1)), Ratio).size(),
                  QImage::Format_RGB32);
  Buffer.setDevicePixelRatio(Ratio);
  Buffer.fill(Qt::black);
  Target = std::make_unique<qxui::Canvas>(&Buffer);
  Canvas->Set_CanvasBounds(QX2Bounds(0, 0, Width, Height));
  Canvas->Set_DrawCanvas(Target.get());
}

// Each area the canvas copies into the buffer schedules a repaint of that same widget area.
TLayerPaintBox::TLayerPaintBox(QWidget* Parent) : QWidget(Parent), Buffer([this](const QRect& Area) { update(Area); }) {
  setMouseTracking(true);
  // The buffer covers the whole widget, so Qt need not clear it before painting.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TLayerPaintBox::SyncSize() {
  if (Buffer.Fits(size(), devicePixelRatio())) return;
  Buffer.Resize(width(), height(), devicePixelRatio());
  BufferResized();
}

void TLayerPaintBox::resizeEvent(QResizeEvent* /*Event*/) { SyncSize(); }

void TLayerPaintBox::paintEvent(QPaintEvent* Event) {
  SyncSize();  // moved to a screen of another device pixel ratio
  const QImage& buffer = Buffer.Image();
  QPainter painter(this);
  painter.drawImage(Event->rect(), buffer, qxui::DevicePixels(Event->rect(), buffer.devicePixelRatio()));
}
