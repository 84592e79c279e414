/*
 * Drives a candlestick pane from a date server, a quote enumeration and a five-layer canvas.
 * Date-server notifications run rangeCountChanged, then rangeMoved, then currentDateChanged: the
 * date mapper is re-laid out, the visible price and amount range is recomputed and the price and
 * amount mappers set from it, the pane layer is re-rendered, and the date label is moved. Mouse
 * moves set the server's cursor and move only the cross lines and value label. Prices are ex-right
 * adjusted as raw × total factor ÷ DRBase, using the trade-index arrays that Set_QuoteEnum builds.
 * Failed HRESULTs go through check, and the COM entry points run their bodies inside safeCall.
 */
#include "qx2base/chart/un_commonKlineDrawer.h"

#include "platform/ui/canvas.h"

#include <QFontMetrics>
#include <cmath>
#include <limits>

using qxcom::check;

namespace {

// Digits, the dot and weekday characters: the row height must fit the tallest of these glyphs, not
// just the font's nominal height.
constexpr char16_t kAxisRowSample[] = u"0123456789.一二三四五六日";
// The widest price label expected in the left margin.
constexpr char16_t kAxisLabelSample[] = u"-000.000";

// Any non-zero VARIANT_BOOL counts as true, so the test is against VARIANT_FALSE rather than
// equality with VARIANT_TRUE.
bool isTrue(VARIANT_BOOL value) { return value != VARIANT_FALSE; }

// Reads one indexed field of the quote enumeration through a member-function pointer, passing its
// HRESULT to check.
template <class T>
T ask(IQuoteEnum& quotes, HRESULT (IQuoteEnum::*getter)(int32_t, T*), int32_t index) {
  T value{};
  check((quotes.*getter)(index, &value));
  return value;
}

int32_t quoteCount(IQuoteEnum& quotes) {
  int32_t count = 0;
  check(quotes.Get_Count(&count));
  return count;
}

bool isTradeRecord(IQuoteEnum& quotes, int32_t index) {
  return IsTradeDay(ask(quotes, &IQuoteEnum::Get_StateAt, index));
}

// A mapper's MinPos may lie below or above its MaxPos in pixels, so Value is tested against the
// sorted ends; with MinPos 300 and MaxPos 40, Y 100 is inside.
bool within(int32_t Value, Iqx2ValuePosMapper& Mapper) {
  int32_t a = 0, b = 0;
  check(Mapper.Get_MinPos(&a));
  check(Mapper.Get_MaxPos(&b));
  return std::min(a, b) <= Value && Value <= std::max(a, b);
}

QString valueAt(int32_t Y, Iqx2ValuePosMapper& Mapper, int32_t UnitStep) {
  float value = 0;
  check(Mapper.GetValue(Y, &value));
  return QString::fromStdU16String(FloatToString(value, UnitStep));
}

}  // namespace

// ---- measures and cursor labels ----

int32_t KlineTextHeight(const QFontMetrics& Metrics) {
  // The larger of the font height and the sample's bounding box, so glyphs reaching past the
  // nominal height still fit the row.
  return std::max(Metrics.height(), Metrics.boundingRect(QString::fromUtf16(kAxisRowSample)).height());
}

int32_t KlineValueLabelWidth(const QFontMetrics& Metrics) {
  return Metrics.horizontalAdvance(QString::fromUtf16(kAxisLabelSample)) + 2;
}

// Worked case: X 100, text 36 wide, margin 2 gives width 40 and left 80; with EndPos 110, 80 + 40
// ≥ 110, so left becomes 110 − 40 − 1 = 69. The right clamp runs last, so it wins over StartPos
// when the label cannot fit both.
Tqx2Bounds HotDateLabelBounds(int32_t X, QSize Text, int32_t StartPos, int32_t EndPos) {
  const int32_t width = Text.width() + 2 * kHotDateLabelMargin;
  int32_t left = std::max(X - width / 2, StartPos);
  if (left + width >= EndPos) left = EndPos - width - 1;
  return QX2Bounds(left, 0, width, Text.height());
}

