#pragma once

// The data of the K-line window that its panes and painters share: the stock
// and its quotes, its COMMON and MAGIC values, the moving-average-cost lists,
// the report quarters, the chip figures per day, and the window settings read
// from the user's section "Kline". The widget (frm_KLine) owns one of these;
// the painters read it; a load fills a TKlineStockData of its own that the
// window takes over.

#include "plugins/chart/un_KlineDrawer2.h"
#include "qx2base/interfaces/IndicatorPackRecords.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Chip figures of one quote record (percentages 0 .. 100).
struct TDayChipFigures {
  bool Computed = false;
  float ProfitRatio = 0;
  float PrevRatioHigh = 0;
  float PrevRatioOpen = 0;
  float PrevRatioLow = 0;
  float PrevRatioClose = 0;
  float Turnover = 0;
  float NearChips = 0;
  float Concentration = 0;
};

struct TReportQuarterSlot {
  int32_t QuarterCode = 0;  // year x 10 + quarter; 0 for an unused slot
  bool HasData = false;
  float WIR = 0;
  float ROE = 0;
};

inline constexpr int32_t kReportQuarterCount = 8;
using TReportQuarters = std::array<TReportQuarterSlot, kReportQuarterCount>;

// Eight report quarters ending two quarters before Today's; quarters before
// 2004 stay unused (code 0).
TReportQuarters BuildReportQuarters(QDate Today);

// Stock kinds by the id's kind byte.
bool IsChipStock(int32_t StockID);        // shares: 0x01, 0x02, 0x07, 0x0A
bool HasCostPane(int32_t StockID);        // shares and indexes (0x09)
bool HasReportQuarters(int32_t StockID);  // not both 0x10000 and 0x80000 set

// The settings of the section "Kline" as the window applies them.
struct TKlineSettings {
  double IndexPaneRatio = 0.4;
  int32_t RightWidth = 263;
  int32_t VisibleIndexCount = 2;
  QStringList IndexOrder;  // the indicator names in shown order
};

struct IqxUserInfo;
// Reads the section over Defaults: out-of-range values take the fallbacks
// 0.4 and 260, the pane count is limited to 1 .. names - 1, and the stored
// names are moved to the front in their order (case-insensitive match).
TKlineSettings ReadKlineSettings(IqxUserInfo& Section, int32_t FrameWidth, TKlineSettings Defaults);
void WriteKlineSettings(IqxUserInfo& Section, const TKlineSettings& Settings);

// The user's drawings of a stock as stored in the settings: upper-case
// hexadecimal text, two characters a byte. Reading refuses text of odd length
// or with other characters (the settings file is the user's to edit).
QString DrawingBytesToHex(const std::vector<uint8_t>& Bytes);
bool DrawingBytesFromHex(const QString& Text, std::vector<uint8_t>& Bytes);

// One drawing as the stream of a stock's drawings holds it: its creator's
// identifier and its data. Two drawings are the same when these bytes are.
using TDrawingRecord = std::vector<uint8_t>;
// What is stored for a stock once a window's own changes are applied to it:
// the drawings the window restored and no longer shows leave Stored (one of
// equal ones each, none when another window removed them already), and the
// drawings it shows and did not restore are appended in their order. So the
// changes another window stored meanwhile stay. When nothing else changed
// the stored drawings, Shown is stored as it is (a moved line keeps its place).
// Stored is what loaded of the stored text; when that text did not load whole
// (StoredWhole false), a restored drawing Stored lacks may be in the part that
// did not load, and stays unless this window removed it.
std::vector<TDrawingRecord> ApplyDrawingChanges(std::vector<TDrawingRecord> Stored,
                                                const std::vector<TDrawingRecord>& Restored,
                                                const std::vector<TDrawingRecord>& Shown, bool StoredWhole);

class QUrl;
// Only http and https pages are opened from the window's link.
bool IsWebLinkAllowed(const QUrl& Address);

class TForecastSeries;

// One indicator pack's values of the stock, a record of Size bytes per quote
// record, with whether the record has one.
class TPackValues {
 public:
  // Count records without values, each Size bytes.
  void Reset(size_t Count, size_t Size);
  // A copy of a value as the indicator cache holds it (at most Size bytes).
  void Put(int32_t Record, const void* Value, size_t Length);
  // The 32-bit float at Offset of record Record; false for a record without values.
  bool Float(int32_t Record, size_t Offset, float& Value) const;

 private:
  size_t Size = 0;
  std::vector<uint8_t> Bytes;
  std::vector<uint8_t> Present;
};

// What one load brings of a stock. A load fills a new one on the load task,
// where nothing the window shows is touched, and the window takes it over
// whole on the GUI thread.
struct TKlineStockData {
  static constexpr int32_t kMacCount = 4;  // MAC(8), MAC(21), MAC(60), MAC(inf)

  TKlineStockData();

  int32_t StockID = 0;
  qxcom::ComPtr<IQuoteEnum2> Quotes;
  // The stock's COMMON and MAGIC values as the quote module calculated them.
  TPackValues Common, Magic;
  std::array<qxcom::ComPtr<Iqx2ValueEnum>, kMacCount> MacLists;
  TReportQuarters Quarters{};
  int32_t LastQuarterWithData = -1;
  // One entry per quote record, computed on the GUI thread when a pane asks.
  std::vector<TDayChipFigures> DayFigures;
  // Volume / float shares x 100 per quote record (shares only).
  qxcom::ComPtr<Iqx2ValueEnum> Turnover;
  // Read again by every load, as the stock's records are: a download since
  // the last load may have brought records of other dates.
  qxcom::ComPtr<IQuoteEnum2> IndexQuotes;  // the Shanghai composite
  std::shared_ptr<const TForecastSeries> Forecasts;
  // The load's timing lines, written to standard output once the load is
  // handed to the window (never from the load's own thread).
  std::vector<std::string> TimingLines;
};

class TKlineWindowState : public TKlineStockData {
 public:
  TKlineWindowState();

  // A new load of the stock: nothing loaded yet, the quarter codes carried on.
  TKlineStockData NewLoad(int32_t Stock) const;
  // Forgets the stock's loaded data until the next load completes; the quotes,
  // the composite's and the forecasts stay (the panes may still show them).
  void ForgetStockData();
  // Takes a completed load over.
  void TakeLoad(TKlineStockData&& Load);
  // The entry of quote record Pos when it is computed, else null.
  const TDayChipFigures* GetDayFigures(int32_t Pos) const;
  // Computes the entries First .. Last not yet computed (shares only).
  void EnsureChipFigures(int32_t First, int32_t Last);
  // A price on the cumulative ex-right scale (close x cumulative factor, the
  // scale of the MAC lists and the cost bins) as the drawer shows quote record q.
  float ShownPrice(int32_t QuoteIndex, double CumulativePrice) const;
  // The text of the status line.
  QString StatusText() const;

  QString StockCode, StockName;
  TqxKlineDrawer2* Drawer = nullptr;  // the window's; outlives the painters
  int32_t SelectedQuarter = kReportQuarterCount - 1;
  QString IndexValueText;
  bool CostCompareOff = false;
  QPoint LastMousePoint{-1, -1};  // in the candlestick pane
  TKlineFont CostDateFont;
};
