#pragma once

// A complete daily candlestick pane on a layered draw canvas: a title line,
// date labels along the top, price labels and coordinate lines in a left
// margin, the candles, an amount pane with two moving averages, and a cross
// cursor with a value label and a date label. It follows a date server, so
// that several panes scroll together, and adjusts prices for ex-rights.
//
// Five layers, bottom to top: the pane, the date label, the value label, the
// horizontal and the vertical cursor line. A mouse move only moves and
// re-renders the small label and cursor layers; the pane is rendered on
// layout, range, mode and data changes.
//
// Also here: an IQuoteEnum filled by its owner along a date server's dates, and
// a value list showing the visible range of a date server.

#include "qx2base/chart/un_KlineTool.h"
#include "qx2base/chart/un_QX2_DrawCanvas.h"
#include "qx2base/export.h"
#include "qx2base/interfaces/qxhost50PlainInterface.h"
#include "qx2base/objects/un_DispatchedObject.h"
#include "qx2base/routines/un_qxPublic.h"

#include "platform/ui/color.h"

#include <QFont>
#include <QFontMetrics>
#include <QPoint>
#include <QRect>
#include <QString>
#include <array>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

class TqxCommonKlineDrawer;

// Ex-right adjustment of prices.
enum TKlineDRMode : uint8_t {
  kdmNone,      // raw prices
  kdmFirstDay,  // relative to the first record's adjustment factor
  kdmLastDay,   // relative to the last record's
};

enum TKlineCoordinateLine : uint8_t {
  kclNone,
  kclGrowth,         // a line at every 10 % step up from the lowest value
  kclGoldenSection,  // bottom, top, middle and the 0.382 and 0.618 points
};

// An owner's replacement of the range computation: it fills the three values
// and sets ADone.
using TKlineDrawerCalcRangeMinMaxEvent = std::function<void(TqxCommonKlineDrawer* Sender, float& AQuoteMin,
                                                            float& AQuoteMax, float& AMountMax, bool& ADone)>;

// The colours every candlestick chart starts with: the coordinate lines and
// the cursor's labels.
inline constexpr qxui::TColor kKlineLineColor = 0x808080;      // grey
inline constexpr qxui::TColor kKlineHotLabelColor = 0x0000FF;  // red

// Fonts, measures and colours of the pane.
class QX2BASE_API TKlineDrawConfig {
 public:
  TKlineDrawConfig(const QFont& TitleFont, const QFont& AxisFont, const QFont& LabelFont);

  // (H - AxisRowHeight - TitleHeight - 8) div 4 when that difference is above 8, else 0.
  static int32_t AmountPaneHeightFor(int32_t Height, int32_t AxisRowHeight, int32_t TitleHeight);

  int32_t AxisRowHeight;  // height of the date-label row: digit and weekday text height + 2
  QFont AxisFont;         // date and price labels
  int32_t TitleHeight;    // height of the title row below the date row
  QFont TitleFont;
  int32_t AxisLabelWidth;  // width of the left margin: width of "-000.000" + 2
  QFont LabelFont;
  int32_t AmountPaneHeight = 0;  // 0 until the pane has a size
  QFont HotLabelFont;            // the cursor's value and date labels
  qxui::TColor HotLabelColor = kKlineHotLabelColor;
  qxui::TColor LineColor = kKlineLineColor;
  // Text colours of the three fonts (a font of the original carried its colour).
  qxui::TColor TitleFontColor = qxui::clBlack;
  qxui::TColor AxisFontColor = qxui::clBlack;
  qxui::TColor LabelFontColor = qxui::clBlack;
};

// ---- measures, cursor labels and texts of every candlestick chart ----

// The height of a row of axis text (digits and weekday characters).
QX2BASE_API int32_t KlineTextHeight(const QFontMetrics& Metrics);
// The width of the price-label margin: the text "-000.000" and 2 pixels.
QX2BASE_API int32_t KlineValueLabelWidth(const QFontMetrics& Metrics);
// Pixels of the label's colour left and right of the cursor's date text: a
// weekday character may fill its cell, and ends inside the label, not at
// its edge.
inline constexpr int32_t kHotDateLabelMargin = 2;
// The bounds of the cursor's date label at the top of the pane for its text
// of Text's size and the margins: centred on X, but not left of StartPos, and
// ending before EndPos.
QX2BASE_API Tqx2Bounds HotDateLabelBounds(int32_t X, QSize Text, int32_t StartPos, int32_t EndPos);
// The cursor's value text at row Y: the price there when Y lies within the
// price scale, else the amount (shown a unit up: it counts in ten thousands)
// when within the amount scale, else empty.
QX2BASE_API QString CursorValueText(int32_t Y, Iqx2ValuePosMapper& Prices, Iqx2ValuePosMapper& Amounts);
// One line of text in Box, on the pixels below it (a clear brush).
QX2BASE_API void DrawKlineText(qxui::Canvas& Canvas, const QFont& Font, qxui::TColor Color, const QString& Text,
                               QRect Box, unsigned Align);