// Prices are tested first, so a row inside both scales shows a price. Prices use unit step 0 and
// amounts step 1.
QString CursorValueText(int32_t Y, Iqx2ValuePosMapper& Prices, Iqx2ValuePosMapper& Amounts) {
  if (within(Y, Prices)) return valueAt(Y, Prices, 0);
  if (within(Y, Amounts)) return valueAt(Y, Amounts, 1);
  return {};
}

// ---- configuration ----

TKlineDrawConfig::TKlineDrawConfig(const QFont& TitleFont, const QFont& AxisFont, const QFont& LabelFont)
    : AxisRowHeight(KlineTextHeight(QFontMetrics(AxisFont)) + 2),
      AxisFont(AxisFont),
      TitleHeight(KlineTextHeight(QFontMetrics(TitleFont))),
      TitleFont(TitleFont),
      AxisLabelWidth(KlineValueLabelWidth(QFontMetrics(AxisFont))),
      LabelFont(LabelFont),
      HotLabelFont(LabelFont) {}

// Example: height 400, axis row 20, title 18 leaves 362, giving (362 − 8) / 4 = 88 pixels; a
// remainder of 8 or less gives 0.
int32_t TKlineDrawConfig::AmountPaneHeightFor(int32_t Height, int32_t AxisRowHeight, int32_t TitleHeight) {
  const int32_t rest = Height - AxisRowHeight - TitleHeight;
  return rest > 8 ? (rest - 8) / 4 : 0;
}

// ---- drawer ----

TqxCommonKlineDrawer::TqxCommonKlineDrawer(const QFont& TitleFont, const QFont& AxisFont, const QFont& LabelFont)
    : PriceMapper(new TKlineLogarithmicValuePosMapper),
      DateMapper(new Tqx2KlineDatePosMapper),
      AmountMapper(new Tqx2baseValuePosMapper),
      Config(TitleFont, AxisFont, LabelFont) {}

// The painters keep a plain pointer back to this drawer, so their layers must go before it does.
TqxCommonKlineDrawer::~TqxCommonKlineDrawer() {
  if (Canvas) Canvas->ClearLayers();
}

// Throws E_UNEXPECTED when no date server is set, instead of returning a value that would look
// like real data.
int32_t TqxCommonKlineDrawer::server(HRESULT (Iqx2DateServer::*Getter)(int32_t*)) const {
  if (!DateServer) throw qxcom::OleError(E_UNEXPECTED, u"K 线图没有日期服务");
  int32_t value = 0;
  check((DateServer.get()->*Getter)(&value));
  return value;
}

// A missing server counts as empty, so callers can skip all date work with one test.
bool TqxCommonKlineDrawer::serverEmpty() const {
  if (!DateServer) return true;
  VARIANT_BOOL empty = VARIANT_TRUE;
  check(DateServer->Get_IsEmpty(&empty));
  return isTrue(empty);
}

// The bounds of layer 0; empty bounds before a canvas is attached.
Tqx2Bounds TqxCommonKlineDrawer::klineBounds() const {
  const auto layer = KlineItem ? KlineItem->GetAttachedDrawLayer() : nullptr;
  return layer ? layer->Get_Bounds() : EmptyBounds();
}

