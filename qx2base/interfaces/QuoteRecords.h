#pragma once

// The quote cache's records as plug-ins read them through the addresses a
// quote enumerator hands out (IQuoteEnum2.Get_ItemAt and the ex-right lists):
// packed little-endian layouts whose fields lie at odd offsets, so every field
// is read on its own.

#include "qx2base/interfaces/VKNCOMInterface_TLB.h"

#include <cstdint>
#include <cstring>

// A daily record (58 bytes): the quote cache's `DayQuote`.
struct TDayQuoteFields {
  static constexpr int32_t kRecordSize = 58;

  int32_t StockID;
  int32_t Date;  // yyyymmdd
  float Open;
  float Close;
  float High;
  float Low;
  float Volume;
  float Amount;
  uint8_t State;           // day state: 0 normal, 1 suspended, 2 first record, 4 first after a suspension, ...
  float TQ;                // float shares
  float DR;                // the day's ex-right factor
  float TotalDR;           // cumulative ex-right factor
  float LastClose;         // previous close
  int32_t LastDate;        // previous trade date
  uint16_t SuspendedDays;  // consecutive suspended days just before this day
};

namespace qxrecord {
template <class T>
T fieldAt(const void* record, size_t offset) {
  T value;
  std::memcpy(&value, static_cast<const uint8_t*>(record) + offset, sizeof(T));
  return value;
}
}  // namespace qxrecord

inline TDayQuoteFields ReadDayQuote(const QxQuoteRecord* Record) {
  using qxrecord::fieldAt;
  return {fieldAt<int32_t>(Record, 0), fieldAt<int32_t>(Record, 4),  fieldAt<float>(Record, 9),
          fieldAt<float>(Record, 13),  fieldAt<float>(Record, 17),   fieldAt<float>(Record, 21),
          fieldAt<float>(Record, 25),  fieldAt<float>(Record, 29),   fieldAt<uint8_t>(Record, 33),
          fieldAt<float>(Record, 34),  fieldAt<float>(Record, 38),   fieldAt<float>(Record, 42),
          fieldAt<float>(Record, 46),  fieldAt<int32_t>(Record, 50), fieldAt<uint16_t>(Record, 54)};
}

// An ex-right event: the date it applies from and the flag byte that tells a
// bonus-share event ("G", non-zero) from a cash one ("S").
inline int32_t RightInfoDate(const QxQuoteRecord* Record) { return qxrecord::fieldAt<int32_t>(Record, 4); }
inline uint8_t RightInfoFlag(const QxQuoteRecord* Record) { return qxrecord::fieldAt<uint8_t>(Record, 32); }
