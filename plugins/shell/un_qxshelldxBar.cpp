/*
 * Menu entries that live on the links of the main window's bars. Each entry stores itself in its
 * link's Data, runs its action when the bar item is triggered, and frees its link when destroyed.
 * Its properties read and write the bar item, and give defaults once the link or its collection is
 * gone. A submenu owns its children through the interfaces it holds and places new links by group.
 * Tqx2SubMenuItem exposes these operations as HRESULT calls wrapped by safeCall.
 */
#include "plugins/shell/un_qxshelldxBar.h"

#include <algorithm>
#include <stdexcept>

namespace {

// SetGroup clamps into this range, but InsertItem takes any group as given.
constexpr int32_t kMinGroup = -999;
constexpr int32_t kMaxGroup = 999;

TMenuEntry* EntryOf(const TBarLink* Link) { return Link ? static_cast<TMenuEntry*>(Link->Data) : nullptr; }

// A link without an entry, or a null link, counts as group 0.
int32_t GroupOf(const TBarLink* Link) {
  const TMenuEntry* entry = EntryOf(Link);
  return entry ? entry->Group : 0;
}

// Upper-cases the letters a to z only.
QString UpperAscii(QString Text) {
  // "Ab1ä" becomes "AB1ä": only a to z change.
  for (QChar& c : Text)
    if (c >= u'a' && c <= u'z') c = QChar(c.unicode() - (u'a' - u'A'));
  return Text;
}

}  // namespace

// ---------------------------------------------------------------------------
// TMenuEntry
// ---------------------------------------------------------------------------

TMenuEntry::TMenuEntry(TMenuSubEntry* Parent, TBarLinks* Links, TBarLink* Link, Iqx2MenuAction* Action)
    : Parent(Parent), Action(Action), Links(Links), LinkOf(Link) {
  // The root submenu has no link, so it registers nothing and never clicks.
  if (!Link) return;
  Link->Data = this;
  // The lambda captures this, so the destructor disconnects it before anything else.
  if (Link->Item && Action) ClickConnection = QObject::connect(Link->Item, &QAction::triggered, [this] { Click(); });
}

TMenuEntry::~TMenuEntry() {
  QObject::disconnect(ClickConnection);
  Action.reset();
  // Data is cleared before the link is freed, so no link is left pointing at this entry; with its
  // collection gone, Link() is null and nothing is freed.
  if (TBarLink* link = Link()) {
    link->Data = nullptr;
    Links->Free(link);
  }
}

void TMenuEntry::Click() {
  // The action may remove this entry from its menu: keep it alive meanwhile.
  qxcom::ComPtr<Iqx2MenuItem> self(MenuItemIntf());
  // A local copy keeps the action alive even if DoClick resets or replaces Action.
  const qxcom::ComPtr<Iqx2MenuAction> action = Action;
  if (action) action->DoClick(self.get());
}

TBarItem* TMenuEntry::BarItem() const {
  const TBarLink* link = Link();
  return link ? link->Item.data() : nullptr;
}

int TMenuEntry::LinkIndex() const { return Links ? Links->IndexOf(LinkOf) : -1; }

QString TMenuEntry::Caption() const { return BarItem() ? BarItem()->text() : QString(); }

void TMenuEntry::SetCaption(const QString& Value) {
  if (TBarItem* item = BarItem()) item->setText(Value);
}

QString TMenuEntry::Hint() const { return BarItem() ? BarItem()->toolTip() : QString(); }

void TMenuEntry::SetHint(const QString& Value) {
  if (TBarItem* item = BarItem()) {
    item->setToolTip(Value);
    item->setStatusTip(Value);
  }
}

int32_t TMenuEntry::ImageIndex() const { return BarItem() ? BarItem()->ImageIndex() : -1; }

void TMenuEntry::SetImageIndex(int32_t Value) {
  if (TBarItem* item = BarItem()) item->SetImageIndex(Value);
}

bool TMenuEntry::BeginGroup() const { return Link() && Link()->BeginGroup; }

void TMenuEntry::SetBeginGroup(bool Value) {
  if (TBarLink* link = Link()) Links->SetBeginGroup(link, Value);
}

bool TMenuEntry::Enabled() const { return BarItem() && BarItem()->isEnabled(); }