// Attaching the same canvas again does nothing. Otherwise the old layers are cleared before their
// painters are released, and new painters are made only for a non-null canvas.
void TqxCommonKlineDrawer::Set_qxCanavs(Iqx2DrawCanvas* NewCanvas) {
  if (NewCanvas == Canvas.get()) return;
  if (Canvas) Canvas->ClearLayers();
  KlineItem.reset();
  HotDateItem.reset();
  HotValueItem.reset();
  CrossHLine.reset();
  CrossVLine.reset();
  Canvas = qxcom::ComPtr<Iqx2DrawCanvas>(NewCanvas);
  if (!Canvas) return;
  KlineItem = qxcom::ComPtr<TKlineDrawItemKline>(new TKlineDrawItemKline(this));
  HotDateItem = qxcom::ComPtr<TKlineDrawItemHotDate>(new TKlineDrawItemHotDate(this));
  HotValueItem = qxcom::ComPtr<TKlineDrawItemHotValue>(new TKlineDrawItemHotValue(this));
  CrossHLine = qxcom::ComPtr<TCrossLayerEvent>(new TCrossLayerEvent);
  CrossVLine = qxcom::ComPtr<TCrossLayerEvent>(new TCrossLayerEvent);
  // Layer numbers fix the stacking order: the pane at the bottom, then the date label, value label
  // and the two cursor lines.
  const auto kline = Canvas->NewLayer(0, KlineItem.get());
  Canvas->NewLayer(1, HotDateItem.get());
  Canvas->NewLayer(2, HotValueItem.get());
  Canvas->NewLayer(3, CrossHLine.get());
  Canvas->NewLayer(4, CrossVLine.get());
  kline->Set_Bounds(Canvas->Get_CanvasBounds());
  // With a server already set, the new canvas gets mappers laid out for its size and a first
  // render.
  if (DateServer) rangeCountChanged();
}

float TqxCommonKlineDrawer::totalDR(int32_t QuoteIndex) {
  return ask(*QuoteEnum, &IQuoteEnum::Get_TotalDRAt, QuoteIndex);
}

// kdmFirstDay divides by record 0's factor and kdmLastDay by record Count − 1's; kdmNone keeps 1.
float TqxCommonKlineDrawer::adjustmentBase(TKlineDRMode Mode, int32_t Count) {
  float base = 1;
  if (Mode == kdmFirstDay)
    base = totalDR(0);
  else if (Mode == kdmLastDay)
    base = totalDR(Count - 1);
  // A factor of 0 (or not a number) would divide by zero: show raw prices.
  return std::isfinite(base) && base != 0 ? base : 1.0f;
}

// A null or empty enumeration returns early, leaving the index arrays and DRBase as they were.
void TqxCommonKlineDrawer::Set_QuoteEnum(IQuoteEnum* NewQuoteEnum) {
  QuoteEnum = qxcom::ComPtr<IQuoteEnum>(NewQuoteEnum);
  if (!QuoteEnum) return;
  const int32_t count = quoteCount(*QuoteEnum);
  if (count < 1) return;
  DRBase = adjustmentBase(DRMode, count);
  // Both arrays start at count entries of −1. The loop packs trading records to the front of
  // QuoteIndexByTradeIndex; with states trade, none, trade it gives [0, 2] and
  // TradeIndexByQuoteIndex [0, −1, 1].
  QuoteIndexByTradeIndex.assign(size_t(count), -1);
  TradeIndexByQuoteIndex.assign(size_t(count), -1);
  int32_t trade = 0;
  for (int32_t q = 0; q < count; ++q) {
    if (!isTradeRecord(*QuoteEnum, q)) continue;
    QuoteIndexByTradeIndex[size_t(trade)] = q;
    TradeIndexByQuoteIndex[size_t(q)] = trade;
    ++trade;
  }
  // Trims the packed array to the number of trading records.
  QuoteIndexByTradeIndex.resize(size_t(trade));
}

// Goes from server index to date, then from date to quote index through GetDateIndex, and rejects
// indexes out of range and non-trading records.
int32_t TqxCommonKlineDrawer::GetQuoteIndex(int32_t DateIndex) {
  if (!QuoteEnum || !DateServer) return -1;
  const int32_t count = quoteCount(*QuoteEnum);
  if (count < 1 || DateIndex < 0 || DateIndex >= server(&Iqx2DateServer::Get_DateCount)) return -1;
  int32_t date = 0;
  check(DateServer->Get_Dates(DateIndex, &date));
  int32_t q = -1;
  check(QuoteEnum->GetDateIndex(date, &q));
  if (q < 0 || q >= count || !isTradeRecord(*QuoteEnum, q)) return -1;
  return q;
}

