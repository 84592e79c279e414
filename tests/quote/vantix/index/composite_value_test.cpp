// The value of the sector and composite index packs: hand-worked days, and
// a generated series against a reference written from the pack's
// description as plain loops.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "quote/vantix/index/CompositeValue.h"

namespace {

using VKN::Vantix::IO::DayQuote;
using namespace VKN::Vantix::Index;

// Places open, high and low around close, and defaults prevClose to close so that the member shows
// no return. Volume 7 and amount 70 make two trading members sum to 14 and 140.
DayQuote member(std::uint8_t state, float close, float TQ, std::uint16_t suspended = 0, float prevClose = 0) {
  DayQuote d;
  d.state = state;
  d.close = close;
  d.open = close - 0.5f;
  d.high = close + 1;
  d.low = close - 1;
  d.prevClose = prevClose ? prevClose : close;
  d.TQ = TQ;
  d.volume = 7;
  d.amount = 70;
  d.suspendedDays = suspended;
  return d;
}

// A 33-byte member common value with only the floats at offsets 5 and 13 set.
std::array<std::uint8_t, 33> common(float capital, float flowSum) {
  std::array<std::uint8_t, 33> value{};
  std::memcpy(value.data() + 5, &capital, 4);
  std::memcpy(value.data() + 13, &flowSum, 4);
  return value;
}

struct Day {
  // previous is the member's earlier day, handed to addCompositeMember when it is present.
  Day(const DayQuote& day, std::optional<DayQuote> previousDay = std::nullopt) : d(day), previous(previousDay) {}
  DayQuote d;
  std::optional<DayQuote> previous;
};

// Adds every member with an all-zero common value, then finishes against previous. A null previous
// makes the date the base.
CompositeValue composite(const std::vector<Day>& members, const CompositeValue* previous) {
  CompositeValue value;
  const auto m = common(0, 0);
  for (const Day& day : members) addCompositeMember(value, day.d, m.data(), day.previous ? &*day.previous : nullptr);
  finishComposite(value, previous);
  return value;
}

TEST(CompositeValue, LevelsFollowTheCapitalOfContinuingMembers) {
  // The first date is the base.
  const CompositeValue first = composite({{member(0, 10, 100)}, {member(0, 20, 100)}}, nullptr);
  for (float level : {first.open, first.close, first.high, first.low, first.previousClose}) EXPECT_EQ(1000, level);
  // Continuing capital is close times TQ summed: 10·100 + 20·100 = 3000.
  EXPECT_EQ(3000, first.continuingCapital);
  EXPECT_EQ(0, first.equalWeightLevel);

  // +10 % on a third of the capital.
  const CompositeValue second = composite({{member(0, 11, 100, 0, 10)}, {member(0, 20, 100)}}, &first);
  EXPECT_FLOAT_EQ(3100.0f / 3000 * 1000, second.close);
  EXPECT_FLOAT_EQ(1000, second.previousClose);
  // The equal-weight level adds log(sum of closes / sum of previous closes)/log(1.1):
  // log(31/30)/log(1.1) here.
  EXPECT_FLOAT_EQ(std::log(31.0 / 30) / std::log(1.1), second.equalWeightLevel);
  EXPECT_EQ(14, second.volume);
  EXPECT_EQ(140, second.amount);

  // A member on its 150th suspended day leaves the divisor: only the
  // other member's return moves the level.
  const CompositeValue leaving = composite({{member(0, 12.1f, 100, 0, 11)}, {member(1, 20, 100, 150)}}, &second);
  EXPECT_EQ(2000, leaving.leavingCapital);
  // The close rises from 11 to 12.1 on the remaining member, so the level rises 10 %.
  EXPECT_FLOAT_EQ(second.close * 1.1f, leaving.close);

  // A first record only enters: the level moves by the continuing member.
  const CompositeValue entering = composite({{member(0, 12.1f, 100)}, {member(2, 50, 100)}}, &leaving);
  EXPECT_EQ(5000, entering.enteringCapital);
  EXPECT_FLOAT_EQ(leaving.close, entering.close);
  // ... and counts in the divisor from the next day on: 1210 + 5000 -> 1210 + 5500.
  const CompositeValue after = composite({{member(0, 12.1f, 100)}, {member(0, 55, 100, 0, 50)}}, &entering);
  EXPECT_FLOAT_EQ(entering.close * 6710 / 6210, after.close);
}

TEST(CompositeValue, NoTradableMembersRepeatThePreviousClose) {
  const CompositeValue first = composite({{member(0, 10, 100)}}, nullptr);
  CompositeValue previous = composite({{member(0, 11, 100, 0, 10)}}, &first);
  // No members, a member on its 151st suspended day, and a member in state 3 all leave nothing
  // trading.
  for (const std::vector<Day>& members :
       {std::vector<Day>{}, std::vector<Day>{{member(1, 11, 100, 151)}}, std::vector<Day>{{member(3, 11, 100)}}}) {
    const CompositeValue value = composite(members, &previous);
    for (float level : {value.open, value.close, value.high, value.low}) EXPECT_EQ(previous.close, level);
    EXPECT_EQ(previous.close, value.previousClose);
    EXPECT_EQ(previous.equalWeightLevel, value.equalWeightLevel);
  }
}

TEST(CompositeValue, PreviousClosesOfNoValueKeepTheEqualWeightLevel) {
  CompositeValue previous = composite({{member(0, 10, 100)}}, nullptr);
  previous.equalWeightLevel = 3.5f;
  // A previous close of 0 or below would make the log of the close ratio undefined. The level must
  // stay at its earlier value and the close must stay finite.
  for (float prevClose : {0.0f, -2.0f}) {
    DayQuote bad = member(0, 10, 100);
    bad.prevClose = prevClose;
    const CompositeValue value = composite({{bad}}, &previous);
    EXPECT_EQ(3.5f, value.equalWeightLevel) << prevClose;
    EXPECT_TRUE(std::isfinite(value.close));
  }
}

TEST(CompositeValue, AreaKeepsTheWorkingSumsAndTheValueIsFiftyThreeBytes) {
  CompositeValue value;
  value.tag = 2;
  value.close = 1234.5f;
  value.equalWeightLevel = -0.25f;
  value.tradingCount = 3;
  value.closeSum = 41.25;
  value.previousCloseSum = 40.5;
  std::uint8_t area[CompositeValue::kAreaSize] = {};
  // The area round trip also keeps tradingCount, closeSum and previousCloseSum. Offsets 5 and 49
  // hold the close and the equal-weight level as raw floats.
  value.storeArea(area);
  const CompositeValue back = CompositeValue::loadArea(area);
  EXPECT_EQ(1234.5f, back.close);
  EXPECT_EQ(-0.25f, back.equalWeightLevel);
  EXPECT_EQ(3, back.tradingCount);
  EXPECT_EQ(41.25, back.closeSum);
  EXPECT_EQ(40.5, back.previousCloseSum);
  float close;
  std::memcpy(&close, area + 5, 4);
  EXPECT_EQ(1234.5f, close);
  float level;
  std::memcpy(&level, area + 49, 4);
  EXPECT_EQ(-0.25f, level);
}

// The reference: one date's 13 figures from the members' days, literally.
struct MemberDay {
  // m5 and m13 are the floats placed at offsets 5 and 13 of the member's common value. q is the
  // earlier day that states 4 and 5 take their TQ or capital from.
  DayQuote d;
  float m5, m13;
  std::optional<DayQuote> q;
};

std::array<float, 14> referenceDate(const std::vector<MemberDay>& members, const std::array<float, 14>* A) {
  std::array<float, 14> v{};  // v[k] is the float at byte offset 1 + 4 (k - 1), k = 1..13
  // Maps byte offset 1 + 4(k − 1) to v[k]: offset 1 to v[1], offset 49 to v[13]. v[0] is unused.
  auto at = [&v](int offset) -> float& { return v[(offset - 1) / 4 + 1]; };
  int count = 0;
  double closes = 0, previousCloses = 0;
  for (const MemberDay& m : members) {
    const DayQuote& d = m.d;
    const int s = d.suspendedDays;
    if (d.state == 0) {
      ++count;
      closes += d.close;
      previousCloses += d.prevClose;
    }
    const float cap = d.TQ * d.close;
    // States 2, and 4 on its 150th suspended day or later, add entering capital at 33. State 1 on
    // exactly its 150th day adds leaving capital at 37. State 5 leaves with q's capital and enters
    // with today's.
    if (d.state == 2 || (d.state == 4 && s >= 150)) {
      at(33) += cap;
    } else if (d.state == 1 && s == 150) {
      at(37) += cap;
    } else if (d.state == 5) {
      at(37) += m.q->TQ * m.q->close;
      at(33) += cap;
    } else if (d.state == 0) {
      at(29) += cap;
      at(25) += d.amount;
      at(21) += d.volume;
      at(1) += d.open * d.TQ;
      at(9) += d.high * d.TQ;
      at(13) += d.low * d.TQ;
      at(5) += cap;
    } else if (d.state == 1 && s < 150) {
      // A suspended member counts its capital in open, close, high, low and continuing capital, so
      // it moves none of the levels.
      for (int offset : {29, 5, 1, 9, 13}) at(offset) += cap;
    } else if (d.state == 4 && s < 150) {
      at(1) += d.open * m.q->TQ;
      at(9) += d.high * m.q->TQ;
      at(13) += d.low * m.q->TQ;
      at(5) += m.q->TQ * d.close;
      at(29) += m.q->TQ * d.close;
    }
    at(41) += m.m5;
    // Members in states 1 and 3 add nothing at offset 45, though every member adds m5 at 41.
    if (d.state != 1 && d.state != 3) at(45) += m.m13;
  }
  if (!A) {
    // On the base date the four levels and the previous close are 1000, and the other offsets keep
    // their raw sums.
    for (int offset : {1, 5, 9, 13, 17}) at(offset) = 1000;
    return v;
  }
  auto prior = [A](int offset) { return (*A)[(offset - 1) / 4 + 1]; };
  at(17) = prior(5);
  at(49) = count >= 1 ? static_cast<float>(prior(49) + std::log(closes / previousCloses) / std::log(1.1)) : prior(49);
  // The divisor is the prior continuing capital, minus today's leaving capital, plus the prior
  // entering capital. For example, 1210 − 0 + 5000 = 6210.
  const double B = double{prior(29)} - at(37) + prior(33);
  for (int offset : {1, 5, 9, 13})
    at(offset) =
        std::fabs(B) > 1e-6 && std::fabs(v[1]) > 1e-6 ? static_cast<float>(at(offset) / B * prior(5)) : prior(5);
  return v;
}

TEST(CompositeValue, MatchesTheReferenceOverAGeneratedSeries) {
  // Four members over twelve dates: one always trading (with an upgrade
  // marker), one starting late, one suspended for three days, and one that
  // leaves on its 150th suspended day and re-enters later.
  std::uint32_t seed = 7;
  auto next = [&seed](float from, float to) {
    seed = seed * 1103515245u + 12345u;
    return from + (to - from) * static_cast<float>((seed >> 8) & 0xFFFF) / 65535.0f;
  };
  // last holds each member's latest day that was not suspended. That day feeds the next close, the
  // previous close and the q of states 4 and 5.
  std::array<DayQuote, 4> last{};
  for (DayQuote& d : last) d = member(0, 10, 1000);
  std::optional<std::array<float, 14>> previousReference;
  std::optional<CompositeValue> previousValue;
  for (int date = 0; date < 12; ++date) {
    SCOPED_TRACE(date);
    std::vector<MemberDay> days;
    for (int k = 0; k < 4; ++k) {
      DayQuote d = member(0, last[k].close * next(0.92f, 1.08f), last[k].TQ, 0, last[k].close);
      std::uint8_t state = 0;
      std::uint16_t suspended = 0;
      if (k == 0 && date == 7) state = 5;
      // Member 1 is absent for the first three dates, then enters as state 2.
      if (k == 1 && date < 3) continue;
      if (k == 1 && date == 3) state = 2;
      if (k == 2 && date >= 4 && date <= 6) state = 1, suspended = static_cast<std::uint16_t>(date - 3);
      // Member 2 returns after three suspended days with a new TQ of 1500, so its levels use q's
      // TQ.
      if (k == 2 && date == 7) state = 4, suspended = 3, d.TQ = 1500;
      // Member 3 leaves on its 150th suspended day. It returns on date 9 as state 4 with 154 days,
      // which counts as entering.
      if (k == 3 && date == 5) state = 1, suspended = 150;
      if (k == 3 && date >= 6 && date <= 8) state = 1, suspended = static_cast<std::uint16_t>(145 + date);
      if (k == 3 && date == 9) state = 4, suspended = 154;
      d.state = state;
      d.suspendedDays = suspended;
      // Suspended days keep every price at the last close.
      if (state == 1) d.close = d.open = d.high = d.low = last[k].close;
      std::optional<DayQuote> q;
      if (state == 4 || state == 5) q = last[k];
      days.push_back({d, next(-50, 50), next(-5, 5), q});
      // Suspended days do not replace last, so the return day still compares against the day
      // before the suspension.
      if (state != 1) last[k] = d;
    }

    CompositeValue value;
    for (const MemberDay& m : days) {
      const auto c = common(m.m5, m.m13);
      addCompositeMember(value, m.d, c.data(), m.q ? &*m.q : nullptr);
    }
    finishComposite(value, previousValue ? &*previousValue : nullptr);
    const std::array<float, 14> expected = referenceDate(days, previousReference ? &*previousReference : nullptr);

    std::uint8_t stored[CompositeValue::kSize];
    value.store(stored);
    // Reads each of the 13 stored floats at offset 1 + 4(k − 1) and compares it within a few float
    // steps.
    for (int k = 1; k <= 13; ++k) {
      float field;
      std::memcpy(&field, stored + 1 + 4 * (k - 1), 4);
      EXPECT_FLOAT_EQ(expected[k], field) << "offset " << 1 + 4 * (k - 1);
    }
    // Both sides chain from their own previous date, so an error on one date is carried into the
    // later ones.
    previousReference = expected;
    previousValue = value;
  }
}

}  // namespace