void TMenuEntry::SetEnabled(bool Value) {
  if (TBarItem* item = BarItem()) item->setEnabled(Value);
}

int32_t TMenuEntry::Tag() const { return BarItem() ? BarItem()->Tag : 0; }

void TMenuEntry::SetTag(int32_t Value) {
  if (TBarItem* item = BarItem()) item->Tag = Value;
}

// Counts visible items before this link; its own visibility is not checked. For links [visible,
// hidden, this], the result is 1.
int TMenuEntry::VisibleIndex() const {
  const int index = LinkIndex();
  if (index < 0) return -1;
  int visible = 0;
  for (int i = 0; i < index; ++i) {
    const TBarLink* link = Links->At(i);
    if (link->Item && link->Item->isVisible()) ++visible;
  }
  return visible;
}

void TMenuEntry::SetOrder(int32_t Value) {
  // An equal order returns early, so MoveWithinGroup only sees strictly raised or lowered orders.
  if (Value == Order) return;
  // Order is assigned only after the move, because MoveWithinGroup compares against the old Order.
  if (Parent && Link()) MoveWithinGroup(Value);
  Order = Value;
}

// Within the run of neighbouring links of the entry's group: a raised order
// lands before the links that already have the new order or a greater one, a
// lowered order after those with the new order or a smaller one.
void TMenuEntry::MoveWithinGroup(int32_t NewOrder) {
  // Links without an entry are passed over but stay inside the run. Example: the group's orders
  // are [1 (this), 2, 3, 5] from index 0, and the order is raised to 4. The scan stops at the
  // order-5 link (index 3), so to is 2.
  const int from = LinkIndex();
  int to = from;
  if (NewOrder > Order) {
    int next = from + 1;
    for (; next < Links->Count(); ++next) {
      const TBarLink* link = Links->At(next);
      if (GroupOf(link) != Group) break;
      const TMenuEntry* entry = EntryOf(link);
      if (entry && entry->Order >= NewOrder) break;
    }
    to = next - 1;
  } else {
    int previous = from - 1;
    for (; previous >= 0; --previous) {
      const TBarLink* link = Links->At(previous);
      if (GroupOf(link) != Group) break;
      const TMenuEntry* entry = EntryOf(link);
      if (entry && entry->Order <= NewOrder) break;
    }
    to = previous + 1;
  }
  if (to != from) Links->Move(LinkOf, to);
}

void TMenuEntry::SetGroup(int32_t Value) {
  // For example, 5000 becomes 999.
  const int32_t group = std::clamp(Value, kMinGroup, kMaxGroup);
  if (group == Group) return;
  Group = group;
  // Root or detached entries only record the new group.
  if (!Parent || !Link()) return;
  // Before the first link of a greater group as the menu shows them, or last
  // when there is none.
  const int from = LinkIndex();
  int to = Links->Count() - 1;
  for (int i = 0; i < Links->Count(); ++i) {
    if (i != from && GroupOf(Links->At(i)) > group) {
      // The i - 1 allows for this link being taken out ahead of i. Example: groups [this→1, 0, 1,
      // 2] give from 0 and i 3, so to is 2, which lands between the group-1 and group-2 links.
      to = from < i ? i - 1 : i;
      break;
    }
  }
  Links->Move(LinkOf, to);
}

// ---------------------------------------------------------------------------
// TMenuSubEntry
// ---------------------------------------------------------------------------

TMenuSubEntry::TMenuSubEntry(TMenuSubEntry* Parent, TBarLinks* Links, TBarLink* Link, Iqx2MenuAction* Action,
                             TBarLinks* OwnLinks)
    : TMenuEntry(Parent, Links, Link, Action), OwnLinks(OwnLinks) {}

// Releases every child's held interface, so children held by nobody else free their links.
TMenuSubEntry::~TMenuSubEntry() { RemoveAll(); }

TBarLinks& TMenuSubEntry::LiveLinks() const {
  // OwnLinks is a QPointer: it turns null once the submenu's link collection is destroyed.
  if (!OwnLinks) throw std::runtime_error("菜单已经释放");
  return *OwnLinks;
}

// Returns the index after the last link whose group is not greater. Groups [0, 0, 2] with group 1
// give 2; an empty submenu gives 0.
int TMenuSubEntry::InsertPosition(int32_t Group) const {
  for (int i = LiveLinks().Count() - 1; i >= 0; --i)
    if (GroupOf(OwnLinks->At(i)) <= Group) return i + 1;
  return 0;
}

