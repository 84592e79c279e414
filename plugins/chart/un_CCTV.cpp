/*
 * Paints the layers of the institution-watch window: the index candles with date labels and price
 * grid, the two forecast panes, and the hot labels with the current date's values. Each painter
 * asks its owning window for the date range, the mappers and the forecast records on every draw,
 * and keeps no data of its own besides the pane mode. A date index reaches a forecast record
 * through ForecastOf, which answers -1 when that date has none. The expectation pane averages up
 * to five records and shades the stretches where both averages stay under 50 %. Layers that follow
 * the canvas take its full bounds, and the K-line layer also hands its new size to the window.
 */
#include "plugins/chart/un_CCTV.h"

#include "plugins/chart/frm_CCTV.h"
#include "plugins/chart/un_KlineWindowPaint.h"

#include "platform/ui/fonts.h"
#include "platform/ui/rounding.h"
#include "qx2base/chart/un_commonKlineDrawer.h"

#include <QImage>
#include <algorithm>
#include <cmath>

using namespace klinepaint;

namespace {

// Window of the moving averages: the record itself and up to four before it.
constexpr int32_t kAverageRecords = 5;
// Upper limit, in pixels, on the pen width of an expectation bar, so wide date slots still get
// thin bars.
constexpr int32_t kMaxExpectBarWidth = 5;
// Pixels between the end of the bullish text and the start of the bearish one.
constexpr int32_t kForecastValueGap = 8;
constexpr qxui::TColor kShadeColor = 0xFF8080;  // red 128, green 128, blue 255

QFont labelFont(const char* Family, int Height, bool Bold = false) {
  QFont font = qxui::makeFont(QString::fromUtf8(Family), Height);
  font.setBold(Bold);
  return font;
}

// Where the line from A to B crosses row Y, rounded; A's x when the line is level.
int32_t crossingX(QPoint A, QPoint B, int32_t Y) {
  // A level segment has no single crossing, so A's x is used and the division by zero is avoided.
  if (A.y() == B.y()) return A.x();
  // Linear interpolation, e.g. A=(0,10), B=(10,30), Y=20 gives 0 + 10·10/20 = 5.
  return int32_t(qxui::Round(A.x() + double(Y - A.y()) * (B.x() - A.x()) / (B.y() - A.y())));
}

// Leaves the canvas brush solid in the given colour; later drawing that needs a clear brush sets
// it again.
void fillWith(qxui::Canvas& Canvas, const QRect& Area, qxui::TColor Color) {
  Canvas.brush = {Color, qxui::BrushStyle::Solid};
  Canvas.FillRect(Area);
}

// Answers an empty string when the layer has no user data or the data lacks ITextValue.
QString textOf(Tqx2baseDrawLayerEvent& Layer) {
  const qxcom::ComPtr<IUnknown> data = Layer.GetUserData();
  qxcom::ComPtr<ITextValue> text;
  if (data) data->QueryInterface(IID_ITextValue, reinterpret_cast<void**>(text.put()));
  return text ? text->GetText() : QString();
}

}  // namespace

// ---- metrics ----

TKlineDrawConfig CCTVDrawConfig() {
  TKlineDrawConfig config(labelFont("楷体_GB2312", -21, true), labelFont("宋体", -12), labelFont("宋体", -12));
  config.TitleFontColor = qxui::clYellow;
  config.AxisFontColor = qxui::clSilver;
  config.LabelFontColor = qxui::clWhite;
  config.HotLabelColor = qxui::clRed;
  config.LineColor = qxui::clGray;
  return config;
}

// ---- forecast arithmetic ----

