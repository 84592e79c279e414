// The spots and what the frame computes from a loaded day: sorted lists and
// ranks, the trim of the scales, the moving averages of MAR with outliers
// left out, and the draw order with hot spots and marked or captured spots
// on top.
#include "plugins/pulse/un_AliveSpotLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <ctime>
#include <vector>

namespace {

// Spots with data whose MAR is the given value, BPR[4] and SST[4] in the same order.
void Fill(TAliveSpots& Spots, const std::vector<double>& Mars) {
  for (std::size_t i = 0; i < Mars.size(); ++i) {
    TAliveSpotEx& spot = Spots.AddSpot(int32_t(0x01010000 + i), QString::number(i), 20200101, {});
    spot.Mar = Mars[i];
    spot.Mar1 = Mars[i] / 2;
    spot.Bpr = spot.Bpr4 = double(i);
    spot.Sst = spot.Sst4 = int32_t(i * 10);
    Spots.SetHasData(spot, true);
  }
}

std::vector<int32_t> SignsInDrawOrder(const TAliveSpots::TList& Order) {
  std::vector<int32_t> signs;
  for (const TAliveSpotEx* spot : Order) signs.push_back(spot->Sign);
  return signs;
}

TEST(AliveSpotsTest, SortedListsFollowTheDataListAndGiveTheRanks) {
  TAliveSpots spots;
  Fill(spots, {0.3, -0.1, 0.2});
  const auto& byMar = spots.SortedList(skMar);
  ASSERT_EQ(3u, byMar.size());
  EXPECT_EQ(-0.1, byMar[0]->Mar);
  EXPECT_EQ(0.3, byMar[2]->Mar);
  EXPECT_EQ(2, spots.Item(2).RankSpace);
  spots.SetHasData(spots.Item(0), false);
  EXPECT_EQ(2u, spots.SortedList(skMar).size()) << "resorted after a change of the data list";
  EXPECT_EQ(&spots.Item(1), spots.FindByID(0x01010001));
  EXPECT_EQ(nullptr, spots.FindByID(42));
  spots.ResetAll();
  EXPECT_EQ(0, spots.DataCount());
  EXPECT_FALSE(spots.Item(1).HasData);
}

TEST(AliveSpotLayoutTest, TheTrimRoundsHalfToEven) {
  struct Case {
    int32_t N, T;
  };
  for (const Case c : {Case{50, 0}, Case{150, 2}, Case{250, 2}, Case{350, 4}, Case{5000, 50}})
    EXPECT_EQ(c.T, TrimCount(c.N, 0.02)) << c.N;
}

TEST(AliveSpotLayoutTest, FewSpotsHalveTheHotCountAndHotSpotsOffLeavesAllNeutral) {
  TAliveSpots spots;
  Fill(spots, {0.01, 0.07, 0.03, 0.05, 0.02, 0.06, 0.04});
  const auto order = RebuildDrawOrder(spots, true, 50, {});
  EXPECT_EQ((std::vector<int32_t>{0, -1, -1, -1, 1, 1, 1}), SignsInDrawOrder(order));
  EXPECT_EQ(0.04, order[0]->Mar) << "the middle spot first";
  EXPECT_EQ(0.07, order.back()->Mar) << "the highest last";
  const auto neutral = RebuildDrawOrder(spots, false, 50, {});
  EXPECT_EQ(std::vector<int32_t>(7, 0), SignsInDrawOrder(neutral));
}

TEST(AliveSpotLayoutTest, MarkedThenCapturedSpotsAreDrawnLast) {
  TAliveSpots spots;
  Fill(spots, {0.01, 0.02, 0.03, 0.04, 0.05, 0.06});
  TAliveSpotEx* a = &spots.Item(0);
  TAliveSpotEx* b = &spots.Item(3);
  TAliveSpotEx* noData = &spots.AddSpot(7, "x", 20200101, {});
  spots.SetCaptured(*a, true);
  const auto order = RebuildDrawOrder(spots, true, 1, {TAliveSpots::TList{b, a, noData}, {}, {}});
  ASSERT_EQ(6u, order.size());
  EXPECT_EQ(b, order[4]);
  EXPECT_EQ(a, order[5]) << "captured after marked, also when marked too";
}

// A market of N spots with data, every one captured and in every board slot:
// the draw order moves each of them to the end four times over.
struct TCapturedMarket {
  explicit TCapturedMarket(int N) {
    std::vector<double> mars;
    for (int i = 0; i < N; ++i) mars.push_back(double((i * 7919) % N) / N);
    Fill(Spots, mars);
    Slots.fill(TAliveSpots::TList(Spots.Data()));
    for (TAliveSpotEx* spot : Slots[0]) Spots.SetCaptured(*spot, true);
  }

