// The indicator store's reader over one database (held through DBPtrHost):
// the catalogue records and the values lie side by side in it.
#pragma once

#include "quote/vantix/io/IndexStoreBase.h"
#include "quote/vantix/util/dbptrhost.h"

namespace VKN::Vantix::IO {

class DefaultIndexReader : public virtual IndexReaderBase,
                           public virtual Util::DBPtrHost,
                           public virtual IUnknownImpl<DefaultIndexReader> {
 public:
  // Both read through one read-committed cursor and pass over values of
  // one byte or less.
  std::int32_t readByDates(std::uint32_t stockId, std::uint32_t indexId, const std::uint32_t* dates,
                           std::uint32_t dates_len, ByteVector& out) override;
  std::int32_t readByStocks(std::uint32_t date, std::uint32_t indexId, const std::uint32_t* stockids,
                            std::uint32_t stockids_len, ByteVector& out) override;

 protected:
  VKN::Util::Handle<VKNChunk::CVKNClientDB> catalogueTable() const override { return getClientDB(); }
  const char* sourcePath() const override;

 private:
  // Reads key i for every i and appends the tagged values as records with
  // head i.
  template <class KeyOf>
  std::int32_t readRecords(const std::uint32_t* heads, std::uint32_t count, KeyOf keyOf, ByteVector& out);
};

}  // namespace VKN::Vantix::IO
