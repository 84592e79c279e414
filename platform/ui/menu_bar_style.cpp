#include "platform/ui/menu_bar_style.h"

#include <QPainter>
#include <QStyleOptionMenuItem>

#include <algorithm>

namespace qxui {

namespace {

constexpr int kImageCaptionGap = 4;
// Taken off the room the application's style gives every bar item on its
// left and right (3 pixels each side), so that a bar of many menus keeps them
// all in a window that is not maximised.
constexpr int kItemMarginTrim = 6;

// A bar item with both an image and a caption.
const QStyleOptionMenuItem* withImageAndCaption(const QStyleOption* option) {
  const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
  return item && !item->icon.isNull() && !item->text.isEmpty() ? item : nullptr;
}

}  // namespace

MenuBarStyle::MenuBarStyle() = default;

QSize MenuBarStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                     const QWidget* widget) const {
  if (type != CT_MenuBarItem) return QProxyStyle::sizeFromContents(type, option, size, widget);
  QSize contents = size;
  if (const QStyleOptionMenuItem* item = withImageAndCaption(option)) {
    // The bar measured the image alone.
    const QSize caption = item->fontMetrics.size(Qt::TextShowMnemonic, item->text);
    contents = QSize(size.width() + kImageCaptionGap + caption.width(), std::max(size.height(), caption.height()));
  }
  QSize full = QProxyStyle::sizeFromContents(type, option, contents, widget);
  full.setWidth(std::max(contents.width(), full.width() - kItemMarginTrim));
  return full;
}

void MenuBarStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                               const QWidget* widget) const {
  const QStyleOptionMenuItem* item = element == CE_MenuBarItem ? withImageAndCaption(option) : nullptr;
  if (!item) {
    QProxyStyle::drawControl(element, option, painter, widget);
    return;
  }
  // The item's background and highlight as the style draws them, then the
  // image and the caption side by side over it.
  QStyleOptionMenuItem background = *item;
  background.icon = QIcon();
  background.text.clear();
  QProxyStyle::drawControl(element, &background, painter, widget);

  const int extent = pixelMetric(PM_SmallIconSize, option, widget);
  const QSize caption = item->fontMetrics.size(Qt::TextShowMnemonic, item->text);
  const int width = extent + kImageCaptionGap + caption.width();
  const QRect area = item->rect;
  const int left = area.left() + (area.width() - width) / 2;
  const bool enabled = item->state & State_Enabled;
  const QPixmap image = item->icon.pixmap(QSize(extent, extent), painter->device()->devicePixelRatio(),
                                          enabled ? QIcon::Normal : QIcon::Disabled);
  painter->drawPixmap(left, area.top() + (area.height() - extent) / 2, image);

  const bool open = (item->state & State_Selected) && (item->state & State_Sunken);
  int alignment = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic | Qt::TextSingleLine;
  if (!styleHint(SH_UnderlineShortcut, item, widget)) alignment |= Qt::TextHideMnemonic;
  const QRect text(left + extent + kImageCaptionGap, area.top(), caption.width(), area.height());
  drawItemText(painter, text, alignment, item->palette, enabled, item->text,
               open && enabled ? QPalette::HighlightedText : QPalette::ButtonText);
}

void showCaptionsBesideImages(QWidget* bar) {
  auto* style = new MenuBarStyle;
  style->setParent(bar);
  bar->setStyle(style);
}

}  // namespace qxui