int32_t TqxCommonKlineDrawer::GetQuoteIndexByTradeDateIndex(int32_t Index) const {
  return Index >= 0 && size_t(Index) < QuoteIndexByTradeIndex.size() ? QuoteIndexByTradeIndex[size_t(Index)] : -1;
}

int32_t TqxCommonKlineDrawer::GetTradeDateIndexByQuoteIndex(int32_t Index) const {
  return Index >= 0 && size_t(Index) < TradeIndexByQuoteIndex.size() ? TradeIndexByQuoteIndex[size_t(Index)] : -1;
}

// Computed in double: raw 10 with factor 2 and DRBase 4 gives 5.
float TqxCommonKlineDrawer::adjusted(float Raw, int32_t QuoteIndex) {
  if (DRMode == kdmNone) return Raw;
  return float(double(Raw) * totalDR(QuoteIndex) / DRBase);
}

// Brings Value to a common scale and then divides by the target mode's factor. The common scale is
// Value itself for kdmFirstDay, Value × the day's factor from kdmNone, and Value × the last
// record's factor from kdmLastDay. From kdmNone to kdmLastDay with factors 2 and 4: 10 × 2 / 4 =
// 5.
float TqxCommonKlineDrawer::TranserValue(float Value, TKlineDRMode FromMode, TKlineDRMode ToMode, int32_t DateIndex) {
  if (FromMode == ToMode) return Value;
  const int32_t q = GetQuoteIndex(DateIndex);
  // A date without a trading record is returned unconverted.
  if (q < 0) return Value;
  const int32_t last = quoteCount(*QuoteEnum) - 1;
  // A zero or non-finite factor acts as 1, so no division by zero.
  auto factor = [&](float f) { return std::isfinite(f) && f != 0 ? double(f) : 1.0; };
  double firstDayScale = Value;
  if (FromMode == kdmNone)
    firstDayScale *= factor(totalDR(q));
  else if (FromMode == kdmLastDay)
    firstDayScale *= factor(totalDR(last));
  if (ToMode == kdmNone) return float(firstDayScale / factor(totalDR(q)));
  if (ToMode == kdmLastDay) return float(firstDayScale / factor(totalDR(last)));
  return float(firstDayScale);
}

float TqxCommonKlineDrawer::GetQuoteDRValue(float Value, TKlineDRMode Mode, int32_t DateIndex) {
  return TranserValue(Value, Mode, DRMode, DateIndex);
}

// Scans RangeStart..RangeEnd inclusive. The first trading record seeds all three values, and lows
// and highs are adjusted while amounts stay raw. Returns false, leaving the values untouched, when
// the range holds no trading record.
bool TqxCommonKlineDrawer::GetCurrentRangeMinMax() {
  if (!QuoteEnum || !DateServer) return false;
  bool found = false;
  const int32_t end = server(&Iqx2DateServer::Get_RangeEnd);
  for (int32_t k = server(&Iqx2DateServer::Get_RangeStart); k <= end; ++k) {
    const int32_t q = GetQuoteIndex(k);
    if (q < 0) continue;
    const float low = adjusted(ask(*QuoteEnum, &IQuoteEnum::Get_LowAt, q), q);
    const float high = adjusted(ask(*QuoteEnum, &IQuoteEnum::Get_HighAt, q), q);
    const float amount = ask(*QuoteEnum, &IQuoteEnum::Get_AmountAt, q);
    if (!found) {
      QuoteMin = low;
      QuoteMax = high;
      AmountMax = amount;
      found = true;
    } else {
      QuoteMin = std::min(QuoteMin, low);
      QuoteMax = std::max(QuoteMax, high);
      AmountMax = std::max(AmountMax, amount);
    }
  }
  return found;
}

