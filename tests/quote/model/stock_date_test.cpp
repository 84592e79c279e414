/*
 * These tests cover the stored form of a stock's daily records: the fixed layout of one
 * CTStockDate, and CTStockDatePack, which packs a stock's days into a length-prefixed byte form
 * made of change lists for float shares, adjustment factor and state plus per-day values.
 * Unpacking walks that form against a list of trade dates and derives cumulative factors, states,
 * previous dates, previous closes and suspension marks. Helpers read little-endian fields from the
 * bytes and build days whose prices follow from their close, and damaged or cut forms are checked
 * to be refused.
 */
#include "quote/model/StockDate.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "quote/pub/VKNException.h"

namespace {

using VKN::ChunkDataType::ByteArray;
using VKN::ChunkDataType::CTStockDate;
using VKN::ChunkDataType::CTStockDatePack;
using VKN::Util::CBadQuoteDataException;

std::int32_t int32At(const ByteArray& bytes, std::size_t offset) {
  std::uint32_t bits = 0;
  // Byte i is shifted by 8*i, reading little-endian order: bytes 01 00 00 00 give 1.
  for (int i = 0; i < 4; ++i) bits |= static_cast<std::uint32_t>(bytes[offset + i]) << (8 * i);
  return static_cast<std::int32_t>(bits);
}

float floatAt(const ByteArray& bytes, std::size_t offset) { return std::bit_cast<float>(int32At(bytes, offset)); }

// Open, high and low follow from the close, so one number per day fixes all prices; float shares
// 100, factor 1 and state 0 are the defaults.
CTStockDate day(std::int32_t date, float close, float floatShares = 100, float factor = 1, std::uint8_t state = 0) {
  CTStockDate record;
  record.stockId = 600000;
  record.date = date;
  record.open = close - 0.5f;
  record.close = close;
  record.high = close + 1;
  record.low = close - 1;
  record.volume = 1000;
  record.amount = 10000;
  record.floatShares = floatShares;
  record.adjustFactor = factor;
  record.state = state;
  return record;
}

struct Unpacked {
  std::int32_t stockId = 0;
  std::vector<CTStockDate> records;
};

Unpacked roundTrip(const std::vector<CTStockDate>& records, const std::vector<std::int32_t>& tradeDates) {
  CTStockDatePack pack;
  // An empty list is packed under stock id 0.
  pack.packRecords(records.empty() ? 0 : records.front().stockId, records);
  ByteArray bytes;
  pack.writeTo(bytes);
  CTStockDatePack read;
  read.readFrom(bytes.data(), bytes.size());
  Unpacked out;
  read.unpackRecords(tradeDates, out.stockId, out.records);
  return out;
}

// Fields sit at fixed offsets with no padding: prevDate starts at byte 46, right after the two
// state bytes, and unpacking then packing again gives the same bytes.
TEST(StockDate, DayRecordHasItsStoredLayout) {
  CTStockDate record;
  record.stockId = -2;
  record.date = 20240102;
  record.high = 1.5f;
  record.cumulativeFactor = 0.25f;
  record.state = 4;
  record.reserved = 7;
  record.prevDate = 20231229;
  record.aux = 0x12345678;
  record.prevClose = 3.75f;
  record.suspendedMark = 1;
  ByteArray bytes(CTStockDate::kPackedSize);
  record.pack(bytes.data());
  EXPECT_EQ(-2, int32At(bytes, 0));
  EXPECT_EQ(20240102, int32At(bytes, 4));
  EXPECT_EQ(1.5f, floatAt(bytes, 8));
  EXPECT_EQ(0.25f, floatAt(bytes, 40));
  EXPECT_EQ(4, bytes[44]);
  EXPECT_EQ(7, bytes[45]);
  EXPECT_EQ(20231229, int32At(bytes, 46));
  EXPECT_EQ(0x12345678, int32At(bytes, 50));
  EXPECT_EQ(3.75f, floatAt(bytes, 54));
  EXPECT_EQ(1, int32At(bytes, 58));

  CTStockDate back;
  back.unpack(bytes.data());
  ByteArray again(CTStockDate::kPackedSize);
  back.pack(again.data());
  EXPECT_EQ(bytes, again);
}

TEST(StockDate, ThreeDaysPackTo153BytesAndBack) {
  const std::vector<std::int32_t> dates = {20240102, 20240103, 20240104};
  const std::vector<CTStockDate> records = {day(dates[0], 10, 100), day(dates[1], 11, 100), day(dates[2], 12, 120)};
  CTStockDatePack pack;
  pack.packRecords(600000, records);
  // Float shares go 100, 100, 120, so the list holds the first day and the day they change; the
  // factor and state never change, so each list holds the first day only.
  EXPECT_EQ(2u, pack.floatSharesChanges().size());
  EXPECT_EQ(dates[2], pack.floatSharesChanges()[1].date);
  EXPECT_EQ(1u, pack.factorChanges().size());
  EXPECT_EQ(1u, pack.stateChanges().size());
  EXPECT_EQ(3u, pack.days().size());

  ByteArray bytes;
  EXPECT_EQ(153, pack.writeTo(bytes));
  ASSERT_EQ(153u, bytes.size());
  EXPECT_EQ(153, int32At(bytes, 0));
  EXPECT_EQ(600000, int32At(bytes, 4));
  EXPECT_EQ(dates[0], int32At(bytes, 8));
  // The letters mark the float-share, factor and state counts; two float-share entries fill 16
  // bytes, one factor entry 8, one state entry 5, so the day count sits at byte 53.
  EXPECT_EQ(2, int32At(bytes, 12));                   // F
  EXPECT_EQ(1, int32At(bytes, 12 + 4 + 16));          // G
  EXPECT_EQ(1, int32At(bytes, 12 + 4 + 16 + 4 + 8));  // S
  const std::size_t daysAt = 12 + 4 + 16 + 4 + 8 + 4 + 5;
  // Three days after the four-byte count fill the rest: 153 minus 57 leaves 96 bytes, 32 per day.
  EXPECT_EQ(3, int32At(bytes, daysAt));
  EXPECT_EQ(10.0f, floatAt(bytes, daysAt + 4 + 4));  // close of the first day

  CTStockDatePack read;
  EXPECT_EQ(bytes.size(), read.readFrom(bytes.data(), bytes.size()));
  ByteArray rewritten;
  read.writeTo(rewritten);
  EXPECT_EQ(bytes, rewritten);

  std::int32_t stockId = 0;
  std::vector<CTStockDate> out;
  read.unpackRecords(dates, stockId, out);
  EXPECT_EQ(600000, stockId);
  ASSERT_EQ(3u, out.size());
  // Unpacking gives the first day state 2, no previous date and its own close as previous close;
  // later days take the previous day's date and close.
  const std::uint8_t states[] = {2, 0, 0};
  const float shares[] = {100, 100, 120};
  const std::int32_t prevDates[] = {0, dates[0], dates[1]};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(dates[i], out[i].date);
    EXPECT_EQ(states[i], out[i].state) << i;
    EXPECT_EQ(1.0f, out[i].cumulativeFactor) << i;
    EXPECT_EQ(shares[i], out[i].floatShares) << i;
    EXPECT_EQ(prevDates[i], out[i].prevDate) << i;
    EXPECT_EQ(records[i].high, out[i].high) << i;
    EXPECT_EQ(0, out[i].suspendedMark) << i;
  }
  EXPECT_EQ(out[0].close, out[0].prevClose);
  EXPECT_EQ(out[0].close, out[1].prevClose);
  EXPECT_EQ(out[1].close, out[2].prevClose);
}

