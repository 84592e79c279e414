/*
 * Keeps two in-memory tables behind the index store: a catalogue giving each index name a numeric
 * id, and a descriptor table holding, for each index and stock pair, the latest stored date and a
 * version. Each table is filled from stored bytes with parse, looked up or edited in memory, and
 * written back with encode. Edits that add or alter a record set the public changed flag, while
 * parse and clear leave it as it is. Both tables keep secondary look-ups (by name and by id; by
 * stock and by index) that point at records owned by the primary container, so every insertion
 * goes through insert.
 */
#include "quote/include/vkn/vantix/io/IndexCatalogue.h"

#include "quote/chunk/RecordBytes.h"
#include "quote/include/vkn/vantix/io/IndexStoreBase.h"

namespace VKN::Vantix::IO {

using VKN::VKNChunk::loadLE;

// Upper-cases ASCII letters only. Other bytes, including those of multi-byte characters, pass
// through unchanged, so "vkn.Index" becomes "VKN.INDEX".
std::string upperCased(std::string name) {
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return name;
}

// A fixed list built once, on the first call, as a function-local static; every caller gets the
// same vector, in the order of the initialiser.
const std::vector<const char*>& IndexCatalogue::builtInNames() {
  static const std::vector<const char*> names{
      "VKN.INDEX.PACK.COMMON",
      "VKN.INDEX.PACK.MAGIC",
      "VKN.INDEX.PACK.FINANCE",
      "VKN.INDEX.PACK.SECTOR.COMMON",
      "VKN.INDEX.PACK.INDEX.COMMON",
      "VKN.INDEX.PACK.FINANCE.RETURN",
      "VKN.INDEX.PACK.FINANCE.ASSET",
      "VKN.INDEX.PACK.QUOTESTATE",
      "VKN.INDEX.PACK.COSTDISTRIBUTION.3",
      "VKN.INDEX.PACK.SILVER",
      "VKN.INDEX.PACK.BHR",
      "VKN.INDEX.PACK.TOPVIEW.FL",
      "VKN.INDEX.PACK.TOPVIEW.QJ",
      "VKN.INDEX.PACK.TOPVIEW.STAT",
      "VKN.INDEX.HOMEWORKINDEX",
      "VKN.INDEX.HOMEWORK",
      "VKN.INDEX.HOMEWORK.EDITTIME",
      "VKN.INDEX.PACK.TOPVIEW.SEAT",
      "VKN.INDEX.PACK.TOPVIEW.SEATSTAT",
      "VKN.INDEX.TV.PACK.BHR",
      "VKN.INDEX.PACK.STOCK.FLOAT.VOLUME",
      "VKN.INDEX.TV.PACK.BHR.1",
      "VKN.INDEX.PACK.L2.INDEXPACK1",
      "VKN.INDEX.PACK.BHR.V2",
      "VDE.REF",
      "VKN.INDEX.PACK.TOPVIEW.HOLD.SEAT.DATA",
      "VKN.INDEX.TV.PACK.BHR.V3",
      "AFC",
      "SHR",
      "VKN.INDEX.TV.PACK.BHR.TM",
      "INDEX.TOPVIEW_SORTED.DATA",
      "INDEX.TOPVIEW_SORTED.DATA.V2",
      "VKN.INDEX.TV.PACK.BHR.TM.L2",
      "INDEX.VERSION",
      "INDEX.LSL.DATA",
      "VKN.INDEX.PACK.BHR.V3",
      "VKN.INDEX.TV.PACK.BHR.TM.L2.V3",
      "VKN.INDEX.DALIAN.INDEX.FLOATS",
      "INDEX.TOPVIEW.SORTED.SEAT.STAT",
      "VKN.P2X.DAILY.INDEX.PACK1",
      "INDEX.TOPVIEW.SORTED.HOLDER.STAT",
      "VKN.P2X.DAILY.INDEX.PACK1.LITE",
      "DAILY.PRICE.INCREASE",
      "VKN.XSOURCE.SINGLE.INDEXES.AFC_AFC",
      "VKN.XSOURCE.SINGLE.INDEXES.AFC_COT",
      "VKN.XSOURCE.SINGLE.INDEXES.ASR_ASR",
      "VKN.XSOURCE.SINGLE.INDEXES.ASR_GAINEDPERSENT",
      "VKN.XSOURCE.SINGLE.INDEXES.ASR_GKCLOSE",
      "VKN.XSOURCE.SINGLE.INDEXES.ASR_GKHEIGHT",
      "VKN.XSOURCE.SINGLE.INDEXES.ASR_HUOLIZONGHENG",
      "VKN.XSOURCE.SINGLE.INDEXES.BHR_AF",
      "VKN.XSOURCE.SINGLE.INDEXES.BHR_BHM_L2",
      "VKN.XSOURCE.SINGLE.INDEXES.BHR_BHM_TV",
      "VKN.XSOURCE.SINGLE.INDEXES.BHR_BHR_L2",
      "VKN.XSOURCE.SINGLE.INDEXES.BHR_BHR_TV",
      "VKN.XSOURCE.SINGLE.INDEXES.COMMON_CAS",
      "VKN.XSOURCE.SINGLE.INDEXES.COMMON_MF",
      "VKN.XSOURCE.SINGLE.INDEXES.FINANCE_PB",
      "VKN.XSOURCE.SINGLE.INDEXES.FINANCE_PE",
      "VKN.XSOURCE.SINGLE.INDEXES.FINANCE_ROE",
      "VKN.XSOURCE.SINGLE.INDEXES.FINANCE_WIR",
      "VKN.XSOURCE.SINGLE.INDEXES.INDEXPACK_DAGONGBI",
      "VKN.XSOURCE.SINGLE.INDEXES.INDEXPACK_FANSHI",
      "VKN.XSOURCE.SINGLE.INDEXES.INDEXPACK_GONGBI",
      "VKN.XSOURCE.SINGLE.INDEXES.INDEXPACK_GONGXIAO",
      "VKN.XSOURCE.SINGLE.INDEXES.INDEXPACK_KANGYA",
      "VKN.XSOURCE.SINGLE.INDEXES.INDEXPACK_WEIBI",
      "VKN.XSOURCE.SINGLE.INDEXES.MAGIC_BPR",
      "VKN.XSOURCE.SINGLE.INDEXES.MAGIC_MAR",
      "VKN.XSOURCE.SINGLE.INDEXES.MAGIC_MAC0",
      "VKN.XSOURCE.SINGLE.INDEXES.MAGIC_MAC21",
      "VKN.XSOURCE.SINGLE.INDEXES.MAGIC_MAC60",
      "VKN.XSOURCE.SINGLE.INDEXES.MAGIC_MAC8",
      "VKN.XSOURCE.SINGLE.INDEXES.RESISTANCE_VALUE",
      "VKN.XSOURCE.SINGLE.INDEXES.SHR_SHR",
      "VKN.XSOURCE.SINGLE.INDEXES.LSL_LSL",
      "VKN.XSOURCE.SINGLE.MOMENTUM.SHM",
      "VKN.TOPVIEW.INDEX.SEAT.NET.BUY",
      "VKN.REALTIME.HISTORY.QUOTE",
      "VKN.REALTIME.HISTORY.INDEXPACK",
      "VKN.REALTIME.HISTORY.AFC",
      "VKN.REALTIME.HISTORY.SHORTRES",
      "VKN.REALTIME.HISTORY.INDEX",
      "VKN.REALTIME.HISTORY.IDNEXINDEX",
      "VKN.XSOURCE.SINGLE.INDEXES.QUOTE_BIDAMT",
      "VKN.XSOURCE.SINGLE.INDEXES.QUOTE_OFFERAMT",
      "VKN.REALTIME.HISTORY.TURNDATA",
      "VKN.XSOURCE.SINGLE.INDEXES.TURN_TURNTIME",
      "VKN.XSOURCE.SINGLE.INDEXES.TURN_TURNLOSS",
      "VKN.XSOURCE.SINGLE.INDEXES.TURN_TURNRANGE",
      "VKN.XSOURCE.SINGLE.INDEXES.MAGIC_BIAS8_21",
      "VKN.XSOURCE.SINGLE.INDEXES.MAGIC_BIAS21_60",
      "VKN.XSOURCE.SINGLE.INDEXES.MAGIC_BIAS60_0",
      "VKN.XSOURCE.SINGLE.INDEXES.MAGIC_FLOATGAIN_8",
      "VKN.XSOURCE.SINGLE.INDEXES.MAGIC_FLOATGAIN_21",
      "VKN.XSOURCE.SINGLE.INDEXES.MAGIC_FLOATGAIN_60",
      "VKN.XSOURCE.SINGLE.INDEXES.MAGIC_FLOATGAIN_0",
      "VKN.XSOURCE.SINGLE.INDEXES.COMMON_RELATIVEVOLUME",
      "VKN.XSOURCE.TOPVIEW.INDEX.LEGAL.PERSENT",
      "VKN.TOPVIEW.SEAT.INCREASEMENT",
      "VKN.REALTIME.HISTORY.TRANSACTIONINDEX",
      "VKN.REALTIME.HISTORY.NEWSHORTRES",
      "VKN.XSOURCE.SINGLE.INDEXES.TRANSINDEX_DONGLI",
      "VKN.XSOURCE.SINGLE.INDEXES.NEWSHORTRES_ZHANGTING",
      "VKN.XSOURCE.SINGLE.INDEXES.TRANSINDEX_RENQI",
      "VKN.XSOURCE.RADAR.INDEX.NAME",
      "VKN.XSOURCE.FUND.HOLDRATE.DATA.TYPE",
      "VKN.XSOURCE.SORTED.FRONTPAGE.LPHC",
      "VKN.XSOURCE.SORTED.FRONTPAGE.MERITS",
      "VKN.XSOURCE.SORTED.FRONTPAGE.RADAR",
      "VKN.XSOURCE.SORTED.FRONTPAGE.POWER",
      "VKN.XSOURCE.FUND.TYPE.DATA.TYPE",
      "VKN.XSOURCE.FUND.HOLDRATE.TM.DATA.TYPE",
      "VKN.XSOURCE.SINGLE.INDEXES.AFC_COTTM",
      "VKN.XSOURCE.FUND.SUMMARY.DATA.TYPE",
      "VKN.XSOURCE.FUND.NET.VALUE2.DATA.TYPE",
      "VKN.XSOURCE.FUND.HOLDRATE.BETA.DATA.TYPE",
      "VKN.REALTIME.HISTORY.BIGDEAL.ACTIVEBID",
      "VKN.REALTIME.HISTORY.BIGDEAL.ACTIVEOFFER",
      "VKN.REALTIME.HISTORY.BIGDEAL.PASSIVEBID",
      "VKN.REALTIME.HISTORY.BIGDEAL.PASSIVEOFFER",
      "VKN.XSOURCE.SINGLE.INDEXES.INDEXPACK_KANGYA_AVG",
      "VKN.XSOURCE.SINGLE.INDEXES.INDEXPACK_FANSHI_AVG",
      "VKN.XSOURCE.DAILY.BIGDEAL.ACTIVEBID",
      "VKN.XSOURCE.DAILY.BIGDEAL.ACTIVEOFFER",
      "VKN.XSOURCE.DAILY.BIGDEAL.PASSIVEBID",
      "VKN.XSOURCE.DAILY.BIGDEAL.PASSIVEOFFER",
      "VKN.XSOURCE.SORTED.BIGDEAL.TM",
      "VKN.XSOURCE.DATE.BIGDEAL.ACTIVEBID",
      "VKN.XSOURCE.DATE.BIGDEAL.ACTIVEOFFER",
      "VKN.XSOURCE.DATE.BIGDEAL.PASSIVEBID",
      "VKN.XSOURCE.DATE.BIGDEAL.PASSIVEOFFER",
  };
  return names;
}

// Resets highestId_ as well, so after a clear the next add hands out id 1.
void IndexCatalogue::clear() {
  entries_.clear();
  byName_.clear();
  byId_.clear();
  highestId_ = 0;
}

// Adds to whatever the catalogue already holds. Each record is a little-endian int32 id, a
// little-endian uint32 name length and that many name bytes; names are taken as stored, not
// upper-cased. Fewer than 8 bytes left, or a name running past the end, ends the read and drops
// the rest. Example: 13 bytes holding id 5, length 3 and "ABC" leave 2 bytes after the record, so
// the loop stops.
void IndexCatalogue::parse(const std::uint8_t* data, std::size_t length) {
  std::size_t at = 0;
  while (length - at >= 8) {
    const auto id = loadLE<std::int32_t>(data + at);
    const auto nameLength = loadLE<std::uint32_t>(data + at + 4);
    at += 8;
    if (nameLength > length - at) break;
    std::string name(reinterpret_cast<const char*>(data + at), nameLength);
    at += nameLength;
    // Skips id 0, an empty name, and an id or name already present, so the first record for an id
    // or a name wins.
    if (id == 0 || name.empty() || byId_.count(id) || byName_.count(name)) continue;
    insert(id, std::move(name));
  }
}

// Writes the entries in the order they sit in entries_, which is the order of insertion.
ByteVector IndexCatalogue::encode() const { return encodeNameList({entries_.begin(), entries_.end()}); }

// Exact match, so callers must pass the name upper-cased, as add does.
const IndexInfo* IndexCatalogue::find(const std::string& upperName) const {
  const auto found = byName_.find(upperName);
  return found == byName_.end() ? nullptr : found->second;
}

const IndexInfo* IndexCatalogue::findById(std::int32_t id) const {
  const auto found = byId_.find(id);
  return found == byId_.end() ? nullptr : found->second;
}

// When the upper-cased name is known, returns the existing entry without setting changed;
// otherwise the name gets the next id. Example: with highestId_ at 7, from stored ids or
// reserveId, a new name gets 8.
const IndexInfo* IndexCatalogue::add(const std::string& name) {
  std::string upper = upperCased(name);
  if (const IndexInfo* known = find(upper)) return known;
  changed = true;
  return insert(highestId_ + 1, std::move(upper));
}

// Raises highestId_ so that add never hands out this id or any below it. It never lowers
// highestId_ and does not set changed; the comparison is done unsigned.
void IndexCatalogue::reserveId(std::uint32_t id) {
  if (id > static_cast<std::uint32_t>(highestId_)) highestId_ = static_cast<std::int32_t>(id);
}

// Precondition: neither the id nor the name is present yet, because emplace would keep the old
// look-up entry. Both look-ups point at the appended entry. highestId_ only grows, so an id below
// one already seen leaves it unchanged.
const IndexInfo* IndexCatalogue::insert(std::int32_t id, std::string name) {
  const IndexInfo& entry = entries_.emplace_back(IndexInfo{id, std::move(name)});
  byName_.emplace(entry.name, &entry);
  byId_.emplace(id, &entry);
  if (id > highestId_) highestId_ = id;
  return &entry;
}

// Leaves changed as it is.
void IndexDescriptorTable::clear() {
  records_.clear();
  byStock_.clear();
  byIndex_.clear();
}

// Answers 0 without reading when the bytes are empty or do not start with kListTag. After the tag
// come records of kSize bytes; the first 16 bytes of each are indexId, stockId, latestDate and
// version, little-endian, and a short tail is ignored. Records merge into what the table holds: a
// repeated pair overwrites the earlier record, and changed is not set. The answer is the highest
// indexId read.
std::uint32_t IndexDescriptorTable::parse(const std::uint8_t* data, std::size_t length) {
  std::uint32_t highest = 0;
  if (length == 0 || data[0] != kListTag) return highest;
  for (std::size_t at = 1; length - at >= IndexDescriptor::kSize; at += IndexDescriptor::kSize) {
    const IndexDescriptor record{loadLE<std::uint32_t>(data + at), loadLE<std::uint32_t>(data + at + 4),
                                 loadLE<std::uint32_t>(data + at + 8), loadLE<std::uint32_t>(data + at + 12)};
    insert(record);
    if (record.indexId > highest) highest = record.indexId;
  }
  return highest;
}

// An empty table encodes to no bytes at all, not even the tag. Otherwise the first byte is set to
// kListTag, the tag that parse checks for. Records follow the iteration order of records_.
ByteVector IndexDescriptorTable::encode() const {
  if (records_.empty()) return {};
  std::vector<IndexDescriptor> records;
  records.reserve(records_.size());
  for (const auto& [key, record] : records_) records.push_back(record);
  ByteVector bytes = encodeDescriptors(records, 1);
  bytes[0] = kListTag;
  return bytes;
}

// Looks up by the combined index and stock key; the returned pointer lets callers edit the record
// in place.
IndexDescriptor* IndexDescriptorTable::find(std::uint32_t indexId, std::uint32_t stockId) {
  const auto found = records_.find(keyOf(indexId, stockId));
  return found == records_.end() ? nullptr : &found->second;
}

// A new pair is added. A known pair keeps its values when it already has a later latestDate and a
// version at least as high, unless force is set. Otherwise both fields are overwritten, even
// backwards, and changed is set. Example: against a known {date 10, version 3}, record {5, 3} is
// refused, while record {5, 4} is taken and moves the date back to 5.
IndexDescriptor* IndexDescriptorTable::set(const IndexDescriptor& record, bool force) {
  IndexDescriptor* known = find(record.indexId, record.stockId);
  if (!known) {
    changed = true;
    return &insert(record);
  }
  if (!force && known->latestDate > record.latestDate && known->version >= record.version) return known;
  known->latestDate = record.latestDate;
  known->version = record.version;
  changed = true;
  return known;
}

// Only moves latestDate forward. A missing pair is added with version 0; a known pair changes only
// when date is later, so a repeat call with the same date leaves changed untouched.
void IndexDescriptorTable::advance(std::uint32_t indexId, std::uint32_t stockId, std::uint32_t date) {
  IndexDescriptor* known = find(indexId, stockId);
  if (!known) {
    insert({indexId, stockId, date, 0});
    changed = true;
  } else if (known->latestDate < date) {
    known->latestDate = date;
    changed = true;
  }
}

// Rolls back to date every record of stockId, and every record of any stock for each index in
// everyStockIndexIds. Records already at or before date are left alone. Example: date 8 lowers a
// record at 12 to 8 and keeps one at 6.
void IndexDescriptorTable::resetTo(std::uint32_t stockId, std::uint32_t date,
                                   const std::vector<std::uint32_t>& everyStockIndexIds) {
  if (const auto ofStock = byStock_.find(stockId); ofStock != byStock_.end())
    for (IndexDescriptor* record : ofStock->second) moveBack(*record, date);
  for (const std::uint32_t indexId : everyStockIndexIds)
    if (const auto ofIndex = byIndex_.find(indexId); ofIndex != byIndex_.end())
      for (IndexDescriptor* record : ofIndex->second) moveBack(*record, date);
}

// The pointers allow edits in place; such edits do not set changed.
std::vector<IndexDescriptor*> IndexDescriptorTable::list() {
  std::vector<IndexDescriptor*> all;
  all.reserve(records_.size());
  for (auto& [key, record] : records_) all.push_back(&record);
  return all;
}

// insert_or_assign overwrites the record of a known pair. The by-stock and by-index lists get a
// pointer only when the key is new, so neither holds a pair twice.
IndexDescriptor& IndexDescriptorTable::insert(const IndexDescriptor& record) {
  auto [entry, added] = records_.insert_or_assign(keyOf(record.indexId, record.stockId), record);
  if (added) {
    byStock_[record.stockId].push_back(&entry->second);
    byIndex_[record.indexId].push_back(&entry->second);
  }
  return entry->second;
}

// Only lowers the date; changed is set only when latestDate actually moves.
void IndexDescriptorTable::moveBack(IndexDescriptor& record, std::uint32_t date) {
  if (record.latestDate <= date) return;
  record.latestDate = date;
  changed = true;
}

}  // namespace VKN::Vantix::IO
