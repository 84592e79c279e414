/*
 * Implements a small set of the variant and safe-array calls for one-dimensional, zero-based
 * arrays of a few element types, plus typed helpers that build and read numeric arrays. An array
 * is two calloc blocks, the header and the data, and SafeArrayDestroy frees both. String elements
 * belong to the array: copying, reading and writing duplicate the text, and destroying frees it.
 * Variant calls branch on vt: arrays and strings own resources to free or duplicate, other
 * supported types are copied as bytes, and every other type gets DISP_E_BADVARTYPE.
 */
#include "platform/com/variant.h"

#include "platform/com/safecall.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// Bytes per element for each supported type, and 0 for every other type; callers treat 0 as the
// test for an unsupported type.
constexpr uint32_t elementSize(VARTYPE vt) noexcept {
  switch (vt) {
    case VT_I4:
    case VT_UI4:
    case VT_R4:
      return 4;
    case VT_R8:
      return 8;
    case VT_BSTR:
      return sizeof(BSTR);
    default:
      return 0;
  }
}

BSTR* strings(const SAFEARRAY* array) noexcept { return static_cast<BSTR*>(array->pvData); }

// Duplicates by the stored length, so embedded nulls survive. Null maps to null, and a null result
// for non-null input means the allocation failed.
BSTR copyString(BSTR text) noexcept { return text ? SysAllocStringLen(text, SysStringLen(text)) : nullptr; }

// The byte offset of element `*index`, or DISP_E_BADINDEX.
HRESULT elementOffset(const SAFEARRAY* array, const int32_t* index, std::size_t& offset) noexcept {
  if (!array || !index) return E_INVALIDARG;
  // With one dimension and lower bound 0, the index is checked against the element count: for 3
  // elements, 0 to 2 pass, while -1 and 3 give DISP_E_BADINDEX.
  if (*index < 0 || static_cast<uint32_t>(*index) >= array->rgsabound[0].cElements) return DISP_E_BADINDEX;
  offset = static_cast<std::size_t>(*index) * array->cbElements;
  return S_OK;
}

}  // namespace

void VariantInit(VARIANT* v) noexcept {
  if (v) *v = VARIANT{};
}

HRESULT VariantClear(VARIANT* v) noexcept {
  if (!v) return E_INVALIDARG;
  if (v->vt & VT_ARRAY) {
    if (elementSize(v->vt & ~VT_ARRAY) == 0) return DISP_E_BADVARTYPE;
    SafeArrayDestroy(v->parray);
  } else if (v->vt == VT_BSTR) {
    SysFreeString(v->bstrVal);
  } else if (v->vt != VT_EMPTY && v->vt != VT_NULL && elementSize(v->vt) == 0) {
    return DISP_E_BADVARTYPE;
  }
  *v = VARIANT{};
  return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) noexcept {
  if (!dest || !src) return E_INVALIDARG;
  if (dest == src) return S_OK;
  const bool isArray = src->vt & VT_ARRAY;
  const VARTYPE base = src->vt & ~VT_ARRAY;
  // The source type is checked before dest is cleared, so a bad type fails without destroying what
  // dest held.
  if (elementSize(base) == 0 && (isArray || (base != VT_EMPTY && base != VT_NULL))) return DISP_E_BADVARTYPE;
  const HRESULT cleared = VariantClear(dest);
  if (FAILED(cleared)) return cleared;
  // Starts as a shallow copy, and then arrays and strings get their own duplicates. If duplication
  // fails, dest has already been cleared and stays empty.
  VARIANT copy = *src;
  if (isArray) {
    if (src->parray) {
      const HRESULT hr = SafeArrayCopy(src->parray, &copy.parray);
      if (FAILED(hr)) return hr;
    }
  } else if (src->vt == VT_BSTR && src->bstrVal) {
    copy.bstrVal = copyString(src->bstrVal);
    if (!copy.bstrVal) return E_OUTOFMEMORY;
  }
  *dest = copy;
  return S_OK;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, int32_t lowerBound, uint32_t count) noexcept {
  const uint32_t size = elementSize(vt);
  if (size == 0 || lowerBound != 0) return nullptr;
  if (count > std::numeric_limits<int32_t>::max()) return nullptr;  // indices are 32-bit signed
  auto* array = static_cast<SAFEARRAY*>(std::calloc(1, sizeof(SAFEARRAY)));
  if (!array) return nullptr;
  // calloc checks count * size for overflow; one byte more keeps an empty
  // array's data pointer valid.
  array->pvData = std::calloc(std::size_t{count} + 1, size);
  if (!array->pvData) {
    std::free(array);
    return nullptr;
  }
  array->cDims = 1;
  array->vt = vt;
  array->cbElements = size;
  array->rgsabound[0] = {count, 0};
  return array;
}

HRESULT SafeArrayDestroy(SAFEARRAY* array) noexcept {
  if (!array) return S_OK;
  // A string array owns each element; freeing a null entry does nothing.
  if (array->vt == VT_BSTR)
    for (uint32_t i = 0; i < array->rgsabound[0].cElements; ++i) SysFreeString(strings(array)[i]);
  std::free(array->pvData);
  std::free(array);
  return S_OK;
}

