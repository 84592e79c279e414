#pragma once

// The main chart of the K-line window: the daily candlesticks of one stock with
// their coordinate lines, a value axis, a band of date labels, the stock's code
// and name, a band of ex-right markers, a turnover-amount pane with two moving
// averages, and the cross cursor with its date and value labels.
//
// The drawer paints nothing itself: it puts one painter per element on a
// layered draw canvas (eleven layers, bottom to top: a measuring helper, top
// dates, value axis, name, markers, candles, amounts, hot date, hot value and
// the two cross lines) and lays the layers out. It follows a date server for
// the visible range and the current date, and reads the stock's daily records
// from a quote enumerator. The indicator panes and the window's own items read
// its fonts, colours and layout through TKlineDrawConfig2.

#include "qx2base/chart/un_KlineTool.h"
#include "qx2base/chart/un_QX2_DrawCanvas.h"
#include "qx2base/chart/un_commonKlineDrawer.h"
#include "qx2base/interfaces/VKNCOMInterface_TLB.h"
#include "qx2base/routines/un_qxPublic.h"

#include "platform/ui/color.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPoint>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class TqxKlineDrawer2;

// A font as the window hands it over: face, size and colour.
struct TKlineFont {
  QFont Font;
  qxui::TColor Color = qxui::clBlack;
};

// The bounds of the six laid-out layers for a canvas size and the text
// measures: H1 the height of a line of axis text, W1 the width of a value
// label, H2 the height of a line of name text.
struct TKlineDrawer2Layout {
  Tqx2Bounds TopDate, Name, Right, Value, Kline, Volume;

  static TKlineDrawer2Layout Compute(const Tqx2Bounds& Canvas, int32_t H1, int32_t W1, int32_t H2);
};

// The read-only view of the drawer's fonts, colours and layout for other panes.
class TKlineDrawConfig2 {
 public:
  explicit TKlineDrawConfig2(TqxKlineDrawer2& Drawer) : Drawer(Drawer) {}

  qxui::TColor CoordinateLineColor() const;
  qxui::TColor HotBackColor() const;
  const TKlineFont& HotFont() const;
  const TKlineFont& AxisFont() const;
  const TKlineFont& DateFont() const { return AxisFont(); }
  // 0 while no canvas is attached.
  int32_t KlineLeft() const;
  int32_t TopDateHeight() const;
  int32_t NameHeight() const;
  // The left edge of the stock's code and name, which the name band shows
  // right-aligned; 0 while no canvas is attached.
  int32_t NameLeft() const;

 private:
  TqxKlineDrawer2& Drawer;
};

// ---- layer painters ----

// A painter that draws for a drawer (a plain reference: the drawer outlives it).
class TqxKlineDrawer2Item : public Tqx2baseDrawLayerEvent {
 public:
  explicit TqxKlineDrawer2Item(TqxKlineDrawer2* Drawer) : Drawer(Drawer) {}

 protected:
  TqxKlineDrawer2* Drawer;
};

// Paints nothing; measures text as the layers draw it (on an image) and relays
// the canvas's size changes to the drawer's layout.
class TqxKlineDrawer2CanvasHelper final : public TqxKlineDrawer2Item {
 public:
  using TqxKlineDrawer2Item::TqxKlineDrawer2Item;
  void DoCanvasDimensionChanged(Iqx2DrawCanvas* Canvas) override;
  QFontMetrics Metrics(const QFont& Font) const { return QFontMetrics(Font, &Device); }

 private:
  QImage Device{1, 1, QImage::Format_RGB32};
};

#define QX_KLINE_DRAWER2_PAINTER(Name)              \
  class Name final : public TqxKlineDrawer2Item {   \
   public:                                          \
    using TqxKlineDrawer2Item::TqxKlineDrawer2Item; \
                                                    \
   protected:                                       \
    void InternalDrawOnLayer() override;            \
  };

