/*
 * Paints an owner-drawn widget through an off-screen image. paintEvent keeps the image at the
 * widget's size and the screen's device pixel ratio, prepares a canvas on it, optionally fills it
 * with the control's colour, runs OnPaint and copies the result to the screen. The event override
 * uses KeyMask to decide which keys the control keeps, which ones move the focus and which ones go
 * to the parent.
 */
#include "qx2base/frames/CMPaint.h"

#include <QKeyEvent>
#include <QPainter>

TCMPaint::TCMPaint(QWidget* parent) : QWidget(parent) {
  // The back buffer covers every pixel, so Qt has no reason to erase the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
}

void TCMPaint::SetColor(qxui::TColor Value) {
  if (Value != Color_) {
    Color_ = Value;
    // This only schedules a repaint; the new colour reaches the pixels at the next FillClient fill
    // or when the buffer is recreated.
    update();
  }
}

bool TCMPaint::event(QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QWidget::event(event);
  auto* key = static_cast<QKeyEvent*>(event);
  // DLGC_WANTALLKEYS claims every group below. With the default mask (arrows and characters), Tab
  // moves the focus, Enter goes to the parent, and 'a' reaches keyPressEvent.
  const bool all = KeyMask & DLGC_WANTALLKEYS;
  switch (key->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      if (!(all || (KeyMask & DLGC_WANTTAB))) return QWidget::event(event);  // the usual focus navigation
      keyPressEvent(key);
      return true;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
      if (all || (KeyMask & DLGC_WANTARROWS)) return QWidget::event(event);
      // Unclaimed arrows move the focus: Right and Down go forward, Left and Up go back.
      focusNextPrevChild(key->key() == Qt::Key_Right || key->key() == Qt::Key_Down);
      return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
      if (all) return QWidget::event(event);
      break;
    default:
      // Empty or non-printable text always goes to the normal handling; only printable characters
      // depend on the mask.
      if (key->text().isEmpty() || !key->text().at(0).isPrint() || all || (KeyMask & DLGC_WANTCHARS))
        return QWidget::event(event);
      break;
  }
  // Returning false with the event ignored lets Qt pass it up to the parent widget.
  key->ignore();  // the parent (a dialog's default buttons) gets it
  return false;
}

void TCMPaint::paintEvent(QPaintEvent*) {
  // As many device pixels as the screen has, so nothing is scaled up.
  const qreal ratio = devicePixelRatio();
  // deviceIndependentSize is the pixel size divided by the ratio, so this comparison is in logical
  // pixels. A resize or a move to a screen with a different ratio makes a new buffer. Without
  // FillClient, the old content otherwise stays and OnPaint draws over it.
  if (Buffer.deviceIndependentSize().toSize() != size() || Buffer.devicePixelRatio() != ratio) {
    Buffer = QImage(qxui::DevicePixels(rect(), ratio).size(), QImage::Format_RGB32);
    Buffer.setDevicePixelRatio(ratio);
    Buffer.fill(qxui::toQColor(Color_));
  }
  {
    qxui::Canvas canvas(&Buffer);
    canvas.font = font();
    canvas.brush.color = Color_;
    canvas.brush.style = qxui::BrushStyle::Solid;
    canvas.pen.width = 1;
    if (FillClient) canvas.FillRect(QRect(0, 0, width(), height()));
    if (OnPaint) OnPaint(canvas);
  }
  // The canvas is destroyed at the end of the block above, so it has let go of Buffer before the
  // image is copied.
  QPainter(this).drawImage(0, 0, Buffer);
}
