// The bars of the main window as its menu objects see them: bar items (one
// QAction each, a sub-item with its own drop-down menu) shown through links.
// A link collection belongs to one menu or menu bar and rebuilds that
// widget's actions whenever its links change; an item may be shown by several
// links and is freed with the last of them.
#pragma once

#include <QAction>
#include <QMenu>
#include <QObject>
#include <QPointer>

#include <cstdint>
#include <memory>
#include <vector>

class QMenuBar;

namespace qxui {
class ImageList;
}

class TBarLinks;

class TBarItem : public QAction {
 public:
  explicit TBarItem(const qxui::ImageList* Images);

  int32_t ImageIndex() const { return ImageIndex_; }
  // Shows the image of the list at that index (none for a negative index).
  void SetImageIndex(int32_t Index);
  int32_t Tag = 0;
  // Placed at the right end of a menu bar, as a button with this drop-down.
  bool RightAligned = false;
  QPointer<QMenu> DropDown;

  // The links of the item's own drop-down; null for a plain button.
  virtual TBarLinks* SubLinks() { return nullptr; }

 private:
  friend class TBarLinks;
  const qxui::ImageList* Images;
  int32_t ImageIndex_ = -1;
  int LinkCount = 0;
};

class TBarSubItem final : public TBarItem {
 public:
  explicit TBarSubItem(const qxui::ImageList* Images);
  ~TBarSubItem() override;

  TBarLinks* SubLinks() override { return Links.get(); }

 private:
  std::unique_ptr<QMenu> Menu;
  std::unique_ptr<TBarLinks> Links;
};

// One appearance of an item in a link collection.
struct TBarLink {
  QPointer<TBarItem> Item;
  bool BeginGroup = false;  // a separator stands before the link
  void* Data = nullptr;     // the menu object of the link
};

class TBarLinks final : public QObject {
 public:
  // Target: the QMenu or QMenuBar that shows the links.
  TBarLinks(QWidget* Target, const qxui::ImageList* Images);
  ~TBarLinks() override;

  const qxui::ImageList* Images() const { return Images_; }
  int Count() const { return static_cast<int>(Links.size()); }
  TBarLink* At(int Index) const;
  // -1 for a link of another collection.
  int IndexOf(const TBarLink* Link) const;

  // A new link for the item at that index (clamped to 0..Count).
  TBarLink* Insert(int Index, TBarItem* Item);
  // Moves the link so that it ends at that index.
  void Move(TBarLink* Link, int Index);
  // Frees the link, and its item when no other link shows it.
  void Free(TBarLink* Link);
  // Shows a change of a link's separator.
  void SetBeginGroup(TBarLink* Link, bool Value);

 private:
  void Refresh();
  static void PlaceRightAligned(QMenuBar* Bar, TBarItem* Item);

  QPointer<QWidget> Target;
  const qxui::ImageList* Images_;
  std::vector<std::unique_ptr<TBarLink>> Links;
};
