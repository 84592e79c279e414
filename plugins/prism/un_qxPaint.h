// The on-screen drawing tools of the magic-cube views: drawing items (straight
// lines, free-hand lines, the selection rectangle), cursors over the manager's
// lists, the tools that make items from the mouse, the manager that owns tools
// and items for one view, and its factory.
//
// Items are painted on the host's back buffer (IqxUIHost.GetCanvas) and the
// touched area is invalidated, so the widget shows it at its next paint event;
// the host's own paint draws its view, then the manager's Paint (committed
// items, then the pending one).
#pragma once

#include "platform/ui/canvas.h"
#include "platform/ui/color.h"
#include "plugins/prism/un_qxUIIntf.h"

#include <QImage>
#include <QPointer>
#include <memory>
#include <vector>

class TdlgPaintPalette;
class TfrmqxptLineOption;

// ---- items ----

class TqxUIItem : public qxcom::RefCounted<TqxUIItem, IqxUIItem> {
 public:
  static constexpr qxcom::InterfaceEntry<TqxUIItem> interfaceTable[] = {
      qxcom::interfaceEntry<TqxUIItem, IqxUIItem>(IID_IqxUIItem)};

  // IqxUIItem
  qxcom::ComPtr<IqxUIManager> Get_Manager() override;
  void Set_Manager(IqxUIManager* Value) override { Manager = Value; }
  TRect GetBounds(bool Exact) override;
  bool Get_Selected() override;
  void Set_Selected(bool Value) override;
  bool HitTest(const TPointF& /*P*/) override { return false; }
  bool Reserved(intptr_t /*A*/, intptr_t /*B*/) override { return false; }

  // Adds the point unless CanAddPoint refuses it.
  void AddPoint(double X, double Y);
  virtual bool IsValid() { return false; }

  const std::vector<TPointF>& Points() const { return Points_; }
  double MinX = 0, MinY = 0, MaxX = 0, MaxY = 0;

 protected:
  virtual void UpdateBounds() {}
  virtual void InflateBounds(TRect& /*R*/) {}
  virtual bool CanAddPoint(double /*X*/, double /*Y*/) { return true; }
  virtual void BeforeAddPoint() {}
  virtual void AfterAddPoint(const TPointF& /*P*/) { UpdateBounds(); }

  // The host of the item's manager, or null.
  qxcom::ComPtr<IqxUIHost> host();
  void refreshPending(bool Restore, bool Repaint);
  QPoint toScreen(IqxUIHost* Host, const TPointF& P) const;

  std::vector<TPointF> Points_;
  IqxUIManager* Manager = nullptr;  // the manager clears it before it lets the item go
};

// Pen attributes of the drawn items.
struct TqxUILineAttributes {
  qxui::TColor Color = 0xFF0000;
  int32_t Width = 3;
  qxui::PenStyle Style = qxui::PenStyle::Solid;
};

// A straight line through the first and the newest point (a rubber band).
class TqxUILineItem : public TqxUIItem {
 public:
  explicit TqxUILineItem(const TqxUILineAttributes& Attributes) : Pen(Attributes) {}

  void Paint(IqxUIHost* Host) override;
  bool HitTest(const TPointF& P) override;
  bool IsValid() override { return Points_.size() > 1; }

  TqxUILineAttributes Pen;

 protected:
  void UpdateBounds() override;
  void InflateBounds(TRect& R) override;
  bool CanAddPoint(double X, double Y) override { return IsNewDrawingPoint(Points_, X, Y); }
  void BeforeAddPoint() override;
  void AfterAddPoint(const TPointF& P) override;
  // The two pixel corners, false when there is nothing to draw.
  bool ends(IqxUIHost* Host, QPoint& A, QPoint& B) const;
  // With the item's pen and a clear brush.
  virtual void drawShape(qxui::Canvas& Canvas, QPoint A, QPoint B);
};

// The selection rectangle between the first and the newest point.
class TqxUIRectItem final : public TqxUILineItem {
 public:
  using TqxUILineItem::TqxUILineItem;

