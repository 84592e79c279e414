// The interfaces of the on-screen drawing tools: items, the enumerators over
// the manager's lists, tools, the manager, the host a manager draws on and the
// manager factory. Plain interfaces: native types, no result codes; they are
// used only inside the plug-in (the factory is also answered to others).
#pragma once

#include "platform/com/qxcom.h"
#include "qx2base/chart/drawing_tools.h"
#include "qx2base/routines/CMGeometry.h"
#include "qx2base/routines/un_qxPublic.h"

#include <QString>
#include <cstdint>

class QImage;
class QWidget;
namespace qxui {
class Canvas;
}

struct IqxUIManager;
struct IqxUIHost;
struct IqxUIItem;
struct IqxUIPainter;
struct IqxUISelector;

inline constexpr IID IID_IqxUserOperator = qxcom::makeGuid("{ADF124F3-53D1-4B9C-ADC1-87CE87F24B18}");
inline constexpr IID IID_IqxUIItem = qxcom::makeGuid("{7953D41E-FFF4-4F9A-96DA-CB34A30673D0}");
inline constexpr IID IID_IqxEnumerator = qxcom::makeGuid("{9DF9F566-F363-4FE7-82D4-37D07996D56C}");
inline constexpr IID IID_IqxUIItemEnumerator = qxcom::makeGuid("{FB35B7CD-A027-4704-A39F-03F6DBE11F32}");
inline constexpr IID IID_IqxUIPainterEnumerator = qxcom::makeGuid("{ACE2F150-393E-4E38-BE69-612181D74DCE}");
inline constexpr IID IID_IqxUISelectorEnumerator = qxcom::makeGuid("{9CDEBBA0-40C4-44FE-B526-DE01C2F57AAE}");
inline constexpr IID IID_IqxUITool = qxcom::makeGuid("{CA25A7A1-96AC-4945-8478-B5CDDF0D25CA}");
inline constexpr IID IID_IqxUIManager = qxcom::makeGuid("{674CB1B0-E45E-408A-9E85-DB7B23F25059}");
inline constexpr IID IID_IqxUIPainter = qxcom::makeGuid("{90E71525-C4D0-40C5-B85D-EC8D175CB9FD}");
inline constexpr IID IID_IqxUISelector = qxcom::makeGuid("{09F49378-92AF-4899-A4E6-8BC26BE70BFF}");
inline constexpr IID IID_IqxUIHost = qxcom::makeGuid("{70501CD8-63B9-4D31-BD91-22AA0CA9CB7B}");
inline constexpr IID IID_IqxUIManagerFactory = qxcom::makeGuid("{EB82BCBC-D234-4083-96D7-DDAAB08FA4F3}");

// The mouse in view coordinates (already converted from pixels by the host).
struct IqxUserOperator : IUnknown {
  virtual void MouseDown(TMouseButton Button, TShiftState Shift, double X, double Y) = 0;
  virtual void MouseMove(TShiftState Shift, double X, double Y) = 0;
  virtual void MouseUp(TMouseButton Button, TShiftState Shift, double X, double Y) = 0;
};

// What a view offers its drawing manager. The canvas is the view's back
// buffer: what is painted there shows once the area is invalidated.
struct IqxUIHost : IUnknown {
  // Null when the host has nothing to paint on yet.
  virtual qxui::Canvas* GetCanvas() = 0;
  virtual TRect GetClientRect() = 0;
  virtual void InvalidateRect(const TRect& R) = 0;
  virtual void Update() = 0;
  virtual int32_t XToScreen(double X) = 0;
  virtual int32_t YToScreen(double Y) = 0;
  // The rectangle selector finished on the pixel rectangle R.
  virtual void RectSelected(const TRect& R) = 0;
};

struct IqxUIItem : IUnknown {
  virtual qxcom::ComPtr<IqxUIManager> Get_Manager() = 0;
  virtual void Set_Manager(IqxUIManager* Manager) = 0;
  virtual void Paint(IqxUIHost* Host) = 0;
  // Normalised pixel bounds; without Exact grown by the pen's margin.
  virtual TRect GetBounds(bool Exact) = 0;
  virtual bool Get_Selected() = 0;
  virtual void Set_Selected(bool Value) = 0;
  virtual bool HitTest(const TPointF& P) = 0;
  virtual bool Reserved(intptr_t A, intptr_t B) = 0;
};