// A cursor label: the painter's whole picture in Back and the text on it,
// Margin pixels in from the left and right; nothing without a picture or a
// text.
QX2BASE_API void DrawHotLabel(Tqx2baseDrawLayerEvent& Painter, qxui::TColor Back, const QFont& Font, qxui::TColor Color,
                              const QString& Text, unsigned Align, int32_t Margin = 0);

// ---- layout rules of the pane, shared with the tests ----

// The values of the growth lines: from the lowest value up in steps of 10 %
// (32-bit floats) while below the highest. Nothing for a lowest value of 0 or
// below (the steps would never reach the highest), and at most kMaxGrowthLines.
inline constexpr int32_t kMaxGrowthLines = 1000;
QX2BASE_API std::vector<float> GrowthLineValues(float MinValue, float MaxValue);

// The pixels of the golden-section lines between the two ends: the middle,
// then the 0.382 and 0.618 points counted from MaxPos (rounded half to even).
QX2BASE_API std::array<int32_t, 3> GoldenSectionPositions(int32_t MinPos, int32_t MaxPos);

// Places the date labels from the newest (rightmost) to the oldest: the newest
// box ends at W - 1; each box is twice its text wide and ends at or before the
// left edge of the box placed before it, and none reaches into the margin.
class QX2BASE_API TDateLabelPlacer {
 public:
  struct Box {
    int32_t Left;
    int32_t Right;
  };
  TDateLabelPlacer(int32_t Width, int32_t AxisLabelWidth) : Width(Width), AxisLabelWidth(AxisLabelWidth) {}
  // The box of a label of TextWidth pixels for a bar centred at Pos, or none.
  std::optional<Box> Place(int32_t Pos, int32_t TextWidth);
  // False when no label of any width fits at Pos (its text need not be made).
  bool MayPlace(int32_t Pos) const { return !Limit || Pos <= *Limit; }

 private:
  int32_t Width;
  int32_t AxisLabelWidth;
  std::optional<int32_t> Limit;  // left edge of the last box placed
};

// The widths of date labels (month.day and weekday) in one font, measured
// once per date: a repaint over thousands of dates measures only the dates it
// has not met before. A new font forgets every width.
class QX2BASE_API TDateLabelWidths {
 public:
  // The label text of a date.
  static QString Text(int32_t Date);
  // Measures with Metrics, the measures of Font; starts over when Font
  // differs from the font of the widths kept.
  void UseFont(const QFont& Font, const QFontMetrics& Metrics);
  // 0 before UseFont.
  int32_t Width(int32_t Date);

 private:
  QFont Font;
  std::optional<QFontMetrics> Metrics;
  std::unordered_map<int32_t, int32_t> Widths;  // by date
};

// The mean amount of the trading records max(TradeIndex - Back, 0) .. TradeIndex,
// summed as 32-bit floats.
QX2BASE_API float MeanTradeAmount(IQuoteEnum& Quotes, const TIntArray& QuoteIndexByTradeIndex, int32_t TradeIndex,
                                  int32_t Back);

// ---- layer painters ----

// A painter that draws for a drawer (a plain reference: the drawer outlives it).
class QX2BASE_API TKlineDrawItem : public Tqx2baseDrawLayerEvent {
 public:
  explicit TKlineDrawItem(TqxCommonKlineDrawer* Drawer) : Drawer(Drawer) {}

 protected:
  TqxCommonKlineDrawer* Drawer;
};

// The pane: title, date labels, coordinate lines, candles and amount pane. Its
// layer always covers the whole canvas.
class QX2BASE_API TKlineDrawItemKline final : public TKlineDrawItem {
 public:
  using TKlineDrawItem::TKlineDrawItem;
  void DoCanvasDimensionChanged(Iqx2DrawCanvas* Canvas) override;
  void DoLayerDimensionChanged(Iqx2DrawCanvas* Canvas, Iqx2DrawLayer* Layer) override;

 protected:
  void InternalDrawOnLayer() override;

 private:
  void drawTitle(qxui::Canvas& Canvas, int32_t W);
  void drawDateLabels(qxui::Canvas& Canvas, int32_t W);
  void drawCoordinateLines(qxui::Canvas& Canvas, int32_t W);
  void drawCoordinateLine(qxui::Canvas& Canvas, int32_t W, float Value);
  void drawCandles(Iqx2KlineSimpleCanvas& Simple);
  void drawAmountPane(qxui::Canvas& Canvas, Iqx2KlineSimpleCanvas& Simple);

