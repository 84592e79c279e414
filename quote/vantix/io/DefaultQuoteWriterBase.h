// The base writer over one database (held through DBPtrHost): key/value
// writes under the transaction the database handle has open (or none), and
// the transaction bracket itself. The common base of the single-database
// writers; only a base, since it implements no reference counting.
#pragma once

#include "quote/vantix/io/QuoteInterfaces.h"
#include "quote/vantix/util/dbptrhost.h"

namespace VKN::Vantix::IO {

class DefaultQuoteWriterBase : public virtual IQuoteWriterBase, public virtual Util::DBPtrHost {
 public:
  // Writes every pair through one cursor. A failure part-way leaves the
  // pairs before it written (inside the caller's transaction, if any).
  std::int32_t putAll(const std::vector<ByteVector>& keys, const std::vector<ByteVector>& values) override;
  std::int32_t put(const ByteVector& key, const ByteVector& value) override;
  // Aborts a transaction still open on the database handle, then begins one.
  // A bracket that need not wait for the disk passes DbFlags::kTxnNoSync to
  // both operations.
  std::int32_t beginTransaction(std::uint32_t flags) override;
  // Commits the open transaction; 0 when none is open.
  std::int32_t commitTransaction(std::uint32_t flags) override;

 protected:
  DefaultQuoteWriterBase() = default;
};

}  // namespace VKN::Vantix::IO
