/*
 * Implements the user-drawing model. TqxUIManager holds the drawing tools (painters), the drawings
 * (items) and a selection that is a subset of the items. It forwards mouse input to the current
 * tool and gives each added drawing a layer on the host's canvas. A tool creates drawings through
 * StartDraw and EndDraw and hands them to the manager. Each drawing keeps value points and a value
 * rectangle and paints itself when its layer is drawn. The manager saves drawings through the
 * in-memory writer and loads them through the reader. On load, the factory maps each stored
 * creator identifier to a creator that makes an empty drawing of that kind, and the drawing then
 * reads its own data.
 */
#include "plugins/chart/un_UserDrawDefaultImpl.h"

#include "qx2base/routines/un_qx1Compatible.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace {

// Compares the address each held smart pointer points to with the raw pointer passed in.
template <class T, class U>
bool holds(const std::vector<T>& list, U* item) {
  return std::any_of(list.begin(), list.end(), [&](const T& entry) { return &*entry == item; });
}

// Asks the item for its layer-event interface; any result other than S_OK gives a null pointer.
qxcom::ComPtr<Iqx2DrawLayerEvent> layerEventOf(Iqx2UIItem* Item) {
  void* out = nullptr;
  if (Item->QueryInterface(IID_Iqx2DrawLayerEvent, &out) != S_OK) return {};
  return qxcom::ComPtr<Iqx2DrawLayerEvent>::attach(static_cast<Iqx2DrawLayerEvent*>(out));
}

// The value points a drawing may hold: a trade date yyyymmdd (or 0, the
// corner of an empty rectangle) and a price far beyond any share's or
// index's. A point outside comes from a damaged stream; taken, it would put
// the drawing millions of pixels away.
constexpr double kLatestDate = 99991231;
constexpr double kLargestPrice = 1e6;

// Refuses a drawing with a point (X then Y) that is not a number or lies
// outside the dates and prices a chart can show.
void checkPoint(double X, double Y) {
  // NaN and infinities fail isfinite here, before any range test. Examples: (0, 12.5) passes; X of
  // -1 is refused; Y of -2e6 is refused because the test uses the absolute value.
  if (!std::isfinite(X) || !std::isfinite(Y))
    throw EQxDrawingRefused("drawing stream holds a value that is not a number");
  if (!(X >= 0 && X <= kLatestDate && std::fabs(Y) <= kLargestPrice))
    throw EQxDrawingRefused("drawing stream holds a point out of the range of dates and prices");
}

}  // namespace

// ---- attributes ----

QString Tqx2Attribute::GetValueText() { return Value.isNull() ? QString() : Value.toString(); }

// Assigning empty text makes the value null, so GetValueText then returns empty text as well.
void Tqx2Attribute::SetValueText(const QString& Text) { Value = Text.isEmpty() ? QVariant() : QVariant(Text); }

// A null source changes nothing.
void Tqx2Attribute::Assign(Tqx2Attribute* Source) {
  if (!Source) return;
  Value = Source->Value;
  Name = Source->Name;
  Type = Source->Type;
  Default = Source->Default;
}

// The manager keeps a reference to the new attribute and returns another reference to the caller.
qxcom::ComPtr<Iqx2Attribute> Tqx2AttributeManager::AddAttribute(const QString& Name, int32_t Type,
                                                                const QVariant& Default) {
  qxcom::ComPtr<Iqx2Attribute> attribute(new Tqx2Attribute(Name, Type, Default));
  Attributes.push_back(attribute);
  return attribute;
}

// ---- manager ----

TqxUIManager::~TqxUIManager() {
  // Detach removes every drawing's layer and drops the host. Painters keep only an uncounted
  // pointer back to the manager, so each one is reset to null before the manager goes away.
  Detach();
  for (auto& painter : Painters) painter->SetManager(nullptr);
}

// Mouse events are dropped while no tool is current.
void TqxUIManager::MouseDown(int32_t Button, int32_t Shift, double X, double Y) {
  if (CurrentPainter) CurrentPainter->MouseDown(Button, Shift, X, Y);
}

void TqxUIManager::MouseMove(int32_t Shift, double X, double Y) {
  if (CurrentPainter) CurrentPainter->MouseMove(Shift, X, Y);
}

void TqxUIManager::MouseUp(int32_t Button, int32_t Shift, double X, double Y) {
  if (CurrentPainter) CurrentPainter->MouseUp(Button, Shift, X, Y);
}

