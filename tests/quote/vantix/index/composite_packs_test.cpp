// The sector and composite index packs through the engine over the real
// caches and store: the base date, the day form against the range form,
// the descriptor a sector's range leaves, and the messages of missing
// values.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/quote/vantix/index/engine_test_support.h"
#include "tests/quote/vantix/index/pack_test_support.h"

namespace {

using namespace VKN::Vantix::IO;
using qxtest::Bytes;
using qxtest::expectRaised;
using qxtest::scriptedHistory;
using VKN::Vantix::Index::IndexNotInCacheException;

constexpr const char* kCommon = "VKN.INDEX.PACK.COMMON";
constexpr const char* kSector = "VKN.INDEX.PACK.SECTOR.COMMON";
constexpr const char* kIndex = "VKN.INDEX.PACK.INDEX.COMMON";

const std::vector<std::int32_t> kDates = {20240102, 20240103, 20240104, 20240105, 20240108,
                                          20240109, 20240110, 20240111, 20240112, 20240115};
constexpr std::int32_t kA = 0x1010001;     // trades from the first date
constexpr std::int32_t kB = 0x1010002;     // first record on the third date
constexpr std::int32_t kFund = 0x1030004;  // a kind neither pack counts
constexpr std::int32_t kC = 0x1070003;     // suspended on the fifth to seventh date
constexpr std::int32_t kComposite = kSystemCompositeId;

float levelAt(const Bytes& value, std::size_t offset) {
  float level;
  std::memcpy(&level, value.data() + offset, 4);
  return level;
}

class CompositePacksTest : public qxtest::EngineTest {
 protected:
  CompositePacksTest() {
    // In ascending id order, as the range form visits its sources.
    storeStocks({{kA, kDates[0], "a", "600001", "A", 1},
                 {kB, kDates[2], "b", "600002", "B", 1},
                 {kFund, kDates[0], "f", "500004", "F", 1},
                 {kC, kDates[0], "c", "000003", "C", 1},
                 {kComposite, kDates[0], "综指", "1Q0001", "ZZ", 1}});
    storeDates(kDates);
    std::vector<qxtest::ScriptedDay> a, b, c, fund;
    for (std::size_t i = 0; i < kDates.size(); ++i) {
      const DayState first = i == 0 ? kDayFirstRecord : kDayNormal;
      a.push_back({i, first, 10.0f + 0.25f * static_cast<float>(i % 4), 1000});
      fund.push_back({i, first, 1.5f, 800});
      if (i >= 2) b.push_back({i, i == 2 ? kDayFirstRecord : kDayNormal, 40.0f - static_cast<float>(i), 300});
      const DayState cState = i >= 4 && i <= 6 ? kDaySuspended : i == 7 ? kDayFirstAfterSuspend : first;
      c.push_back({i, cState, cState == kDaySuspended ? 21.0f : 20.0f + 0.5f * static_cast<float>(i), 500});
    }
    storeQuotes(scriptedHistory(kA, kDates, a));
    storeQuotes(scriptedHistory(kB, kDates, b));
    storeQuotes(scriptedHistory(kC, kDates, c));
    storeQuotes(scriptedHistory(kFund, kDates, fund));
    open();
    IQuoteCache& quotes = *cache_->get_QuoteCache();
    quotes.add_SectorTree("tree", "", "");
    SectorNode* sector = quotes.add_Sector(quotes.get_SectorTree("tree"));
    sector->name = "板块";
    sector->secondText = "S1";
    sector->stocks = {kA, kB, kFund, kC};
    sector->changeCount = 6;
    sector_ = static_cast<std::int32_t>(sector->key);
  }

  void calculate(std::vector<std::int32_t> targets, std::vector<std::int32_t> dates, std::vector<std::string> packs) {
    engine_->calculate(targets.data(), static_cast<std::uint32_t>(targets.size()), dates.data(),
                       static_cast<std::uint32_t>(dates.size()), packs, 0, 0, 1);
  }
  void batch(std::vector<std::int32_t> targets, std::vector<std::int32_t> dates, std::vector<std::string> packs) {
    engine_->calculateBatch(targets.data(), static_cast<std::uint32_t>(targets.size()), dates.data(),
                            static_cast<std::uint32_t>(dates.size()), packs, 0, 0, 1);
  }
  // The members' common values, written to the store.
  void storeCommon(std::vector<std::int32_t> dates = kDates) {
    calculate({kA, kB, kFund, kC}, dates, {kCommon});
    cache_->flush();
  }
  std::vector<Bytes> valuesOf(std::int32_t group, const std::string& pack) {
    std::vector<Bytes> values;
    for (std::int32_t date : kDates) values.push_back(value(group, date, pack));
    return values;
  }

