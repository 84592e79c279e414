// The user-drawing model shared by every drawing tool of the chart: a manager
// holding the tools and the drawings of one chart, the drawings (each painting
// on a layer of its own of the chart's draw canvas), the tools that make them
// from mouse input, named typed attributes, the item factory used when a
// stream of drawings is read, and the writer and reader of that stream.
//
// Drawings keep their points as values (X the trade date yyyymmdd, Y the
// price); the host window maps them to pixels whenever they paint or are
// hit-tested. Everything here runs on the user-interface thread.
#pragma once

#include "platform/com/qxcom.h"
#include "qx2base/chart/drawing_tools.h"
#include "qx2base/interfaces/qxhost50PlainInterface.h"
#include "qx2base/routines/CMGeometry.h"
#include "qx2base/routines/un_qxPublic.h"

#include <QString>
#include <QVariant>
#include <cstdint>

class QPixmap;

inline constexpr GUID IID_Iqx2UserDrawOperator = qxcom::makeGuid("{E8327E69-166D-44A5-A1D3-83DE13748E3B}");
inline constexpr GUID IID_Iqx2UIHost = qxcom::makeGuid("{7D5D6470-EAD0-430C-A246-C2B63AEC02A9}");
inline constexpr GUID IID_Iqx2UIManager = qxcom::makeGuid("{E33C90A4-E338-42D5-9C45-893CBF5B178E}");
inline constexpr GUID IID_Iqx2UIPainter = qxcom::makeGuid("{82C1104A-414D-4745-AFDD-70F511560A19}");
inline constexpr GUID IID_Iqx2UIItem = qxcom::makeGuid("{055E4778-6B1D-4234-A6F4-BD0EA3158B65}");
inline constexpr GUID IID_Iqx2UILineItem = qxcom::makeGuid("{85DA257E-1511-470B-8AE7-6FF58BF0EBC2}");
inline constexpr GUID IID_Iqx2UIItemCreator = qxcom::makeGuid("{FFED10B6-5B6B-42FC-A98D-EBFF624C3791}");
inline constexpr GUID IID_Iqx2UIItemFactory = qxcom::makeGuid("{8C985F15-A900-4F8E-AE19-21C12DE9847D}");
inline constexpr GUID IID_Iqx2Attribute = qxcom::makeGuid("{1AA9D70A-900B-49B3-B9D2-00F09B49DDF2}");
inline constexpr GUID IID_Iqx2AttributeManager = qxcom::makeGuid("{55550E6D-0C6C-4368-8070-9BFC8ACCA44F}");
inline constexpr GUID IID_Iqx2Writer = qxcom::makeGuid("{C7AA9B61-A0BE-4EDD-9463-D63957E33F1E}");
inline constexpr GUID IID_Iqx2Reader = qxcom::makeGuid("{329A845E-C783-4028-9985-47476193A9BA}");

struct Iqx2UIHost;
struct Iqx2UIManager;
struct Iqx2UIPainter;
struct Iqx2UIItem;
struct Iqx2UIItemFactory;
struct Iqx2AttributeManager;
struct Iqx2Writer;
struct Iqx2Reader;

// Mouse buttons and the flags of the Shift argument of the mouse operations:
// those of every drawing tool, as integers.
enum Tqx2MouseButton : int32_t {
  mbqxLeft = int32_t(TMouseButton::mbLeft),
  mbqxRight = int32_t(TMouseButton::mbRight),
  mbqxMiddle = int32_t(TMouseButton::mbMiddle)
};
enum : int32_t {
  ssqxShift = int32_t(ssShift),
  ssqxAlt = int32_t(ssAlt),
  ssqxCtrl = int32_t(ssCtrl),
  ssqxLeft = int32_t(ssLeft),
  ssqxRight = int32_t(ssRight),
  ssqxMiddle = int32_t(ssMiddle),
  ssqxDouble = int32_t(ssDouble)
};

// The kinds of attribute value; the kind chooses the attribute editor's editor.
enum Tqx2AttributeType : int32_t {
  atqxInteger = 0,
  atqxText = 1,
  atqxColor = 2,     // 0x00BBGGRR
  atqxPenStyle = 3,  // 0 solid, 1 dash, 2 dot, 3 dash-dot, 4 dash-dot-dot
  atqxPenWidth = 4   // 1 .. 20 pixels
};

// X and Y are a value point (trade date, price).
struct Iqx2UserDrawOperator : IUnknown {
  virtual void MouseDown(int32_t Button, int32_t Shift, double X, double Y) = 0;
  virtual void MouseMove(int32_t Shift, double X, double Y) = 0;
  virtual void MouseUp(int32_t Button, int32_t Shift, double X, double Y) = 0;
};

// The window showing the drawings: its canvas and its mapping between values
// and pixels. Both mappings answer false where the value or pixel is outside
// the chart's axes.
struct Iqx2UIHost : IUnknown {
  virtual qxcom::ComPtr<Iqx2DrawCanvas> GetDrawCanvas() = 0;
  virtual bool ValueToPoint(const RPointF& Value, QPoint& Point) = 0;
  virtual bool PointToValue(const QPoint& Point, RPointF& Value) = 0;
};

