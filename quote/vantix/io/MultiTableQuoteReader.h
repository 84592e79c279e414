// The quote cache's reader of the quote store: the stock list and the
// trade-date list of the named table, the day records of the quote tables
// (through the base) and the fast cache.
#pragma once

#include "quote/vantix/io/MultiTableQuoteReaderBase.h"
#include "quote/vantix/util/BaseInterface.h"

namespace VKN::Vantix::IO {

class MultiTableQuoteReader : public virtual IQuoteReader,
                              public virtual MultiTableQuoteReaderBase,
                              public virtual IUnknownImpl<MultiTableQuoteReader> {
 public:
  MultiTableQuoteReader() = default;

  std::int32_t readStockList(ICallBackHandler* handler) override;
  std::int32_t readStockList(std::uint8_t* buffer, std::uint32_t bufferLength) override;
  std::int32_t readStockList(ByteVector& out) override;
  std::int32_t readStockList(std::ostream& out) override;
  std::int32_t readTradeDates(ICallBackHandler* handler) override;
  std::int32_t readTradeDates(std::uint8_t* buffer, std::uint32_t bufferLength) override;
  std::int32_t readTradeDates(ByteVector& out) override;
  std::int32_t readTradeDates(std::ostream& out) override;
  std::int32_t readFastCache(std::uint32_t slot, std::vector<DayQuote>& out, const std::string& prefix) override;
  std::int32_t readDateSlots(std::vector<DateSlot>& out, const std::string& key) override;
};

}  // namespace VKN::Vantix::IO
