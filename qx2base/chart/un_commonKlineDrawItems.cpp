// The painters of the common K-line drawer's five layers.

#include "qx2base/chart/un_commonKlineDrawer.h"

#include "platform/ui/canvas.h"
#include "platform/ui/rounding.h"

#include <QFontMetrics>
#include <limits>

using qxcom::check;

namespace {

constexpr qxui::TColor kRising = 0x0000FF;
constexpr qxui::TColor kFalling = 0x00FF00;
constexpr qxui::TColor kShortAverage = 0x00FFFF;
constexpr qxui::TColor kLongAverage = 0xFFFF00;
constexpr qxui::TColor kCursor = 0xFFFFFF;
constexpr int32_t kShortBack = 5;  // six records
constexpr int32_t kLongBack = 10;  // eleven records

// Calls one quote getter at index; a failing HRESULT throws through check instead of returning the
// zero default.
template <class T>
T ask(IQuoteEnum& quotes, HRESULT (IQuoteEnum::*getter)(int32_t, T*), int32_t index) {
  T value{};
  check((quotes.*getter)(index, &value));
  return value;
}

int32_t posOf(Iqx2ValuePosMapper& mapper, float value) {
  int32_t pos = 0;
  check(mapper.GetPos(value, &pos));
  return pos;
}

// Reads one integer property of the date server through a member pointer, throwing on failure.
int32_t serverValue(Iqx2DateServer& server, HRESULT (Iqx2DateServer::*getter)(int32_t*)) {
  int32_t value = 0;
  check((server.*getter)(&value));
  return value;
}

QString qtext(const std::u16string& text) { return QString::fromStdU16String(text); }

}  // namespace

// ---- texts and cursor labels ----

void DrawKlineText(qxui::Canvas& Canvas, const QFont& Font, qxui::TColor Color, const QString& Text, QRect Box,
                   unsigned Align) {
  // The brush is cleared so the text gets no box behind it, even after a solid fill on the same
  // canvas.
  Canvas.font = Font;
  Canvas.fontColor = Color;
  Canvas.brush.style = qxui::BrushStyle::Clear;
  Canvas.DrawText(Text, Box, Align | qxui::DT_SINGLELINE | qxui::DT_NOPREFIX);
}

// Fills the whole picture with Back and then writes the text inset by Margin at left and right.
// Without a picture or with empty text it returns before filling, so the picture keeps the base
// fill.
void DrawHotLabel(Tqx2baseDrawLayerEvent& Painter, qxui::TColor Back, const QFont& Font, qxui::TColor Color,
                  const QString& Text, unsigned Align, int32_t Margin) {
  qxui::Canvas* canvas = Painter.GetInternalCanvas();
  if (!canvas || Text.isEmpty()) return;
  const QRect box = Painter.PictureRect();
  canvas->brush = {Back, qxui::BrushStyle::Solid};
  canvas->FillRect(box);
  DrawKlineText(*canvas, Font, Color, Text, box.adjusted(Margin, 0, -Margin, 0), Align);
}

// ---- layout rules ----

std::vector<float> GrowthLineValues(float MinValue, float MaxValue) {
  std::vector<float> values;
  // A zero, negative or NaN minimum gives no lines, since repeated multiplication by 1.1 would not
  // climb from it.
  if (!(MinValue > 0)) return values;
  // Each value is 10% above the one before, stays below MaxValue, and there are at most
  // kMaxGrowthLines of them. For example, 10 to 13 gives 10, 11 and 12.1.
  for (float v = MinValue; MaxValue > v && int32_t(values.size()) < kMaxGrowthLines; v = float(double(v) * 1.1))
    values.push_back(v);
  return values;
}

std::array<int32_t, 3> GoldenSectionPositions(int32_t MinPos, int32_t MaxPos) {
  // Gives the middle and the two golden-section points between the positions. For example, MinPos
  // 0 and MaxPos 100 give 50, 62 and 38.
  return {int32_t(qxui::Round((double(MinPos) + MaxPos) / 2)), int32_t(qxui::Round(MinPos * 0.382 + MaxPos * 0.618)),
          int32_t(qxui::Round(MinPos * 0.618 + MaxPos * 0.382))};
}

// The first label ends at Width - 1. Each later label ends half its text width right of Pos and is
// refused if that passes the previous label's left edge. Every box is twice the text width wide,
// and boxes starting left of AxisLabelWidth are refused. For example, with Width 500 and text 60
// the first box is 380..499. Pos 400 then gives right 430, which is refused. Pos 300 gives
// 210..330 and lowers the limit to 210.
std::optional<TDateLabelPlacer::Box> TDateLabelPlacer::Place(int32_t Pos, int32_t TextWidth) {
  const int32_t right = Limit ? Pos + TextWidth / 2 : Width - 1;
  if (Limit && right > *Limit) return std::nullopt;
  const int32_t left = right - 2 * TextWidth;
  if (left < AxisLabelWidth) return std::nullopt;
  Limit = left;
  return Box{left, right};
}

