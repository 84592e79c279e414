// The quote-state, common and magic packs: every stored figure of a
// generated history (first record, a volume-free day, a suspension and the
// resume, falling days, an ex-rights day) against a plain reference loop
// written here from the formulas, in both the day and the range form; the
// trend rules; missing inputs; and bad data that must not poison the chain.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "tests/quote/vantix/index/engine_test_support.h"
#include "quote/vantix/index/BasicIndecis.h"
#include "quote/vantix/index/MagicSpot.h"

namespace {

using namespace VKN::Vantix::IO;
using qxtest::Bytes;
using qxtest::expectRaised;
using VKN::Vantix::Index::computeCommon;
using VKN::Vantix::Index::computeMagic;
using VKN::Vantix::Index::IndexNotInCacheException;
using VKN::Vantix::Index::LackQuoteException;

// Pack names as the tests pass them to the engine and to value(); the same strings appear in the
// expected error texts below.
constexpr const char* kCommon = "VKN.INDEX.PACK.COMMON";
constexpr const char* kMagic = "VKN.INDEX.PACK.MAGIC";
constexpr const char* kQuoteState = "VKN.INDEX.PACK.QUOTESTATE";
constexpr std::int32_t kStock = 0x1010001;
// Positions in the 40-day history: day 5 has no volume, days 10-12 are suspended, day 13 resumes
// after them and day 20 is the ex-rights day.
constexpr int kDays = 40;
constexpr int kZeroVolumeDay = 5;
constexpr int kFirstSuspended = 10, kLastSuspended = 12, kResume = 13;
constexpr int kExRights = 20;

std::vector<std::int32_t> tradeDates() {
  std::vector<std::int32_t> dates;
  // Month-and-day integers with 28 days per month, so index 28 rolls over to day part 1 of the
  // next month.
  for (int i = 0; i < kDays; ++i) dates.push_back(20100000 + (i / 28 + 1) * 100 + i % 28 + 1);
  return dates;
}

// A deterministic history of one stock (see the file comment).
std::vector<DayQuote> generatedHistory() {
  const std::vector<std::int32_t> dates = tradeDates();
  std::vector<DayQuote> days;
  std::uint32_t seed = 12345;
  // A linear congruential generator; bits 16-30 of the state, scaled by 1/32768, give a value in
  // [0, 1), so the history is the same on every run.
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<float>((seed >> 16) & 0x7FFF) / 32768.0f;  // 0..1
  };
  float close = 10.0f, totalDR = 1.0f;
  std::int32_t lastTraded = 0;
  std::uint16_t tradingDays = 0;
  for (int i = 0; i < kDays; ++i) {
    DayQuote q;
    q.id = kStock;
    q.date = dates[static_cast<std::size_t>(i)];
    // The previous date and close are set before the day is priced, so they hold the last traded
    // day; suspended days keep the close unchanged and get no volume here.
    q.prevDate = lastTraded;
    q.prevClose = close;
    q.TQ = 5000.0f + 100.0f * static_cast<float>(i);
    if (i == 0) {
      q.state = kDayFirstRecord;
      // The first record has no previous close, which also makes its open equal to its close
      // below.
      q.prevClose = 0.0f;
    } else if (i >= kFirstSuspended && i <= kLastSuspended) {
      q.state = kDaySuspended;
    } else {
      q.state = i == kResume ? kDayFirstAfterSuspend : kDayNormal;
      q.suspendedDays = i == kResume ? 3 : 0;
      if (i == kExRights) {
        q.DR = 1.25f;
        totalDR *= 1.25f;
        // On the ex-rights day the previous close is divided by 1.25 and the running TotalDR takes
        // the same factor, so adjusted prices stay continuous.
        q.prevClose = close / 1.25f;
      }
      const bool falling = i == 15 || i == 16;
      // Days 15 and 16 fall by 4-6 %, giving two negative money flows in a row; other days move
      // between -3.5 % and +4.5 %.
      const float change = falling ? -0.04f - 0.02f * next() : 0.08f * next() - 0.035f;
      close = q.prevClose * (1.0f + change);
      q.volume = i == kZeroVolumeDay ? 0.0f : 200.0f + 800.0f * next();
    }
    q.TotalDR = totalDR;
    const float open = q.prevClose > 0 ? float{q.prevClose} : close;
    q.close = close;
    q.open = open;
    q.high = std::max(open, close) * (1.0f + 0.01f * next());
    q.low = std::min(open, close) * (1.0f - 0.01f * next());
    if (q.state != kDaySuspended) {
      lastTraded = q.date;
      // Suspended days keep the previous count, so days 0-9 get 0-9 and the resumed day 13 gets
      // 10.
      q.tradingDays = tradingDays++;
    }
    days.push_back(q);
  }
  return days;
}

