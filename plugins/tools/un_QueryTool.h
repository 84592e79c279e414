// The keyboard query tool: the small stay-on-top window that opens when the
// user starts typing in a view. It shows the text typed so far as its caption
// and, below it, one group of buttons per query processor (stocks, dates,
// boards, ...). Typing refines the answers, Tab moves to the next group,
// Enter or a click chooses; the tool then tells its callback, or closes and
// lets the caller read the choice.
#pragma once

#include "qx2base/interfaces/qxhost50_TLB.h"
#include "qx2base/interfaces/vknQuery_TLB.h"
#include "qx2base/objects/un_DispatchedObject.h"

#include <QAbstractScrollArea>
#include <QDialog>
#include <QEventLoop>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <list>
#include <memory>
#include <vector>

// Groups of buttons, one below the other: a bold caption row, then one row
// per button. At most one button is selected. Takes no keyboard focus: the
// window that holds it handles the keys.
class TQueryButtonList final : public QAbstractScrollArea {
 public:
  explicit TQueryButtonList(QWidget* Parent);

  // Groups are known by the object they show (a processor's entry).
  bool HasGroup(const void* Owner) const;
  void AddGroup(const void* Owner, const QString& Caption);
  void RemoveGroup(const void* Owner);
  void SetButtons(const void* Owner, const QStringList& Texts);

  int GroupCount() const { return static_cast<int>(Groups.size()); }
  const void* GroupOwner(int Group) const { return Groups[Group].Owner; }
  QString GroupCaption(int Group) const { return Groups[Group].Caption; }
  const QStringList& GroupButtons(int Group) const { return Groups[Group].Texts; }

  // -1 when no button is selected.
  int SelectedGroup() const { return Selected.Group; }
  int SelectedButton() const { return Selected.Button; }
  // The first button of the first group that has buttons; none when all are empty.
  void SelectFirst();
  // The first button of the next group with buttons after the selected one's,
  // wrapping; nothing changes without a selection or another such group.
  void SelectNextGroup();
  // Up and down through all buttons, across groups.
  void MoveSelection(int Step);
  // The selected button, or the one at a point of the viewport.
  void Click();
  std::function<void(const void* Owner, int Button)> OnButtonClicked;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;

 private:
  struct TGroup {
    const void* Owner;
    QString Caption;
    QStringList Texts;
  };
  struct TPlace {
    int Group = -1;
    int Button = -1;
  };

  int RowHeight() const;
  int GroupTop(int Group) const;
  TPlace PlaceAt(int Y) const;
  void Select(TPlace Place);
  void UpdateScrollRange();

  std::vector<TGroup> Groups;
  TPlace Selected;
};

// The window: caption "【text】", 183 x 315, stays on top.
class TdlgQueryTool final : public QDialog {
 public:
  TdlgQueryTool();

  TQueryButtonList* Buttons() const { return List; }
  // Shows the window and returns when it is hidden or destroyed. Like a
  // modal window it leaves the application's other windows no input, but
  // the keys typed into them are typed here, in the order typed: the window
  // system gives a new window the focus only a moment after it shows, a fast
  // typist's next keys still reach the window they were typed in, and a page
  // hands back late the keys typed into it before.
  void ShowModal();
  void setVisible(bool Visible) override;

  std::function<void(const QString& Text)> OnTyped;  // characters to append
  std::function<void()> OnBackspace;
  std::function<void()> OnTab;

 protected:
  bool event(QEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void inputMethodEvent(QInputMethodEvent* Event) override;

 private:
  TQueryButtonList* List;
  QPointer<QEventLoop> ModalLoop;  // while ShowModal runs
};

// The tool's state and behaviour behind the interface of either tool class.
class TQueryToolCore {
 public:
  // Self is the interface handed to the callback.
  explicit TQueryToolCore(IvknQueryTool* Self);
  ~TQueryToolCore();
  TQueryToolCore(const TQueryToolCore&) = delete;
  TQueryToolCore& operator=(const TQueryToolCore&) = delete;

  void AddProcessor(IvknQueryProcessor* Processor, int32_t Order);
  void RemoveProcessor(IvknQueryProcessor* Processor);
  void ClearProcessors();
  // In list order.
  std::vector<IvknQueryProcessor*> Processors() const;

