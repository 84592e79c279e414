/*
 * Draws a K-line chart: a date band, name and event-marker rows, a value axis, candles and amount
 * bars, hot date/value labels and a cross. TqxKlineDrawer2 owns one painter per canvas layer and a
 * date-server client. The painters read its shared state: Layout, the three position mappers, the
 * visible-quote cache and the price range. Date-server events run DoRangeCountChanged →
 * initDateMapper → DoRangeMoved → DoCalcRangeMinMax → repaint → DoCurrentDateChanged. Canvas and
 * date server may be attached in either order; whichever comes second triggers DoDatesReset.
 */
#include "plugins/chart/un_KlineDrawer2.h"

#include "qx2base/interfaces/QuoteRecords.h"

#include "platform/ui/canvas.h"

#include <QFontMetrics>
#include <QPainter>
#include <QtGlobal>
#include <algorithm>
#include <cmath>

using qxcom::check;

namespace {

// The width is the text's advance and the height the font's line height.
QSize textExtent(const QFontMetrics& metrics, const QString& text) {
  return {metrics.horizontalAdvance(text), metrics.height()};
}

// A rectangle given by its edges, right and bottom excluded.
QRect edges(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  return {left, top, right - left, bottom - top};
}

// Right and bottom edges are excluded.
bool contains(const Tqx2Bounds& b, QPoint p) {
  return p.x() >= b.Left && p.x() < b.Left + b.Width && p.y() >= b.Top && p.y() < b.Top + b.Height;
}

// The out value of an operation that answers through its last argument; a
// failure result raises.
template <class T, class Object, class Operation, class... Args>
T answer(Object& object, Operation operation, Args... args) {
  T value{};
  check((object.*operation)(args..., &value));
  return value;
}

// Moves a painter's origin while it lives; restored also when painting throws.
class OriginShift {
 public:
  // save/restore pairs the translation with the destructor, so nested painter state is unaffected.
  OriginShift(QPainter& painter, int32_t dx, int32_t dy) : painter_(painter) {
    painter_.save();
    painter_.translate(dx, dy);
  }
  ~OriginShift() { painter_.restore(); }
  OriginShift(const OriginShift&) = delete;
  OriginShift& operator=(const OriginShift&) = delete;

 private:
  QPainter& painter_;
};

}  // namespace

// ---- layout ----

TKlineDrawer2Layout TKlineDrawer2Layout::Compute(const Tqx2Bounds& Canvas, int32_t H1, int32_t W1, int32_t H2) {
  // Three full-width bands are stacked at the top: TopDate (H1 + 2), Name (H2) and Right (H1 + 2).
  // The rest splits into a value column W1 wide on the left and, to its right, Kline over Volume.
  // For example, 108 free pixels give Volume (108 - 8) / 4 + 8 = 33 and Kline 75; 8 or fewer give
  // no volume band.
  TKlineDrawer2Layout l{};
  l.TopDate = QX2Bounds(0, 0, Canvas.Width, H1 + 2);
  l.Name = QX2Bounds(l.TopDate.Left, l.TopDate.Top + l.TopDate.Height, l.TopDate.Width, H2);
  l.Right = QX2Bounds(l.TopDate.Left, l.Name.Top + l.Name.Height, l.TopDate.Width, H1 + 2);
  const int32_t top = l.Right.Top + l.Right.Height;
  const int32_t free = Canvas.Height - top;
  l.Value = QX2Bounds(0, top, W1, free);
  const int32_t volumeHeight = free > 8 ? (free - 8) / 4 + 8 : 0;
  l.Kline =
      QX2Bounds(l.Value.Left + l.Value.Width, top, Canvas.Width - l.Value.Left - l.Value.Width, free - volumeHeight);
  l.Volume = QX2Bounds(l.Kline.Left, l.Kline.Top + l.Kline.Height, l.Kline.Width, volumeHeight);
  return l;
}

// ---- configuration ----

qxui::TColor TKlineDrawConfig2::CoordinateLineColor() const { return Drawer.CoordinateLineColor; }
qxui::TColor TKlineDrawConfig2::HotBackColor() const { return Drawer.HotBackColor; }
const TKlineFont& TKlineDrawConfig2::HotFont() const { return Drawer.HotFont; }
const TKlineFont& TKlineDrawConfig2::AxisFont() const { return Drawer.AxisFont; }
// Without a canvas there is no layout, so each position reads 0.
int32_t TKlineDrawConfig2::KlineLeft() const { return Drawer.DrawCanvas ? Drawer.Layout.Kline.Left : 0; }
int32_t TKlineDrawConfig2::TopDateHeight() const { return Drawer.DrawCanvas ? Drawer.Layout.TopDate.Height : 0; }
int32_t TKlineDrawConfig2::NameHeight() const { return Drawer.DrawCanvas ? Drawer.Layout.Name.Height : 0; }
int32_t TKlineDrawConfig2::NameLeft() const {
  if (!Drawer.DrawCanvas) return 0;
  const Tqx2Bounds& band = Drawer.Layout.Name;
  // The left edge of the name text when it is right-aligned in the name band.
  return band.Left + band.Width - Drawer.Metrics(Drawer.NameFont.Font).horizontalAdvance(Drawer.nameText());
}

// ---- date client ----

HRESULT TqxKlineDrawer2DateServerHelper::Get_DateServer(Iqx2DateServer** Result) {
  // The out pointer receives its own reference, hence AddRef; a null Result throws inside
  // safeCall.
  return safeCall([&] {
    if (!Result) throw qxcom::OleError(E_POINTER);
    *Result = Drawer.Get_DateServer();
    if (*Result) (*Result)->AddRef();
  });
}