TForecastAverage ForecastAverage(const std::vector<TForecastRecord>& Records, int32_t Index, bool Rounded) {
  // An index outside the records gives zero averages instead of reading out of range.
  if (Index < 0 || Index >= int32_t(Records.size())) return {};
  const int32_t first = std::max(Index - kAverageRecords + 1, 0);
  // Fewer than five records near the start, e.g. Index 2 averages records 0 to 2 with n = 3.
  const int32_t n = Index - first + 1;
  int64_t bull = 0, bear = 0;
  for (int32_t i = first; i <= Index; ++i) {
    bull += Records[size_t(i)].Bull;
    bear += Records[size_t(i)].Bear;
  }
  // Example: Bull shares 40, 50 and 61 sum to 151, so both the rounded and the truncated average
  // give 50.
  if (Rounded) return {int32_t(qxui::Round(double(bull) / n)), int32_t(qxui::Round(double(bear) / n))};
  return {int32_t(bull / n), int32_t(bear / n)};
}

std::vector<std::vector<QPoint>> ExpectationShade(const std::vector<QPoint>& Bulls, const std::vector<QPoint>& Bears,
                                                  int32_t Y50) {
  // Only as many dates as both lists have are used.
  const int32_t n = int32_t(std::min(Bulls.size(), Bears.size()));
  // Screen y grows downwards, so the point with the smaller y is the higher of the two averages.
  const auto upper = [&](int32_t i) {
    return Bulls[size_t(i)].y() <= Bears[size_t(i)].y() ? Bulls[size_t(i)] : Bears[size_t(i)];
  };
  std::vector<std::vector<QPoint>> runs;
  const auto close = [&](int32_t e, int32_t v, int32_t endX) {
    // A run of a single point has no area and is dropped.
    if (v - e < 2) return;
    std::vector<QPoint> polygon;
    const int32_t startX = e == 0 ? Bulls[0].x() : crossingX(Bulls[size_t(e)], upper(e - 1), Y50);
    polygon.emplace_back(startX, Y50);
    for (int32_t i = e; i < v; ++i) polygon.emplace_back(Bulls[size_t(i)].x(), upper(i).y());
    polygon.emplace_back(endX, Y50);
    runs.push_back(std::move(polygon));
  };
  // start is the first index of the open run, -1 while none is open; a point exactly on Y50
  // neither opens nor ends a run.
  int32_t start = -1;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t y = upper(i).y();
    if (start < 0 && y > Y50) {
      start = i;
    } else if (start >= 0 && y < Y50) {
      close(start, i, i == n - 1 ? Bulls[size_t(i - 1)].x() : crossingX(Bulls[size_t(i - 1)], upper(i), Y50));
      start = -1;
    }
  }
  // A run still open after the last date closes at the last bull's x.
  if (start >= 0) close(start, n, Bulls[size_t(n - 1)].x());
  return runs;
}

// ---- the K-line layer ----

void TKlineLayerEvent::DoCanvasDimensionChanged(Iqx2DrawCanvas* Canvas) {
  // The layer always spans the whole canvas.
  if (auto layer = GetAttachedDrawLayer()) layer->Set_Bounds(Canvas->Get_CanvasBounds());
}

void TKlineLayerEvent::DoLayerDimensionChanged(Iqx2DrawCanvas* Canvas, Iqx2DrawLayer* Layer) {
  const Tqx2Bounds b = Layer->Get_Bounds();
  // The window learns the new size before the base class handles the change.
  Owner.KlineLayerResized(b.Width, b.Height);
  Tqx2baseDrawLayerEvent::DoLayerDimensionChanged(Canvas, Layer);
}

