// The menu objects that plug-ins receive from the main window: an entry of a
// menu (Tqx2MenuItem) and a submenu (Tqx2SubMenuItem), each over one link of
// the main window's bars. Entries are ordered by group and, inside a group, by
// order; a new entry goes to the end of its group.
#pragma once

#include "plugins/shell/un_qxshellBarLinks.h"
#include "qx2base/interfaces/qxhost50_TLB.h"
#include "qx2base/objects/un_DispatchedObject.h"

#include <QMetaObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <vector>

class TMenuSubEntry;

// What every menu object is: its link, action, user data, group and order.
// Caption, hint, image, tag and enabled state live on the link's bar item.
class TMenuEntry {
 public:
  TMenuEntry(const TMenuEntry&) = delete;
  TMenuEntry& operator=(const TMenuEntry&) = delete;

  // The entry as handed out (one reference for the caller).
  virtual Iqx2MenuItem* MenuItemIntf() = 0;

  TBarItem* BarItem() const;
  TBarLink* Link() const { return Links ? LinkOf : nullptr; }
  int LinkIndex() const;
  int32_t Group = 0;
  int32_t Order = 0;
  TMenuSubEntry* Parent = nullptr;
  qxcom::ComPtr<Iqx2MenuAction> Action;
  qxcom::ComPtr<IUnknown> UserData;

  QString Caption() const;
  void SetCaption(const QString& Value);
  QString Hint() const;
  void SetHint(const QString& Value);
  int32_t ImageIndex() const;
  void SetImageIndex(int32_t Value);
  bool BeginGroup() const;
  void SetBeginGroup(bool Value);
  bool Enabled() const;
  void SetEnabled(bool Value);
  int32_t Tag() const;
  void SetTag(int32_t Value);
  void SetOrder(int32_t Value);
  void SetGroup(int32_t Value);
  int VisibleIndex() const;

 protected:
  TMenuEntry(TMenuSubEntry* Parent, TBarLinks* Links, TBarLink* Link, Iqx2MenuAction* Action);
  virtual ~TMenuEntry();

 private:
  void Click();
  void MoveWithinGroup(int32_t NewOrder);

  QPointer<TBarLinks> Links;  // the collection that holds the link
  TBarLink* LinkOf;
  QMetaObject::Connection ClickConnection;
};

// The part of a submenu that does not depend on how it is handed out.
class TMenuSubEntry : public TMenuEntry {
 public:
  struct TChild {
    qxcom::ComPtr<Iqx2MenuItem> Intf;
    TMenuEntry* Entry;
  };

  const std::vector<TChild>& Children() const { return Children_; }

  // Insert an existing bar item with a group given directly (no range check).
  qxcom::ComPtr<Iqx2MenuItem> InsertItem(TBarItem* Item, int32_t Group, Iqx2MenuAction* Action);
  qxcom::ComPtr<Iqx2SubMenuItem> InsertSubMenu(TBarItem* Item, int32_t Group, Iqx2MenuAction* Action);

  // Removes the child at that index of Children (nothing when out of range).
  void RemoveChildAt(int Index);
  void RemoveAll();
  int FindChild(Iqx2MenuItem* Item) const;
  int FindChildByAction(Iqx2MenuAction* Action) const;
  // Letters a to z match A to Z; everything else matches exactly.
  int FindChildByCaption(const QString& Caption) const;

 protected:
  TMenuSubEntry(TMenuSubEntry* Parent, TBarLinks* Links, TBarLink* Link, Iqx2MenuAction* Action, TBarLinks* OwnLinks);
  ~TMenuSubEntry() override;

 protected:
  // The links of the submenu; raises once its menu is gone.
  TBarLinks& LiveLinks() const;

 private:
  int InsertPosition(int32_t Group) const;
  template <class TEntry>
  TEntry* AddChild(TBarItem* Item, int32_t Group, Iqx2MenuAction* Action);

  QPointer<TBarLinks> OwnLinks;
  std::vector<TChild> Children_;
};

// The Iqx2MenuItem operations of both menu objects.
template <class Derived, class Base, class... Interfaces>
class TMenuItemOps : public TDispatchedObject<Derived, Interfaces...>, public Base {
 public:
  using Base::Base;

  HRESULT Get_Caption(BSTR* Result) override {
    return Get(Result, [this] { return this->Caption(); });
  }
  HRESULT Set_Caption(BSTR Value) override {
    return Set([&] { this->SetCaption(Text(Value)); });
  }
  HRESULT Get_Hint(BSTR* Result) override {
    return Get(Result, [this] { return this->Hint(); });
  }
  HRESULT Set_Hint(BSTR Value) override {
    return Set([&] { this->SetHint(Text(Value)); });
  }
  HRESULT Get_ImageIndex(int32_t* Result) override {
    return Get(Result, [this] { return this->ImageIndex(); });
  }
  HRESULT Set_ImageIndex(int32_t Value) override {
    return Set([&] { this->SetImageIndex(Value); });
  }
  HRESULT Get_BeginGroup(VARIANT_BOOL* Result) override {
    return Get(Result, [this] { return Bool(this->BeginGroup()); });
  }
  HRESULT Set_BeginGroup(VARIANT_BOOL Value) override {
    return Set([&] { this->SetBeginGroup(Value != 0); });
  }
  HRESULT Get_Enabled(VARIANT_BOOL* Result) override {
    return Get(Result, [this] { return Bool(this->Enabled()); });
  }
  HRESULT Set_Enabled(VARIANT_BOOL Value) override {
    return Set([&] { this->SetEnabled(Value != 0); });
  }
  HRESULT Get_Action(Iqx2MenuAction** Result) override {
    return Get(Result, [this] { return qxcom::ComPtr<Iqx2MenuAction>(this->Action).detach(); });
  }
  HRESULT Get_UserData(IUnknown** Result) override {
    return Get(Result, [this] { return qxcom::ComPtr<IUnknown>(this->UserData).detach(); });
  }
  HRESULT Set_UserData(IUnknown* Value) override {
    return Set([&] { this->UserData = qxcom::ComPtr<IUnknown>(Value); });
  }
  HRESULT Get_Tag(int32_t* Result) override {
    return Get(Result, [this] { return this->Tag(); });
  }
  HRESULT Set_Tag(int32_t Value) override {
    return Set([&] { this->SetTag(Value); });
  }
  HRESULT Get_Order(int32_t* Result) override {
    return Get(Result, [this] { return this->Order; });
  }
  HRESULT Set_Order(int32_t Value) override {
    return Set([&] { this->SetOrder(Value); });
  }
  HRESULT Get_Group(int32_t* Result) override {
    return Get(Result, [this] { return this->Group; });
  }
  HRESULT Set_Group(int32_t Value) override {
    return Set([&] { this->SetGroup(Value); });
  }
  HRESULT Get_VisibleIndex(int32_t* Result) override {
    return Get(Result, [this] { return this->VisibleIndex(); });
  }

