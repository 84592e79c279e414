// The two records that describe the stored indicators, as the indicator
// cache keeps them in memory: the catalogue (ids and upper-case names, in
// registration order) and the descriptor table (per indicator and stock,
// through which date values are stored). Each parses and builds its stored
// record and remembers whether it changed since.
#pragma once

#include <climits>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "quote/vantix/io/IndexInterfaces.h"

namespace VKN::Vantix::IO {

// Upper-cases the ASCII letters only, so that GBK bytes stay as they are
// whatever the locale.
std::string upperCased(std::string name);

// Indicator ids run from 1 to kMaxIndexId; the store's records with other
// ids are passed over when they load, and no other id is handed out.
inline constexpr std::int32_t kMaxIndexId = INT32_MAX;

class IndexCatalogue {
 public:
  void clear();
  // Takes the entries of a stored index name list that are usable (id from
  // 1 to kMaxIndexId, name not empty, neither registered yet); a truncated
  // last entry ends the list.
  void parse(const std::uint8_t* data, std::size_t length);
  ByteVector encode() const;

  const IndexInfo* find(const std::string& upperName) const;
  const IndexInfo* findById(std::int32_t id) const;
  // The entry of the name (upper-cased), registered when new under one above
  // the highest id in use; once kMaxIndexId is taken (one damaged record is
  // enough), under the lowest id that neither the catalogue names nor
  // `usedElsewhere` claims. Raises CVKNException when no id is free.
  const IndexInfo* add(const std::string& name, const std::function<bool(std::int32_t)>& usedElsewhere);
  // Keeps new ids clear of an id still in use elsewhere (unsigned).
  void reserveId(std::uint32_t id);

  const std::deque<IndexInfo>& entries() const { return entries_; }
  bool changed = false;

 private:
  const IndexInfo* insert(std::int32_t id, std::string name);
  std::int32_t lowestFreeId(const std::function<bool(std::int32_t)>& usedElsewhere) const;

  std::deque<IndexInfo> entries_;  // stable addresses
  std::unordered_map<std::string, const IndexInfo*> byName_;
  std::unordered_map<std::int32_t, const IndexInfo*> byId_;
  std::int32_t highestId_ = 0;
};

class IndexDescriptorTable {
 public:
  static constexpr std::uint8_t kListTag = 2;

  void clear();
  // Takes the records of a stored descriptor list (tag byte, then 16-byte
  // records; an incomplete last record is ignored, and so is a record whose
  // indicator id is not from 1 to kMaxIndexId) and answers the highest
  // indicator id among them. Another tag leaves the table empty.
  std::uint32_t parse(const std::uint8_t* data, std::size_t length);
  // The stored list: the tag, then every record; empty when there is none.
  ByteVector encode() const;

  IndexDescriptor* find(std::uint32_t indexId, std::uint32_t stockId);
  // Whether any stock has a descriptor of the indicator.
  bool describes(std::uint32_t indexId) const { return byIndex_.count(indexId) != 0; }
  IndexDescriptor* set(const IndexDescriptor& record, bool force);
  // A value of `date` was stored: create the descriptor at that date, or
  // move its latest date forward to it.
  void advance(std::uint32_t indexId, std::uint32_t stockId, std::uint32_t date);
  // Moves back to `date` every descriptor of the stock, and of the given
  // indicators for every stock, whose latest date is later.
  void resetTo(std::uint32_t stockId, std::uint32_t date, const std::vector<std::uint32_t>& everyStockIndexIds);

  std::vector<IndexDescriptor*> list();
  bool changed = false;

 private:
  IndexDescriptor& insert(const IndexDescriptor& record);
  void moveBack(IndexDescriptor& record, std::uint32_t date);

  static std::uint64_t keyOf(std::uint32_t indexId, std::uint32_t stockId) {
    return (std::uint64_t{indexId} << 32) | stockId;
  }

  std::unordered_map<std::uint64_t, IndexDescriptor> records_;  // stable addresses
  std::unordered_map<std::uint32_t, std::vector<IndexDescriptor*>> byStock_;
  std::unordered_map<std::uint32_t, std::vector<IndexDescriptor*>> byIndex_;
};

}  // namespace VKN::Vantix::IO
