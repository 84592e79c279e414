/*
 * Exposes a Vantix IO index cache as the Iqx2IndexCache automation object. Pack names resolve to
 * pack ids, values are read by stock, date or quarter and pack id, and values are written back
 * through put_Value. opened() creates a default cache lazily the first time a call needs one.
 * Set_Cache and Set_QuoteSource can swap or share the cache, and pending write-back values are
 * flushed before a cache is replaced and on destruction. The array readers also rebuild keyTable_,
 * and GetDateValue then uses it to turn a key into its position in the last array read.
 */
#include "quote/com/COMIndexCache.h"

#include <algorithm>
#include <string>

#include "quote/com/COMStoreAddresses.h"
#include "quote/db/AutomationConvert.h"
#include "quote/vantix/io/DefaultIndexCache.h"

namespace VKN::COM {

namespace {

using Vantix::IO::DefaultIndexCache;
using Vantix::IO::IIndexCache;
using Vantix::IO::IndexDescriptor;
using Vantix::IO::IndexInfo;

constexpr const char* kSourceName = "COMIndexCache";

// Negative counts clamp to 0, so the unsigned cast never wraps. For example, -3 gives 0 and 5
// gives 5.
std::uint32_t readAheadOf(std::int32_t count) { return static_cast<std::uint32_t>(std::max(count, 0)); }

}  // namespace

// Flushes only when write-back is on, some keys are pending and the cache has an index writer. Any
// exception is reported and swallowed, which lets the destructor and Set_Cache call this.
void flushPendingValues(IIndexCache& cache) noexcept {
  try {
    if (!cache.get_WriteBack()) return;
    std::uint32_t pending = 0;
    cache.get_PendingKeys(&pending);
    if (pending > 0 && cache.get_IndexWriter()) cache.flush();
  } catch (...) {
    reportCurrentException(QX_COM_HERE(kSourceName));
  }
}

// Flushes only a cache that was opened; it never creates one.
CIndexCache::~CIndexCache() {
  if (cache_) flushPendingValues(*cache_);
}

// Every reader goes through here, so the first call on a fresh object creates a default cache with
// empty arguments. Clear, Get_Cache and the destructor use cache_ directly, so they never create
// one.
IIndexCache& CIndexCache::opened() {
  if (!cache_) cache_ = DefaultIndexCache::create("", "", "", "");
  return *cache_;
}

// The cache is opened even for an empty name. An empty or unknown name answers -1, the id that
// every reader below turns into "no value".
std::int32_t CIndexCache::packIdOf(const std::string& name) {
  IIndexCache& cache = opened();
  if (name.empty()) return -1;
  const IndexInfo* pack = cache.get_IndexInfo(name);
  return pack ? pack->id : -1;
}

std::int32_t CIndexCache::packIdOf(BSTR name) { return packIdOf(Util::bstrToString(name)); }

const std::uint8_t* CIndexCache::valueOf(std::int32_t stock, std::int32_t date, std::int32_t packId,
                                         std::uint32_t readAhead, std::int32_t* length) {
  IIndexCache& cache = opened();
  std::uint32_t size = 0;
  // A negative pack id skips the cache and yields null. readAhead is passed to get_Value:
  // GetValues and GetValue pass 1, and Get_PackInfo passes the clamped flag.
  const std::uint8_t* value = packId < 0
                                  ? nullptr
                                  : cache.get_Value(static_cast<std::uint32_t>(stock), static_cast<std::uint32_t>(date),
                                                    static_cast<std::uint32_t>(packId), &size, 0, readAhead);
  // The length is 0 whenever the value is null, whatever size the cache reported.
  if (length) *length = value ? static_cast<std::int32_t>(size) : 0;
  return value;
}

const IndexDescriptor* CIndexCache::progressOf(std::int32_t stock, std::int32_t packId) {
  IIndexCache& cache = opened();
  if (packId < 0) return nullptr;
  return cache.get_Latest(static_cast<std::uint32_t>(stock), static_cast<std::uint32_t>(packId));
}

// Maps each key to its position in the last array; a repeated key keeps its last position. For
// example, keys 7, 9, 7 give {7→2, 9→1}. A null keys pointer is read only when count is nonzero.
void CIndexCache::rebuildKeyTable(const std::int32_t* keys, std::uint32_t count) {
  keyTable_.clear();
  for (std::uint32_t i = 0; i < count; ++i) keyTable_[keys[i]] = static_cast<std::int32_t>(i);
}

HRESULT CIndexCache::GetValues(int32_t StockID, int32_t Date, BSTR PackName, int32_t* Length, const void** Values) {
  if (!Length || !Values) return E_POINTER;
  // The outputs are reset before the lookup, so they read null and 0 if it throws.
  return guardedCall(QX_COM_HERE(kSourceName), [&] {
    *Values = nullptr;
    *Length = 0;
    *Values = valueOf(StockID, Date, packIdOf(PackName), 1, Length);
  });
}

HRESULT CIndexCache::GetValueArray(int32_t StockID, BSTR PackName, int32_t* Count, const int32_t** Dates,
                                   const void* const** Values) {
  return valueArray(&IIndexCache::get_ValuesOfStock, StockID, PackName, Count, Dates, Values);
}

HRESULT CIndexCache::GetValueArray2(int32_t Date, BSTR PackName, int32_t* Count, const int32_t** StockIDs,
                                    const void* const** Values) {
  return valueArray(&IIndexCache::get_ValuesOfDate, Date, PackName, Count, StockIDs, Values);
}

// `read` points to get_ValuesOfStock or get_ValuesOfDate, so one body serves both: `key` is a
// stock for the first and a date for the second. Only Count and Values are required, and Keys may
// be null.
HRESULT CIndexCache::valueArray(ValuesReader read, std::int32_t key, BSTR PackName, int32_t* Count,
                                const int32_t** Keys, const void* const** Values) {
  if (!Count || !Values) return E_POINTER;
  return guardedCall(QX_COM_HERE(kSourceName), [&] {
    *Count = 0;
    *Values = nullptr;
    const std::int32_t packId = packIdOf(PackName);
    // An unknown pack leaves Count 0 and Values null, and keyTable_ still holds the previous
    // array's keys.
    if (packId < 0) return;
    std::uint32_t count = 0;
    const std::int32_t* keys = nullptr;
    const std::uint8_t* const* values =
        (opened().*read)(static_cast<std::uint32_t>(key), static_cast<std::uint32_t>(packId), &count, &keys);
    rebuildKeyTable(keys, count);
    *Count = static_cast<std::int32_t>(count);
    *Values = reinterpret_cast<const void* const*>(values);
    if (Keys) *Keys = keys;
  });
}

// Passes the current cache, null if none is open yet, to automationAddress; it does not open one.
HRESULT CIndexCache::Get_Cache(QxIndexCache** Result) {
  if (!Result) return E_POINTER;
  *Result = automationAddress(cache_.get());
  return S_OK;
}

HRESULT CIndexCache::Set_Cache(QxIndexCache* Cache) {
  return guardedCall(QX_COM_HERE(kSourceName), [&] {
    IIndexCache* replacement = indexCacheAt(Cache);
    // Setting the same cache again does nothing, so it never flushes itself. Otherwise the old
    // cache's pending values are flushed before it is dropped.
    if (replacement == cache_.get()) return;
    if (cache_) flushPendingValues(*cache_);
    cache_ = replacement;
  });
}

HRESULT CIndexCache::Get_QuoteSource(QxQuoteCache** Result) {
  if (!Result) return E_POINTER;
  return guardedCall(QX_COM_HERE(kSourceName), [&] { *Result = automationAddress(opened().get_QuoteCache().get()); });
}

HRESULT CIndexCache::Set_QuoteSource(QxQuoteCache* Source) {
  return guardedCall(QX_COM_HERE(kSourceName), [&] {
    // A cache opened here takes the source at once: the default quote cache
    // it would otherwise load first (stocks, ex-rights and capital) would
    // never be used.
    if (cache_)
      cache_->set_QuoteCache(quoteCacheAt(Source));
    else
      cache_ = DefaultIndexCache::create("", "", quoteCacheAt(Source));
  });
}

// The trim flag is the cache's write-back setting, the same one flushPendingValues checks.
int32_t CIndexCache::Get_TrimFlag() {
  return guardedValue(QX_COM_HERE(kSourceName), [&] { return opened().get_WriteBack(); });
}

int32_t CIndexCache::Set_TrimFlag(int32_t Value) {
  return guardedValue(QX_COM_HERE(kSourceName), [&] { return opened().set_WriteBack(Value); });
}

// Looks up keyTable_ from the last GetValueArray or GetValueArray2; -1 means the key was not in
// that array. GetDateValue2 is the same lookup, so after GetValueArray2 it maps stock ids.
int32_t CIndexCache::GetDateValue(int32_t Key) {
  const auto found = keyTable_.find(Key);
  return found == keyTable_.end() ? -1 : found->second;
}

int32_t CIndexCache::GetDateValue2(int32_t Key) { return GetDateValue(Key); }

intptr_t CIndexCache::GetValue(int32_t StockID, int32_t Date, BSTR PackName, int32_t* Size) {
  // Size is zeroed first, so it stays 0 if the body throws. The value's address is returned as an
  // integer.
  if (Size) *Size = 0;
  return guardedValue(QX_COM_HERE(kSourceName),
                      [&] { return reinterpret_cast<intptr_t>(valueOf(StockID, Date, packIdOf(PackName), 1, Size)); });
}

int32_t CIndexCache::Get_ItemLimit() {
  return guardedValue(QX_COM_HERE(kSourceName), [&] { return static_cast<int32_t>(opened().get_Capacity()); });
}

int32_t CIndexCache::Set_ItemLimit(int32_t Limit) {
  return guardedValue(QX_COM_HERE(kSourceName),
                      [&] { return static_cast<int32_t>(opened().set_Capacity(static_cast<std::uint32_t>(Limit))); });
}

intptr_t CIndexCache::FindPackEntry(int32_t StockID, BSTR PackName) {
  return guardedValue(QX_COM_HERE(kSourceName),
                      [&] { return reinterpret_cast<intptr_t>(progressOf(StockID, packIdOf(PackName))); });
}

// Uses cache_ directly, so no cache is created just to clear it.
void CIndexCache::Clear() {
  guardedValue(QX_COM_HERE(kSourceName), [&] {
    if (cache_) cache_->clear();
  });
}

int32_t CIndexCache::HasPack(BSTR PackName) {
  return guardedValue(QX_COM_HERE(kSourceName), [&] { return packIdOf(PackName); });
}

// PackNo is used as a pack id directly, with no name lookup, and Flag becomes the read-ahead
// through readAheadOf.
intptr_t CIndexCache::Get_PackInfo(int32_t StockID, int32_t Date, int32_t PackNo, int32_t Flag, int32_t* Size) {
  if (Size) *Size = 0;
  return guardedValue(QX_COM_HERE(kSourceName), [&] {
    return reinterpret_cast<intptr_t>(valueOf(StockID, Date, PackNo, readAheadOf(Flag), Size));
  });
}

intptr_t CIndexCache::Get_PackInfo2(int32_t StockID, int32_t Quarter, int32_t PackNo, int32_t /*Unused*/,
                                    int32_t* Size) {
  if (Size) *Size = 0;
  return guardedValue(QX_COM_HERE(kSourceName), [&]() -> intptr_t {
    IIndexCache& cache = opened();
    // The cache's argument errors (no length, a pack id it does not know)
    // read as "no value".
    if (!Size || !cache.get_IndexInfoById(PackNo)) return 0;
    std::uint32_t size = 0;
    const std::uint8_t* value =
        cache.get_QuarterValue(static_cast<std::uint32_t>(StockID), static_cast<std::uint32_t>(Quarter),
                               static_cast<std::uint32_t>(PackNo), &size);
    *Size = value ? static_cast<std::int32_t>(size) : 0;
    return reinterpret_cast<intptr_t>(value);
  });
}

// A null name is treated as empty, so it answers null through packIdOf's -1.
intptr_t CIndexCache::Get_PackPath(int32_t StockID, const char* PackName) {
  return guardedValue(QX_COM_HERE(kSourceName), [&] {
    return reinterpret_cast<intptr_t>(progressOf(StockID, packIdOf(PackName ? PackName : "")));
  });
}

// A null name answers -1 the same way.
int32_t CIndexCache::IndexOfPack(const char* PackName) {
  return guardedValue(QX_COM_HERE(kSourceName), [&] { return packIdOf(PackName ? PackName : ""); });
}

int32_t CIndexCache::RegisterPackName(const char* PackName) {
  return guardedValue(QX_COM_HERE(kSourceName), [&] {
    // The entry goes in with id -1; the answer is the id of the entry that add_IndexInfo returns.
    const IndexInfo entry{-1, PackName ? PackName : ""};
    return opened().add_IndexInfo(&entry)->id;
  });
}

void CIndexCache::GetValues5(int32_t StockID, int32_t Date, int32_t PackNo, const void* Value, int32_t Length) {
  guardedValue(QX_COM_HERE(kSourceName), [&] {
    // A negative length is refused before the unsigned cast could turn it into a huge size; -1
    // would become 4294967295.
    if (Length < 0) VKN_THROW(Util::CArgumentException, "input_len(%d) 不能为负数", Length);
    opened().put_Value(static_cast<std::uint32_t>(StockID), static_cast<std::uint32_t>(Date),
                       static_cast<std::uint32_t>(PackNo), static_cast<const std::uint8_t*>(Value),
                       static_cast<std::uint32_t>(Length));
  });
}

// The plug-in is ignored: unlike handOut, no host references are copied in, and the cache opens
// lazily on first use.
IUnknown* makeIndexCache(const CInternalQX50Plugin3& /*plugin*/) {
  qxcom::ComPtr<Iqx2IndexCache> held(new CIndexCache);
  return held.detach();
}

}  // namespace VKN::COM
