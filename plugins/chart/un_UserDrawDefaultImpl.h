// The default implementations of the user-drawing model: attributes, the
// manager, the bases of drawings and tools, the stream writer and reader and
// the item factory.
//
// The drawing stream (no signature, no version):
//   tagged item count; per drawing: the creator identifier (16 bytes, its
//   32-bit and two 16-bit fields little-endian, then eight bytes as they
//   stand), the value rectangle (four doubles), a tagged point count, the
//   points (two doubles each), then what the drawing's class writes.
// Doubles are raw IEEE 754 little-endian.
#pragma once

#include "plugins/chart/un_UserDrawInterface.h"
#include "qx2base/chart/un_QX2_DrawCanvas.h"

#include <stdexcept>
#include <vector>

// A drawing stream that ends early or holds a value that cannot be right.
class EQxDrawingStreamError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A drawing read whole whose values cannot be right: the stream goes on
// after it.
class EQxDrawingRefused : public EQxDrawingStreamError {
 public:
  using EQxDrawingStreamError::EQxDrawingStreamError;
};

class Tqx2Attribute final : public TDispatchedObject<Tqx2Attribute, Iqx2Attribute> {
 public:
  static constexpr qxcom::InterfaceEntry<Tqx2Attribute> interfaceTable[] = {
      qxcom::interfaceEntry<Tqx2Attribute, Iqx2Attribute>(IID_Iqx2Attribute)};

  Tqx2Attribute(const QString& Name, int32_t Type, const QVariant& Default)
      : Value(Default), Default(Default), Name(Name), Type(Type) {}

  QString GetName() override { return Name; }
  int32_t GetType() override { return Type; }
  QVariant GetValue() override { return Value; }
  void SetValue(const QVariant& NewValue) override { Value = NewValue; }
  // Empty for a null value.
  QString GetValueText() override;
  // Empty text makes the value null, other text becomes a text value.
  void SetValueText(const QString& Text) override;
  QVariant GetDefault() override { return Default; }
  // Copies value, name, type and default; nothing for none.
  void Assign(Tqx2Attribute* Source);

 private:
  QVariant Value;
  QVariant Default;
  QString Name;
  int32_t Type;
};

class Tqx2AttributeManager final : public TDispatchedObject<Tqx2AttributeManager, Iqx2AttributeManager> {
 public:
  static constexpr qxcom::InterfaceEntry<Tqx2AttributeManager> interfaceTable[] = {
      qxcom::interfaceEntry<Tqx2AttributeManager, Iqx2AttributeManager>(IID_Iqx2AttributeManager)};

  int32_t Count() override { return int32_t(Attributes.size()); }
  // The caller keeps Index within 0 .. Count - 1.
  qxcom::ComPtr<Iqx2Attribute> GetAttribute(int32_t Index) override { return Attributes.at(size_t(Index)); }
  // Appends a new attribute whose value and default are Default.
  qxcom::ComPtr<Iqx2Attribute> AddAttribute(const QString& Name, int32_t Type, const QVariant& Default);

 private:
  std::vector<qxcom::ComPtr<Iqx2Attribute>> Attributes;
};

// One drawing's entry of the stream: its creator's identifier, then its data.
void SaveDrawingToWriter(Iqx2UIItem& Item, Iqx2Writer& Writer);

class TqxUIManager final : public TDispatchedObject<TqxUIManager, Iqx2UIManager> {
 public:
  static constexpr qxcom::InterfaceEntry<TqxUIManager> interfaceTable[] = {
      qxcom::interfaceEntry<TqxUIManager, Iqx2UIManager>(IID_Iqx2UIManager),
      qxcom::interfaceEntry<TqxUIManager, Iqx2UserDrawOperator>(IID_Iqx2UserDrawOperator)};

  ~TqxUIManager() override;

  // Passed on to the current tool.
  void MouseDown(int32_t Button, int32_t Shift, double X, double Y) override;
  void MouseMove(int32_t Shift, double X, double Y) override;
  void MouseUp(int32_t Button, int32_t Shift, double X, double Y) override;