HRESULT TqxKlineDrawer2DateServerHelper::DoRangeCountChanged() {
  return safeCall([&] { Drawer.DoRangeCountChanged(); });
}
HRESULT TqxKlineDrawer2DateServerHelper::DoRangeMoved() {
  return safeCall([&] { Drawer.DoRangeMoved(); });
}
HRESULT TqxKlineDrawer2DateServerHelper::DoDatesReset() {
  return safeCall([&] { Drawer.DoDatesReset(); });
}
HRESULT TqxKlineDrawer2DateServerHelper::DoCurrentDateChanged() {
  return safeCall([&] { Drawer.DoCurrentDateChanged(); });
}

// ---- the drawer ----

TqxKlineDrawer2::TqxKlineDrawer2()
    : ValueMapper(new TKlineLogarithmicValuePosMapper),
      DateMapper(new Tqx2KlineDatePosMapper),
      VolumeMapper(new Tqx2baseValuePosMapper) {}

// The order detaches the quotes, then removes the layers from the canvas, then unregisters the
// date client from its server.
TqxKlineDrawer2::~TqxKlineDrawer2() {
  Set_QuoteEnum(nullptr);
  Set_DrawCanvas(nullptr);
  Set_DateServer(nullptr);
}

QFontMetrics TqxKlineDrawer2::Metrics(const QFont& Font) const {
  if (Painters.empty()) return QFontMetrics(Font);
  // Measures through the canvas helper painter whenever painters exist, otherwise with a bare
  // QFontMetrics.
  return static_cast<const TqxKlineDrawer2CanvasHelper&>(*Painters[kCanvasHelper]).Metrics(Font);
}

Tqx2baseDrawLayerEvent* TqxKlineDrawer2::GetPainter(int32_t Index) const {
  return Index >= 0 && size_t(Index) < Painters.size() ? Painters[size_t(Index)].get() : nullptr;
}

// Layers are removed from the canvas before the painters go, so the canvas keeps no layer whose
// painter is gone.
void TqxKlineDrawer2::dropPainters() {
  for (const auto& painter : Painters)
    if (const auto layer = painter->GetAttachedDrawLayer(); layer && DrawCanvas) DrawCanvas->RemoveLayer(layer.get());
  Painters.clear();
}

void TqxKlineDrawer2::Set_DrawCanvas(Iqx2DrawCanvas* Canvas) {
  // Re-attaching the same canvas keeps the existing layers.
  if (Canvas == DrawCanvas.get()) return;
  dropPainters();
  DrawCanvas = qxcom::ComPtr<Iqx2DrawCanvas>(Canvas);
  if (!DrawCanvas) return;
  // The vector position of each painter is its Layer value, used as an index everywhere
  // (kCanvasHelper, kTopDate, kKline, ...); this order must match that enumeration.
  Painters = {qxcom::ComPtr<Tqx2baseDrawLayerEvent>(new TqxKlineDrawer2CanvasHelper(this)),
              qxcom::ComPtr<Tqx2baseDrawLayerEvent>(new TqxKlineDrawer2TopDate(this)),
              qxcom::ComPtr<Tqx2baseDrawLayerEvent>(new TqxKlineDrawer2Value(this)),
              qxcom::ComPtr<Tqx2baseDrawLayerEvent>(new TqxKlineDrawer2Name(this)),
              qxcom::ComPtr<Tqx2baseDrawLayerEvent>(new TqxKlineDrawer2Right(this)),
              qxcom::ComPtr<Tqx2baseDrawLayerEvent>(new TqxKlineDrawer2Kline(this)),
              qxcom::ComPtr<Tqx2baseDrawLayerEvent>(new TqxKlineDrawer2Volume(this)),
              qxcom::ComPtr<Tqx2baseDrawLayerEvent>(new TqxKlineDrawer2HotDate(this)),
              qxcom::ComPtr<Tqx2baseDrawLayerEvent>(new TqxKlineDrawer2HotValue(this)),
              qxcom::ComPtr<Tqx2baseDrawLayerEvent>(new TCrossLayerEvent),
              qxcom::ComPtr<Tqx2baseDrawLayerEvent>(new TCrossLayerEvent)};
  // Layer i is created with painter i, so the canvas's layer order follows the vector.
  for (int32_t i = 0; i < kLayerCount; ++i) DrawCanvas->NewLayer(i, Painters[size_t(i)].get());
  Relayout();
  if (DateServer) DoDatesReset();
}

void TqxKlineDrawer2::Set_DateServer(Iqx2DateServer* Server) {
  if (Server == DateServer.get()) return;
  // The visible-quote cache maps date slots of the old server, so it is dropped.
  Visible.Valid = false;
  if (DateServer && DateClient) check(DateServer->RemoveDateClient(DateClient.get()));
  DateClient.reset();
  DateServer = qxcom::ComPtr<Iqx2DateServer>(Server);
  if (!DateServer) return;
  // The helper forwards the server's notifications to this drawer's Do* methods.
  DateClient = qxcom::ComPtr<TqxKlineDrawer2DateServerHelper>(new TqxKlineDrawer2DateServerHelper(*this));
  check(DateServer->AddDateClient(DateClient.get()));
  if (DrawCanvas) DoDatesReset();
}

int32_t TqxKlineDrawer2::quoteCount() const {
  int32_t count = 0;
  if (QuoteEnum) check(QuoteEnum->Get_Count(&count));
  return count;
}

float TqxKlineDrawer2::totalDR(int32_t QuoteIndex) {
  return answer<float>(*QuoteEnum, &IQuoteEnum::Get_TotalDRAt, QuoteIndex);
}

// kdmNone keeps base 1. The other modes scale every price so that the first or the last record
// reads raw.
float TqxKlineDrawer2::adjustmentBase(int32_t Count) {
  float base = 1;
  if (DRMode == kdmFirstDay)
    base = totalDR(0);
  else if (DRMode == kdmLastDay)
    base = totalDR(Count - 1);
  // A record without a cumulative factor (0) would divide by zero: show raw prices.
  return std::isfinite(base) && base > 0 ? base : 1.0f;
}

