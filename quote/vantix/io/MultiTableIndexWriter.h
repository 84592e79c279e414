// The indicator store's writer over the family of per-stock tables (see
// MultiTableIndexReader). Values go in transactions of the environment of at
// most kValuesPerTransaction values; remove runs one, so a failure leaves
// nothing of it behind. The bracket of IQuoteWriterBase does nothing here.
// Raw pairs (putAll, put) are no longer taken.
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

  // Both write in (stock, date, indicator) order, one cursor per stock,
  // every table opened before the first transaction begins. putValues finds
  // every key in the cache before it writes anything.
  std::int32_t putValues(const std::vector<IndexKey>& index_keys, const IndexValueMap& cache) override;
  std::int32_t remove(const IndexKey* keys, std::uint32_t count) override;
  std::int32_t putSortedValues(const std::vector<IndexValueRef>& values) override;

 protected:
  VKN::Util::Handle<VKNChunk::CVKNClientDB> catalogueTable() const override;
  const char* sourcePath() const override;
};

}  // namespace VKN::Vantix::IO
