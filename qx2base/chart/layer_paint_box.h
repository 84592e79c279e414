// What every pane of layered charts stands on: a layered draw canvas whose
// target is a back buffer, black until its layers paint, and the widget that
// shows one. The canvas reports each area it copied into the buffer, and the
// owner repaints that area on screen, so a mouse move repaints only what moved.
//
// TLayerBackBuffer is the part without a widget, for owners that paint
// through a control of their own (the daily candlestick pane on a TCMPaint);
// TLayerPaintBox is a widget over one, the base of the chart panes.
#pragma once

#include "qx2base/chart/un_QX2_DrawCanvas.h"
#include "qx2base/export.h"

#include <QImage>
#include <QRect>
#include <QWidget>
#include <functional>
#include <memory>

class QX2BASE_API TLayerBackBuffer {
 public:
  // Painted receives every area of the buffer the canvas copied its layers to.
  explicit TLayerBackBuffer(std::function<void(const QRect& Area)> Painted);
  // Takes the buffer from the canvas and removes every layer: an attached
  // painter holds the canvas, so the layers would keep it alive.
  ~TLayerBackBuffer();
  TLayerBackBuffer(const TLayerBackBuffer&) = delete;
  TLayerBackBuffer& operator=(const TLayerBackBuffer&) = delete;

  Tqx2DrawCanvas& Layers() const { return *Canvas; }
  // Ratio device pixels for each logical one.
  const QImage& Image() const { return Buffer; }
  // A new black buffer of Width x Height logical pixels (at least 1 x 1) at
  // a device pixel ratio (that of the screen it is shown on) becomes the
  // canvas's target, the canvas's bounds (0, 0, Width, Height); the layers
  // are painted onto it at once.
  void Resize(int Width, int Height, qreal Ratio);
  // The buffer is the canvas's target and has the size and ratio.
  bool Fits(QSize Size, qreal Ratio) const {
    return Target && Buffer.deviceIndependentSize().toSize() == Size && Buffer.devicePixelRatio() == Ratio;
  }

 private:
  QImage Buffer;
  std::unique_ptr<qxui::Canvas> Target;
  qxcom::ComPtr<Tqx2DrawCanvas> Canvas;
};

// A black widget showing its layered back buffer; it follows the mouse
// without a button held.
class QX2BASE_API TLayerPaintBox : public QWidget {
 public:
  explicit TLayerPaintBox(QWidget* Parent = nullptr);

  Tqx2DrawCanvas& Layers() const { return Buffer.Layers(); }
  const QImage& BackBuffer() const { return Buffer.Image(); }
  // Gives the buffer the widget's size and device pixel ratio at once (also
  // while hidden); nothing when it has them already.
  void SyncSize();
  // Gives the buffer that size at once, whatever the widget's size; the next
  // resize of the widget gives it the widget's.
  void ResizeBuffer(int Width, int Height) { Buffer.Resize(Width, Height, devicePixelRatio()); }

 protected:
  // After SyncSize gave the buffer a new size.
  virtual void BufferResized() {}
  void resizeEvent(QResizeEvent* Event) override;
  void paintEvent(QPaintEvent* Event) override;

 private:
  TLayerBackBuffer Buffer;
};
