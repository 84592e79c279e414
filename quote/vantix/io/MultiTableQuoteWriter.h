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
  // Every stock's records go through one cursor of its table, all inside
  // one transaction of the environment committed at the end: the call's
  // writes never wait for each other (transactions of their own per table,
  // all on the caller's thread, could wait forever for the lock on the
  // file's page allocation). On a failure the transaction is aborted:
  // nothing of the call is stored and no lock stays behind. The transaction
  // holds a lock on every page it changed; a call beyond the environment's
  // locks fails with a DBIOException that says so.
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