// A null enumeration counts 0 records, clearing the tables and markers; DRBase then keeps its
// previous value.
void TqxKlineDrawer2::Set_QuoteEnum(IQuoteEnum2* Quotes) {
  QuoteEnum = qxcom::ComPtr<IQuoteEnum2>(Quotes);
  Visible.Valid = false;
  const int32_t count = quoteCount();
  if (count <= 0) {
    QuoteIndexOfTrade.clear();
    TradeIndexOfQuote.clear();
    Markers.clear();
    MarkerDates.clear();
    return;
  }
  DRBase = adjustmentBase(count);
  buildTradeTables(count);
  buildMarkers(count);
}

// For example, states trade, suspended, trade give QuoteIndexOfTrade [0, 2, -1] and
// TradeIndexOfQuote [0, -1, 1].
void TqxKlineDrawer2::buildTradeTables(int32_t Count) {
  QuoteIndexOfTrade.assign(size_t(Count), -1);
  TradeIndexOfQuote.assign(size_t(Count), -1);
  int32_t trade = 0;
  for (int32_t q = 0; q < Count; ++q) {
    if (!IsTradeDay(answer<int32_t>(*QuoteEnum, &IQuoteEnum::Get_StateAt, q))) continue;
    QuoteIndexOfTrade[size_t(trade)] = q;
    TradeIndexOfQuote[size_t(q)] = trade++;
  }
}

// The event records come from FindRecordIndex for the stock of record 0; a null answer gives no
// markers.
void TqxKlineDrawer2::buildMarkers(int32_t Count) {
  int32_t found = 0;
  const auto* events = reinterpret_cast<const QxQuoteRecord* const*>(
      QuoteEnum->FindRecordIndex(&found, answer<int32_t>(*QuoteEnum, &IQuoteEnum::Get_StockIDAt, 0), 0, kNoDate));
  if (!events) found = 0;
  Markers.assign(events, events + std::max(found, 0));
  MarkerDates.assign(Markers.size(), kNoDate);
  // Each event shows on the first trade day on or after its date.
  int32_t k = 0;
  // k carries over from one marker to the next, so with markers in ascending date order the pass
  // is linear. A marker with no trade day on or after its date keeps kNoDate.
  for (size_t l = 0; l < Markers.size(); ++l) {
    const int32_t date = RightInfoDate(Markers[l]);
    while (k < Count && !(IsTradeDay(answer<int32_t>(*QuoteEnum, &IQuoteEnum::Get_StateAt, k)) &&
                          answer<int32_t>(*QuoteEnum, &IQuoteEnum::Get_DateAt, k) >= date))
      ++k;
    if (k < Count) MarkerDates[l] = answer<int32_t>(*QuoteEnum, &IQuoteEnum::Get_DateAt, k);
  }
}

// The caller must ensure DateServer is set; serverValue itself does not check.
int32_t TqxKlineDrawer2::serverValue(HRESULT (Iqx2DateServer::*Getter)(int32_t*)) const {
  int32_t value = 0;
  check((DateServer.get()->*Getter)(&value));
  return value;
}

// No server reads as empty.
bool TqxKlineDrawer2::serverEmpty() const {
  if (!DateServer) return true;
  VARIANT_BOOL empty = VARIANT_TRUE;
  check(DateServer->Get_IsEmpty(&empty));
  return empty != VARIANT_FALSE;
}

bool TqxKlineDrawer2::dateAxisReady() const {
  int32_t dateCount = 0;
  return !serverEmpty() && SUCCEEDED(DateMapper->Get_DateCount(&dateCount)) && dateCount > 0;
}

// Goes from date slot to date to quote index. The answer is -1 for a slot outside the server, a
// date the enumeration lacks, or a record that is not a trade day.
int32_t TqxKlineDrawer2::GetQuoteIndex(int32_t DateIndex) {
  if (!QuoteEnum || !DateServer) return -1;
  if (DateIndex < 0 || DateIndex >= serverValue(&Iqx2DateServer::Get_DateCount)) return -1;
  int32_t date = 0, q = -1;
  check(DateServer->Get_Dates(DateIndex, &date));
  check(QuoteEnum->GetDateIndex(date, &q));
  if (q < 0 || q >= quoteCount() || !IsTradeDay(answer<int32_t>(*QuoteEnum, &IQuoteEnum::Get_StateAt, q))) return -1;
  return q;
}

// Holds one quote index (or -1) per date slot from range start to end, cached until the range
// moves or Visible.Valid is cleared. Without a server the range is 0 .. -1, so the list is empty.
const std::vector<int32_t>& TqxKlineDrawer2::visibleQuotes() {
  const int32_t start = DateServer ? serverValue(&Iqx2DateServer::Get_RangeStart) : 0;
  const int32_t end = DateServer ? serverValue(&Iqx2DateServer::Get_RangeEnd) : -1;
  if (Visible.Valid && Visible.Start == start && Visible.End == end) return Visible.Quotes;
  Visible.Quotes.clear();
  for (int32_t d = start; d <= end; ++d) Visible.Quotes.push_back(GetQuoteIndex(d));
  Visible.Start = start;
  Visible.End = end;
  Visible.Valid = true;
  return Visible.Quotes;
}

// Both lookups answer -1 outside their tables; non-trade entries are already -1.
int32_t TqxKlineDrawer2::GetQuoteIndexByTradeDateIndex(int32_t TradeIndex) const {
  return TradeIndex >= 0 && size_t(TradeIndex) < QuoteIndexOfTrade.size() ? QuoteIndexOfTrade[size_t(TradeIndex)] : -1;
}

int32_t TqxKlineDrawer2::GetTradeDateIndexByQuoteIndex(int32_t QuoteIndex) const {
  return QuoteIndex >= 0 && size_t(QuoteIndex) < TradeIndexOfQuote.size() ? TradeIndexOfQuote[size_t(QuoteIndex)] : -1;
}

