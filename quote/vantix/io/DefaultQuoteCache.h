// The quote cache: the stock table, the trade-date calendar and a bounded,
// least-recently-used cache of day records over the quote store, the fast
// cache of whole trading days, and the sector trees and ex-rights and
// share-capital tables that live in the same object. Every record taken in
// is first adjusted by the ex-rights and share-capital tables.
//
// One thread at a time; no lock. A record array handed out stays readable
// until the next array operation, even when a walk takes in more records
// than the capacity: the cache's own steps never touch it.
#pragma once

#include <list>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "quote/vantix/io/QuoteCacheInterface.h"
#include "quote/vantix/io/QuoteRecordCache.h"
#include "quote/vantix/io/SectorTreeSet.h"

namespace VKN::Vantix::IO {

// Keys of the fast cache in the quote store.
inline constexpr const char* kFastCachePrefix = "922C1B6F-43ED-4d89-A4D7-F9A52130A306";
inline constexpr const char* kDateSlotsKey = "4c81716b-169c-4b9f-9051-10eec32cf33a";
inline constexpr std::size_t kFastCacheSlots = 100;
// Default place of the quote store.
inline constexpr const char* kDefaultQuoteDatabaseId = "vantix.bin::vantix::DB_BTREE";

class DefaultQuoteCache : public virtual IQuoteCache, public virtual IUnknownImpl<DefaultQuoteCache> {
 public:
  static constexpr std::uint32_t kDefaultCapacity = 50000;
  static constexpr std::uint32_t kMaxCapacity = 65075262;  // 2^32 / 66

  // A cache over the quote store of the shared database map (empty texts:
  // the default name and "vantix.bin::vantix::DB_BTREE"), loaded.
  static Util::InterfaceHandle<IQuoteCache> create(const std::string& sharingName, const std::string& databaseId);

  DefaultQuoteCache() = default;

  QuoteReaderHandle get_QuoteReader() override { return reader_; }
  QuoteReaderHandle set_QuoteReader(QuoteReaderHandle reader) override { return reader_.exchange(reader); }
  QuoteWriterHandle get_QuoteWriter() override { return writer_; }
  QuoteWriterHandle set_QuoteWriter(QuoteWriterHandle writer) override { return writer_.exchange(writer); }
  void load() override { load(1); }
  void clear() override;
  std::uint32_t get_Capacity() override { return capacity_; }
  std::uint32_t set_Capacity(std::uint32_t capacity) override;
  DayQuote* get_Quote(std::int32_t stockId, std::int32_t date, std::uint8_t keep, std::uint32_t prefetch) override;
  DayQuote* const* get_QuotesOfDate(std::int32_t date, std::uint32_t* count) override;
  DayQuote* const* get_QuotesOfStockOnDates(std::int32_t stockId, std::uint32_t* count, const std::int32_t* dates,
                                            std::uint32_t n) override;
  DayQuote* const* walk_Quotes(std::int32_t stockId, std::int32_t date, std::uint32_t* count, std::uint32_t largest,
                               std::uint8_t forward) override;
  DayQuote* const* get_QuotesOfStock(std::int32_t stockId, std::uint32_t* count, std::int32_t first,
                                     std::int32_t last) override;
  const StockEntry* get_Stocks(std::uint32_t* count) override;
  const StockEntry* get_Stock(std::int32_t stockId) override;
  const std::int32_t* get_TradeDates(std::uint32_t* count) override;
  std::int32_t get_TradeDateIndex(std::int32_t date) override;
  std::int32_t get_TradeDateAt(std::int32_t position) override;
  DayQuote* put_Quote(const DayQuote* idate_quote) override;

  SectorNode* get_SectorTree(const std::string& key) override { return sectors_.getTree(key); }
  SectorNode* get_Sector(std::uint32_t nodeKey) override { return sectors_.getSector(nodeKey); }
  SectorTreeInfo* const* get_SectorTrees(std::uint32_t* count) override { return sectors_.getTrees(count); }
  SectorTreeInfo* get_SectorTreeInfo(const std::string& key) override { return sectors_.getTreeInfo(key); }
  SectorTreeInfo* add_SectorTree(const std::string& key, const std::string& sharingName,
                                 const std::string& databaseId) override {
    return sectors_.addTree(key, sharingName, databaseId);
  }
  SectorNode* add_Sector(SectorNode* parent) override { return sectors_.addSector(parent); }
  std::int32_t remove_Sector(SectorNode* sector) override { return sectors_.removeSector(sector); }
  std::int32_t remove_SectorTree(const std::string& key) override { return sectors_.removeTree(key); }
  void save_SectorTree(const std::string& key) override { sectors_.saveTree(key); }
  void clear_SectorTrees() override { sectors_.clear(); }

  void flush() override {}
  void clear_Quotes() override;
  void get_Statistics(std::uint32_t* requests, std::uint32_t* misses, double* hit) override;
  std::int32_t load_SectorTrees(const std::string& sharingName, const std::string& databaseId) override {
    return sectors_.loadTrees(sharingName, databaseId);
  }
  DayQuote* const* read_FastCache(std::int32_t date, std::uint32_t* count, std::uint8_t keep) override;
  std::int32_t write_FastCache(std::int32_t date, const DayQuote* records, std::uint32_t n) override;
  void load(std::uint32_t mask) override;

