// The tool bar and menu items as the views build them: buttons with a
// caption and a glyph from the shared tool images, check buttons in
// groups, drop-down buttons, date boxes, combo boxes and progress items.
#pragma once

#include "platform/ui/color.h"

#include <QToolBar>
#include <functional>
#include <map>

class QAction;
class QActionGroup;
class QComboBox;
class QDateEdit;
class QMenu;
class QProgressBar;

namespace qxui {

// What a tool-bar item shows.
enum class ItemShows { CaptionAndGlyph, Glyph, Caption };

class ToolBar : public QToolBar {
 public:
  explicit ToolBar(QWidget* parent = nullptr);

  // The next item starts a new group (a separator before it).
  void beginGroup() { groupPending_ = true; }

  QAction* addButton(const QString& caption, const QString& hint, int imageIndex, std::function<void()> onClick,
                     ItemShows shows = ItemShows::CaptionAndGlyph);
  // Check buttons of one non-zero group are down one at a time (all may be
  // up); group 0 makes an independent check button.
  QAction* addCheckButton(const QString& caption, const QString& hint, int imageIndex, int group, bool down,
                          std::function<void(bool)> onToggle, ItemShows shows = ItemShows::CaptionAndGlyph);
  // A button with an arrow that opens the menu; a click on the button
  // itself runs onClick, or opens the menu when there is none.
  QAction* addDropDownButton(const QString& caption, const QString& hint, int imageIndex, QMenu* menu,
                             std::function<void()> onClick = {}, ItemShows shows = ItemShows::CaptionAndGlyph);
  QDateEdit* addDateEdit(const QString& caption, int width);
  QComboBox* addCombo(const QString& caption, int width);
  QProgressBar* addProgress(const QString& caption, int width, TColor color, int maximum);

 private:
  void startItem();
  void applyShows(QAction* action, ItemShows shows);
  void addCaption(const QString& caption);

  bool groupPending_ = false;
  std::map<int, QActionGroup*> checkGroups_;
};

// A menu item with a glyph from the shared tool images (-1: none).
QAction* addMenuItem(QMenu* menu, const QString& caption, int imageIndex, std::function<void()> onClick,
                     bool beginGroup = false, const QString& hint = {});

}  // namespace qxui
