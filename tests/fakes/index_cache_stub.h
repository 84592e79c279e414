// An indicator cache that holds nothing: every slot answers "not
// implemented", zero or nothing. Fakes derive from it and answer the slots
// their tests read.
#pragma once

#include "qx2base/interfaces/VKNCOMInterface_TLB.h"

namespace qxtest {

// Derived is handed to RefCounted so that reference counting works on the fake's own type. A fake
// derives from IndexCacheStub<Fake> and overrides only the slots its test reads.
template <class Derived>
class IndexCacheStub : public qxcom::RefCounted<Derived, Iqx2IndexCache> {
 public:
  // Lists the single interface the stub answers to, Iqx2IndexCache under IID_Iqx2IndexCache, bound
  // to Derived.
  static constexpr qxcom::InterfaceEntry<Derived> interfaceTable[] = {
      qxcom::interfaceEntry<Derived, Iqx2IndexCache>(IID_Iqx2IndexCache)};

  // Every HRESULT slot fails with E_NOTIMPL and leaves its out-parameters unwritten, so a caller
  // that reads them without checking the result reads whatever it passed in.
  HRESULT GetValues(int32_t, int32_t, BSTR, int32_t*, const void**) override { return E_NOTIMPL; }
  HRESULT GetValueArray(int32_t, BSTR, int32_t*, const int32_t**, const void* const**) override { return E_NOTIMPL; }
  HRESULT GetValueArray2(int32_t, BSTR, int32_t*, const int32_t**, const void* const**) override { return E_NOTIMPL; }
  HRESULT Get_Cache(QxIndexCache**) override { return E_NOTIMPL; }
  HRESULT Set_Cache(QxIndexCache*) override { return E_NOTIMPL; }
  HRESULT Get_QuoteSource(QxQuoteCache**) override { return E_NOTIMPL; }
  HRESULT Set_QuoteSource(QxQuoteCache*) override { return E_NOTIMPL; }
  // The integer and pointer slots all answer 0, which callers see as a zero count, a missing entry
  // or a null pointer.
  int32_t Get_TrimFlag() override { return 0; }
  int32_t Set_TrimFlag(int32_t) override { return 0; }
  int32_t GetDateValue(int32_t) override { return 0; }
  int32_t GetDateValue2(int32_t) override { return 0; }
  intptr_t GetValue(int32_t, int32_t, BSTR, int32_t*) override { return 0; }
  int32_t Get_ItemLimit() override { return 0; }
  int32_t Set_ItemLimit(int32_t) override { return 0; }
  intptr_t FindPackEntry(int32_t, BSTR) override { return 0; }
  // Clear and GetValues5 do nothing, so whatever they are asked to change stays unchanged.
  void Clear() override {}
  int32_t HasPack(BSTR) override { return 0; }
  intptr_t Get_PackInfo(int32_t, int32_t, int32_t, int32_t, int32_t*) override { return 0; }
  intptr_t Get_PackInfo2(int32_t, int32_t, int32_t, int32_t, int32_t*) override { return 0; }
  intptr_t Get_PackPath(int32_t, const char*) override { return 0; }
  int32_t IndexOfPack(const char*) override { return 0; }
  int32_t RegisterPackName(const char*) override { return 0; }
  void GetValues5(int32_t, int32_t, int32_t, const void*, int32_t) override {}
};

}  // namespace qxtest