  TDateLabelWidths LabelWidths;
};

// The cursor's date label.
class QX2BASE_API TKlineDrawItemHotDate final : public TKlineDrawItem {
 public:
  using TKlineDrawItem::TKlineDrawItem;

 protected:
  void InternalDrawOnLayer() override;
};

// The cursor's value label.
class QX2BASE_API TKlineDrawItemHotValue final : public TKlineDrawItem {
 public:
  using TKlineDrawItem::TKlineDrawItem;

 protected:
  void InternalDrawOnLayer() override;
};

// One cursor line: white on the background colour, leaving its last pixel.
class QX2BASE_API TCrossLayerEvent final : public Tqx2baseDrawLayerEvent {
 protected:
  void InternalDrawOnLayer() override;
};

// ---- the drawer ----

class QX2BASE_API TqxCommonKlineDrawer final
    : public TDispatchedObject<TqxCommonKlineDrawer, Iqx2KlineDataEnum, Iqx2DateClient> {
 public:
  static constexpr qxcom::InterfaceEntry<TqxCommonKlineDrawer> interfaceTable[] = {
      qxcom::interfaceEntry<TqxCommonKlineDrawer, Iqx2KlineDataEnum>(IID_Iqx2KlineDataEnum),
      qxcom::interfaceEntry<TqxCommonKlineDrawer, Iqx2DateClient>(IID_Iqx2DateClient)};

  TqxCommonKlineDrawer(const QFont& TitleFont, const QFont& AxisFont, const QFont& LabelFont);
  // Clears the layers of a canvas still attached: its painters refer to this drawer.
  ~TqxCommonKlineDrawer() override;

  // Attaches the canvas (null detaches): its layers are cleared and five new
  // ones made. Failures of the date server or the quote enumeration throw.
  void Set_qxCanavs(Iqx2DrawCanvas* Canvas);
  Iqx2DrawCanvas* Get_qxCanavs() const { return Canvas.get(); }
  // Stores the enumeration and rebuilds the trade-index arrays and DRBase; it
  // neither recomputes the ranges nor repaints.
  void Set_QuoteEnum(IQuoteEnum* QuoteEnum);
  IQuoteEnum* Get_QuoteEnum() const { return QuoteEnum.get(); }
  // Passed to the candle drawing.
  void SetDrawEvent(Iqx2KlineDrawEvent* Event) { DrawEvent = qxcom::ComPtr<Iqx2KlineDrawEvent>(Event); }

  // Iqx2KlineDataEnum: the bars of the visible dates, ex-right adjusted.
  HRESULT Get_Count(int32_t* Result) override;
  HRESULT Get_Item(int32_t Index, Tqx2KlineData* Item) override;
  HRESULT Get_Min(float* Result) override;
  HRESULT Get_Max(float* Result) override;

  // Iqx2DateClient
  HRESULT Get_DateServer(Iqx2DateServer** Result) override;
  HRESULT Set_DateServer(Iqx2DateServer* Server) override;
  HRESULT DoRangeCountChanged() override;
  HRESULT DoRangeMoved() override;
  HRESULT DoDatesReset() override;
  HRESULT DoCurrentDateChanged() override;

  // Sets the date server's cursor to the date under P and moves the cursor.
  void SetMousePosition(QPoint P);
  // Moves the cursor lines and the value label; a point outside the pane
  // ((-1, -1) when the mouse leaves) hides them.
  void SetCrossPosition(QPoint P);
  void SetKlineCoordinateLine(TKlineCoordinateLine Mode);
  void SetKlineDRMode(TKlineDRMode Mode);
  void SetLogarithmicCoor(bool Log);
  // Paints the canvas's bounds onto its own target.
  void RepaintCanvas();
  // The candle area: date mapper StartPos .. EndPos, price mapper MaxPos .. MinPos.
  TRect GetKlineRect();
  // The quote index of a date-server index: -1 without a trading record.
  int32_t GetQuoteIndex(int32_t DateIndex);
  int32_t GetQuoteIndexByTradeDateIndex(int32_t Index) const;
  int32_t GetTradeDateIndexByQuoteIndex(int32_t Index) const;
  int32_t GetTradeDateCount() const { return int32_t(QuoteIndexByTradeIndex.size()); }
  // Converts a price of the date between adjustment modes.
  float TranserValue(float Value, TKlineDRMode FromMode, TKlineDRMode ToMode, int32_t DateIndex);
  float GetQuoteDRValue(float Value, TKlineDRMode Mode, int32_t DateIndex);
  void DoCalcRangeMinMax();
  bool GetCurrentRangeMinMax();

  TKlineDrawConfig& DrawConfig() { return Config; }
  TKlineDRMode GetDRMode() const { return DRMode; }
  float GetDRBase() const { return DRBase; }
  bool GetLogarithmic() const { return Logarithmic; }
  TKlineCoordinateLine GetCoordinateLine() const { return CoordinateLine; }
  bool GetRangeValid() const { return RangeValid; }
  float GetQuoteMin() const { return QuoteMin; }
  float GetQuoteMax() const { return QuoteMax; }
  float GetAmountMax() const { return AmountMax; }
  const QString& GetValueText() const { return ValueText; }
  const QString& GetDateText() const { return DateText; }
  Iqx2ValuePosMapper* GetPriceMapper() const { return PriceMapper.get(); }
  Iqx2DatePosMapper* GetDateMapper() const { return DateMapper.get(); }
  Iqx2ValuePosMapper* GetAmountMapper() const { return AmountMapper.get(); }

  QString StockName;
  QString StockCode;
  TKlineDrawerCalcRangeMinMaxEvent OnCalcRangeMinMax;

 private:
  friend class TKlineDrawItemKline;
  friend class TKlineDrawItemHotDate;
  friend class TKlineDrawItemHotValue;

  void rangeCountChanged();
  void rangeMoved();
  void currentDateChanged();
  void initPriceMapper(int32_t Height);
  void initAmountMapper(int32_t Height);
  void initDateMapper(int32_t Width);
  // Recomputes the pane's layout for a new size of the K-line layer.
  void layoutPane(int32_t Width, int32_t Height);
  Tqx2Bounds klineBounds() const;
  float totalDR(int32_t QuoteIndex);
  float adjusted(float Raw, int32_t QuoteIndex);
  float adjustmentBase(TKlineDRMode Mode, int32_t Count);
  int32_t server(HRESULT (Iqx2DateServer::*Getter)(int32_t*)) const;
  bool serverEmpty() const;
  static void showLabel(Tqx2baseDrawLayerEvent& Painter, const Tqx2Bounds& Bounds);

  qxcom::ComPtr<Iqx2DateServer> DateServer;
  qxcom::ComPtr<Iqx2DrawCanvas> Canvas;
  qxcom::ComPtr<TKlineDrawItemKline> KlineItem;
  qxcom::ComPtr<TKlineDrawItemHotDate> HotDateItem;
  qxcom::ComPtr<TKlineDrawItemHotValue> HotValueItem;
  qxcom::ComPtr<TCrossLayerEvent> CrossHLine;
  qxcom::ComPtr<TCrossLayerEvent> CrossVLine;
  qxcom::ComPtr<IQuoteEnum> QuoteEnum;
  qxcom::ComPtr<Iqx2KlineDrawEvent> DrawEvent;
  qxcom::ComPtr<Iqx2ValuePosMapper> PriceMapper;
  qxcom::ComPtr<Tqx2KlineDatePosMapper> DateMapper;
  qxcom::ComPtr<Iqx2ValuePosMapper> AmountMapper;
  float QuoteMin = 0;
  float QuoteMax = 0;
  float AmountMax = 0;
  TKlineDRMode DRMode = kdmLastDay;
  float DRBase = 1;
  TKlineDrawConfig Config;
  QPoint MousePos{-1, -1};
  QString ValueText;
  QString DateText;
  bool Logarithmic = true;
  QPoint CrossPos{-1, -1};
  bool RangeValid = false;
  TKlineCoordinateLine CoordinateLine = kclGrowth;
  TIntArray QuoteIndexByTradeIndex;
  TIntArray TradeIndexByQuoteIndex;
};