void TqxUIManager::SetHost(Iqx2UIHost* NewHost) {
  // Setting the same host again is a no-op, so the drawings survive. Moving from one host to
  // another clears every drawing; moving from no host only sets the new one.
  if (NewHost == Host.get()) return;
  if (Host) Detach();
  Host = qxcom::ComPtr<Iqx2UIHost>(NewHost);
}

void TqxUIManager::Detach() {
  ClearItems();
  Host = nullptr;
}

void TqxUIManager::AddPainter(Iqx2UIPainter* Painter) {
  // The painter's manager pointer is set even when the painter is already held, and a second copy
  // is never added.
  Painter->SetManager(this);
  if (!holds(Painters, Painter)) Painters.emplace_back(Painter);
}

void TqxUIManager::RemovePainter(Iqx2UIPainter* Painter) {
  // A painter the manager does not hold is left untouched, including its manager pointer.
  const auto found = std::find_if(Painters.begin(), Painters.end(), [&](auto& p) { return p.get() == Painter; });
  if (found == Painters.end()) return;
  Painter->SetManager(nullptr);
  Painters.erase(found);
}

qxcom::ComPtr<Iqx2UIPainter> TqxUIManager::GetPainter(int32_t Index) {
  // Any index outside the range returns null instead of throwing.
  if (Index < 0 || Index >= PainterCount()) return {};
  return Painters[size_t(Index)];
}

void TqxUIManager::SetCurrentPainter(Iqx2UIPainter* Painter) {
  if (Painter == CurrentPainter.get()) return;
  // A tool the manager does not hold is ignored; null clears the current tool.
  if (Painter && !holds(Painters, Painter)) return;
  CurrentPainter = qxcom::ComPtr<Iqx2UIPainter>(Painter);
}

void TqxUIManager::AddItem(Iqx2UIItem* Item) {
  // The manager pointer is set before the duplicate check. A new drawing gets a layer with order
  // INT32_MAX only when a host with a canvas exists.
  Item->SetManager(this);
  if (holds(Items, Item)) return;
  Items.emplace_back(Item);
  const qxcom::ComPtr<Iqx2DrawCanvas> canvas = Host ? Host->GetDrawCanvas() : nullptr;
  if (canvas) canvas->NewLayer(INT32_MAX, layerEventOf(Item).get());
}

void TqxUIManager::detachFromLayer(Iqx2UIItem* Item) {
  // The layer is removed only when the drawing is attached to a canvas.
  Item->SetManager(nullptr);
  const qxcom::ComPtr<Iqx2DrawLayerEvent> event = layerEventOf(Item);
  if (const qxcom::ComPtr<Iqx2DrawCanvas> canvas = event->GetAttachedDrawCanvas())
    canvas->RemoveLayer(event->GetAttachedDrawLayer().get());
}

void TqxUIManager::RemoveItem(Iqx2UIItem* Item) {
  // This reference keeps the item alive through the erases below, since Items may hold its last
  // reference. Selection is cleaned first, so it never points at an item that has been removed.
  const qxcom::ComPtr<Iqx2UIItem> keep(Item);
  detachFromLayer(Item);
  std::erase(Selection, Item);
  std::erase_if(Items, [&](auto& entry) { return entry.get() == Item; });
}

void TqxUIManager::ClearItems() {
  // Every layer is removed before the lists are emptied, while the items are still held.
  for (auto& item : Items) detachFromLayer(item.get());
  Selection.clear();
  Items.clear();
}

bool TqxUIManager::IsSelected(Iqx2UIItem* Item) {
  return std::find(Selection.begin(), Selection.end(), Item) != Selection.end();
}

void TqxUIManager::SetItemSelected(Iqx2UIItem* Item, bool Selected) {
  // Only held items can be selected, and only once; deselecting an item that is not selected does
  // nothing.
  if (!Selected)
    std::erase(Selection, Item);
  else if (!IsSelected(Item) && holds(Items, Item))
    Selection.push_back(Item);
}

// The loop ends because each item's SetSelected(false) comes back through SetItemSelected, which
// erases that item; it also repaints each item's layer.
void TqxUIManager::DeselectAll() {
  while (!Selection.empty()) Selection.back()->SetSelected(false);
}

// Each pass removes the first selected item, and RemoveItem takes it out of Selection.
void TqxUIManager::DeleteSelected() {
  while (!Selection.empty()) RemoveItem(Selection.front());
}

