#pragma once

// Variants and one-dimensional variant arrays (lower bound 0) of the element
// types that cross our interfaces. Every element access is bounds checked.

#include "platform/com/bstr.h"
#include "platform/com/export.h"
#include "platform/com/hresult.h"

#include <cstdint>
#include <span>
#include <vector>

using VARTYPE = uint16_t;

inline constexpr VARTYPE VT_EMPTY = 0;
inline constexpr VARTYPE VT_NULL = 1;
inline constexpr VARTYPE VT_I4 = 3;
inline constexpr VARTYPE VT_R4 = 4;
inline constexpr VARTYPE VT_R8 = 5;
inline constexpr VARTYPE VT_BSTR = 8;
inline constexpr VARTYPE VT_UI4 = 19;
inline constexpr VARTYPE VT_ARRAY = 0x2000;  // flag: an array of the element type

struct SAFEARRAYBOUND {
  uint32_t cElements;
  int32_t lLbound;
};

// Read and write it through the functions below only.
struct SAFEARRAY {
  uint16_t cDims;
  VARTYPE vt;
  uint32_t cbElements;
  void* pvData;
  SAFEARRAYBOUND rgsabound[1];
};

struct VARIANT {
  VARTYPE vt = VT_EMPTY;
  uint16_t wReserved1 = 0;
  uint16_t wReserved2 = 0;
  uint16_t wReserved3 = 0;
  union {
    int32_t lVal;
    uint32_t ulVal;
    float fltVal;
    double dblVal;
    BSTR bstrVal;
    SAFEARRAY* parray = nullptr;
  };
};

QXCOM_API void VariantInit(VARIANT* v) noexcept;
// Frees what the variant owns (string or array) and leaves it VT_EMPTY.
QXCOM_API HRESULT VariantClear(VARIANT* v) noexcept;
// Clears `dest`, then copies `src` deeply (strings and arrays are duplicated).
QXCOM_API HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) noexcept;

// Element types VT_I4, VT_UI4, VT_R4, VT_R8, VT_BSTR; `lowerBound` must be 0.
// Elements start zero (null strings). Null on a bad argument or without memory.
QXCOM_API SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, int32_t lowerBound, uint32_t count) noexcept;
// Frees the array and the strings it holds; a null array is accepted.
QXCOM_API HRESULT SafeArrayDestroy(SAFEARRAY* array) noexcept;
QXCOM_API HRESULT SafeArrayCopy(const SAFEARRAY* array, SAFEARRAY** copy) noexcept;
QXCOM_API uint32_t SafeArrayGetDim(const SAFEARRAY* array) noexcept;
QXCOM_API HRESULT SafeArrayGetVartype(const SAFEARRAY* array, VARTYPE* vt) noexcept;
// `dimension` is 1. The upper bound of an empty array is -1.
QXCOM_API HRESULT SafeArrayGetLBound(const SAFEARRAY* array, uint32_t dimension, int32_t* bound) noexcept;
QXCOM_API HRESULT SafeArrayGetUBound(const SAFEARRAY* array, uint32_t dimension, int32_t* bound) noexcept;
// Copies element `*index` into `*out` (a string element as a new BSTR that the
// caller frees). DISP_E_BADINDEX outside the bounds.
QXCOM_API HRESULT SafeArrayGetElement(const SAFEARRAY* array, const int32_t* index, void* out) noexcept;
// Stores a copy of `*value` at `*index`; for VT_BSTR `value` is the BSTR
// itself. DISP_E_BADINDEX outside the bounds.
QXCOM_API HRESULT SafeArrayPutElement(SAFEARRAY* array, const int32_t* index, const void* value) noexcept;

namespace qxcom {

// New arrays filled from a list; throw OleError(E_OUTOFMEMORY) without memory.
QXCOM_API SAFEARRAY* makeIntArray(std::span<const int32_t> values);
QXCOM_API SAFEARRAY* makeFloatArray(std::span<const float> values);
QXCOM_API SAFEARRAY* makeDoubleArray(std::span<const double> values);

// The elements of an array in index order; a null array is an empty list.
// An array of another element type throws OleError(DISP_E_TYPEMISMATCH);
// intArray also reads VT_UI4 elements (same bits).
QXCOM_API std::vector<int32_t> intArray(const SAFEARRAY* array);
QXCOM_API std::vector<float> floatArray(const SAFEARRAY* array);
QXCOM_API std::vector<double> doubleArray(const SAFEARRAY* array);

}  // namespace qxcom