  void clear_RightInfo() override;
  void add_RightInfo(const RightInfo* records, std::uint32_t n, std::uint8_t save) override;
  RightInfo* find_RightInfo(std::int32_t stockId, std::int32_t date, std::int32_t start,
                            std::int32_t* position) override;
  RightInfo* const* get_RightInfoBetween(std::uint32_t* count, std::int32_t stockId, std::int32_t first,
                                         std::int32_t last) override {
    return rights_.between(count, stockId, first, last);
  }
  RightInfo* const* get_RightInfoOfDate(std::uint32_t* count, std::int32_t date) override {
    return rights_.onDate(count, date);
  }
  void get_AdjustFactors(std::int32_t stockId, std::int32_t date, float* day, float* cumulative, std::int32_t start,
                         std::int32_t* position) override;
  void clear_CapitalInfo() override;
  void add_CapitalInfo(const CapitalInfo* records, std::uint32_t n, std::uint8_t save) override;
  CapitalInfo* find_CapitalInfo(std::int32_t stockId, std::int32_t date, std::int32_t start,
                                std::int32_t* position) override;
  CapitalInfo* const* get_CapitalInfoBetween(std::uint32_t* count, std::int32_t stockId, std::int32_t first,
                                             std::int32_t last) override {
    return capital_.between(count, stockId, first, last);
  }
  CapitalInfo* const* get_CapitalInfoOfDate(std::uint32_t* count, std::int32_t date) override {
    return capital_.onDate(count, date);
  }
  CapitalInfo* get_CapitalAt(std::int32_t stockId, std::int32_t date, double* first, double* floatShares,
                             std::int32_t start, std::int32_t* position) override;

  void get_SectorStocks(std::uint32_t nodeKey, std::vector<std::int32_t>& stocks) override {
    sectors_.appendStocks(nodeKey, stocks);
  }
  std::int32_t get_Tag() override { return tag_; }
  std::int32_t set_Tag(std::int32_t tag) override { return std::exchange(tag_, tag); }
  void save_SectorTreeList(const std::string& sharingName, const std::string& databaseId) override {
    sectors_.saveTreeList(sharingName, databaseId);
  }

 private:
  using Entry = QuoteRecordCache::Entry;
  struct AdjustRun;

  // Empties the result array (the records it held may be freed now).
  void beginResult();
  DayQuote* const* answer(std::uint32_t* count);
  // Appends the records of the n dates to the result array: found_[i] when
  // it was cached, else the next of taken_ when it is of that date.
  void handOutInOrder(const std::int32_t* dates, std::size_t n);

  // get_Quote without touching the result array.
  DayQuote* quoteOf(std::int32_t stockId, std::int32_t date, bool keep, std::uint32_t prefetch);
  // Reads the date's fast-cache slot and takes its records in; their
  // entries go to `taken` when given. The number taken in.
  std::size_t takeInFastCache(std::int32_t date, bool keep, std::vector<Entry*>* taken);
  // Adjusts and stores records in the order given; the entries to `taken`.
  void takeIn(const DayQuote* records, std::size_t n, std::vector<Entry*>* taken);
  Entry& takeIn(const DayQuote& record);
  void adjust(DayQuote& record, AdjustRun& run) const;
  // Reads the stock's records on the dates (one reader call) and takes them in.
  void readStockDates(std::int32_t stockId, const std::int32_t* dates, std::size_t n, std::vector<Entry*>* taken);
  void requireReader() const;  // raises NullReaderException when none is set
  void requireWriter() const;  // raises CNullPointerException when none is set
  IQuoteReader& reader();      // the reader, after requireReader
  IQuoteWriter& writer();      // the writer, after requireWriter
  // Evicts down to leave room for n records; the dates of the records that
  // leave are taken in from their fast caches again on the next miss.
  void makeRoom(std::size_t n);
  const StockEntry* stockOf(std::int32_t stockId) const;

  void loadStocks(std::uint32_t mask);
  void loadTradeDates();
  void loadDateSlots();
  void loadActionTables();
  std::uint32_t chooseSlot(std::uint32_t date);
  void saveRightInfo();
  void saveCapitalInfo();

  QuoteReaderHandle reader_;
  QuoteWriterHandle writer_;
  std::vector<StockEntry> stocks_;
  std::unordered_map<std::int32_t, std::size_t> stockIndex_;
  std::vector<std::int32_t> dates_;
  std::unordered_map<std::int32_t, std::int32_t> dateIndex_;
  QuoteRecordCache records_;
  std::uint32_t capacity_ = kDefaultCapacity;
  std::vector<DayQuote*> result_;
  std::list<DateSlot> slots_;  // oldest given out first
  std::unordered_map<std::uint32_t, std::list<DateSlot>::iterator> slotOfDate_;
  std::uint32_t nextSlot_ = 0;
  // Dates whose fast-cache records were taken in, none of the date's
  // records having left since.
  std::unordered_set<std::int32_t> fastCacheTaken_;
  std::uint32_t requests_ = 0;
  std::uint32_t misses_ = 0;
  std::int32_t tag_ = 0;
  SectorTreeSet sectors_;
  RightInfoTable rights_;
  CapitalInfoTable capital_;
  // Scratch of the reads.
  ByteVector readBuffer_;
  std::vector<DayQuote> dayRecords_;
  std::vector<Entry*> found_;
  std::vector<Entry*> taken_;
  std::vector<std::int32_t> missing_;
  std::vector<std::int32_t> wanted_;
};

}  // namespace VKN::Vantix::IO