// The figures as the formulas state them, one struct per stored value.
struct CommonFigures {
  double logReturn = 0, capital = 0, flow = 0, flowSum = 0;
  // Decay factors per slot; slot 3 also feeds the capital figure.
  double turnover[4] = {};  // no decay, 7/8, 20/21, 59/60
};
struct MagicFigures {
  double cost[4] = {};
  int trend = 0, trendDays = 0;
  double reference = 0, distance = 0, smoothedReturn = 0, deviation = 0;
};

float f32(double x) { return static_cast<float>(x); }

// Plain loop over the history: the reference for both packs. Suspended
// days have no figures (nullopt-like: `has` false).
struct Reference {
  std::vector<bool> has;
  std::vector<CommonFigures> common;
  std::vector<MagicFigures> magic;
};

Reference referenceOf(const std::vector<DayQuote>& days) {
  // Log returns and distances are expressed in units of log(1.1), so a 10 % rise gives 1.
  const double limit = std::log(1.1);
  Reference r;
  CommonFigures pc;
  MagicFigures pm;
  for (const DayQuote& d : days) {
    CommonFigures c;
    MagicFigures m;
    const bool first = d.state == kDayFirstRecord;
    // Only normal and resumed days compute figures; suspended days push zero structs that are
    // never compared.
    const bool traded = d.state == kDayNormal || d.state == kDayFirstAfterSuspend;
    r.has.push_back(first || traded);
    if (first) {
      // First record: the mid price, times TotalDR, seeds all four costs and the reference, while
      // its common figures stay zero and its trend stays 0.
      const double mid = f32((static_cast<double>(d.low) + d.high) * d.TotalDR / 2);
      for (double& cost : m.cost) cost = mid;
      m.reference = mid;
    } else if (traded) {
      // The share of the float traded today is 1 - 0.42^(volume/TQ); zero volume gives 0, and
      // volume equal to TQ gives 0.58.
      const double share = 1 - std::pow(0.42, static_cast<double>(d.volume) / d.TQ);
      c.logReturn = f32(std::log(static_cast<double>(d.close) / d.prevClose) / limit);
      const float decay[4] = {1.0f, 7.0f / 8.0f, 20.0f / 21.0f, 59.0f / 60.0f};
      // Each turnover is today's share plus the rest of the previous turnover scaled by its decay;
      // with share 0 the no-decay slot carries over unchanged, which the day test checks at day 5.
      for (int k = 0; k < 4; ++k) c.turnover[k] = f32(share + (1 - share) * pc.turnover[k] * decay[k]);
      c.capital = f32((static_cast<double>(d.low) + d.high) / 2 * c.turnover[3] * d.TQ);
      // The flow is damped by 10^(-suspendedDays/10); on the resumed day, with 3 suspended days,
      // that factor is about 0.501.
      c.flow = f32((static_cast<double>(d.close) - d.prevClose) * d.volume * std::pow(10.0, -d.suspendedDays / 10.0));
      // The flow sum restarts on a resumed day and otherwise keeps 8/9 of the previous sum; after
      // that, two negative flows in a row add 1.5 times the previous flow.
      c.flowSum = f32(d.state == kDayFirstAfterSuspend ? c.flow : c.flow + pc.flowSum * (8.0f / 9.0f));
      if (pc.flow < 0 && c.flow < 0) c.flowSum = f32(c.flowSum + 1.5 * pc.flow);

      // The smoothed return keeps 4/5 of the previous value and takes 1/5 of today's simple
      // return.
      m.smoothedReturn = f32((static_cast<double>(d.close) / d.prevClose - 1) / 5 + pm.smoothedReturn * 4 / 5);
      const double dealt = share * (static_cast<double>(d.low) + d.high) * d.TotalDR / 2;
      // Each cost is a turnover-weighted blend: today's traded share at the adjusted mid price,
      // plus the carried-over part of the previous cost, divided by the new turnover.
      for (int k = 0; k < 4; ++k) m.cost[k] = f32((dealt + (c.turnover[k] - share) * pm.cost[k]) / c.turnover[k]);
      // The deviation is how many percent the adjusted close lies above cost[0].
      m.deviation = f32((static_cast<double>(d.close) * d.TotalDR / m.cost[0] - 1) * 100);
      const float up = 8.9f;
      // Hysteresis at 8.9: from no trend, a deviation of 8.9 either way starts a trend; an up
      // trend turns only at -8.9 or below, and a down trend only at +8.9 or above.
      if (pm.trend == 0)
        m.trend = m.deviation >= up ? 1 : m.deviation <= -up ? -1 : 0;
      else if (pm.trend == 1)
        m.trend = m.deviation <= -up ? -1 : 1;
      else
        m.trend = m.deviation >= up ? 1 : -1;
      // A turn is a change between 1 and -1; starting a trend from 0 is not a turn, so the
      // reference then stays the previous one.
      const bool turned = pm.trend * m.trend == -1;
      m.reference = m.trend != 0 && !turned ? pm.reference : m.cost[0];
      m.distance = f32(std::log(static_cast<double>(d.close) * d.TotalDR / m.reference) / limit);
      // The day count resets to 0 on a turn and otherwise adds the trend, so it rises in an up
      // trend, falls in a down trend and stays put with no trend.
      m.trendDays = turned ? 0 : pm.trendDays + m.trend;
    }
    r.common.push_back(c);
    r.magic.push_back(m);
    // Suspended days leave the carried figures alone, so the resumed day chains to the last traded
    // day.
    if (first || traded) {
      pc = c;
      pm = m;
    }
  }
  return r;
}

