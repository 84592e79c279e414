// The cache factory: makes the in-memory caches of the stock data library
// that the views hand to their enumerators and indicator objects (quote
// caches, indicator caches over the quote store's tables, and indicator
// caches over one shared database). Every cache made stays alive as long as
// the factory, so the addresses it hands out stay valid.
#pragma once

#include <vector>

#include "quote/com/QX50Object.h"
#include "quote/vantix/io/IndexCacheInterface.h"
#include "qx2base/interfaces/VKNCOMInterface_TLB.h"

namespace VKN::COM {

class CInternalQX50Plugin3;

class CCOMCacheFactory final : public CQX50Object<CCOMCacheFactory, Iqx2CacheFactory, IID_Iqx2CacheFactory> {
 public:
  // The default database identifier of an indicator cache over one database.
  static constexpr const char* kDefaultHashIndexDatabaseId = "vantix.bin::vantix::DB_HASH";

  CCOMCacheFactory() = default;
  // Writes what the indicator caches made here still hold pending, then
  // lets go of every cache.
  ~CCOMCacheFactory() override;

  // Null names select the defaults. Each answers null after reporting a
  // failure.
  QxQuoteCache* CreateQuoteCache(const char* ShareName, const char* Database) override;
  QxIndexCache* CreateIndexCache(const char* ShareName, const char* Database) override;
  // An indicator cache over the database shared under the name, with no
  // quote cache (reads by trade date need one set first; quarterly reads
  // do not).
  QxIndexCache* CreateSharedQuoteCache(const char* ShareName, const char* Database) override;

 private:
  std::vector<Vantix::IO::QuoteCacheHandle> quoteCaches_;
  std::vector<Vantix::Util::InterfaceHandle<Vantix::IO::IIndexCache>> indexCaches_;
};

// The factory's maker.
IUnknown* makeCacheFactory(const CInternalQX50Plugin3& plugin);

}  // namespace VKN::COM