void TKlineLayerEvent::InternalDrawOnLayer() {
  // The base class paints first, and everything below is drawn over it.
  Tqx2baseDrawLayerEvent::InternalDrawOnLayer();
  qxui::Canvas* canvas = GetInternalCanvas();
  if (!canvas) return;
  const TKlineDrawConfig& config = Owner.Config();
  const int32_t width = PictureRect().width(), height = PictureRect().height();
  // The plot lies under the axis row and the title, and ends above the amount pane with 8 more
  // pixels of margin.
  const int32_t plotTop = config.AxisRowHeight + config.TitleHeight;
  const int32_t plotBottom = height - config.AmountPaneHeight - 8;
  drawLabel(*canvas, config.TitleFont, config.TitleFontColor, TfrmCCTV::kIndexTitle,
            edges(0, config.AxisRowHeight, width, plotTop), qxui::DT_RIGHT);
  // Without dates there is nothing to place, so only the title is drawn.
  if (!Owner.HasDates()) return;

  // Date labels from the newest, each where it does not run into the one right of it.
  const int32_t start = Owner.RangeStart(), count = Owner.RangeCount();
  Iqx2DateServer& dates = *Owner.DateServer();
  canvas->font = config.AxisFont;
  TDateLabelPlacer placer(width, config.AxisLabelWidth);
  for (int32_t slot = count - 1; slot >= 0; --slot) {
    int32_t date = 0, x = 0;
    Owner.DateMapper().GetPos(slot, &x);
    // The slot is tested before its date is read, so skipped slots cost no date lookup.
    if (!placer.MayPlace(x)) continue;
    dates.Get_Dates(start + slot, &date);
    const QString text = QString::fromStdU16String(DateToString(date, false));
    const auto box = placer.Place(x, canvas->TextWidth(text));
    // Place answers no box when the text would not fit; the label is then left out.
    if (!box) continue;
    QRect area = edges(box->Left, 0, box->Right, config.AxisRowHeight);
    canvas->fontColor = config.AxisFontColor;
    canvas->brush.style = qxui::BrushStyle::Clear;
    canvas->DrawText(text, area, qxui::DT_RIGHT | qxui::DT_VCENTER | qxui::DT_SINGLELINE | qxui::DT_NOPREFIX);
  }
  if (!Owner.RangeHasRecords()) return;

  // Price lines 10 % apart, labelled in the axis column.
  setPen(*canvas, config.LineColor, qxui::PenStyle::Dot);
  float lowest = 0, highest = 0;
  Owner.PriceMapper().Get_MinValue(&lowest);
  Owner.PriceMapper().Get_MaxValue(&highest);
  // Grid levels are only computed when the lowest price is positive; otherwise no price lines are
  // drawn.
  const std::vector<float> levels = Owner.MinLow() > 0 ? GrowthLineValues(lowest, highest) : std::vector<float>{};
  for (float level : levels) {
    int32_t y = 0;
    Owner.PriceMapper().GetPos(level, &y);
    drawLine(*canvas, config.AxisLabelWidth + 1, y, width, y);
    QRect box = edges(2, y - config.AxisRowHeight / 2, config.AxisLabelWidth - 2, y + config.AxisRowHeight / 2);
    canvas->font = config.AxisFont;
    canvas->fontColor = config.AxisFontColor;
    canvas->brush.style = qxui::BrushStyle::Clear;
    canvas->DrawText(QString::fromStdU16String(FloatToString(level, 0)), box,
                     qxui::DT_RIGHT | qxui::DT_VCENTER | qxui::DT_SINGLELINE | qxui::DT_NOPREFIX);
  }

  canvas->pen.style = qxui::PenStyle::Solid;
  canvas->brush.style = qxui::BrushStyle::Solid;
  // Candles go into the plot rectangle to the right of the axis column.
  const qxcom::ComPtr<Tqx2KlineSimpleCanvas> bars(
      new Tqx2KlineSimpleCanvas(*canvas, TRect{config.AxisLabelWidth + 1, plotTop, width, plotBottom}));
  const qxcom::ComPtr<Tqx2KlineDrawer> candles(new Tqx2KlineDrawer);
  candles->DrawKlineEx(bars.get(), &Owner.CandleData(), &Owner.PriceMapper(), &Owner.DateMapper(),
                       &Owner.CandleEvent());
}

// ---- hot labels ----

void TKlineHotDateLayerEvent::InternalDrawOnLayer() {
  qxui::Canvas* canvas = GetInternalCanvas();
  if (!canvas) return;
  const QRect area = PictureRect();
  // The whole rectangle takes the hot colour even when there is no text.
  fillWith(*canvas, area, Owner.Config().HotLabelColor);
  const QString text = textOf(*this);
  if (text.isEmpty()) return;
  drawLabel(*canvas, Owner.Config().HotLabelFont, Owner.Config().LabelFontColor, text, area);
}

