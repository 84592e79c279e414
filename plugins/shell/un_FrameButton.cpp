#include "plugins/shell/un_FrameButton.h"

#include <QContextMenuEvent>
#include <QMouseEvent>

TdxBarFrameButton::TdxBarFrameButton(QWidget* Parent) : QToolButton(Parent) {
  setCheckable(true);
  setAutoRaise(true);
  setFocusPolicy(Qt::NoFocus);
}

void TdxBarFrameButton::SetLook(const QString& Caption, const QIcon& Image) {
  setText(Caption);
  setIcon(Image);
  setToolButtonStyle(Image.isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonTextBesideIcon);
}

void TdxBarFrameButton::ClearHandlers() {
  OnReleased = nullptr;
  OnDoubleClick = nullptr;
  OnPopup = nullptr;
}

void TdxBarFrameButton::mouseDoubleClickEvent(QMouseEvent* Event) {
  QToolButton::mouseDoubleClickEvent(Event);
  if (Event->button() != Qt::LeftButton) return;
  // The release that ends the double click changes nothing more.
  DoubleClicked = true;
  if (OnDoubleClick) OnDoubleClick();
}

void TdxBarFrameButton::mouseReleaseEvent(QMouseEvent* Event) {
  const bool wasPressed = isDown();
  QToolButton::mouseReleaseEvent(Event);
  if (Event->button() != Qt::LeftButton) return;
  if (DoubleClicked) {
    DoubleClicked = false;
    return;
  }
  if (wasPressed && OnReleased) OnReleased(isChecked());
}

void TdxBarFrameButton::contextMenuEvent(QContextMenuEvent* Event) {
  if (OnPopup) OnPopup(Event->globalPos());
  Event->accept();
}
