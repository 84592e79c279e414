// qxhost2StocksIO_TLB: the board plug-in's own interfaces for lists of stock
// ids and for the board files that hold them. Declaration rules:
// qx2base/interfaces/vknQuery_TLB.h (declaration order is slot order).
#pragma once

#include "platform/com/qxcom.h"

#include <cstdint>

inline constexpr GUID IID_Iqx2StockIDArray = qxcom::makeGuid("{2574A3C2-1032-454E-8E4D-650EEED3C624}");
inline constexpr GUID IID_Iqx2StocksIO = qxcom::makeGuid("{9618C0AE-7ED9-4377-854A-30C93AF9F510}");
inline constexpr GUID IID_Iqx2StocksIOFile = qxcom::makeGuid("{EAA8BB31-8FA8-49C6-AC66-C5DC39583783}");
inline constexpr GUID IID_Iqx2StocksIOManager = qxcom::makeGuid("{A1EC6908-E46F-4797-8303-D739703907BE}");

// A read-only list of stock ids; positions from 0.
struct Iqx2StockIDArray : IDispatch {
  virtual HRESULT Get_Count(int32_t* Result) = 0;
  // E_INVALIDARG outside 0 .. Count - 1.
  virtual HRESULT Get_Item(int32_t Index, int32_t* ID) = 0;
  // A VT_ARRAY | VT_I4 variant, lower bound 0, in list order.
  virtual HRESULT Get_IDs(VARIANT* Result) = 0;
};

// Writes and reads a list of stocks.
struct Iqx2StocksIO : IDispatch {
  virtual HRESULT Export(Iqx2StockIDArray* Stocks, int32_t* Count) = 0;
  // Null when nothing was found.
  virtual HRESULT Import(Iqx2StockIDArray** Result) = 0;
};

// A board-file format: its file extension (without a point) and description.
struct Iqx2StocksIOFile : Iqx2StocksIO {
  virtual HRESULT Get_Extension(BSTR* Result) = 0;
  virtual HRESULT Get_Description(BSTR* Result) = 0;
  virtual HRESULT Get_FileName(BSTR* Result) = 0;
  virtual HRESULT Set_FileName(BSTR Value) = 0;
};

// The registered board-file formats in registration order.
struct Iqx2StocksIOManager : IDispatch {
  virtual HRESULT Get_Count(int32_t* Result) = 0;
  // Null outside 0 .. Count - 1.
  virtual HRESULT Get_Items(int32_t Index, Iqx2StocksIOFile** Result) = 0;
  // Cookie is left untouched. Cookies are handler addresses, hence
  // pointer-sized.
  virtual HRESULT Add(Iqx2StocksIOFile* Handler, intptr_t* Cookie) = 0;
  // Removes the first handler whose address, taken as a number, is Cookie.
  virtual HRESULT Remove(intptr_t Cookie) = 0;
};
