/*
 * Implements the drawing items, the list cursors, the mouse tools and the manager that connects
 * them to a host view. A tool's BeginItem creates an item and hands it to Manager->BeginItem,
 * which makes it the pending item and snapshots the host canvas. Each accepted AddPoint then calls
 * RefreshPendingItem, which restores the snapshot under the item's old bounds, repaints the item
 * and invalidates that area. EndItem either adds the pending item to Items or drops it. The
 * manager keeps four shared lists, and cursors walk those lists directly. Items and tools hold a
 * raw manager pointer, which the manager clears whenever it lets them go.
 */
#include "plugins/prism/un_qxPaint.h"

#include "plugins/prism/dlg_qxPaintPalette.h"
#include "plugins/prism/fm_DllResource.h"
#include "plugins/prism/frm_qxptLineOption.h"
#include "qx2base/routines/un_qx1Compatible.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

qxui::Pen penOf(const TqxUILineAttributes& Attributes) {
  // Every item pen draws in Copy mode.
  return {Attributes.Color, Attributes.Width, Attributes.Style, qxui::PenMode::Copy};
}

// TRect's Right and Bottom are taken as exclusive, so Left 10 and Right 30 give a width of 20.
QRect toQRect(const TRect& R) { return QRect(R.Left, R.Top, R.Right - R.Left, R.Bottom - R.Top); }

bool contains(const TqxUIList& List, IUnknown* Member) {
  return std::any_of(List.begin(), List.end(), [&](const auto& entry) { return entry.get() == Member; });
}

void remove(TqxUIList& List, IUnknown* Member) {
  // Removes every entry that holds this exact pointer, not just the first one.
  std::erase_if(List, [&](const auto& entry) { return entry.get() == Member; });
}

}  // namespace

// ---- items ----

qxcom::ComPtr<IqxUIManager> TqxUIItem::Get_Manager() { return qxcom::ComPtr<IqxUIManager>(Manager); }

qxcom::ComPtr<IqxUIHost> TqxUIItem::host() { return Manager ? Manager->Get_Host() : nullptr; }

void TqxUIItem::refreshPending(bool Restore, bool Repaint) {
  if (Manager) Manager->RefreshPendingItem(Restore, Repaint);
}

QPoint TqxUIItem::toScreen(IqxUIHost* Host, const TPointF& P) const {
  return {Host->XToScreen(P.X), Host->YToScreen(P.Y)};
}

// Maps the model-space corners to screen pixels. Unless Exact is set, the rectangle is then
// inflated so the pen's width is covered. Without a host the result is an empty rectangle.
TRect TqxUIItem::GetBounds(bool Exact) {
  const auto view = host();
  if (!view) return {0, 0, 0, 0};
  TRect R = MakeRect(QPoint(view->XToScreen(MinX), view->YToScreen(MinY)),
                     QPoint(view->XToScreen(MaxX), view->YToScreen(MaxY)));
  if (!Exact) InflateBounds(R);
  return R;
}

bool TqxUIItem::Get_Selected() { return Manager && Manager->IsSelected(this); }

void TqxUIItem::Set_Selected(bool Value) {
  if (Manager) Manager->SetSelected(this, Value);
}

void TqxUIItem::AddPoint(double X, double Y) {
  // The order is check, prepare, append, then update. Subclasses use BeforeAddPoint to drop old
  // points and AfterAddPoint to update bounds and repaint.
  if (!CanAddPoint(X, Y)) return;
  const TPointF point(X, Y);
  BeforeAddPoint();
  Points_.push_back(point);
  AfterAddPoint(point);
}

bool TqxUILineItem::HitTest(const TPointF& P) {
  // True only when P gives a zero cross product with the first and last points, i.e. P lies on the
  // line through them.
  return Points_.size() > 1 && TPointF::CrossProductEx(Points_.front(), Points_.back(), P) == 0;
}