bool TqxUIManager::IsBusy() { return CurrentPainter && CurrentPainter->IsDrawing(); }

// The identifier's 16 bytes are written as they lie in memory, before the drawing's own data, so
// LoadFromReader can pick a creator before reading anything else.
void SaveDrawingToWriter(Iqx2UIItem& Item, Iqx2Writer& Writer) {
  const GUID id = Item.GetCreatorID();
  Writer.Write(&id, sizeof id);
  Item.SaveToWriter(&Writer);
}

void TqxUIManager::SaveToWriter(Iqx2Writer* Writer) {
  // The tagged count comes before the entries; the default writer's FlushBuffer does nothing.
  Writer->WriteInteger(ItemCount());
  for (auto& item : Items) SaveDrawingToWriter(*item, *Writer);
  Writer->FlushBuffer();
}

void TqxUIManager::LoadFromReader(Iqx2Reader* Reader, Iqx2UIItemFactory* Factory) {
  // The old drawings are cleared first, so a throw leaves only the drawings read from this stream.
  ClearItems();
  const int32_t count = Reader->ReadInteger();
  // Every entry takes at least the 16 identifier bytes, so a count needing more than what remains
  // cannot be right. Example: 10 bytes left with a count of 1 needs 16 and throws. The 64-bit
  // product keeps a count near INT32_MAX from overflowing.
  if (count < 0 || int64_t(count) * int64_t(sizeof(GUID)) > Reader->Remaining())
    throw EQxDrawingStreamError("drawing stream holds an impossible drawing count");
  // Only the first refusal's message is kept, but every refusal is counted. Example: 2 refused out
  // of 5 ends with "... (2 of 5 drawings skipped)" after the other 3 have been added.
  std::string firstRefusal;
  int32_t refused = 0;
  for (int32_t i = 0; i < count; ++i) {
    GUID id{};
    Reader->Read(&id, sizeof id);
    const qxcom::ComPtr<Iqx2UIItem> item = Factory->CreateItem(id);
    if (!item)  // its data has no length to skip it by
      throw EQxDrawingStreamError(
          "drawing stream holds a drawing of an unknown kind; the drawings after it are not read");
    try {
      item->LoadFromReader(Reader);
    } catch (const EQxDrawingRefused& refusal) {
      if (refused++ == 0) firstRefusal = refusal.what();
      continue;
    }
    // A drawing is added, and gets its layer, only after it has loaded without a refusal.
    AddItem(item.get());
  }
  Reader->FlushBuffer();
  if (refused > 0)
    throw EQxDrawingRefused(firstRefusal + " (" + std::to_string(refused) + " of " + std::to_string(count) +
                            " drawings skipped)");
}

// ---- drawings ----

Tqx2UIItem::Tqx2UIItem() : Attributes(new Tqx2AttributeManager) {}

Tqx2UIItem::~Tqx2UIItem() = default;

// Only Iqx2UIItem is answered here; every other identifier, including the layer-event interface,
// goes to the base.
HRESULT Tqx2UIItem::QueryInterface(REFIID iid, void** out) {
  if (out && iid == IID_Iqx2UIItem) {
    *out = static_cast<Iqx2UIItem*>(this);
    AddRef();
    return S_OK;
  }
  return Tqx2baseDrawLayerEvent::QueryInterface(iid, out);
}

// The base attaches first, so updateLayerBounds finds the new layer and gives it the rectangle
// CalcRect has just computed.
void Tqx2UIItem::DoAttachToLayer(Iqx2DrawCanvas* Canvas, Iqx2DrawLayer* Layer) {
  Tqx2baseDrawLayerEvent::DoAttachToLayer(Canvas, Layer);
  CalcRect();
  updateLayerBounds();
}

void Tqx2UIItem::DoDrawLayer(qxui::Canvas* Target, const Tqx2Bounds& Area) {
  // Painting is clipped to the part of the layer that lies inside the requested area; when there
  // is no overlap or no target, nothing is drawn.
  const Tqx2Bounds visible = InterSectBounds(layerBounds(), Area);
  if (IsBoundsEmpty(visible) || !Target) return;
  Draw(*Target, BoundsToRect(visible));
}

bool Tqx2UIItem::GetSelected() { return Manager && Manager->IsSelected(this); }

void Tqx2UIItem::SetSelected(bool Selected) {
  // Without a manager the call does nothing; an unchanged state skips the repaint.
  if (Selected == GetSelected() || !Manager) return;
  Manager->SetItemSelected(this, Selected);
  DoUpdateLayer();
}

