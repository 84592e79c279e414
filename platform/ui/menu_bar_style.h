#pragma once
// Menu-bar items that have an image show the image and the caption beside
// it (the window system's own menu bar would show the image alone), and
// every item has a little less room on its sides than the application's
// style gives it, so that a bar of many menus fits a window of modest width.

#include <QProxyStyle>

namespace qxui {

class MenuBarStyle final : public QProxyStyle {
 public:
  // Draws through the application's style.
  MenuBarStyle();

  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                         const QWidget* widget) const override;
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override;
};

// Gives `bar` the style above; the style lives as long as the bar.
void showCaptionsBesideImages(QWidget* bar);

}  // namespace qxui
