// The indicator store's writer over the family of per-stock tables (see
// MultiTableIndexReader). putValues and remove run one transaction of the
// environment each, so a failure leaves nothing of the call behind; the
// bracket of IQuoteWriterBase does nothing here. Raw pairs (putAll, put)
// are no longer taken.
#pragma once

#include "quote/vantix/io/IndexStoreBase.h"
#include "quote/vantix/io/MultiTableQuoteWriterBase.h"

namespace VKN::Vantix::IO {

class MultiTableIndexWriter : public virtual IndexWriterBase,
                              public virtual MultiTableQuoteWriterBase,
                              public virtual IUnknownImpl<MultiTableIndexWriter> {
 public:
  // Throw CVKNException "不再支持" without touching the database.
  std::int32_t putAll(const std::vector<ByteVector>& keys, const std::vector<ByteVector>& values) override;
  std::int32_t put(const ByteVector& key, const ByteVector& value) override;

  // Writes in (stock, date, indicator) order, one cursor per stock, every
  // table opened before the transaction begins.
  std::int32_t putValues(const std::vector<IndexKey>& index_keys, const IndexValueMap& cache) override;
  std::int32_t remove(const IndexKey* keys, std::uint32_t count) override;

 protected:
  VKN::Util::Handle<VKNChunk::CVKNClientDB> catalogueTable() const override;
  const char* sourcePath() const override;
};

}  // namespace VKN::Vantix::IO
