/*
 * Builds tool-bar and menu items: each add method first calls startItem, which places any pending
 * group separator, then creates the action or widget, wires the callback and adds it. Glyphs come
 * from the shared tool images by index. Per-item display style is applied after adding, once the
 * tool button exists. Check buttons with the same non-zero group number share one QActionGroup
 * kept in a map for the bar's life.
 */
#include "platform/ui/toolbar.h"

#include "platform/ui/image_list.h"

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QToolButton>

namespace qxui {

namespace {

// CaptionAndGlyph, and any value outside the enum, falls through to the text-beside-icon default.
Qt::ToolButtonStyle buttonStyle(ItemShows shows) {
  switch (shows) {
    case ItemShows::Glyph:
      return Qt::ToolButtonIconOnly;
    case ItemShows::Caption:
      return Qt::ToolButtonTextOnly;
    case ItemShows::CaptionAndGlyph:
      break;
  }
  return Qt::ToolButtonTextBesideIcon;
}

QAction* makeAction(QObject* owner, const QString& caption, const QString& hint, int imageIndex) {
  auto* action = new QAction(caption, owner);
  // The tooltip falls back to the caption when no hint is given, while the status tip stays the
  // bare hint, empty then.
  action->setToolTip(hint.isEmpty() ? caption : hint);
  action->setStatusTip(hint);
  if (imageIndex >= 0) action->setIcon(toolImages().icon(imageIndex));
  return action;
}

}  // namespace

ToolBar::ToolBar(QWidget* parent) : QToolBar(parent) {
  setIconSize(QSize(16, 16));
  setMovable(false);
  setFloatable(false);
  setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
}

void ToolBar::startItem() {
  // No separator goes before the first item, even when beginGroup came first, and the flag is
  // cleared either way.
  if (groupPending_ && !actions().isEmpty()) addSeparator();
  groupPending_ = false;
}

void ToolBar::applyShows(QAction* action, ItemShows shows) {
  // widgetForAction yields the button only after addAction, which is why applyShows runs last;
  // items that are not tool buttons keep the bar's style.
  if (auto* button = qobject_cast<QToolButton*>(widgetForAction(action)))
    button->setToolButtonStyle(buttonStyle(shows));
}

void ToolBar::addCaption(const QString& caption) {
  // An empty caption adds no label; otherwise a trailing space separates the label from its
  // widget.
  if (!caption.isEmpty()) addWidget(new QLabel(caption + QLatin1Char(' '), this));
}

QAction* ToolBar::addButton(const QString& caption, const QString& hint, int imageIndex, std::function<void()> onClick,
                            ItemShows shows) {
  startItem();
  QAction* action = makeAction(this, caption, hint, imageIndex);
  if (onClick) connect(action, &QAction::triggered, this, [onClick = std::move(onClick)] { onClick(); });
  addAction(action);
  applyShows(action, shows);
  return action;
}

QAction* ToolBar::addCheckButton(const QString& caption, const QString& hint, int imageIndex, int group, bool down,
                                 std::function<void(bool)> onToggle, ItemShows shows) {
  startItem();
  QAction* action = makeAction(this, caption, hint, imageIndex);
  action->setCheckable(true);
  action->setChecked(down);
  if (group != 0) {
    // operator[] inserts a null slot for a new group number, so the first check button of a group
    // creates its group.
    QActionGroup*& actionGroup = checkGroups_[group];
    if (!actionGroup) {
      actionGroup = new QActionGroup(this);
      // ExclusiveOptional lets the checked button be unchecked again, leaving every button of the
      // group up.
      actionGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    }
    actionGroup->addAction(action);
  }
  if (onToggle) connect(action, &QAction::toggled, this, [onToggle = std::move(onToggle)](bool on) { onToggle(on); });
  addAction(action);
  applyShows(action, shows);
  return action;
}

QAction* ToolBar::addDropDownButton(const QString& caption, const QString& hint, int imageIndex, QMenu* menu,
                                    std::function<void()> onClick, ItemShows shows) {
  startItem();
  QAction* action = makeAction(this, caption, hint, imageIndex);
  action->setMenu(menu);
  // With a click handler the button splits into the action part and an arrow; without one a click
  // anywhere pops up the menu.
  const bool splitButton = bool(onClick);
  if (onClick) connect(action, &QAction::triggered, this, [onClick = std::move(onClick)] { onClick(); });
  addAction(action);
  if (auto* button = qobject_cast<QToolButton*>(widgetForAction(action)))
    button->setPopupMode(splitButton ? QToolButton::MenuButtonPopup : QToolButton::InstantPopup);
  applyShows(action, shows);
  return action;
}

QDateEdit* ToolBar::addDateEdit(const QString& caption, int width) {
  startItem();
  addCaption(caption);
  auto* edit = new QDateEdit(this);
  edit->setCalendarPopup(true);
  edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
  edit->setFixedWidth(width);
  addWidget(edit);
  return edit;
}

QComboBox* ToolBar::addCombo(const QString& caption, int width) {
  startItem();
  addCaption(caption);
  auto* combo = new QComboBox(this);
  combo->setFixedWidth(width);
  addWidget(combo);
  return combo;
}

QProgressBar* ToolBar::addProgress(const QString& caption, int width, TColor color, int maximum) {
  startItem();
  addCaption(caption);
  auto* bar = new QProgressBar(this);
  bar->setFixedWidth(width);
  bar->setRange(0, maximum);
  bar->setValue(0);
  bar->setTextVisible(false);
  // The chunk colour goes through a style sheet, written as the colour's #rrggbb name.
  bar->setStyleSheet(QStringLiteral("QProgressBar::chunk { background-color: %1; }").arg(toQColor(color).name()));
  addWidget(bar);
  return bar;
}

QAction* addMenuItem(QMenu* menu, const QString& caption, int imageIndex, std::function<void()> onClick,
                     bool beginGroup, const QString& hint) {
  // As on the bar, a separator is added only when the menu already holds items.
  if (beginGroup && !menu->actions().isEmpty()) menu->addSeparator();
  QAction* action = makeAction(menu, caption, hint, imageIndex);
  if (onClick) QObject::connect(action, &QAction::triggered, menu, [onClick = std::move(onClick)] { onClick(); });
  menu->addAction(action);
  return action;
}

}  // namespace qxui