QX_KLINE_DRAWER2_PAINTER(TqxKlineDrawer2Value)     // value axis labels
QX_KLINE_DRAWER2_PAINTER(TqxKlineDrawer2Name)      // stock code and name
QX_KLINE_DRAWER2_PAINTER(TqxKlineDrawer2Right)     // ex-right markers "G" and "S"
QX_KLINE_DRAWER2_PAINTER(TqxKlineDrawer2Kline)     // coordinate lines and candles
QX_KLINE_DRAWER2_PAINTER(TqxKlineDrawer2Volume)    // amount bars and their two averages
QX_KLINE_DRAWER2_PAINTER(TqxKlineDrawer2HotDate)   // the current date's label
QX_KLINE_DRAWER2_PAINTER(TqxKlineDrawer2HotValue)  // the value label at the cursor height
#undef QX_KLINE_DRAWER2_PAINTER

// Date labels along the top.
class TqxKlineDrawer2TopDate final : public TqxKlineDrawer2Item {
 public:
  using TqxKlineDrawer2Item::TqxKlineDrawer2Item;

 protected:
  void InternalDrawOnLayer() override;

 private:
  TDateLabelWidths LabelWidths;
};

// The candles of the visible slots, ex-right adjusted, for the candle drawing.
class TqxKlineDrawer2Bars final : public TDispatchedObject<TqxKlineDrawer2Bars, Iqx2KlineDataEnum> {
 public:
  static constexpr qxcom::InterfaceEntry<TqxKlineDrawer2Bars> interfaceTable[] = {
      qxcom::interfaceEntry<TqxKlineDrawer2Bars, Iqx2KlineDataEnum>(IID_Iqx2KlineDataEnum)};

  explicit TqxKlineDrawer2Bars(TqxKlineDrawer2& Drawer) : Drawer(Drawer) {}

  // The date server's page size (0 without one).
  HRESULT Get_Count(int32_t* Result) override;
  // Date -1 for a slot past the range or without a trade-day record.
  HRESULT Get_Item(int32_t Index, Tqx2KlineData* Item) override;
  HRESULT Get_Min(float* Result) override;
  HRESULT Get_Max(float* Result) override;

 private:
  TqxKlineDrawer2& Drawer;
};

// The drawer's client on the date server.
class TqxKlineDrawer2DateServerHelper final
    : public TDispatchedObject<TqxKlineDrawer2DateServerHelper, Iqx2DateClient> {
 public:
  static constexpr qxcom::InterfaceEntry<TqxKlineDrawer2DateServerHelper> interfaceTable[] = {
      qxcom::interfaceEntry<TqxKlineDrawer2DateServerHelper, Iqx2DateClient>(IID_Iqx2DateClient)};

  explicit TqxKlineDrawer2DateServerHelper(TqxKlineDrawer2& Drawer) : Drawer(Drawer) {}

  HRESULT Get_DateServer(Iqx2DateServer** Result) override;
  HRESULT Set_DateServer(Iqx2DateServer* /*Server*/) override { return S_OK; }
  HRESULT DoRangeCountChanged() override;
  HRESULT DoRangeMoved() override;
  HRESULT DoDatesReset() override;
  HRESULT DoCurrentDateChanged() override;

 private:
  TqxKlineDrawer2& Drawer;
};

// ---- the drawer ----

using TKlineDrawer2CalcRangeEvent =
    std::function<void(TqxKlineDrawer2* Sender, float& Min, float& Max, float& MaxAmount, bool& Valid)>;
using TKlineDrawer2MarkerClickEvent = std::function<void(TqxKlineDrawer2* Sender, const QxQuoteRecord* Marker)>;

class TqxKlineDrawer2 {
 public:
  static constexpr int32_t kLayerCount = 11;
  static constexpr qxui::TColor kMarkerBonusColor = 0xFF00FF;  // "G"
  static constexpr qxui::TColor kMarkerCashColor = 0x0000FF;   // "S"
  static constexpr qxui::TColor kMarkerHotColor = 0x00FFFF;    // the marker under the mouse
  static constexpr qxui::TColor kShortAverageColor = 0x00FFFF;
  static constexpr qxui::TColor kLongAverageColor = 0xFFFF00;
  static constexpr int32_t kNoDate = 99999999;

  TqxKlineDrawer2();
  ~TqxKlineDrawer2();
  TqxKlineDrawer2(const TqxKlineDrawer2&) = delete;
  TqxKlineDrawer2& operator=(const TqxKlineDrawer2&) = delete;

