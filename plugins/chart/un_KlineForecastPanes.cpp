/*
 * Reads a date-keyed series of bullish and bearish percentages from a forecast enumerator and
 * draws one of two panes from it, chosen by Kind: per-day bars, or five-record averages shown as
 * spans, two polylines and shaded areas below 50. LoadData stores the series in the window's
 * shared Forecasts, so a pane that finds it already there skips the read. Each paint maps each
 * visible slot to a record index through the slot's date. DrawPane sets ValueMapper to 0..100
 * before any posOf call, since every row these methods compute comes from that map.
 */
#include "plugins/chart/un_KlineForecastPanes.h"

#include "plugins/chart/un_KlineWindowPaint.h"

#include <algorithm>
#include <cmath>
#include <optional>

using namespace klinepaint;
using namespace panecolor;

namespace {
// Records per average: the record itself and up to four before it, so SumsUpTo's Count runs from 1
// at the start of the series up to 5.
constexpr int32_t kAverageLength = 5;
// Cap on the expectation span's pen: a slot narrower than 6 pixels uses its own width and a wider
// one uses 5, so a 12-pixel slot gets a 5-pixel span.
constexpr int32_t kMaxBarPenWidth = 5;
}  // namespace

// ---- the series ----

std::shared_ptr<const TForecastSeries> TForecastSeries::Read(Iqx2CCTVDataEnum& Data) {
  // Prepare comes before Get_Count and the per-index reads; each call passes through qxcom::check,
  // so a failing call raises out of Read before any series is returned.
  qxcom::check(Data.Prepare());
  int32_t count = 0;
  qxcom::check(Data.Get_Count(&count));
  auto series = std::make_shared<TForecastSeries>();
  // A negative count is treated as zero: Records stays empty and the loop below does not run.
  series->Records.resize(size_t(std::max(count, 0)));
  series->Positions.reserve(series->Records.size());
  for (int32_t i = 0; i < count; ++i) {
    TRecord& record = series->Records[size_t(i)];
    qxcom::check(Data.Get_Value0At(i, &record.Date));
    qxcom::check(Data.Get_Value1At(i, &record.Bullish));
    qxcom::check(Data.Get_Value2At(i, &record.Bearish));
    // emplace keeps the first position stored for a date, so when two records share a date
    // IndexOfDate returns the earlier one.
    series->Positions.emplace(record.Date, i);
  }
  return series;
}

int32_t TForecastSeries::IndexOfDate(int32_t Date) const {
  const auto found = Positions.find(Date);
  return found == Positions.end() ? -1 : found->second;
}

TForecastSeries::TWindowSums TForecastSeries::SumsUpTo(int32_t Pos) const {
  TWindowSums sums;
  // Starts kAverageLength - 1 records back, clamped at 0: Pos 2 sums records 0..2 with Count 3,
  // and Pos 9 sums 5..9 with Count 5. Pos must be a valid index, and any Pos of 0 or more gives a
  // Count of at least 1, so callers may divide by it.
  for (int32_t k = std::max(Pos - (kAverageLength - 1), 0); k <= Pos; ++k) {
    sums.Bullish += Records[size_t(k)].Bullish;
    sums.Bearish += Records[size_t(k)].Bearish;
    ++sums.Count;
  }
  return sums;
}

// ---- shading below 50 ----

std::vector<std::vector<QPoint>> ExpectationShading(const std::vector<TExpectationPoint>& Points,
                                                    const std::function<int32_t(double)>& YOf) {
  // Screen row of the value 50, the lower edge that every shaded area shares.
  const int32_t row = YOf(50);
  // A point is inside a shaded run only when the larger of its two averages is below 50, that is,
  // when both are.
  auto upper = [&](size_t i) { return double(std::max(Points[i].Bullish, Points[i].Bearish)); };
  // Where the upper line from a point at or above 50 to one below it meets 50.
  auto crossing = [&](size_t Outside, size_t Inside) {
    const double outside = upper(Outside), inside = upper(Inside);
    // Linear interpolation between the two points; outside is at least 50 and inside is below it,
    // so the divisor is positive. For X 10 at 60 and X 20 at 40: 10 + 10 * 10 / 20 = 15.
    return int32_t(
        std::lround(Points[Outside].X + (Points[Inside].X - Points[Outside].X) * (outside - 50) / (outside - inside)));
  };
  std::vector<std::vector<QPoint>> areas;
  for (size_t first = 0; first < Points.size();) {
    if (upper(first) >= 50) {
      ++first;
      continue;
    }
    size_t last = first;
    while (last + 1 < Points.size() && upper(last + 1) < 50) ++last;
    // A run of a single point gets no area.
    if (last > first) {
      std::vector<QPoint> area;
      // With no point before the run, the area starts at the run's own x instead of at a crossing.
      area.emplace_back(first > 0 ? crossing(first - 1, first) : Points[first].X, row);
      for (size_t k = first; k <= last; ++k) area.emplace_back(Points[k].X, YOf(upper(k)));
      area.emplace_back(last + 1 < Points.size() ? crossing(last + 1, last) : Points[last].X, row);
      areas.push_back(std::move(area));
    }
    // The point at last + 1, if any, is at or above 50 and is skipped by the next pass.
    first = last + 1;
  }
  return areas;
}

