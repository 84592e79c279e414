// Reading the boards' indicators of a date range from an indicator cache
// stand-in that counts what is asked of it.
#include "plugins/prism/un_MagicCubeLoader.h"
#include "tests/fakes/cache_standin.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

namespace {

using prism_test::CacheStandIn;

class CubeLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    dates = {20240102, 20240103, 20240104, 20240105, 20240108};
    load = {};
    cache->Headers.clear();
    for (int b = 0; b < 2; ++b) {
      load.Boards.push_back({100 + b, 7, std::vector<QByteArray>(4)});
      // Field 2 is the date the board was computed through and field 3 its change count; the stale
      // cases below show both must match the load.
      cache->Headers[100 + b] = {0, 0, uint32_t(dates.back()), 7};
      for (int32_t date : dates) cache->Records[{100 + b, date}] = QByteArray(53, char('a' + b));
    }
    for (int32_t date : dates) cache->Records[{kSystemCompositeStockID, date}] = QByteArray(17, 'i');
    load.Dates = dates;
    // With start 1 and four slots, slot i holds dates[1 + i], so slots 0 to 3 are 20240103 to
    // 20240108.
    load.RangeStart = 1;
    load.RangeEnd = 4;
    load.PageSize = 4;
    load.IndexValues.assign(4, QByteArray());
  }
  void run(const std::function<bool()>& Canceled = {}, const std::function<void(int)>& Progress = {}) {
    load.Run(*cache, Canceled, Progress);
  }

  std::vector<int32_t> dates;
  TMagicCubeLoad load;
  qxcom::ComPtr<CacheStandIn> cache{new CacheStandIn};
};

// The load's records are those of the range's dates, from its start.
TEST_F(CubeLoad, ReadsOnlyTheMissingDatesOfTheRange) {
  load.Boards[0].Values[1] = QByteArray("kept");  // date index 2
  std::vector<int> progress;
  run({}, [&](int percent) { progress.push_back(percent); });
  EXPECT_EQ(load.Boards[0].Values[0], QByteArray(53, 'a'));
  EXPECT_EQ(load.Boards[0].Values[1], QByteArray("kept"));
  EXPECT_EQ(load.Boards[1].Values[3], QByteArray(53, 'b'));
  EXPECT_EQ(load.IndexValues[2], QByteArray(17, 'i'));
  // Two boards of four slots, less the one already filled, plus four index records: 8 - 1 + 4 = 11
  // reads.
  EXPECT_EQ(cache->Reads, 2 * 4 - 1 + 4);
  EXPECT_EQ(progress, (std::vector<int>{25, 50, 75, 100}));
  EXPECT_EQ(load.Check, icUnchecked) << "every board is current";

  cache->Reads = 0;
  run();
  EXPECT_EQ(cache->Reads, 0) << "a second run reads nothing again";
}

TEST_F(CubeLoad, StaleOrMissingIndicatorsAreNoticed) {
  const struct {
    const char* what;
    std::function<void(CacheStandIn&)> change;
  } cases[] = {
      {"no header", [](CacheStandIn& c) { c.Headers.erase(101); }},
      {"another change count", [](CacheStandIn& c) { c.Headers[101][3] = 8; }},
      {"computed before the range end", [](CacheStandIn& c) { c.Headers[100][2] = 20240105; }},
  };
  for (const auto& c : cases) {
    // Rebuilt for each case, so only that case's single change differs from a current cache.
    SetUp();
    c.change(*cache);
    run();
    EXPECT_EQ(load.Check, icStale) << c.what;
  }
  // Once stale, the check is not repeated.
  load.Check = icOffered;
  cache->Headers.clear();
  run();
  EXPECT_EQ(load.Check, icOffered);
}

TEST_F(CubeLoad, StopsWhenCancelled) {
  int asked = 0;
  // Cancel answers true from its fourth call on, so the last slot of board 1 is never read.
  run([&] { return ++asked > 3; });
  EXPECT_TRUE(load.Boards[1].Values[3].isEmpty());
  EXPECT_LT(cache->Reads, 4);
}

}  // namespace
