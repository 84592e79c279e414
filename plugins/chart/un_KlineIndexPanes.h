#pragma once

// The indicator panes below the K-line window's chart. Each pane paints its
// body, a one-line value text for the current date and a separator line on
// three layers of the window's index canvas; the window shows the first few
// of its panes and lays their layers out (LayoutIndexPanes).

#include "plugins/chart/un_KlineWindowItems.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

// Where the panes get the objects they read besides the stock's own data: a
// new quote enumerator (for the composite index) and the institution-forecast
// series. The host's service lookup fills them.
struct TIndexPaneSources {
  std::function<qxcom::ComPtr<IQuoteEnum2>()> NewQuoteEnum;
  std::function<qxcom::ComPtr<Iqx2CCTVDataEnum>()> NewForecastEnum;
};

// Colours of the panes beside the window's own (klinepaint).
namespace panecolor {
constexpr qxui::TColor kGreen = 0x00FF00, kPurple = 0x800080, kLightBlue = 0xFF8080, kOrange = 0x0080FF;
}

// Pieces of a value text, each in its own colour.
using TTextPieces = std::vector<std::pair<QString, qxui::TColor>>;

class TIndexItem {
 public:
  // Puts the pane's three layers on top of Canvas, which outlives the pane
  // (the pane takes them off again).
  TIndexItem(TKlineWindowState& Window, Iqx2DrawCanvas& Canvas);
  virtual ~TIndexItem();
  TIndexItem(const TIndexItem&) = delete;
  TIndexItem& operator=(const TIndexItem&) = delete;

  virtual void DrawPane(TCustomDrawLayerEvent& Layer);
  virtual void DrawValueText(TCustomDrawLayerEvent& /*Layer*/) {}
  virtual void DrawSeparator(TCustomDrawLayerEvent& Layer);
  virtual QString GetName() const { return QStringLiteral("<需要设置名称>"); }
  // The value at pixel row Y of the pane, as text; empty without a scale.
  virtual QString GetValueTextAt(int32_t Y);
  // On each load's task: puts what the pane shows of the stock into the
  // load's data (never into what the window shows).
  virtual void LoadData(TKlineStockData& /*Load*/) {}

  void RepaintPane();
  void RepaintValue();
  Iqx2DrawLayer& PaneLayer() const { return *Layers[0]; }
  Iqx2DrawLayer& ValueLayer() const { return *Layers[1]; }
  Iqx2DrawLayer& SeparatorLayer() const { return *Layers[2]; }
  Iqx2ValuePosMapper& Mapper() const { return *ValueMapper; }

 protected:
  // The caption and the line under it; answers the plot area below.
  QRect drawFrame(qxui::Canvas& Canvas, const QRect& Layer, const QString& Caption);
  // Dotted lines across the plot at the three quarter rows of the mapper
  // (lowest first), labelled left of the plot by Label(value at the row, row).
  void drawQuarterLines(qxui::Canvas& Canvas, const std::function<QString(float, int32_t)>& Label);
  // Draws the pieces one after the other in the hot font from Box's left
  // edge, Gap pixels apart; Box keeps the rest of the strip.
  void drawTextPieces(qxui::Canvas& Canvas, const TTextPieces& Pieces, QRect& Box, int32_t Gap = 4) const;
  // A label in the axis font, right-aligned and centred on its row in Box.
  void drawAxisLabel(qxui::Canvas& Canvas, const QString& Text, const QRect& Box) const;
  // The box Half pixels above and below row Y from Left to Right, moved into
  // Top .. Bottom (exclusive) where it would stick out, so that a label of
  // the plot's first or last row stays whole.
  static QRect rowLabelBox(int32_t Y, int32_t Half, int32_t Left, int32_t Right, int32_t Top, int32_t Bottom);
  // The number text of the panes: two decimals, one above 100, 万 and 亿
  // above 10000.
  static QString numberText(double Value);
  TKlineDrawConfig2& config() const { return Window.Drawer->Config(); }
  // The visible date slots and their records (-1 for none).
  std::vector<int32_t> visibleRecords() const;
  // Has the window compute the chip figures of the visible records and of
  // Before records ahead of them; false when no record is visible.
  bool ensureChipFigures(const std::vector<int32_t>& Records, int32_t Before);
  // The pixel columns of visible slot Slot (From .. To).
  void slotRange(int32_t Slot, int32_t& From, int32_t& To) const;
  int32_t slotPos(int32_t Slot) const;
  // The current date's record, -1 for none.
  int32_t currentRecord() const;
  // The date of visible slot Slot, and the current date (0 without dates).
  int32_t visibleDate(int32_t Slot) const;
  int32_t currentDate() const;

  TKlineWindowState& Window;
  qxcom::ComPtr<Iqx2ValuePosMapper> ValueMapper;

 private:
  Iqx2DrawCanvas& Canvas;
  qxcom::ComPtr<TCustomDrawLayerEvent> Painters[3];
  qxcom::ComPtr<Iqx2DrawLayer> Layers[3];
};

// One run of a pane drawn as areas around the zero line: the polygon to fill
// and the outline (without the base points where the run meets a gap).
struct TZeroAreaRun {
  std::vector<QPoint> Polygon;
  std::vector<QPoint> Outline;
  bool Positive = false;
};

struct TZeroAreaDay {
  int32_t X = 0;
  bool Valid = false;
  double Value = 0;
};