struct Iqx2UIManager : Iqx2UserDrawOperator {
  virtual qxcom::ComPtr<Iqx2UIHost> GetHost() = 0;
  virtual void SetHost(Iqx2UIHost* Host) = 0;
  virtual void Detach() = 0;
  virtual void HostShown() = 0;
  virtual void HostHidden() = 0;
  virtual void AddPainter(Iqx2UIPainter* Painter) = 0;
  virtual void RemovePainter(Iqx2UIPainter* Painter) = 0;
  virtual void ClearPainters() = 0;
  virtual int32_t PainterCount() = 0;
  virtual qxcom::ComPtr<Iqx2UIPainter> GetPainter(int32_t Index) = 0;
  virtual void SetCurrentPainter(Iqx2UIPainter* Painter) = 0;
  virtual qxcom::ComPtr<Iqx2UIPainter> GetCurrentPainter() = 0;
  virtual void AddItem(Iqx2UIItem* Item) = 0;
  virtual void RemoveItem(Iqx2UIItem* Item) = 0;
  virtual void ClearItems() = 0;
  virtual int32_t ItemCount() = 0;
  virtual qxcom::ComPtr<Iqx2UIItem> GetItem(int32_t Index) = 0;
  virtual bool IsSelected(Iqx2UIItem* Item) = 0;
  virtual void SetItemSelected(Iqx2UIItem* Item, bool Selected) = 0;
  virtual int32_t SelectedCount() = 0;
  virtual qxcom::ComPtr<Iqx2UIItem> GetSelected(int32_t Index) = 0;
  virtual void DeselectAll() = 0;
  virtual void DeleteSelected() = 0;
  virtual bool IsBusy() = 0;
  virtual void SaveToWriter(Iqx2Writer* Writer) = 0;
  virtual void LoadFromReader(Iqx2Reader* Reader, Iqx2UIItemFactory* Factory) = 0;
};

struct Iqx2UIPainter : Iqx2UserDrawOperator {
  virtual qxcom::ComPtr<Iqx2UIManager> GetManager() = 0;
  virtual void SetManager(Iqx2UIManager* Manager) = 0;
  virtual QString GetCaption() = 0;
  virtual QString GetHint() = 0;
  virtual const QPixmap* GetGlyph() = 0;
  virtual qxcom::ComPtr<Iqx2AttributeManager> GetAttributes() = 0;
  virtual bool IsDrawing() = 0;
  virtual qxcom::ComPtr<Iqx2UIItem> GetCurrentItem() = 0;
};

// A drawing. Its layer painter (Iqx2DrawLayerEvent) is reached through
// QueryInterface on the same object.
struct Iqx2UIItem : IUnknown {
  virtual qxcom::ComPtr<Iqx2UIManager> GetManager() = 0;
  virtual void SetManager(Iqx2UIManager* Manager) = 0;
  virtual bool GetSelected() = 0;
  virtual void SetSelected(bool Selected) = 0;
  virtual bool HitTest(const QPoint& Point) = 0;
  virtual int32_t Reserved() = 0;
  virtual qxcom::ComPtr<Iqx2AttributeManager> GetAttributes() = 0;
  virtual GUID GetCreatorID() = 0;
  virtual void SaveToWriter(Iqx2Writer* Writer) = 0;
  virtual void LoadFromReader(Iqx2Reader* Reader) = 0;
};

// A straight line: its two ends as value points. A line without its points
// has no ends to answer or move.
struct Iqx2UILineItem : Iqx2UIItem {
  virtual RPointF GetFirstPoint() = 0;
  virtual void SetFirstPoint(const RPointF& Point) = 0;
  virtual RPointF GetLastPoint() = 0;
  virtual void SetLastPoint(const RPointF& Point) = 0;
};

struct Iqx2UIItemCreator : IUnknown {
  virtual qxcom::ComPtr<Iqx2UIItem> CreateItem(const GUID& Identifier) = 0;
};

struct Iqx2UIItemFactory : IUnknown {
  virtual void RegisterCreator(const GUID& Identifier, Iqx2UIItemCreator* Creator) = 0;
  virtual void UnregisterCreator(const GUID& Identifier) = 0;
  virtual qxcom::ComPtr<Iqx2UIItemCreator> GetCreator(const GUID& Identifier) = 0;
  virtual qxcom::ComPtr<Iqx2UIItem> CreateItem(const GUID& Identifier) = 0;
};

struct Iqx2Attribute : IUnknown {
  virtual QString GetName() = 0;
  virtual int32_t GetType() = 0;
  virtual QVariant GetValue() = 0;
  virtual void SetValue(const QVariant& Value) = 0;
  virtual QString GetValueText() = 0;
  virtual void SetValueText(const QString& Text) = 0;
  virtual QVariant GetDefault() = 0;
};

struct Iqx2AttributeManager : IUnknown {
  virtual int32_t Count() = 0;
  virtual qxcom::ComPtr<Iqx2Attribute> GetAttribute(int32_t Index) = 0;
};

// Raw bytes and tagged integers: tag 2 and one byte, tag 3 and two bytes or
// tag 4 and four bytes, little-endian. Positions are byte offsets.
struct Iqx2Writer : IUnknown {
  virtual int64_t GetPosition() = 0;
  virtual void SetPosition(int64_t Position) = 0;
  virtual int32_t Write(const void* Buffer, int32_t Count) = 0;
  virtual void WriteInteger(int32_t Value) = 0;
  virtual void FlushBuffer() = 0;
};

// Every read throws EQxDrawingStreamError when the stream ends early or holds
// something other than what is asked for.
struct Iqx2Reader : IUnknown {
  virtual int64_t GetPosition() = 0;
  virtual void SetPosition(int64_t Position) = 0;
  virtual int32_t Read(void* Buffer, int32_t Count) = 0;
  virtual int32_t ReadInteger() = 0;
  virtual void FlushBuffer() = 0;
  // Bytes between the position and the end of the stream.
  virtual int64_t Remaining() = 0;
};
