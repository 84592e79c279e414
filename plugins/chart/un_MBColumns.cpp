/*
 * Maps each grid column of the market browser to a static description and computes its cell value
 * and text from a data item. kColumns holds one entry per TMBColumn and is indexed by the enum
 * value. kQueryItems lists columns for the column query in its own order. MBColumnValue sends a
 * column through anyValue to one helper per record (day quote, magic, finance, cost distribution,
 * common), and each helper returns empty when its record or a divisor is missing. MBColumnText
 * then formats that value according to the column's kind.
 */
#include "plugins/chart/un_MBColumns.h"

#include "qx2base/routines/un_qxPublic.h"

#include <QDate>
#include <array>
#include <cmath>

namespace mb {

namespace {

using C = TMBColumn;
using K = TMBColumnKind;
constexpr int kGridWidth = 64;  // the width of a column the form gives none

// In the order of TMBColumn.
constexpr std::array<TMBColumnInfo, kMBColumnCount> kColumns = {{
    {C::No, u"序号", nullptr, K::Position, 46, false},
    {C::Code, u"代码", nullptr, K::Text, 49, false},
    {C::Name, u"名称", nullptr, K::Text, 60, false},
    {C::Close, u"收盘", nullptr, K::Number, 65, false},
    {C::Markup, u"涨幅", nullptr, K::Number, 63, false},
    {C::MF, u"资金流量", u"VKN_MF", K::Number, 70, false},
    {C::MFChanged, u"资金流量变化", nullptr, K::Number, 68, false},
    {C::BPR, u"基础位移", u"VKN_BPR", K::Number, 68, false},
    {C::SST, u"状态保持", u"VKN_SST", K::Number, 66, false},
    {C::MAR, u"日均收益", u"VKN_MAR", K::Number, 88, false},
    {C::Cas, u"资金存量", u"VKN_CAS", K::Number, 80, false},
    {C::WIR, u"财富增加率", u"VKN_WIR", K::Number, kGridWidth, false},
    {C::Quarter, u"财务季度", nullptr, K::Whole, 80, false},
    {C::PB, u"市净率", u"PB", K::Number, kGridWidth, false},
    {C::ROE, u"净资产收益率", u"ROE", K::Number, kGridWidth, false},
    {C::High, u"最高", nullptr, K::Number, 80, false},
    {C::Open, u"开盘", nullptr, K::Number, 80, false},
    {C::Low, u"最低", nullptr, K::Number, 80, false},
    {C::Volume, u"成交量[万股]", nullptr, K::Number, 80, false},
    {C::Amount, u"成交额[万元]", nullptr, K::Number, 80, false},
    {C::Exchange, u"换手率", nullptr, K::Number, 80, false},
    {C::TotalCapital, u"流通盘", nullptr, K::Number, 80, false},
    {C::MarketPrice, u"流通市值", nullptr, K::Number, 80, false},
    {C::DR, u"除权系数", nullptr, K::Number, 80, true},
    {C::Markup3, u"三日涨幅", nullptr, K::Number, kGridWidth, false},
    {C::Markup5, u"五日涨幅", nullptr, K::Number, kGridWidth, false},
    {C::Markup20, u"廿日涨幅", nullptr, K::Number, kGridWidth, false},
    {C::TotalDR, u"总除权", nullptr, K::Number, kGridWidth, true},
    {C::MAC0, u"成本均线(0)", u"VKN_MAC(0)", K::Number, 85, false},
    {C::MAC8, u"成本均线(8)", u"VKN_MAC(8)", K::Number, 90, false},
    {C::MAC21, u"成本均线(21)", u"VKN_MAC(21)", K::Number, 81, false},
    {C::MAC60, u"成本均线(60)", u"VKN_MAC(60)", K::Number, 92, false},
    {C::PR0, u"浮动盈利(0)", u"VKN_PR(0)", K::Number, 120, false},
    {C::PR8, u"浮动盈利(8)", u"VKN_PR(8)", K::Number, 120, false},
    {C::PR21, u"浮动盈利(21)", u"VKN_PR(21)", K::Number, 120, false},
    {C::PR60, u"浮动盈利(60)", u"VKN_PR(60)", K::Number, 120, false},
    {C::GainPercent, u"获利盘", nullptr, K::Number, kGridWidth, false},
    {C::gkl, u"博弈K线线长", nullptr, K::Number, kGridWidth, false},
    {C::gkCloseChanged, u"博弈K线收盘差", nullptr, K::Number, kGridWidth, false},
    {C::ASR, u"近邻筹码", nullptr, K::Number, kGridWidth, false},
    {C::HLZH, u"获利纵横", nullptr, K::Number, kGridWidth, false},
    {C::LastDate, u"上交易日", nullptr, K::Date, kGridWidth, true},
    {C::gkClose, u"博弈K线收", nullptr, K::Number, 54, false},
    {C::gkHigh, u"博弈K线高", nullptr, K::Number, kGridWidth, true},
    {C::gkLow, u"博弈K线低", nullptr, K::Number, kGridWidth, true},
    {C::gkOpen, u"博弈K线开", nullptr, K::Number, kGridWidth, true},
    {C::ROEChange, u"ROE同比上涨率", nullptr, K::Number, kGridWidth, false},
    {C::BIAS60, u"成本乖离(60_∞)", u"VKN_BIAS(60_∞)", K::Number, kGridWidth, false},
    {C::BIAS8, u"成本乖离(8_21)", u"VKN_BIAS(8_21)", K::Number, kGridWidth, false},
    {C::BIAS21, u"成本乖离(21_60)", u"VKN_BIAS(21_60)", K::Number, kGridWidth, false},
    {C::PE, u"市盈率", u"PE", K::Number, kGridWidth, false},
}};

// This table is not indexed by TMBColumn, so its order is free and only the columns listed here
// appear in the query; 序号, 代码 and 名称 are not among them.
constexpr TMBQueryItem kQueryItems[] = {
    {C::Close, u"收盘价[close]", u"收盘价", u"close"},
    {C::High, u"最高价[high]", u"最高价", u"high"},
    {C::Low, u"最低价[low]", u"最低价", u"low"},
    {C::Open, u"开盘价[open]", u"开盘价", u"open"},
    {C::Volume, u"成交量[Vol]", u"成交量", u"Vol"},
    {C::Amount, u"成交额[DVol]", u"成交额", u"DVol"},
    {C::DR, u"除权系数[DR]", u"除权系数", u"DR"},
    {C::TotalDR, u"总除权系数[Total DR]", u"总除权系数", u"Total DR"},
    {C::Markup, u"涨幅[rise]", u"涨幅", u"rise"},
    {C::Exchange, u"换手率[exchange]", u"换手率", u"exchange"},
    {C::TotalCapital, u"流通盘", u"流通盘", nullptr},
    {C::MarketPrice, u"流通市值", u"流通市值", nullptr},
    {C::Markup3, u"三日涨幅[rise(3)]", u"三日涨幅", u"rise(3)"},
    {C::Markup5, u"五日涨幅[rise(5)]", u"五日涨幅", u"rise(5)"},
    {C::Markup20, u"廿日涨幅[rise(20)]", u"廿日涨幅", u"rise(20)"},
    {C::Cas, u"资金存量[VKN_CAS]", u"资金存量", u"VKN_CAS"},
    {C::MF, u"资金流量[VKN_MF]", u"资金流量", u"VKN_MF"},
    {C::MFChanged, u"资金流量变化", u"资金流量变化", nullptr},
    {C::BPR, u"基础位移[VKN_BPR]", u"基础位移", u"VKN_BPR"},
    {C::MAR, u"日均收益[VKN_MAR]", u"日均收益", u"VKN_MAR"},
    {C::SST, u"状态保持时间[VKN_SST]", u"状态保持时间", u"VKN_SST"},
    {C::MAC0, u"成本均线[VKN_MAC](0)", u"成本均线(0)", u"VKN_MAC(0)"},
    {C::MAC8, u"成本均线[VKN_MAC](8)", u"成本均线(8)", u"VKN_MAC(8)"},
    {C::MAC21, u"成本均线[VKN_MAC](21)", u"成本均线(21)", u"VKN_MAC(21)"},
    {C::MAC60, u"成本均线[VKN_MAC](60)", u"成本均线(60)", u"VKN_MAC(60)"},
    {C::PR0, u"浮动盈利[VKN_PR](0)", u"浮动盈利(0)", u"VKN_PR(0)"},
    {C::PR8, u"浮动盈利[VKN_PR](8)", u"浮动盈利(8)", u"VKN_PR(8)"},
    {C::PR21, u"浮动盈利[VKN_PR](21)", u"浮动盈利(21)", u"VKN_PR(21)"},
    {C::PR60, u"浮动盈利[VKN_PR](60)", u"浮动盈利(60)", u"VKN_PR(60)"},
    {C::ROE, u"净资产收益率[ROE]", u"净资产收益率", u"ROE"},
    {C::PB, u"市净率[PB]", u"市净率", u"PB"},
    {C::WIR, u"财富增加值[VKN_WIR]", u"财富增加值", u"VKN_WIR"},
    {C::Quarter, u"财务季度", u"财务季度", nullptr},
    {C::GainPercent, u"获利盘", u"获利盘", nullptr},
    {C::gkl, u"博弈K线长[gkl]", u"博弈K线长", u"gkl"},
    {C::gkClose, u"博弈K线收[gkclose]", u"博弈K线收", u"gkclose"},
    {C::gkHigh, u"博弈K线高[gkhigh]", u"博弈K线高", u"gkhigh"},
    {C::gkLow, u"博弈K线低[gklow]", u"博弈K线低", u"gklow"},
    {C::gkOpen, u"博弈K线开[gkopen]", u"博弈K线开", u"gkopen"},
    {C::gkCloseChanged, u"博弈K线收盘差[gkcloseRise]", u"博弈K线收盘差", u"gkcloseRise"},
    {C::ROEChange, u"ROE同比上涨率", u"ROE同比上涨率", u"ROERise"},
    {C::ASR, u"近邻筹码[ASR]", u"近邻筹码", u"ASR"},
    {C::HLZH, u"获利纵横", u"获利纵横", nullptr},
    {C::LastDate, u"上交易日", u"上交易日", u"lastDate"},
    {C::BIAS60, u"成本乖离[VKN_BIAS](60_∞)", u"成本乖离(60_∞)", u"VKN_BIAS(60_∞)"},
    {C::BIAS8, u"成本乖离[VKN_BIAS](8_21)", u"成本乖离(8_21)", u"VKN_BIAS(8_21)"},
    {C::BIAS21, u"成本乖离[VKN_BIAS](21_60)", u"成本乖离(21_60)", u"VKN_BIAS(21_60)"},
    {C::PE, u"市盈率[PE]", u"市盈率", u"PE"},
};

using Value = std::optional<double>;

// a ÷ b, empty for a zero divisor or a result that is not finite.
Value ratio(double a, double b) {
  // The zero divisor is checked before dividing, so x ÷ 0 never yields an infinity; isfinite then
  // drops overflows and NaNs that come from non-finite inputs, e.g. ratio(1e308, 1e-10) overflows
  // and reads empty.
  if (b == 0) return std::nullopt;
  const double r = a / b;
  return std::isfinite(r) ? Value(r) : std::nullopt;
}

// (now − base) ÷ base × 100, empty when base is zero: now 11 and base 10 give 1 ÷ 10 × 100 = 10.
Value percentChange(double now, double base) {
  const Value r = ratio(now - base, base);
  return r ? Value(*r * 100) : std::nullopt;
}

// ln(close × TotalDR ÷ MAC) ÷ ln(1.1); empty for a cost that is not positive.
Value floatingProfit(const TMBDayQuote& q, double mac) {
  // Counts how many 10% steps the adjusted close lies above the cost: close 12.1 × TotalDR 1
  // against mac 10 gives ratio 1.21, and ln 1.21 ÷ ln 1.1 = 2, while a ratio of 0.9091 gives about
  // −1. The ratio must be positive because the log of zero or a negative number is not finite.
  const Value r = ratio(double(q.Close) * q.TotalDR, mac);
  if (!r || *r <= 0) return std::nullopt;
  return std::log(*r) / std::log(1.1);
}

Value dayQuoteValue(const TMBDayQuote& q, TMBColumn column) {
  // Exchange, TotalCapital and MarketPrice need a positive float share count; a zero count would
  // divide by zero in Exchange, and a non-positive count reads empty in all three.
  const bool shares = q.FloatShares > 0;
  switch (column) {
    case C::Close:
      return q.Close;
    case C::Markup:
      // When State is 2 the quote gives no rise and no previous date. Otherwise the rise is
      // percentChange of Close over PrevClose, e.g. close 9.5 against a previous 10 gives −5.
      return q.State == 2 ? std::nullopt : percentChange(q.Close, q.PrevClose);
    case C::High:
      return q.High;
    case C::Open:
      return q.Open;
    case C::Low:
      return q.Low;
    case C::Volume:
      return q.Volume;
    case C::Amount:
      return q.Amount;
    case C::Exchange:
      // Volume as a percentage of the float shares: volume 500 on 10000 shares gives 5.
      return shares ? Value(double(q.Volume) / q.FloatShares * 100) : std::nullopt;
    case C::TotalCapital:
      return shares ? Value(double(q.FloatShares) * 10000) : std::nullopt;
    case C::MarketPrice:
      // Both scale FloatShares by 10000, so MarketPrice equals Close times the TotalCapital value.
      return shares ? Value(double(q.Close) * q.FloatShares * 10000) : std::nullopt;
    case C::DR:
      return q.DR;
    case C::TotalDR:
      return q.TotalDR;
    case C::LastDate:
      return q.State == 2 ? std::nullopt : Value(q.PrevDate);
    // Columns with no day-quote field read empty, including 序号, 代码 and 名称, which reach here
    // through anyValue's default.
    default:
      return std::nullopt;
  }
}

Value magicValue(const TMBDataItem& item, const TMBMagic& m, TMBColumn column) {
  // The quote is looked up once for all cases. Without it the MAC and PR columns read empty, while
  // BPR, SST, MAR and the BIAS columns, which use only the magic record, still have values.
  const auto quote = item.DayQuote();
  // MAC columns are shown divided by the quote's TotalDR, e.g. MAC 20 with TotalDR 2 reads 10; a
  // TotalDR of zero reads empty.
  const auto perDR = [&](float mac) { return quote ? ratio(mac, quote->TotalDR) : std::nullopt; };
  const auto profit = [&](float mac) { return quote ? floatingProfit(*quote, mac) : std::nullopt; };
  switch (column) {
    case C::BPR:
      return m.BPR;
    case C::SST:
      return m.SST;
    case C::MAR:
      // Multiplied by 100: a MAR of 0.012 reads 1.2.
      return double(m.MAR) * 100;
    case C::MAC0:
      return perDR(m.MAC0);
    case C::MAC8:
      return perDR(m.MAC8);
    case C::MAC21:
      return perDR(m.MAC21);
    case C::MAC60:
      return perDR(m.MAC60);
    case C::PR0:
      return profit(m.MAC0);
    case C::PR8:
      return profit(m.MAC8);
    case C::PR21:
      return profit(m.MAC21);
    case C::PR60:
      return profit(m.MAC60);
    // BIAS columns compare the raw MAC values, not the TotalDR-divided ones shown in the MAC
    // columns; a common divisor would cancel in the ratio anyway. BIAS60 is MAC60 against MAC0:
    // MAC60 9 and MAC0 10 give −10.
    case C::BIAS60:
      return percentChange(m.MAC60, m.MAC0);
    case C::BIAS8:
      return percentChange(m.MAC8, m.MAC21);
    case C::BIAS21:
      return percentChange(m.MAC21, m.MAC60);
    default:
      return std::nullopt;
  }
}

Value financeValue(const TMBDataItem& item, const TMBFinance& f, TMBColumn column) {
  switch (column) {
    case C::WIR:
      return f.WIR;
    case C::Quarter:
      return f.Quarter;
    case C::PB:
      return f.PB;
    case C::ROE:
      return f.ROE;
    case C::PE:
      return f.PE;
    case C::ROEChange: {
      // Needs the year-earlier finance record; without it, or with a previous ROE of zero, the
      // change reads empty.
      const auto before = item.PrevYearFinance();
      if (!before) return std::nullopt;
      // Dividing by |previous ROE| keeps the sign of the change even when the earlier ROE was
      // negative: going from −10 to −5 gives +5 ÷ 10 × 100 = 50, where a signed divisor would give
      // −50.
      const Value r = ratio(double(f.ROE) - before->ROE, std::fabs(double(before->ROE)));
      return r ? Value(*r * 100) : std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

Value costValue(const TMBDataItem& item, const TMBCostDist& c, TMBColumn column) {
  switch (column) {
    case C::GainPercent:
      return c.Profit;
    case C::gkl:
      // Close minus open, so gkl is negative when the close lies below the open.
      return double(c.Close) - c.Open;
    case C::gkCloseChanged: {
      // The change is Close minus the previous cost-distribution record's Close, and it reads
      // empty without that record.
      const auto before = item.PrevCostDist();
      return before ? Value(double(c.Close) - before->Close) : std::nullopt;
    }
    case C::ASR:
      return c.ASR;
    case C::HLZH:
      // Profit minus ASR, e.g. 60 − 25 = 35.
      return double(c.Profit) - c.ASR;
    case C::gkClose:
      return c.Close;
    case C::gkHigh:
      return c.High;
    case C::gkLow:
      return c.Low;
    case C::gkOpen:
      return c.Open;
    default:
      return std::nullopt;
  }
}

Value commonValue(const TMBDataItem& item, const TMBCommon& c, TMBColumn column) {
  switch (column) {
    case C::MF:
      // MoneyFlow and CapitalStock are scaled by 10000. MFChanged scales its difference from
      // PrevCommon's MoneyFlow the same way, e.g. 3.5 after 2 gives 15000.
      return double(c.MoneyFlow) * 10000;
    case C::Cas:
      return double(c.CapitalStock) * 10000;
    case C::MFChanged: {
      const auto before = item.PrevCommon();
      return before ? Value((double(c.MoneyFlow) - before->MoneyFlow) * 10000) : std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

Value anyValue(const TMBDataItem& item, TMBColumn column) {
  // Dispatches on the record a column needs and returns empty when that record is missing, so each
  // helper can dereference its record directly. The three multi-day rises come from item.Rise with
  // indexes 0, 1 and 2 and need no record.
  switch (column) {
    case C::Markup3:
      return item.Rise(0);
    case C::Markup5:
      return item.Rise(1);
    case C::Markup20:
      return item.Rise(2);
    case C::MF:
    case C::Cas:
    case C::MFChanged:
      if (auto c = item.Common()) return commonValue(item, *c, column);
      return std::nullopt;
    case C::BPR:
    case C::SST:
    case C::MAR:
    case C::MAC0:
    case C::MAC8:
    case C::MAC21:
    case C::MAC60:
    case C::PR0:
    case C::PR8:
    case C::PR21:
    case C::PR60:
    case C::BIAS60:
    case C::BIAS8:
    case C::BIAS21:
      if (auto m = item.Magic()) return magicValue(item, *m, column);
      return std::nullopt;
    case C::WIR:
    case C::Quarter:
    case C::PB:
    case C::ROE:
    case C::PE:
    case C::ROEChange:
      if (auto f = item.Finance()) return financeValue(item, *f, column);
      return std::nullopt;
    case C::GainPercent:
    case C::gkl:
    case C::gkCloseChanged:
    case C::ASR:
    case C::HLZH:
    case C::gkClose:
    case C::gkHigh:
    case C::gkLow:
    case C::gkOpen:
      if (auto c = item.CostDist()) return costValue(item, *c, column);
      return std::nullopt;
    default:
      // Every remaining column, the information band included, goes to the day quote, and
      // dayQuoteValue returns empty for columns that have no field there.
      if (auto q = item.DayQuote()) return dayQuoteValue(*q, column);
      return std::nullopt;
  }
}

}  // namespace

// The whole table in TMBColumn order, the three information band columns included.
std::span<const TMBColumnInfo> MBColumns() { return kColumns; }

// Indexes kColumns by the enum value, which is correct only while the table keeps TMBColumn's
// order. The column must be below Count, because Count is one past the last entry.
const TMBColumnInfo& MBColumnInfo(TMBColumn column) { return kColumns[static_cast<std::size_t>(column)]; }

// Columns without an English name keep FormCaption in every mode. In Both mode the Chinese part is
// cut at its first '(': 成本均线(8) with VKN_MAC(8) becomes "成本均线 VKN_MAC(8)", and 资金流量 with VKN_MF
// becomes "资金流量 VKN_MF".
QString MBColumnCaption(TMBColumn column, TMBCaptionMode mode) {
  const TMBColumnInfo& info = MBColumnInfo(column);
  const QString chinese = QString::fromUtf16(info.FormCaption);
  if (!info.English || mode == TMBCaptionMode::Chinese) return chinese;
  const QString english = QString::fromUtf16(info.English);
  if (mode == TMBCaptionMode::English) return english;
  // Both: the Chinese name without its parameter, then the English name.
  const qsizetype open = chinese.indexOf(u'(');
  return (open < 0 ? chinese : chinese.left(open)) + u' ' + english;
}

bool IsMBRiseColumn(TMBColumn column) {
  return column == C::Markup || column == C::Markup3 || column == C::Markup5 || column == C::Markup20;
}

// 财务季度 also comes from the finance record but is not listed here, so it never takes the "* "
// prefix.
bool IsMBFinanceColumn(TMBColumn column) {
  return column == C::PB || column == C::ROE || column == C::ROEChange || column == C::WIR || column == C::PE;
}

std::optional<double> MBColumnValue(const TMBDataItem& item, TMBColumn column) {
  // Non-finite values are dropped here too, because raw record fields that the helpers return
  // unchanged never pass through ratio's check.
  const Value value = anyValue(item, column);
  return value && std::isfinite(*value) ? value : std::nullopt;
}

QString MBColumnText(const TMBDataItem& item, TMBColumn column) {
  const Value value = MBColumnValue(item, column);
  if (!value) return {};
  // Date values hold yyyymmdd as a number, split by /10000, /100 % 100 and % 100 into year, month
  // and day; Whole values are truncated toward zero before printing.
  switch (MBColumnInfo(column).Kind) {
    case K::Date: {
      const int date = static_cast<int>(*value);
      return QDate(date / 10000, date / 100 % 100, date % 100).toString(u"yyyy-MM-dd");
    }
    case K::Whole:
      return QString::number(static_cast<qint64>(*value));
    default:
      break;
  }
  QString text = QString::fromStdU16String(FloatToString(*value, 0));
  // Finance columns get "* " in front only when the item's finance record exists and has State 1.
  if (IsMBFinanceColumn(column)) {
    const auto figures = item.Finance();
    if (figures && figures->State == 1) text.prepend(u"* ");
  }
  return text;
}

// In the order of kQueryItems, not of TMBColumn.
std::span<const TMBQueryItem> MBQueryItems() { return kQueryItems; }

}  // namespace mb