// The candle area runs from below the title row to 8 pixels above the amount pane: height 400 with
// an amount pane of 88 gives 304 and 38 with the example rows.
void TqxCommonKlineDrawer::initPriceMapper(int32_t Height) {
  check(PriceMapper->InitMap(QuoteMin, QuoteMax, Height - Config.AmountPaneHeight - 8,
                             Config.AxisRowHeight + Config.TitleHeight));
}

void TqxCommonKlineDrawer::initAmountMapper(int32_t Height) {
  // Amounts 0..AmountMax fill the bottom AmountPaneHeight pixels, e.g. 400 to 312.
  check(AmountMapper->InitMap(0, AmountMax, Height, Height - Config.AmountPaneHeight));
}

void TqxCommonKlineDrawer::initDateMapper(int32_t Width) {
  // One slot per page entry between the price-label margin and the right edge.
  check(DateMapper->InitMap(server(&Iqx2DateServer::Get_PageSize), Config.AxisLabelWidth, Width));
}

// The values are zeroed and marked invalid first, so a handler that leaves ADone false, or an
// empty range, never keeps the previous range.
void TqxCommonKlineDrawer::DoCalcRangeMinMax() {
  RangeValid = false;
  QuoteMin = QuoteMax = AmountMax = 0;
  if (OnCalcRangeMinMax)
    OnCalcRangeMinMax(this, QuoteMin, QuoteMax, AmountMax, RangeValid);
  else
    RangeValid = GetCurrentRangeMinMax();
  // Mappers are set only from a valid range and need the pane's height, which only a canvas gives.
  if (RangeValid && Canvas) {
    const Tqx2Bounds pane = klineBounds();
    initPriceMapper(pane.Height);
    initAmountMapper(pane.Height);
  }
}

void TqxCommonKlineDrawer::layoutPane(int32_t Width, int32_t Height) {
  // Must come first: both mapper inits read AmountPaneHeight.
  Config.AmountPaneHeight = TKlineDrawConfig::AmountPaneHeightFor(Height, Config.AxisRowHeight, Config.TitleHeight);
  // A minimum or amount of 0 or below, as after a reset, skips the mapper until a range exists.
  if (QuoteMin > 0) initPriceMapper(Height);
  if (AmountMax > 0) initAmountMapper(Height);
  if (DateServer) initDateMapper(Width);
}

void TqxCommonKlineDrawer::rangeCountChanged() {
  // Without a canvas the mapper still learns the page size, but with zero width.
  if (Canvas)
    initDateMapper(klineBounds().Width);
  else
    check(DateMapper->InitMap(server(&Iqx2DateServer::Get_PageSize), 0, 0));
  rangeMoved();
}

void TqxCommonKlineDrawer::rangeMoved() {
  if (QuoteEnum) DoCalcRangeMinMax();
  // Runs after the range step so the pane renders with the mappers just set.
  if (Canvas) KlineItem->DoUpdateLayer();
  currentDateChanged();
}

// Moves and shows one label layer and re-renders only that layer.
void TqxCommonKlineDrawer::showLabel(Tqx2baseDrawLayerEvent& Painter, const Tqx2Bounds& Bounds) {
  const auto layer = Painter.GetAttachedDrawLayer();
  layer->Set_Bounds(Bounds);
  layer->Set_LayerVisible(true);
  Painter.DoUpdateLayer();
}

void TqxCommonKlineDrawer::currentDateChanged() {
  if (!Canvas || !DateServer || serverEmpty()) return;
  DateText = QString::fromStdU16String(DateToString(server(&Iqx2DateServer::Get_CurrentDate), true));
  const QFontMetrics metrics(Config.HotLabelFont);
  int32_t x = 0, startPos = 0, endPos = 0;
  // The label is centred on the current date's slot and kept between the date mapper's ends.
  check(DateMapper->GetPos(server(&Iqx2DateServer::Get_CurrentPos), &x));
  check(DateMapper->Get_StartPos(&startPos));
  check(DateMapper->Get_EndPos(&endPos));
  showLabel(*HotDateItem,
            HotDateLabelBounds(x, {metrics.horizontalAdvance(DateText), metrics.height()}, startPos, endPos));
}

