#include "quote/vantix/io/CachedIndexValues.h"

#include <algorithm>
#include <iterator>

namespace VKN::Vantix::IO {

namespace {

// Bytes of one block of a run's values.
constexpr std::size_t kRunBlockSize = 16 * 1024;

// Stock id in the high 32 bits, indicator id in the low 32, so each pair gets a distinct key; for
// example, stock 7 with indicator 3 gives 0x0000000700000003.
std::uint64_t pairOf(std::uint32_t stockId, std::uint32_t indexId) {
  return (std::uint64_t{stockId} << 32) | indexId;
}

// Merges the sorted segments [bounds[i], bounds[i + 1]) of `values` into one
// sorted sequence, pairwise.
void mergeSegments(std::vector<IndexValueRef>& values, std::vector<std::size_t> bounds) {
  // Each pass merges neighbouring segments two at a time. Bounds {0,a,b,c,n} become {0,b,n} after
  // one pass and {0,n} after the next. With an odd segment count, such as {0,a,b,c}, the last
  // segment is carried over unmerged: {0,b,c}.
  while (bounds.size() > 2) {
    std::vector<std::size_t> merged{0};
    std::size_t i = 0;
    for (; i + 2 < bounds.size(); i += 2) {
      std::inplace_merge(values.begin() + static_cast<std::ptrdiff_t>(bounds[i]),
                         values.begin() + static_cast<std::ptrdiff_t>(bounds[i + 1]),
                         values.begin() + static_cast<std::ptrdiff_t>(bounds[i + 2]), inStoredOrder);
      merged.push_back(bounds[i + 2]);
    }
    if (i + 1 < bounds.size()) merged.push_back(bounds.back());
    bounds = std::move(merged);
  }
}

}  // namespace

// The values of one (stock, indicator) in ascending dates, their bytes in
// blocks that never move. Eviction drops values from the front.
class CachedIndexValues::Run {
public:
  // `bytes` points into the run's blocks, which never move, so a View handed out stays valid while
  // the run lives.
  struct Value {
    std::uint32_t date;
    std::uint32_t length;
    std::uint8_t* bytes;
  };

  Run(std::uint32_t stockId, std::uint32_t indexId) : stockId(stockId), indexId(indexId) {}

  IndexKey keyOf(const Value& value) const { return {value.date, stockId, indexId}; }
  std::size_t size() const { return values_.size() - first_; }
  // Only valid while values_ is non-empty; callers check size() first or know the run has values.
  std::uint32_t lastDate() const { return values_.back().date; }
  const Value* begin() const { return values_.data() + first_; }
  const Value* end() const { return values_.data() + values_.size(); }

  Value* find(std::uint32_t date) {
    if (size() == 0 || date > lastDate()) return nullptr;
    if (values_.back().date == date) return &values_.back();  // the newest value is asked for most
    const auto from = values_.begin() + static_cast<std::ptrdiff_t>(first_);
    // Dates ascend within a run because appendableRun only allows appending a later date. The
    // search skips the evicted front.
    const auto at = std::lower_bound(from, values_.end(), date,
                                     [](const Value& value, std::uint32_t wanted) { return value.date < wanted; });
    return at != values_.end() && at->date == date ? &*at : nullptr;
  }

  // Byte 0 is overwritten with the tag, so `length` must be at least 1.
  void append(std::uint32_t date, const std::uint8_t* data, std::uint32_t length, std::uint8_t tag) {
    std::uint8_t* bytes = allocate(length);
    std::copy_n(data, length, bytes);
    bytes[0] = tag;
    values_.push_back({date, length, bytes});
  }

  // Only advances first_; the dropped entries and their block bytes stay allocated until the run
  // is removed.
  void dropOldest(std::size_t count) { first_ += std::min(count, size()); }

  const std::uint32_t stockId;
  const std::uint32_t indexId;
  // A new run starts out marked changed; clearPending resets this, and from then on the run can't
  // be appended to.
  bool pending = true;
  // List iterators stay stable, which lets spill insert values at the run's place and lets
  // removeRun erase it directly.
  EvictionOrder::iterator evictionPlace;
  std::list<std::unique_ptr<Run>>::iterator self;

private:
  std::uint8_t* allocate(std::uint32_t length) {
    // A fresh block is started when none exists or the rest of the current one is too small.
    // Earlier blocks are kept so earlier pointers stay valid. For example, 16000 of 16384 bytes
    // used and a 500-byte value starts a new 16384-byte block; a 20000-byte value gets a
    // 20000-byte block.
    if (blocks_.empty() || blockSize_ - blockUsed_ < length) {
      blockSize_ = std::max<std::size_t>(kRunBlockSize, length);
      blocks_.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(blockSize_));
      blockUsed_ = 0;
    }
    std::uint8_t* at = blocks_.back().get() + blockUsed_;
    blockUsed_ += length;
    return at;
  }