  bool Enabled = true;
  bool Visible() const;
  // True shows the window modally and returns when it closes.
  void SetVisible(bool Value);
  const QString& QueryText() const { return Text; }
  void SetQueryText(const QString& Value);
  IvknQueryProcessor* SelectedProcessor() const;
  int32_t SelectedIndex() const { return Index; }
  qxcom::ComPtr<IvknQueryCallBack> CallBack;

  // Null before the first showing.
  TdlgQueryTool* Window() const { return Dialog.get(); }

 private:
  struct TItem {
    qxcom::ComPtr<IvknQueryProcessor> Processor;
  };

  void CreateWindow();
  void Refill();
  void Typed(const QString& Characters);
  void Backspace();
  void Choose(const void* Owner, int Button);
  void RemoveItem(std::list<TItem>::iterator Item);

  IvknQueryTool* const Self;
  std::list<TItem> Items;
  QString Text;
  const TItem* Chosen = nullptr;
  int32_t Index = -1;
  std::unique_ptr<TdlgQueryTool> Dialog;
};

// IvknQueryTool over a core, for both tool classes.
template <class Derived, class Interface>
class TQueryToolBase : public TDispatchedObject<Derived, Interface> {
 public:
  HRESULT AddProcessor(IvknQueryProcessor* Processor, int32_t Order) override {
    return this->safeCall([&] { Core.AddProcessor(Processor, Order); });
  }
  HRESULT RemoveProcessor(IvknQueryProcessor* Processor) override {
    return this->safeCall([&] { Core.RemoveProcessor(Processor); });
  }
  HRESULT ClearProcessors() override {
    return this->safeCall([&] { Core.ClearProcessors(); });
  }
  HRESULT Get_Enabled(VARIANT_BOOL* Value) override { return Answer(Value, Core.Enabled); }
  HRESULT Set_Enabled(VARIANT_BOOL Value) override {
    Core.Enabled = Value != VARIANT_FALSE;
    return S_OK;
  }
  HRESULT Get_Visible(VARIANT_BOOL* Value) override { return Answer(Value, Core.Visible()); }
  HRESULT Set_Visible(VARIANT_BOOL Value) override {
    const qxcom::ComPtr<Interface> alive(this);  // the callback may drop the caller's reference
    return this->safeCall([&] { Core.SetVisible(Value != VARIANT_FALSE); });
  }
  HRESULT Get_QueryText(BSTR* Value) override {
    if (!Value) return E_POINTER;
    *Value = qxcom::WideString(Core.QueryText().toStdU16String()).detach();
    return S_OK;
  }
  HRESULT Set_QueryText(BSTR Value) override {
    return this->safeCall(
        [&] { Core.SetQueryText(Value ? QString::fromUtf16(Value, SysStringLen(Value)) : QString()); });
  }
  HRESULT Get_SelectedProcessor(IvknQueryProcessor** Value) override {
    if (!Value) return E_POINTER;
    *Value = qxcom::ComPtr<IvknQueryProcessor>(Core.SelectedProcessor()).detach();
    return S_OK;
  }
  HRESULT Get_SelectedIndex(int32_t* Value) override {
    if (!Value) return E_POINTER;
    *Value = Core.SelectedIndex();
    return S_OK;
  }
  HRESULT Get_CallBack(IvknQueryCallBack** Value) override {
    if (!Value) return E_POINTER;
    *Value = qxcom::ComPtr<IvknQueryCallBack>(Core.CallBack).detach();
    return S_OK;
  }
  HRESULT Set_CallBack(IvknQueryCallBack* Value) override {
    Core.CallBack = qxcom::ComPtr<IvknQueryCallBack>(Value);
    return S_OK;
  }

  TQueryToolCore& Tool() { return Core; }

 protected:
  TQueryToolBase() : Core(static_cast<Interface*>(this)) {}

 private:
  static HRESULT Answer(VARIANT_BOOL* Value, bool Flag) {
    if (!Value) return E_POINTER;
    *Value = Flag ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }

  TQueryToolCore Core;
};

// A tool with no processors of its own.
class TqxQueryTool final : public TQueryToolBase<TqxQueryTool, IvknQueryTool> {
 public:
  static constexpr qxcom::InterfaceEntry<TqxQueryTool> interfaceTable[] = {
      qxcom::interfaceEntry<TqxQueryTool, IvknQueryTool>(IID_IvknQueryTool)};
};