void TqxCommonKlineDrawer::SetMousePosition(QPoint P) {
  // Only a changed point moves the server cursor; the cross is always passed on, and
  // SetCrossPosition skips unchanged points itself.
  if (P != MousePos) {
    MousePos = P;
    if (DateServer) {
      int32_t index = 0;
      check(DateMapper->GetDateIndex(P.x(), &index));
      check(DateServer->Set_Cursor(index));
    }
  }
  SetCrossPosition(P);
}

void TqxCommonKlineDrawer::SetCrossPosition(QPoint P) {
  if (P == CrossPos || !Canvas) return;
  CrossPos = P;
  const Tqx2Bounds pane = klineBounds();
  const int32_t top = Config.AxisRowHeight + Config.TitleHeight;
  const auto hLine = CrossHLine->GetAttachedDrawLayer();
  // Each line shows only while the point lies inside the pane on its axis, so (−1, −1) hides both.
  if (pane.Top <= P.y() && P.y() <= pane.Top + pane.Height) {
    hLine->Set_Bounds(QX2Bounds(pane.Left + Config.AxisLabelWidth, P.y(), pane.Width - Config.AxisLabelWidth, 1));
    hLine->Set_LayerVisible(true);
  } else {
    hLine->Set_LayerVisible(false);
  }
  const auto vLine = CrossVLine->GetAttachedDrawLayer();
  if (pane.Left <= P.x() && P.x() <= pane.Left + pane.Width) {
    // The vertical line starts below the date and title rows.
    vLine->Set_Bounds(QX2Bounds(P.x(), pane.Top + top, 1, pane.Height - top));
    vLine->Set_LayerVisible(true);
  } else {
    vLine->Set_LayerVisible(false);
  }

  // Without a valid range the mappers do not describe the current data, so no value is shown.
  ValueText = RangeValid ? CursorValueText(P.y(), *PriceMapper, *AmountMapper) : QString();
  if (ValueText.isEmpty()) {
    HotValueItem->GetAttachedDrawLayer()->Set_LayerVisible(false);
    return;
  }
  const QFontMetrics metrics(Config.HotLabelFont);
  const int32_t w = metrics.horizontalAdvance(ValueText);
  const int32_t h = metrics.height();
  // Right-aligned to end one pixel left of the margin edge and centred on the cursor row: margin
  // 60 and text 40 give left 19.
  showLabel(*HotValueItem, QX2Bounds(Config.AxisLabelWidth - w - 1, P.y() - h / 2, w, h));
}

void TqxCommonKlineDrawer::SetKlineCoordinateLine(TKlineCoordinateLine Mode) {
  if (Mode == CoordinateLine) return;
  CoordinateLine = Mode;
  if (KlineItem) KlineItem->DoUpdateLayer();
}

void TqxCommonKlineDrawer::SetKlineDRMode(TKlineDRMode Mode) {
  if (Mode == DRMode) return;
  DRMode = Mode;
  if (!QuoteEnum || !DateServer) return;
  // The base is refreshed before rangeMoved, which recomputes the adjusted range and re-renders.
  // Without quotes or a server, only the mode is stored.
  if (const int32_t count = quoteCount(*QuoteEnum); count >= 1) DRBase = adjustmentBase(DRMode, count);
  rangeMoved();
}

void TqxCommonKlineDrawer::SetLogarithmicCoor(bool Log) {
  if (Log == Logarithmic) return;
  Logarithmic = Log;
  // The new mapper is initialised only by rangeMoved; without a server it stays uninitialised
  // until the next range notification.
  PriceMapper = Log ? qxcom::ComPtr<Iqx2ValuePosMapper>(new TKlineLogarithmicValuePosMapper)
                    : qxcom::ComPtr<Iqx2ValuePosMapper>(new Tqx2baseValuePosMapper);
  if (DateServer) rangeMoved();
}

