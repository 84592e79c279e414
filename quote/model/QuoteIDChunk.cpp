/*
 * Packs the records of both numbering tables as a 6-byte value, an int16 index followed by an
 * int32 value. It instantiates that code for both record types so the header's declarations link.
 */
#include "quote/model/QuoteIDChunkEnum.h"
#include "quote/pub/RecordBytes.h"

namespace VKN::VKNChunk {

static_assert(2 + 4 == ChunkDataType::CQuoteID::kPackedSize);
static_assert(2 + 4 == ChunkDataType::CQuoteDate::kPackedSize);

template <class Record>
void CIndexedValueChunk<Record>::serialize(const Record& record, ByteArray& value) {
  value.assign(Record::kPackedSize, 0);
  detail::ByteWriter out(value.data());
  out.putInt16(record.index);
  out.putInt32(record.value);
}

template <class Record>
void CIndexedValueChunk<Record>::deserialize(const std::uint8_t* data, std::size_t size, Record& record) {
  // Requires the exact length, so a shorter or longer value raises before anything is read.
  if (size != Record::kPackedSize) {
    VKN_THROW(Util::CVKNException, "index record is damaged: %zu bytes instead of %zu", size, Record::kPackedSize);
  }
  detail::ByteReader<Util::CVKNException> in(data, size, "index record");
  record.index = in.getInt16();
  record.value = in.getInt32();
}

template struct CIndexedValueChunk<ChunkDataType::CQuoteID>;
template struct CIndexedValueChunk<ChunkDataType::CQuoteDate>;

}  // namespace VKN::VKNChunk
