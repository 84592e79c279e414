// The indicator store's writer over one database (held through DBPtrHost).
// Its writes run under the transaction the database handle has open
// (beginTransaction/commitTransaction of DefaultQuoteWriterBase), or in
// one of their own; a failure part-way keeps what was written before it.
// Values are committed every kValuesPerTransaction (the caller's bracket is
// then committed and begun again).
#pragma once

#include "quote/vantix/io/DefaultQuoteWriterBase.h"
#include "quote/vantix/io/IndexStoreBase.h"

namespace VKN::Vantix::IO {

class DefaultIndexWriter : public virtual IndexWriterBase,
                           public virtual DefaultQuoteWriterBase,
                           public virtual IUnknownImpl<DefaultIndexWriter> {
 public:
  // All values through one cursor in the order given; an empty value is
  // passed over.
  std::int32_t putValues(const std::vector<IndexKey>& index_keys, const IndexValueMap& cache) override;
  std::int32_t remove(const IndexKey* keys, std::uint32_t count) override;
  std::int32_t putSortedValues(const std::vector<IndexValueRef>& values) override;

 protected:
  VKN::Util::Handle<VKNChunk::CVKNClientDB> catalogueTable() const override { return getClientDB(); }
  const char* sourcePath() const override;

 private:
  std::int32_t writeValues(std::size_t count, const std::function<IndexValueRef(std::size_t)>& valueAt);
};

}  // namespace VKN::Vantix::IO
