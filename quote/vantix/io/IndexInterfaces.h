// The interfaces of the indicator store, and the records they carry.
//
// An indicator value is stored under a 12-byte IndexKey (date or quarter
// code, stock id, indicator id; little-endian, day-key order). Beside the
// values the store keeps two catalogue records: the index name list (the
// indicator ids and names) and the index descriptor list (through which
// date each indicator's values of each stock are stored). The indicator
// cache works through IIndexReader and IIndexWriter and does not know which
// store it has: one database (DefaultIndexReader/Writer) or the family of
// per-stock tables it shares with the quote store (MultiTableIndexReader/
// Writer). Operation order is slot order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "quote/vantix/io/QuoteInterfaces.h"
#include "qx2base/interfaces/IndicatorPackRecords.h"

namespace VKN::Vantix::IO {

// The first byte of every indicator value the cache stores; the record
// readers pass on only values that carry it (day records carry 3).
inline constexpr std::uint8_t kIndexValueTag = 2;

// Keys of the two catalogue records (36 ASCII characters, no terminator).
inline constexpr const char* kIndexNameListKey = "6e672e74-4b0d-4a79-ad7d-4be80ac5232d";
inline constexpr const char* kIndexDescriptorListKey = "e838e3c9-a3b9-422b-bc7a-c26843eadd17";

struct IndexKey {
  static constexpr std::size_t kSize = 12;

  std::uint32_t date = 0;  // trade date yyyymmdd, or a quarter code
  std::uint32_t stockId = 0;
  std::uint32_t indexId = 0;  // never 0 for a value

  friend bool operator==(const IndexKey&, const IndexKey&) = default;
};

// Quarter codes (year x 10 + quarter 1 to 4, years 1992 to 2050) stand in
// the date position of the keys of quarterly values.
inline constexpr bool isQuarterCode(std::uint32_t code) {
  const std::uint32_t year = code / 10, quarter = code % 10;
  return year >= 1992 && year <= 2050 && quarter >= 1 && quarter <= 4;
}

struct IndexKeyHash {
  std::size_t operator()(const IndexKey& key) const noexcept {
    std::uint64_t h = (std::uint64_t{key.stockId} << 32) ^ key.date;
    h ^= std::uint64_t{key.indexId} * 0x9E3779B97F4A7C15ull;
    return std::hash<std::uint64_t>{}(h);
  }
};

// The values a flush hands to the store, by key.
using IndexValueMap = std::unordered_map<IndexKey, ByteVector, IndexKeyHash>;

// A value handed to the store: its key and its bytes (borrowed).
struct IndexValueRef {
  IndexKey key;
  const std::uint8_t* data = nullptr;
  std::uint32_t length = 0;
};

// The order of the value lists a writer takes: stock, date, indicator (the
// key order of each stock's values).
inline bool inStoredOrder(const IndexValueRef& a, const IndexValueRef& b) {
  return std::tie(a.key.stockId, a.key.date, a.key.indexId) < std::tie(b.key.stockId, b.key.date, b.key.indexId);
}

// The most values a writer puts in one transaction. A transaction keeps a
// lock on every page it changed until it ends, so one of any size would run
// out of the environment's locks: longer lists are written in several.
inline constexpr std::size_t kValuesPerTransaction = 10000;

// One indicator of the catalogue: its id (above 0 once registered) and its
// upper-case name (bytes as stored).
struct IndexInfo {
  std::int32_t id = 0;
  std::string name;
};

// Through which date (or quarter code) the values of one indicator of one
// stock are stored. Stored as TIndexDescriptorRecord; the automation layer
// hands out a descriptor's address to views that read it by that layout, so
// the fields lie in memory where they lie in the record.
struct IndexDescriptor {
  static constexpr std::size_t kSize = TIndexDescriptorRecord::kSize;

  std::uint32_t indexId = 0;
  std::uint32_t stockId = 0;
  std::uint32_t latestDate = 0;
  std::uint32_t version = 0;

