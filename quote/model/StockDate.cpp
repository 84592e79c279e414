/*
 * Converts a stock's day history between three forms: the 62-byte day record, a list of
 * CTStockDate records, and a compact pack that keeps one PackedDay per day plus change lists for
 * float shares, adjust factor and state. packRecords fills the pack from records, and writeTo
 * serializes it. readFrom parses a stored form, and unpackRecords rebuilds the records against the
 * trade-date list, with one ChangeCursor walking each change list in step with the dates.
 * unpackRecords calls locateFirstDate itself, so a pack read with readFrom needs no other call
 * before it.
 */
#include "quote/model/StockDate.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "quote/pub/RecordBytes.h"
#include "quote/pub/VKNException.h"

namespace VKN::ChunkDataType {

namespace {

using VKNChunk::detail::ByteReader;
using VKNChunk::detail::ByteWriter;
using PackReader = ByteReader<Util::CBadQuoteDataException>;

// The byte counts of each stored form are spelled out field by field, so a changed field list or
// size constant fails to compile instead of shifting every later byte.
static_assert(4 + 4 + 9 * 4 + 1 + 1 + 4 + 4 + 4 + 4 == CTStockDate::kPackedSize);
static_assert(7 * 4 + 1 + 3 == CTStockDatePack::PackedDay::kPackedSize);
static_assert(4 + 4 == CTStockDatePack::DateValue::kPackedSize);
static_assert(4 + 1 == CTStockDatePack::DateState::kPackedSize);
static_assert(7 * 4 == CTStockDatePack::kFixedSize);

// A stored factor is kept when it differs from 1 by more than this; it
// multiplies into the cumulative factor only beyond kCumulativeThreshold.
constexpr double kStoredFactorThreshold = 1e-10;
constexpr double kCumulativeThreshold = 0.001;

// Walks a change list forward: the entry under the cursor applies on its own
// date, and the cursor then moves on when there is a next entry.
template <class Entry>
class ChangeCursor {
 public:
  // The cursor keeps a reference, so the vector must outlive it. Entries must come in the order
  // the dates are asked for: only the entry under the cursor is compared, so one whose date is
  // never asked for holds back every later entry.
  explicit ChangeCursor(const std::vector<Entry>& entries) : entries_(entries) {}

  const Entry* takeOn(std::int32_t date) {
    if (next_ >= entries_.size() || entries_[next_].date != date) return nullptr;
    const Entry* entry = &entries_[next_];
    // At the last entry the cursor stays put, and later dates no longer match it unless a date
    // repeats.
    if (next_ + 1 < entries_.size()) ++next_;
    return entry;
  }

