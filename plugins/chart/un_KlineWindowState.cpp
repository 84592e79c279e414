/*
 * Builds the shared state of the K-line window and the plain helpers around it: report quarter
 * codes, stock-kind tests, the "Kline" settings, hex storage and merging of drawings, the packed
 * indicator values, and per-day chip figures. A load fills a TKlineStockData apart from the
 * window, and TakeLoad copies only that base part over the window's state, so fields the window
 * adds itself survive every load. Chip figures are computed lazily on request and cached per quote
 * record through their Computed flag. StatusText reads the drawer's date server and the quotes to
 * build the status line.
 */
#include "plugins/chart/un_KlineWindowState.h"

#include "plugins/chart/un_CostDistribution.h"
#include "qx2base/interfaces/QuoteRecords.h"
#include "qxPublic/un_qxPublicTemp.h"

#include <QByteArray>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The cost distribution uses this many bins; index kChipBins - 1 is passed as the last bin below.
constexpr int32_t kChipBins = 200;
// A quarter code is year x 10 + quarter, so every code of 2003 or earlier is at most this value
// and the first one above it is the first quarter of 2004.
constexpr int32_t kFirstUsedQuarter = 20040;

int32_t kindOf(int32_t StockID) { return int32_t(uint32_t(StockID) & 0xF0FF0000u); }

int32_t quarterCodeOf(int32_t Year, int32_t Quarter) { return Year * 10 + Quarter; }

// Quarter 1 wraps to quarter 4 of the year before.
void stepBack(int32_t& Year, int32_t& Quarter) {
  if (--Quarter == 0) {
    Quarter = 4;
    --Year;
  }
}

QString unitText(int32_t Level, double Value) { return QString::fromStdU16String(FormatWithUnits(Level, 0, Value)); }

// Takes one drawing of Drawing's bytes out of From; false when there is none.
bool removeOne(std::vector<TDrawingRecord>& From, const TDrawingRecord& Drawing) {
  // Only the first equal drawing is erased, so duplicates are taken out one at a time.
  const auto at = std::find(From.begin(), From.end(), Drawing);
  if (at == From.end()) return false;
  From.erase(at);
  return true;
}

}  // namespace

TReportQuarters BuildReportQuarters(QDate Today) {
  TReportQuarters quarters{};
  // Months 1-3 map to quarter 1 and months 10-12 to quarter 4.
  int32_t year = Today.year(), quarter = (Today.month() - 1) / 3 + 1;
  stepBack(year, quarter);
  stepBack(year, quarter);
  // Slots fill from the last backwards, so the newest quarter sits in slot 7 and, once the cutoff
  // is passed, the older slots keep code 0.
  for (int32_t slot = kReportQuarterCount - 1; slot >= 0; --slot) {
    const int32_t code = quarterCodeOf(year, quarter);
    if (code <= kFirstUsedQuarter) break;
    quarters[size_t(slot)].QuarterCode = code;
    stepBack(year, quarter);
  }
  return quarters;
}

bool IsChipStock(int32_t StockID) {
  const int32_t kind = kindOf(StockID);
  return kind == 0x10000 || kind == 0x20000 || kind == 0x70000 || kind == 0xA0000;
}

bool HasCostPane(int32_t StockID) { return IsChipStock(StockID) || kindOf(StockID) == 0x90000; }

bool HasReportQuarters(int32_t StockID) { return (StockID & 0x90000) != 0x90000; }

TKlineSettings ReadKlineSettings(IqxUserInfo& Section, int32_t FrameWidth, TKlineSettings Defaults) {
  TKlineSettings out = std::move(Defaults);
  if (Section.KeyExists(QStringLiteral("LastPercent"))) {
    // The ratio is stored in ten-thousandths, so 4000 reads as 0.4.
    const double ratio = Section.ReadInteger(QStringLiteral("LastPercent")) / 10000.0;
    out.IndexPaneRatio = ratio < 0.001 || ratio > 0.9 ? 0.4 : ratio;
  }
  if (Section.KeyExists(QStringLiteral("RightWidth"))) {
    const int32_t width = Section.ReadInteger(QStringLiteral("RightWidth"));
    out.RightWidth = width < 30 || width > FrameWidth / 2 ? 260 : width;
  }
  const int32_t items = int32_t(out.IndexOrder.size());
  if (items >= 2 && Section.KeyExists(QStringLiteral("index.count"))) {
    // At least one name always stays out of the visible count.
    out.VisibleIndexCount = std::clamp(Section.ReadInteger(QStringLiteral("index.count")), 1, items - 1);
    for (int32_t i = 0; i < out.VisibleIndexCount; ++i) {
      const QString name = Section.ReadString(QStringLiteral("index.") + QString::number(i));
      if (name.isEmpty()) continue;
      // Stored name i is swapped into position i; for example, with {A, B, C} and "c" stored at
      // index 0, the order becomes {C, B, A}.
      for (int32_t k = 0; k < items; ++k)
        if (out.IndexOrder[k].compare(name, Qt::CaseInsensitive) == 0) {
          out.IndexOrder.swapItemsAt(i, k);
          break;
        }
    }
  }
  return out;
}