// Reads a float at a byte offset through memcpy, since offsets such as 1 are not float-aligned.
float floatIn(const Bytes& value, std::size_t offset) {
  float x;
  std::memcpy(&x, value.data() + offset, 4);
  return x;
}

// Works like floatIn for any field type in a fixed-size value array.
template <class T, std::size_t N>
T fieldOf(const std::array<std::uint8_t, N>& value, std::size_t offset) {
  T x;
  std::memcpy(&x, value.data() + offset, sizeof x);
  return x;
}

void expectNear(double expected, float actual, const std::string& what) {
  // The tolerance is 2e-6 relative, with an absolute floor of 2e-6 below magnitude 1; for example,
  // an expected 50 allows 1e-4.
  EXPECT_NEAR(expected, actual, 2e-6 * std::max(1.0, std::fabs(expected))) << what;
}

class QuotePacksTest : public qxtest::EngineTest {
 protected:
  // Each fixture stores one listed stock, the trade dates and the generated history, then opens
  // the engine over them.
  QuotePacksTest() : days_(generatedHistory()), dates_(tradeDates()) {
    storeStocks({{kStock, dates_[0], "s", "1A0001", "S", 1}});
    storeDates(dates_);
    storeQuotes(days_);
    open();
  }

  void calculate(std::vector<std::string> packs, std::size_t dayCount, bool batch = false) {
    const auto n = static_cast<std::uint32_t>(dayCount);
    // The engine's stdout is captured and discarded so it does not reach the test log.
    testing::internal::CaptureStdout();
    // batch selects the range form for the same stock, dates and packs.
    if (batch)
      engine_->calculateBatch(&kStock, 1, dates_.data(), n, packs, 0, 0, 20);
    else
      engine_->calculate(&kStock, 1, dates_.data(), n, packs, 0, 0, 20);
    testing::internal::GetCapturedStdout();
  }

  void expectReferenceFigures() {
    const Reference r = referenceOf(days_);
    for (std::size_t i = 0; i < days_.size(); ++i) {
      const std::string day = "day " + std::to_string(i);
      const Bytes common = value(kStock, dates_[i], kCommon);
      const Bytes magic = value(kStock, dates_[i], kMagic);
      // Suspended days have no stored common or magic value.
      if (!r.has[i]) {
        EXPECT_TRUE(common.empty() && magic.empty()) << day << " is suspended";
        continue;
      }
      // Common is a tag byte and eight floats. Magic is a tag byte, four costs, a one-byte trend,
      // a two-byte day count and four more floats.
      ASSERT_EQ(33u, common.size()) << day;
      ASSERT_EQ(36u, magic.size()) << day;
      const CommonFigures& c = r.common[i];
      expectNear(c.logReturn, floatIn(common, 1), day + " log return");
      expectNear(c.capital, floatIn(common, 5), day + " capital");
      expectNear(c.flow, floatIn(common, 9), day + " money flow");
      expectNear(c.flowSum, floatIn(common, 13), day + " money-flow sum");
      for (int k = 0; k < 4; ++k) expectNear(c.turnover[k], floatIn(common, 17 + 4 * k), day + " turnover");
      const MagicFigures& m = r.magic[i];
      for (int k = 0; k < 4; ++k) expectNear(m.cost[k], floatIn(magic, 1 + 4 * k), day + " cost");
      EXPECT_EQ(m.trend, static_cast<std::int8_t>(magic[17])) << day;
      // The day count is a little-endian int16 at bytes 18-19.
      EXPECT_EQ(m.trendDays, static_cast<std::int16_t>(magic[18] | magic[19] << 8)) << day;
      expectNear(m.reference, floatIn(magic, 20), day + " reference");
      expectNear(m.distance, floatIn(magic, 24), day + " distance");
      expectNear(m.smoothedReturn, floatIn(magic, 28), day + " smoothed return");
      expectNear(m.deviation, floatIn(magic, 32), day + " deviation");
    }
  }