QString TDateLabelWidths::Text(int32_t Date) { return qtext(DateToString(Date, false)); }

// The width cache survives while the font is unchanged and metrics exist; a new font replaces the
// metrics and drops every cached width.
void TDateLabelWidths::UseFont(const QFont& NewFont, const QFontMetrics& NewMetrics) {
  if (Metrics && NewFont == Font) return;
  Font = NewFont;
  Metrics = NewMetrics;
  Widths.clear();
}

// Without metrics every width is 0; otherwise each date's text is measured once and then answered
// from the cache.
int32_t TDateLabelWidths::Width(int32_t Date) {
  if (!Metrics) return 0;
  const auto [at, added] = Widths.try_emplace(Date, 0);
  if (added) at->second = Metrics->horizontalAdvance(Text(Date));
  return at->second;
}

// Averages the amounts of trade days TradeIndex - Back .. TradeIndex, clipped at 0, so early days
// average fewer records. For example, TradeIndex 2 with Back 5 averages 3. at throws for an index
// past the end of QuoteIndexByTradeIndex.
float MeanTradeAmount(IQuoteEnum& Quotes, const TIntArray& QuoteIndexByTradeIndex, int32_t TradeIndex, int32_t Back) {
  float sum = 0;
  int32_t count = 0;
  for (int32_t i = std::max(TradeIndex - Back, 0); i <= TradeIndex; ++i, ++count)
    sum += ask(Quotes, &IQuoteEnum::Get_AmountAt, QuoteIndexByTradeIndex.at(size_t(i)));
  return count ? sum / float(count) : 0.0f;
}

// ---- the pane ----

void TKlineDrawItemKline::DoCanvasDimensionChanged(Iqx2DrawCanvas* Canvas) {
  // The pane layer takes the canvas's full bounds whenever the canvas size changes.
  if (const auto layer = GetAttachedDrawLayer(); layer && Canvas) layer->Set_Bounds(Canvas->Get_CanvasBounds());
}

// Lays the pane out for the new size before the base handling runs; with no layer it lays out for
// empty bounds.
void TKlineDrawItemKline::DoLayerDimensionChanged(Iqx2DrawCanvas* Canvas, Iqx2DrawLayer* Layer) {
  const Tqx2Bounds bounds = Layer ? Layer->Get_Bounds() : EmptyBounds();
  Drawer->layoutPane(bounds.Width, bounds.Height);
  Tqx2baseDrawLayerEvent::DoLayerDimensionChanged(Canvas, Layer);
}

void TKlineDrawItemKline::InternalDrawOnLayer() {
  // The base fill runs first, so each render starts from the background colour.
  Tqx2baseDrawLayerEvent::InternalDrawOnLayer();
  qxui::Canvas* canvas = GetInternalCanvas();
  if (!canvas) return;
  const TKlineDrawConfig& config = Drawer->Config;
  const int32_t w = PictureRect().width();
  const int32_t h = PictureRect().height();
  const TRect priceArea{config.AxisLabelWidth + 1, config.AxisRowHeight + config.TitleHeight, w,
                        h - config.AmountPaneHeight - 8};
  const qxcom::ComPtr<Tqx2KlineSimpleCanvas> simple(new Tqx2KlineSimpleCanvas(*canvas, priceArea));
  drawTitle(*canvas, w);
  // The title is drawn even with no data; everything else needs a date server that is not empty.
  if (!Drawer->DateServer || Drawer->serverEmpty()) return;
  drawDateLabels(*canvas, w);
  drawCoordinateLines(*canvas, w);
  drawCandles(*simple);
  if (config.AmountPaneHeight > 0) drawAmountPane(*canvas, *simple);
}

void TKlineDrawItemKline::drawTitle(qxui::Canvas& Canvas, int32_t W) {
  const TKlineDrawConfig& config = Drawer->Config;
  DrawKlineText(Canvas, config.TitleFont, config.TitleFontColor, Drawer->StockCode + u' ' + Drawer->StockName,
                QRect(0, config.AxisRowHeight, W, config.TitleHeight), qxui::DT_RIGHT);
}