TEST(StockDate, EmptyHistoryIsTheFixedPart) {
  CTStockDatePack pack;
  pack.packRecords(7, {});
  ByteArray bytes;
  // Seven int32 fields make 28 bytes: length 28, stock 7, first date -1, then four zero counts.
  EXPECT_EQ(28, pack.writeTo(bytes));
  const std::int32_t expected[] = {28, 7, -1, 0, 0, 0, 0};
  for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(expected[i], int32At(bytes, 4 * i)) << i;
}

TEST(StockDate, UnpackingDerivesFactorsStatesAndPreviousValues) {
  const std::vector<std::int32_t> dates = {1, 2, 3, 4, 5, 6, 7};
  std::vector<CTStockDate> records;
  for (std::int32_t date : dates) records.push_back(day(date, static_cast<float>(10 + date)));
  // Days 1 to 7 close at 11 to 17; a factor of 1.0005 is stored as a change but leaves the
  // cumulative factor at 1.
  records[1].adjustFactor = 1.0005f;  // stored, but too small to multiply
  records[2].adjustFactor = 0.5f;     // multiplies: cumulative 0.5
  records[3].state = 1;               // suspended
  records[5].state = 3;               // cumulative 0 from here
  records[6].adjustFactor = 1.0001f;
  records[6].aux = 0x1234;

  CTStockDatePack pack;
  pack.packRecords(600000, records);
  EXPECT_EQ(4u, pack.factorChanges().size());  // the first day, 1.0005, 0.5 and 1.0001
  const Unpacked out = roundTrip(records, dates);
  ASSERT_EQ(7u, out.records.size());
  struct Expect {
    std::uint8_t state;
    float cumulative;
    std::int32_t prevDate;
    std::int32_t suspendedMark;
  };
  // The suspended day gets mark 1 and state 4 goes to the next day; from the day in state 3 the
  // cumulative factor is 0, and the days after the suspension keep date 3 as their previous date.
  const Expect expect[] = {
      {2, 1.0f, 0, 0}, {0, 1.0f, 1, 0}, {0, 0.5f, 2, 0},
      {1, 0.5f, 3, 1}, {4, 0.5f, 3, 0},  // first trading day after the suspension carries the suspended day's prevDate
      {3, 0.0f, 3, 0},                   // ... and so does the day after it
      {0, 0.0f, 6, 0},
  };
  for (std::size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(expect[i].state, out.records[i].state) << i;
    EXPECT_EQ(expect[i].cumulative, out.records[i].cumulativeFactor) << i;
    EXPECT_EQ(expect[i].prevDate, out.records[i].prevDate) << i;
    EXPECT_EQ(expect[i].suspendedMark, out.records[i].suspendedMark) << i;
  }
  EXPECT_EQ(1.0005f, out.records[1].adjustFactor);
  // Day 3's factor 0.5 divides the previous close: day 2 closed at 12, so day 3's previous close
  // is 24.
  EXPECT_EQ(static_cast<float>(static_cast<double>(out.records[1].close) / 0.5), out.records[2].prevClose);
  // Only the low byte of aux comes back: 0x1234 becomes 0x34.
  EXPECT_EQ(0x34, out.records[6].aux);
}