  std::uint32_t latestDate(const char* pack) {
    const IndexDescriptor* latest = cache_->get_Latest(kStock, static_cast<std::uint32_t>(indexId(pack)));
    // Returns 0 when the cache holds no descriptor for the pack.
    return latest ? latest->latestDate : 0;
  }

  std::vector<DayQuote> days_;
  std::vector<std::int32_t> dates_;
};

TEST_F(QuotePacksTest, DayFormMatchesTheReference) {
  calculate({kCommon, kMagic}, dates_.size());
  expectReferenceFigures();
  // The generated history exercises what the figures are checked for.
  const Reference r = referenceOf(days_);
  // Checks that the history contains what the figure checks rely on: two consecutive negative
  // flows at days 15-16, and an unchanged no-decay turnover on the zero-volume day.
  EXPECT_LT(r.common[16].flow, 0);
  EXPECT_LT(r.common[15].flow, 0);
  EXPECT_FLOAT_EQ(r.common[kZeroVolumeDay - 1].turnover[0], f32(r.common[kZeroVolumeDay].turnover[0]));
}

TEST_F(QuotePacksTest, RangeFormMatchesTheReference) {
  // The range form is held to the same reference figures as the day form.
  calculate({kCommon, kMagic}, dates_.size(), true);
  expectReferenceFigures();
}

TEST_F(QuotePacksTest, FirstRecordStartsTheChain) {
  calculate({kCommon, kMagic}, 1);
  // A first record stores all-zero common figures after the tag byte.
  Bytes zeroes(33, 0);
  zeroes[0] = 2;  // the cache's value tag
  EXPECT_EQ(zeroes, value(kStock, dates_[0], kCommon));
  const Bytes magic = value(kStock, dates_[0], kMagic);
  // Day 0 has TotalDR 1, so the plain mid price is the expected value of the four costs and the
  // reference.
  const float mid = f32((static_cast<double>(days_[0].low) + days_[0].high) / 2);
  for (std::size_t offset : {1u, 5u, 9u, 13u, 20u}) EXPECT_FLOAT_EQ(mid, floatIn(magic, offset)) << offset;
  EXPECT_EQ(0, magic[17]);
}

TEST_F(QuotePacksTest, SuspendedDaysStoreNothingButAdvanceTheDescriptor) {
  for (bool batch : {false, true}) {
    // The day form stops at index 11 and the range form at index 12; both end on a suspended day.
    const std::size_t through = batch ? kLastSuspended + 1 : kFirstSuspended + 2;
    calculate({kCommon, kMagic}, through, batch);
    const auto last = static_cast<std::uint32_t>(dates_[through - 1]);
    // The descriptor's latest date moves to that suspended day, although no common value is stored
    // for it.
    EXPECT_EQ(last, latestDate(kCommon)) << batch;
    EXPECT_EQ(last, latestDate(kMagic)) << batch;
    EXPECT_TRUE(value(kStock, dates_[through - 1], kCommon).empty()) << batch;
  }
}

TEST_F(QuotePacksTest, QuoteStateCopiesTheDayFields) {
  calculate({kQuoteState}, kResume + 1);
  const Bytes resumed = value(kStock, dates_[kResume], kQuoteState);
  const std::int32_t previous = dates_[kFirstSuspended - 1];
  // Quote-state bytes for the resumed day: the tag, then the state, then the previous trade date
  // at bytes 2-5 (the last day before the suspension). Byte 6 holds the suspended-day count 3, and
  // byte 8 the trading-day count, which is 10 here.
  Bytes expected = {2, kDayFirstAfterSuspend, 0, 0, 0, 0, 3, 0, 0, 0};
  std::memcpy(expected.data() + 2, &previous, 4);
  expected[8] = static_cast<std::uint8_t>(days_[kResume].tradingDays);
  EXPECT_EQ(expected, resumed);
  EXPECT_EQ(1, value(kStock, dates_[kFirstSuspended], kQuoteState)[1]) << "a suspended day has its state value";
}