// ---- data adapters ----

// Daily records filled by the owner, one per date of a date server; a record
// exists where its close is valid. Operations it has no data for answer fixed
// values.
class QX2BASE_API TqxCommonKlineData final : public TDispatchedObject<TqxCommonKlineData, IQuoteEnum> {
 public:
  static constexpr qxcom::InterfaceEntry<TqxCommonKlineData> interfaceTable[] = {
      qxcom::interfaceEntry<TqxCommonKlineData, IQuoteEnum>(IID_IQuoteEnum)};

  TqxCommonKlineData();

  // A new server empties every record (one per date of the server).
  void Set_DateServer(Iqx2DateServer* Server);
  // Stores the high, open, low, close and amount of the record at Index.
  void SetKlineData(int32_t Index, float High, float Open, float Low, float Close, float Amount);

  HRESULT PrepareByDate(int32_t Date) override;
  HRESULT Get_Count(int32_t* Result) override;
  HRESULT Get_StockIDAt(int32_t Index, int32_t* Result) override;
  HRESULT Get_DateAt(int32_t Index, int32_t* Result) override;
  HRESULT Get_OpenAt(int32_t Index, float* Result) override;
  HRESULT Get_CloseAt(int32_t Index, float* Result) override;
  HRESULT Get_HighAt(int32_t Index, float* Result) override;
  HRESULT Get_VolumeAt(int32_t Index, float* Result) override;
  HRESULT Get_AmountAt(int32_t Index, float* Result) override;
  // 0 where the close is valid, else 3 (no record).
  HRESULT Get_StateAt(int32_t Index, int32_t* Result) override;
  // The nearest valid close before Index; the close at Index when there is none.
  HRESULT Get_LastCloseAt(int32_t Index, float* Result) override;
  HRESULT PrepareByID(int32_t StockID) override;
  HRESULT Get_TradeDateList(VARIANT* Result) override;
  HRESULT Get_StockIDList(VARIANT* Result) override;
  HRESULT Get_LowAt(int32_t Index, float* Result) override;
  HRESULT Get_iProgressHandler(IProgressEvent** Result) override;
  HRESULT Set_iProgressHandler(IProgressEvent* Handler) override;
  HRESULT CreateStockEnum(IStockEnum** Result) override;
  // The server's index of the date when all five values there are valid, else -1.
  HRESULT GetDateIndex(int32_t Date, int32_t* Result) override;
  HRESULT Get_DRAt(int32_t Index, float* Result) override;
  HRESULT Get_TQAt(int32_t Index, float* Result) override;
  HRESULT Get_TotalDRAt(int32_t Index, float* Result) override;
  HRESULT GetDateGlobalIndex(int32_t Date, int32_t* Result) override;
  HRESULT Get_CountSkipPause(int32_t* Result) override;
  HRESULT GetDateIndexSkipPause(int32_t Date, int32_t* Result) override;
  HRESULT Get_DateSkipPauseAt(int32_t Index, int32_t* Result) override;
  HRESULT Get_GlobalTradeDateList(VARIANT* Result) override;
  HRESULT Get_LastTradeDateAt(int32_t Index, int32_t* Result) override;

