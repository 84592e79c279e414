// The base reader of the multi-table quote store: over a database map whose
// tables are the named table (the empty name, whole values under any key)
// and one quote table per stock ("%08u" of the id, day-key order) holding
// a 50-byte day value (DayQuote bytes 8..57, tag first) per day key. A read
// opens the tables the file holds and creates none: a stock without a table
// reads as one without records, a missing named table as one without values.
//
// Only a base: a complete reader adds its own interface and IUnknownImpl.
#pragma once

#include "quote/vantix/io/QuoteInterfaces.h"
#include "quote/vantix/util/dbptrhost.h"

namespace VKN::Vantix::IO {

// Length of a stored day value, and of an output record of the filtered
// read forms (u32 stock id, u32 date, day value): one DayQuote.
inline constexpr std::uint32_t kDayValueSize = DayQuote::kSize - 8;
inline constexpr std::uint32_t kDayRecordHeaderSize = 8;

class MultiTableQuoteReaderBase : public virtual IQuoteReaderBase, public virtual Util::DBMapPtrHost {
 public:
  std::int32_t readByTradeDates(std::uint32_t stockId, const std::int32_t* tradedates, std::int32_t tradedates_len,
                                ICallBackHandler* callback) override;
  std::int32_t readByTradeDates(std::uint32_t stockId, const std::int32_t* tradedates, std::int32_t tradedates_len,
                                std::uint8_t* buffer, std::uint32_t bufferLength) override;
  std::int32_t readByTradeDates(std::uint32_t stockId, const std::int32_t* tradedates, std::int32_t tradedates_len,
                                ByteVector& out) override;
  std::int32_t readByTradeDates(std::uint32_t stockId, const std::int32_t* tradedates, std::int32_t tradedates_len,
                                std::ostream& out) override;
  std::int32_t readByStockIds(std::uint32_t tradeDate, const std::int32_t* stockids, std::int32_t stockids_len,
                              ICallBackHandler* callback) override;
  std::int32_t readByStockIds(std::uint32_t tradeDate, const std::int32_t* stockids, std::int32_t stockids_len,
                              std::uint8_t* buffer, std::uint32_t bufferLength) override;
  std::int32_t readByStockIds(std::uint32_t tradeDate, const std::int32_t* stockids, std::int32_t stockids_len,
                              ByteVector& out) override;
  std::int32_t readByStockIds(std::uint32_t tradeDate, const std::int32_t* stockids, std::int32_t stockids_len,
                              std::ostream& out) override;
  std::int32_t read(const ByteVector& key, ByteVector& out) override;

 protected:
  MultiTableQuoteReaderBase() = default;
};

}  // namespace VKN::Vantix::IO