  std::int32_t sector_ = 0;
};

TEST_F(CompositePacksTest, DayFormAndRangeFormStoreTheSameValues) {
  storeCommon();
  calculate({sector_, kComposite}, kDates, {kSector, kIndex});
  const std::vector<Bytes> sectorDays = valuesOf(sector_, kSector), indexDays = valuesOf(kComposite, kIndex);
  // The base date, then levels that move.
  for (const std::vector<Bytes>* values : {&sectorDays, &indexDays}) {
    ASSERT_EQ(kDates.size(), values->size());
    for (const Bytes& value : *values) ASSERT_EQ(53u, value.size());
    for (std::size_t offset : {1, 5, 9, 13, 17}) EXPECT_EQ(1000, levelAt(values->front(), offset)) << offset;
    EXPECT_NE(1000, levelAt(values->back(), 5));
  }
  // B's first record enters on the third date: 300 shares at 38.
  EXPECT_EQ(300 * 38.0f, levelAt(sectorDays[2], 33));
  EXPECT_EQ(levelAt(sectorDays[2], 33), levelAt(indexDays[2], 33));
  // The sector holds every stock the composite counts: the two agree.
  EXPECT_EQ(sectorDays, indexDays);

  // The range form from the stored common values alone.
  cache_->clear();
  batch({sector_, kComposite}, kDates, {kSector, kIndex});
  EXPECT_EQ(sectorDays, valuesOf(sector_, kSector));
  EXPECT_EQ(indexDays, valuesOf(kComposite, kIndex));
  // A sector's range moves its descriptor to the last date with the
  // sector's change count as the version.
  const IndexDescriptor* latest =
      cache_->get_Latest(static_cast<std::uint32_t>(sector_), static_cast<std::uint32_t>(indexId(kSector)));
  ASSERT_NE(nullptr, latest);
  EXPECT_EQ(static_cast<std::uint32_t>(kDates.back()), latest->latestDate);
  EXPECT_EQ(6u, latest->version);
}

TEST_F(CompositePacksTest, AScheduledRunStoresWhatTheDayFormStores) {
  storeCommon();
  calculate({sector_, kComposite}, kDates, {kSector, kIndex});
  const std::vector<Bytes> sectorDays = valuesOf(sector_, kSector), indexDays = valuesOf(kComposite, kIndex);
  // Dropping the unwritten values takes their descriptors back: the
  // schedule starts again at the first date.
  cache_->clear();
  engine_->schedule(kSector, sector_, kDates.back(), 0, false);
  engine_->schedule(kIndex, kComposite, kDates.back(), 0, false);
  engine_->runSchedule(0, 1);
  EXPECT_EQ(sectorDays, valuesOf(sector_, kSector));
  EXPECT_EQ(indexDays, valuesOf(kComposite, kIndex));
}

TEST_F(CompositePacksTest, MissingValuesAreNamedInTheMessages) {
  expectRaised<IndexNotInCacheException>(
      [&] { calculate({sector_}, {kDates[0]}, {kSector}); },
      "计算 VKN.INDEX.PACK.SECTOR.COMMON[20240102] 需要用到 VKN.INDEX.PACK.COMMON[20240102],stock=600001,a(16842753),"
      "date=20240102",
      "index\\Sector");

  storeCommon({kDates[0], kDates[1]});
  const std::string sectorText = std::to_string(sector_);
  expectRaised<IndexNotInCacheException>(
      [&] { calculate({sector_}, {kDates[1]}, {kSector}); },
      "计算 VKN.INDEX.PACK.SECTOR.COMMON[20240103] 需要用到 VKN.INDEX.PACK.SECTOR.COMMON[20240102],stock=S1,板块(" +
          sectorText + "),date=20240103",
      "index\\Sector");
  expectRaised<IndexNotInCacheException>(
      [&] { calculate({kComposite}, {kDates[1]}, {kIndex}); },
      "计算 VKN.INDEX.PACK.INDEX.COMMON[20240103] 需要用到 VKN.INDEX.PACK.INDEX.COMMON[20240102],stock=青霄综指,"
      "1Q0001(17825793),date=20240103",
      "index\\Index");
  expectRaised<IndexNotInCacheException>(
      [&] { batch({sector_}, {kDates[1]}, {kSector}); },
      "计算 VKN.INDEX.PACK.SECTOR.COMMON[20240103] 需要用到 VKN.INDEX.PACK.SECTOR.COMMON[20240102],stock=(" +
          sectorText + "),date=20240103",
      "index\\Sector");
}

TEST_F(CompositePacksTest, TheRangeFormCarriesCommonValuesAlongTheTradingDays) {
  // Common values stored for the first two dates only: the range form
  // reads them where each member's run starts and computes the rest.
  storeCommon({kDates[0], kDates[1]});
  calculate({sector_}, {kDates[0]}, {kSector});
  const std::vector<std::int32_t> later(kDates.begin() + 1, kDates.end());
  batch({sector_}, later, {kSector});
  const std::vector<Bytes> carried = valuesOf(sector_, kSector);

  // A run that starts where no common value is stored stops the range.
  expectRaised<IndexNotInCacheException>(
      [&] { batch({sector_}, {kDates[4]}, {kSector}); },
      "计算 VKN.INDEX.PACK.SECTOR.COMMON[20240108] 需要用到 VKN.INDEX.PACK.COMMON[20240108],stock=600001,a(16842753),"
      "date=20240108",
      "index\\Sector");

  cache_->clear();
  storeCommon();
  calculate({sector_}, kDates, {kSector});
  EXPECT_EQ(carried, valuesOf(sector_, kSector));
}

}  // namespace
