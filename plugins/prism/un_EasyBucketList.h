// A small keyed container: objects by integer key (a stock id) in 256 buckets.
// The walk order is fixed: buckets in order, each bucket's entries from the
// newest to the oldest.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

template <class T>
class TcmBucketList {
 public:
  // Answers whether to take the object; clearing Continue ends the walk.
  using TFilter = std::function<bool(int32_t Key, T* Object, bool& Continue)>;

  // Stores the object under the key (the list owns it).
  void Add(int32_t Key, std::unique_ptr<T> Object) { bucket(Key).emplace_back(Key, std::move(Object)); }

  int Count() const {
    int count = 0;
    for (const auto& entries : Buckets) count += int(entries.size());
    return count;
  }

  T* Find(int32_t Key) const {
    for (const auto& [key, object] : Buckets[index(Key)])
      if (key == Key) return object.get();
    return nullptr;
  }

  // Fills Destination (emptied first) with the objects the filter takes, all
  // without a filter; answers how many were taken.
  int CopyTo(std::vector<T*>* Destination, const TFilter& Filter = {}) const {
    std::vector<T*> own;
    std::vector<T*>& taken = Destination ? *Destination : own;
    taken.clear();
    taken.reserve(std::size_t(Count()));
    bool more = true;
    for (const auto& entries : Buckets) {
      for (auto entry = entries.rbegin(); more && entry != entries.rend(); ++entry) {
        if (!Filter || Filter(entry->first, entry->second.get(), more)) taken.push_back(entry->second.get());
      }
      if (!more) break;
    }
    return int(taken.size());
  }

  void FreeAll() {
    for (auto& entries : Buckets) entries.clear();
  }

 private:
  using TEntries = std::vector<std::pair<int32_t, std::unique_ptr<T>>>;

  static std::size_t index(int32_t Key) { return std::size_t(uint32_t(Key) & 0xFF); }
  TEntries& bucket(int32_t Key) { return Buckets[index(Key)]; }

  std::array<TEntries, 256> Buckets;
};