  qxcom::ComPtr<Iqx2UIHost> GetHost() override { return Host; }
  // Another host removes every drawing first.
  void SetHost(Iqx2UIHost* NewHost) override;
  void Detach() override;
  void HostShown() override {}
  void HostHidden() override {}
  void AddPainter(Iqx2UIPainter* Painter) override;
  void RemovePainter(Iqx2UIPainter* Painter) override;
  void ClearPainters() override { Painters.clear(); }
  int32_t PainterCount() override { return int32_t(Painters.size()); }
  // None outside 0 .. PainterCount - 1.
  qxcom::ComPtr<Iqx2UIPainter> GetPainter(int32_t Index) override;
  // Only none or a held tool is taken.
  void SetCurrentPainter(Iqx2UIPainter* Painter) override;
  qxcom::ComPtr<Iqx2UIPainter> GetCurrentPainter() override { return CurrentPainter; }
  // Gives the drawing a layer on top of the host's canvas (none without a
  // host: the drawing is held but not shown).
  void AddItem(Iqx2UIItem* Item) override;
  void RemoveItem(Iqx2UIItem* Item) override;
  void ClearItems() override;
  int32_t ItemCount() override { return int32_t(Items.size()); }
  qxcom::ComPtr<Iqx2UIItem> GetItem(int32_t Index) override { return Items.at(size_t(Index)); }
  bool IsSelected(Iqx2UIItem* Item) override;
  // No repaint.
  void SetItemSelected(Iqx2UIItem* Item, bool Selected) override;
  int32_t SelectedCount() override { return int32_t(Selection.size()); }
  qxcom::ComPtr<Iqx2UIItem> GetSelected(int32_t Index) override {
    return qxcom::ComPtr<Iqx2UIItem>(Selection.at(size_t(Index)));
  }
  void DeselectAll() override;
  void DeleteSelected() override;
  bool IsBusy() override;
  void SaveToWriter(Iqx2Writer* Writer) override;
  // Replaces the drawings by those of the stream. A drawing refused for its
  // values is skipped and the others are read; then EQxDrawingRefused tells
  // how many were skipped. Reading stops at the first drawing whose
  // identifier the factory does not know (the stream gives no length to skip
  // it by) or at damage in the stream, with EQxDrawingStreamError; the
  // drawings read completely before stay.
  void LoadFromReader(Iqx2Reader* Reader, Iqx2UIItemFactory* Factory) override;

 private:
  void detachFromLayer(Iqx2UIItem* Item);

  std::vector<qxcom::ComPtr<Iqx2UIPainter>> Painters;
  std::vector<qxcom::ComPtr<Iqx2UIItem>> Items;
  std::vector<Iqx2UIItem*> Selection;  // entries are also in Items
  qxcom::ComPtr<Iqx2UIHost> Host;
  qxcom::ComPtr<Iqx2UIPainter> CurrentPainter;
};

// The base of every drawing: value points, the value rectangle they span and
// the item's attributes; it paints directly onto the chart's target in the
// canvas's copy pass, so the chart below shows through around the drawing.
class Tqx2UIItem : public Tqx2baseDrawLayerEvent, public Iqx2UIItem {
 public:
  Tqx2UIItem();
  ~Tqx2UIItem() override;

  HRESULT QueryInterface(REFIID iid, void** out) override;
  uint32_t AddRef() override { return Tqx2baseDrawLayerEvent::AddRef(); }
  uint32_t Release() override { return Tqx2baseDrawLayerEvent::Release(); }

  // Iqx2DrawLayerEvent
  void DoAttachToLayer(Iqx2DrawCanvas* Canvas, Iqx2DrawLayer* Layer) override;
  void DoDrawLayer(qxui::Canvas* Target, const Tqx2Bounds& Area) override;

