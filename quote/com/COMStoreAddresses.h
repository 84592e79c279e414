// How the stock data library's caches and records cross the automation
// interfaces: as opaque addresses. A quote cache travels as the address of
// its IQuoteCache, an indicator cache as that of its IIndexCache, a record
// as the address of its first byte. Every object of the module converts
// with these functions only, so an address one object hands out is what
// another one expects back.
#pragma once

#include "quote/vantix/io/IndexCacheInterface.h"
#include "quote/vantix/io/QuoteCacheInterface.h"
#include "qx2base/interfaces/VKNCOMInterface_TLB.h"

namespace VKN::COM {

// The counted reference an object keeps to the quote cache it reads.
using QuoteStore = Vantix::Util::InterfaceHandle<Vantix::IO::IQuoteCache>;

inline QxQuoteCache* automationAddress(Vantix::IO::IQuoteCache* cache) {
  return reinterpret_cast<QxQuoteCache*>(cache);
}
inline Vantix::IO::IQuoteCache* quoteCacheAt(QxQuoteCache* address) {
  return reinterpret_cast<Vantix::IO::IQuoteCache*>(address);
}

inline QxIndexCache* automationAddress(Vantix::IO::IIndexCache* cache) {
  return reinterpret_cast<QxIndexCache*>(cache);
}
inline Vantix::IO::IIndexCache* indexCacheAt(QxIndexCache* address) {
  return reinterpret_cast<Vantix::IO::IIndexCache*>(address);
}

// The calculation engine's fourth property (its extra quote cache).
inline QxEngineObject* engineObjectAddress(Vantix::IO::IQuoteCache* cache) {
  return reinterpret_cast<QxEngineObject*>(cache);
}
inline Vantix::IO::IQuoteCache* engineObjectAt(QxEngineObject* address) {
  return reinterpret_cast<Vantix::IO::IQuoteCache*>(address);
}

// Day, ex-rights and share-capital records alike.
template <class Record>
const QxQuoteRecord* recordAddress(const Record* record) {
  return reinterpret_cast<const QxQuoteRecord*>(record);
}

}  // namespace VKN::COM