void WriteKlineSettings(IqxUserInfo& Section, const TKlineSettings& Settings) {
  // This is the inverse of the read: 0.4 is written as 4000.
  Section.WriteInteger(QStringLiteral("LastPercent"), int32_t(std::lround(Settings.IndexPaneRatio * 10000)));
  Section.WriteInteger(QStringLiteral("RightWidth"), Settings.RightWidth);
  // Read ignores the index keys when there are fewer than two names, so they are not written in
  // that case.
  if (Settings.IndexOrder.size() < 2) return;
  Section.WriteInteger(QStringLiteral("index.count"), Settings.VisibleIndexCount);
  for (int32_t i = 0; i < Settings.VisibleIndexCount && i < Settings.IndexOrder.size(); ++i)
    Section.WriteString(QStringLiteral("index.") + QString::number(i), Settings.IndexOrder[i]);
}

QString DrawingBytesToHex(const std::vector<uint8_t>& Bytes) {
  // fromRawData does not copy, and the bytes outlive the toHex call.
  return QString::fromLatin1(
      QByteArray::fromRawData(reinterpret_cast<const char*>(Bytes.data()), qsizetype(Bytes.size())).toHex().toUpper());
}

bool DrawingBytesFromHex(const QString& Text, std::vector<uint8_t>& Bytes) {
  // The whole text is checked first because QByteArray::fromHex skips invalid characters instead
  // of failing; on failure Bytes is left untouched.
  if (Text.size() % 2 != 0) return false;
  const bool allHex = std::all_of(Text.begin(), Text.end(), [](QChar c) {
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('A') && c <= QLatin1Char('F')) ||
           (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
  });
  if (!allHex) return false;
  const QByteArray bytes = QByteArray::fromHex(Text.toLatin1());
  Bytes.assign(bytes.begin(), bytes.end());
  return true;
}

// Worked example: with Restored {A, B}, Shown {B, C} and Stored {A, B, D}, A is unmatched and
// leaves Stored, B is matched, and C is appended, giving {B, D, C}.
std::vector<TDrawingRecord> ApplyDrawingChanges(std::vector<TDrawingRecord> Stored,
                                                const std::vector<TDrawingRecord>& Restored,
                                                const std::vector<TDrawingRecord>& Shown, bool StoredWhole) {
  if (!StoredWhole) {  // the restored drawings it lacks may be in its part that did not load
    // The restored drawings missing from what loaded are put back so they count as still stored.
    std::vector<TDrawingRecord> unread = Restored;
    for (const TDrawingRecord& drawing : Stored) removeOne(unread, drawing);
    Stored.insert(Stored.end(), unread.begin(), unread.end());
  }
  // The comparison is order-sensitive, so any difference in order also takes the merge path.
  if (Stored == Restored) return Shown;  // nothing changed elsewhere: the order shown stays
  // Each restored drawing is matched with one shown drawing of the same
  // bytes; the unmatched restored ones were removed, the unmatched shown ones added.
  std::vector<TDrawingRecord> added = Shown;
  for (const TDrawingRecord& drawing : Restored)
    if (!removeOne(added, drawing)) removeOne(Stored, drawing);
  Stored.insert(Stored.end(), added.begin(), added.end());
  return Stored;
}