// For example, 10 shown in kdmNone on a day with TotalDR 2 is raw x TotalDR 20; in kdmLastDay with
// a last factor of 4 it shows 20 / 4 = 5.
float TqxKlineDrawer2::TransferValue(TKlineDRMode FromMode, TKlineDRMode ToMode, int32_t DateIndex, float Value) {
  if (FromMode == ToMode) return Value;
  const int32_t q = GetQuoteIndex(DateIndex);
  if (q < 0) return Value;
  // A price shown in a mode is raw x TotalDR(q) / base of the mode: convert through raw x TotalDR(q).
  auto base = [&](TKlineDRMode mode) {
    const float factor = mode == kdmNone ? totalDR(q) : mode == kdmFirstDay ? totalDR(0) : totalDR(quoteCount() - 1);
    return std::isfinite(factor) && factor > 0 ? double(factor) : 1.0;
  };
  return float(double(Value) * base(FromMode) / base(ToMode));
}

float TqxKlineDrawer2::AdjustedPrice(float Raw, int32_t QuoteIndex) {
  if (DRMode == kdmNone) return Raw;
  return float(double(Raw) * totalDR(QuoteIndex) / DRBase);
}

// Min and Max span the adjusted lows and highs, and Amount takes the largest day's amount. Slots
// without a trade day are skipped; false when none remains.
bool TqxKlineDrawer2::GetCurrentRangeMinMax(float& Min, float& Max, float& Amount) {
  if (!QuoteEnum || !DateServer) return false;
  bool found = false;
  for (const int32_t q : visibleQuotes()) {
    if (q < 0) continue;
    const float low = AdjustedPrice(answer<float>(*QuoteEnum, &IQuoteEnum::Get_LowAt, q), q);
    const float high = AdjustedPrice(answer<float>(*QuoteEnum, &IQuoteEnum::Get_HighAt, q), q);
    const float amount = answer<float>(*QuoteEnum, &IQuoteEnum::Get_AmountAt, q);
    Min = found ? std::min(Min, low) : low;
    Max = found ? std::max(Max, high) : high;
    Amount = found ? std::max(Amount, amount) : amount;
    found = true;
  }
  return found;
}

// MinPrice maps to two pixels above the kline bottom and MaxPrice to one below its top. Amount 0
// maps to the volume bottom and MaxAmount to 8 pixels below its top, when the band is taller than
// 8.
void TqxKlineDrawer2::initRangeMappers() {
  const Tqx2Bounds& k = Layout.Kline;
  const Tqx2Bounds& v = Layout.Volume;
  check(ValueMapper->InitMap(MinPrice, MaxPrice, k.Top + k.Height - 2, k.Top + 1));
  check(VolumeMapper->InitMap(0, MaxAmount, v.Top + v.Height, v.Height > 8 ? v.Top + 8 : v.Top));
}

// The page of date slots spans the kline width less two pixels; without a canvas every slot maps
// to 0.
void TqxKlineDrawer2::initDateMapper() {
  const int32_t page = serverValue(&Iqx2DateServer::Get_PageSize);
  const Tqx2Bounds& k = Layout.Kline;
  if (DrawCanvas)
    check(DateMapper->InitMap(page, k.Left, k.Left + k.Width - 2));
  else
    check(DateMapper->InitMap(page, 0, 0));
}

// The band heights follow the fonts. Mappers are rebuilt only while a price range is valid, since
// they need MinPrice/MaxPrice.
void TqxKlineDrawer2::Relayout() {
  if (!DrawCanvas) return;
  const QFontMetrics axis = Metrics(AxisFont.Font);
  Layout = TKlineDrawer2Layout::Compute(DrawCanvas->Get_CanvasBounds(), KlineTextHeight(axis),
                                        KlineValueLabelWidth(axis), KlineTextHeight(Metrics(NameFont.Font)));
  if (RangeValid) {
    initRangeMappers();
    if (DateServer) initDateMapper();
    if (OnMappersChanged) OnMappersChanged(this);
  }
  const std::pair<Layer, const Tqx2Bounds*> bands[] = {{kTopDate, &Layout.TopDate}, {kName, &Layout.Name},
                                                       {kRight, &Layout.Right},     {kValue, &Layout.Value},
                                                       {kKline, &Layout.Kline},     {kVolume, &Layout.Volume}};
  for (const auto& [layer, bounds] : bands)
    if (const auto attached = Painters[layer]->GetAttachedDrawLayer()) attached->Set_Bounds(*bounds);
  if (RangeValid) placeHotValue();
}

// The OnCalcRangeMinMax handler may supply the range by setting valid; otherwise it is computed
// from the visible quotes.
void TqxKlineDrawer2::DoCalcRangeMinMax() {
  RangeValid = false;
  MinPrice = MaxPrice = MaxAmount = 0;
  bool valid = false;
  if (OnCalcRangeMinMax) OnCalcRangeMinMax(this, MinPrice, MaxPrice, MaxAmount, valid);
  RangeValid = valid || GetCurrentRangeMinMax(MinPrice, MaxPrice, MaxAmount);
  if (!DrawCanvas) return;
  if (RangeValid) {
    initRangeMappers();
    if (OnMappersChanged) OnMappersChanged(this);
  }
  placeHotValue();  // the cross stays where it is while the prices under it change (another stock, range or mode)
}

// Layers beyond the painters (all of them without a canvas) are skipped.
void TqxKlineDrawer2::repaint(std::initializer_list<Layer> Layers) {
  for (const Layer layer : Layers)
    if (size_t(layer) < Painters.size()) Painters[layer]->DoUpdateLayer();
}

// A hidden layer keeps its old bounds.
void TqxKlineDrawer2::showLayer(Layer Index, const Tqx2Bounds& Bounds, bool Visible) {
  const auto layer = size_t(Index) < Painters.size() ? Painters[Index]->GetAttachedDrawLayer() : nullptr;
  if (!layer) return;
  if (Visible) layer->Set_Bounds(Bounds);
  layer->Set_LayerVisible(Visible);
}