// ---- the forecast panes ----

void TCCTVLayerEvent::DoCanvasDimensionChanged(Iqx2DrawCanvas* Canvas) {
  if (auto layer = GetAttachedDrawLayer()) layer->Set_Bounds(Canvas->Get_CanvasBounds());
}

void TCCTVLayerEvent::InternalDrawOnLayer() {
  Tqx2baseDrawLayerEvent::InternalDrawOnLayer();
  qxui::Canvas* canvas = GetInternalCanvas();
  if (!canvas) return;
  const TKlineDrawConfig& config = Owner.Config();
  const int32_t width = PictureRect().width(), height = PictureRect().height();
  canvas->font = config.LabelFont;
  // Mode picks the pane: true the market expectation, false the institution forecast.
  const QString title = Mode ? QStringLiteral("市场预期") : QStringLiteral("机构预测");
  const int32_t titleHeight = canvas->TextHeight(title);
  drawLabel(*canvas, config.LabelFont, config.LabelFontColor, title,
            edges(config.AxisLabelWidth, 0, width, titleHeight + 1));
  setPen(*canvas, config.LineColor);
  drawLine(*canvas, config.AxisLabelWidth, titleHeight + 2, width, titleHeight + 2);
  const int32_t top = titleHeight + 3, bottom = height - 1;
  const qxcom::ComPtr<Iqx2ValuePosMapper> shares(new Tqx2baseValuePosMapper);
  // Share 0 maps to the bottom row and 100 to the top, so higher shares sit higher.
  shares->InitMap(0, 100, bottom, top);
  const auto yOf = [&](double value) {
    int32_t y = 0;
    shares->GetPos(float(value), &y);
    return y;
  };

  // Only the forecast pane gets axis labels: red bars grow up from the bottom and blue ones down
  // from the top, so both edges read 0 and the middle reads 50.
  if (!Mode) {
    canvas->font = config.AxisFont;
    const int32_t h = canvas->TextHeight(QStringLiteral("0"));
    int32_t previousBottom = INT32_MIN;
    for (const auto& [text, y] : {std::pair{QStringLiteral("0"), top + h / 2}, std::pair{QStringLiteral("50"), yOf(50)},
                                  std::pair{QStringLiteral("0"), bottom - h / 2}}) {
      // A label that would overlap the one above it is skipped.
      if (y - h / 2 < previousBottom) continue;
      QRect box = edges(0, y - h / 2, config.AxisLabelWidth, y - h / 2 + h);
      canvas->fontColor = config.AxisFontColor;
      canvas->brush.style = qxui::BrushStyle::Clear;
      canvas->DrawText(text, box, qxui::DT_CENTER | qxui::DT_VCENTER | qxui::DT_SINGLELINE);
      previousBottom = y - h / 2 + h;
    }
  }

  std::vector<QPoint> bulls, bears;
  const std::vector<TForecastRecord>& records = Owner.Forecasts();
  if (Owner.HasDates()) {
    const int32_t start = Owner.RangeStart(), count = Owner.RangeCount();
    for (int32_t slot = 0; slot < count; ++slot) {
      // Dates without a forecast record leave their slot empty.
      const int32_t d = Owner.ForecastOf(start + slot);
      if (d < 0) continue;
      int32_t from = 0, to = 0;
      Owner.DateMapper().GetDateRange(slot, &from, &to);
      // The mapper can give the slot's ends in either order; after sorting, to is increased by one
      // so the last pixel column is filled.
      if (from > to) std::swap(from, to);
      ++to;
      if (Mode) {
        const TForecastAverage average = ForecastAverage(records, d, false);
        const int32_t centre = (from + to) / 2;
        // Blue when the bearish average leads, purple otherwise; the pen is never wider than the
        // slot.
        canvas->pen = {average.Bull < average.Bear ? qxui::clBlue : qxui::clPurple,
                       std::min(to - from, kMaxExpectBarWidth), qxui::PenStyle::Solid, qxui::PenMode::Copy};
        drawLine(*canvas, centre, yOf(average.Bull), centre, yOf(average.Bear));
        bulls.emplace_back(centre, yOf(average.Bull));
        bears.emplace_back(centre, yOf(average.Bear));
      } else {
        const TForecastRecord& day = records[size_t(d)];
        // Example: Bull 30 and Bear 20 fill red from the 30 % row to the bottom and blue from the
        // top to the 80 % row.
        fillWith(*canvas, edges(from, yOf(day.Bull), to, bottom + 1), qxui::clRed);
        fillWith(*canvas, edges(from, top, to, yOf(100 - day.Bear)), qxui::clBlue);
      }
    }
  }
  if (Mode && !bulls.empty()) {
    setPen(*canvas, qxui::clLime);
    canvas->Polyline(bears);
    setPen(*canvas, qxui::clRed);
    canvas->Polyline(bulls);
    canvas->brush = {kShadeColor, qxui::BrushStyle::Solid};
    // With the pen cleared, the shade polygons are filled without an outline.
    canvas->pen.style = qxui::PenStyle::Clear;
    for (const auto& polygon : ExpectationShade(bulls, bears, yOf(50))) canvas->Polygon(polygon);
  }
  setPen(*canvas, config.LineColor, qxui::PenStyle::Dot);
  // Dotted middle line, halfway between the plot's top and bottom rows.
  const int32_t middle = (top + bottom) / 2;
  drawLine(*canvas, config.AxisLabelWidth, middle, width, middle);
}