  void Set_DrawCanvas(Iqx2DrawCanvas* Canvas);
  Iqx2DrawCanvas* Get_DrawCanvas() const { return DrawCanvas.get(); }
  void Set_DateServer(Iqx2DateServer* Server);
  Iqx2DateServer* Get_DateServer() const { return DateServer.get(); }
  // Builds the trade-day tables and the markers of the stock.
  void Set_QuoteEnum(IQuoteEnum2* Quotes);
  IQuoteEnum2* Get_QuoteEnum() const { return QuoteEnum.get(); }
  void SetDrawEvent(Iqx2KlineDrawEvent* Event) { DrawEvent = qxcom::ComPtr<Iqx2KlineDrawEvent>(Event); }

  void SetStockName(const QString& Code, const QString& Name);
  void SetAxisFont(const TKlineFont& Font);
  void SetNameFont(const TKlineFont& Font);
  void SetHotFont(const TKlineFont& Font);
  void SetKlineCoordinateLine(TKlineCoordinateLine Mode);
  void SetKlineDRMode(TKlineDRMode Mode);
  void SetLogarithmicCoor(bool On);
  // Moves the date server's cursor to the slot under the point and the cross to it.
  void SetMousePosition(QPoint Point);
  void SetCrossPosition(QPoint Point);
  void SetOnMarkerClick(TKlineDrawer2MarkerClickEvent Handler) { OnMarkerClick = std::move(Handler); }
  // Fires OnMarkerClick for the marker under the last mouse position.
  void ClickMarker();

  // The record of a date-server index: -1 without one or when it is no trade day.
  int32_t GetQuoteIndex(int32_t DateIndex);
  // -1 outside the tables.
  int32_t GetQuoteIndexByTradeDateIndex(int32_t TradeIndex) const;
  int32_t GetTradeDateIndexByQuoteIndex(int32_t QuoteIndex) const;
  // Converts a price of the date between adjustment modes.
  float TransferValue(TKlineDRMode FromMode, TKlineDRMode ToMode, int32_t DateIndex, float Value);
  float GetQuoteDRValue(TKlineDRMode FromMode, int32_t DateIndex, float Value) {
    return TransferValue(FromMode, DRMode, DateIndex, Value);
  }
  // The range of the visible trade days (adjusted prices, raw amounts).
  bool GetCurrentRangeMinMax(float& Min, float& Max, float& MaxAmount);

  // Date client operations.
  void DoRangeCountChanged();
  void DoRangeMoved();
  void DoDatesReset() { DoRangeCountChanged(); }
  void DoCurrentDateChanged();
  // Lays the layers out for the canvas size and the fonts.
  void Relayout();

  // A price of record q as shown in the current mode.
  float AdjustedPrice(float Raw, int32_t QuoteIndex);

  TKlineDrawConfig2& Config() { return DrawConfig; }
  TKlineDRMode GetDRMode() const { return DRMode; }
  float GetDRBase() const { return DRBase; }
  bool GetLogarithmic() const { return Logarithmic; }
  TKlineCoordinateLine GetCoordinateLine() const { return CoordinateLine; }
  bool GetRangeValid() const { return RangeValid; }
  float GetMinPrice() const { return MinPrice; }
  float GetMaxPrice() const { return MaxPrice; }
  float GetMaxAmount() const { return MaxAmount; }
  const QString& GetHotDateText() const { return HotDateText; }
  const QString& GetHotValueText() const { return HotValueText; }
  const TKlineDrawer2Layout& GetLayout() const { return Layout; }
  const std::vector<int32_t>& GetMarkerDates() const { return MarkerDates; }
  const std::vector<const QxQuoteRecord*>& GetMarkers() const { return Markers; }
  Iqx2ValuePosMapper& GetValueMapper() const { return *ValueMapper; }
  Iqx2DatePosMapper& GetDateMapper() const { return *DateMapper; }
  Iqx2ValuePosMapper& GetVolumeMapper() const { return *VolumeMapper; }
  // Text measures as the layers draw text.
  QFontMetrics Metrics(const QFont& Font) const;
  // The painter of layer 0 .. 10 (null while no canvas is attached).
  Tqx2baseDrawLayerEvent* GetPainter(int32_t Index) const;