void TqxKlineDrawer2::DoRangeCountChanged() {
  Visible.Valid = false;  // also after a reset of the dates
  if (!DateServer) return;
  initDateMapper();
  DoRangeMoved();
}

// The range is recomputed only with quotes, and the layers are redrawn only with a canvas. The hot
// date always follows, because its position depends on the new range.
void TqxKlineDrawer2::DoRangeMoved() {
  if (QuoteEnum) DoCalcRangeMinMax();
  if (DrawCanvas) repaint({kKline, kTopDate, kRight, kVolume, kValue});
  DoCurrentDateChanged();
}

// Places the hot date label at the pixel of the server's current position, clipped between the
// mapper's start and the date band's right edge.
void TqxKlineDrawer2::DoCurrentDateChanged() {
  if (!DrawCanvas || !dateAxisReady()) return;
  HotDateText = QString::fromStdU16String(DateToString(serverValue(&Iqx2DateServer::Get_CurrentDate), true));
  int32_t start = 0;
  check(DateMapper->Get_StartPos(&start));
  const int32_t x =
      answer<int32_t>(*DateMapper, &Iqx2DatePosMapper::GetPos, serverValue(&Iqx2DateServer::Get_CurrentPos));
  // Kept within the date band rather than the candles' axis, so that on the
  // newest date it covers the band's newest label, which ends at the band's edge.
  const int32_t end = Layout.TopDate.Left + Layout.TopDate.Width;
  showLayer(kHotDate, HotDateLabelBounds(x, textExtent(Metrics(HotFont.Font), HotDateText), start, end), true);
  repaint({kHotDate});
}

void TqxKlineDrawer2::SetStockName(const QString& Code, const QString& Name) {
  StockCode = Code;
  StockName = Name;
  repaint({kName});
}

void TqxKlineDrawer2::SetAxisFont(const TKlineFont& Font) {
  AxisFont = Font;
  if (!DrawCanvas) return;
  Relayout();
  repaint({kTopDate, kValue});
}

void TqxKlineDrawer2::SetNameFont(const TKlineFont& Font) {
  NameFont = Font;
  if (!DrawCanvas) return;
  Relayout();
  repaint({kName});
}

void TqxKlineDrawer2::SetHotFont(const TKlineFont& Font) {
  HotFont = Font;
  if (!DrawCanvas) return;
  Relayout();
  repaint({kHotDate, kHotValue});
}

void TqxKlineDrawer2::SetKlineCoordinateLine(TKlineCoordinateLine Mode) {
  if (Mode == CoordinateLine) return;
  CoordinateLine = Mode;
  repaint({kKline, kValue});
}

// DRBase is recomputed only when quotes and a server are present; otherwise Set_QuoteEnum sets it
// later.
void TqxKlineDrawer2::SetKlineDRMode(TKlineDRMode Mode) {
  if (Mode == DRMode) return;
  DRMode = Mode;
  if (!QuoteEnum || !DateServer) return;
  if (const int32_t count = quoteCount(); count > 0) DRBase = adjustmentBase(count);
  DoRangeMoved();
}

// The new mapper has no map yet; DoRangeMoved's range pass initialises it, and without a server it
// waits for the next range event.
void TqxKlineDrawer2::SetLogarithmicCoor(bool On) {
  if (On == Logarithmic) return;
  Logarithmic = On;
  ValueMapper = On ? qxcom::ComPtr<Iqx2ValuePosMapper>(new TKlineLogarithmicValuePosMapper)
                   : qxcom::ComPtr<Iqx2ValuePosMapper>(new Tqx2baseValuePosMapper);
  if (DateServer) DoRangeMoved();
}

// Moves the server's cursor to the date slot under x. A failure is only logged, so the cross below
// still moves.
void TqxKlineDrawer2::SetMousePosition(QPoint Point) {
  if (Point != MousePos) {
    MousePos = Point;
    repaint({kRight});
    try {
      if (DateServer) {
        int32_t slot = 0;
        check(DateMapper->GetDateIndex(Point.x(), &slot));
        check(DateServer->Set_Cursor(slot));
      }
    } catch (const std::exception& e) {
      qWarning("K 线图：移动日期光标失败：%s", e.what());
    }
  }
  SetCrossPosition(Point);
}

void TqxKlineDrawer2::SetCrossPosition(QPoint P) {
  if (P == CrossPos || !DrawCanvas) return;
  CrossPos = P;
  const Tqx2Bounds& k = Layout.Kline;
  const Tqx2Bounds& v = Layout.Volume;
  // The horizontal line shows while y lies from the kline top to the volume bottom, both
  // inclusive, and the vertical line while x lies within the kline's width, both ends inclusive.
  showLayer(kHCross, QX2Bounds(k.Left, P.y(), k.Width, 1), P.y() >= k.Top && P.y() <= v.Top + v.Height);
  showLayer(kVCross, QX2Bounds(P.x(), k.Top, 1, k.Height + v.Height), P.x() >= k.Left && P.x() <= k.Left + k.Width);
  placeHotValue();
}

// The label is right-aligned to the value column one pixel from its edge and centred on y; empty
// text, as with no valid range, hides it.
void TqxKlineDrawer2::placeHotValue() {
  const int32_t y = CrossPos.y();
  HotValueText = RangeValid ? CursorValueText(y, *ValueMapper, *VolumeMapper) : QString();
  if (HotValueText.isEmpty()) {
    showLayer(kHotValue, {}, false);
    return;
  }
  const QSize extent = textExtent(Metrics(HotFont.Font), HotValueText);
  const Tqx2Bounds& axis = Layout.Value;
  showLayer(
      kHotValue,
      QX2Bounds(axis.Left + axis.Width - extent.width() - 1, y - extent.height() / 2, extent.width(), extent.height()),
      true);
  repaint({kHotValue});
}

