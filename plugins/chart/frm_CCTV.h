#pragma once

// The institution watch "机构看盘": over one date axis, the Shanghai
// composite's candles with its amount bars, the market expectation (five-day
// averages of the institutions' bullish and bearish shares) and the
// institution forecast (each day's shares as bars from the bottom and the
// top). The quotes, the forecast records and the date server come from the
// host; the load runs as a task.

#include "plugins/chart/frm_KLine.h"
#include "plugins/chart/un_CCTV.h"
#include "qxPublic/un_StoreDates.h"

#include <unordered_map>

class TCCTVWindowLink;

class TfrmCCTV final : public TfrmQXBase {
 public:
  static constexpr int32_t kIndexID = 0x1054001;
  static const QString kIndexTitle;  // "1A0001 上证指数"

  ~TfrmCCTV() override;

  void DoCreate() override;
  bool DoInitialize(Iqxshell* Shell) override;
  void DoAfterShow() override;
  void DoDestroy() override;

  // The load in progress (null when none).
  Tqx2UITask* LoadTask() const { return Loading.get(); }
  Iqx2DateServer* DateServer() const { return Dates.get(); }
  bool HasDates() const;
  const TKlineDrawConfig& Config() const { return DrawConfig; }
  Tqx2KlineDatePosMapper& DateMapper() const { return *DatePositions; }
  Iqx2ValuePosMapper& PriceMapper() const { return *Prices; }
  Iqx2ValuePosMapper& AmountMapper() const { return *Amounts; }
  // Whether a visible date had an index record at the last range recompute.
  bool RangeHasRecords() const { return RangeValid; }
  float MinLow() const { return Low; }
  float MaxHigh() const { return High; }
  const std::vector<TForecastRecord>& Forecasts() const { return ForecastRecords; }

  // The index record of a date-server index; false when the date has none
  // or it is no trade day.
  bool RecordOf(int32_t DateIndex, int32_t& Record) const;
  Tqx2KlineData RecordData(int32_t Record) const;
  float AmountOf(int32_t Record) const;
  // The forecast record of a date-server index, -1 for none.
  int32_t ForecastOf(int32_t DateIndex) const;
  // The first visible index and the number of visible dates.
  int32_t RangeStart() const;
  int32_t RangeCount() const;

  // Date client notices.
  void DateServerSet();
  void RangeCountChanged();
  void RangeRecompute();
  void CurrentDateChanged();
  // Lays the K-line layer out for its size (amount height and mappers) and
  // repaints the panes that share its date axis.
  void KlineLayerResized(int32_t Width, int32_t Height);
  // The amount bar under candle Index (a visible slot).
  void DrawAmountBar(Iqx2KlineDrawer& Drawer, int32_t Index, bool Rising);
  // The layered canvases' client on the candle drawing.
  Iqx2KlineDataEnum& CandleData() const;
  Iqx2KlineDrawEvent& CandleEvent() const;

  TKlinePaintBox& KlinePane() { return *pntKline; }
  TKlinePaintBox& ExpectPane() { return *pntMarketExpect; }
  TKlinePaintBox& ForecastPane() { return *pntOrganForecast; }
  QLabel& StatusLine() { return *sttp1; }
  Iqx2DrawLayer& HotDateLayer() const { return *KlineLayers[1]; }
  Iqx2DrawLayer& HotValueLayer() const { return *KlineLayers[2]; }
  // The cross lines of the K-line (0), expectation (1) and forecast (2) panes.
  Iqx2DrawLayer& CrossLayer(int32_t Pane, bool Vertical) const { return *Crosses[Pane][Vertical]; }
  qxui::TColor BackgroundColor() const { return pntKline->Layers().Get_BackgroundColor(); }

 protected:
  explicit TfrmCCTV(QWidget* Parent = nullptr);
  friend class TfrmQXBase;

  // Loads again when the store's trade dates are no longer those of the last
  // load's start (a download since); asked each time the window is shown or
  // activated.
  void StoreMayHaveChanged() override;
  void keyPressEvent(QKeyEvent* Event) override;
  void wheelEvent(QWheelEvent* Event) override;

 private:
  void buildForm();
  void buildLayers();
  void initMappers(int32_t Width, int32_t Height);
  void startLoad();
  // The date server and the candle drawing let go of the window.
  void leaveDateServer();
  void mouseMoved(TKlinePaintBox& Pane, QPoint Point);
  void mouseLeft();
  void showHotValue(QPoint Point);
  void setWhiteBackground();
  void repaintLowerValues();
  QString statusText() const;

  // What the load brings: the host's objects, asked for on the main thread
  // when it starts, prepared by the body, and the forecast records it read.
  struct TLoadData {
    qxcom::ComPtr<IQuoteEnum> Quotes;
    qxcom::ComPtr<Iqx2CCTVDataEnum> ForecastData;
    qxcom::ComPtr<Iqx2DateServer> Dates;
    std::vector<TForecastRecord> Forecasts;
  };
  static void loadData(TLoadData& Data);
  void loadDone(TLoadData&& Data, Tqx2baseTask& Task);
  // The dates a load read: the first load's server becomes the window's; a
  // later load's dates replace those of the window's server, which keeps the
  // zoom and the cursor and shows the newest page.
  void takeDates(qxcom::ComPtr<Iqx2DateServer> Loaded);

  TKlineDrawConfig DrawConfig;
  qxcom::ComPtr<Tqx2UITask> Loading;
  TStoreDates LoadedDates;                               // the store's when the last load started
  std::unordered_map<int32_t, int32_t> DateIndexOfData;  // date -> forecast record
  std::vector<TForecastRecord> ForecastRecords;
  qxcom::ComPtr<IQuoteEnum> Quotes;
  qxcom::ComPtr<Iqx2DateServer> Dates;
  qxcom::ComPtr<TCCTVWindowLink> Link;
  qxcom::ComPtr<Tqx2KlineDatePosMapper> DatePositions{new Tqx2KlineDatePosMapper};
  qxcom::ComPtr<Iqx2ValuePosMapper> Prices{new TKlineLogarithmicValuePosMapper};
  qxcom::ComPtr<Iqx2ValuePosMapper> Amounts{new Tqx2baseValuePosMapper};
  float Low = 0, High = 0, MaxAmount = 0;
  bool RangeValid = false;
  QPoint LastMouse{-1, -1};
  TKlineWheel Wheel;

  QSplitter* RzSplitter1 = nullptr;
  QSplitter* RzSplitter2 = nullptr;
  TKlinePaintBox* pntKline = nullptr;
  TKlinePaintBox* pntMarketExpect = nullptr;
  TKlinePaintBox* pntOrganForecast = nullptr;
  QLabel* sttp1 = nullptr;
  // K-line canvas: candles, hot date, hot value, two cross lines. Each lower
  // canvas: its pane, two cross lines, its value text.
  qxcom::ComPtr<Iqx2DrawLayer> KlineLayers[3];
  qxcom::ComPtr<Iqx2DrawLayer> PaneLayers[2];
  qxcom::ComPtr<Iqx2DrawLayer> ValueLayers[2];
  qxcom::ComPtr<Iqx2DrawLayer> Crosses[3][2];
};