TEST_F(QuotePacksTest, MissingInputsRaiseWithTheirTexts) {
  // A day without its record (the stock is listed but the day is absent).
  storeStocks({{kStock, dates_[0], "s", "1A0001", "S", 1}, {0x1010002, dates_[0], "t", "1A0002", "T", 1}});
  open();
  const std::int32_t other = 0x1010002;
  const std::vector<std::string> lack = {kQuoteState, kCommon, kMagic};
  const char* texts[] = {
      "计算VKN.INDEX.PACK.QUOTESTATE指标需要当天的行情数据(1A0002,t(16842754),listday=20100101,date=20100101)",
      "计算VKN.INDEX.PACK.COMMON指标需要当天的行情数据(1A0002,t(16842754),listday=20100101,date=20100101)",
      "计算VKN.INDEX.PACK.MAGIC指标需要当天的行情数据(1A0002,t(16842754),listday=20100101,date=20100101)"};
  // Magic errors name the MagicSpot source; quote-state and common errors name BasicIndecis.
  const char* sources[] = {"index\\BasicIndecis", "index\\BasicIndecis", "index\\MagicSpot"};
  for (std::size_t k = 0; k < lack.size(); ++k)
    expectRaised<LackQuoteException>([&] { engine_->calculate(&other, 1, dates_.data(), 1, {lack[k]}, 0, 0, 1); },
                                     texts[k], sources[k]);

  // Magic of a day whose common value is not computed yet.
  calculate({kCommon, kMagic}, 1);
  expectRaised<IndexNotInCacheException>(
      [&] {
        engine_->calculate(&kStock, 1, &dates_[1], 1, {kMagic, kCommon}, 0, 0, 1);
      },
      "计算 VKN.INDEX.PACK.MAGIC[20100102] 需要用到 VKN.INDEX.PACK.COMMON[20100102],stock=1A0001,s(16842753),"
      "date=20100102",
      "index\\MagicSpot");
  // Common of a day whose previous value is missing.
  expectRaised<IndexNotInCacheException>(
      [&] { engine_->calculate(&kStock, 1, &dates_[3], 1, {kCommon}, 0, 0, 1); },
      "计算 VKN.INDEX.PACK.COMMON[20100104] 需要用到 VKN.INDEX.PACK.COMMON[20100103],stock=1A0001,s(16842753),"
      "list=20100101,date=20100104",
      "index\\BasicIndecis");
}

