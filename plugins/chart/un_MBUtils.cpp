/*
 * Decodes and encodes the packed records kept in a data item, and holds them per stock. Each
 * record type reads fixed byte offsets from a raw block, and the day quote and the finance figures
 * can also write themselves back. TMBDataItem keeps one fixed-size byte buffer per record kind,
 * with a presence flag. Typed getters decode from those buffers, so storing copies bytes and
 * reading decodes them afresh. TMBDataCollection owns the items through unique_ptr, and
 * TakeAllReversed moves them between collections.
 */
#include "plugins/chart/un_MBUtils.h"

#include <algorithm>

namespace mb {

namespace {
template <class T>
void putField(uint8_t* bytes, std::size_t offset, T value) {
  // memcpy lets values be written at unaligned offsets such as 9 or 13.
  std::memcpy(bytes + offset, &value, sizeof value);
}
}  // namespace

TMBDayQuote TMBDayQuote::load(const uint8_t* b) {
  // The fields sit at fixed offsets, many of them unaligned, and are read byte for byte. Byte 8,
  // the tag written by store, is not read back.
  TMBDayQuote q;
  q.StockID = fieldAt<int32_t>(b, 0);
  q.Date = fieldAt<int32_t>(b, 4);
  q.Open = fieldAt<float>(b, 9);
  q.Close = fieldAt<float>(b, 13);
  q.High = fieldAt<float>(b, 17);
  q.Low = fieldAt<float>(b, 21);
  q.Volume = fieldAt<float>(b, 25);
  q.Amount = fieldAt<float>(b, 29);
  q.State = b[33];
  q.FloatShares = fieldAt<float>(b, 34);
  q.DR = fieldAt<float>(b, 38);
  q.TotalDR = fieldAt<float>(b, 42);
  q.PrevClose = fieldAt<float>(b, 46);
  q.PrevDate = fieldAt<int32_t>(b, 50);
  q.TradingDays = fieldAt<uint16_t>(b, 56);
  return q;
}

void TMBDayQuote::store(uint8_t* b) const {
  // The whole kSize block is zeroed first, so bytes no field covers come out as zero.
  std::fill(b, b + kSize, uint8_t{0});
  putField(b, 0, StockID);
  putField(b, 4, Date);
  b[8] = 3;  // the daily record's tag
  putField(b, 9, Open);
  putField(b, 13, Close);
  putField(b, 17, High);
  putField(b, 21, Low);
  putField(b, 25, Volume);
  putField(b, 29, Amount);
  b[33] = State;
  putField(b, 34, FloatShares);
  putField(b, 38, DR);
  putField(b, 42, TotalDR);
  putField(b, 46, PrevClose);
  putField(b, 50, PrevDate);
  putField(b, 56, TradingDays);
}

TMBCommon TMBCommon::load(const uint8_t* b) {
  return {fieldAt<float>(b, TCommonIndexRecord::CapitalStock), fieldAt<float>(b, TCommonIndexRecord::MoneyFlow)};
}

TMBMagic TMBMagic::load(const uint8_t* b) {
  namespace Record = TMagicIndexRecord;
  TMBMagic m;
  m.MAC0 = fieldAt<float>(b, Record::MAC0);
  m.MAC8 = fieldAt<float>(b, Record::MAC8);
  m.MAC21 = fieldAt<float>(b, Record::MAC21);
  m.MAC60 = fieldAt<float>(b, Record::MAC60);
  m.SST = fieldAt<int16_t>(b, Record::SST);
  m.BPR = fieldAt<float>(b, Record::BPR);
  m.MAR = fieldAt<float>(b, Record::MAR);
  return m;
}

TMBFinance TMBFinance::load(const uint8_t* b) {
  TMBFinance f;
  f.Kind = b[0];
  f.State = b[1];
  f.Quarter = fieldAt<uint16_t>(b, 2);
  f.PB = fieldAt<float>(b, 4);
  f.PE = fieldAt<float>(b, 8);
  f.ROE = fieldAt<float>(b, 12);
  f.WIR = fieldAt<float>(b, 16);
  return f;
}

void TMBFinance::store(uint8_t* b) const {
  // Writes the same 20-byte layout that load reads, offsets 0 to 19.
  b[0] = Kind;
  b[1] = State;
  putField(b, 2, Quarter);
  putField(b, 4, PB);
  putField(b, 8, PE);
  putField(b, 12, ROE);
  putField(b, 16, WIR);
}

TMBCostDist TMBCostDist::load(const uint8_t* b) {
  using namespace TCostDistributionRecord;
  TMBCostDist c;
  c.Profit = fieldAt<float>(b, CloseRatio);
  c.High = fieldAt<float>(b, HighRatioBefore);
  c.Open = fieldAt<float>(b, OpenRatioBefore);
  c.Low = fieldAt<float>(b, LowRatioBefore);
  c.Close = fieldAt<float>(b, CloseRatioBefore);
  c.ASR = fieldAt<float>(b, Concentration);
  return c;
}

void TMBDataItem::Set(TMBRecord record, std::span<const uint8_t> bytes) {
  auto& target = Bytes[index(record)];
  // The slot is zeroed before copying. A shorter block leaves zero padding, a longer one is cut at
  // the slot size, and an empty one just marks the record absent.
  target.fill(0);
  Present[index(record)] = !bytes.empty();
  std::copy_n(bytes.begin(), std::min(bytes.size(), target.size()), target.begin());
}

std::optional<TMBDayQuote> TMBDataItem::DayQuote() const { return decoded<TMBDayQuote>(TMBRecord::DayQuote); }

void TMBDataItem::SetDayQuote(const TMBDayQuote& quote) {
  std::array<uint8_t, TMBDayQuote::kSize> bytes;
  quote.store(bytes.data());
  Set(TMBRecord::DayQuote, bytes);
}

void TMBDataItem::SetFinance(TMBRecord which, const TMBFinance& figures) {
  // 20 bytes match the span that TMBFinance::store writes.
  std::array<uint8_t, 20> bytes{};
  figures.store(bytes.data());
  Set(which, bytes);
}

void TMBDataItem::SetRises(const std::array<std::optional<double>, 3>& rises) {
  // Rises live outside the byte slots, so only the presence flag is shared with them.
  Rises = rises;
  Present[index(TMBRecord::Rises)] = true;
}

std::optional<double> TMBDataItem::Rise(int which) const {
  if (!Has(TMBRecord::Rises)) return std::nullopt;
  // which selects 0, 1 or 2 for the 3-, 5- and 20-day rises, the order RisesOf returns. The value
  // is used without a range check.
  return Rises[static_cast<std::size_t>(which)];
}

TMBDataItem* TMBDataCollection::Add(int32_t stockID, int32_t recordIndex) {
  List.push_back(std::make_unique<TMBDataItem>(stockID, recordIndex));
  // The collection keeps ownership; the returned pointer stays valid while the item is in the
  // list.
  return List.back().get();
}

void TMBDataCollection::ClearAll() {
  // Each item's records are cleared, but the items themselves stay in the list.
  for (auto& item : List) item->ClearAll();
}

void TMBDataCollection::TakeAllReversed(TMBDataCollection& other) {
  // other's items are appended last first, so its final item comes right after this list's
  // existing ones.
  for (auto it = other.List.rbegin(); it != other.List.rend(); ++it) List.push_back(std::move(*it));
  // The moved-from null pointers are removed, leaving other empty.
  other.List.clear();
}

}  // namespace mb
