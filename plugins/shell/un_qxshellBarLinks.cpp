/*
 * Implements bar items as QActions and link collections that own their links and count, per item,
 * how many links show it. Each change to a collection rebuilds its target's actions in Refresh; on
 * a menu bar, a right-aligned item goes into a corner button instead. A sub-item owns a drop-down
 * menu with its own collection. Freeing the last link of an item deletes the item.
 */
#include "plugins/shell/un_qxshellBarLinks.h"

#include "platform/ui/image_list.h"

#include <QMenuBar>
#include <QToolButton>

#include <algorithm>

TBarItem::TBarItem(const qxui::ImageList* Images) : Images(Images) {}

void TBarItem::SetImageIndex(int32_t Index) {
  ImageIndex_ = Index;
  // A missing image list or a negative index clears the icon.
  setIcon(Index >= 0 && Images ? Images->icon(Index) : QIcon());
}

TBarSubItem::TBarSubItem(const qxui::ImageList* Images)
    : TBarItem(Images), Menu(std::make_unique<QMenu>()), Links(std::make_unique<TBarLinks>(Menu.get(), Images)) {
  setMenu(Menu.get());
}

TBarSubItem::~TBarSubItem() {
  // The links go first: they free the items of the drop-down.
  Links.reset();
  // The menu is detached after the links are gone and before Menu deletes it.
  setMenu(nullptr);
}

TBarLinks::TBarLinks(QWidget* Target, const qxui::ImageList* Images) : Target(Target), Images_(Images) {}

TBarLinks::~TBarLinks() {
  while (!Links.empty()) {
    // Links are taken from the last one; an item deleted elsewhere reads as null through its
    // QPointer and is skipped.
    std::unique_ptr<TBarLink> link = std::move(Links.back());
    Links.pop_back();
    if (link->Item && --link->Item->LinkCount == 0) delete link->Item.data();
  }
}

TBarLink* TBarLinks::At(int Index) const {
  return Index >= 0 && Index < Count() ? Links[static_cast<std::size_t>(Index)].get() : nullptr;
}

int TBarLinks::IndexOf(const TBarLink* Link) const {
  const auto found = std::find_if(Links.begin(), Links.end(), [&](const auto& own) { return own.get() == Link; });
  return found == Links.end() ? -1 : static_cast<int>(found - Links.begin());
}

TBarLink* TBarLinks::Insert(int Index, TBarItem* Item) {
  auto link = std::make_unique<TBarLink>();
  link->Item = Item;
  if (Item) ++Item->LinkCount;
  TBarLink* result = link.get();
  // The index is clamped: with 3 links, index 10 appends and -1 inserts first.
  Links.insert(Links.begin() + std::clamp(Index, 0, Count()), std::move(link));
  Refresh();
  return result;
}

void TBarLinks::Move(TBarLink* Link, int Index) {
  const int from = IndexOf(Link);
  if (from < 0) return;
  // The link is erased before it is inserted at to, so with 4 links, moving index 0 to 2 leaves it
  // at index 2.
  const int to = std::clamp(Index, 0, Count() - 1);
  if (from == to) return;
  std::unique_ptr<TBarLink> moving = std::move(Links[static_cast<std::size_t>(from)]);
  Links.erase(Links.begin() + from);
  Links.insert(Links.begin() + to, std::move(moving));
  Refresh();
}

void TBarLinks::Free(TBarLink* Link) {
  const int index = IndexOf(Link);
  if (index < 0) return;
  std::unique_ptr<TBarLink> freed = std::move(Links[static_cast<std::size_t>(index)]);
  Links.erase(Links.begin() + index);
  // The item is deleted only when this was its last link.
  if (freed->Item && --freed->Item->LinkCount == 0) delete freed->Item.data();
  Refresh();
}

void TBarLinks::SetBeginGroup(TBarLink* Link, bool Value) {
  // A null link or an unchanged value needs no rebuild.
  if (!Link || Link->BeginGroup == Value) return;
  Link->BeginGroup = Value;
  Refresh();
}

void TBarLinks::Refresh() {
  if (!Target) return;
  for (QAction* action : Target->actions()) {
    Target->removeAction(action);
    // Separators were made by Refresh with the target as parent, so they are deleted; item actions
    // belong to the links and are only removed.
    if (action->isSeparator()) delete action;
  }
  auto* bar = qobject_cast<QMenuBar*>(Target.data());
  TBarItem* rightAligned = nullptr;
  bool first = true;
  for (const auto& link : Links) {
    TBarItem* item = link->Item;
    if (!item) continue;
    // On a menu bar a right-aligned item is left out of the row; if several are right-aligned, the
    // last one is placed.
    if (bar && item->RightAligned) {
      rightAligned = item;
      continue;
    }
    // No separator goes before the first shown item, so a group start at the top adds none.
    if (link->BeginGroup && !first) {
      auto* separator = new QAction(Target);
      separator->setSeparator(true);
      Target->addAction(separator);
    }
    Target->addAction(item);
    first = false;
  }
  if (bar) PlaceRightAligned(bar, rightAligned);
}

// A right-aligned item of a menu bar is a button in the bar's right corner.
void TBarLinks::PlaceRightAligned(QMenuBar* Bar, TBarItem* Item) {
  auto* corner = qobject_cast<QToolButton*>(Bar->cornerWidget(Qt::TopRightCorner));
  // A corner button that already shows this item is kept as it is.
  if (corner && Item && corner->defaultAction() == Item) return;
  if (corner) {
    Bar->setCornerWidget(nullptr, Qt::TopRightCorner);
    corner->hide();
    // deleteLater defers the old button's deletion to the event loop.
    corner->deleteLater();
  }
  // Without a right-aligned item the corner stays empty.
  if (!Item) return;
  auto* button = new QToolButton(Bar);
  button->setDefaultAction(Item);
  button->setAutoRaise(true);
  button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  // With a drop-down, the button gets a separate arrow for the menu beside its action.
  if (Item->DropDown) {
    button->setMenu(Item->DropDown);
    button->setPopupMode(QToolButton::MenuButtonPopup);
  }
  Bar->setCornerWidget(button, Qt::TopRightCorner);
  button->show();
}