  std::vector<Value> values_;
  std::size_t first_ = 0;  // values before it were evicted
  std::vector<std::unique_ptr<std::uint8_t[]>> blocks_;
  std::size_t blockSize_ = 0;
  std::size_t blockUsed_ = 0;
};

CachedIndexValues::CachedIndexValues() = default;
CachedIndexValues::~CachedIndexValues() = default;

// Searches the pair's runs newest first and answers the first run holding the date.
CachedIndexValues::Run* CachedIndexValues::runHolding(const IndexKey& key, View* value) {
  const auto runs = runsOfPair_.find(pairOf(key.stockId, key.indexId));
  if (runs == runsOfPair_.end()) return nullptr;
  for (auto run = runs->second.rbegin(); run != runs->second.rend(); ++run) {
    if (Run::Value* held = (*run)->find(key.date)) {
      if (value) *value = {held->bytes, held->length};
      return *run;
    }
  }
  return nullptr;
}

std::optional<CachedIndexValues::View> CachedIndexValues::find(const IndexKey& key) {
  // Values held on their own are looked up before runs.
  if (const auto own = own_.find(key); own != own_.end())
    return View{own->second.empty() ? nullptr : own->second.data(), static_cast<std::uint32_t>(own->second.size())};
  View value;
  if (runHolding(key, &value)) return value;
  return std::nullopt;
}

void CachedIndexValues::markOwn(const IndexKey& key) {
  // The set keeps a key that is marked twice from getting a second place in pendingOrder_.
  if (pendingOwn_.insert(key).second) pendingOrder_.push_back({key, nullptr});
}

ByteVector& CachedIndexValues::holdOwn(const IndexKey& key, bool evictable) {
  // Only a newly added key enters the eviction order; a key put again keeps its old place.
  auto [entry, added] = own_.try_emplace(key);
  if (added && evictable) evictionOrder_.push_back({key, nullptr});
  return entry->second;
}

void CachedIndexValues::put(const IndexKey& key, const std::uint8_t* data, std::uint32_t length, std::uint8_t tag) {
  if (!own_.count(key)) {
    View held;
    if (Run* run = runHolding(key, &held)) {
      // Only a still-pending run with the same length is overwritten in place. Otherwise the run
      // is spilled, so this key can be held and marked on its own.
      if (run->pending && held.length == length) {  // replaced in place; already marked
        std::uint8_t* bytes = const_cast<std::uint8_t*>(held.data);
        std::copy_n(data, length, bytes);
        bytes[0] = tag;
        return;
      }
      spill(*run);
    } else if (rangeWrites_) {
      appendToRun(key, data, length, tag);
      return;
    }
  }
  ByteVector& bytes = holdOwn(key, true);
  bytes.assign(data, data + length);
  bytes[0] = tag;
  markOwn(key);
}

void CachedIndexValues::putKept(const IndexKey& key, const std::uint8_t* data, std::uint32_t length) {
  if (Run* run = runHolding(key, nullptr)) spill(*run);
  holdOwn(key, false).assign(data, data + length);
  markOwn(key);
}

CachedIndexValues::View CachedIndexValues::takeStored(const IndexKey& key, const std::uint8_t* data,
                                                      std::uint32_t length) {
  if (!own_.count(key)) {
    View held;
    if (Run* run = runHolding(key, &held)) {
      // A pending run's value is newer than the store's copy, so it is kept.
      if (run->pending) return held;  // changed here, not yet written: the store's copy is older
      // The run is already written, so the store's bytes replace the run's in place when the
      // length matches.
      if (held.length == length) {
        std::copy_n(data, length, const_cast<std::uint8_t*>(held.data));
        return held;
      }
      spill(*run);
    }
  } else if (pendingOwn_.count(key)) {
    return *find(key);
  }
  ByteVector& bytes = holdOwn(key, true);
  bytes.assign(data, data + length);
  return {bytes.empty() ? nullptr : bytes.data(), static_cast<std::uint32_t>(bytes.size())};
}