void TKlineDrawItemKline::drawDateLabels(qxui::Canvas& Canvas, int32_t W) {
  const TKlineDrawConfig& config = Drawer->Config;
  Iqx2DateServer& server = *Drawer->DateServer;
  LabelWidths.UseFont(config.AxisFont, QFontMetrics(config.AxisFont));
  const int32_t start = serverValue(server, &Iqx2DateServer::Get_RangeStart);
  TDateLabelPlacer placer(W, config.AxisLabelWidth);
  // Walks from the last visible record back to the first, so the newest date takes the rightmost
  // label and older dates fill the space left of it.
  for (int32_t n = serverValue(server, &Iqx2DateServer::Get_RangeCount) - 1; n >= 0; --n) {
    int32_t pos = 0;
    check(Drawer->DateMapper->GetPos(n, &pos));
    if (!placer.MayPlace(pos)) continue;
    int32_t date = 0;
    check(server.Get_Dates(start + n, &date));
    if (const auto box = placer.Place(pos, LabelWidths.Width(date)))
      DrawKlineText(Canvas, config.AxisFont, config.AxisFontColor, TDateLabelWidths::Text(date),
                    QRect(box->Left, 0, box->Right - box->Left, config.AxisRowHeight),
                    qxui::DT_RIGHT | qxui::DT_VCENTER);
  }
}

// Draws a dotted line across the price area at Value's mapped height, and writes Value
// right-aligned in the axis column, centred on that line.
void TKlineDrawItemKline::drawCoordinateLine(qxui::Canvas& Canvas, int32_t W, float Value) {
  const TKlineDrawConfig& config = Drawer->Config;
  const int32_t y = posOf(*Drawer->PriceMapper, Value);
  Canvas.pen = {config.LineColor, 1, qxui::PenStyle::Dot, qxui::PenMode::Copy};
  Canvas.MoveTo(config.AxisLabelWidth + 1, y);
  Canvas.LineTo(W, y);
  const int32_t half = config.AxisRowHeight / 2;
  DrawKlineText(Canvas, config.AxisFont, config.AxisFontColor, qtext(FloatToString(Value, 0)),
                QRect(2, y - half, config.AxisLabelWidth - 4, 2 * half), qxui::DT_RIGHT | qxui::DT_VCENTER);
}

void TKlineDrawItemKline::drawCoordinateLines(qxui::Canvas& Canvas, int32_t W) {
  Iqx2ValuePosMapper& mapper = *Drawer->PriceMapper;
  float minValue = 0, maxValue = 0;
  check(mapper.Get_MinValue(&minValue));
  check(mapper.Get_MaxValue(&maxValue));
  // kclNone, and any value with no case here, draws no lines.
  switch (Drawer->CoordinateLine) {
    case kclGrowth:
      for (const float v : GrowthLineValues(minValue, maxValue)) drawCoordinateLine(Canvas, W, v);
      break;
    case kclGoldenSection: {
      // Draws the min and max lines, then maps the three golden-section positions back to values,
      // so each line's label shows the price at that height.
      drawCoordinateLine(Canvas, W, minValue);
      drawCoordinateLine(Canvas, W, maxValue);
      int32_t minPos = 0, maxPos = 0;
      check(mapper.Get_MinPos(&minPos));
      check(mapper.Get_MaxPos(&maxPos));
      for (const int32_t pos : GoldenSectionPositions(minPos, maxPos)) {
        float v = 0;
        check(mapper.GetValue(pos, &v));
        drawCoordinateLine(Canvas, W, v);
      }
      break;
    }
    case kclNone:
      break;
  }
}

void TKlineDrawItemKline::drawCandles(Iqx2KlineSimpleCanvas& Simple) {
  // The internal canvas is present here, because InternalDrawOnLayer returns before drawing
  // without one.
  qxui::Canvas& canvas = *GetInternalCanvas();
  canvas.pen = {kRising, 1, qxui::PenStyle::Solid, qxui::PenMode::Copy};
  canvas.brush = {kRising, qxui::BrushStyle::Solid};
  check(Simple.Set_RisingColor(kRising));
  check(Simple.Set_FallingColor(kFalling));
  // A new Tqx2KlineDrawer is made for each render; it draws the candles on the simple canvas,
  // mapping prices and dates with the drawer's mappers.
  const qxcom::ComPtr<Tqx2KlineDrawer> drawer(new Tqx2KlineDrawer);
  check(drawer->DrawKlineEx(&Simple, Drawer, Drawer->PriceMapper.get(), Drawer->DateMapper.get(),
                            Drawer->DrawEvent.get()));
}

