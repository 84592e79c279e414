// Reading the boards' indicators of a date range from an indicator cache
// stand-in that counts what is asked of it.
#include "plugins/prism/un_MagicCubeDrawItem.h"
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
    for (int b = 0; b < 2; ++b) {
      records.push_back(std::make_unique<TFinanceBoardData>(nullptr, nullptr, nullptr, QString::number(b)));
      records.back()->Values.assign(dates.size(), QByteArray());
      load.Boards.push_back({records.back().get(), 100 + b, 7});
      cache->Headers[100 + b] = {0, 0, uint32_t(dates.back()), 7};
      for (int32_t date : dates) cache->Records[{100 + b, date}] = QByteArray(53, char('a' + b));
    }
    for (int32_t date : dates) cache->Records[{kSystemCompositeStockID, date}] = QByteArray(17, 'i');
    indexValues.assign(dates.size(), QByteArray());
    load.Dates = dates;
    load.RangeStart = 1;
    load.RangeEnd = 4;
    load.PageSize = 4;
    load.IndexValues = &indexValues;
    load.Check = &check;
  }

  std::vector<int32_t> dates;
  std::vector<std::unique_ptr<TFinanceBoardData>> records;
  std::vector<QByteArray> indexValues;
  int check = icUnchecked;
  TMagicCubeLoad load;
  qxcom::ComPtr<CacheStandIn> cache{new CacheStandIn};
};

TEST_F(CubeLoad, ReadsOnlyTheMissingDatesOfTheRange) {
  records[0]->Values[2] = QByteArray("kept");
  std::vector<int> progress;
  load.Progress = [&](int percent) { progress.push_back(percent); };
  load.Run(*cache);
  EXPECT_TRUE(records[0]->Values[0].isEmpty()) << "before the range";
  EXPECT_EQ(records[0]->Values[1], QByteArray(53, 'a'));
  EXPECT_EQ(records[0]->Values[2], QByteArray("kept"));
  EXPECT_EQ(records[1]->Values[4], QByteArray(53, 'b'));
  EXPECT_EQ(indexValues[3], QByteArray(17, 'i'));
  EXPECT_EQ(cache->Reads, 2 * 4 - 1 + 4);
  EXPECT_EQ(progress, (std::vector<int>{25, 50, 75, 100}));
  EXPECT_EQ(check, icUnchecked) << "every board is current";

  cache->Reads = 0;
  load.Run(*cache);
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
    SetUp();
    c.change(*cache);
    load.Run(*cache);
    EXPECT_EQ(check, icStale) << c.what;
  }
  // Once stale, the check is not repeated.
  check = icOffered;
  cache->Headers.clear();
  load.Run(*cache);
  EXPECT_EQ(check, icOffered);
}

TEST_F(CubeLoad, StopsWhenCancelled) {
  int asked = 0;
  load.Canceled = [&] { return ++asked > 3; };
  load.Run(*cache);
  EXPECT_TRUE(records[1]->Values[4].isEmpty());
  EXPECT_LT(cache->Reads, 4);
}

}  // namespace