 protected:
  void drawShape(qxui::Canvas& Canvas, QPoint A, QPoint B) override;
};

// A free-hand line through every point.
class TqxUIHandWriteLineItem final : public TqxUIItem {
 public:
  explicit TqxUIHandWriteLineItem(const TqxUILineAttributes& Attributes) : Pen(Attributes) {}

  void Paint(IqxUIHost* Host) override;
  bool IsValid() override { return !Points_.empty(); }

  TqxUILineAttributes Pen;

 protected:
  bool CanAddPoint(double X, double Y) override { return IsNewDrawingPoint(Points_, X, Y); }
  void InflateBounds(TRect& R) override;
  void AfterAddPoint(const TPointF& P) override;
};

// ---- lists and cursors ----

// A manager's list; cursors walk the list itself, not a copy.
using TqxUIList = std::vector<qxcom::ComPtr<IUnknown>>;

class TChainCursor final
    : public qxcom::RefCounted<TChainCursor, IqxUIItemEnumerator, IqxUIPainterEnumerator, IqxUISelectorEnumerator> {
 public:
  static constexpr qxcom::InterfaceEntry<TChainCursor> interfaceTable[] = {
      qxcom::interfaceEntry<TChainCursor, IqxUIItemEnumerator>(IID_IqxUIItemEnumerator),
      qxcom::interfaceEntry<TChainCursor, IqxUIItemEnumerator>(IID_IqxEnumerator),
      qxcom::interfaceEntry<TChainCursor, IqxUIPainterEnumerator>(IID_IqxUIPainterEnumerator),
      qxcom::interfaceEntry<TChainCursor, IqxUISelectorEnumerator>(IID_IqxUISelectorEnumerator)};

  explicit TChainCursor(std::shared_ptr<const TqxUIList> Chain);

  bool IsEmpty() override { return Chain->empty(); }
  bool Eof() override { return Eof_; }
  bool Bof() override { return Bof_; }
  int32_t Count() override { return int32_t(Chain->size()); }
  void First() override;
  void Last() override;
  void Next() override;
  void Prior() override;
  void Current(qxcom::ComPtr<IqxUIItem>& Intf) override { current(IID_IqxUIItem, Intf.putVoid()); }
  void Current(qxcom::ComPtr<IqxUIPainter>& Intf) override { current(IID_IqxUIPainter, Intf.putVoid()); }
  void Current(qxcom::ComPtr<IqxUISelector>& Intf) override { current(IID_IqxUISelector, Intf.putVoid()); }

 private:
  void current(const IID& Kind, void** Intf) const;

  std::shared_ptr<const TqxUIList> Chain;
  std::ptrdiff_t Position = -1;  // -1: no current entry
  bool Eof_ = true;
  bool Bof_ = true;
};

// ---- tools ----

// What a tool is: caption (also its hint), its glyph in the plug-in's images,
// the defaults of its option frame.
struct TqxUIToolKind {
  QString Caption;
  int32_t Glyph;
  TqxUILineAttributes Defaults;
};

