// The keyed bucket list of the PB-ROE view.
#include "plugins/prism/un_EasyBucketList.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Each entry carries its own key as its value, so the order checks below can read back which key
// was visited.
struct Entry {
  int value;
};

TEST(BucketList, CopyWalksBucketsInOrderAndStopsOnRequest) {
  TcmBucketList<Entry> list;
  // Keys 259 and 515 share a bucket with 3, so one bucket holds three entries; the entries are
  // handed over as unique_ptr and the list owns them until FreeAll.
  for (int key : {3, 259, 1, 2, 515}) list.Add(key, std::make_unique<Entry>(Entry{key}));
  EXPECT_EQ(list.Count(), 5);
  EXPECT_EQ(list.Find(259)->value, 259);
  EXPECT_EQ(list.Find(4), nullptr);

  std::vector<Entry*> all;
  EXPECT_EQ(list.CopyTo(&all), 5);
  std::vector<int> order;
  for (Entry* e : all) order.push_back(e->value);
  // Bucket 1: 1; bucket 2: 2; bucket 3: 515, 259, 3 (newest first).
  EXPECT_EQ(order, (std::vector<int>{1, 2, 515, 259, 3}));

  // With a null target CopyTo still counts the accepted entries: the odd keys 3, 259, 1 and 515
  // give 4, and only 2 is left out.
  const auto odd = [](int32_t key, Entry*, bool&) { return key % 2 == 1; };
  EXPECT_EQ(list.CopyTo(nullptr, odd), 4);
  const auto takeThenStop = [](int32_t, Entry*, bool& more) {
    more = false;
    return true;
  };
  const auto refuseThenStop = [](int32_t, Entry*, bool& more) {
    more = false;
    return false;
  };
  // Bucket 1 is walked first, so only key 1 is taken before the walk stops.
  EXPECT_EQ(list.CopyTo(&all, takeThenStop), 1);
  EXPECT_EQ(list.CopyTo(&all, refuseThenStop), 0);
  // The refused walk leaves the vector empty although the previous call had filled it with one
  // entry, so CopyTo replaces what the target held.
  EXPECT_TRUE(all.empty());
  list.FreeAll();
  EXPECT_EQ(list.Count(), 0);
}

}  // namespace
