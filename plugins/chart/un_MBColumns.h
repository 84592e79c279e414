// The columns of the market browser: the information band (序号, 代码, 名称)
// and the data band, with captions per caption mode, default widths and
// visibility, and the value of each data column computed from an item.
#pragma once

#include "plugins/chart/un_MBUtils.h"

#include <QString>
#include <optional>
#include <span>

namespace mb {

enum class TMBColumn {
  // information band
  No,
  Code,
  Name,
  // data band, in the form's order
  Close,
  Markup,
  MF,
  MFChanged,
  BPR,
  SST,
  MAR,
  Cas,
  WIR,
  Quarter,
  PB,
  ROE,
  High,
  Open,
  Low,
  Volume,
  Amount,
  Exchange,
  TotalCapital,
  MarketPrice,
  DR,
  Markup3,
  Markup5,
  Markup20,
  TotalDR,
  MAC0,
  MAC8,
  MAC21,
  MAC60,
  PR0,
  PR8,
  PR21,
  PR60,
  GainPercent,
  gkl,
  gkCloseChanged,
  ASR,
  HLZH,
  LastDate,
  gkClose,
  gkHigh,
  gkLow,
  gkOpen,
  ROEChange,
  BIAS60,
  BIAS8,
  BIAS21,
  PE,
  Count
};
inline constexpr int kMBColumnCount = static_cast<int>(TMBColumn::Count);
inline constexpr int kMBInfoColumnCount = 3;

// How a column's cells read and sort: text sorts ascending first, the others
// descending first; 序号 never sorts.
enum class TMBColumnKind { Position, Text, Number, Date, Whole };

// 0 only Chinese names, 1 only English names, 2 both.
enum class TMBCaptionMode { Chinese = 0, English = 1, Both = 2 };

struct TMBColumnInfo {
  TMBColumn Column;
  const char16_t* FormCaption;  // the caption of columns that keep theirs in every mode
  const char16_t* English;      // the English name of a caption-mode column, else null
  TMBColumnKind Kind;
  int DefaultWidth;  // pixels
  bool HiddenAtStart;
};

std::span<const TMBColumnInfo> MBColumns();
const TMBColumnInfo& MBColumnInfo(TMBColumn column);
QString MBColumnCaption(TMBColumn column, TMBCaptionMode mode);

// Rise columns (涨幅 and the three multi-day rises) draw red / green.
bool IsMBRiseColumn(TMBColumn column);
// Columns that take "* " before figures of an older finance report.
bool IsMBFinanceColumn(TMBColumn column);

// A data column in the column query: the text the query shows, the name
// (matched with its pinyin initials) and the English key (null for none).
struct TMBQueryItem {
  TMBColumn Column;
  const char16_t* Text;
  const char16_t* Name;
  const char16_t* Key;
};
// In the order of the query's result list.
std::span<const TMBQueryItem> MBQueryItems();

// The value of a data column for an item; empty when a record it needs is
// absent or a divisor is zero.
std::optional<double> MBColumnValue(const TMBDataItem& item, TMBColumn column);

// The text of a data cell: units 万/亿 for numbers, "* " before figures of
// an older finance report, a date as yyyy-mm-dd, an empty value as "".
QString MBColumnText(const TMBDataItem& item, TMBColumn column);

}  // namespace mb