// ---- the value texts of the current date ----

namespace {

// The current date's forecast record, -1 without one.
int32_t currentForecast(TfrmCCTV& Owner) {
  // Without dates the window has no current index, so there is no record.
  if (!Owner.HasDates()) return -1;
  int32_t current = 0;
  Owner.DateServer()->Get_CurrentIndex(&current);
  return Owner.ForecastOf(current);
}

}  // namespace

void TvknMEHotValueLayerEvent::InternalDrawOnLayer() {
  Tqx2baseDrawLayerEvent::InternalDrawOnLayer();
  qxui::Canvas* canvas = GetInternalCanvas();
  const int32_t d = currentForecast(Owner);
  if (!canvas || d < 0) return;
  // Rounded averages, e.g. 52.6 and 47.4 become 53 and 47, giving the text 多空差：6%.
  const TForecastAverage average = ForecastAverage(Owner.Forecasts(), d, true);
  const QString text = QStringLiteral("多空差：") + QString::number(average.Bull - average.Bear) + QStringLiteral("%");
  // Fuchsia when bears lead, yellow otherwise.
  drawLabel(*canvas, Owner.Config().HotLabelFont, average.Bull < average.Bear ? qxui::clFuchsia : qxui::clYellow, text,
            PictureRect());
}

void TOrganFCValueLayerEvent::InternalDrawOnLayer() {
  Tqx2baseDrawLayerEvent::InternalDrawOnLayer();
  qxui::Canvas* canvas = GetInternalCanvas();
  const int32_t d = currentForecast(Owner);
  if (!canvas || d < 0) return;
  const TForecastRecord& day = Owner.Forecasts()[size_t(d)];
  const QFont& font = Owner.Config().HotLabelFont;
  QRect box = PictureRect();
  // drawLabel's answer is taken as the width of the bullish text, and it places the bearish text.
  const int32_t w = drawLabel(*canvas, font, qxui::clYellow,
                              QStringLiteral("看涨：") + QString::number(day.Bull) + QStringLiteral("%"), box);
  // The bearish text starts after the bullish one plus the fixed gap.
  box.setLeft(box.left() + w + kForecastValueGap);
  drawLabel(*canvas, font, qxui::clFuchsia, QStringLiteral("看跌：") + QString::number(day.Bear) + QStringLiteral("%"),
            box);
}