 private:
  HRESULT valueAt(Iqx2ValueEnum& List, int32_t Index, float* Result);

  qxcom::ComPtr<Iqx2ValueEnum> HighValues, OpenValues, LowValues, CloseValues, AmountValues;
  qxcom::ComPtr<Iqx2DateServer> DateServer;
};

// The visible range of a date server over a full-length value list: index 0 is
// the first visible date.
class QX2BASE_API Tqx2ValueEnumByDateServer final : public TDispatchedObject<Tqx2ValueEnumByDateServer, Iqx2ValueEnum> {
 public:
  static constexpr qxcom::InterfaceEntry<Tqx2ValueEnumByDateServer> interfaceTable[] = {
      qxcom::interfaceEntry<Tqx2ValueEnumByDateServer, Iqx2ValueEnum>(IID_Iqx2ValueEnum)};

  // Takes Min and Max from the source's visible range; failures throw.
  Tqx2ValueEnumByDateServer(Iqx2DateServer* DateServer, Iqx2ValueEnum* Source);

  // The server's page size.
  HRESULT Get_Count(int32_t* Result) override;
  HRESULT Get_Min(float* Result) override;
  HRESULT Get_Max(float* Result) override;
  HRESULT Get_Item(int32_t Index, float* Result) override;
  HRESULT Get_Valid(int32_t Index, VARIANT_BOOL* Result) override;
  // Refreshes Min and Max and answers true when the visible range holds a
  // valid value (the opposite sense of Tqx2ValueEnumImpl's).
  HRESULT Get_Empty(VARIANT_BOOL* Result) override;
  // A view is read-only: these two change nothing and answer S_OK, as the
  // view's callers expect (the values are set on the source list).
  HRESULT InitValues(int32_t Count, VARIANT_BOOL AllValid, float Value) override;
  HRESULT Setqx2Value(int32_t Index, float Value) override;
  HRESULT GetMinMax(int32_t FromIndex, int32_t ToIndex, float* Min, float* Max, VARIANT_BOOL* Found) override;

 private:
  bool refreshRange();
  int32_t rangeStart() const;

  qxcom::ComPtr<Iqx2ValueEnum> Source;
  qxcom::ComPtr<Iqx2DateServer> DateServer;
  float Min = 0;
  float Max = 0;
};