  // The least processor time of this thread over Runs rebuilds: the time
  // the thread waits while the machine runs other work is not counted, and
  // the least leaves out what it costs the thread afterwards (its caches).
  std::chrono::nanoseconds FastestRebuild(int Runs) {
    auto fastest = std::chrono::nanoseconds::max();
    for (int run = 0; run < Runs; ++run) {
      const auto started = ThreadTime();
      Order = RebuildDrawOrder(Spots, true, 50, Slots);
      fastest = std::min(fastest, ThreadTime() - started);
    }
    return fastest;
  }

  static std::chrono::nanoseconds ThreadTime() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
  }

  TAliveSpots Spots;
  std::array<TAliveSpots::TList, 3> Slots;
  TAliveSpots::TList Order;
};

// Everything captured and marked: the order is rebuilt in one pass, not by
// moving the spots one at a time. Measured against a quarter of the market
// in the same run, a pass grows about four times (a little more for its
// sort), a spot-by-spot rebuild sixteen times.
TEST(AliveSpotLayoutTest, TheDrawOrderOfAFullMarketWithEverythingCapturedGrowsWithTheMarketNotItsSquare) {
  constexpr int kMarket = 5000, kRuns = 9;
  TCapturedMarket quarter(kMarket / 4), whole(kMarket);
  auto quarterTime = std::chrono::nanoseconds::max(), wholeTime = std::chrono::nanoseconds::max();
  // Taken in turns, so that a busy spell of the machine weighs on both.
  for (int round = 0; round < 3; ++round) {
    quarterTime = std::min(quarterTime, quarter.FastestRebuild(kRuns));
    wholeTime = std::min(wholeTime, whole.FastestRebuild(kRuns));
  }
  ASSERT_EQ(std::size_t(kMarket), whole.Order.size());
  EXPECT_EQ(whole.Spots.CapturedSpots().back(), whole.Order.back());
  const double growth = double(wholeTime.count()) / double(std::max<int64_t>(quarterTime.count(), 1));
  EXPECT_LT(growth, 8.0) << "a quarter of the market " << quarterTime.count() << " ns, the whole " << wholeTime.count()
                         << " ns";
}

TEST(AliveSpotLayoutTest, MovingAveragesLeaveOutOutliersAndSetTheSidePanelRanges) {
  TAliveSpots spots;
  // Ranked by BPR[4] in this order; the third is an outlier.
  Fill(spots, {0.1, -0.1, 0.5, 0.1});
  TAliveSpotOpt opt;
  TAliveSpotScales scales;
  scales.SpaceValue->InitMap(-1, 1, 0, 200);
  ApplyLoadedDay(spots, opt, scales);
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(0.1 / 3, spots.Item(i).AvgMarSpace, 1e-12) << i;
    EXPECT_NEAR(0.05 / 3, spots.Item(i).AvgMar1Space, 1e-12) << i;
  }
  float low = 0, high = 0;
  int32_t maxPos = 0;
  scales.SpaceValue->Get_MinValue(&low);
  scales.SpaceValue->Get_MaxValue(&high);
  scales.SpaceValue->Get_MaxPos(&maxPos);
  EXPECT_FLOAT_EQ(float(-0.1 / 3), low);
  EXPECT_FLOAT_EQ(float(0.1 / 3), high);
  EXPECT_EQ(200, maxPos) << "the pixel range stays";
  scales.Rank->Get_MaxValue(&high);
  EXPECT_EQ(3.0f, high);
}

}  // namespace