HRESULT SafeArrayCopy(const SAFEARRAY* array, SAFEARRAY** copy) noexcept {
  if (!copy) return E_POINTER;
  *copy = nullptr;
  if (!array) return E_INVALIDARG;
  const uint32_t count = array->rgsabound[0].cElements;
  // The copy has the same type and count. One failed string duplication destroys the partial copy,
  // including the strings already made.
  SAFEARRAY* result = SafeArrayCreateVector(array->vt, 0, count);
  if (!result) return E_OUTOFMEMORY;
  if (array->vt == VT_BSTR) {
    for (uint32_t i = 0; i < count; ++i) {
      BSTR source = strings(array)[i];
      strings(result)[i] = copyString(source);
      if (source && !strings(result)[i]) {
        SafeArrayDestroy(result);
        return E_OUTOFMEMORY;
      }
    }
  } else {
    std::memcpy(result->pvData, array->pvData, std::size_t{count} * array->cbElements);
  }
  *copy = result;
  return S_OK;
}

uint32_t SafeArrayGetDim(const SAFEARRAY* array) noexcept { return array ? array->cDims : 0; }

HRESULT SafeArrayGetVartype(const SAFEARRAY* array, VARTYPE* vt) noexcept {
  if (!array || !vt) return E_INVALIDARG;
  *vt = array->vt;
  return S_OK;
}

HRESULT SafeArrayGetLBound(const SAFEARRAY* array, uint32_t dimension, int32_t* bound) noexcept {
  if (!array || !bound) return E_INVALIDARG;
  if (dimension != 1) return DISP_E_BADINDEX;
  *bound = 0;
  return S_OK;
}

HRESULT SafeArrayGetUBound(const SAFEARRAY* array, uint32_t dimension, int32_t* bound) noexcept {
  if (!array || !bound) return E_INVALIDARG;
  if (dimension != 1) return DISP_E_BADINDEX;
  *bound = static_cast<int32_t>(array->rgsabound[0].cElements) - 1;
  return S_OK;
}

HRESULT SafeArrayGetElement(const SAFEARRAY* array, const int32_t* index, void* out) noexcept {
  std::size_t offset = 0;
  const HRESULT hr = elementOffset(array, index, offset);
  if (FAILED(hr)) return hr;
  if (!out) return E_INVALIDARG;
  const char* element = static_cast<const char*>(array->pvData) + offset;
  // The caller receives its own duplicate of the string and must free it.
  if (array->vt == VT_BSTR) {
    BSTR source;
    std::memcpy(&source, element, sizeof source);
    BSTR copy = copyString(source);
    if (source && !copy) return E_OUTOFMEMORY;
    std::memcpy(out, &copy, sizeof copy);
  } else {
    std::memcpy(out, element, array->cbElements);
  }
  return S_OK;
}

HRESULT SafeArrayPutElement(SAFEARRAY* array, const int32_t* index, const void* value) noexcept {
  std::size_t offset = 0;
  const HRESULT hr = elementOffset(array, index, offset);
  if (FAILED(hr)) return hr;
  char* element = static_cast<char*>(array->pvData) + offset;
  if (array->vt == VT_BSTR) {
    // The new string is duplicated before the old one is freed, so a failed allocation leaves the
    // element unchanged. A null value stores a null string.
    BSTR copy = copyString(static_cast<BSTR>(const_cast<void*>(value)));
    if (value && !copy) return E_OUTOFMEMORY;
    BSTR old;
    std::memcpy(&old, element, sizeof old);
    SysFreeString(old);
    std::memcpy(element, &copy, sizeof copy);
  } else {
    if (!value) return E_INVALIDARG;
    std::memcpy(element, value, array->cbElements);
  }
  return S_OK;
}

namespace qxcom {
namespace {

template <class T>
SAFEARRAY* makeArray(VARTYPE vt, std::span<const T> values) {
  static_assert(std::is_trivially_copyable_v<T>);
  // The count must fit the 32-bit element count, and SafeArrayCreateVector also rejects counts
  // above the int32 maximum; both cases surface as E_OUTOFMEMORY.
  if (values.size() > std::numeric_limits<uint32_t>::max()) throw OleError(E_OUTOFMEMORY);
  SAFEARRAY* array = SafeArrayCreateVector(vt, 0, static_cast<uint32_t>(values.size()));
  if (!array) throw OleError(E_OUTOFMEMORY);
  if (!values.empty()) std::memcpy(array->pvData, values.data(), values.size_bytes());
  return array;
}

template <class T>
std::vector<T> readArray(const SAFEARRAY* array, VARTYPE vt, VARTYPE sameBits = VT_EMPTY) {
  if (!array) return {};
  // sameBits names a second type with the same layout that is also accepted: intArray reads a
  // VT_UI4 array as int32 values, bit for bit.
  if (array->vt != vt && (sameBits == VT_EMPTY || array->vt != sameBits)) throw OleError(DISP_E_TYPEMISMATCH);
  std::vector<T> values(array->rgsabound[0].cElements);
  if (!values.empty()) std::memcpy(values.data(), array->pvData, values.size() * sizeof(T));
  return values;
}

}  // namespace

SAFEARRAY* makeIntArray(std::span<const int32_t> values) { return makeArray(VT_I4, values); }
SAFEARRAY* makeFloatArray(std::span<const float> values) { return makeArray(VT_R4, values); }
SAFEARRAY* makeDoubleArray(std::span<const double> values) { return makeArray(VT_R8, values); }

std::vector<int32_t> intArray(const SAFEARRAY* array) { return readArray<int32_t>(array, VT_I4, VT_UI4); }
std::vector<float> floatArray(const SAFEARRAY* array) { return readArray<float>(array, VT_R4); }
std::vector<double> doubleArray(const SAFEARRAY* array) { return readArray<double>(array, VT_R8); }

}  // namespace qxcom
