// The quote cache's writer of the quote store: the stock list and the
// trade-date list of the named table, the day records of the quote tables
// and the fast cache.
#pragma once

#include "quote/vantix/io/MultiTableQuoteWriterBase.h"
#include "quote/vantix/util/BaseInterface.h"

namespace VKN::Vantix::IO {

class MultiTableQuoteWriter : public virtual IQuoteWriter,
                              public virtual MultiTableQuoteWriterBase,
                              public virtual IUnknownImpl<MultiTableQuoteWriter> {
 public:
  MultiTableQuoteWriter() = default;

  std::int32_t writeStockList(const StockEntry* entries, std::uint32_t n) override;
  std::int32_t writeStockList(const std::uint8_t* data, std::uint32_t input_len) override;
  std::int32_t writeTradeDates(const std::int32_t* dates, std::uint32_t n) override;
  std::int32_t writeTradeDates(const std::uint8_t* data, std::uint32_t input_len) override;
  // Every stock's records go through one cursor in one transaction of the
  // stock's table; all are committed at the end. On a failure every
  // transaction of the call is aborted: nothing of the call is stored and
  // no lock stays behind.
  std::int32_t writeQuotes(const DayQuote* records, std::uint32_t n) override;
  std::int32_t writeFastCache(std::uint32_t slot, const DayQuote* records, std::uint32_t n,
                              const std::string& prefix) override;
  std::int32_t writeDateSlots(const std::vector<DateSlot>& slots, const std::string& key) override;

 private:
  void putNamedValue(const char* key, const std::uint8_t* data, std::size_t length);
  void putFastCacheValue(const std::string& key, const std::uint8_t* data, std::size_t length);
};

// The stored stock list of `entries` (format 2).
ByteVector encodeStockList(const StockEntry* entries, std::uint32_t n);

}  // namespace VKN::Vantix::IO
