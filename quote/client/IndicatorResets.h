// The indicator resets of a download, told in one line of the log: a first
// download, or one that changes the stored history of every stock, resets
// thousands of stocks, and a line for each drowns the log.
#pragma once

#include <cstdint>
#include <unordered_set>
#include <utility>

#include "quote/vantix/io/IndexCacheInterface.h"

namespace VKN::Client {

class IndicatorResets {
 public:
  // Resets the stored indicators of `stockId` from `date` on
  // (IIndexCache::reset_Stock) and counts it.
  void reset(Vantix::IO::IIndexCache& indexes, std::int32_t stockId, std::int32_t date);
  // When anything was reset since the last report, prints `format` with how
  // many stocks, how many resets, the first stock and its date; then counts
  // from nothing again.
  void report(const char* format);

 private:
  int count_ = 0;
  std::pair<std::int32_t, std::int32_t> first_;  // stock id, date reset from
  std::unordered_set<std::int32_t> stocks_;
};

}  // namespace VKN::Client
