// The interfaces of the quote store: the base reader and writer that every
// store of the library offers, and the quote reader and writer of the quote
// cache (stock list, trade dates, day records, fast cache).
//
// Readers offer each read in four forms that differ only in where the bytes
// go: a handler, a caller's buffer (a null buffer only reports what would be
// copied; a short one raises MemoryOverflowException), a byte vector and an
// output stream. Operation order is slot order.
#pragma once

#include <db_cxx.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "quote/vantix/io/DayQuote.h"
#include "quote/vantix/util/BaseInterface.h"

namespace VKN::Vantix::IO {

using ByteVector = std::vector<std::uint8_t>;

// Receives the records of a handler-form read; both items are valid only
// during the call. The result is ignored.
struct ICallBackHandler {
  virtual int onRecord(const Dbt* key, const Dbt* value) = 0;

 protected:
  ~ICallBackHandler() = default;
};

// One stock of the stored stock list.
struct StockEntry {
  std::int32_t id = 0;
  std::int32_t listingDate = 0;  // first trade date (yyyymmdd); 0 or less when unknown
  std::string name;              // texts are GBK bytes, stored as they are
  std::string code;              // for example "1A0001"
  std::string pinyin;            // pinyin initials of the name
  std::uint32_t kinds = 0;       // bit mask of the lists the stock belongs to
};

// Which trade date a fast-cache slot holds.
struct DateSlot {
  std::uint32_t slot = 0;
  std::uint32_t date = 0;
  friend bool operator==(const DateSlot&, const DateSlot&) = default;
};

struct IQuoteReaderBase : public virtual BaseInterface::IUnknown {
  // The day records of one stock on the given dates, in the order of the
  // dates; every date is looked up, absent ones are skipped. The handler
  // form hands every stored value on; the other forms write records of
  // (u32 stock id, u32 date, 50-byte day value), that is one stored
  // DayQuote each. All answer the number of records delivered.
  virtual std::int32_t readByTradeDates(std::uint32_t stockId, const std::int32_t* tradedates,
                                        std::int32_t tradedates_len, ICallBackHandler* callback) = 0;
  virtual std::int32_t readByTradeDates(std::uint32_t stockId, const std::int32_t* tradedates,
                                        std::int32_t tradedates_len, std::uint8_t* buffer,
                                        std::uint32_t bufferLength) = 0;
  virtual std::int32_t readByTradeDates(std::uint32_t stockId, const std::int32_t* tradedates,
                                        std::int32_t tradedates_len, ByteVector& out) = 0;
  virtual std::int32_t readByTradeDates(std::uint32_t stockId, const std::int32_t* tradedates,
                                        std::int32_t tradedates_len, std::ostream& out) = 0;
  // The day records of the given stocks on one date. Answers: the total
  // value length (handler), the number of records (buffer, vector), the
  // bytes written (stream).
  virtual std::int32_t readByStockIds(std::uint32_t tradeDate, const std::int32_t* stockids, std::int32_t stockids_len,
                                      ICallBackHandler* callback) = 0;
  virtual std::int32_t readByStockIds(std::uint32_t tradeDate, const std::int32_t* stockids, std::int32_t stockids_len,
                                      std::uint8_t* buffer, std::uint32_t bufferLength) = 0;
  virtual std::int32_t readByStockIds(std::uint32_t tradeDate, const std::int32_t* stockids, std::int32_t stockids_len,
                                      ByteVector& out) = 0;
  virtual std::int32_t readByStockIds(std::uint32_t tradeDate, const std::int32_t* stockids, std::int32_t stockids_len,
                                      std::ostream& out) = 0;
  // The value of `key` in `out`; its length, 0 (and `out` empty) when absent.
  virtual std::int32_t read(const ByteVector& key, ByteVector& out) = 0;

 protected:
  ~IQuoteReaderBase() = default;
};

struct IQuoteWriterBase : public virtual BaseInterface::IUnknown {
  // Writes key i -> value i for every i; the sum of the value lengths.
  virtual std::int32_t putAll(const std::vector<ByteVector>& keys, const std::vector<ByteVector>& values) = 0;
  // Writes one pair, replacing an earlier value; the value length.
  virtual std::int32_t put(const ByteVector& key, const ByteVector& value) = 0;
  virtual std::int32_t beginTransaction(std::uint32_t flags) = 0;
  virtual std::int32_t commitTransaction(std::uint32_t flags) = 0;

 protected:
  ~IQuoteWriterBase() = default;
};

struct IQuoteReader : public virtual IQuoteReaderBase {
  // The stored stock list / trade-date list; every form answers the stored
  // length, 0 when nothing is stored.
  virtual std::int32_t readStockList(ICallBackHandler* handler) = 0;
  virtual std::int32_t readStockList(std::uint8_t* buffer, std::uint32_t bufferLength) = 0;
  virtual std::int32_t readStockList(ByteVector& out) = 0;
  virtual std::int32_t readStockList(std::ostream& out) = 0;
  virtual std::int32_t readTradeDates(ICallBackHandler* handler) = 0;
  virtual std::int32_t readTradeDates(std::uint8_t* buffer, std::uint32_t bufferLength) = 0;
  virtual std::int32_t readTradeDates(ByteVector& out) = 0;
  virtual std::int32_t readTradeDates(std::ostream& out) = 0;
  // Appends the records of a fast-cache slot to `out`; the stored length in
  // bytes, 0 when the slot is empty.
  virtual std::int32_t readFastCache(std::uint32_t slot, std::vector<DayQuote>& out, const std::string& prefix) = 0;
  // Appends the stored (slot, date) pairs to `out`; 0.
  virtual std::int32_t readDateSlots(std::vector<DateSlot>& out, const std::string& key) = 0;

 protected:
  ~IQuoteReader() = default;
};

struct IQuoteWriter : public virtual IQuoteWriterBase {
  virtual std::int32_t writeStockList(const StockEntry* entries, std::uint32_t n) = 0;
  virtual std::int32_t writeStockList(const std::uint8_t* data, std::uint32_t input_len) = 0;
  virtual std::int32_t writeTradeDates(const std::int32_t* dates, std::uint32_t n) = 0;
  virtual std::int32_t writeTradeDates(const std::uint8_t* data, std::uint32_t input_len) = 0;
  // Stores each record in its stock's quote table, one transaction per
  // stock; 58 x n.
  virtual std::int32_t writeQuotes(const DayQuote* records, std::uint32_t n) = 0;
  // Stores the records of one trade date under a fast-cache slot; 58 x n.
  virtual std::int32_t writeFastCache(std::uint32_t slot, const DayQuote* records, std::uint32_t n,
                                      const std::string& prefix) = 0;
  virtual std::int32_t writeDateSlots(const std::vector<DateSlot>& slots, const std::string& key) = 0;

 protected:
  ~IQuoteWriter() = default;
};

}  // namespace VKN::Vantix::IO
