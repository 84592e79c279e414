// The values an indicator cache holds, kept in runs (range writes) or one by
// one: one random script of operations on two copies, one of them with range
// writes on, must leave alike everything the cache shows: sizes, the marks
// and their order, every value, what a write-back gets, which values an
// eviction keeps, and the descriptors a drop of the marks moves back.
#include "quote/vantix/io/CachedIndexValues.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using VKN::Vantix::IO::ByteVector;
using VKN::Vantix::IO::CachedIndexValues;
using VKN::Vantix::IO::IndexKey;
using VKN::Vantix::IO::IndexValueRef;

// One tag passed with every put, so the two copies are fed the same bytes and differ only in
// whether range writes are on.
constexpr std::uint8_t kTag = 2;
// Two stocks, two indicators and dates 1 to 40: anyKey draws only from these, so universe() holds
// every key a step can touch.
constexpr std::uint32_t kStocks[] = {7, 8};
constexpr std::uint32_t kIndexes[] = {1, 2};
constexpr std::uint32_t kDates = 40;

// All 2 × 2 × 40 = 160 keys the script can reach, so expectAlike's sweep covers each of them.
std::vector<IndexKey> universe() {
  std::vector<IndexKey> keys;
  for (std::uint32_t stock : kStocks)
    for (std::uint32_t index : kIndexes)
      for (std::uint32_t date = 1; date <= kDates; ++date) keys.push_back({date, stock, index});
  return keys;
}

// Stock, indicator and date, in that order, for failure messages: the key {date 5, stock 7,
// indicator 1} reads "7/1/5".
std::string describe(const IndexKey& key) {
  return std::to_string(key.stockId) + "/" + std::to_string(key.indexId) + "/" + std::to_string(key.date);
}

// Both copies, fed alike.
class TwinValues {
 public:
  // Only `ranged` writes runs, while `plain` keeps values one by one, so any difference the checks
  // find comes from range writes.
  TwinValues() { ranged.setRangeWrites(true); }

  template <class Operation>
  void both(Operation operation) {
    // Random bytes are drawn by the caller before this runs, so both copies get identical
    // arguments, always `plain` first.
    operation(plain);
    operation(ranged);
  }

  // The descriptors (one per stock and indicator, through date 100) after
  // the marks were dropped from `values`, moved back as the cache does.
  static std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> movedBack(CachedIndexValues& values) {
    // Every pair starts at date 100, past any date the script uses, so each dropped mark of that
    // pair pulls it down.
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> latest;
    for (std::uint32_t stock : kStocks)
      for (std::uint32_t index : kIndexes) latest[{stock, index}] = 100;
    // forgetPending takes the marks out of `values`, so calling this also empties the copy's
    // marks.
    for (const IndexKey& key : values.forgetPending()) {
      std::uint32_t& date = latest[{key.stockId, key.indexId}];
      // Keeps the day before the earliest dropped mark: marks at 12 and 5 take 100 to 11 and then
      // to 4, and a later mark at 30 leaves 4. Dates start at 1, so date - 1 never wraps.
      if (date >= key.date) date = key.date - 1;
    }
    return latest;
  }

  void expectAlike(const std::string& step) {
    SCOPED_TRACE(step);
    EXPECT_EQ(plain.size(), ranged.size());
    EXPECT_EQ(plain.pendingCount(), ranged.pendingCount());
    const auto plainKeys = plain.pendingKeys();
    const auto rangedKeys = ranged.pendingKeys();
    // Stops here rather than index past the shorter list.
    ASSERT_EQ(plainKeys.size(), rangedKeys.size());
    for (std::size_t i = 0; i < plainKeys.size(); ++i)
      EXPECT_EQ(plainKeys[i], rangedKeys[i]) << "mark " << i << ": " << describe(plainKeys[i]);
    // Both presence and bytes are compared for every reachable key, not only the marked ones.
    for (const IndexKey& key : universe()) {
      const auto a = plain.find(key);
      const auto b = ranged.find(key);
      ASSERT_EQ(a.has_value(), b.has_value()) << describe(key);
      if (a) {
        EXPECT_EQ(ByteVector(a->data, a->data + a->length), ByteVector(b->data, b->data + b->length)) << describe(key);
      }
    }
    const auto plainValues = plain.pendingValues();
    const auto rangedValues = ranged.pendingValues();
    ASSERT_EQ(plainValues.size(), rangedValues.size());
    for (std::size_t i = 0; i < plainValues.size(); ++i) {
      EXPECT_EQ(plainValues[i].key, rangedValues[i].key) << i;
      EXPECT_EQ(ByteVector(plainValues[i].data, plainValues[i].data + plainValues[i].length),
                ByteVector(rangedValues[i].data, rangedValues[i].data + rangedValues[i].length));
      if (i > 0) {
        // The order is checked on `plain` only; `ranged` has just been compared to it entry by
        // entry.
        EXPECT_TRUE(VKN::Vantix::IO::inStoredOrder(plainValues[i - 1], plainValues[i])) << i;
      }
    }
  }

