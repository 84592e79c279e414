#pragma once

// How far the store holds some packs' indicators of some ids: the progress
// record of each pack and id (the last date whose values are stored and the
// tag kept with it), which an indicator cache reads when it opens. A
// calculation moves them as it stores what it computed, and leaves the trade
// dates as they are: the download that brought the days stored their quotes
// and the new dates before its calculation ran. A window that shows
// indicators read through caches of its own keeps the store's records of
// when it took those caches, and compares them with the store's now to learn
// that a calculation stored since, as no notice tells it.

#include <array>
#include <cstdint>
#include <vector>

class TIndicatorProgress {
 public:
  // The ids whose records of the pack are read.
  struct TPackIDs {
    const char16_t* Pack;
    std::vector<int32_t> IDs;
  };

  // Of nothing: never moves.
  TIndicatorProgress() = default;

  // The store's records of every pack for its ids now, read through a new
  // indicator cache from the host (none without it). On the main thread.
  static TIndicatorProgress Now(std::vector<TPackIDs> Keys);
  // The store's records of the same packs and ids are no longer these: a
  // calculation stored since. On the main thread.
  bool Moved() const;

 private:
  using TRecord = std::array<uint32_t, 2>;  // the last date stored and its tag
  static std::vector<TRecord> StoreRecords(const std::vector<TPackIDs>& Keys);

  std::vector<TPackIDs> Keys;
  std::vector<TRecord> Records;  // pack by pack, in the order of its ids
};