// The trend rules on one day computed from a crafted previous value: a
// volume-free day keeps the costs (h = 0), so the deviation is set by the
// close and the adjust factor alone.
TEST(MagicTrend, StateCountAndReferenceFollowTheDeviation) {
  // A volume-free day with low = high = close has a traded share of 0. The costs of 100 then carry
  // over through the 0.5 turnovers, and the deviation is (close * adjust / 100 - 1) * 100.
  auto day = [](float close, float adjust) {
    DayQuote d;
    d.state = kDayNormal;
    d.close = close;
    d.prevClose = 100.0f;
    d.low = d.high = close;
    d.volume = 0.0f;
    d.TQ = 1000.0f;
    d.TotalDR = adjust;
    return d;
  };
  std::uint8_t common[33] = {};
  const float weight = 0.5f;
  for (int k = 0; k < 4; ++k) std::memcpy(common + 17 + 4 * k, &weight, 4);
  // A previous magic value with costs of 100, the given trend and day count, and reference 90.
  auto previous = [](std::int8_t trend, std::int16_t count) {
    std::array<std::uint8_t, 36> p{};
    const float cost = 100.0f, reference = 90.0f;
    for (int k = 0; k < 4; ++k) std::memcpy(p.data() + 1 + 4 * k, &cost, 4);
    p[17] = static_cast<std::uint8_t>(trend);
    std::memcpy(p.data() + 18, &count, 2);
    std::memcpy(p.data() + 20, &reference, 4);
    return p;
  };
  auto run = [&](std::int8_t trend, std::int16_t count, float close, float adjust = 1.0f) {
    std::array<std::uint8_t, 36> out{};
    computeMagic(day(close, adjust), common, previous(trend, count).data(), out.data());
    return out;
  };
  // A close and adjust factor whose deviation from the cost of 100 is
  // exactly 8.9 as a single.
  float atThreshold = 0.0f, thresholdAdjust = 1.0f;
  auto deviation = [](float close, float adjust) { return f32((static_cast<double>(close) / 100 * adjust - 1) * 100); };
  // Steps through neighbouring singles near close 108.9 and adjust 1 until the deviation rounds to
  // exactly 8.9f, so the >= boundary itself is tested. The inner break leaves the adjust loop, and
  // the outer condition ends the close loop.
  for (float close = 108.899f; atThreshold == 0.0f && close < 108.901f; close = std::nextafter(close, 200.0f))
    for (float adjust = 1.0f; adjust < 1.00001f; adjust = std::nextafter(adjust, 2.0f))
      if (deviation(close, adjust) == 8.9f) {
        atThreshold = close;
        thresholdAdjust = adjust;
        break;
      }
  ASSERT_NE(0.0f, atThreshold);
  // From no trend, a deviation of 8.9 starts an up trend: the count becomes 5 + 1 = 6, and since
  // this is not a turn the reference 90 is kept.
  const auto start = run(0, 5, atThreshold, thresholdAdjust);
  EXPECT_EQ(1, static_cast<std::int8_t>(start[17]));
  EXPECT_EQ(6, fieldOf<std::int16_t>(start, 18));
  EXPECT_EQ(90.0f, fieldOf<float>(start, 20)) << "the reference stays";

  struct Case {
    std::int8_t trend;
    float close;
    std::int8_t newTrend;
    std::int16_t newCount;
    float reference;
  } cases[] = {
      {1, 91.0f, -1, 0, 100.0f},   // reversal at -9: count 0, reference = today's cost
      {-1, 100.0f, -1, 4, 90.0f},  // goes on down: count + (-1)
      {0, 100.0f, 0, 5, 100.0f},   // no trend: reference = today's cost
  };
  // Every case starts from a day count of 5 and adjust 1.
  for (const Case& c : cases) {
    const auto out = run(c.trend, 5, c.close);
    EXPECT_EQ(c.newTrend, static_cast<std::int8_t>(out[17])) << int{c.trend} << " " << c.close;
    EXPECT_EQ(c.newCount, fieldOf<std::int16_t>(out, 18)) << int{c.trend} << " " << c.close;
    EXPECT_EQ(c.reference, fieldOf<float>(out, 20)) << int{c.trend} << " " << c.close;
  }
}

// Zero float shares, a zero previous close and an empty accumulator (a
// volume-free day right after a first record) leave every figure finite.
TEST(QuotePackBadData, FiguresStayFinite) {
  // A first record computed with no previous values supplies the previous common and magic values
  // for each case.
  DayQuote first;
  first.state = kDayFirstRecord;
  first.close = first.low = first.high = 10.0f;
  std::uint8_t common0[33] = {}, magic0[36] = {};
  computeCommon(first, nullptr, common0);
  computeMagic(first, common0, nullptr, magic0);

  struct Case {
    const char* what;
    float TQ, prevClose, volume;
  } cases[] = {{"no float shares", 0.0f, 10.0f, 100.0f},
               {"no previous close", 1000.0f, 0.0f, 100.0f},
               {"no volume after a first record", 1000.0f, 10.0f, 0.0f}};
  for (const Case& c : cases) {
    DayQuote d = first;
    d.state = kDayNormal;
    d.TQ = c.TQ;
    d.prevClose = c.prevClose;
    d.volume = c.volume;
    std::uint8_t common[33] = {}, magic[36] = {};
    computeCommon(d, common0, common);
    computeMagic(d, common, magic0, magic);
    // Common: the eight floats at offsets 1 through 29.
    for (std::size_t offset = 1; offset < 33; offset += 4) {
      float x;
      std::memcpy(&x, common + offset, 4);
      EXPECT_TRUE(std::isfinite(x)) << c.what << " common@" << offset;
    }
    // Magic: all eight float fields; bytes 17-19 hold the trend and the day count.
    for (std::size_t offset : {1u, 5u, 9u, 13u, 20u, 24u, 28u, 32u}) {
      float x;
      std::memcpy(&x, magic + offset, 4);
      EXPECT_TRUE(std::isfinite(x)) << c.what << " magic@" << offset;
    }
  }
}

}  // namespace