// A tool of either kind (painter or selector) with the mouse protocol of every
// drawing tool: a left press begins an item, moves with the left button add
// points, any release ends it (committed only for the left button and a
// valid item), a right press cancels.
template <class Kind>
class TqxUIStandardMouseTool : public qxcom::RefCounted<TqxUIStandardMouseTool<Kind>, Kind>,
                               private TDrawingMouseProtocol {
 public:
  static const qxcom::InterfaceEntry<TqxUIStandardMouseTool> interfaceTable[3];

  // IqxUserOperator
  void MouseDown(TMouseButton Button, TShiftState Shift, double X, double Y) override;
  void MouseMove(TShiftState Shift, double X, double Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, double X, double Y) override;
  // IqxUITool
  qxcom::ComPtr<IqxUIManager> Get_Manager() override;
  void Set_Manager(IqxUIManager* Value) override { Manager = Value; }
  QString Get_Caption() override { return ToolKind.Caption; }
  QString Get_Hint() override { return ToolKind.Caption; }
  const QImage* Get_Bitmap() override;
  QWidget* Get_OptionFrame() override;
  bool Get_Reserved1() override { return false; }
  int32_t Get_Tag1() override { return Tag1; }
  void Set_Tag1(int32_t Value) override { Tag1 = Value; }
  bool Get_Reserved2() override { return false; }
  int32_t Get_Tag2() override { return Tag2; }
  void Set_Tag2(int32_t Value) override { Tag2 = Value; }

  // The option frame, made once with the tool's defaults.
  TfrmqxptLineOption* OptionFrame();
  // The item being drawn, or null.
  TqxUIItem* DrawingItem() const { return Item.get(); }

 protected:
  explicit TqxUIStandardMouseTool(TqxUIToolKind Tool);
  ~TqxUIStandardMouseTool() override;

  // A new item with the option frame's attributes.
  virtual qxcom::ComPtr<TqxUIItem> CreateItem(const TqxUILineAttributes& Attributes) = 0;
  void BeginItem();
  virtual void EndItem(bool Commit);
  // The attributes a new item takes: the frame's, a non-solid style always 1 wide.
  TqxUILineAttributes itemAttributes();

  IqxUIManager* Manager = nullptr;  // the manager clears it when it drops the tool
  qxcom::ComPtr<TqxUIItem> Item;

 private:
  // TDrawingMouseProtocol: the drawing is Item.
  bool DrawingInProgress() override { return bool(Item); }
  void BeginDrawing() override { BeginItem(); }
  void AddDrawingPoint(double X, double Y) override { Item->AddPoint(X, Y); }
  bool DrawingComplete() override { return Item->IsValid(); }
  void EndDrawing(bool Commit) override { EndItem(Commit); }

  TqxUIToolKind ToolKind;
  QPointer<TfrmqxptLineOption> Frame;
  int32_t Tag1 = 0;
  int32_t Tag2 = 0;
};

extern template class TqxUIStandardMouseTool<IqxUIPainter>;
extern template class TqxUIStandardMouseTool<IqxUISelector>;

class TqxUILinePainter final : public TqxUIStandardMouseTool<IqxUIPainter> {
 public:
  TqxUILinePainter();

 protected:
  qxcom::ComPtr<TqxUIItem> CreateItem(const TqxUILineAttributes& Attributes) override;
};

class TqxUIPaintBrushPainter final : public TqxUIStandardMouseTool<IqxUIPainter> {
 public:
  TqxUIPaintBrushPainter();

 protected:
  qxcom::ComPtr<TqxUIItem> CreateItem(const TqxUILineAttributes& Attributes) override;
};

// Reports the dragged rectangle to the host and never keeps it.
class TqxUIRectSelector final : public TqxUIStandardMouseTool<IqxUISelector> {
 public:
  TqxUIRectSelector();

 protected:
  qxcom::ComPtr<TqxUIItem> CreateItem(const TqxUILineAttributes& Attributes) override;
  void EndItem(bool Commit) override;
};

// ---- manager and factory ----

class TqxUIManager final : public qxcom::RefCounted<TqxUIManager, IqxUIManager> {
 public:
  static constexpr qxcom::InterfaceEntry<TqxUIManager> interfaceTable[] = {
      qxcom::interfaceEntry<TqxUIManager, IqxUIManager>(IID_IqxUIManager),
      qxcom::interfaceEntry<TqxUIManager, IqxUIManager>(IID_IqxUserOperator)};

  explicit TqxUIManager(IqxUIHost* Host);
  ~TqxUIManager() override;