  CachedIndexValues plain;
  CachedIndexValues ranged;
};

// One script of 3000 random steps per seed.
class CachedIndexValuesScript : public ::testing::TestWithParam<unsigned> {};

TEST_P(CachedIndexValuesScript, RunsShowExactlyWhatValuesOfTheirOwnShow) {
  std::mt19937 random(GetParam());
  // pick(n) gives 0 to n - 1.
  auto pick = [&](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
  auto anyKey = [&] { return IndexKey{1 + pick(kDates), kStocks[pick(2)], kIndexes[pick(2)]}; };
  auto bytesOf = [&](std::uint32_t length) {
    ByteVector bytes(length);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
    return bytes;
  };
  TwinValues twin;
  for (int step = 0; step < 3000; ++step) {
    std::string what;
    switch (pick(12)) {
      case 0:
      case 1:
      // Three picks in twelve: up to 12 puts of one stock and indicator at rising dates, with
      // steps of 1 or 2 that stop past date 40; from 38 with steps 1 and 2 that puts 38 and 39,
      // then 41 ends the run. One value in four is 3 bytes and the rest are 5.
      case 2: {  // a range form's values: ascending dates of one stock and indicator
        IndexKey key = anyKey();
        const std::uint32_t count = 1 + pick(12);
        what = "range from " + describe(key);
        for (std::uint32_t i = 0; i < count && key.date <= kDates; ++i, key.date += 1 + pick(2)) {
          const ByteVector bytes = bytesOf(pick(4) == 0 ? 3 : 5);
          twin.both([&](CachedIndexValues& values) {
            values.put(key, bytes.data(), static_cast<std::uint32_t>(bytes.size()), kTag);
          });
        }
        break;
      }
      case 3: {
        const IndexKey key = anyKey();
        const ByteVector bytes = bytesOf(1 + pick(6));
        what = "put " + describe(key);
        twin.both([&](CachedIndexValues& values) {
          values.put(key, bytes.data(), static_cast<std::uint32_t>(bytes.size()), kTag);
        });
        break;
      }
      case 4: {
        const IndexKey key = anyKey();
        const ByteVector bytes = bytesOf(pick(2) ? 5 : 4);
        what = "stored " + describe(key);
        twin.both([&](CachedIndexValues& values) {
          values.takeStored(key, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        });
        break;
      }
      case 5: {
        const IndexKey key = anyKey();
        what = "mark " + describe(key);
        twin.both([&](CachedIndexValues& values) { values.markPending(key); });
        break;
      }
      case 6: {
        const IndexKey key = anyKey();
        what = "remove " + describe(key);
        twin.both([&](CachedIndexValues& values) { values.remove(key); });
        break;
      }
      case 7: {
        const IndexKey key = anyKey();
        const ByteVector bytes = bytesOf(4);
        what = "kept " + describe(key);
        // The choice is made on `plain` alone; after every step the copies have been found alike,
        // so `ranged` holds the same keys.
        if (twin.plain.find(key)) {
          twin.both([&](CachedIndexValues& values) { values.putKept(key, bytes.data(), 4); });
        } else {
          twin.both([&](CachedIndexValues& values) { values.keepStored(key, bytes.data(), 4); });
        }
        break;
      }
      case 8:
        what = "written";
        twin.both([](CachedIndexValues& values) { values.clearPending(); });
        break;
      case 9:
        what = "marks dropped";
        // Both copies lose their marks here, and the descriptors each would move back must match.
        EXPECT_EQ(TwinValues::movedBack(twin.plain), TwinValues::movedBack(twin.ranged)) << step;
        break;
      case 10: {
        // A limit from 0 up to the current size, inclusive. Empty entries are dropped before the
        // oldest are evicted.
        const std::uint32_t limit = pick(static_cast<std::uint32_t>(twin.plain.size()) + 1);
        what = "evict to " + std::to_string(limit);
        twin.both([&](CachedIndexValues& values) {
          values.dropEmpty();
          values.evictOldest(limit);
        });
        break;
      }
      default:
        // Only pick 11 reaches here, and one time in eight it clears, so a clear comes about once
        // in 96 steps.
        if (pick(8) == 0) {
          what = "clear";
          twin.both([](CachedIndexValues& values) { values.clear(); });
        }
        break;
    }
    twin.expectAlike("step " + std::to_string(step) + ": " + what);
    // Ends the script at the first step that diverges, so the trace names that step and not the
    // ones that follow.
    if (::testing::Test::HasFailure()) return;
  }
}

// Each seed gives a different 3000-step script.
INSTANTIATE_TEST_SUITE_P(Seeds, CachedIndexValuesScript, ::testing::Values(29u, 7u, 1234u));

}  // namespace