void TqxUILineItem::UpdateBounds() {
  if (Points_.empty()) {
    MinX = MinY = MaxX = MaxY = 0;
    return;
  }
  // The bounds come straight from the first and newest points, unsorted, so MinX can exceed MaxX.
  // GetBounds passes both corners to MakeRect.
  MinX = Points_.front().X;
  MinY = Points_.front().Y;
  MaxX = Points_.back().X;
  MaxY = Points_.back().Y;
}

void TqxUILineItem::InflateBounds(TRect& R) { InflateByPen(R, Pen.Width); }

void TqxUILineItem::BeforeAddPoint() {
  // A line keeps only its anchor and the newest point. Example: with points A and B, adding C
  // first restores the background under A–B without repainting, then trims the list to [A] before
  // C is appended.
  if (Points_.size() <= 1) return;
  refreshPending(true, false);
  Points_.resize(1);
}

void TqxUILineItem::AfterAddPoint(const TPointF& P) {
  TqxUIItem::AfterAddPoint(P);
  // Repaints only once there are two points, since a single point has no segment to draw.
  if (Points_.size() > 1) refreshPending(false, true);
}

bool TqxUILineItem::ends(IqxUIHost* Host, QPoint& A, QPoint& B) const {
  if (Points_.size() < 2) return false;
  A = toScreen(Host, Points_.front());
  B = toScreen(Host, Points_.back());
  // Returns false when both ends land on the same pixel, so a zero-length line is never drawn.
  return A != B;
}

void TqxUILineItem::Paint(IqxUIHost* Host) {
  qxui::Canvas* canvas = Host ? Host->GetCanvas() : nullptr;
  QPoint a, b;
  if (!canvas || !ends(Host, a, b)) return;
  DrawOutline(*canvas, penOf(Pen), [&] { drawShape(*canvas, a, b); });
}

void TqxUILineItem::drawShape(qxui::Canvas& Canvas, QPoint A, QPoint B) {
  Canvas.MoveTo(A.x(), A.y());
  Canvas.LineTo(B.x(), B.y());
}

void TqxUIRectItem::drawShape(qxui::Canvas& Canvas, QPoint A, QPoint B) {
  const TRect r = MakeRect(A, B);
  Canvas.Rectangle(r.Left, r.Top, r.Right, r.Bottom);
}

void TqxUIHandWriteLineItem::InflateBounds(TRect& R) { InflateByPen(R, Pen.Width); }

void TqxUIHandWriteLineItem::AfterAddPoint(const TPointF& P) {
  TqxUIItem::AfterAddPoint(P);
  // The first point fixes the bounds, and later points only widen them. The base UpdateBounds does
  // nothing for this class.
  if (Points_.size() == 1) {
    MinX = MaxX = P.X;
    MinY = MaxY = P.Y;
  } else {
    MinX = std::min(MinX, P.X);
    MinY = std::min(MinY, P.Y);
    MaxX = std::max(MaxX, P.X);
    MaxY = std::max(MaxY, P.Y);
  }
  // Repaints without restoring: the polyline only grows, and its earlier pixels remain part of it.
  refreshPending(false, true);
}

void TqxUIHandWriteLineItem::Paint(IqxUIHost* Host) {
  qxui::Canvas* canvas = Host ? Host->GetCanvas() : nullptr;
  if (!canvas || Points_.empty()) return;
  std::vector<QPoint> pixels;
  pixels.reserve(Points_.size());
  for (const TPointF& point : Points_) pixels.push_back(toScreen(Host, point));
  DrawOutline(*canvas, penOf(Pen), [&] { canvas->Polyline(pixels); });
}

// ---- cursors ----

TChainCursor::TChainCursor(std::shared_ptr<const TqxUIList> Chain) : Chain(std::move(Chain)) { First(); }

void TChainCursor::First() {
  // Bof is set even on a non-empty list. Eof is set only when the list is empty.
  Position = Chain->empty() ? -1 : 0;
  Bof_ = true;
  Eof_ = Chain->empty();
}

void TChainCursor::Last() {
  // On an empty list Position becomes -1 and both flags are set.
  Position = std::ptrdiff_t(Chain->size()) - 1;
  Eof_ = true;
  Bof_ = Chain->empty();
}