// Answers the marker's slot relative to the range start, or -1 before the range. A date past the
// range end sets Stop, ending callers' loops, which rely on ascending marker dates.
int32_t TqxKlineDrawer2::markerSlot(size_t Marker, bool& Stop) {
  const int32_t date = MarkerDates[Marker];
  if (date < serverValue(&Iqx2DateServer::Get_RangeStartDate)) return -1;
  if (date > serverValue(&Iqx2DateServer::Get_RangeEndDate)) {
    Stop = true;
    return -1;
  }
  int32_t index = -1;
  if (FAILED(DateServer->IndexOfDate(date, &index))) return -1;
  const int32_t slot = index - serverValue(&Iqx2DateServer::Get_RangeStart);
  return slot >= 0 ? slot : -1;
}

// The hit box is the width of "G" centred on the marker's x: for w 7, x - 3 up to but excluding x
// + 4. Only the first marker hit is reported.
void TqxKlineDrawer2::ClickMarker() {
  if (!DrawCanvas || !OnMarkerClick || !dateAxisReady() || !contains(Layout.Right, MousePos)) return;
  const int32_t w = Metrics(AxisFont.Font).horizontalAdvance(QStringLiteral("G"));
  const int32_t mouseX = MousePos.x() - Layout.Right.Left;
  bool stop = false;
  for (size_t i = 0; i < Markers.size() && !stop; ++i) {
    const int32_t slot = markerSlot(i, stop);
    if (slot < 0) continue;
    const int32_t x = answer<int32_t>(*DateMapper, &Iqx2DatePosMapper::GetPos, slot) - Layout.Right.Left;
    if (mouseX >= x - w / 2 && mouseX < x + (w + 1) / 2) {
      OnMarkerClick(this, Markers[i]);
      return;
    }
  }
}

// Values of the dotted horizontal lines. Golden-section mode gives the axis minimum, the maximum
// and the value at each golden-section pixel between them.
std::vector<float> TqxKlineDrawer2::coordinateValues() {
  if (!RangeValid) return {};
  float minValue = 0, maxValue = 0;
  check(ValueMapper->Get_MinValue(&minValue));
  check(ValueMapper->Get_MaxValue(&maxValue));
  switch (CoordinateLine) {
    case kclGrowth:
      // Steps of 10 % from a lowest price of 0 or below would never end: no lines then.
      return MinPrice > 0 ? GrowthLineValues(minValue, maxValue) : std::vector<float>{};
    case kclGoldenSection: {
      std::vector<float> values{minValue, maxValue};
      for (const int32_t pos : GoldenSectionPositions(answer<int32_t>(*ValueMapper, &Iqx2ValuePosMapper::Get_MinPos),
                                                      answer<int32_t>(*ValueMapper, &Iqx2ValuePosMapper::Get_MaxPos))) {
        float v = 0;
        check(ValueMapper->GetValue(pos, &v));
        values.push_back(v);
      }
      return values;
    }
    case kclNone:
      break;
  }
  return {};
}

// ---- the candles as a data list ----

HRESULT TqxKlineDrawer2Bars::Get_Count(int32_t* Result) {
  // One item per page slot, whether or not it holds a trade day.
  return safeCall([&] { *Result = Drawer.DateServer ? Drawer.serverValue(&Iqx2DateServer::Get_PageSize) : 0; });
}

// An empty slot, or one beyond the visible list, yields date -1 with zero prices.
HRESULT TqxKlineDrawer2Bars::Get_Item(int32_t Index, Tqx2KlineData* Item) {
  return safeCall([&] {
    *Item = {-1, 0, 0, 0, 0, 0};
    if (!Drawer.DateServer || Index < 0) return;
    const std::vector<int32_t>& visible = Drawer.visibleQuotes();
    const int32_t q = size_t(Index) < visible.size() ? visible[size_t(Index)] : -1;
    if (q < 0) return;
    IQuoteEnum& quotes = *Drawer.QuoteEnum;
    auto price = [&](HRESULT (IQuoteEnum::*getter)(int32_t, float*)) {
      return Drawer.AdjustedPrice(answer<float>(quotes, getter, q), q);
    };
    *Item = {answer<int32_t>(quotes, &IQuoteEnum::Get_DateAt, q),
             price(&IQuoteEnum::Get_OpenAt),
             price(&IQuoteEnum::Get_HighAt),
             price(&IQuoteEnum::Get_LowAt),
             price(&IQuoteEnum::Get_CloseAt),
             price(&IQuoteEnum::Get_LastCloseAt)};
  });
}

HRESULT TqxKlineDrawer2Bars::Get_Min(float* Result) {
  return safeCall([&] { *Result = Drawer.MinPrice; });
}

HRESULT TqxKlineDrawer2Bars::Get_Max(float* Result) {
  return safeCall([&] { *Result = Drawer.MaxPrice; });
}

// ---- painters ----

void TqxKlineDrawer2CanvasHelper::DoCanvasDimensionChanged(Iqx2DrawCanvas* /*Canvas*/) { Drawer->Relayout(); }

