// The sector trees of the quote cache in memory: SectorNode (one sector and
// its subtree) and SectorTreeInfo (the description of one tree), with the
// layout of the node keys the cache gives out.
//
// Texts are GBK bytes, kept as they are stored. Children live in a list, so
// a node's address stays the same while siblings are added or removed: the
// cache registers nodes by address.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

namespace VKN::Vantix::IO {

struct SectorNode {
  static constexpr std::int32_t kRemoved = -1;  // state of a node dropped with remove_Sector

  std::uint32_t key = 0;
  std::int32_t code = 0;
  std::int32_t changeCount = 0;  // raised on each membership change
  std::int32_t state = 0;        // 0, or kRemoved (never stored)
  std::string name;
  std::string secondText;
  std::list<SectorNode> subSectors;  // display order
  std::vector<std::int32_t> stocks;  // insertion order

  // The n-th child; null when there is none (negative n included).
  SectorNode* subSectorAt(std::int32_t n);
  // Destroys the n-th child and its subtree. Only a child dropped with the
  // cache's remove_Sector (state kRemoved, no longer registered) goes: a
  // live child is still known to the cache by its address, so it stays.
  // Answers whether a child was destroyed.
  bool removeSubSectorAt(std::int32_t n);
  // The n-th stock id; null when there is none.
  std::int32_t* stockAt(std::int32_t n);
  // Removes the n-th stock id; nothing when there is none.
  void removeStockAt(std::int32_t n);
};

struct SectorTreeInfo {
  std::string key;  // the tree's key text (its sector pack's GUID as text)
  std::string name;
  std::string thirdText;
  std::int32_t reserved = 0;
  std::uint32_t keyCounter = 0;  // the key the next new node of the tree receives
  std::int64_t created = 0;      // seconds since 1970-01-01 UTC
  std::int64_t modified = 0;     // last structural change, same scale
  std::string sharingName;       // where the tree is stored (shared-database name
  std::string databaseId;        // and database identifier); not stored themselves
};

// Node keys: bits 31-30 = 2, bits 29-27 = 1 for keys the system makes,
// bits 26-14 the tree number, bits 13-0 the sequence within the tree.
namespace SectorKeys {
inline constexpr std::uint32_t kRootBase = 0x88000001;  // sequence 1 of tree 0
inline constexpr std::uint32_t treeNumber(std::uint32_t key) { return (key >> 14) & 0x1FFF; }
inline constexpr bool isSystemKey(std::uint32_t key) { return ((key >> 27) & 7) == 1; }
inline constexpr std::uint32_t rootKey(std::uint32_t tree) { return kRootBase | (tree << 14); }
// The sequence field counts up; its carry runs into the tree number.
inline constexpr std::uint32_t next(std::uint32_t key) { return key + 1; }
}  // namespace SectorKeys

}  // namespace VKN::Vantix::IO