void TChainCursor::Next() {
  // Stepping past the last entry sets Eof and leaves Position on that last entry.
  if (Position >= 0 && Position + 1 < std::ptrdiff_t(Chain->size()))
    ++Position;
  else
    Eof_ = true;
}

void TChainCursor::Prior() {
  // At the first entry, Prior sets Bof instead of moving.
  if (Position > 0 && Position < std::ptrdiff_t(Chain->size()))
    --Position;
  else
    Bof_ = true;
}

void TChainCursor::current(const IID& Kind, void** Intf) const {
  *Intf = nullptr;
  // The output is nulled first, so a position outside the list, for example after entries were
  // removed from the shared list, yields null.
  if (Position < 0 || Position >= std::ptrdiff_t(Chain->size())) return;
  (*Chain)[std::size_t(Position)]->QueryInterface(Kind, Intf);
}

// ---- tools ----

namespace {

template <class Kind>
constexpr IID kindIID() {
  // Painter tools answer for IID_IqxUIPainter, and every other kind answers for IID_IqxUISelector.
  if constexpr (std::is_same_v<Kind, IqxUIPainter>)
    return IID_IqxUIPainter;
  else
    return IID_IqxUISelector;
}

}  // namespace

template <class Kind>
const qxcom::InterfaceEntry<TqxUIStandardMouseTool<Kind>> TqxUIStandardMouseTool<Kind>::interfaceTable[3] = {
    qxcom::interfaceEntry<TqxUIStandardMouseTool<Kind>, Kind>(kindIID<Kind>()),
    qxcom::interfaceEntry<TqxUIStandardMouseTool<Kind>, IqxUITool>(IID_IqxUITool),
    qxcom::interfaceEntry<TqxUIStandardMouseTool<Kind>, IqxUserOperator>(IID_IqxUserOperator)};

template <class Kind>
TqxUIStandardMouseTool<Kind>::TqxUIStandardMouseTool(TqxUIToolKind Tool) : ToolKind(std::move(Tool)) {}

template <class Kind>
TqxUIStandardMouseTool<Kind>::~TqxUIStandardMouseTool() {
  // QPointer becomes null once the frame widget is deleted elsewhere, in which case this deletes
  // nothing.
  delete Frame.data();
}

template <class Kind>
qxcom::ComPtr<IqxUIManager> TqxUIStandardMouseTool<Kind>::Get_Manager() {
  return qxcom::ComPtr<IqxUIManager>(Manager);
}

template <class Kind>
const QImage* TqxUIStandardMouseTool<Kind>::Get_Bitmap() {
  return &DllResourceImage(ToolKind.Glyph);
}

template <class Kind>
TfrmqxptLineOption* TqxUIStandardMouseTool<Kind>::OptionFrame() {
  // Created on first use and seeded with the tool's defaults. Later edits in the frame persist
  // across items.
  if (!Frame) {
    Frame = new TfrmqxptLineOption;
    Frame->SetColor(ToolKind.Defaults.Color);
    Frame->SetLineWidth(ToolKind.Defaults.Width);
    Frame->SetStyle(ToolKind.Defaults.Style);
  }
  return Frame.data();
}

template <class Kind>
QWidget* TqxUIStandardMouseTool<Kind>::Get_OptionFrame() {
  return OptionFrame();
}

template <class Kind>
TqxUILineAttributes TqxUIStandardMouseTool<Kind>::itemAttributes() {
  TfrmqxptLineOption* frame = OptionFrame();
  TqxUILineAttributes attributes;
  attributes.Color = frame->Color();
  attributes.Style = frame->GetStyle();
  // Solid lines keep the frame's width clamped to 1..50, so 80 becomes 50. Any other style is
  // drawn 1 wide.
  attributes.Width = attributes.Style == qxui::PenStyle::Solid ? std::clamp(frame->LineWidth(), 1, 50) : 1;
  return attributes;
}

template <class Kind>
void TqxUIStandardMouseTool<Kind>::MouseDown(TMouseButton Button, TShiftState /*Shift*/, double X, double Y) {
  MousePressed(Button, X, Y);
}