// ---- the panes ----

TCCTVKlineDrawItem::TCCTVKlineDrawItem(TKlineWindowState& Window, Iqx2DrawCanvas& Canvas, TKind Kind,
                                       std::function<qxcom::ComPtr<Iqx2CCTVDataEnum>()> NewForecastEnum)
    : TIndexItem(Window, Canvas), Kind(Kind), NewForecastEnum(std::move(NewForecastEnum)) {}

void TCCTVKlineDrawItem::LoadData(TKlineStockData& Load) {
  if (Load.Forecasts || !NewForecastEnum) return;
  // A factory that returns no enumerator leaves Forecasts unset, so the next load calls it again.
  if (const qxcom::ComPtr<Iqx2CCTVDataEnum> data = NewForecastEnum()) Load.Forecasts = TForecastSeries::Read(*data);
}

QString TCCTVKlineDrawItem::GetName() const {
  return Kind == kForecast ? QStringLiteral("机构预测") : QStringLiteral("市场预期");
}

int32_t TCCTVKlineDrawItem::posOf(double Value) const {
  int32_t pos = 0;
  // Meaningful only after DrawPane's InitMap; the mapper's result code is ignored and pos starts
  // at 0.
  ValueMapper->GetPos(float(Value), &pos);
  return pos;
}

std::vector<int32_t> TCCTVKlineDrawItem::visiblePositions() const {
  Iqx2DateServer* server = serverOf(Window);
  std::vector<int32_t> positions;
  if (serverEmpty(server)) return positions;
  const int32_t count = serverValue(*server, &Iqx2DateServer::Get_RangeCount);
  for (int32_t slot = 0; slot < count; ++slot)
    positions.push_back(Window.Forecasts ? Window.Forecasts->IndexOfDate(visibleDate(slot)) : -1);
  return positions;
}

void TCCTVKlineDrawItem::drawForecastLabels(qxui::Canvas& Canvas, const QRect& Plot, int32_t Bottom) {
  Canvas.font = config().AxisFont().Font;
  // Labels sit in the column left of the chart and end one pixel before KlineLeft.
  const int32_t height = Canvas.TextHeight(QStringLiteral("0")), right = config().KlineLeft() - 1;
  std::optional<int32_t> previous;
  // Red bars grow up from the bottom and blue bars grow down from the top, so each edge is the 0
  // of one bar; 50 marks the middle row.
  const std::pair<const char*, int32_t> labels[] = {{"0", Plot.top()}, {"50", posOf(50)}, {"0", Bottom - 1}};
  for (const auto& [text, y] : labels) {
    // previous moves only when a label is drawn, so after a skipped 50 the bottom label is
    // measured against the top one.
    if (previous && y - *previous < height) continue;  // would overlap the label above
    // rowLabelBox keeps the box inside Plot.top()..Bottom by shifting it, so the top and bottom
    // labels stay whole.
    drawAxisLabel(Canvas, QString::fromLatin1(text), rowLabelBox(y, height / 2 + 1, 0, right, Plot.top(), Bottom));
    previous = y;
  }
}

void TCCTVKlineDrawItem::drawForecastBars(qxui::Canvas& Canvas, const QRect& Plot, int32_t Bottom,
                                          const std::vector<int32_t>& Positions) {
  for (size_t slot = 0; slot < Positions.size(); ++slot) {
    if (Positions[slot] < 0) continue;
    const TForecastSeries::TRecord& record = Window.Forecasts->At(Positions[slot]);
    int32_t from = 0, to = 0;
    // to is the slot's last pixel column (its width is to - from + 1), hence to + 1 as the fill's
    // right edge.
    slotRange(int32_t(slot), from, to);
    Canvas.brush = {kRed, qxui::BrushStyle::Solid};
    // Bullish 60 and Bearish 30 give a red bar from the bottom up to the 60 row and a blue one
    // from the top down to the 70 row, leaving 60..70 black.
    Canvas.FillRect(edges(from, posOf(record.Bullish), to + 1, Bottom));
    Canvas.brush = {kBlue, qxui::BrushStyle::Solid};
    Canvas.FillRect(edges(from, Plot.top(), to + 1, posOf(100 - record.Bearish)));
  }
}

