#pragma once

// The painters of the institution-watch window and the arithmetic behind
// its two forecast panes: the window's fonts and colours, the text a layer
// shows, the five-record averages of the bullish and bearish shares, and the
// shaded band where both stay below 50 %.

#include "plugins/chart/un_KlineDrawer2.h"
#include "qx2base/chart/un_commonKlineDrawer.h"

#include <QPoint>
#include <QString>
#include <cstdint>
#include <vector>

class TfrmCCTV;

// The window's fonts, metrics and colours: silver date and axis labels,
// the title in yellow bold Kai, white hot and value labels on red, grey grid.
TKlineDrawConfig CCTVDrawConfig();

// A text the window hands a layer as its user data.
inline constexpr GUID IID_ITextValue = qxcom::makeGuid("{B9AB94DC-815C-4540-AA27-6D34A8F0D4F5}");
struct ITextValue : IUnknown {
  virtual void SetText(const QString& Text) = 0;
  virtual QString GetText() = 0;
};

class TTextValueImpl final : public qxcom::RefCounted<TTextValueImpl, ITextValue> {
 public:
  static constexpr qxcom::InterfaceEntry<TTextValueImpl> interfaceTable[] = {
      qxcom::interfaceEntry<TTextValueImpl, ITextValue>(IID_ITextValue)};

  explicit TTextValueImpl(QString Text = {}) : Text(std::move(Text)) {}
  void SetText(const QString& Value) override { Text = Value; }
  QString GetText() override { return Text; }

 private:
  QString Text;
};

// ---- forecast arithmetic ----

struct TForecastRecord {
  int32_t Date = 0;  // yyyymmdd
  int32_t Bull = 0;  // bullish share, percent
  int32_t Bear = 0;  // bearish share, percent
};

struct TForecastAverage {
  int32_t Bull = 0;
  int32_t Bear = 0;
};

// The averages of record Index and the up to four before it (fewer at the
// start of the data): truncated for the bars, rounded (halves to even) for
// the value text.
TForecastAverage ForecastAverage(const std::vector<TForecastRecord>& Records, int32_t Index, bool Rounded);

// The shaded band of the market-expectation pane: with Bulls and Bears the
// points of the two averages (one per date, in order) and Y50 the row of
// 50 %, the polygons of the runs where the upper of the two points stays
// below the 50 % line, each from and back to that line.
std::vector<std::vector<QPoint>> ExpectationShade(const std::vector<QPoint>& Bulls, const std::vector<QPoint>& Bears,
                                                  int32_t Y50);

// ---- layer painters ----

// A painter of the window's (a plain reference: the window outlives it).
class TCCTVFrameDrawItem : public Tqx2baseDrawLayerEvent {
 public:
  explicit TCCTVFrameDrawItem(TfrmCCTV& Owner) : Owner(Owner) {}

 protected:
  TfrmCCTV& Owner;
};

// Candles, amount bars, date labels and price grid of the index.
class TKlineLayerEvent final : public TCCTVFrameDrawItem {
 public:
  using TCCTVFrameDrawItem::TCCTVFrameDrawItem;
  void DoCanvasDimensionChanged(Iqx2DrawCanvas* Canvas) override;
  void DoLayerDimensionChanged(Iqx2DrawCanvas* Canvas, Iqx2DrawLayer* Layer) override;

 protected:
  void InternalDrawOnLayer() override;
};

// The hot colour with the text of the layer's user data.
class TKlineHotDateLayerEvent : public TCCTVFrameDrawItem {
 public:
  using TCCTVFrameDrawItem::TCCTVFrameDrawItem;

 protected:
  void InternalDrawOnLayer() override;
};

class TKlineHotValueLayerEvent final : public TKlineHotDateLayerEvent {
 public:
  using TKlineHotDateLayerEvent::TKlineHotDateLayerEvent;
};

// The pane "市场预期" (Mode true) or "机构预测" (false).
class TCCTVLayerEvent final : public TCCTVFrameDrawItem {
 public:
  TCCTVLayerEvent(TfrmCCTV& Owner, bool Mode) : TCCTVFrameDrawItem(Owner), Mode(Mode) {}
  void DoCanvasDimensionChanged(Iqx2DrawCanvas* Canvas) override;

 protected:
  void InternalDrawOnLayer() override;

 private:
  bool Mode;
};

// The averages' difference of the current date, over the expectation pane.
class TvknMEHotValueLayerEvent final : public TCCTVFrameDrawItem {
 public:
  using TCCTVFrameDrawItem::TCCTVFrameDrawItem;

 protected:
  void InternalDrawOnLayer() override;
};

// The current date's shares, over the forecast pane.
class TOrganFCValueLayerEvent final : public TCCTVFrameDrawItem {
 public:
  using TCCTVFrameDrawItem::TCCTVFrameDrawItem;

 protected:
  void InternalDrawOnLayer() override;
};