template <class Kind>
void TqxUIStandardMouseTool<Kind>::MouseMove(TShiftState Shift, double X, double Y) {
  MouseMoved(Shift, X, Y);
}

template <class Kind>
void TqxUIStandardMouseTool<Kind>::MouseUp(TMouseButton Button, TShiftState /*Shift*/, double /*X*/, double /*Y*/) {
  MouseReleased(Button);
}

template <class Kind>
void TqxUIStandardMouseTool<Kind>::BeginItem() {
  // Any unfinished item is ended without commit before the new one starts.
  EndItem(false);
  Item = CreateItem(itemAttributes());
  if (Manager) Manager->BeginItem(Item.get());
}

template <class Kind>
void TqxUIStandardMouseTool<Kind>::EndItem(bool Commit) {
  if (!Item || !Item->IsValid()) return;
  if (Manager) {
    // Restores the background under the item, repainting it only when it is committed, before the
    // manager keeps or drops it.
    Manager->RefreshPendingItem(true, Commit);
    Manager->EndItem(Commit);
  }
  Item.reset();
}

// These match the extern declarations, so both tool kinds are compiled only here.
template class TqxUIStandardMouseTool<IqxUIPainter>;
template class TqxUIStandardMouseTool<IqxUISelector>;

namespace {

constexpr qxui::TColor kPainterColor = 0xFF0000;   // blue
constexpr qxui::TColor kSelectorColor = 0xFF00FF;  // fuchsia

}  // namespace

TqxUILinePainter::TqxUILinePainter()
    : TqxUIStandardMouseTool({QStringLiteral("直线"), kGlyphLine, {kPainterColor, 3, qxui::PenStyle::Solid}}) {}

qxcom::ComPtr<TqxUIItem> TqxUILinePainter::CreateItem(const TqxUILineAttributes& Attributes) {
  return qxcom::ComPtr<TqxUIItem>(new TqxUILineItem(Attributes));
}

TqxUIPaintBrushPainter::TqxUIPaintBrushPainter()
    : TqxUIStandardMouseTool({QStringLiteral("手绘线"), kGlyphHandLine, {kPainterColor, 3, qxui::PenStyle::Solid}}) {}

qxcom::ComPtr<TqxUIItem> TqxUIPaintBrushPainter::CreateItem(const TqxUILineAttributes& Attributes) {
  return qxcom::ComPtr<TqxUIItem>(new TqxUIHandWriteLineItem(Attributes));
}

TqxUIRectSelector::TqxUIRectSelector()
    : TqxUIStandardMouseTool(
          {QStringLiteral("矩形选择"), kGlyphRectangle, {kSelectorColor, 1, qxui::PenStyle::Solid}}) {}

qxcom::ComPtr<TqxUIItem> TqxUIRectSelector::CreateItem(const TqxUILineAttributes& Attributes) {
  return qxcom::ComPtr<TqxUIItem>(new TqxUIRectItem(Attributes));
}

void TqxUIRectSelector::EndItem(bool Commit) {
  if (!Item || !Item->IsValid()) return;
  if (Commit && Manager) {
    // Reports the exact rectangle, without pen inflation, to the host. The base EndItem then runs
    // with false, so the rectangle never joins the items.
    if (const auto host = Manager->Get_Host()) host->RectSelected(Item->GetBounds(true));
  }
  TqxUIStandardMouseTool::EndItem(false);
}

// ---- manager ----

TqxUIManager::TqxUIManager(IqxUIHost* Host) : Host(Host) {}

TqxUIManager::~TqxUIManager() {
  // The palette is unlinked first. Tools, items and the pending item hold raw manager pointers, so
  // each is cleared before the manager goes away.
  if (Palette_) Palette_->SetManager(nullptr);
  Palette_.reset();
  // The tools and items keep no reference to a manager that is gone.
  for (auto* list : {Painters.get(), Selectors.get()}) clearTools(*list);
  for (const auto& entry : *Items) entry.as<IqxUIItem>(IID_IqxUIItem)->Set_Manager(nullptr);
  if (Pending) Pending->Set_Manager(nullptr);
}

