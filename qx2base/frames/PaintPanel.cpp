#include "qx2base/frames/PaintPanel.h"

#include <QMouseEvent>
#include <QPainter>

TPaintPanel::TPaintPanel(QWidget* parent) : QFrame(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Not in the tab order: the focus comes with a click (FocusOnMouseDown).
  setFocusPolicy(Qt::NoFocus);
}

void TPaintPanel::mousePressEvent(QMouseEvent* event) {
  if (FocusOnMouseDown_ && isEnabled() && isVisible() && !hasFocus()) {
    setFocus(Qt::MouseFocusReason);
    update();
  }
  QFrame::mousePressEvent(event);
}

void TPaintPanel::PaintAsPanel(qxui::Canvas& Canvas) {
  const int w = width(), h = height();
  Canvas.brush.color = Color;
  Canvas.brush.style = qxui::BrushStyle::Solid;
  Canvas.FillRect(QRect(0, 0, w, h));
  // Raised bevel: light above and to the left, shadow below and to the right.
  Canvas.pen.color = qxui::clBtnHighlight;
  Canvas.MoveTo(0, h - 1);
  Canvas.LineTo(0, 0);
  Canvas.LineTo(w - 1, 0);
  Canvas.pen.color = qxui::clBtnShadow;
  Canvas.LineTo(w - 1, h - 1);
  Canvas.LineTo(-1, h - 1);
  if (!Caption.isEmpty()) {
    Canvas.brush.style = qxui::BrushStyle::Clear;
    Canvas.fontColor = qxui::clBtnText;
    QRect r(0, 0, w, h);
    Canvas.DrawText(Caption, r, qxui::DT_SINGLELINE | qxui::DT_CENTER | qxui::DT_VCENTER);
  }
}

void TPaintPanel::paintEvent(QPaintEvent*) {
  // As many device pixels as the screen has, so nothing is scaled up.
  const qreal ratio = devicePixelRatio();
  if (Buffer.deviceIndependentSize().toSize() != size() || Buffer.devicePixelRatio() != ratio) {
    Buffer = QImage(qxui::DevicePixels(rect(), ratio).size(), QImage::Format_RGB32);
    Buffer.setDevicePixelRatio(ratio);
    Buffer.fill(qxui::toQColor(Color));
  }
  {
    qxui::Canvas canvas(&Buffer);
    canvas.font = font();
    bool ADone = false;
    if (OnCustomDraw) OnCustomDraw(canvas, ADone);
    if (!ADone) PaintAsPanel(canvas);
    if (OnPaint) OnPaint(canvas);
  }
  QPainter(this).drawImage(0, 0, Buffer);
}