void TCCTVKlineDrawItem::drawExpectation(qxui::Canvas& Canvas, const std::vector<int32_t>& Positions) {
  std::vector<TExpectationPoint> points;
  std::vector<QPoint> bullishLine, bearishLine;
  for (size_t slot = 0; slot < Positions.size(); ++slot) {
    if (Positions[slot] < 0) continue;
    const TForecastSeries::TWindowSums sums = Window.Forecasts->SumsUpTo(Positions[slot]);
    int32_t from = 0, to = 0;
    slotRange(int32_t(slot), from, to);
    const int32_t x = (from + to + 1) / 2, width = to - from + 1;
    // Integer division truncates, so sums of 251 over 5 records give 50, while ValuePieces rounds
    // with roundEven.
    const TExpectationPoint point{x, sums.Bullish / sums.Count, sums.Bearish / sums.Count};
    // Blue when the bearish average leads, purple otherwise, ties included.
    Canvas.pen = {point.Bullish < point.Bearish ? kBlue : kPurple, width < 6 ? width : kMaxBarPenWidth,
                  qxui::PenStyle::Solid, qxui::PenMode::Copy};
    // The vertical span between the two averages shows their spread for the day.
    drawLine(Canvas, x, posOf(point.Bullish), x, posOf(point.Bearish));
    bullishLine.emplace_back(x, posOf(point.Bullish));
    bearishLine.emplace_back(x, posOf(point.Bearish));
    points.push_back(point);
  }
  // The lines go over the spans; the bullish line is drawn last, so it lies on top where the two
  // meet.
  setPen(Canvas, kGreen);
  Canvas.Polyline(bearishLine);
  setPen(Canvas, kRed);
  Canvas.Polyline(bullishLine);
  // No pen, so the shaded polygons get no outline; they are drawn after every line.
  Canvas.pen.style = qxui::PenStyle::Clear;
  Canvas.brush = {kLightBlue, qxui::BrushStyle::Solid};
  for (const auto& area : ExpectationShading(points, [this](double v) { return posOf(v); })) Canvas.Polygon(area);
}

void TCCTVKlineDrawItem::DrawPane(TCustomDrawLayerEvent& Layer) {
  qxui::Canvas* canvas = Layer.GetInternalCanvas();
  // Without a canvas or the window's drawer nothing is painted, not even the background.
  if (!canvas || !Window.Drawer) return;
  const QRect area = Layer.PictureRect();
  canvas->brush = {qxui::clBlack, qxui::BrushStyle::Solid};
  canvas->FillRect(area);
  const QRect plot = drawFrame(*canvas, area, GetName());
  const int32_t bottom = area.height();
  // Value 0 maps to the layer's bottom row and 100 to the plot's top; posOf and every row drawn
  // below depend on this map.
  ValueMapper->InitMap(0, 100, bottom, plot.top());
  const std::vector<int32_t> positions = visiblePositions();
  if (Kind == kForecast) {
    drawForecastLabels(*canvas, plot, bottom);
    drawForecastBars(*canvas, plot, bottom, positions);
  } else {
    drawExpectation(*canvas, positions);
  }
  // The dotted 50 line is drawn last, over the bars and the shading.
  setPen(*canvas, config().CoordinateLineColor(), qxui::PenStyle::Dot);
  drawLine(*canvas, plot.left(), posOf(50), plot.right() + 1, posOf(50));
}

TTextPieces TCCTVKlineDrawItem::ValuePieces(int32_t Pos) const {
  if (Kind == kForecast) {
    // Pos must index Window.Forecasts, which must be loaded; DrawValueText calls this only with a
    // found position.
    const TForecastSeries::TRecord& record = Window.Forecasts->At(Pos);
    return {{QStringLiteral("看涨：%1%").arg(record.Bullish), kYellow},
            {QStringLiteral("看跌：%1%").arg(record.Bearish), kFuchsia}};
  }
  const TForecastSeries::TWindowSums sums = Window.Forecasts->SumsUpTo(Pos);
  // The averages are rounded before subtracting, so the text spread is the difference of the two
  // rounded averages.
  const int32_t bullish = roundEven(double(sums.Bullish) / sums.Count),
                bearish = roundEven(double(sums.Bearish) / sums.Count);
  // Fuchsia for a negative spread, yellow for zero or above.
  return {{QStringLiteral("多空差：%1%").arg(bullish - bearish), bullish < bearish ? kFuchsia : kYellow}};
}

void TCCTVKlineDrawItem::DrawValueText(TCustomDrawLayerEvent& Layer) {
  qxui::Canvas* canvas = Layer.GetInternalCanvas();
  if (!canvas || !Window.Drawer) return;
  QRect box = Layer.PictureRect();
  canvas->brush = {qxui::clBlack, qxui::BrushStyle::Solid};
  canvas->FillRect(box);
  // The record of the cursor's date, or -1 without a series or a record for that date, in which
  // case the strip is left blank.
  const int32_t pos = Window.Forecasts ? Window.Forecasts->IndexOfDate(currentDate()) : -1;
  // Pieces are spaced 8 pixels apart in the forecast strip and 4 in the expectation strip.
  if (pos >= 0) drawTextPieces(*canvas, ValuePieces(pos), box, Kind == kForecast ? 8 : 4);
}
