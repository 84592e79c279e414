/*
 * Holds day records in a list kept in use order, least recently used at the front, with a hash map
 * from a 64-bit key (id in the high 32 bits, date in the low 32) to each list node. Nodes are only
 * relinked by splice, never copied, so a record's address holds while it is cached. makeRoom()
 * evicts from the front before n records are added. Handed-out records that get evicted are
 * spliced into evicted_ and stay alive until releaseHandedOut() or clear().
 */
#include "quote/vantix/io/QuoteRecordCache.h"

namespace VKN::Vantix::IO {

auto QuoteRecordCache::find(std::int32_t id, std::int32_t date) -> Entry* {
  const auto found = map_.find(keyOf(id, date));
  return found == map_.end() ? nullptr : &*found->second;
}

bool QuoteRecordCache::contains(std::int32_t id, std::int32_t date) const { return map_.count(keyOf(id, date)) != 0; }

void QuoteRecordCache::touch(Entry& entry) {
  const auto found = map_.find(keyOf(entry.quote.id, entry.quote.date));
  // The entry's key must be in the map. Splicing within order_ relinks the node, so the map
  // iterator and the entry's address stay valid.
  order_.splice(order_.end(), order_, found->second);
}

auto QuoteRecordCache::take(const DayQuote& record) -> Entry& {
  // A new key gets a default iterator here; the branch below fills it before anything reads it.
  const auto [found, added] = map_.try_emplace(keyOf(record.id, record.date));
  if (added) {
    found->second = order_.insert(order_.end(), Entry{record, false});
  } else {
    // Overwriting keeps the node, its address and its handedOut mark.
    found->second->quote = record;
    order_.splice(order_.end(), order_, found->second);
  }
  return *found->second;
}

std::int32_t QuoteRecordCache::evictOldest() {
  const auto oldest = order_.begin();
  const std::int32_t date = oldest->quote.date;
  map_.erase(keyOf(oldest->quote.id, date));
  // A handed-out node leaves order_ but keeps its memory, so the pointer the caller holds stays
  // readable.
  if (oldest->handedOut)
    evicted_.splice(evicted_.end(), order_, oldest);
  else
    order_.erase(oldest);
  return date;
}

void QuoteRecordCache::makeRoom(std::size_t n, std::size_t capacity,
                                const std::function<void(std::int32_t date)>& dropped) {
  const std::size_t cached = map_.size();
  if (cached + n <= capacity) return;
  std::size_t excess = cached + n - capacity;
  // For example, with 3 cached, n = 10 and capacity 5, the excess is 8, capped to 3: every record
  // is dropped.
  if (excess > cached) excess = cached;
  for (std::size_t i = 0; i < excess; ++i) dropped(evictOldest());
}

DayQuote* QuoteRecordCache::handOut(Entry& entry) {
  if (!entry.handedOut) {
    entry.handedOut = true;
    handedOut_.push_back(&entry);
  }
  return &entry.quote;
}

void QuoteRecordCache::releaseHandedOut() {
  for (Entry* entry : handedOut_) entry->handedOut = false;
  handedOut_.clear();
  evicted_.clear();
}

void QuoteRecordCache::clear() {
  handedOut_.clear();
  evicted_.clear();
  map_.clear();
  order_.clear();
}

}  // namespace VKN::Vantix::IO