template <class TEntry>
TEntry* TMenuSubEntry::AddChild(TBarItem* Item, int32_t Group, Iqx2MenuAction* Action) {
  const int position = InsertPosition(Group);
  TBarLink* link = LiveLinks().Insert(position, Item);
  auto* entry = new TEntry(this, OwnLinks, link, Action);
  // Children_ keeps this interface, which keeps the entry alive while it is a child.
  qxcom::ComPtr<Iqx2MenuItem> intf(entry->MenuItemIntf());
  entry->Group = Group;
  // A new entry following one of its own group takes that entry's order + 1: after order 4 it gets
  // 5. Otherwise it keeps 0.
  if (const TMenuEntry* previous = EntryOf(OwnLinks->At(position - 1)); previous && previous->Group == Group)
    entry->Order = previous->Order + 1;
  // Children_ keeps insertion order, not menu order: Get_Items and RemoveItemAt index this list.
  Children_.push_back({std::move(intf), entry});
  return entry;
}

qxcom::ComPtr<Iqx2MenuItem> TMenuSubEntry::InsertItem(TBarItem* Item, int32_t Group, Iqx2MenuAction* Action) {
  return qxcom::ComPtr<Iqx2MenuItem>(AddChild<Tqx2MenuItem>(Item, Group, Action)->MenuItemIntf());
}

qxcom::ComPtr<Iqx2SubMenuItem> TMenuSubEntry::InsertSubMenu(TBarItem* Item, int32_t Group, Iqx2MenuAction* Action) {
  // The sub-item's SubLinks are required because the submenu's constructor takes its own links
  // from them.
  if (!Item || !Item->SubLinks()) throw std::runtime_error("Tqx2SubMenuItem 错误的构造参数");
  return qxcom::ComPtr<Iqx2SubMenuItem>(AddChild<Tqx2SubMenuItem>(Item, Group, Action)->SubMenuIntf());
}

void TMenuSubEntry::RemoveChildAt(int Index) {
  if (Index < 0 || Index >= static_cast<int>(Children_.size())) return;
  // The child is taken out of Children_ before its reference is dropped. That release can destroy
  // the entry and free its link, and it then finds the list already updated.
  TChild child = std::move(Children_[static_cast<std::size_t>(Index)]);
  Children_.erase(Children_.begin() + Index);
  // A holder that keeps the entry keeps it in the menu, but no longer as a child.
  child.Entry->Parent = nullptr;
  child.Intf.reset();
}

void TMenuSubEntry::RemoveAll() {
  while (!Children_.empty()) RemoveChildAt(static_cast<int>(Children_.size()) - 1);
}

// Compares interface pointers. A submenu child is stored by its Iqx2MenuItem face, so its
// Iqx2SubMenuItem pointer does not match.
int TMenuSubEntry::FindChild(Iqx2MenuItem* Item) const {
  for (std::size_t i = 0; i < Children_.size(); ++i)
    if (Children_[i].Intf.get() == Item) return static_cast<int>(i);
  return -1;
}

// Returns the first child with that action; a null Action matches the first child without one.
int TMenuSubEntry::FindChildByAction(Iqx2MenuAction* Action) const {
  for (std::size_t i = 0; i < Children_.size(); ++i)
    if (Children_[i].Entry->Action.get() == Action) return static_cast<int>(i);
  return -1;
}

int TMenuSubEntry::FindChildByCaption(const QString& Caption) const {
  const QString wanted = UpperAscii(Caption);
  for (std::size_t i = 0; i < Children_.size(); ++i)
    if (UpperAscii(Children_[i].Entry->Caption()) == wanted) return static_cast<int>(i);
  return -1;
}

// ---------------------------------------------------------------------------
// Tqx2SubMenuItem
// ---------------------------------------------------------------------------

Tqx2SubMenuItem::Tqx2SubMenuItem(TMenuSubEntry* Parent, TBarLinks* Links, TBarLink* Link, Iqx2MenuAction* Action)
    : TMenuItemOps(Parent, Links, Link, Action, Link->Item->SubLinks()) {}