// Walks the slots from newest to oldest. The newest label is right-aligned at the band's edge;
// each later one is centred on its slot and needs its own width free to its left. For example, w
// 40 and width 500 put the first at 419 .. 499; a slot at 400 (right 420 > 419) is skipped; one at
// 370 gets 310 .. 390.
void TqxKlineDrawer2TopDate::InternalDrawOnLayer() {
  Tqx2baseDrawLayerEvent::InternalDrawOnLayer();
  qxui::Canvas* canvas = GetInternalCanvas();
  if (!canvas || !Drawer->dateAxisReady()) return;
  const QRect picture = PictureRect();
  LabelWidths.UseFont(Drawer->AxisFont.Font, Drawer->Metrics(Drawer->AxisFont.Font));
  const int32_t start = Drawer->serverValue(&Iqx2DateServer::Get_RangeStart);
  const int32_t count = Drawer->serverValue(&Iqx2DateServer::Get_RangeCount);
  int32_t lastLeft = 0;
  for (int32_t n = count - 1; n >= 0; --n) {
    const bool rightmost = n == count - 1;
    const int32_t pos = rightmost ? 0 : answer<int32_t>(*Drawer->DateMapper, &Iqx2DatePosMapper::GetPos, n);
    // A label centred right of the last one's left edge cannot fit, whatever its width.
    if (!rightmost && pos > lastLeft) continue;
    int32_t date = 0;
    check(Drawer->DateServer->Get_Dates(start + n, &date));
    const int32_t w = LabelWidths.Width(date);
    // The newest label ends at the right edge; each keeps a free space of its own width to its left.
    const int32_t right = rightmost ? picture.width() - 1 : pos + w / 2;
    if (!rightmost && right > lastLeft) continue;
    // Stops once a label's text would cross the left edge.
    if (right - w < 0) break;
    const int32_t left = std::max(0, right - 2 * w);
    DrawKlineText(*canvas, Drawer->AxisFont.Font, Drawer->AxisFont.Color, TDateLabelWidths::Text(date),
                  edges(left, 0, right, picture.height()), qxui::DT_RIGHT | qxui::DT_VCENTER);
    lastLeft = left;
  }
}

void TqxKlineDrawer2Value::InternalDrawOnLayer() {
  Tqx2baseDrawLayerEvent::InternalDrawOnLayer();
  qxui::Canvas* canvas = GetInternalCanvas();
  if (!canvas) return;
  const QRect picture = PictureRect();
  const int32_t top = layerBounds().Top;
  const int32_t h = Drawer->Layout.TopDate.Height;
  for (const float v : Drawer->coordinateValues()) {
    // The mapper answers canvas pixels, so the layer's top is subtracted; labels whose upper half
    // would rise above the layer are skipped.
    const int32_t y = answer<int32_t>(*Drawer->ValueMapper, &Iqx2ValuePosMapper::GetPos, v) - top;
    if (y - h / 2 < 0) continue;
    DrawKlineText(*canvas, Drawer->AxisFont.Font, Drawer->AxisFont.Color,
                  QString::fromStdU16String(FloatToString(v, 0)), edges(2, y - h / 2, picture.width() - 2, y + h / 2),
                  qxui::DT_RIGHT | qxui::DT_VCENTER);
  }
}

void TqxKlineDrawer2Name::InternalDrawOnLayer() {
  Tqx2baseDrawLayerEvent::InternalDrawOnLayer();
  qxui::Canvas* canvas = GetInternalCanvas();
  if (!canvas) return;
  DrawKlineText(*canvas, Drawer->NameFont.Font, Drawer->NameFont.Color, Drawer->nameText(), PictureRect(),
                qxui::DT_RIGHT);
}

// Draws "G" for an event with a nonzero flag and "S" otherwise, each centred on its slot, in the
// hot colour while the mouse is inside its box.
void TqxKlineDrawer2Right::InternalDrawOnLayer() {
  Tqx2baseDrawLayerEvent::InternalDrawOnLayer();
  qxui::Canvas* canvas = GetInternalCanvas();
  if (!canvas || !Drawer->dateAxisReady()) return;
  const Tqx2Bounds own = layerBounds();
  const QPoint mouse = Drawer->MousePos - QPoint(own.Left, own.Top);
  const QFontMetrics metrics = Drawer->Metrics(Drawer->AxisFont.Font);
  bool stop = false;
  for (size_t i = 0; i < Drawer->Markers.size() && !stop; ++i) {
    const int32_t slot = Drawer->markerSlot(i, stop);
    if (slot < 0) continue;
    const int32_t x = answer<int32_t>(*Drawer->DateMapper, &Iqx2DatePosMapper::GetPos, slot) - own.Left;
    const bool bonus = RightInfoFlag(Drawer->Markers[i]) != 0;
    const QString letter = bonus ? QStringLiteral("G") : QStringLiteral("S");
    const int32_t w = metrics.horizontalAdvance(letter);
    const QRect box = edges(x - w / 2, 0, x + (w + 1) / 2, own.Height);
    const bool hot = box.contains(mouse);
    const qxui::TColor color = hot     ? TqxKlineDrawer2::kMarkerHotColor
                               : bonus ? TqxKlineDrawer2::kMarkerBonusColor
                                       : TqxKlineDrawer2::kMarkerCashColor;
    DrawKlineText(*canvas, Drawer->AxisFont.Font, color, letter, box, qxui::DT_CENTER | qxui::DT_VCENTER);
  }
}

// The grid lines are drawn first, even without a valid range, then the candles through
// Tqx2KlineDrawer with this drawer's bars and mappers.
void TqxKlineDrawer2Kline::InternalDrawOnLayer() {
  Tqx2baseDrawLayerEvent::InternalDrawOnLayer();
  qxui::Canvas* canvas = GetInternalCanvas();
  if (!canvas) return;
  const Tqx2Bounds own = layerBounds();
  canvas->pen = {Drawer->CoordinateLineColor, 1, qxui::PenStyle::Dot, qxui::PenMode::Copy};
  canvas->brush.style = qxui::BrushStyle::Clear;
  for (const float v : Drawer->coordinateValues()) {
    const int32_t y = answer<int32_t>(*Drawer->ValueMapper, &Iqx2ValuePosMapper::GetPos, v) - own.Top;
    canvas->MoveTo(0, y);
    canvas->LineTo(own.Width, y);
  }
  if (!Drawer->RangeValid || !Drawer->dateAxisReady()) return;
  canvas->pen = {Drawer->RisingColor, 1, qxui::PenStyle::Solid, qxui::PenMode::Copy};
  canvas->brush = {Drawer->RisingColor, qxui::BrushStyle::Solid};
  const OriginShift shift(canvas->painter(), -own.Left, -own.Top);  // the mappers count in canvas pixels
  const qxcom::ComPtr<Tqx2KlineSimpleCanvas> simple(new Tqx2KlineSimpleCanvas(*canvas, BoundsToRect(own)));
  check(simple->Set_RisingColor(int32_t(Drawer->RisingColor)));
  check(simple->Set_FallingColor(int32_t(Drawer->FallingColor)));
  const qxcom::ComPtr<TqxKlineDrawer2Bars> bars(new TqxKlineDrawer2Bars(*Drawer));
  const qxcom::ComPtr<Tqx2KlineDrawer> candles(new Tqx2KlineDrawer);
  check(candles->DrawKlineEx(simple.get(), bars.get(), Drawer->ValueMapper.get(), Drawer->DateMapper.get(),
                             Drawer->DrawEvent.get()));
}

