// The store objects that cross the module's interfaces by address. The
// declarations shared with the plug-ins name them QxQuoteCache and
// QxIndexCache; inside the module they are the stock data library's
// IQuoteCache and IIndexCache. An address handed out is always the one of
// that interface, so converting back gives the same object.
#pragma once

#include "quote/include/vkn/vantix/io/IndexCacheInterface.h"
#include "quote/include/vkn/vantix/io/QuoteCacheInterface.h"
#include "qx2base/VKNCOMInterface_TLB.h"

namespace VKN::COM {

inline QxQuoteCache* toQx(Vantix::IO::IQuoteCache* cache) { return reinterpret_cast<QxQuoteCache*>(cache); }
inline QxIndexCache* toQx(Vantix::IO::IIndexCache* cache) { return reinterpret_cast<QxIndexCache*>(cache); }
inline Vantix::IO::IQuoteCache* fromQx(QxQuoteCache* cache) {
  return reinterpret_cast<Vantix::IO::IQuoteCache*>(cache);
}
inline Vantix::IO::IIndexCache* fromQx(QxIndexCache* cache) {
  return reinterpret_cast<Vantix::IO::IIndexCache*>(cache);
}

}  // namespace VKN::COM
