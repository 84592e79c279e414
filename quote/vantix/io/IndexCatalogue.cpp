/*
 * Keeps the indicator catalogue and the descriptor table in memory between loading and storing
 * their records. Each class owns its entries in one container whose elements keep their addresses,
 * and indexes them through maps of pointers (by name and id; by stock and indicator), so every
 * entry is added through its private insert, which fills all of those maps together. parse adds
 * the usable entries of a stored record without setting `changed`. The lookups and updates then
 * work on the entries and set `changed` whenever they alter something, and encode rebuilds the
 * stored bytes from the current entries.
 */
#include "quote/vantix/io/IndexCatalogue.h"

#include "quote/pub/RecordBytes.h"
#include "quote/vantix/io/IndexStoreBase.h"
#include "quote/vantix/util/Raise.h"

namespace VKN::Vantix::IO {

using VKN::VKNChunk::loadLE;

// Only the bytes 'a' to 'z' change, so "ma5" becomes "MA5" and every byte outside that range,
// including multibyte text, stays as it is.
std::string upperCased(std::string name) {
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return name;
}

void IndexCatalogue::clear() {
  entries_.clear();
  byName_.clear();
  byId_.clear();
  highestId_ = 0;
}

// Each entry is an 8-byte head (little-endian i32 id, u32 name length) followed by the name bytes.
// The loop stops once fewer than 8 bytes remain. For example, 14 bytes holding id 3, length 4,
// "MA05" and 2 stray bytes yield one entry, with the 2 bytes left over.
void IndexCatalogue::parse(const std::uint8_t* data, std::size_t length) {
  std::size_t at = 0;
  while (length - at >= 8) {
    const auto id = loadLE<std::int32_t>(data + at);
    const auto nameLength = loadLE<std::uint32_t>(data + at + 4);
    at += 8;
    // The test compares against the bytes remaining rather than computing at + nameLength, so a
    // huge stored length cannot wrap around; a name running past the end ends the whole parse.
    if (nameLength > length - at) break;
    std::string name(reinterpret_cast<const char*>(data + at), nameLength);
    at += nameLength;
    // A skipped entry has already advanced `at`, so the entries after it are still read; for a
    // duplicate id or name the first occurrence wins.
    if (id < 1 || name.empty() || byId_.count(id) || byName_.count(name)) continue;
    insert(id, std::move(name));
  }
}

// Entries are written in registration order, the order of the deque.
ByteVector IndexCatalogue::encode() const { return encodeNameList({entries_.begin(), entries_.end()}); }

// The match is exact on the stored bytes and no upper-casing happens here, so callers must pass
// the upper-cased form.
const IndexInfo* IndexCatalogue::find(const std::string& upperName) const {
  const auto found = byName_.find(upperName);
  return found == byName_.end() ? nullptr : found->second;
}

const IndexInfo* IndexCatalogue::findById(std::int32_t id) const {
  const auto found = byId_.find(id);
  return found == byId_.end() ? nullptr : found->second;
}

// A known name returns early and leaves `changed` untouched. Example: with ids 1 to 7 in use, a
// new name gets 8.
const IndexInfo* IndexCatalogue::add(const std::string& name, const std::function<bool(std::int32_t)>& usedElsewhere) {
  std::string upper = upperCased(name);
  if (const IndexInfo* known = find(upper)) return known;
  // highestId_ + 1 is used only while it stays within kMaxIndexId, so the increment cannot
  // overflow.
  const std::int32_t id = highestId_ < kMaxIndexId ? highestId_ + 1 : lowestFreeId(usedElsewhere);
  if (id == 0)
    VANTIX_RAISE(VKN::Util::CVKNException, "io\\IndexCatalogue", "indicator %s gets no id: every id up to %d is taken",
                 upper.c_str(), kMaxIndexId);
  changed = true;
  return insert(id, std::move(upper));
}

// 0 when every id is taken.
std::int32_t IndexCatalogue::lowestFreeId(const std::function<bool(std::int32_t)>& usedElsewhere) const {
  // A linear scan that calls usedElsewhere for each id that the catalogue does not hold.
  for (std::int32_t id = 1; id < kMaxIndexId; ++id)
    if (!byId_.count(id) && !usedElsewhere(id)) return id;
  return 0;
}

// It only raises highestId_, and unsigned values above kMaxIndexId are ignored, so the cast cannot
// turn negative. Example: with the highest id at 7, reserveId(12) makes the next add use 13.
void IndexCatalogue::reserveId(std::uint32_t id) {
  if (id <= static_cast<std::uint32_t>(kMaxIndexId) && id > static_cast<std::uint32_t>(highestId_))
    highestId_ = static_cast<std::int32_t>(id);
}

// A deque keeps the addresses of its earlier elements on emplace_back, so the pointers in both
// maps stay valid. Callers check first that neither the id nor the name is registered.
const IndexInfo* IndexCatalogue::insert(std::int32_t id, std::string name) {
  const IndexInfo& entry = entries_.emplace_back(IndexInfo{id, std::move(name)});
  byName_.emplace(entry.name, &entry);
  byId_.emplace(id, &entry);
  if (id > highestId_) highestId_ = id;
  return &entry;
}

// Like IndexCatalogue::clear, it leaves `changed` as it was.
void IndexDescriptorTable::clear() {
  records_.clear();
  byStock_.clear();
  byIndex_.clear();
}

// Stored records with the same key replace one another, so the last one wins. Example: a length of
// 40 gives the tag plus two 16-byte records, and the 7 trailing bytes are ignored.
std::uint32_t IndexDescriptorTable::parse(const std::uint8_t* data, std::size_t length) {
  std::uint32_t highest = 0;
  if (length == 0 || data[0] != kListTag) return highest;
  for (std::size_t at = 1; length - at >= IndexDescriptor::kSize; at += IndexDescriptor::kSize) {
    const std::uint8_t* field = data + at;
    const IndexDescriptor record{loadLE<std::uint32_t>(field + TIndexDescriptorRecord::IndexId),
                                 loadLE<std::uint32_t>(field + TIndexDescriptorRecord::StockId),
                                 loadLE<std::uint32_t>(field + TIndexDescriptorRecord::LatestDate),
                                 loadLE<std::uint32_t>(field + TIndexDescriptorRecord::Version)};
    if (record.indexId < 1 || record.indexId > static_cast<std::uint32_t>(kMaxIndexId)) continue;
    insert(record);
    if (record.indexId > highest) highest = record.indexId;
  }
  return highest;
}

// The records follow the map's iteration order, not insertion order; byte 0, left free by the head
// argument, receives the tag.
ByteVector IndexDescriptorTable::encode() const {
  if (records_.empty()) return {};
  std::vector<IndexDescriptor> records;
  records.reserve(records_.size());
  for (const auto& [key, record] : records_) records.push_back(record);
  ByteVector bytes = encodeDescriptors(records, 1);
  bytes[0] = kListTag;
  return bytes;
}

IndexDescriptor* IndexDescriptorTable::find(std::uint32_t indexId, std::uint32_t stockId) {
  const auto found = records_.find(keyOf(indexId, stockId));
  return found == records_.end() ? nullptr : &found->second;
}

// Without force the stored record is kept only when its date is later and its version is no lower.
// Example: stored 20240105 v2 with incoming 20240103 v2 keeps it, while incoming v3 overwrites it
// and moves the date back.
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

// The date only moves forward here, and a new descriptor starts at version 0.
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

// A descriptor that belongs to the stock and also to a listed indicator is visited twice, which is
// harmless because moveBack only lowers the date.
void IndexDescriptorTable::resetTo(std::uint32_t stockId, std::uint32_t date,
                                   const std::vector<std::uint32_t>& everyStockIndexIds) {
  if (const auto ofStock = byStock_.find(stockId); ofStock != byStock_.end())
    for (IndexDescriptor* record : ofStock->second) moveBack(*record, date);
  for (const std::uint32_t indexId : everyStockIndexIds)
    if (const auto ofIndex = byIndex_.find(indexId); ofIndex != byIndex_.end())
      for (IndexDescriptor* record : ofIndex->second) moveBack(*record, date);
}

std::vector<IndexDescriptor*> IndexDescriptorTable::list() {
  std::vector<IndexDescriptor*> all;
  all.reserve(records_.size());
  for (auto& [key, record] : records_) all.push_back(&record);
  return all;
}

// On an existing key the record is overwritten in place and both lists already hold its address,
// so nothing is pushed again. unordered_map elements do not move on rehash, which keeps those
// pointers valid.
IndexDescriptor& IndexDescriptorTable::insert(const IndexDescriptor& record) {
  auto [entry, added] = records_.insert_or_assign(keyOf(record.indexId, record.stockId), record);
  if (added) {
    byStock_[record.stockId].push_back(&entry->second);
    byIndex_[record.indexId].push_back(&entry->second);
  }
  return entry->second;
}

// A date that is already at or before `date` is left alone and does not set `changed`.
void IndexDescriptorTable::moveBack(IndexDescriptor& record, std::uint32_t date) {
  if (record.latestDate <= date) return;
  record.latestDate = date;
  changed = true;
}

}  // namespace VKN::Vantix::IO