TEST(StockDate, NaNFloatSharesCountAsAChange) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  CTStockDatePack pack;
  // NaN never equals itself, so each NaN day counts as a change: three entries for three days.
  pack.packRecords(1, {day(1, 10, nan), day(2, 10, nan), day(3, 10, 5)});
  EXPECT_EQ(3u, pack.floatSharesChanges().size());
}

TEST(StockDate, DaysWithoutATradeDateYieldNoRecord) {
  const std::vector<CTStockDate> records = {day(20240102, 10), day(20240103, 11), day(20240104, 12)};
  struct Case {
    const char* what;
    std::vector<std::int32_t> tradeDates;
    std::size_t records;
  };
  // Records are matched from the pack's first date onward: a list lacking that date gives none, a
  // list ending after 20240103 gives two, and extra dates at the end add nothing.
  const Case cases[] = {
      {"empty list", {}, 0},
      {"first date absent", {20240103, 20240104}, 0},
      {"list ends early", {20240101, 20240102, 20240103}, 2},
      {"list goes on", {20240102, 20240103, 20240104, 20240105}, 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.records, roundTrip(records, c.tradeDates).records.size()) << c.what;
  }
}

TEST(StockDate, DamagedStoredFormsAreRefused) {
  const std::vector<CTStockDate> records = {day(20240102, 10, 100, 1.1f, 1), day(20240103, 11, 120)};
  CTStockDatePack pack;
  pack.packRecords(9, records);
  ByteArray good;
  pack.writeTo(good);

  // Every cut of a good form, one byte short and less.
  for (std::size_t length = 0; length < good.size(); ++length) {
    const ByteArray cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length));
    CTStockDatePack read;
    EXPECT_THROW(read.readFrom(cut.data(), cut.size()), CBadQuoteDataException) << length;
  }

  // Counts that are negative or far beyond the bytes present.
  for (std::int32_t badCount : {-1, 1000000, std::numeric_limits<std::int32_t>::max()}) {
    ByteArray bad = good;
    std::memcpy(bad.data() + 12, &badCount, 4);  // F (the test host is little-endian)
    CTStockDatePack read;
    // The pack first reads a good form, so the comparison below shows that refusing the bad form
    // left it as the good form.
    read.readFrom(good.data(), good.size());
    EXPECT_THROW(read.readFrom(bad.data(), bad.size()), CBadQuoteDataException) << badCount;
    ByteArray unchanged;
    read.writeTo(unchanged);
    EXPECT_EQ(good, unchanged) << "a refused form leaves the pack as it was";
  }
}

}  // namespace