// The order written here (rectangle, tagged count, points, own data) is exactly the order
// LoadFromReader reads back.
void Tqx2UIItem::SaveToWriter(Iqx2Writer* Writer) {
  Writer->Write(&Bounds, sizeof Bounds);
  Writer->WriteInteger(int32_t(Points.size()));
  for (const RPointF& point : Points) Writer->Write(&point, sizeof point);
  SaveOwnData(*Writer);
}

// Values are read into locals, so a refused drawing leaves the item's Bounds and Points as they
// were.
void Tqx2UIItem::LoadFromReader(Iqx2Reader* Reader) {
  RRectF bounds{};
  Reader->Read(&bounds, sizeof bounds);
  const int32_t count = Reader->ReadInteger();
  // Each point takes sizeof(RPointF) bytes, so a count beyond what remains is rejected before any
  // memory is allocated.
  if (count < 0 || int64_t(count) * int64_t(sizeof(RPointF)) > Reader->Remaining())
    throw EQxDrawingStreamError("drawing stream holds an impossible point count");
  std::vector<RPointF> points(static_cast<size_t>(count));
  for (RPointF& point : points) Reader->Read(&point, sizeof point);
  LoadOwnData(*Reader);
  // The whole drawing is read: a refusal leaves the stream at the next one.
  checkPoint(bounds.Left, bounds.Top);
  checkPoint(bounds.Right, bounds.Bottom);
  for (const RPointF& point : points) checkPoint(point.X, point.Y);
  Bounds = bounds;
  Points = std::move(points);
}

bool Tqx2UIItem::toScreen(const RPointF& Value, QPoint& Point) {
  const qxcom::ComPtr<Iqx2UIHost> host = Manager ? Manager->GetHost() : nullptr;
  return host && host->ValueToPoint(Value, Point);
}

// When either corner cannot be placed, the result is an all-zero rectangle, which
// updateLayerBounds then gives the layer.
TRect Tqx2UIItem::GetBounds(bool Exact) {
  QPoint topLeft, bottomRight;
  if (!toScreen({Bounds.Left, Bounds.Top}, topLeft) || !toScreen({Bounds.Right, Bounds.Bottom}, bottomRight))
    return {0, 0, 0, 0};
  TRect rect = MakeRect(topLeft, bottomRight);
  if (!Exact) AdjustBounds(rect);
  return rect;
}

// A drawing that is not on a layer has nothing to update.
void Tqx2UIItem::updateLayerBounds() {
  if (const qxcom::ComPtr<Iqx2DrawLayer> layer = GetAttachedDrawLayer())
    layer->Set_Bounds(RectToBounds(GetBounds(false)));
}

// BeforeAddPoint sees the point before it is in Points and AfterAddPoint after; CalcRect runs in
// between, so the layer's bounds include the new point.
void Tqx2UIItem::AddPoint(double X, double Y) {
  if (!CanAddPoint(X, Y)) return;
  const RPointF point{X, Y};
  BeforeAddPoint(point);
  Points.push_back(point);
  CalcRect();
  updateLayerBounds();
  AfterAddPoint(point);
}

// ---- tools ----

Tqx2UIPainter::Tqx2UIPainter() : Attributes(new Tqx2AttributeManager) {}

// An unfinished drawing is always thrown away here. Without a manager the new item is still
// created but is held only by the tool.
void Tqx2UIPainter::StartDraw() {
  EndDraw(false);
  CurrentItem = CreateItem();
  if (CurrentItem && Manager) Manager->AddItem(CurrentItem.get());
}

void Tqx2UIPainter::EndDraw(bool Keep) {
  if (!CurrentItem) return;
  // A drawing that is kept but not complete is still removed; either way CurrentItem is cleared,
  // so IsDrawing turns false.
  if ((!Keep || !CurrentItem->IsComplete()) && Manager) Manager->RemoveItem(CurrentItem.get());
  CurrentItem = nullptr;
}

// Shift is ignored on press and release, and the release position is ignored too; the mouse
// protocol decides what the press and drag do.
void Tqx2UIPainter::MouseDown(int32_t Button, int32_t /*Shift*/, double X, double Y) {
  MousePressed(TMouseButton(Button), X, Y);
}

void Tqx2UIPainter::MouseMove(int32_t Shift, double X, double Y) { MouseMoved(TShiftState(Shift), X, Y); }

