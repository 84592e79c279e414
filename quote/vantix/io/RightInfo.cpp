/*
 * Turns the two packed records into little-endian bytes at fixed offsets and back. It also
 * implements the dated table. records_ owns one copy of each record. byStock_ keeps per-stock
 * pointer vectors sorted by unsigned date. result_ is reused as the answer array of between() and
 * onDate(). mergeStored() rebuilds the table from a stored blob through the same mergeInto() path
 * that merge() uses. Both record kinds are instantiated at the end.
 */
#include "quote/vantix/io/RightInfo.h"

#include <algorithm>

#include "quote/pub/RecordBytes.h"

namespace VKN::Vantix::IO {

using VKN::VKNChunk::loadLE;
using VKN::VKNChunk::storeLE;

void RightInfo::store(std::uint8_t* out) const {
  storeLE(out + 0, id);
  storeLE(out + 4, date);
  storeLE(out + 8, event);
  // The 21 event bytes fill offsets 12 to 32, so DR starts right after them at 33.
  std::copy(data.begin(), data.end(), out + 12);
  storeLE(out + 33, DR);
  storeLE(out + 37, TotalDR);
}

RightInfo RightInfo::load(const std::uint8_t* in) {
  RightInfo r;
  r.id = loadLE<std::int32_t>(in + 0);
  r.date = loadLE<std::int32_t>(in + 4);
  r.event = loadLE<std::int32_t>(in + 8);
  std::copy(in + 12, in + 33, r.data.begin());
  r.DR = loadLE<float>(in + 33);
  r.TotalDR = loadLE<float>(in + 37);
  return r;
}

void CapitalInfo::store(std::uint8_t* out) const {
  storeLE(out + 0, id);
  storeLE(out + 4, date);
  storeLE(out + 8, firstCount);
  storeLE(out + 16, floatShares);
  storeLE(out + 24, flag);
}

CapitalInfo CapitalInfo::load(const std::uint8_t* in) {
  CapitalInfo c;
  c.id = loadLE<std::int32_t>(in + 0);
  c.date = loadLE<std::int32_t>(in + 4);
  c.firstCount = loadLE<double>(in + 8);
  c.floatShares = loadLE<double>(in + 16);
  c.flag = loadLE<std::int32_t>(in + 24);
  return c;
}

template <class Record>
void CorporateActionTable<Record>::merge(const Record& record) {
  const std::int32_t id = record.id;  // by value: the field is unaligned
  mergeInto(byStock_[id], record);
}

template <class Record>
void CorporateActionTable<Record>::mergeInto(Dated& dated, const Record& record) {
  // A stock's list holds each date once, in ascending (unsigned) order.
  const auto date = static_cast<std::uint32_t>(record.date);
  // lower_bound returns the first held date not below the new one. Because dates compare unsigned,
  // a negative date sorts after every positive one. With held dates 20200101 and 20210101, merging
  // 20200601 lands before 20210101.
  const auto at = std::lower_bound(dated.begin(), dated.end(), date, [](const Record* held, std::uint32_t wanted) {
    return static_cast<std::uint32_t>(held->date) < wanted;
  });
  if (at != dated.end() && static_cast<std::uint32_t>((*at)->date) == date) {
    **at = record;
    return;
  }
  // push_back on a deque keeps existing elements in place, so the pointers held in every stock
  // list stay valid.
  records_.push_back(record);
  dated.insert(at, &records_.back());
}

template <class Record>
void CorporateActionTable<Record>::clear() {
  // result_ is emptied first because its pointers point into records_.
  result_.clear();
  byStock_.clear();
  records_.clear();
}

template <class Record>
auto CorporateActionTable<Record>::ofStock(std::int32_t id) const -> const Dated* {
  const auto found = byStock_.find(id);
  return found == byStock_.end() ? nullptr : &found->second;
}

template <class Record>
std::int64_t CorporateActionTable<Record>::lastOnOrBefore(const Dated& dated, std::int32_t date, std::int32_t start) {
  // With dates [100, 200, 300] and start 0, date 250 stops i at 2 and gives 1; date 50 gives -1.
  std::int64_t i = start > 0 ? start : 0;
  const auto limit = static_cast<std::uint32_t>(date);
  while (i < static_cast<std::int64_t>(dated.size()) &&
         static_cast<std::uint32_t>(dated[static_cast<std::size_t>(i)]->date) <= limit)
    ++i;
  return i - 1;
}

template <class Record>
Record* const* CorporateActionTable<Record>::between(std::uint32_t* count, std::int32_t id, std::int32_t first,
                                                     std::int32_t last) {
  // Each query overwrites result_, so the array from an earlier answer no longer holds.
  result_.clear();
  if (const Dated* dated = ofStock(id)) {
    const auto low = static_cast<std::uint32_t>(first);
    const auto high = static_cast<std::uint32_t>(last);
    for (Record* record : *dated) {
      const auto date = static_cast<std::uint32_t>(record->date);
      if (low <= date && date <= high) result_.push_back(record);
    }
  }
  return answer(count);
}

template <class Record>
Record* const* CorporateActionTable<Record>::onDate(std::uint32_t* count, std::int32_t date) {
  result_.clear();
  for (Record& record : records_)
    if (record.date == date) result_.push_back(&record);
  return answer(count);
}

template <class Record>
Record* const* CorporateActionTable<Record>::answer(std::uint32_t* count) {
  if (count) *count = static_cast<std::uint32_t>(result_.size());
  // On no match the count is set to 0 and null is returned.
  return result_.empty() ? nullptr : result_.data();
}

template <class Record>
ByteVector CorporateActionTable<Record>::bytes() const {
  ByteVector out(records_.size() * Record::kSize);
  std::size_t offset = 0;
  for (const Record& record : records_) {
    record.store(out.data() + offset);
    offset += Record::kSize;
  }
  return out;
}

template <class Record>
void CorporateActionTable<Record>::mergeStored(const ByteVector& bytes) {
  // A stock's list is looked up once per run of its records.
  Dated* dated = nullptr;
  std::int32_t datedId = 0;
  // A trailing partial record is ignored. For example, 100 bytes of RightInfo (41 each) give
  // records at 0 and 41, and the last 18 bytes are skipped.
  for (std::size_t offset = 0; offset + Record::kSize <= bytes.size(); offset += Record::kSize) {
    const Record record = Record::load(bytes.data() + offset);
    if (!record.loadable()) continue;
    const std::int32_t id = record.id;
    // Consecutive records of one stock reuse the list found for the first of them.
    if (!dated || id != datedId) {
      dated = &byStock_[id];  // node-based: the list stays where it is when others are added
      datedId = id;
    }
    mergeInto(*dated, record);
  }
}

template class CorporateActionTable<RightInfo>;
template class CorporateActionTable<CapitalInfo>;

}  // namespace VKN::Vantix::IO
