#pragma once

// The institution-forecast panes of the K-line window: the day's bullish and
// bearish shares as bars ("机构预测"), and their five-record averages as two
// lines with the spread between them ("市场预期").

#include "plugins/chart/un_KlineIndexPanes.h"

#include <unordered_map>

// The forecast series of one window, read once and found by date; both
// forecast panes show it.
class TForecastSeries {
 public:
  struct TRecord {
    int32_t Date = 0;
    int32_t Bullish = 0;  // percent
    int32_t Bearish = 0;  // percent
  };
  // The sums of the shares over a record and up to four records before it.
  struct TWindowSums {
    int32_t Bullish = 0, Bearish = 0, Count = 0;
  };

  // The whole series of the enumerator; raises what the enumerator raises.
  static std::shared_ptr<const TForecastSeries> Read(Iqx2CCTVDataEnum& Data);
  // The position of Date, -1 when the series has no record of it.
  int32_t IndexOfDate(int32_t Date) const;
  const TRecord& At(int32_t Pos) const { return Records[size_t(Pos)]; }
  TWindowSums SumsUpTo(int32_t Pos) const;

 private:
  std::vector<TRecord> Records;
  std::unordered_map<int32_t, int32_t> Positions;
};

// One visible day of the market expectation: its x and the two averages.
struct TExpectationPoint {
  int32_t X = 0;
  int32_t Bullish = 0, Bearish = 0;
};

// The shaded areas of the market expectation: each run of more than one
// point whose averages both lie below 50, bounded by the upper of the two
// lines and the 50 row, from where the upper line crosses that row before the
// run to where it crosses it after the run (the run's own x at either end of
// the data).
std::vector<std::vector<QPoint>> ExpectationShading(const std::vector<TExpectationPoint>& Points,
                                                    const std::function<int32_t(double)>& YOf);

class TCCTVKlineDrawItem final : public TIndexItem {
 public:
  enum TKind { kForecast, kExpectation };
  TCCTVKlineDrawItem(TKlineWindowState& Window, Iqx2DrawCanvas& Canvas, TKind Kind,
                     std::function<qxcom::ComPtr<Iqx2CCTVDataEnum>()> NewForecastEnum);

  void DrawPane(TCustomDrawLayerEvent& Layer) override;
  void DrawValueText(TCustomDrawLayerEvent& Layer) override;
  QString GetName() const override;
  // Reads the series into the first load that finds it there; without a
  // forecast enumerator the panes stay empty. A failing read raises and is
  // tried again by the next load.
  void LoadData(TKlineStockData& Load) override;
  // The value text of forecast record Pos.
  TTextPieces ValuePieces(int32_t Pos) const;

 private:
  // The forecast records of the visible slots (-1 for none).
  std::vector<int32_t> visiblePositions() const;
  void drawForecastLabels(qxui::Canvas& Canvas, const QRect& Plot, int32_t Bottom);
  void drawForecastBars(qxui::Canvas& Canvas, const QRect& Plot, int32_t Bottom, const std::vector<int32_t>& Positions);
  void drawExpectation(qxui::Canvas& Canvas, const std::vector<int32_t>& Positions);
  int32_t posOf(double Value) const;

  TKind Kind;
  std::function<qxcom::ComPtr<Iqx2CCTVDataEnum>()> NewForecastEnum;
};