void Tqx2UIPainter::MouseUp(int32_t Button, int32_t /*Shift*/, double /*X*/, double /*Y*/) {
  MouseReleased(TMouseButton(Button));
}

// ---- stream ----

void TDefaultqx2Writer::SetPosition(int64_t Value) {
  // The position is clamped to 0 .. size, so the writer can move back and overwrite, but it never
  // leaves a gap.
  Position = size_t(std::clamp<int64_t>(Value, 0, int64_t(Stream->size())));
}

int32_t TDefaultqx2Writer::Write(const void* Buffer, int32_t Count) {
  const auto* bytes = static_cast<const uint8_t*>(Buffer);
  // The vector grows to fit the bytes being written, so writing past the end extends the stream.
  if (Position + size_t(Count) > Stream->size()) Stream->resize(Position + size_t(Count));
  std::memcpy(Stream->data() + Position, bytes, size_t(Count));
  Position += size_t(Count);
  return Count;
}

void TDefaultqx2Writer::WriteInteger(int32_t Value) {
  // A tag byte of 2, 3 or 4 is followed by 1, 2 or 4 little-endian bytes. Examples: 100 gives {2,
  // 100}; 300 gives {3, 0x2C, 0x01}; 70000 takes 5 bytes.
  if (Value >= INT8_MIN && Value <= INT8_MAX) {
    const uint8_t tagged[2] = {2, uint8_t(Value)};
    Write(tagged, 2);
  } else if (Value >= INT16_MIN && Value <= INT16_MAX) {
    const uint8_t tagged[3] = {3, uint8_t(Value), uint8_t(Value >> 8)};
    Write(tagged, 3);
  } else {
    const uint32_t v = uint32_t(Value);
    const uint8_t tagged[5] = {4, uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    Write(tagged, 5);
  }
}

void TDefaultqx2Reader::SetPosition(int64_t Value) {
  Position = size_t(std::clamp<int64_t>(Value, 0, int64_t(Stream->size())));
}

int32_t TDefaultqx2Reader::Read(void* Buffer, int32_t Count) {
  // The check comes before the copy, so a short read leaves both the buffer and the position
  // unchanged.
  if (Count < 0 || int64_t(Count) > Remaining()) throw EQxDrawingStreamError("drawing stream ends early");
  std::memcpy(Buffer, Stream->data() + Position, size_t(Count));
  Position += size_t(Count);
  return Count;
}

// The casts to int8_t and int16_t sign-extend the value: {2, 0xFF} and {3, 0xFF, 0xFF} both read
// as -1. Any other tag throws.
int32_t TDefaultqx2Reader::ReadInteger() {
  uint8_t tag = 0;
  Read(&tag, 1);
  uint8_t b[4] = {};
  switch (tag) {
    case 2:
      Read(b, 1);
      return int8_t(b[0]);
    case 3:
      Read(b, 2);
      return int16_t(uint16_t(b[0] | b[1] << 8));
    case 4:
      Read(b, 4);
      return int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
    default:
      throw EQxDrawingStreamError("drawing stream holds no integer where one is expected");
  }
}

// ---- factory ----

void TDefaultqx2UIItemFactory::RegisterCreator(const GUID& Identifier, Iqx2UIItemCreator* Creator) {
  // Registering an identifier again replaces its creator, so each identifier has at most one
  // entry.
  for (TFactoryItem& entry : Entries)
    if (entry.CreatorID == Identifier) {
      entry.Creator = qxcom::ComPtr<Iqx2UIItemCreator>(Creator);
      return;
    }
  Entries.push_back({Identifier, qxcom::ComPtr<Iqx2UIItemCreator>(Creator)});
}

void TDefaultqx2UIItemFactory::UnregisterCreator(const GUID& Identifier) {
  std::erase_if(Entries, [&](const TFactoryItem& entry) { return entry.CreatorID == Identifier; });
}

qxcom::ComPtr<Iqx2UIItemCreator> TDefaultqx2UIItemFactory::GetCreator(const GUID& Identifier) {
  for (TFactoryItem& entry : Entries)
    if (entry.CreatorID == Identifier) return entry.Creator;
  return {};
}

// The identifier is passed on to the creator, so a single creator can serve several identifiers.
qxcom::ComPtr<Iqx2UIItem> TDefaultqx2UIItemFactory::CreateItem(const GUID& Identifier) {
  const qxcom::ComPtr<Iqx2UIItemCreator> creator = GetCreator(Identifier);
  return creator ? creator->CreateItem(Identifier) : nullptr;
}