// With no link, the property setters do nothing and the getters return defaults.
Tqx2SubMenuItem::Tqx2SubMenuItem(TBarLinks* BarLinks) : TMenuItemOps(nullptr, nullptr, nullptr, nullptr, BarLinks) {}

Tqx2SubMenuItem::~Tqx2SubMenuItem() = default;

qxcom::ComPtr<Iqx2MenuItem> Tqx2SubMenuItem::ChildAt(int Index) const {
  // Out of range gives an empty pointer, so Get_Items and the Find calls return null rather than
  // an error.
  if (Index < 0 || Index >= static_cast<int>(Children().size())) return {};
  return Children()[static_cast<std::size_t>(Index)].Intf;
}

HRESULT Tqx2SubMenuItem::AddItem(Iqx2MenuAction* Action, Iqx2MenuItem** Result) {
  // *Result is nulled first, so a failure leaves the caller nothing to release.
  return safeCall([&] {
    *Result = nullptr;
    *Result = InsertItem(new TBarItem(LiveLinks().Images()), 0, Action).detach();
  });
}

HRESULT Tqx2SubMenuItem::AddSubMenu(Iqx2MenuAction* Action, Iqx2SubMenuItem** Result) {
  return safeCall([&] {
    *Result = nullptr;
    *Result = InsertSubMenu(new TBarSubItem(LiveLinks().Images()), 0, Action).detach();
  });
}

HRESULT Tqx2SubMenuItem::AddItemWithOrder(int32_t Order, Iqx2MenuAction* Action, Iqx2MenuItem** Result) {
  // The item first lands at the end of group 0; Set_Order then moves it within that group.
  return safeCall([&] {
    qxcom::ComPtr<Iqx2MenuItem> item;
    qxcom::check(AddItem(Action, item.put()));
    qxcom::check(item->Set_Order(Order));
    *Result = item.detach();
  });
}

HRESULT Tqx2SubMenuItem::AddSubMenuWithOrder(int32_t Order, Iqx2MenuAction* Action, Iqx2SubMenuItem** Result) {
  return safeCall([&] {
    qxcom::ComPtr<Iqx2SubMenuItem> item;
    qxcom::check(AddSubMenu(Action, item.put()));
    qxcom::check(item->Set_Order(Order));
    *Result = item.detach();
  });
}

HRESULT Tqx2SubMenuItem::RemoveItem(Iqx2MenuItem* Item) {
  // An unknown item gives index -1, which RemoveChildAt ignores.
  return safeCall([&] { RemoveChildAt(FindChild(Item)); });
}

HRESULT Tqx2SubMenuItem::RemoveItemByAction(Iqx2MenuAction* Action) {
  return safeCall([&] { RemoveChildAt(FindChildByAction(Action)); });
}

HRESULT Tqx2SubMenuItem::RemoveItemAt(int32_t Index) {
  return safeCall([&] { RemoveChildAt(Index); });
}

HRESULT Tqx2SubMenuItem::RemoveByCaption(BSTR Caption) {
  return safeCall([&] { RemoveChildAt(FindChildByCaption(Text(Caption))); });
}

HRESULT Tqx2SubMenuItem::Clear() {
  return safeCall([&] { RemoveAll(); });
}

HRESULT Tqx2SubMenuItem::Get_Count(int32_t* Result) {
  return safeCall([&] { *Result = static_cast<int32_t>(Children().size()); });
}

HRESULT Tqx2SubMenuItem::Get_Items(int32_t Index, Iqx2MenuItem** Result) {
  return safeCall([&] { *Result = ChildAt(Index).detach(); });
}

HRESULT Tqx2SubMenuItem::FindByCaption(BSTR Caption, Iqx2MenuItem** Result) {
  return safeCall([&] { *Result = ChildAt(FindChildByCaption(Text(Caption))).detach(); });
}

HRESULT Tqx2SubMenuItem::FindByAction(Iqx2MenuAction* Action, Iqx2MenuItem** Result) {
  return safeCall([&] { *Result = ChildAt(FindChildByAction(Action)).detach(); });
}

qxcom::ComPtr<Tqx2SubMenuItem> CreateMainMenuRoot(TBarLinks* BarLinks) {
  return qxcom::ComPtr<Tqx2SubMenuItem>(new Tqx2SubMenuItem(BarLinks));
}