struct IqxEnumerator : IUnknown {
  virtual bool IsEmpty() = 0;
  virtual bool Eof() = 0;
  virtual bool Bof() = 0;
  virtual int32_t Count() = 0;
  virtual void First() = 0;
  virtual void Last() = 0;
  virtual void Next() = 0;
  virtual void Prior() = 0;
};

// Current: null without a current entry or when it does not answer the kind.
struct IqxUIItemEnumerator : IqxEnumerator {
  virtual void Current(qxcom::ComPtr<IqxUIItem>& Intf) = 0;
};
struct IqxUIPainterEnumerator : IqxEnumerator {
  virtual void Current(qxcom::ComPtr<IqxUIPainter>& Intf) = 0;
};
struct IqxUISelectorEnumerator : IqxEnumerator {
  virtual void Current(qxcom::ComPtr<IqxUISelector>& Intf) = 0;
};

struct IqxUITool : IqxUserOperator {
  virtual qxcom::ComPtr<IqxUIManager> Get_Manager() = 0;
  virtual void Set_Manager(IqxUIManager* Manager) = 0;
  virtual QString Get_Caption() = 0;
  virtual QString Get_Hint() = 0;
  // The tool's glyph, made on first request; null for a tool without one.
  virtual const QImage* Get_Bitmap() = 0;
  // The tool's option frame, made on first request; null for a tool without one.
  virtual QWidget* Get_OptionFrame() = 0;
  virtual bool Get_Reserved1() = 0;
  virtual int32_t Get_Tag1() = 0;
  virtual void Set_Tag1(int32_t Value) = 0;
  virtual bool Get_Reserved2() = 0;
  virtual int32_t Get_Tag2() = 0;
  virtual void Set_Tag2(int32_t Value) = 0;
};

// Kinds of tool; no operations of their own.
struct IqxUIPainter : IqxUITool {};
struct IqxUISelector : IqxUITool {};

struct IqxUIManager : IqxUserOperator {
  virtual qxcom::ComPtr<IqxUIHost> Get_Host() = 0;
  virtual void Set_Host(IqxUIHost* Host) = 0;
  virtual void Close() = 0;
  virtual void Paint() = 0;
  virtual void ShowPalette() = 0;
  virtual void HidePalette() = 0;
  virtual void AddPainter(IqxUIPainter* Painter) = 0;
  virtual void RemovePainter(IqxUIPainter* Painter) = 0;
  virtual void ClearPainters() = 0;
  virtual qxcom::ComPtr<IqxUIPainterEnumerator> GetPainters() = 0;
  virtual void AddSelector(IqxUISelector* Selector) = 0;
  virtual void RemoveSelector(IqxUISelector* Selector) = 0;
  virtual void ClearSelectors() = 0;
  virtual qxcom::ComPtr<IqxUISelectorEnumerator> GetSelectors() = 0;
  virtual void Set_CurrentTool(IqxUITool* Tool) = 0;
  virtual qxcom::ComPtr<IqxUITool> Get_CurrentTool() = 0;
  virtual qxcom::ComPtr<IqxUIPainter> Get_CurrentPainter() = 0;
  virtual qxcom::ComPtr<IqxUISelector> Get_CurrentSelector() = 0;
  virtual void AddItem(IqxUIItem* Item) = 0;
  virtual void RemoveItem(IqxUIItem* Item) = 0;
  virtual void ClearItems() = 0;
  virtual qxcom::ComPtr<IqxUIItemEnumerator> GetItems() = 0;
  virtual void BeginItem(IqxUIItem* Item) = 0;
  virtual void EndItem(bool Commit) = 0;
  virtual void RefreshPendingItem(bool Restore, bool Repaint) = 0;
  virtual bool IsSelected(IqxUIItem* Item) = 0;
  virtual void SetSelected(IqxUIItem* Item, bool Value) = 0;
  virtual int32_t Get_SelectedCount() = 0;
  virtual qxcom::ComPtr<IqxUIItemEnumerator> GetSelectedItems() = 0;
  virtual void ClearSelection() = 0;
  virtual void DeleteSelected() = 0;
};

struct IqxUIManagerFactory : IUnknown {
  virtual qxcom::ComPtr<IqxUIManager> CreateManager(IqxUIHost* Host) = 0;
  virtual qxcom::ComPtr<IqxUIManager> CreateManagerEx(IqxUIHost* Host, bool WithPainters, bool WithSelector) = 0;
};