bool IsWebLinkAllowed(const QUrl& Address) {
  const QString scheme = Address.scheme().toLower();
  return Address.isValid() && !Address.host().isEmpty() &&
         (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

void TPackValues::Reset(size_t Count, size_t RecordSize) {
  // Every record starts absent and zero-filled.
  Size = RecordSize;
  Bytes.assign(Count * Size, 0);
  Present.assign(Count, 0);
}

void TPackValues::Put(int32_t Record, const void* Value, size_t Length) {
  if (Record < 0 || size_t(Record) >= Present.size() || !Value) return;
  // Bytes past Length keep what was there before (zeros after Reset); a null value or an
  // out-of-range record is ignored.
  std::memcpy(Bytes.data() + size_t(Record) * Size, Value, std::min(Length, Size));
  Present[size_t(Record)] = 1;
}

bool TPackValues::Float(int32_t Record, size_t Offset, float& Value) const {
  // The offset check keeps the read inside the record's own bytes.
  if (Record < 0 || size_t(Record) >= Present.size() || !Present[size_t(Record)] || Offset + sizeof(float) > Size)
    return false;
  Value = qxrecord::fieldAt<float>(Bytes.data() + size_t(Record) * Size, Offset);
  return true;
}

TKlineStockData::TKlineStockData() : Turnover(new Tqx2ValueEnumImpl) {
  // Each list starts as an empty implementation, so the lists are never null, even before any
  // load.
  for (auto& list : MacLists) list = qxcom::ComPtr<Iqx2ValueEnum>(new Tqx2ValueEnumImpl);
}

// Quarter codes are fixed at construction and carried into every load by NewLoad.
TKlineWindowState::TKlineWindowState() { Quarters = BuildReportQuarters(QDate::currentDate()); }

TKlineStockData TKlineWindowState::NewLoad(int32_t Stock) const {
  TKlineStockData load;
  load.StockID = Stock;
  for (size_t k = 0; k < Quarters.size(); ++k) load.Quarters[k].QuarterCode = Quarters[k].QuarterCode;
  return load;
}

void TKlineWindowState::ForgetStockData() {
  TKlineStockData empty = NewLoad(StockID);
  // The new load carries the current quotes, index quotes and forecasts; the MAC lists, pack
  // values and day figures are reset.
  empty.Quotes = Quotes;
  empty.IndexQuotes = IndexQuotes;
  empty.Forecasts = Forecasts;
  TakeLoad(std::move(empty));
}

// This assigns only the TKlineStockData base, so StockCode, Drawer, SelectedQuarter and the other
// window fields stay as they are.
void TKlineWindowState::TakeLoad(TKlineStockData&& Load) { static_cast<TKlineStockData&>(*this) = std::move(Load); }

const TDayChipFigures* TKlineWindowState::GetDayFigures(int32_t Pos) const {
  if (Pos < 0 || size_t(Pos) >= DayFigures.size() || !DayFigures[size_t(Pos)].Computed) return nullptr;
  return &DayFigures[size_t(Pos)];
}

void TKlineWindowState::EnsureChipFigures(int32_t First, int32_t Last) {
  if (!IsChipStock(StockID) || !Quotes) return;
  First = std::max(First, 0);
  // The range is clamped to the entries that exist; an empty range does nothing.
  Last = std::min(Last, int32_t(DayFigures.size()) - 1);
  std::vector<TCostDistBin> bins(kChipBins);
  auto distribution = [&](int32_t start) {
    const qxcom::ComPtr<TDefaultQuoteCDCallBack> source(new TDefaultQuoteCDCallBack(Quotes.get(), start));
    // A negative result from CalcCostDistribution means failure; bins is reused by every call, so
    // it holds the last distribution computed.
    return CalcCostDistribution(*source, bins, kChipBins - 1) >= 0;
  };
  auto ratio = [&](double price) { return float(ProfitRatioAtPrice(bins, kChipBins - 1, nullptr, price)); };
  for (int32_t p = First; p <= Last; ++p) {
    TDayChipFigures& day = DayFigures[size_t(p)];
    const TDayQuoteFields q = ReadDayQuote(Quotes->Get_ItemAt(p));
    if (day.Computed || !IsTradeDay(q.State)) continue;
    // The flag is set before the float-share check, so a day without float shares is not tried
    // again.
    day.Computed = true;
    // A day without float shares has no turnover and no chips to weigh.
    if (!(q.TQ > 0)) continue;
    day.Turnover = q.Volume / q.TQ * 100;
    if (distribution(p)) {
      // Close is multiplied by the cumulative factor to put it on the bins' price scale.
      const double close = double(q.Close) * q.TotalDR;
      day.ProfitRatio = ratio(close);
      // The band runs from about 0.931 to 1.074 times the close (1.1 to the power -0.75 and 0.75).
      day.NearChips = ratio(close * std::pow(1.1, 0.75)) - ratio(close * std::pow(1.1, -0.75));
      const double lo = bins.front().Price, hi = bins.back().Price;
      auto share = [&](double f) { return ratio(lo + (hi - lo) * f); };
      // Concentration is 1 when over 60% of the chips lie in the lowest 30% of the bin price
      // range, 2 for the middle 35%-65%, 3 for the top 70%-100%, and stays 0 otherwise.
      if (share(0.3) > 60)
        day.Concentration = 1;
      else if (share(0.65) - share(0.35) > 60)
        day.Concentration = 2;
      else if (share(1.0) - share(0.7) > 60)
        day.Concentration = 3;
    }
    // The previous day's distribution replaces bins, so today's prices are weighed against
    // yesterday's chips.
    if (p > 0 && distribution(p - 1)) {
      day.PrevRatioHigh = ratio(double(q.High) * q.TotalDR);
      day.PrevRatioOpen = ratio(double(q.Open) * q.TotalDR);
      day.PrevRatioClose = ratio(double(q.Close) * q.TotalDR);
      day.PrevRatioLow = ratio(double(q.Low) * q.TotalDR);
    }
  }
}

float TKlineWindowState::ShownPrice(int32_t QuoteIndex, double CumulativePrice) const {
  // Dividing by the cumulative factor gives the raw price back, and the drawer then applies its
  // own adjustment; a missing factor or drawer returns the value unchanged.
  const float factor = ReadDayQuote(Quotes->Get_ItemAt(QuoteIndex)).TotalDR;
  if (!(factor > 0) || !Drawer) return float(CumulativePrice);
  return Drawer->AdjustedPrice(float(CumulativePrice / factor), QuoteIndex);
}

QString TKlineWindowState::StatusText() const {
  QString text;
  Iqx2DateServer* server = Drawer ? Drawer->Get_DateServer() : nullptr;
  VARIANT_BOOL empty = VARIANT_TRUE;
  if (server) server->Get_IsEmpty(&empty);
  int32_t current = -1;
  if (empty == VARIANT_FALSE) {
    int32_t date = 0;
    server->Get_CurrentIndex(&current);
    server->Get_CurrentDate(&date);
    // The year, month and day come from the integer's decimal digits, with zero padding.
    text += QStringLiteral(" %1-%2-%3")
                .arg(date / 10000, 4, 10, QChar('0'))
                .arg(date / 100 % 100, 2, 10, QChar('0'))
                .arg(date % 100, 2, 10, QChar('0'));
  }
  if (StockID != 0) text += QLatin1Char(' ') + StockCode + QLatin1Char(' ') + StockName;
  // When there is no current date or no quotes, only the date and name are shown.
  const int32_t q = (empty != VARIANT_FALSE) || !Quotes ? -1 : Drawer->GetQuoteIndex(current);
  if (q < 0) return text;
  const TDayQuoteFields day = ReadDayQuote(Quotes->Get_ItemAt(q));
  auto price = [&](float raw) { return unitText(0, Drawer->AdjustedPrice(raw, q)); };
  text += QStringLiteral(" 开: ") + price(day.Open) + QStringLiteral(" 高: ") + price(day.High) +
          QStringLiteral(" 低: ") + price(day.Low) + QStringLiteral(" 收: ") + price(day.Close);
  if (q > 0) {
    const float previous = ReadDayQuote(Quotes->Get_ItemAt(q - 1)).Close;
    // The change is measured against the previous record's close and is skipped when that close is
    // not positive.
    if (previous > 0) text += QStringLiteral(" 涨幅: ") + unitText(0, (day.Close / previous - 1) * 100) + '%';
  }
  text += QStringLiteral(" 量: ") + unitText(1, day.Volume);
  if (HasCostPane(StockID))
    text += QStringLiteral(" 率: ") + unitText(0, day.TQ > 0 ? day.Volume / day.TQ * 100 : 0) + '%';
  text += QStringLiteral(" 额: ") + unitText(1, day.Amount) + QStringLiteral(" 流通盘: ") + unitText(1, day.TQ);
  return text;
}
