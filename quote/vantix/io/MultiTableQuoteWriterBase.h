// The base writer of the multi-table quote store: whole values in the named
// table (the empty name) of the database map. The multi-table writers run a
// transaction of their own per call, so beginTransaction and
// commitTransaction do nothing here.
//
// Only a base: a complete writer adds its own interface and IUnknownImpl.
#pragma once

#include "quote/vantix/io/QuoteInterfaces.h"
#include "quote/vantix/util/dbptrhost.h"

namespace VKN::Vantix::IO {

class MultiTableQuoteWriterBase : public virtual IQuoteWriterBase, public virtual Util::DBMapPtrHost {
 public:
  // All pairs through one cursor in one transaction of the named table's
  // handle. A failure part-way keeps (commits) the pairs written before it.
  std::int32_t putAll(const std::vector<ByteVector>& keys, const std::vector<ByteVector>& values) override;
  std::int32_t put(const ByteVector& key, const ByteVector& value) override;
  std::int32_t beginTransaction(std::uint32_t flags) override;
  std::int32_t commitTransaction(std::uint32_t flags) override;

 protected:
  MultiTableQuoteWriterBase() = default;
};

}  // namespace VKN::Vantix::IO
