// The button of one page on the main window's navigation bar: it stays down
// while its page is shown, a release reports the state it was left in, a
// double click asks to close the page and a right click asks for the page menu.
// Whoever closes the page frees the button later (deleteLater): it may be
// closed from inside the button's own event.
#pragma once

#include <QToolButton>

#include <functional>

class TdxBarFrameButton final : public QToolButton {
 public:
  explicit TdxBarFrameButton(QWidget* Parent = nullptr);

  // Sets caption and image (a negative index shows the caption only).
  void SetLook(const QString& Caption, const QIcon& Image);

  std::function<void(bool Down)> OnReleased;
  std::function<void()> OnDoubleClick;
  std::function<void(const QPoint& GlobalPos)> OnPopup;
  // Its page has gone: what the mouse still does on it reports nothing.
  void ClearHandlers();

 protected:
  void mouseDoubleClickEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void contextMenuEvent(QContextMenuEvent* Event) override;

 private:
  bool DoubleClicked = false;
};
