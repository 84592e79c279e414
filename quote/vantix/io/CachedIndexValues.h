// The values an indicator cache holds in memory, with the two orders it keeps
// over them: the eviction order (the order values entered the cache) and the
// pending order (the order values were marked changed).
//
// A value is held either on its own (a key, a byte vector and a place in each
// order) or in a run: values of one (stock, indicator) put in ascending date
// order, kept back to back and taking one place in each order, as the
// engine's range forms put them (see setRangeWrites). Runs spare the
// per-value bookkeeping; nothing the cache shows depends on them: a run that
// would have to be split (one of its values replaced with another length,
// marked on its own, removed, or put again after it was written) first turns
// back into values of their own in the same places.
//
// The bytes of a held value keep their address until the value is replaced
// or leaves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "quote/vantix/io/IndexInterfaces.h"

namespace VKN::Vantix::IO {

class CachedIndexValues {
public:
  // The bytes of a held value (null data for an empty one).
  struct View {
    const std::uint8_t* data = nullptr;
    std::uint32_t length = 0;
  };

  CachedIndexValues();
  ~CachedIndexValues();
  CachedIndexValues(const CachedIndexValues&) = delete;
  CachedIndexValues& operator=(const CachedIndexValues&) = delete;

  std::size_t size() const { return own_.size() + runValues_; }
  std::size_t pendingCount() const { return pendingOwn_.size() + pendingRunValues_; }

  // While on, new values of one (stock, indicator) put in ascending dates go
  // into runs.
  void setRangeWrites(bool on) { rangeWrites_ = on; }

  std::optional<View> find(const IndexKey& key);
  // A value put: its bytes with the first one replaced by `tag`; a new key
  // enters the eviction order; the key is marked changed.
  void put(const IndexKey& key, const std::uint8_t* data, std::uint32_t length, std::uint8_t tag);
  // A value kept outside the eviction order (never evicted), marked changed.
  void putKept(const IndexKey& key, const std::uint8_t* data, std::uint32_t length);
  // A value read from the store: a new key enters the eviction order; a
  // changed value keeps its own bytes. Answers the bytes now held.
  View takeStored(const IndexKey& key, const std::uint8_t* data, std::uint32_t length);
  // A value read from the store and kept outside the eviction order (the key
  // is not held yet).
  View keepStored(const IndexKey& key, const std::uint8_t* data, std::uint32_t length);
  // Marks a held value changed; false when the key is not held.
  bool markPending(const IndexKey& key);
  // Drops the value, its place in the eviction order and its mark.
  void remove(const IndexKey& key);

  // The changed keys in marking order.
  std::vector<IndexKey> pendingKeys() const;
  // The changed values with their bytes, in (stock, date, indicator) order;
  // empty values are left out.
  std::vector<IndexValueRef> pendingValues() const;
  // Drops every mark of values that will not be written; answers the keys
  // that were marked, a run of them by its earliest.
  std::vector<IndexKey> forgetPending();
  // Drops every mark (the values were written).
  void clearPending();

  // Drops empty values that are not marked.
  void dropEmpty();
  // Drops values from the oldest on, passing over marked ones, until at most
  // `limit` values are held or the eviction order ends.
  void evictOldest(std::size_t limit);
  void clear();

private:
  class Run;
  struct OrderItem {
    IndexKey key;         // a value of its own
    Run* run = nullptr;   // or a run
  };
  using EvictionOrder = std::list<OrderItem>;

  // The run holding the key and its value, or null.
  Run* runHolding(const IndexKey& key, View* value);
  // The run the key may be appended to: the newest item of both orders.
  Run* appendableRun(const IndexKey& key);
  Run& startRun(const IndexKey& key);
  void appendToRun(const IndexKey& key, const std::uint8_t* data, std::uint32_t length, std::uint8_t tag);
  // Turns the run back into values of their own in its places.
  void spill(Run& run);
  void removeRun(Run& run);
  void markOwn(const IndexKey& key);
  ByteVector& holdOwn(const IndexKey& key, bool evictable);

  IndexValueMap own_;
  EvictionOrder evictionOrder_;
  std::vector<OrderItem> pendingOrder_;
  std::unordered_set<IndexKey, IndexKeyHash> pendingOwn_;
  std::list<std::unique_ptr<Run>> runs_;
  std::unordered_map<std::uint64_t, std::vector<Run*>> runsOfPair_;  // by (stock, indicator)
  std::size_t runValues_ = 0;
  std::size_t pendingRunValues_ = 0;
  bool rangeWrites_ = false;
};

}  // namespace VKN::Vantix::IO