  friend bool operator==(const IndexDescriptor&, const IndexDescriptor&) = default;
};
static_assert(sizeof(IndexDescriptor) == TIndexDescriptorRecord::kSize);
static_assert(offsetof(IndexDescriptor, indexId) == TIndexDescriptorRecord::IndexId);
static_assert(offsetof(IndexDescriptor, stockId) == TIndexDescriptorRecord::StockId);
static_assert(offsetof(IndexDescriptor, latestDate) == TIndexDescriptorRecord::LatestDate);
static_assert(offsetof(IndexDescriptor, version) == TIndexDescriptorRecord::Version);

struct IIndexReader : public virtual BaseInterface::IUnknown {
  // The index name list / descriptor list in the four read forms; each
  // answers the stored length, 0 when nothing is stored (then nothing is
  // called, copied or written). The vector form of the name list makes the
  // vector exactly the stored length; that of the descriptor list only
  // lengthens a shorter vector.
  virtual std::int32_t readNameList(ICallBackHandler* handler) = 0;
  virtual std::int32_t readNameList(std::uint8_t* buffer, std::uint32_t capacity) = 0;
  virtual std::int32_t readNameList(ByteVector& out) = 0;
  virtual std::int32_t readNameList(std::ostream& out) = 0;
  virtual std::int32_t readDescriptorList(ICallBackHandler* handler) = 0;
  virtual std::int32_t readDescriptorList(std::uint8_t* buffer, std::uint32_t capacity) = 0;
  virtual std::int32_t readDescriptorList(ByteVector& out) = 0;
  virtual std::int32_t readDescriptorList(std::ostream& out) = 0;
  // The values of one stock and indicator on the given dates / of one date
  // and indicator for the given stocks, as records (u32 requested date or
  // stock id, u32 length L, L value bytes) back to back in `out`, which is
  // cut to exactly those records. Answers the number of records.
  virtual std::int32_t readByDates(std::uint32_t stockId, std::uint32_t indexId, const std::uint32_t* dates,
                                   std::uint32_t dates_len, ByteVector& out) = 0;
  virtual std::int32_t readByStocks(std::uint32_t date, std::uint32_t indexId, const std::uint32_t* stockids,
                                    std::uint32_t stockids_len, ByteVector& out) = 0;
  virtual std::int32_t reserved10(std::int32_t, std::int32_t) = 0;

 protected:
  ~IIndexReader() = default;
};

// putAll and put are those of IQuoteWriterBase (the stores that no longer
// take raw pairs refuse them there).
struct IIndexWriter : public virtual IQuoteWriterBase {
  // The catalogue records, serialised or as given; each answers the bytes
  // stored.
  virtual std::int32_t putNameList(const std::vector<IndexInfo>& entries) = 0;
  virtual std::int32_t putNameListBytes(const std::uint8_t* input, std::uint32_t input_len) = 0;
  virtual std::int32_t putDescriptorList(const std::vector<IndexDescriptor>& records) = 0;
  virtual std::int32_t putDescriptorListBytes(const std::uint8_t* input, std::uint32_t input_len) = 0;
  // Stores the cached value of every listed key (an empty value is passed
  // over); the number of values written.
  virtual std::int32_t putValues(const std::vector<IndexKey>& index_keys, const IndexValueMap& cache) = 0;
  // Deletes the listed keys; keys not stored are passed over. Answers 0.
  virtual std::int32_t remove(const IndexKey* keys, std::uint32_t count) = 0;
  // Stores the values, given in (stock, date, indicator) order (an empty
  // value is passed over), at most kValuesPerTransaction in one transaction;
  // a failure keeps what the transactions before it committed. Answers the
  // number of values written.
  virtual std::int32_t putSortedValues(const std::vector<IndexValueRef>& values) = 0;

 protected:
  ~IIndexWriter() = default;
};

}  // namespace VKN::Vantix::IO
