#pragma once

// The K-line window's own painters: the cost-distribution pane, the report
// quarter pane with its two value labels, the moving-average-cost label over
// the chart, the indicator value label, a painter that forwards to a function,
// and the adapter that shows a MAC list against the visible date slots.

#include "plugins/chart/un_CostDistribution.h"
#include "plugins/chart/un_KlineWindowState.h"

#include <functional>
#include <utility>
#include <vector>

// A painter that reads the window's state (a plain reference: the window outlives it).
class TDrawItemWithKline : public Tqx2baseDrawLayerEvent {
 public:
  explicit TDrawItemWithKline(TKlineWindowState& Window) : Window(Window) {}

 protected:
  TKlineDrawConfig2& config() const { return Window.Drawer->Config(); }
  TKlineWindowState& Window;
};

class TCostDistDrawItem final : public TDrawItemWithKline {
 public:
  static constexpr int32_t kBinCount = 200;
  static constexpr int32_t kCompareDays = 60;

  using TDrawItemWithKline::TDrawItemWithKline;
  void DoCanvasDimensionChanged(Iqx2DrawCanvas* Canvas) override;
  // Whether the last paint drew the comparison distribution, and from which record.
  int32_t GetCompareStart() const { return CompareStart; }

 protected:
  void InternalDrawOnLayer() override;

 private:
  bool computeBins(int32_t Record, std::vector<TCostDistBin>& Into, int32_t& Peak);
  int32_t PeakIndex = -1;
  int32_t CompareStart = -1;
  std::vector<TCostDistBin> Bins, CompareBins;
};

class TWIRDrawItem final : public TDrawItemWithKline {
 public:
  using TDrawItemWithKline::TDrawItemWithKline;
  void DoCanvasDimensionChanged(Iqx2DrawCanvas* Canvas) override;
  double GetUpperScale() const { return UpperScale; }
  double GetLowerScale() const { return LowerScale; }
  double GetColumnWidth() const { return ColumnWidth; }
  static const QString RoeCaption, WirCaption;
  // The width of the longer caption.
  static int CaptionWidth(const QFontMetrics& Metrics);

  // Set by the window: the two value label layers it keeps in place.
  std::function<void(int32_t Width, int32_t Height)> OnResized;

 protected:
  void InternalDrawOnLayer() override;

 private:
  double UpperScale = 0, LowerScale = 0, ColumnWidth = 0;
};

class TWIRCurrentValueDrawItem final : public TDrawItemWithKline {
 public:
  enum Kind : int32_t { kROE, kWIR };
  TWIRCurrentValueDrawItem(TKlineWindowState& Window, Kind Which) : TDrawItemWithKline(Window), Which(Which) {}

 protected:
  void InternalDrawOnLayer() override;

 private:
  Kind Which;
};

// The MAC legend over the chart: "成本均线" and the four MAC values of the
// current date, left of the stock's name.
class TMACCurrentValueDrawItem final : public TDrawItemWithKline {
 public:
  static constexpr int kLabelGap = 4;  // between two labels
  static constexpr int kNameGap = 8;   // between the legend and the stock's name
  using TDrawItemWithKline::TDrawItemWithKline;

 protected:
  void InternalDrawOnLayer() override;

 private:
  // The labels and their colours: the caption, then the MAC values up to the
  // first that the current date does not have.
  std::vector<std::pair<QString, qxui::TColor>> labels() const;
};

class TIndexMouseValueDrawItem final : public TDrawItemWithKline {
 public:
  using TDrawItemWithKline::TDrawItemWithKline;

 protected:
  void InternalDrawOnLayer() override;
};

// Paints through OnDraw (the indicator panes use three per pane).
class TCustomDrawLayerEvent final : public Tqx2baseDrawLayerEvent {
 public:
  explicit TCustomDrawLayerEvent(std::function<void(TCustomDrawLayerEvent&)> OnDraw) : OnDraw(std::move(OnDraw)) {}

 protected:
  void InternalDrawOnLayer() override;

 private:
  std::function<void(TCustomDrawLayerEvent&)> OnDraw;
};

// MAC list Series of the window indexed by visible date slot.
class Tqx2MacValueEnum final : public TDispatchedObject<Tqx2MacValueEnum, Iqx2ValueEnum> {
 public:
  static constexpr qxcom::InterfaceEntry<Tqx2MacValueEnum> interfaceTable[] = {
      qxcom::interfaceEntry<Tqx2MacValueEnum, Iqx2ValueEnum>(IID_Iqx2ValueEnum)};

  Tqx2MacValueEnum(TKlineWindowState& Window, int32_t Series) : Window(Window), Series(Series) {}

  HRESULT Get_Count(int32_t* Result) override;
  HRESULT Get_Min(float* Result) override;
  HRESULT Get_Max(float* Result) override;
  HRESULT Get_Item(int32_t Index, float* Result) override;
  HRESULT Get_Valid(int32_t Index, VARIANT_BOOL* Result) override;
  HRESULT Get_Empty(VARIANT_BOOL* Result) override;
  HRESULT InitValues(int32_t, VARIANT_BOOL, float) override { return S_OK; }
  HRESULT Setqx2Value(int32_t, float) override { return S_OK; }
  HRESULT GetMinMax(int32_t FromIndex, int32_t ToIndex, float* Min, float* Max, VARIANT_BOOL* Found) override;

 private:
  Iqx2ValueEnum& list() const { return *Window.MacLists[size_t(Series)]; }
  // The quote record of visible slot Index (the date server's tag).
  int32_t recordOf(int32_t Index) const;
  TKlineWindowState& Window;
  int32_t Series;
};

// Draws the valid values of Series through the mappers as lines from value to
// value, one polyline per run of valid values (a lone value draws nothing).
// The points of one pixel column are reduced to the first, lowest, highest
// and last: the same pixels, at a fraction of the segments, when thousands of
// days share the pane's width.
void DrawValueLine(qxui::Canvas& Canvas, Iqx2ValueEnum& Series, Iqx2ValuePosMapper& Values, Iqx2DatePosMapper& Dates);

// A share of the chips in percent as the cost pane shows it, "0.00" to
// "100.00": sums of the bins that step a rounding error past either end read
// as their end.
QString ChipShareText(double Percent);

// The MAC labels' and lines' colours.
inline constexpr qxui::TColor kMacLabelColors[TKlineWindowState::kMacCount] = {0x00FFFF, 0xFF00FF, 0x00FF00, 0xFFFF00};
inline constexpr qxui::TColor kMacLineColors[TKlineWindowState::kMacCount] = {0x00FFFF, 0xFF00FF, 0x00FF00, 0xFF0000};
inline constexpr int32_t kMacLineWidths[TKlineWindowState::kMacCount] = {1, 1, 1, 2};