 private:
  const std::vector<Entry>& entries_;
  std::size_t next_ = 0;
};

template <class Entry, class Read>
std::vector<Entry> readList(PackReader& in, Read read) {
  // A negative count raises at once. The reader is then asked for count entries of the entry's
  // packed size before the vector is sized, so a damaged count raises instead of allocating.
  const std::int32_t count = in.getInt32();
  if (count < 0) VKN_THROW(Util::CBadQuoteDataException, "quote pack is damaged: list count %d", count);
  in.require(static_cast<std::size_t>(count), Entry::kPackedSize);
  std::vector<Entry> entries(static_cast<std::size_t>(count));
  for (Entry& entry : entries) read(in, entry);
  return entries;
}

}  // namespace

// Fields go out in a fixed order: the nine floats, the state and reserved bytes, then prevDate,
// aux, prevClose and suspendedMark. unpack reads them in exactly this order, so the two must
// change together.
void CTStockDate::pack(std::uint8_t* out) const {
  ByteWriter w(out);
  w.putInt32(stockId);
  w.putInt32(date);
  for (float value : {high, low, open, close, volume, amount, floatShares, adjustFactor, cumulativeFactor}) {
    w.putFloat(value);
  }
  w.putUint8(state);
  w.putUint8(reserved);
  w.putInt32(prevDate);
  w.putInt32(aux);
  w.putFloat(prevClose);
  w.putInt32(suspendedMark);
}

void CTStockDate::unpack(const std::uint8_t* in) {
  ByteReader<Util::CBadQuoteDataException> r(in, kPackedSize, "day record");
  stockId = r.getInt32();
  date = r.getInt32();
  for (float* value : {&high, &low, &open, &close, &volume, &amount, &floatShares, &adjustFactor, &cumulativeFactor}) {
    *value = r.getFloat();
  }
  state = r.getUint8();
  reserved = r.getUint8();
  prevDate = r.getInt32();
  aux = r.getInt32();
  prevClose = r.getFloat();
  suspendedMark = r.getInt32();
}

// The reset drops any earlier lists and puts firstPosition_ back to -1. An empty vector leaves
// firstDate_ at -1 and every list empty.
void CTStockDatePack::packRecords(std::int32_t stockId, const std::vector<CTStockDate>& records) {
  *this = CTStockDatePack();
  stockId_ = stockId;
  days_.resize(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    const CTStockDate& record = records[i];
    // The first record always stores its float shares, adjust factor and state, so each change
    // list starts at the first date. unpackRecords needs those entries to give the first day its
    // values and to move each cursor past them.
    if (i == 0) {
      firstDate_ = record.date;
      floatShares_.push_back({record.date, record.floatShares});
      factors_.push_back({record.date, record.adjustFactor});
      states_.push_back({record.date, record.state});
    } else {
      // Only non-trading states are stored, because unpacking treats a day without an entry as
      // kDayTrading. A factor within 1e-10 of 1 is dropped and unpacks as exactly 1.
      if (record.state != kDayTrading) states_.push_back({record.date, record.state});
      if (std::fabs(static_cast<double>(record.adjustFactor) - 1.0) > kStoredFactorThreshold) {
        factors_.push_back({record.date, record.adjustFactor});
      }
      // Exact comparison: a NaN differs from everything.
      if (!(record.floatShares == records[i - 1].floatShares)) {
        floatShares_.push_back({record.date, record.floatShares});
      }
    }
    // Day dates other than the first, the cumulative factor, prevDate and suspendedMark are not
    // stored. Only the low byte of aux is kept, so an aux of 0x1234 comes back as 0x34.
    days_[i] = {record.open,      record.close,  record.high,   record.low,
                record.prevClose, record.volume, record.amount, static_cast<std::uint8_t>(record.aux & 0xFF)};
  }
}

std::int32_t CTStockDatePack::writeTo(ByteArray& out) const {
  // For example, 2 float-share changes, 1 factor change, 1 state change and 10 days give 28 + 8*3
  // + 5*1 + 32*10 = 377 bytes.
  const std::size_t total = kFixedSize + DateValue::kPackedSize * (floatShares_.size() + factors_.size()) +
                            DateState::kPackedSize * states_.size() + PackedDay::kPackedSize * days_.size();
  // The length is written as an int32 in the first field, so a pack that does not fit raises
  // before `out` is touched.
  if (total > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    VKN_THROW(Util::CBadQuoteDataException, "quote pack of stock %d is too long: %zu bytes", stockId_, total);
  }
  out.assign(total, 0);
  ByteWriter w(out.data());
  w.putInt32(static_cast<std::int32_t>(total));
  w.putInt32(stockId_);
  w.putInt32(firstDate_);
  // Float shares, then factors, then states, then days: this is the order readFrom reads back, and
  // each list is its count followed by its entries.
  for (const std::vector<DateValue>* list : {&floatShares_, &factors_}) {
    w.putInt32(static_cast<std::int32_t>(list->size()));
    for (const DateValue& change : *list) {
      w.putInt32(change.date);
      w.putFloat(change.value);
    }
  }
  w.putInt32(static_cast<std::int32_t>(states_.size()));
  for (const DateState& change : states_) {
    w.putInt32(change.date);
    w.putUint8(change.state);
  }
  w.putInt32(static_cast<std::int32_t>(days_.size()));
  for (const PackedDay& day : days_) {
    for (float value : {day.open, day.close, day.high, day.low, day.prevClose, day.volume, day.amount}) {
      w.putFloat(value);
    }
    w.putUint8(day.aux);
    w.putZeros(3);
  }
  return static_cast<std::int32_t>(total);
}

std::size_t CTStockDatePack::readFrom(const std::uint8_t* bytes, std::size_t length) {
  PackReader in(bytes, length, "quote pack");
  // Everything is read into a fresh pack and moved into *this only at the end, so a raise partway
  // leaves this pack unchanged. firstPosition_ comes back as -1 until locateFirstDate runs.
  CTStockDatePack read;
  in.skip(4);  // the total length: the given length is what counts
  read.stockId_ = in.getInt32();
  read.firstDate_ = in.getInt32();
  const auto readDateValue = [](PackReader& r, DateValue& change) {
    change.date = r.getInt32();
    change.value = r.getFloat();
  };
  read.floatShares_ = readList<DateValue>(in, readDateValue);
  read.factors_ = readList<DateValue>(in, readDateValue);
  read.states_ = readList<DateState>(in, [](PackReader& r, DateState& change) {
    change.date = r.getInt32();
    change.state = r.getUint8();
  });
  read.days_ = readList<PackedDay>(in, [](PackReader& r, PackedDay& day) {
    for (float* value : {&day.open, &day.close, &day.high, &day.low, &day.prevClose, &day.volume, &day.amount}) {
      *value = r.getFloat();
    }
    day.aux = r.getUint8();
    r.skip(3);
  });
  *this = std::move(read);
  // The given length is answered, however many bytes the lists used.
  return length;
}

void CTStockDatePack::locateFirstDate(const std::vector<std::int32_t>& tradeDates) {
  // This is a linear search for the first equal date, so a date listed twice gives its earlier
  // position.
  const auto found = std::find(tradeDates.begin(), tradeDates.end(), firstDate_);
  firstPosition_ = found == tradeDates.end() ? -1 : static_cast<std::int32_t>(found - tradeDates.begin());
}

void CTStockDatePack::unpackRecords(const std::vector<std::int32_t>& tradeDates, std::int32_t& stockId,
                                    std::vector<CTStockDate>& records) {
  records.clear();
  // An empty list leaves even stockId untouched. When the first date is missing, stockId is set
  // but no records follow.
  if (tradeDates.empty()) return;
  locateFirstDate(tradeDates);
  stockId = stockId_;
  if (firstPosition_ < 0) return;

  // Days past the end of the list have no date and yield no record.
  const std::size_t available = tradeDates.size() - static_cast<std::size_t>(firstPosition_);
  // For example, 100 trade dates with the first date at position 95 leave 5 dates, so a pack of 8
  // days yields 5 records.
  const std::size_t count = std::min(days_.size(), available);
  records.resize(count);  // every field 0 until set below
  ChangeCursor<DateValue> floatShares(floatShares_);
  ChangeCursor<DateValue> factors(factors_);
  ChangeCursor<DateState> states(states_);

  for (std::size_t i = 0; i < count; ++i) {
    const std::int32_t date = tradeDates[static_cast<std::size_t>(firstPosition_) + i];
    const PackedDay& day = days_[i];
    const CTStockDate* previous = i > 0 ? &records[i - 1] : nullptr;
    CTStockDate& record = records[i];
    record.stockId = stockId_;
    record.date = date;
    if (!previous) {
      record.cumulativeFactor = 1;
      record.state = kDayFirst;
    }
    // Float shares carry over from the previous record until a change entry falls on this date.
    // The first record gets 0 if its list has no entry at the first date.
    const DateValue* shares = floatShares.takeOn(date);
    record.floatShares = shares ? shares->value : previous ? previous->floatShares : 0.0f;
    const DateValue* factor = factors.takeOn(date);
    record.adjustFactor = factor ? factor->value : 1.0f;
    record.aux = day.aux;
    // On the first record this still takes the state entry at the first date, so the cursor moves
    // on; the state itself is replaced by kDayFirst below.
    const DateState* state = states.takeOn(date);
    record.state = state ? state->state : kDayTrading;
    if (previous) {
      // The state tested here is the stored one, before a trading day after a suspension is turned
      // into kDayResumed below; both count as multiplying. For example, a previous factor of 1.0
      // with an adjust factor of 1.1 gives 1.1, while 1.0005 is within 0.001 of 1 and copies 1.0.
      const bool multiplies = record.state == kDayTrading || record.state == kDayResumed;
      if (multiplies && std::fabs(static_cast<double>(record.adjustFactor) - 1.0) > kCumulativeThreshold) {
        record.cumulativeFactor = static_cast<float>(static_cast<double>(previous->cumulativeFactor) *
                                                     static_cast<double>(record.adjustFactor));
      } else if (record.state != kDayNoCumulative) {
        record.cumulativeFactor = previous->cumulativeFactor;
      }
    }
    record.open = day.open;
    record.close = day.close;
    record.high = day.high;
    record.low = day.low;
    record.volume = day.volume;
    record.amount = day.amount;
    if (previous) {
      // Trading days get mark 0 and suspended days get 1. Any other state keeps the 0 from resize.
      if (record.state == kDayTrading) {
        record.suspendedMark = 0;
        if (previous->state == kDaySuspended) record.state = kDayResumed;
      } else if (record.state == kDaySuspended) {
        record.suspendedMark = 1;
      }
      // A non-positive factor leaves prevClose at 0. Otherwise the previous close is brought to
      // this day's level: a previous close of 10 with factor 2 gives 5.
      if (record.adjustFactor > 0) {
        record.prevClose =
            static_cast<float>(static_cast<double>(previous->close) / static_cast<double>(record.adjustFactor));
      }
      // previous->state is already final here, after the resumed conversion. Take D1 trading, D2
      // and D3 suspended, D4 trading: D2 gets D1, D3 carries D1 from D2, and D4 becomes
      // kDayResumed and carries D1 from D3.
      const bool carriesPrevDate = previous->state == kDaySuspended || previous->state == kDayResumed;
      record.prevDate = carriesPrevDate ? previous->prevDate : previous->date;
    } else {
      // The first record has no predecessor: prevClose is its own close and prevDate stays 0.
      record.prevClose = record.close;
      record.state = kDayFirst;
      record.suspendedMark = 0;
    }
  }
}

}  // namespace VKN::ChunkDataType
