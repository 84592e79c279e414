// A financial-report quarter: a year and a quarter 1..4 with a compact code
// (year * 10 + quarter; year * 10 - quarter for a negative year), a step back
// one quarter, conversion from dates and a change notice.
#pragma once

#include <QDate>
#include <cstdint>
#include <functional>

class TQuarter {
 public:
  using TNotifyEvent = std::function<void(TQuarter* Sender)>;

  // Year 0, quarter 1.
  TQuarter() = default;
  // Stored as given, without any test.
  TQuarter(int32_t Year, uint8_t Quarter) : Year_(Year), Quarter_(Quarter) {}
  explicit TQuarter(const QDate& Date);

  int32_t Year() const { return Year_; }
  uint8_t Quarter() const { return Quarter_; }
  int32_t Code() const { return QuarterCode(Year_, Quarter_); }

  // One quarter back; fires OnChange always.
  void Prior();
  // A yyyymmdd date; fires OnChange only when year or quarter change.
  void SetDateInt(int32_t Date);
  // A quarter code; a quarter of 0 or above 4, or the current code, is ignored.
  void SetCode(int32_t Code);
  void SetDate(const QDate& Date);

  static int32_t QuarterCode(int32_t Year, int32_t Quarter);
  // The code of the quarter holding a yyyymmdd date.
  static int32_t QuarterCodeOfDateInt(int32_t Date);

  TNotifyEvent OnChange;

 private:
  // Stores and fires unless both equal the current ones.
  void assign(int32_t Year, int32_t Quarter);
  void changed();

  int32_t Year_ = 0;
  uint8_t Quarter_ = 1;
};