void TqxUIManager::MouseDown(TMouseButton Button, TShiftState Shift, double X, double Y) {
  if (CurrentTool) CurrentTool->MouseDown(Button, Shift, X, Y);
}

void TqxUIManager::MouseMove(TShiftState Shift, double X, double Y) {
  if (CurrentTool) CurrentTool->MouseMove(Shift, X, Y);
}

void TqxUIManager::MouseUp(TMouseButton Button, TShiftState Shift, double X, double Y) {
  if (CurrentTool) CurrentTool->MouseUp(Button, Shift, X, Y);
}

void TqxUIManager::Close() {
  // The pending item is dropped uncommitted before the tools and items are unlinked. The host is
  // released last.
  EndItem(false);
  if (Palette_) Palette_->SetManager(nullptr);
  Palette_.reset();
  CurrentTool.reset();
  clearTools(*Selectors);
  clearTools(*Painters);
  ClearItems();
  Host.reset();
}

void TqxUIManager::Paint() {
  if (!Host) return;
  // A copy: painting may not change the list, but a host could call back.
  const TqxUIList items = *Items;
  for (const auto& entry : items) entry.as<IqxUIItem>(IID_IqxUIItem)->Paint(Host.get());
  // The pending item is drawn after the committed ones, so it appears on top.
  if (Pending) Pending->Paint(Host.get());
}

void TqxUIManager::ShowPalette() {
  // Created on first show and linked to this manager. Hiding keeps it for reuse.
  if (!Palette_) {
    Palette_ = std::make_unique<TdlgPaintPalette>();
    Palette_->SetManager(this);
  }
  Palette_->show();
  Palette_->raise();
}

void TqxUIManager::HidePalette() {
  if (Palette_) Palette_->hide();
}

void TqxUIManager::addTool(TqxUIList& List, IqxUITool* Tool) {
  if (!Tool) return;
  // The manager is set even when the tool is already listed, but the tool is never listed twice.
  Tool->Set_Manager(this);
  if (!contains(List, Tool)) List.emplace_back(Tool);
}

void TqxUIManager::removeTool(TqxUIList& List, IqxUITool* Tool) {
  if (!Tool) return;
  Tool->Set_Manager(nullptr);
  remove(List, Tool);
}

void TqxUIManager::clearTools(TqxUIList& List) {
  for (const auto& entry : List) entry.as<IqxUITool>(IID_IqxUITool)->Set_Manager(nullptr);
  List.clear();
}

qxcom::ComPtr<TChainCursor> TqxUIManager::cursor(const std::shared_ptr<TqxUIList>& List) {
  // The cursor shares the list instead of copying it, so later additions and removals show through
  // it.
  return qxcom::ComPtr<TChainCursor>(new TChainCursor(List));
}

qxcom::ComPtr<IqxUIPainterEnumerator> TqxUIManager::GetPainters() { return cursor(Painters); }
qxcom::ComPtr<IqxUISelectorEnumerator> TqxUIManager::GetSelectors() { return cursor(Selectors); }
qxcom::ComPtr<IqxUIItemEnumerator> TqxUIManager::GetItems() { return cursor(Items); }
qxcom::ComPtr<IqxUIItemEnumerator> TqxUIManager::GetSelectedItems() { return cursor(Selection); }

qxcom::ComPtr<IqxUIPainter> TqxUIManager::Get_CurrentPainter() {
  // Null when the current tool does not answer for the painter interface.
  return CurrentTool.as<IqxUIPainter>(IID_IqxUIPainter);
}

qxcom::ComPtr<IqxUISelector> TqxUIManager::Get_CurrentSelector() {
  return CurrentTool.as<IqxUISelector>(IID_IqxUISelector);
}

void TqxUIManager::AddItem(IqxUIItem* Item) {
  if (!Item) return;
  Item->Set_Manager(this);
  if (!contains(*Items, Item)) Items->emplace_back(Item);
}

