// IQuoteCache: the in-memory face of the local quote store (stock table,
// trade-date calendar, a bounded cache of day records, the fast cache of
// whole trading days), which also carries the sector trees and the
// ex-rights and share-capital tables. Operation order is slot order.
//
// Arrays come back as a pointer to the first element, null when empty.
// The record arrays (get_QuotesOfDate, get_QuotesOfStockOnDates,
// walk_Quotes, get_QuotesOfStock, read_FastCache) share one result array,
// valid until the next of these calls or clear_Quotes; the arrays of
// get_Stocks and get_TradeDates until the next load or clear.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "quote/vantix/io/QuoteInterfaces.h"
#include "quote/vantix/io/RightInfo.h"
#include "quote/vantix/io/SectorNode.h"
#include "quote/vantix/util/InterfaceHandle.h"

namespace VKN::Vantix::IO {

using QuoteReaderHandle = Util::InterfaceHandle<IQuoteReader>;
using QuoteWriterHandle = Util::InterfaceHandle<IQuoteWriter>;

struct IQuoteCache : public virtual BaseInterface::IUnknown {
  virtual QuoteReaderHandle get_QuoteReader() = 0;
  virtual QuoteReaderHandle set_QuoteReader(QuoteReaderHandle reader) = 0;
  virtual QuoteWriterHandle get_QuoteWriter() = 0;
  virtual QuoteWriterHandle set_QuoteWriter(QuoteWriterHandle writer) = 0;
  virtual void load() = 0;  // load(1)
  virtual void clear() = 0;
  virtual std::uint32_t get_Capacity() = 0;
  virtual std::uint32_t set_Capacity(std::uint32_t capacity) = 0;
  virtual DayQuote* get_Quote(std::int32_t stockId, std::int32_t date, std::uint8_t keep, std::uint32_t prefetch) = 0;
  virtual DayQuote* const* get_QuotesOfDate(std::int32_t date, std::uint32_t* count) = 0;
  virtual DayQuote* const* get_QuotesOfStockOnDates(std::int32_t stockId, std::uint32_t* count,
                                                    const std::int32_t* dates, std::uint32_t n) = 0;
  virtual DayQuote* const* walk_Quotes(std::int32_t stockId, std::int32_t date, std::uint32_t* count,
                                       std::uint32_t largest, std::uint8_t forward) = 0;
  virtual DayQuote* const* get_QuotesOfStock(std::int32_t stockId, std::uint32_t* count, std::int32_t first,
                                             std::int32_t last) = 0;
  virtual const StockEntry* get_Stocks(std::uint32_t* count) = 0;
  virtual const StockEntry* get_Stock(std::int32_t stockId) = 0;
  virtual const std::int32_t* get_TradeDates(std::uint32_t* count) = 0;
  virtual std::int32_t get_TradeDateIndex(std::int32_t date) = 0;
  virtual std::int32_t get_TradeDateAt(std::int32_t position) = 0;
  virtual DayQuote* put_Quote(const DayQuote* idate_quote) = 0;

  // Sector trees.
  virtual SectorNode* get_SectorTree(const std::string& key) = 0;
  virtual SectorNode* get_Sector(std::uint32_t nodeKey) = 0;
  virtual SectorTreeInfo* const* get_SectorTrees(std::uint32_t* count) = 0;
  virtual SectorTreeInfo* get_SectorTreeInfo(const std::string& key) = 0;
  virtual SectorTreeInfo* add_SectorTree(const std::string& key, const std::string& sharingName,
                                         const std::string& databaseId) = 0;
  virtual SectorNode* add_Sector(SectorNode* parent) = 0;
  virtual std::int32_t remove_Sector(SectorNode* sector) = 0;
  virtual std::int32_t remove_SectorTree(const std::string& key) = 0;
  virtual void save_SectorTree(const std::string& key) = 0;
  virtual void clear_SectorTrees() = 0;

  virtual void flush() = 0;  // nothing to do: the cache never holds unwritten records
  virtual void clear_Quotes() = 0;
  virtual void get_Statistics(std::uint32_t* requests, std::uint32_t* misses, double* hit) = 0;
  virtual std::int32_t load_SectorTrees(const std::string& sharingName, const std::string& databaseId) = 0;
  virtual DayQuote* const* read_FastCache(std::int32_t date, std::uint32_t* count, std::uint8_t keep) = 0;
  virtual std::int32_t write_FastCache(std::int32_t date, const DayQuote* records, std::uint32_t n) = 0;
  virtual void load(std::uint32_t mask) = 0;

  // Ex-rights and share capital.
  virtual void clear_RightInfo() = 0;
  virtual void add_RightInfo(const RightInfo* records, std::uint32_t n, std::uint8_t save) = 0;
  virtual RightInfo* find_RightInfo(std::int32_t stockId, std::int32_t date, std::int32_t start,
                                    std::int32_t* position) = 0;
  virtual RightInfo* const* get_RightInfoBetween(std::uint32_t* count, std::int32_t stockId, std::int32_t first,
                                                 std::int32_t last) = 0;
  virtual RightInfo* const* get_RightInfoOfDate(std::uint32_t* count, std::int32_t date) = 0;
  virtual void get_AdjustFactors(std::int32_t stockId, std::int32_t date, float* day, float* cumulative,
                                 std::int32_t start, std::int32_t* position) = 0;
  virtual void clear_CapitalInfo() = 0;
  virtual void add_CapitalInfo(const CapitalInfo* records, std::uint32_t n, std::uint8_t save) = 0;
  virtual CapitalInfo* find_CapitalInfo(std::int32_t stockId, std::int32_t date, std::int32_t start,
                                        std::int32_t* position) = 0;
  virtual CapitalInfo* const* get_CapitalInfoBetween(std::uint32_t* count, std::int32_t stockId, std::int32_t first,
                                                     std::int32_t last) = 0;
  virtual CapitalInfo* const* get_CapitalInfoOfDate(std::uint32_t* count, std::int32_t date) = 0;
  virtual CapitalInfo* get_CapitalAt(std::int32_t stockId, std::int32_t date, double* first, double* floatShares,
                                     std::int32_t start, std::int32_t* position) = 0;

  virtual void get_SectorStocks(std::uint32_t nodeKey, std::vector<std::int32_t>& stocks) = 0;
  virtual std::int32_t get_Tag() = 0;
  virtual std::int32_t set_Tag(std::int32_t tag) = 0;
  // Stores the list of the sector trees held for that shared database.
  virtual void save_SectorTreeList(const std::string& sharingName, const std::string& databaseId) = 0;

 protected:
  ~IQuoteCache() = default;
};

}  // namespace VKN::Vantix::IO