  TKlineDrawer2CalcRangeEvent OnCalcRangeMinMax;
  std::function<void(TqxKlineDrawer2* Sender)> OnMappersChanged;
  qxui::TColor CoordinateLineColor = kKlineLineColor;
  qxui::TColor RisingColor = 0x0000FF;
  qxui::TColor FallingColor = 0x00FF00;
  qxui::TColor HotBackColor = kKlineHotLabelColor;

 private:
  friend class TKlineDrawConfig2;
  friend class TqxKlineDrawer2Bars;
  friend class TqxKlineDrawer2TopDate;
  friend class TqxKlineDrawer2Value;
  friend class TqxKlineDrawer2Name;
  friend class TqxKlineDrawer2Right;
  friend class TqxKlineDrawer2Kline;
  friend class TqxKlineDrawer2Volume;
  friend class TqxKlineDrawer2HotDate;
  friend class TqxKlineDrawer2HotValue;

  enum Layer : int32_t {
    kCanvasHelper,
    kTopDate,
    kValue,
    kName,
    kRight,
    kKline,
    kVolume,
    kHotDate,
    kHotValue,
    kHCross,
    kVCross
  };

  void dropPainters();
  void repaint(std::initializer_list<Layer> Layers);
  void showLayer(Layer Index, const Tqx2Bounds& Bounds, bool Visible);
  // The code and the name as the name band shows them.
  QString nameText() const { return StockCode + u' ' + StockName; }
  // The value label at the cross's height, read through the mappers as they stand.
  void placeHotValue();
  void initRangeMappers();
  void DoCalcRangeMinMax();
  void buildTradeTables(int32_t Count);
  void buildMarkers(int32_t Count);
  float adjustmentBase(int32_t Count);
  float totalDR(int32_t QuoteIndex);
  int32_t quoteCount() const;
  bool serverEmpty() const;
  int32_t serverValue(HRESULT (Iqx2DateServer::*Getter)(int32_t*)) const;
  // The visible slot of marker i, or -1 when it is not visible; sets Stop past the range.
  int32_t markerSlot(size_t Marker, bool& Stop);
  // A date server with dates and an initialised date mapper.
  bool dateAxisReady() const;
  void initDateMapper();
  std::vector<float> coordinateValues();
  // The record of each visible slot (-1 for none), read once per range: the
  // range, the candles and the amounts all walk it.
  const std::vector<int32_t>& visibleQuotes();

  qxcom::ComPtr<IQuoteEnum2> QuoteEnum;
  qxcom::ComPtr<Iqx2DrawCanvas> DrawCanvas;
  qxcom::ComPtr<Iqx2DateServer> DateServer;
  qxcom::ComPtr<TqxKlineDrawer2DateServerHelper> DateClient;
  TKlineDRMode DRMode = kdmLastDay;
  float DRBase = 1;
  std::vector<int32_t> QuoteIndexOfTrade;
  std::vector<int32_t> TradeIndexOfQuote;
  struct {
    bool Valid = false;
    int32_t Start = 0, End = -1;
    std::vector<int32_t> Quotes;
  } Visible;
  std::vector<qxcom::ComPtr<Tqx2baseDrawLayerEvent>> Painters;  // by layer index
  TKlineFont AxisFont, NameFont, HotFont;
  QString StockCode, StockName;
  qxcom::ComPtr<Iqx2ValuePosMapper> ValueMapper;
  qxcom::ComPtr<Tqx2KlineDatePosMapper> DateMapper;
  qxcom::ComPtr<Iqx2ValuePosMapper> VolumeMapper;
  TKlineCoordinateLine CoordinateLine = kclGrowth;
  bool Logarithmic = true;
  QString HotDateText, HotValueText;
  QPoint MousePos{0, 0};
  QPoint CrossPos{0, 0};
  qxcom::ComPtr<Iqx2KlineDrawEvent> DrawEvent;
  bool RangeValid = false;
  float MinPrice = 0, MaxPrice = 0, MaxAmount = 0;
  TKlineDrawConfig2 DrawConfig{*this};
  std::vector<const QxQuoteRecord*> Markers;
  std::vector<int32_t> MarkerDates;
  TKlineDrawer2MarkerClickEvent OnMarkerClick;
  TKlineDrawer2Layout Layout{};
};