  // Iqx2UIItem
  qxcom::ComPtr<Iqx2UIManager> GetManager() override { return qxcom::ComPtr<Iqx2UIManager>(Manager); }
  void SetManager(Iqx2UIManager* Value) override { Manager = Value; }
  bool GetSelected() override;
  // Repaints the layer when the selection changes.
  void SetSelected(bool Selected) override;
  bool HitTest(const QPoint& /*Point*/) override { return false; }
  int32_t Reserved() override { return 0; }
  qxcom::ComPtr<Iqx2AttributeManager> GetAttributes() override { return Attributes; }
  // The value rectangle and the points, then the class's own data (SaveOwnData).
  void SaveToWriter(Iqx2Writer* Writer) override;
  // Reads what SaveToWriter wrote. Throws EQxDrawingStreamError for a point
  // count that the stream cannot hold, and EQxDrawingRefused, once the whole
  // drawing is read, for a value that is not finite or a point whose X is not
  // within the dates 0 .. 99991231 or whose Y (a price) is beyond a million.
  void LoadFromReader(Iqx2Reader* Reader) override;

  // The screen rectangle of Bounds, normalised; widened by AdjustBounds unless
  // Exact. Empty when the host cannot place a corner (a date off its axis):
  // such a drawing is neither shown nor hit.
  TRect GetBounds(bool Exact);
  // Appends a point when CanAddPoint allows; the item must be on a layer.
  void AddPoint(double X, double Y);
  virtual bool IsComplete() { return true; }

  const std::vector<RPointF>& GetPoints() const { return Points; }
  const RRectF& GetValueBounds() const { return Bounds; }

 protected:
  // A drawing keeps no picture: it paints straight onto the target.
  void InternalDrawOnLayer() override {}
  void PrepareInternalPic() override {}

  // What a drawing class writes after the points, and reads back.
  virtual void SaveOwnData(Iqx2Writer& /*Writer*/) {}
  virtual void LoadOwnData(Iqx2Reader& /*Reader*/) {}
  virtual void CalcRect() {}
  virtual void AdjustBounds(TRect& /*Rect*/) {}
  virtual void Draw(qxui::Canvas& /*Canvas*/, const TRect& /*Clip*/) {}
  virtual bool CanAddPoint(double /*X*/, double /*Y*/) { return true; }
  virtual void BeforeAddPoint(const RPointF& /*Point*/) {}
  virtual void AfterAddPoint(const RPointF& /*Point*/) {}

  // The host's pixel of a value point; false without a host or where the
  // host cannot place it.
  bool toScreen(const RPointF& Value, QPoint& Point);
  // The layer's bounds := GetBounds(false).
  void updateLayerBounds();

  std::vector<RPointF> Points;
  RRectF Bounds{};
  qxcom::ComPtr<Tqx2AttributeManager> Attributes;

 private:
  Iqx2UIManager* Manager = nullptr;  // not counted: the manager holds this object
};

// The base of every drawing tool of the chart: a left-button drag makes a
// drawing, as the mouse protocol of every drawing tool has it.
class Tqx2UIPainter : public TDispatchedObject<Tqx2UIPainter, Iqx2UIPainter>, private TDrawingMouseProtocol {
 public:
  static constexpr qxcom::InterfaceEntry<Tqx2UIPainter> interfaceTable[] = {
      qxcom::interfaceEntry<Tqx2UIPainter, Iqx2UIPainter>(IID_Iqx2UIPainter),
      qxcom::interfaceEntry<Tqx2UIPainter, Iqx2UserDrawOperator>(IID_Iqx2UserDrawOperator)};

  Tqx2UIPainter();

  void MouseDown(int32_t Button, int32_t Shift, double X, double Y) override;
  void MouseMove(int32_t Shift, double X, double Y) override;
  void MouseUp(int32_t Button, int32_t Shift, double X, double Y) override;
  qxcom::ComPtr<Iqx2UIManager> GetManager() override { return qxcom::ComPtr<Iqx2UIManager>(Manager); }
  void SetManager(Iqx2UIManager* Value) override { Manager = Value; }
  QString GetCaption() override { return Caption; }
  QString GetHint() override { return Hint; }
  // No tool of the system has a glyph.
  const QPixmap* GetGlyph() override { return nullptr; }
  qxcom::ComPtr<Iqx2AttributeManager> GetAttributes() override { return Attributes; }
  bool IsDrawing() override { return bool(CurrentItem); }
  qxcom::ComPtr<Iqx2UIItem> GetCurrentItem() override { return CurrentItem; }

  // Ends the drawing in progress (thrown away), makes a new one and hands it
  // to the manager.
  void StartDraw();
  // Keeps the drawing in progress when asked and complete, else removes it.
  void EndDraw(bool Keep);