void TqxUIManager::RemoveItem(IqxUIItem* Item) {
  if (!Item) return;
  // Holds a reference so the item stays alive while it is unlinked and removed from both lists,
  // even if those lists held its last references.
  const qxcom::ComPtr<IqxUIItem> keep(Item);
  Item->Set_Manager(nullptr);
  remove(*Selection, Item);
  remove(*Items, Item);
}

void TqxUIManager::ClearItems() {
  Selection->clear();
  Items->clear();
}

void TqxUIManager::BeginItem(IqxUIItem* Item) {
  // A previous pending item is unlinked and replaced without commit.
  if (Pending) Pending->Set_Manager(nullptr);
  Pending = qxcom::ComPtr<IqxUIItem>(Item);
  Background = QImage();
  if (!Item) return;
  Item->Set_Manager(this);
  qxui::Canvas* canvas = Host ? Host->GetCanvas() : nullptr;
  // Snapshots the client area in device pixels. Without a canvas image the snapshot stays empty,
  // and later restores are skipped.
  if (canvas && canvas->image()) {
    const TRect client = Host->GetClientRect();
    Background = canvas->image()->copy(qxui::DevicePixels(QRect(0, 0, client.Right, client.Bottom), canvas->ratio()));
  }
}

void TqxUIManager::EndItem(bool Commit) {
  if (Commit && Pending) AddItem(Pending.get());
  Pending.reset();
  Background = QImage();
}

void TqxUIManager::RefreshPendingItem(bool Restore, bool Repaint) {
  if (!Pending || !(Restore || Repaint) || !Host) return;
  // The bounds are read before repainting, so they cover the item's current shape. The line item
  // calls this before trimming its points, so the old line's area is the one restored.
  const TRect bounds = Pending->GetBounds(false);
  qxui::Canvas* canvas = Host->GetCanvas();
  if (Restore && canvas && !Background.isNull()) {
    const qreal ratio = Background.devicePixelRatio();
    const QRect area = toQRect(bounds).intersected(QRect(QPoint(), Background.deviceIndependentSize().toSize()));
    QPainter& painter = canvas->painter();
    // Source mode replaces the pixels outright, transparent ones included, instead of blending
    // onto the old drawing. The area is clipped to the snapshot's size.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(area.topLeft(), Background, qxui::DevicePixels(area, ratio));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  }
  if (Repaint) Pending->Paint(Host.get());
  Host->InvalidateRect(bounds);
}

bool TqxUIManager::IsSelected(IqxUIItem* Item) { return contains(*Selection, Item); }

void TqxUIManager::SetSelected(IqxUIItem* Item, bool Value) {
  if (!Item) return;
  const bool present = IsSelected(Item);
  // Selection never holds an item twice, and repeating a call changes nothing.
  if (Value && !present)
    Selection->emplace_back(Item);
  else if (!Value && present)
    remove(*Selection, Item);
}

void TqxUIManager::DeleteSelected() {
  // Selection is emptied first. Each RemoveItem then finds nothing left to remove from it, and the
  // loop walks a copy that cannot change.
  const TqxUIList selected = std::exchange(*Selection, {});
  for (const auto& entry : selected) RemoveItem(entry.as<IqxUIItem>(IID_IqxUIItem).get());
}

qxcom::ComPtr<IqxUIManager> TqxUIManagerFactory::CreateManagerEx(IqxUIHost* Host, bool WithPainters,
                                                                 bool WithSelector) {
  // Each requested tool is registered through AddPainter or AddSelector, which points the tool at
  // this manager.
  qxcom::ComPtr<TqxUIManager> manager(new TqxUIManager(Host));
  if (WithPainters) {
    manager->AddPainter(qxcom::ComPtr<TqxUILinePainter>(new TqxUILinePainter).get());
    manager->AddPainter(qxcom::ComPtr<TqxUIPaintBrushPainter>(new TqxUIPaintBrushPainter).get());
  }
  if (WithSelector) manager->AddSelector(qxcom::ComPtr<TqxUIRectSelector>(new TqxUIRectSelector).get());
  return manager;
}