void TKlineDrawItemKline::drawAmountPane(qxui::Canvas& Canvas, Iqx2KlineSimpleCanvas& Simple) {
  check(Simple.Set_RisingColor(kRising));
  check(Simple.Set_FallingColor(kFalling));
  Iqx2DateServer& server = *Drawer->DateServer;
  Iqx2ValuePosMapper& amounts = *Drawer->AmountMapper;
  IQuoteEnum* quotes = Drawer->QuoteEnum.get();
  std::vector<QPoint> shortLine, longLine;
  // Draws each collected average line in its colour and empties it, so a date without a quote
  // breaks the lines instead of joining across the gap.
  auto flush = [&] {
    for (auto [points, color] : {std::pair{&shortLine, kShortAverage}, std::pair{&longLine, kLongAverage}}) {
      if (points->empty()) continue;
      Canvas.pen.color = color;
      Canvas.Polyline(*points);
      points->clear();
    }
  };
  const int32_t start = serverValue(server, &Iqx2DateServer::Get_RangeStart);
  const int32_t end = serverValue(server, &Iqx2DateServer::Get_RangeEnd);
  // Each bar spans from the position of amount 0 to the position of its own amount; the swap below
  // keeps top above bottom whichever way the mapper runs.
  const int32_t base = posOf(amounts, 0);
  for (int32_t k = start; k <= end; ++k) {
    const int32_t q = Drawer->GetQuoteIndex(k);
    if (q < 0) {
      flush();
      continue;
    }
    int32_t first = 0, last = 0;
    // The bar covers the pixel columns the date mapper gives for this date's offset in the range.
    // For example, first 10 and last 14 give a bar 5 wide.
    check(Drawer->DateMapper->GetDateRange(k - start, &first, &last));
    if (first > last) std::swap(first, last);
    int32_t top = posOf(amounts, ask(*quotes, &IQuoteEnum::Get_AmountAt, q));
    int32_t bottom = base;
    if (top > bottom) std::swap(top, bottom);
    const float close = ask(*quotes, &IQuoteEnum::Get_CloseAt, q);
    const float open = ask(*quotes, &IQuoteEnum::Get_OpenAt, q);
    // Unlike the candle, a flat day that did not fall counts as rising here.
    const bool rising = open != close ? open < close : ask(*quotes, &IQuoteEnum::Get_LastCloseAt, q) <= close;
    check(Simple.DrawRect(first, top, last - first + 1, bottom - top + 1, rising ? VARIANT_TRUE : VARIANT_FALSE));
    // A day without a trade index still gets its bar but adds no point to the average lines.
    const int32_t trade = Drawer->GetTradeDateIndexByQuoteIndex(q);
    if (trade < 0) continue;
    // Average points sit on the middle column of the bar.
    const int32_t x = (first + last) / 2;
    const TIntArray& byTrade = Drawer->QuoteIndexByTradeIndex;
    shortLine.emplace_back(x, posOf(amounts, MeanTradeAmount(*quotes, byTrade, trade, kShortBack)));
    longLine.emplace_back(x, posOf(amounts, MeanTradeAmount(*quotes, byTrade, trade, kLongBack)));
  }
  // Draws the segments still open after the last date.
  flush();
}

// ---- labels and cursor lines ----

void TKlineDrawItemHotValue::InternalDrawOnLayer() {
  Tqx2baseDrawLayerEvent::InternalDrawOnLayer();
  const TKlineDrawConfig& config = Drawer->Config;
  // The value label is right-aligned with no margin, while the date label below is left-aligned
  // with kHotDateLabelMargin on each side.
  DrawHotLabel(*this, config.HotLabelColor, config.HotLabelFont, config.LabelFontColor, Drawer->ValueText,
               qxui::DT_RIGHT);
}

void TKlineDrawItemHotDate::InternalDrawOnLayer() {
  Tqx2baseDrawLayerEvent::InternalDrawOnLayer();
  const TKlineDrawConfig& config = Drawer->Config;
  DrawHotLabel(*this, config.HotLabelColor, config.HotLabelFont, config.LabelFontColor, Drawer->DateText, qxui::DT_LEFT,
               kHotDateLabelMargin);
}

// Draws the cursor as a one-pixel line: vertical down column 0 when the picture is one pixel wide,
// otherwise horizontal along row 0.
void TCrossLayerEvent::InternalDrawOnLayer() {
  Tqx2baseDrawLayerEvent::InternalDrawOnLayer();
  qxui::Canvas* canvas = GetInternalCanvas();
  if (!canvas) return;
  const QRect picture = PictureRect();
  canvas->brush = {backgroundColor(), qxui::BrushStyle::Solid};
  canvas->FillRect(picture);
  canvas->pen = {kCursor, 1, qxui::PenStyle::Solid, qxui::PenMode::Copy};
  canvas->MoveTo(0, 0);
  if (picture.width() == 1)
    canvas->LineTo(0, picture.height() - 1);
  else
    canvas->LineTo(picture.width() - 1, 0);
}