CachedIndexValues::View CachedIndexValues::keepStored(const IndexKey& key, const std::uint8_t* data,
                                                      std::uint32_t length) {
  ByteVector& bytes = holdOwn(key, false);
  bytes.assign(data, data + length);
  return {bytes.empty() ? nullptr : bytes.data(), static_cast<std::uint32_t>(bytes.size())};
}

bool CachedIndexValues::markPending(const IndexKey& key) {
  if (!own_.count(key)) {
    // A pending run already counts its values as marked. A written run is spilled so that only
    // this key becomes marked.
    Run* run = runHolding(key, nullptr);
    if (!run) return false;
    if (run->pending) return true;
    spill(*run);
  }
  markOwn(key);
  return true;
}

void CachedIndexValues::remove(const IndexKey& key) {
  // Spilling first keeps the run's other values, now held on their own.
  if (Run* run = runHolding(key, nullptr)) spill(*run);
  if (!own_.erase(key)) return;
  // Its place goes too: left behind, it would evict the value of a later put early.
  std::erase_if(evictionOrder_, [&](const OrderItem& item) { return !item.run && item.key == key; });
  if (pendingOwn_.erase(key))
    std::erase_if(pendingOrder_, [&](const OrderItem& item) { return !item.run && item.key == key; });
}

CachedIndexValues::Run* CachedIndexValues::appendableRun(const IndexKey& key) {
  // Appending is allowed only while the same pending run is the newest item of both orders, has
  // the same pair, and the date is later than its last. For a run (stock 5, ind 2) ending at date
  // 20, the key (21,5,2) is appended. Any put of an own value in between, or a date of 20, starts
  // a new run.
  if (evictionOrder_.empty() || pendingOrder_.empty()) return nullptr;
  Run* run = evictionOrder_.back().run;
  if (!run || pendingOrder_.back().run != run || !run->pending) return nullptr;
  if (run->stockId != key.stockId || run->indexId != key.indexId || key.date <= run->lastDate()) return nullptr;
  return run;
}

CachedIndexValues::Run& CachedIndexValues::startRun(const IndexKey& key) {
  // The run is registered in runs_, both orders and runsOfPair_; removeRun undoes each of these.
  runs_.push_back(std::make_unique<Run>(key.stockId, key.indexId));
  Run& run = *runs_.back();
  run.self = std::prev(runs_.end());
  run.evictionPlace = evictionOrder_.insert(evictionOrder_.end(), {IndexKey{}, &run});
  pendingOrder_.push_back({IndexKey{}, &run});
  runsOfPair_[pairOf(key.stockId, key.indexId)].push_back(&run);
  return run;
}

void CachedIndexValues::appendToRun(const IndexKey& key, const std::uint8_t* data, std::uint32_t length,
                                    std::uint8_t tag) {
  Run* run = appendableRun(key);
  if (!run) run = &startRun(key);
  run->append(key.date, data, length, tag);
  ++runValues_;
  ++pendingRunValues_;
}

void CachedIndexValues::spill(Run& run) {
  std::vector<OrderItem> keys;
  keys.reserve(run.size());
  // Each value goes in just before the run's eviction place, keeping its age order. emplace leaves
  // an already-held own value for the same key untouched.
  for (const Run::Value& value : run) {
    const IndexKey key = run.keyOf(value);
    own_.emplace(key, ByteVector(value.bytes, value.bytes + value.length));
    evictionOrder_.insert(run.evictionPlace, {key, nullptr});
    keys.push_back({key, nullptr});
  }
  if (run.pending) {
    // The search runs from the back.
    const auto place = std::find_if(pendingOrder_.rbegin(), pendingOrder_.rend(),
                                    [&](const OrderItem& item) { return item.run == &run; });
    // Converting the reverse iterator with next(place).base() gives the run's own item, which is
    // then erased.
    const auto at = pendingOrder_.erase(std::next(place).base());
    // The values take the run's place in marking order. pendingCount stays the same: pendingOwn_
    // grows by as much as pendingRunValues_ shrinks.
    pendingOrder_.insert(at, keys.begin(), keys.end());
    for (const OrderItem& item : keys) pendingOwn_.insert(item.key);
    pendingRunValues_ -= run.size();
  }
  removeRun(run);
}