// Draws one amount bar per slot from amount 0 up to the day's amount, plus 5- and 10-trade-day
// average amount lines, all in canvas pixels.
void TqxKlineDrawer2Volume::InternalDrawOnLayer() {
  Tqx2baseDrawLayerEvent::InternalDrawOnLayer();
  qxui::Canvas* canvas = GetInternalCanvas();
  if (!canvas || !Drawer->QuoteEnum || !Drawer->RangeValid || !Drawer->dateAxisReady()) return;
  const Tqx2Bounds own = layerBounds();
  const OriginShift shift(canvas->painter(), -own.Left, -own.Top);
  canvas->pen = {Drawer->RisingColor, 1, qxui::PenStyle::Solid, qxui::PenMode::Copy};
  canvas->brush = {Drawer->RisingColor, qxui::BrushStyle::Solid};
  const qxcom::ComPtr<Tqx2KlineSimpleCanvas> simple(new Tqx2KlineSimpleCanvas(*canvas, BoundsToRect(own)));
  check(simple->Set_RisingColor(int32_t(Drawer->RisingColor)));
  check(simple->Set_FallingColor(int32_t(Drawer->FallingColor)));
  IQuoteEnum& quotes = *Drawer->QuoteEnum;
  Iqx2ValuePosMapper& amounts = *Drawer->VolumeMapper;
  std::vector<QPoint> shortLine, longLine;
  auto drawAverages = [&] {
    for (auto [points, color] : {std::pair{&shortLine, TqxKlineDrawer2::kShortAverageColor},
                                 std::pair{&longLine, TqxKlineDrawer2::kLongAverageColor}}) {
      if (points->empty()) continue;
      canvas->pen = {color, 1, qxui::PenStyle::Solid, qxui::PenMode::Copy};
      canvas->Polyline(*points);
      points->clear();
    }
  };
  const int32_t start = Drawer->serverValue(&Iqx2DateServer::Get_RangeStart);
  const int32_t end = Drawer->serverValue(&Iqx2DateServer::Get_RangeEnd);
  const int32_t base = answer<int32_t>(amounts, &Iqx2ValuePosMapper::GetPos, 0);
  const std::vector<int32_t>& visible = Drawer->visibleQuotes();
  for (int32_t d = start; d <= end; ++d) {
    const int32_t q = size_t(d - start) < visible.size() ? visible[size_t(d - start)] : -1;
    if (q < 0) {  // a gap cuts both average lines
      drawAverages();
      continue;
    }
    int32_t from = 0, to = 0;
    check(Drawer->DateMapper->GetDateRange(d - start, &from, &to));
    // The mapper may answer the range right to left.
    if (from > to) std::swap(from, to);
    int32_t top = answer<int32_t>(amounts, &Iqx2ValuePosMapper::GetPos,
                                  answer<float>(quotes, &IQuoteEnum::Get_AmountAt, q)),
            bottom = base;
    if (top > bottom) std::swap(top, bottom);
    const float open = answer<float>(quotes, &IQuoteEnum::Get_OpenAt, q),
                close = answer<float>(quotes, &IQuoteEnum::Get_CloseAt, q);
    // Unlike a candle, a flat day that did not fall counts as rising.
    const bool rising =
        close > open || (close == open && answer<float>(quotes, &IQuoteEnum::Get_LastCloseAt, q) <= close);
    check(simple->DrawRect(from, top, to - from + 1, bottom - top + 1, rising ? VARIANT_TRUE : VARIANT_FALSE));
    // The averages are indexed by trade day, so a quote without one draws its bar only.
    const int32_t trade = Drawer->GetTradeDateIndexByQuoteIndex(q);
    if (trade < 0) continue;
    const int32_t x = (from + to) / 2;
    shortLine.emplace_back(x, answer<int32_t>(amounts, &Iqx2ValuePosMapper::GetPos,
                                              MeanTradeAmount(quotes, Drawer->QuoteIndexOfTrade, trade, 5)));
    longLine.emplace_back(x, answer<int32_t>(amounts, &Iqx2ValuePosMapper::GetPos,
                                             MeanTradeAmount(quotes, Drawer->QuoteIndexOfTrade, trade, 10)));
  }
  drawAverages();
}

// The hot date label is left-aligned with its margin; the hot value label below is right-aligned.
void TqxKlineDrawer2HotDate::InternalDrawOnLayer() {
  Tqx2baseDrawLayerEvent::InternalDrawOnLayer();
  DrawHotLabel(*this, Drawer->HotBackColor, Drawer->HotFont.Font, Drawer->HotFont.Color, Drawer->HotDateText,
               qxui::DT_LEFT, kHotDateLabelMargin);
}

void TqxKlineDrawer2HotValue::InternalDrawOnLayer() {
  Tqx2baseDrawLayerEvent::InternalDrawOnLayer();
  DrawHotLabel(*this, Drawer->HotBackColor, Drawer->HotFont.Font, Drawer->HotFont.Color, Drawer->HotValueText,
               qxui::DT_RIGHT);
}
