// The indicator store's reader over the family of per-stock tables that the
// quote store also uses: the catalogue records lie in table "IndexInfo",
// each value in the table of its stock ("%08u" of the stock id, day-key
// order), beside that stock's day records. A read creates no table: a stock
// without one has no values.
#pragma once

#include "quote/vantix/io/IndexStoreBase.h"
#include "quote/vantix/util/dbptrhost.h"

namespace VKN::Vantix::IO {

// The table of the catalogue records.
inline constexpr const char* kIndexInfoTable = "IndexInfo";

class MultiTableIndexReader : public virtual IndexReaderBase,
                              public virtual Util::DBMapPtrHost,
                              public virtual IUnknownImpl<MultiTableIndexReader> {
 public:
  // Values of one byte or less are passed over.
  std::int32_t readByDates(std::uint32_t stockId, std::uint32_t indexId, const std::uint32_t* dates,
                           std::uint32_t dates_len, ByteVector& out) override;
  // One lookup per stock in that stock's table; a value of exactly the tag
  // byte is passed on.
  std::int32_t readByStocks(std::uint32_t date, std::uint32_t indexId, const std::uint32_t* stockids,
                            std::uint32_t stockids_len, ByteVector& out) override;

 protected:
  VKN::Util::Handle<VKNChunk::CVKNClientDB> catalogueTable() const override;
  const char* sourcePath() const override;
};

}  // namespace VKN::Vantix::IO