 protected:
  // Makes the item of the tool, with the tool's attribute values.
  virtual qxcom::ComPtr<Tqx2UIItem> CreateItem() = 0;

  QString Caption;
  QString Hint;
  qxcom::ComPtr<Tqx2AttributeManager> Attributes;
  qxcom::ComPtr<Tqx2UIItem> CurrentItem;

 private:
  // TDrawingMouseProtocol: the drawing is CurrentItem.
  bool DrawingInProgress() override { return bool(CurrentItem); }
  void BeginDrawing() override { StartDraw(); }
  void AddDrawingPoint(double X, double Y) override { CurrentItem->AddPoint(X, Y); }
  bool DrawingComplete() override { return CurrentItem->IsComplete(); }
  void EndDrawing(bool Keep) override { EndDraw(Keep); }

  Iqx2UIManager* Manager = nullptr;  // not counted: the manager holds this object
};

// A byte stream in memory with a position, owned or borrowed.
class TDefaultqx2IO {
 public:
  // With no stream an empty one of the object's own is used.
  explicit TDefaultqx2IO(std::vector<uint8_t>* Stream = nullptr) : Stream(Stream ? Stream : &OwnStream) {}
  const std::vector<uint8_t>& Bytes() const { return *Stream; }

 protected:
  std::vector<uint8_t>* Stream;
  size_t Position = 0;

 private:
  std::vector<uint8_t> OwnStream;
};

class TDefaultqx2Writer final : public TDispatchedObject<TDefaultqx2Writer, Iqx2Writer>, public TDefaultqx2IO {
 public:
  static constexpr qxcom::InterfaceEntry<TDefaultqx2Writer> interfaceTable[] = {
      qxcom::interfaceEntry<TDefaultqx2Writer, Iqx2Writer>(IID_Iqx2Writer)};
  using TDefaultqx2IO::TDefaultqx2IO;

  int64_t GetPosition() override { return int64_t(Position); }
  void SetPosition(int64_t Value) override;
  int32_t Write(const void* Buffer, int32_t Count) override;
  // The shortest of the three tagged forms.
  void WriteInteger(int32_t Value) override;
  // The bytes go to the stream as they are written.
  void FlushBuffer() override {}
};

class TDefaultqx2Reader final : public TDispatchedObject<TDefaultqx2Reader, Iqx2Reader>, public TDefaultqx2IO {
 public:
  static constexpr qxcom::InterfaceEntry<TDefaultqx2Reader> interfaceTable[] = {
      qxcom::interfaceEntry<TDefaultqx2Reader, Iqx2Reader>(IID_Iqx2Reader)};
  using TDefaultqx2IO::TDefaultqx2IO;

  int64_t GetPosition() override { return int64_t(Position); }
  void SetPosition(int64_t Value) override;
  // Count bytes or EQxDrawingStreamError.
  int32_t Read(void* Buffer, int32_t Count) override;
  int32_t ReadInteger() override;
  void FlushBuffer() override {}
  int64_t Remaining() override { return int64_t(Stream->size() - Position); }
};

class TDefaultqx2UIItemFactory final : public TDispatchedObject<TDefaultqx2UIItemFactory, Iqx2UIItemFactory> {
 public:
  static constexpr qxcom::InterfaceEntry<TDefaultqx2UIItemFactory> interfaceTable[] = {
      qxcom::interfaceEntry<TDefaultqx2UIItemFactory, Iqx2UIItemFactory>(IID_Iqx2UIItemFactory)};

  void RegisterCreator(const GUID& Identifier, Iqx2UIItemCreator* Creator) override;
  void UnregisterCreator(const GUID& Identifier) override;
  qxcom::ComPtr<Iqx2UIItemCreator> GetCreator(const GUID& Identifier) override;
  // None for an identifier without a creator.
  qxcom::ComPtr<Iqx2UIItem> CreateItem(const GUID& Identifier) override;

 private:
  struct TFactoryItem {
    GUID CreatorID;
    qxcom::ComPtr<Iqx2UIItemCreator> Creator;
  };
  std::vector<TFactoryItem> Entries;
};