 protected:
  static QString Text(BSTR Value) {
    return QString::fromUtf16(Value ? Value : u"", static_cast<qsizetype>(SysStringLen(Value)));
  }
  static BSTR Wide(const QString& Value) {
    return Value.isEmpty() ? nullptr
                           : SysAllocStringLen(reinterpret_cast<const char16_t*>(Value.utf16()),
                                               static_cast<uint32_t>(Value.size()));
  }
  static VARIANT_BOOL Bool(bool Value) { return Value ? VARIANT_TRUE : VARIANT_FALSE; }

  template <class T, class F>
  HRESULT Get(T* Result, F&& Read) {
    return this->safeCall([&] {
      if (!Result) throw qxcom::OleError(E_POINTER);
      if constexpr (std::is_same_v<T, BSTR>)
        *Result = Wide(Read());
      else
        *Result = Read();
    });
  }
  template <class F>
  HRESULT Set(F&& Write) {
    return this->safeCall(std::forward<F>(Write));
  }
};

class Tqx2MenuItem final : public TMenuItemOps<Tqx2MenuItem, TMenuEntry, Iqx2MenuItem> {
 public:
  static constexpr qxcom::InterfaceEntry<Tqx2MenuItem> interfaceTable[] = {
      qxcom::interfaceEntry<Tqx2MenuItem, Iqx2MenuItem>(IID_Iqx2MenuItem)};

  Tqx2MenuItem(TMenuSubEntry* Parent, TBarLinks* Links, TBarLink* Link, Iqx2MenuAction* Action)
      : TMenuItemOps(Parent, Links, Link, Action) {}

  Iqx2MenuItem* MenuItemIntf() override { return this; }
};

// A submenu answers Iqx2MenuItem and Iqx2SubMenuItem as two interfaces of
// its own (two pointers): a caller holding one does not hold the other.
struct TSubMenuItemFace : Iqx2MenuItem {};

class Tqx2SubMenuItem final : public TMenuItemOps<Tqx2SubMenuItem, TMenuSubEntry, TSubMenuItemFace, Iqx2SubMenuItem> {
 public:
  static constexpr qxcom::InterfaceEntry<Tqx2SubMenuItem> interfaceTable[] = {
      qxcom::interfaceEntry<Tqx2SubMenuItem, TSubMenuItemFace>(IID_Iqx2MenuItem),
      qxcom::interfaceEntry<Tqx2SubMenuItem, Iqx2SubMenuItem>(IID_Iqx2SubMenuItem)};

  // A submenu over a link of a bar sub-item.
  Tqx2SubMenuItem(TMenuSubEntry* Parent, TBarLinks* Links, TBarLink* Link, Iqx2MenuAction* Action);
  // The root of a menu bar: no link, no action, no parent.
  explicit Tqx2SubMenuItem(TBarLinks* BarLinks);

  Iqx2MenuItem* MenuItemIntf() override { return static_cast<TSubMenuItemFace*>(this); }
  Iqx2SubMenuItem* SubMenuIntf() { return this; }

  HRESULT AddItem(Iqx2MenuAction* Action, Iqx2MenuItem** Result) override;
  HRESULT RemoveItem(Iqx2MenuItem* Item) override;
  HRESULT RemoveItemByAction(Iqx2MenuAction* Action) override;
  HRESULT RemoveItemAt(int32_t Index) override;
  HRESULT AddSubMenu(Iqx2MenuAction* Action, Iqx2SubMenuItem** Result) override;
  HRESULT Clear() override;
  HRESULT Get_Count(int32_t* Result) override;
  HRESULT Get_Items(int32_t Index, Iqx2MenuItem** Result) override;
  HRESULT FindByCaption(BSTR Caption, Iqx2MenuItem** Result) override;
  HRESULT RemoveByCaption(BSTR Caption) override;
  HRESULT FindByAction(Iqx2MenuAction* Action, Iqx2MenuItem** Result) override;
  HRESULT AddItemWithOrder(int32_t Order, Iqx2MenuAction* Action, Iqx2MenuItem** Result) override;
  HRESULT AddSubMenuWithOrder(int32_t Order, Iqx2MenuAction* Action, Iqx2SubMenuItem** Result) override;

 private:
  ~Tqx2SubMenuItem() override;
  qxcom::ComPtr<Iqx2MenuItem> ChildAt(int Index) const;
};

// The root of the main menu over the links of the main menu bar.
qxcom::ComPtr<Tqx2SubMenuItem> CreateMainMenuRoot(TBarLinks* BarLinks);
