// vknQuery_TLB: the keyboard query tool and its result processors.
//
// Declaration rules shared by every *_TLB header of qx2base:
// - Each interface struct lists its own operations in vtable order after those of
//   its parent. Dual interfaces derive from IDispatch (whose four operations come
//   right after the three of IUnknown), the others from IUnknown.
// - IID_<interface> is the interface identifier.
// - Unless an operation is marked "direct" it returns an HRESULT and passes the
//   value it produces back through its last pointer argument. The receiver of an
//   out BSTR or out interface owns it; an interface passed in is borrowed.
// - Texts are BSTRs (UTF-16, null means empty), flags VARIANT_BOOL (-1/0), lists a
//   VARIANT holding a one-dimensional SAFEARRAY with lower bound 0. A VARIANT or
//   GUID passed by value is borrowed for the call.
#pragma once

#include "platform/com/qxcom.h"

#include <cstdint>

inline constexpr GUID LIBID_vknQuery = qxcom::makeGuid("{639DA955-1C04-4732-A6F6-DEFCDCCD2412}");
inline constexpr GUID CLASS_vknQueryTool = qxcom::makeGuid("{F0C8FC71-F7F8-4E43-8903-6096C585532B}");

struct IvknQueryTool;
struct IvknQueryProcessor;
struct IvknQueryCallBack;

inline constexpr GUID IID_IvknQueryTool = qxcom::makeGuid("{784B2C73-98CA-44B4-A7AC-C3F110C61E80}");
inline constexpr GUID IID_IvknQueryProcessor = qxcom::makeGuid("{C12F9761-8526-445F-A07D-7A9E5BFB0987}");
inline constexpr GUID IID_IvknQueryCallBack = qxcom::makeGuid("{D8E2EA4E-3B4E-4A52-868E-9AD8A1091C97}");

// The query pop-up that opens when the user types into a registered control.
struct IvknQueryTool : IDispatch {
  virtual HRESULT AddProcessor(IvknQueryProcessor* Processor, int32_t Position) = 0;
  virtual HRESULT RemoveProcessor(IvknQueryProcessor* Processor) = 0;
  virtual HRESULT ClearProcessors() = 0;
  virtual HRESULT Get_Enabled(VARIANT_BOOL* Value) = 0;
  virtual HRESULT Set_Enabled(VARIANT_BOOL Value) = 0;
  virtual HRESULT Get_Visible(VARIANT_BOOL* Value) = 0;
  virtual HRESULT Set_Visible(VARIANT_BOOL Value) = 0;
  virtual HRESULT Get_QueryText(BSTR* Value) = 0;
  virtual HRESULT Set_QueryText(BSTR Value) = 0;
  virtual HRESULT Get_SelectedProcessor(IvknQueryProcessor** Value) = 0;
  virtual HRESULT Get_SelectedIndex(int32_t* Value) = 0;
  virtual HRESULT Get_CallBack(IvknQueryCallBack** Value) = 0;
  virtual HRESULT Set_CallBack(IvknQueryCallBack* Value) = 0;
};

// One source of query results.
struct IvknQueryProcessor : IDispatch {
  virtual HRESULT Query(BSTR Text, VARIANT_BOOL* Found) = 0;
  virtual HRESULT GetCount(int32_t* Result) = 0;
  virtual HRESULT GetItemText(int32_t Index, BSTR* Result) = 0;
  virtual HRESULT GetCaption(BSTR* Result) = 0;
};

// Told when the user chose a result.
struct IvknQueryCallBack : IDispatch {
  virtual HRESULT DoQueryResult(IvknQueryTool* Tool, IvknQueryProcessor* Processor, int32_t Index) = 0;
};
