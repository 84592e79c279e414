// Keys and tables of the quote store beyond the day records.
#pragma once

#include <cstdint>
#include <string>

namespace VKN::Vantix::IO {

// Whole values of the named table (the empty name).
inline constexpr const char* kStockListKey = "2c70890c-9cb2-5517-e9df-97a7608e30e7";
inline constexpr const char* kTradeDatesKey = "ff8a392f-f57e-5304-b31f-6920c6349f56";

// Stock list value: u32 tag (0xFF in the top byte, the format number in the
// low 24 bits), u32 count, then the entries. Format 2 entries: i32 id,
// i32 listing date, u32 kinds, then name, code and pinyin, each as u32
// length and bytes; format 1 entries have no kinds and no pinyin.
inline constexpr std::uint32_t kStockListTag = 0xFF000002;

// The table of the fast cache: the records of one trade date under a slot
// key, and the list of which date each slot holds.
inline constexpr const char* kFastCacheTable = "fastcache";

// The key of a fast-cache slot: the prefix followed by the slot number in
// decimal, at least eight digits, zero-padded.
std::string fastCacheKey(const std::string& prefix, std::uint32_t slot);

}  // namespace VKN::Vantix::IO