// Cuts the days into runs of valid values of one sign; a sign change closes
// a run at the interpolated zero crossing and starts the next one there.
std::vector<TZeroAreaRun> ZeroAreaRuns(const std::vector<TZeroAreaDay>& Days, const std::function<int32_t(double)>& YOf,
                                       int32_t ZeroY);

// Floating profit (PR, in 10 % steps) against one MAC list, or the bias of
// one MAC list over the next (percent), as areas around zero.
class TZeroAreaIndexItem : public TIndexItem {
 public:
  enum TKind { kFloatingProfit, kCostBias };
  // Id: the MAC list (0 .. 3 for PR, 0 .. 2 for the bias).
  TZeroAreaIndexItem(TKlineWindowState& Window, Iqx2DrawCanvas& Canvas, TKind Kind, int32_t Id);

  void DrawPane(TCustomDrawLayerEvent& Layer) override;
  void DrawValueText(TCustomDrawLayerEvent& Layer) override;
  QString GetName() const override;
  // The value of record Record; false where it has none (no MAC, or a MAC of 0).
  bool ValueAt(int32_t Record, double& Value) const;

 private:
  QString caption() const;
  QString unit() const { return Kind == kFloatingProfit ? QStringLiteral(" [格]") : QStringLiteral("%"); }
  TKind Kind;
  int32_t Id;
};

// A value of the stock's COMMON or MAGIC indicator values: money flow and
// base position as red and blue columns from zero on a symmetric scale,
// capital stock as a yellow line.
class TPackValueIndexItem final : public TIndexItem {
 public:
  enum TKind { kMoneyFlow, kCapitalStock, kBasePosition };
  TPackValueIndexItem(TKlineWindowState& Window, Iqx2DrawCanvas& Canvas, TKind Kind);

  void DrawPane(TCustomDrawLayerEvent& Layer) override;
  void DrawValueText(TCustomDrawLayerEvent& Layer) override;
  QString GetName() const override;
  // Money flow and capital stock count in 10,000 yuan: one unit level up.
  QString GetValueTextAt(int32_t Y) override;
  // The value strip's text of a value.
  QString FormatValue(double Value) const;
  bool ValueAt(int32_t Record, float& Value) const;

 private:
  void drawColumns(qxui::Canvas& Canvas, const QRect& Plot, const std::vector<int32_t>& Records, float Low, float High);
  void drawLine(qxui::Canvas& Canvas, const QRect& Plot, const std::vector<int32_t>& Records, float Low, float High);
  TKind Kind;
};

// Turnover: volume / float shares x 100 per record, blue columns from the
// lowest value (at most 0); shares only.
class TExchangeIndexItem final : public TIndexItem {
 public:
  using TIndexItem::TIndexItem;
  void DrawPane(TCustomDrawLayerEvent& Layer) override;
  void DrawValueText(TCustomDrawLayerEvent& Layer) override;
  QString GetName() const override { return QStringLiteral("换手率"); }
  void LoadData(TKlineStockData& Load) override;
  // The window's turnover of record Record; false where it has none.
  bool ValueAt(int32_t Record, float& Value) const;
};

// Lines of the window's chip figures on a fixed 0 .. 100 scale: the near
// chips (ASR, a yellow line) or, for the "获利纵横" pane, the near chips in
// white under the profit ratio in yellow.
class TChipLineIndexItem final : public TIndexItem {
 public:
  enum TKind { kNearChips, kGainVersusNearChips };
  TChipLineIndexItem(TKlineWindowState& Window, Iqx2DrawCanvas& Canvas, TKind Kind);

  void DrawPane(TCustomDrawLayerEvent& Layer) override;
  void DrawValueText(TCustomDrawLayerEvent& Layer) override;
  QString GetName() const override;

 private:
  // One line over the visible slots, broken where a day has no figures.
  void drawFigureLine(qxui::Canvas& Canvas, const std::vector<int32_t>& Records, float TDayChipFigures::*Field,
                      qxui::TColor Color, int32_t Width);
  TKind Kind;
};

// "博弈K线": candles of the profit ratio at the day's open, high, low and
// close in the previous day's distribution; fuchsia for a day on small
// turnover whose close rose by more than 20 against the day before.
class TCostDistKLine final : public TIndexItem {
 public:
  using TIndexItem::TIndexItem;
  void DrawPane(TCustomDrawLayerEvent& Layer) override;
  void DrawValueText(TCustomDrawLayerEvent& Layer) override;
  QString GetName() const override { return QStringLiteral("博弈K线"); }
  // The figures of the trade day before record Record, when computed.
  const TDayChipFigures* PreviousDay(int32_t Record) const;
  // A rise on small turnover: turnover below 3 and a close difference above 20.
  static bool IsQuietRise(const TDayChipFigures& Day, const TDayChipFigures& Previous);
};

// The window's panes in their order.
std::vector<std::unique_ptr<TIndexItem>> CreateIndexPanes(TKlineWindowState& Window, Iqx2DrawCanvas& Canvas,
                                                          const TIndexPaneSources& Sources);

// Shows the first Visible panes one under the other over Width x Height and
// hides the layers of the others.
void LayoutIndexPanes(const std::vector<std::unique_ptr<TIndexItem>>& Panes, int32_t Visible, int32_t Width,
                      int32_t Height, int32_t TopDateHeight);