  void MouseDown(TMouseButton Button, TShiftState Shift, double X, double Y) override;
  void MouseMove(TShiftState Shift, double X, double Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, double X, double Y) override;
  qxcom::ComPtr<IqxUIHost> Get_Host() override { return Host; }
  void Set_Host(IqxUIHost* Value) override { Host = qxcom::ComPtr<IqxUIHost>(Value); }
  void Close() override;
  void Paint() override;
  void ShowPalette() override;
  void HidePalette() override;
  void AddPainter(IqxUIPainter* Painter) override { addTool(*Painters, Painter); }
  void RemovePainter(IqxUIPainter* Painter) override { removeTool(*Painters, Painter); }
  void ClearPainters() override { clearTools(*Painters); }
  qxcom::ComPtr<IqxUIPainterEnumerator> GetPainters() override;
  void AddSelector(IqxUISelector* Selector) override { addTool(*Selectors, Selector); }
  void RemoveSelector(IqxUISelector* Selector) override { removeTool(*Selectors, Selector); }
  void ClearSelectors() override { clearTools(*Selectors); }
  qxcom::ComPtr<IqxUISelectorEnumerator> GetSelectors() override;
  void Set_CurrentTool(IqxUITool* Tool) override { CurrentTool = qxcom::ComPtr<IqxUITool>(Tool); }
  qxcom::ComPtr<IqxUITool> Get_CurrentTool() override { return CurrentTool; }
  qxcom::ComPtr<IqxUIPainter> Get_CurrentPainter() override;
  qxcom::ComPtr<IqxUISelector> Get_CurrentSelector() override;
  void AddItem(IqxUIItem* Item) override;
  void RemoveItem(IqxUIItem* Item) override;
  void ClearItems() override;
  qxcom::ComPtr<IqxUIItemEnumerator> GetItems() override;
  void BeginItem(IqxUIItem* Item) override;
  void EndItem(bool Commit) override;
  void RefreshPendingItem(bool Restore, bool Repaint) override;
  bool IsSelected(IqxUIItem* Item) override;
  void SetSelected(IqxUIItem* Item, bool Value) override;
  int32_t Get_SelectedCount() override { return int32_t(Selection->size()); }
  qxcom::ComPtr<IqxUIItemEnumerator> GetSelectedItems() override;
  void ClearSelection() override { Selection->clear(); }
  void DeleteSelected() override;

  // The palette, once shown.
  TdlgPaintPalette* Palette() const { return Palette_.get(); }
  IqxUIItem* PendingItem() const { return Pending.get(); }

 private:
  void addTool(TqxUIList& List, IqxUITool* Tool);
  void removeTool(TqxUIList& List, IqxUITool* Tool);
  void clearTools(TqxUIList& List);
  static qxcom::ComPtr<TChainCursor> cursor(const std::shared_ptr<TqxUIList>& List);

  qxcom::ComPtr<IqxUIHost> Host;
  std::shared_ptr<TqxUIList> Painters = std::make_shared<TqxUIList>();
  std::shared_ptr<TqxUIList> Selectors = std::make_shared<TqxUIList>();
  std::shared_ptr<TqxUIList> Items = std::make_shared<TqxUIList>();
  std::shared_ptr<TqxUIList> Selection = std::make_shared<TqxUIList>();
  qxcom::ComPtr<IqxUITool> CurrentTool;
  qxcom::ComPtr<IqxUIItem> Pending;
  QImage Background;  // the host's picture when the pending item began
  std::unique_ptr<TdlgPaintPalette> Palette_;
};

class TqxUIManagerFactory final : public qxcom::RefCounted<TqxUIManagerFactory, IqxUIManagerFactory> {
 public:
  static constexpr qxcom::InterfaceEntry<TqxUIManagerFactory> interfaceTable[] = {
      qxcom::interfaceEntry<TqxUIManagerFactory, IqxUIManagerFactory>(IID_IqxUIManagerFactory)};

  qxcom::ComPtr<IqxUIManager> CreateManager(IqxUIHost* Host) override { return CreateManagerEx(Host, true, true); }
  qxcom::ComPtr<IqxUIManager> CreateManagerEx(IqxUIHost* Host, bool WithPainters, bool WithSelector) override;
};
