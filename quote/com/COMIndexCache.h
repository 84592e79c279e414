// The indicator cache object: plug-ins read and write indicator values by
// pack name, stock and date (or quarter) through one indicator cache of the
// stock data library. The object either opens the default cache on first
// use or works on a cache handed in (Set_Cache), typically one made by the
// cache factory and shared with the indicator calculation.
//
// Value blocks and arrays handed out belong to the indicator cache and stay
// valid until the next operation on it. Pack names are matched without
// regard to letter case; a name that is not registered is no error: it
// reads as null, 0 or -1.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "quote/com/QX50Object.h"
#include "quote/vantix/io/IndexCacheInterface.h"
#include "qx2base/interfaces/VKNCOMInterface_TLB.h"

namespace VKN::COM {

class CInternalQX50Plugin3;

class CIndexCache final : public CQX50Object<CIndexCache, Iqx2IndexCache, IID_Iqx2IndexCache> {
 public:
  using CacheHandle = Vantix::Util::InterfaceHandle<Vantix::IO::IIndexCache>;

  CIndexCache() = default;
  // Values still waiting in the held cache are written before the object
  // lets go of it when the cache writes back (flushPendingValues).
  ~CIndexCache() override;

  // Every operation that needs a cache opens the default one when none is
  // held; Get_Cache, Set_Cache, the key look-ups and Clear do not.
  HRESULT GetValues(int32_t StockID, int32_t Date, BSTR PackName, int32_t* Length, const void** Values) override;
  HRESULT GetValueArray(int32_t StockID, BSTR PackName, int32_t* Count, const int32_t** Dates,
                        const void* const** Values) override;
  HRESULT GetValueArray2(int32_t Date, BSTR PackName, int32_t* Count, const int32_t** StockIDs,
                         const void* const** Values) override;
  HRESULT Get_Cache(QxIndexCache** Result) override;
  // A null cache releases the one held.
  HRESULT Set_Cache(QxIndexCache* Cache) override;
  HRESULT Get_QuoteSource(QxQuoteCache** Result) override;
  HRESULT Set_QuoteSource(QxQuoteCache* Source) override;
  // The write-back flag: 1 when pending values are written before a trim.
  int32_t Get_TrimFlag() override;
  int32_t Set_TrimFlag(int32_t Value) override;
  // Position of a date or stock id in the array returned last, or -1.
  int32_t GetDateValue(int32_t Key) override;
  int32_t GetDateValue2(int32_t Key) override;
  intptr_t GetValue(int32_t StockID, int32_t Date, BSTR PackName, int32_t* Size) override;
  int32_t Get_ItemLimit() override;
  int32_t Set_ItemLimit(int32_t Limit) override;
  intptr_t FindPackEntry(int32_t StockID, BSTR PackName) override;
  void Clear() override;
  int32_t HasPack(BSTR PackName) override;
  // The value of (stock, date, pack id); on a miss `Flag` consecutive trade
  // dates are read ahead from the store (0: memory only).
  intptr_t Get_PackInfo(int32_t StockID, int32_t Date, int32_t PackNo, int32_t Flag, int32_t* Size) override;
  // The value of a quarterly pack; null for a quarter outside 1992..2050 or
  // 1..4 and for a pack id that is not registered.
  intptr_t Get_PackInfo2(int32_t StockID, int32_t Quarter, int32_t PackNo, int32_t Unused, int32_t* Size) override;
  intptr_t Get_PackPath(int32_t StockID, const char* PackName) override;
  int32_t IndexOfPack(const char* PackName) override;
  int32_t RegisterPackName(const char* PackName) override;
  void GetValues5(int32_t StockID, int32_t Date, int32_t PackNo, const void* Value, int32_t Length) override;

 private:
  // The held cache, the default one opened when none is.
  Vantix::IO::IIndexCache& opened();
  // The id of a registered pack, or -1 (an empty name is never registered).
  std::int32_t packIdOf(const std::string& name);
  std::int32_t packIdOf(BSTR name);
  const std::uint8_t* valueOf(std::int32_t stock, std::int32_t date, std::int32_t packId, std::uint32_t readAhead,
                              std::int32_t* length);
  const Vantix::IO::IndexDescriptor* progressOf(std::int32_t stock, std::int32_t packId);
  void rebuildKeyTable(const std::int32_t* keys, std::uint32_t count);
  // The values of a pack for one key (a stock: by date; a date: by stock)
  // with the keys of the other kind, which the key table then indexes.
  using ValuesReader = const std::uint8_t* const* (Vantix::IO::IIndexCache::*)(std::uint32_t, std::uint32_t,
                                                                               std::uint32_t*, const std::int32_t**);
  HRESULT valueArray(ValuesReader read, std::int32_t key, BSTR PackName, int32_t* Count, const int32_t** Keys,
                     const void* const** Values);

  CacheHandle cache_;
  std::unordered_map<std::int32_t, std::int32_t> keyTable_;
};

// What a holder does as it lets go of a cache: writes the cache's pending
// values (and with them their progress records) when the cache writes back
// and has any and a place to write them. A cache whose holder turned
// write-back off keeps what it computes out of the store. A failure is
// reported on standard output and swallowed (for objects on their way out).
void flushPendingValues(Vantix::IO::IIndexCache& cache) noexcept;

// The factory's maker.
IUnknown* makeIndexCache(const CInternalQX50Plugin3& plugin);

}  // namespace VKN::COM
