// The quote cache's bounded store of day records: (stock id, date) -> one
// 58-byte copy, with the use order from least to most recently used.
//
// A record keeps its address while it is cached: taking in a record that is
// already there overwrites it in place. Records can be marked as handed out
// (their address sits in a result array the caller may still read); when
// such a record is evicted it moves aside instead of being freed, and
// releaseHandedOut() frees it once that array is given up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <unordered_map>
#include <vector>

#include "quote/vantix/io/DayQuote.h"

namespace VKN::Vantix::IO {

class QuoteRecordCache {
 public:
  struct Entry {
    DayQuote quote;
    bool handedOut = false;
  };

  // The cached record, or null; the use order is not changed.
  Entry* find(std::int32_t id, std::int32_t date);
  bool contains(std::int32_t id, std::int32_t date) const;
  // Moves the entry to the most recently used end.
  void touch(Entry& entry);
  // Stores a copy of `record` (in place when its key is cached) and moves
  // it to the most recently used end.
  Entry& take(const DayQuote& record);

  // When size + n exceeds `capacity`, drops the excess, least recently used
  // first; everything when the excess is not smaller than the size. `dropped`
  // is told the date of each record dropped.
  void makeRoom(std::size_t n, std::size_t capacity, const std::function<void(std::int32_t date)>& dropped);

  // Marks the entry as handed out and remembers it.
  DayQuote* handOut(Entry& entry);
  // Clears every mark and frees the evicted entries that were handed out.
  void releaseHandedOut();

  // Drops every record (the handed-out ones as well).
  void clear();
  std::size_t size() const { return map_.size(); }

 private:
  using Order = std::list<Entry>;
  static std::uint64_t keyOf(std::int32_t id, std::int32_t date) {
    return (std::uint64_t{static_cast<std::uint32_t>(id)} << 32) | static_cast<std::uint32_t>(date);
  }
  // Drops the least recently used record → its date.
  std::int32_t evictOldest();

  Order order_;    // least recently used first
  Order evicted_;  // handed-out entries no longer cached
  std::unordered_map<std::uint64_t, Order::iterator> map_;
  std::vector<Entry*> handedOut_;
};

}  // namespace VKN::Vantix::IO
