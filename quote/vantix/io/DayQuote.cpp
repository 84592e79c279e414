/*
 * Converts a DayQuote to and from its 58-byte stored form, one field at a time, at the offsets the
 * header's static_asserts pin. This keeps the stored layout little-endian on any host, and the
 * packed struct is never copied as a block. bytes() wraps store() into an array, and operator==
 * compares those arrays.
 */
#include "quote/vantix/io/DayQuote.h"

#include "quote/pub/RecordBytes.h"

namespace VKN::Vantix::IO {

using VKN::VKNChunk::loadLE;
using VKN::VKNChunk::storeLE;

void DayQuote::store(std::uint8_t* out) const {
  storeLE(out + 0, id);
  storeLE(out + 4, date);
  storeLE(out + 8, tag);
  // open starts at 9, right after the one-byte tag. Odd offsets like this are why every field goes
  // through storeLE instead of a member address.
  storeLE(out + 9, open);
  storeLE(out + 13, close);
  storeLE(out + 17, high);
  storeLE(out + 21, low);
  storeLE(out + 25, volume);
  storeLE(out + 29, amount);
  storeLE(out + 33, state);
  storeLE(out + 34, TQ);
  storeLE(out + 38, DR);
  storeLE(out + 42, TotalDR);
  storeLE(out + 46, prevClose);
  storeLE(out + 50, prevDate);
  storeLE(out + 54, suspendedDays);
  storeLE(out + 56, tradingDays);
}

DayQuote::Bytes DayQuote::bytes() const {
  Bytes result;
  store(result.data());
  return result;
}

// Every field is overwritten, so the 58 bytes alone decide the result. The caller must supply at
// least 58 readable bytes.
DayQuote DayQuote::load(const std::uint8_t* in) {
  DayQuote q;
  q.id = loadLE<std::int32_t>(in + 0);
  q.date = loadLE<std::int32_t>(in + 4);
  q.tag = loadLE<std::uint8_t>(in + 8);
  q.open = loadLE<float>(in + 9);
  q.close = loadLE<float>(in + 13);
  q.high = loadLE<float>(in + 17);
  q.low = loadLE<float>(in + 21);
  q.volume = loadLE<float>(in + 25);
  q.amount = loadLE<float>(in + 29);
  q.state = loadLE<std::uint8_t>(in + 33);
  q.TQ = loadLE<float>(in + 34);
  q.DR = loadLE<float>(in + 38);
  q.TotalDR = loadLE<float>(in + 42);
  q.prevClose = loadLE<float>(in + 46);
  q.prevDate = loadLE<std::int32_t>(in + 50);
  q.suspendedDays = loadLE<std::uint16_t>(in + 54);
  q.tradingDays = loadLE<std::uint16_t>(in + 56);
  return q;
}

}  // namespace VKN::Vantix::IO
