/*
 * Keeps a report quarter as a year and a quarter, converts dates and codes into it, and calls
 * OnChange whenever assign or Prior changes it.
 */
#include "plugins/prism/un_Quarter.h"

namespace {

int32_t quarterOfMonth(int32_t Month) { return (Month - 1) / 3 + 1; }

}  // namespace

TQuarter::TQuarter(const QDate& Date) : Year_(Date.year()), Quarter_(uint8_t(quarterOfMonth(Date.month()))) {}

int32_t TQuarter::QuarterCode(int32_t Year, int32_t Quarter) {
  // 2023 quarter 2 gives 20232; year −5 quarter 2 gives −52.
  return Year < 0 ? Year * 10 - Quarter : Year * 10 + Quarter;
}

// (month + 2) / 3 maps months 1..12 to quarters 1..4, so 20230815 gives 20233.
int32_t TQuarter::QuarterCodeOfDateInt(int32_t Date) { return QuarterCode(Date / 10000, (Date / 100 % 100 + 2) / 3); }

void TQuarter::Prior() {
  if (Quarter_ == 1) {
    --Year_;
    Quarter_ = 4;
  } else {
    --Quarter_;
  }
  changed();
}

void TQuarter::SetDateInt(int32_t Date) { assign(uint16_t(Date / 10000), quarterOfMonth(Date / 100 % 100)); }

void TQuarter::SetCode(int32_t Code) {
  const uint16_t quarter = uint16_t(Code % 10);
  // Setting the current code again notifies nobody.
  if (quarter == 0 || quarter > 4 || Code == this->Code()) return;
  assign(uint16_t(Code / 10), quarter);
}

void TQuarter::SetDate(const QDate& Date) { assign(Date.year(), quarterOfMonth(Date.month())); }

void TQuarter::assign(int32_t Year, int32_t Quarter) {
  if (Year == Year_ && Quarter == Quarter_) return;
  Year_ = Year;
  Quarter_ = uint8_t(Quarter);
  changed();
}

void TQuarter::changed() {
  if (OnChange) OnChange(this);
}