void TqxCommonKlineDrawer::RepaintCanvas() {
  if (Canvas) Canvas->PaintTo(Canvas->Get_DrawCanvas(), Canvas->Get_CanvasBounds());
}

TRect TqxCommonKlineDrawer::GetKlineRect() {
  TRect r{};
  check(DateMapper->Get_StartPos(&r.Left));
  check(PriceMapper->Get_MaxPos(&r.Top));
  check(DateMapper->Get_EndPos(&r.Right));
  check(PriceMapper->Get_MinPos(&r.Bottom));
  return r;
}

// Iqx2KlineDataEnum

HRESULT TqxCommonKlineDrawer::Get_Count(int32_t* Result) {
  // The page size, not the range count: slots past the range are answered by Get_Item as empty.
  return safeCall([&] { *Result = server(&Iqx2DateServer::Get_PageSize); });
}

HRESULT TqxCommonKlineDrawer::Get_Item(int32_t Index, Tqx2KlineData* Item) {
  return safeCall([&] {
    // Slots past RangeCount or without a trading record get Date −1, which marks an empty bar.
    const int32_t q = Index < server(&Iqx2DateServer::Get_RangeCount)
                          ? GetQuoteIndex(server(&Iqx2DateServer::Get_RangeStart) + Index)
                          : -1;
    if (q < 0) {
      Item->Date = -1;
      return;
    }
    IQuoteEnum& quotes = *QuoteEnum;
    Item->Date = ask(quotes, &IQuoteEnum::Get_DateAt, q);
    Item->Open = adjusted(ask(quotes, &IQuoteEnum::Get_OpenAt, q), q);
    Item->High = adjusted(ask(quotes, &IQuoteEnum::Get_HighAt, q), q);
    Item->Low = adjusted(ask(quotes, &IQuoteEnum::Get_LowAt, q), q);
    Item->Close = adjusted(ask(quotes, &IQuoteEnum::Get_CloseAt, q), q);
    Item->LastClose = adjusted(ask(quotes, &IQuoteEnum::Get_LastCloseAt, q), q);
  });
}

HRESULT TqxCommonKlineDrawer::Get_Min(float* Result) {
  if (!Result) return E_POINTER;
  *Result = QuoteMin;
  return S_OK;
}

HRESULT TqxCommonKlineDrawer::Get_Max(float* Result) {
  if (!Result) return E_POINTER;
  *Result = QuoteMax;
  return S_OK;
}

// Iqx2DateClient

HRESULT TqxCommonKlineDrawer::Get_DateServer(Iqx2DateServer** Result) {
  if (!Result) return E_POINTER;
  *Result = qxcom::ComPtr<Iqx2DateServer>(DateServer).detach();
  return S_OK;
}

HRESULT TqxCommonKlineDrawer::Set_DateServer(Iqx2DateServer* Server) {
  return safeCall([&] {
    DateServer = qxcom::ComPtr<Iqx2DateServer>(Server);
    // Without a canvas the layout waits for Set_qxCanavs, which runs the same rebuild once a
    // server is set.
    if (DateServer && Canvas) rangeCountChanged();
  });
}

HRESULT TqxCommonKlineDrawer::DoRangeCountChanged() {
  return safeCall([&] { rangeCountChanged(); });
}

HRESULT TqxCommonKlineDrawer::DoRangeMoved() {
  return safeCall([&] { rangeMoved(); });
}

HRESULT TqxCommonKlineDrawer::DoDatesReset() {
  // A dates reset needs the same full rebuild as a change of range count.
  return safeCall([&] { rangeCountChanged(); });
}

HRESULT TqxCommonKlineDrawer::DoCurrentDateChanged() {
  return safeCall([&] { currentDateChanged(); });
}