void CachedIndexValues::removeRun(Run& run) {
  // The Run is destroyed last, by runs_.erase, which frees its blocks; the reference is dead
  // afterwards.
  runValues_ -= run.size();
  evictionOrder_.erase(run.evictionPlace);
  auto& ofPair = runsOfPair_[pairOf(run.stockId, run.indexId)];
  std::erase(ofPair, &run);
  if (ofPair.empty()) runsOfPair_.erase(pairOf(run.stockId, run.indexId));
  runs_.erase(run.self);
}

std::vector<IndexKey> CachedIndexValues::pendingKeys() const {
  std::vector<IndexKey> keys;
  keys.reserve(pendingCount());
  for (const OrderItem& item : pendingOrder_) {
    if (!item.run) {
      keys.push_back(item.key);
      continue;
    }
    for (const Run::Value& value : *item.run) keys.push_back(item.run->keyOf(value));
  }
  return keys;
}

std::vector<IndexValueRef> CachedIndexValues::pendingValues() const {
  std::vector<IndexValueRef> values;
  values.reserve(pendingCount());
  for (const OrderItem& item : pendingOrder_) {
    // Own values are sorted first. Each run then follows as its own segment, already in (stock,
    // date, indicator) order because its stock and indicator are fixed and its dates ascend.
    // mergeSegments joins them all.
    if (item.run) continue;
    const ByteVector& bytes = own_.at(item.key);
    if (!bytes.empty()) values.push_back({item.key, bytes.data(), static_cast<std::uint32_t>(bytes.size())});
  }
  std::sort(values.begin(), values.end(), inStoredOrder);
  // The bounds start as {0, own count}, and each run appends its end.
  std::vector<std::size_t> bounds{0, values.size()};
  for (const OrderItem& item : pendingOrder_) {
    if (!item.run) continue;
    for (const Run::Value& value : *item.run) values.push_back({item.run->keyOf(value), value.bytes, value.length});
    bounds.push_back(values.size());
  }
  mergeSegments(values, std::move(bounds));
  return values;
}

std::vector<IndexKey> CachedIndexValues::forgetPending() {
  std::vector<IndexKey> keys;
  keys.reserve(pendingOrder_.size());
  for (const OrderItem& item : pendingOrder_) {
    if (!item.run) {
      keys.push_back(item.key);
    } else if (item.run->size() > 0) {
      // A run is reported by its earliest remaining value; a run emptied by eviction isn't
      // reported.
      keys.push_back(item.run->keyOf(*item.run->begin()));
    }
  }
  clearPending();
  return keys;
}

void CachedIndexValues::clearPending() {
  for (const OrderItem& item : pendingOrder_)
    if (item.run) item.run->pending = false;
  pendingOrder_.clear();
  pendingOwn_.clear();
  pendingRunValues_ = 0;
}

void CachedIndexValues::dropEmpty() {
  std::erase_if(own_, [&](const auto& entry) { return entry.second.empty() && !pendingOwn_.count(entry.first); });
}

void CachedIndexValues::evictOldest(std::size_t limit) {
  // Walks from the oldest and stops as soon as size() is at most `limit`.
  for (auto item = evictionOrder_.begin(); item != evictionOrder_.end() && size() > limit;) {
    if (!item->run) {
      if (pendingOwn_.count(item->key)) {
        ++item;
        continue;
      }
      own_.erase(item->key);
      item = evictionOrder_.erase(item);
      continue;
    }
    Run& run = *item->run;
    // The iterator is advanced before removeRun can erase this item.
    ++item;
    if (run.pending) continue;
    // Only as many values are dropped as are needed. With size() 105, limit 100 and a run of 8
    // values, the run's 5 oldest are dropped and 3 stay.
    const std::size_t dropped = std::min(run.size(), size() - limit);
    run.dropOldest(dropped);
    runValues_ -= dropped;
    if (run.size() == 0) removeRun(run);
  }
}

void CachedIndexValues::clear() {
  own_.clear();
  evictionOrder_.clear();
  pendingOrder_.clear();
  pendingOwn_.clear();
  runsOfPair_.clear();
  // Destroying the runs frees their blocks, so every View into a run becomes invalid.
  runs_.clear();
  runValues_ = 0;
  pendingRunValues_ = 0;
}

}  // namespace VKN::Vantix::IO
