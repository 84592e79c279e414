/*
 * Draws the K-line window's side and legend layers from the window state. These are the cost
 * distribution with its profit and trapped shares, the two-band ROE and WIR chart of the report
 * quarters with its value label, the MAC legend and the index value text. Each InternalDrawOnLayer
 * runs the base drawing first and then reads Window and the date server afresh. Tqx2MacValueEnum
 * shows a MAC list per visible slot, turning slots into records through the date server's tags.
 * DrawValueLine draws such a series, breaking it at invalid slots and collapsing each pixel column
 * to a few points.
 */
#include "plugins/chart/un_KlineWindowItems.h"

#include "plugins/chart/un_KlineWindowPaint.h"
#include "qx2base/interfaces/QuoteRecords.h"
#include "qxPublic/un_qxPublicTemp.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

using namespace klinepaint;

// ---- cost distribution ----

QString ChipShareText(double Percent) { return QString::number(std::clamp(Percent, 0.0, 100.0), 'f', 2); }

namespace {

// A share label's box at the mouse's line, moved right past the pane's texts
// whose rows it meets (with half a text's height between), so that
// the two never overlap.
QRect clearOfTexts(QRect Box, std::span<const QRect> Texts) {
  // Rows meet when the vertical spans overlap, edges included. Example: box left 20, text right
  // 80, height 12 → left becomes 81 + 6 = 87.
  for (const QRect& text : Texts)
    if (Box.top() <= text.bottom() && text.top() <= Box.bottom())
      Box.setLeft(std::max(Box.left(), text.right() + 1 + text.height() / 2));
  return Box;
}

}  // namespace

void TCostDistDrawItem::DoCanvasDimensionChanged(Iqx2DrawCanvas* Canvas) {
  // The cost layer covers the canvas's whole bounds, offset included.
  if (auto layer = GetAttachedDrawLayer()) layer->Set_Bounds(Canvas->Get_CanvasBounds());
}

bool TCostDistDrawItem::computeBins(int32_t Record, std::vector<TCostDistBin>& Into, int32_t& Peak) {
  // Bins are reset first, so a failed calculation leaves no earlier stock's bins behind.
  Into.assign(kBinCount, TCostDistBin{});
  // The callback reads the window's quotes up to record Record.
  const qxcom::ComPtr<TDefaultQuoteCDCallBack> source(new TDefaultQuoteCDCallBack(Window.Quotes.get(), Record));
  Peak = CalcCostDistribution(*source, Into, kBinCount - 1);
  // A negative peak index means no distribution; it is never used as an index then.
  return Peak >= 0;
}

void TCostDistDrawItem::InternalDrawOnLayer() {
  Tqx2baseDrawLayerEvent::InternalDrawOnLayer();
  qxui::Canvas* canvas = GetInternalCanvas();
  Iqx2DateServer* server = serverOf(Window);
  // Cleared first and set again only when a comparison is actually drawn on this pass.
  CompareStart = -1;
  if (!canvas || !server) return;
  const QRect picture = PictureRect();
  const int width = picture.width(), height = picture.height();
  canvas->font = Window.CostDateFont.Font;
  // Measured before the empty check; the date label and every other label use this height.
  const int h = canvas->TextHeight(QStringLiteral("00-00-00"));
  if (serverEmpty(server)) return;
  const int32_t date = serverValue(*server, &Iqx2DateServer::Get_CurrentDate);
  // Date is split as year*10000 + month*100 + day, with no zero padding of month or day.
  const int dateWidth = drawLabel(*canvas, Window.CostDateFont.Font, Window.CostDateFont.Color,
                                  QStringLiteral("%1-%2-%3").arg(date / 10000).arg(date / 100 % 100).arg(date % 100),
                                  QRect(20, 2, width, h));
  const int32_t d = serverValue(*server, &Iqx2DateServer::Get_CurrentIndex);
  // The visible date index becomes a quote record; a negative value means the date has no record.
  const int32_t a = Window.Drawer->GetQuoteIndex(d);
  if (!HasCostPane(Window.StockID) || !Window.Quotes || a < 0 || !computeBins(a, Bins, PeakIndex)) return;

  Iqx2ValuePosMapper& prices = Window.Drawer->GetValueMapper();
  // Bin prices are cumulative (adjusted); ShownPrice turns them into the price scale the chart's
  // mapper uses for record a.
  auto y = [&](double cumulativePrice) {
    int32_t pos = 0;
    prices.GetPos(Window.ShownPrice(a, cumulativePrice), &pos);
    return pos;
  };
  float mouse = 0;
  // The mouse's y turned into a price on the same scale, compared below with shown bin prices.
  prices.GetValue(Window.LastMousePoint.y(), &mouse);
  double maxShare = Bins[size_t(PeakIndex)].Share;
  int32_t comparePeak = -1;
  // The comparison distribution is the one kCompareDays records earlier, clamped to record 0; both
  // curves share one share scale.
  const bool compare = !Window.CostCompareOff && computeBins(std::max(0, a - kCompareDays), CompareBins, comparePeak);
  if (compare) {
    CompareStart = std::max(0, a - kCompareDays);
    maxShare = std::max(maxShare, CompareBins[size_t(comparePeak)].Share);
  }
  // Share 0 at the right edge, the largest share at the left.
  auto x = [&](double share) {
    // Example: width 101, maxShare 0.04, share 0.02 → 100 × 0.5 = 50; with maxShare 0 every bar
    // collapses to the right edge.
    return maxShare > 0 ? int(std::lround((width - 1) * (1 - share / maxShare))) : width - 1;
  };

  const TDayQuoteFields day = ReadDayQuote(Window.Quotes->Get_ItemAt(a));
  // Close times TotalDR puts the day's close on the cumulative scale of the bin prices.
  const double current = double(day.Close) * day.TotalDR;
  const int yp = y(current);
  setPen(*canvas, kYellow);
  drawLine(*canvas, 0, yp, width - 1, yp);
  canvas->brush = {kYellow, qxui::BrushStyle::Solid};
  const QPoint triangle[] = {{0, yp - 4}, {0, yp + 4}, {8, yp}};
  canvas->Polygon(triangle);

  const double peak = Bins[size_t(PeakIndex)].Price;
  // Bars are red when the profit ratios at the peak price × 1.1 and ÷ 1.1 differ by more than 60,
  // otherwise fuchsia.
  const bool concentrated = ProfitRatioAtPrice(Bins, kBinCount - 1, nullptr, peak * 1.1) -
                                ProfitRatioAtPrice(Bins, kBinCount - 1, nullptr, peak / 1.1) >
                            60;
  int32_t kP = -1, kM = -1;
  for (int32_t i = 0; i < kBinCount; ++i) {
    const TCostDistBin& bin = Bins[size_t(i)];
    // Bins with no price are skipped and leave no bar.
    if (bin.Price <= 0) continue;
    const int yb = y(bin.Price);
    setPen(*canvas, concentrated ? kRed : kFuchsia);
    drawLine(*canvas, width - 1, yb, x(bin.Share), yb);
    setPen(*canvas, kBlue);
    // The blue bar is the share left after the decayed part, so it is drawn over the shorter
    // stretch.
    drawLine(*canvas, width - 1, yb, x(bin.Share - bin.DecayedShare), yb);
    // Keeps the highest-indexed bin priced under the close; its cumulative share is the profit
    // share.
    if (bin.Price < current) kP = i;
    // The same search against the mouse's price, for the shares above and below the mouse line.
    if (Window.ShownPrice(a, bin.Price) < mouse) kM = i;
  }

  if (compare) {
    std::vector<QPoint> line;
    // The outline starts at the right edge and returns there; bins without a price repeat the last
    // point, so it never drops to price 0.
    QPoint last(width - 1, y(CompareBins.front().Price));
    line.push_back(last);
    for (const TCostDistBin& bin : CompareBins) {
      if (bin.Price > 0) last = QPoint(x(bin.Share), y(bin.Price));
      line.push_back(last);
    }
    line.emplace_back(width - 1, last.y());
    setPen(*canvas, kYellow);
    canvas->Polyline(line);
  }

  // With no bin under the close, profit is 0 and the trapped share shows 100.
  const double profit = kP >= 0 ? Bins[size_t(kP)].CumShare * 100 : 0;
  const qxui::TColor textColor = Window.CostDateFont.Color;
  const QFont& font = Window.CostDateFont.Font;
  // The profit label sits at the bottom, and the trapped label sits one row under the date.
  const int profitTop = height - h - 8, trappedTop = h + 6;
  const int profitWidth = drawLabel(*canvas, font, textColor, QStringLiteral("获利盘 %1%").arg(ChipShareText(profit)),
                                    QRect(20, profitTop, width, h));
  const int trappedWidth =
      drawLabel(*canvas, font, textColor, QStringLiteral("套牢盘 %1%").arg(ChipShareText(100 - profit)),
                QRect(20, trappedTop, width, h));

  const int my = Window.LastMousePoint.y();
  // The mouse line and its two shares are drawn only while the mouse is strictly inside the pane's
  // height.
  if (my > 0 && my < height) {
    setPen(*canvas, textColor, qxui::PenStyle::Dot);
    drawLine(*canvas, 0, my, width, my);
    const double below = kM >= 0 ? Bins[size_t(kM)].CumShare * 100 : 0;
    const QRect texts[] = {QRect(20, 2, dateWidth, h), QRect(20, trappedTop, trappedWidth, h),
                           QRect(20, profitTop, profitWidth, h)};
    // Above the line goes the share priced above the mouse, below it the share under the mouse;
    // each box is pushed right past the three fixed labels.
    drawLabel(*canvas, font, textColor, ChipShareText(100 - below),
              clearOfTexts(edges(8, my - h - 2, width, my - 2), texts));
    drawLabel(*canvas, font, textColor, ChipShareText(below), clearOfTexts(edges(8, my + 2, width, my + h + 2), texts));
  }
}

// ---- report quarters ----

const QString TWIRDrawItem::RoeCaption = QStringLiteral("净资产收益率 ROE");
const QString TWIRDrawItem::WirCaption = QStringLiteral("财富增加率 VKN_WIR");

int TWIRDrawItem::CaptionWidth(const QFontMetrics& Metrics) {
  // The wider caption, so a caller can reserve room for either.
  return std::max(Metrics.horizontalAdvance(RoeCaption), Metrics.horizontalAdvance(WirCaption));
}

void TWIRDrawItem::DoCanvasDimensionChanged(Iqx2DrawCanvas* Canvas) {
  const Tqx2Bounds b = Canvas->Get_CanvasBounds();
  // The layer is placed at the origin with the canvas's size, and the owner is told the new size.
  if (auto layer = GetAttachedDrawLayer()) layer->Set_Bounds(QX2Bounds(0, 0, b.Width, b.Height));
  if (OnResized) OnResized(b.Width, b.Height);
}

void TWIRDrawItem::InternalDrawOnLayer() {
  Tqx2baseDrawLayerEvent::InternalDrawOnLayer();
  qxui::Canvas* canvas = GetInternalCanvas();
  if (!canvas) return;
  const QRect picture = PictureRect();
  // The upper half shows ROE, the lower half WIR, split at m.
  const int l = 0, t = 0, r = picture.width(), b = picture.height(), m = (t + b) / 2;
  const TKlineFont& font = config().HotFont();
  canvas->font = font.Font;
  const int h = canvas->TextHeight(QStringLiteral("净"));
  drawLabel(*canvas, font.Font, font.Color, RoeCaption, edges(l + 2, t, r, t + h + 2));
  drawLabel(*canvas, font.Font, font.Color, WirCaption, edges(l + 2, m + 1, r, m + h + 3));
  setPen(*canvas, config().CoordinateLineColor());
  // A line under each caption and one at the split.
  for (const int line : {t + h + 2, m + h + 3, m}) drawLine(*canvas, l, line, r, line);

  double maxWir = 0, maxRoe = 0;
  bool any = false;
  for (const auto& slot : Window.Quarters)
    if (slot.HasData) {
      any = true;
      maxWir = std::max(maxWir, std::fabs(double(slot.WIR)));
      maxRoe = std::max(maxRoe, std::fabs(double(slot.ROE)));
    }
  if (!any) return;
  // The larger absolute maximum, a zero maximum counted as 1, capped at 50 like the clamped
  // values. Example: WIR 12, ROE 0 → 12; WIR 80 → 50.
  const double scale = std::min(std::max(maxWir == 0 ? 1 : maxWir, maxRoe == 0 ? 1 : maxRoe), 50.0);

  // Eight quarter columns across the pane less 2 pixels: width 170 → 21.
  const int columnWidth = (r - l - 2) / 8;
  ColumnWidth = columnWidth;
  // A pane narrower than four columns of 4 pixels has no room for circles.
  int rho = std::max(0, int(std::trunc(columnWidth / 4.0)) - 1);
  const int u = t + h + 3, v = m - 2, base1 = (u + v) / 2;
  // The radius shrinks when six of it would fill the band, so the circles still fit between the
  // lines.
  if (6 * rho >= v - u) rho = std::max(0, (v - u) / 6);
  // Pixels per unit, leaving two diameters of room: band 100, radius 4, scale 12 → 84 / 24 = 3.5.
  UpperScale = (v - u - 4.0 * rho) / (2 * scale);
  const int t2 = m + h + 4, w = b - 1, base2 = (w + t2) / 2;
  LowerScale = (w - t2 - 4.0 * rho) / (2 * scale);
  setPen(*canvas, kAqua);
  drawLine(*canvas, l, base1, r, base1);
  drawLine(*canvas, l, base2, r, base2);

  // A filled circle of radius rho with a stem back to its baseline.
  auto dot = [&](int cx, int cy, int baseline, qxui::TColor color) {
    setPen(*canvas, color);
    canvas->brush = {color, qxui::BrushStyle::Solid};
    canvas->Ellipse(cx - rho, cy - rho, cx + rho + 1, cy + rho + 1);
    drawLine(*canvas, cx, cy, cx, baseline);
  };
  for (int i = 0; i < kReportQuarterCount; ++i) {
    const TReportQuarterSlot& slot = Window.Quarters[size_t(i)];
    if (!slot.HasData) continue;
    // Column i runs from x1 to x2, offset one pixel from the pane's left.
    const int x1 = i * columnWidth + 1;
    int x2 = (i + 1) * columnWidth + 1;
    // Drops the last pixel, leaving a gap between columns that are wider than 2.
    if (x2 - x1 > 2) --x2;
    const int cx = (x1 + x2) / 2;
    const double wir = std::clamp(double(slot.WIR), -50.0, 50.0);
    // The circle sits just above or below the baseline and then moves by the value. Example: WIR
    // 10, scale 3.5, radius 4, baseline 200 → 200 - 4 - 35 = 161.
    if (wir > 0)
      dot(cx, roundEven(base2 - rho - wir * LowerScale), base2, kRed);
    else if (wir == 0)
      dot(cx, base2, base2, kWhite);
    else
      dot(cx, roundEven(base2 + rho - wir * LowerScale), base2, kBlue);
    const double roe = std::clamp(double(slot.ROE), -50.0, 50.0);
    // Unlike WIR, an ROE of exactly 0 is drawn red, touching the baseline from above.
    if (roe >= 0)
      dot(cx, roundEven(base1 - rho - roe * UpperScale), base1, kRed);
    else
      dot(cx, roundEven(base1 + rho - roe * UpperScale), base1, kBlue);
  }
}

void TWIRCurrentValueDrawItem::InternalDrawOnLayer() {
  Tqx2baseDrawLayerEvent::InternalDrawOnLayer();
  qxui::Canvas* canvas = GetInternalCanvas();
  // The selected quarter, or the last quarter with data when none is selected.
  const int32_t slot = Window.SelectedQuarter >= 0 ? Window.SelectedQuarter : Window.LastQuarterWithData;
  if (!canvas || slot < 0 || slot >= kReportQuarterCount) return;
  const TReportQuarterSlot& quarter = Window.Quarters[size_t(slot)];
  const QRect box = PictureRect();
  const QFont& font = config().HotFont().Font;
  // The quarter code comes first; the value starts 2 pixels after its width.
  const int left = drawLabel(*canvas, font, kWhite, QString::number(quarter.QuarterCode), box) + 2;
  const QRect rest = box.adjusted(left, 0, 0, 0);
  if (quarter.HasData)
    drawLabel(
        *canvas, font, kYellow,
        QLatin1Char(' ') + QString::fromStdU16String(FormatWithUnits(0, 0, Which == kROE ? quarter.ROE : quarter.WIR)),
        rest);
  else
    drawLabel(*canvas, font, kWhite, QStringLiteral(" --.--"), rest);
}

// ---- labels ----

std::vector<std::pair<QString, qxui::TColor>> TMACCurrentValueDrawItem::labels() const {
  const TKlineFont& font = config().HotFont();
  std::vector<std::pair<QString, qxui::TColor>> shown{{QStringLiteral("成本均线"), font.Color}};
  Iqx2DateServer* server = serverOf(Window);
  // With no dates only the caption is shown.
  if (serverEmpty(server)) return shown;
  const int32_t d = serverValue(*server, &Iqx2DateServer::Get_CurrentIndex);
  int32_t q = -1;
  // The current date's tag is its quote record, which indexes the MAC lists.
  if (FAILED(server->Get_DateTags(d, &q)) || q < 0) return shown;
  static const QString names[] = {QStringLiteral("MAC(8)"), QStringLiteral("MAC(21)"), QStringLiteral("MAC(60)"),
                                  QStringLiteral("MAC(∞)")};
  for (int32_t i = 0; i < TKlineWindowState::kMacCount; ++i) {
    Iqx2ValueEnum* list = Window.MacLists[size_t(i)].get();
    VARIANT_BOOL valid = VARIANT_FALSE;
    float value = 0;
    // The labels stop at the first list without a valid value, so later lists are left out even
    // when they have one.
    if (!list || FAILED(list->Get_Valid(q, &valid)) || !(valid != VARIANT_FALSE) || FAILED(list->Get_Item(q, &value)))
      break;
    shown.emplace_back(names[i] + QString::number(Window.ShownPrice(q, value), 'f', 2), kMacLabelColors[i]);
  }
  return shown;
}

void TMACCurrentValueDrawItem::InternalDrawOnLayer() {
  Tqx2baseDrawLayerEvent::InternalDrawOnLayer();
  auto layer = GetAttachedDrawLayer();
  if (!layer) return;
  const QFont& font = config().HotFont().Font;
  const QFontMetrics metrics = Window.Drawer->Metrics(font);
  // The legend shares its rows with the stock's name at the right: it ends
  // before the name, and the labels that would reach into it are left out.
  Tqx2Bounds bounds = layer->Get_Bounds();
  // The room runs from the layer's left to a gap before the name, never negative.
  const int room = std::max(config().NameLeft() - kNameGap - bounds.Left, 0);
  std::vector<std::pair<QString, qxui::TColor>> shown = labels();
  std::vector<int> lefts;
  int right = 0;
  for (const auto& label : shown) {
    const int left = lefts.empty() ? 0 : right + kLabelGap;
    const int end = left + metrics.horizontalAdvance(label.first);
    // Labels go left to right and stop at the first that would pass the room. Example: room 200,
    // widths 60, 70, 80, gap 10 → 0–60, 70–140, then 150–230 is left out.
    if (end > room) break;
    lefts.push_back(left);
    right = end;
  }
  // Wide enough for what fits, never over the name; new bounds paint the layer anew.
  const int width = std::min(std::max(bounds.Width, right), room);
  if (width != bounds.Width) {
    bounds.Width = width;
    layer->Set_Bounds(bounds);
    // This pass draws nothing; the labels are drawn on the pass that the new bounds bring, when
    // the width already matches.
    return;
  }
  qxui::Canvas* canvas = GetInternalCanvas();
  if (!canvas) return;
  const QRect box = PictureRect();
  for (size_t i = 0; i < lefts.size(); ++i)
    drawLabel(*canvas, font, shown[i].second, shown[i].first, box.adjusted(lefts[i], 0, 0, 0));
}

void TIndexMouseValueDrawItem::InternalDrawOnLayer() {
  Tqx2baseDrawLayerEvent::InternalDrawOnLayer();
  qxui::Canvas* canvas = GetInternalCanvas();
  // An empty text leaves the layer blank, without the background fill.
  if (!canvas || Window.IndexValueText.isEmpty()) return;
  const QRect box = PictureRect();
  canvas->brush = {config().HotBackColor(), qxui::BrushStyle::Solid};
  canvas->FillRect(box);
  drawLabel(*canvas, config().HotFont().Font, config().HotFont().Color, Window.IndexValueText, box, qxui::DT_RIGHT);
}

void TCustomDrawLayerEvent::InternalDrawOnLayer() {
  Tqx2baseDrawLayerEvent::InternalDrawOnLayer();
  // The window's own drawing runs after the base drawing, on this layer's canvas.
  if (OnDraw) OnDraw(*this);
}

// ---- MAC list by visible slot ----

int32_t Tqx2MacValueEnum::recordOf(int32_t Index) const {
  Iqx2DateServer* server = serverOf(Window);
  int32_t tag = -1;
  // The visible slot plus the range start is the date index, and its tag is the record; -1 when
  // there is no server or no tag.
  if (!server || FAILED(server->Get_DateTags(serverValue(*server, &Iqx2DateServer::Get_RangeStart) + Index, &tag)))
    return -1;
  return tag;
}

HRESULT Tqx2MacValueEnum::Get_Count(int32_t* Result) {
  Iqx2DateServer* server = serverOf(Window);
  *Result = server ? serverValue(*server, &Iqx2DateServer::Get_RangeCount) : 0;
  return S_OK;
}

// Taken from the whole underlying list, not from the visible slots.
HRESULT Tqx2MacValueEnum::Get_Min(float* Result) { return list().Get_Min(Result); }
HRESULT Tqx2MacValueEnum::Get_Max(float* Result) { return list().Get_Max(Result); }
HRESULT Tqx2MacValueEnum::Get_Empty(VARIANT_BOOL* Result) { return list().Get_Empty(Result); }

HRESULT Tqx2MacValueEnum::Get_Item(int32_t Index, float* Result) {
  const int32_t q = recordOf(Index);
  float value = 0;
  // A slot whose date has no record is refused with E_INVALIDARG.
  if (q < 0) return E_INVALIDARG;
  const HRESULT hr = list().Get_Item(q, &value);
  if (FAILED(hr)) return hr;
  *Result = Window.ShownPrice(q, value);
  return S_OK;
}

HRESULT Tqx2MacValueEnum::Get_Valid(int32_t Index, VARIANT_BOOL* Result) {
  const int32_t q = recordOf(Index);
  *Result = VARIANT_FALSE;
  return q < 0 ? S_OK : list().Get_Valid(q, Result);
}

HRESULT Tqx2MacValueEnum::GetMinMax(int32_t FromIndex, int32_t ToIndex, float* Min, float* Max, VARIANT_BOOL* Found) {
  // Slot bounds are passed on as record numbers; a slot without a record passes -1.
  return list().GetMinMax(recordOf(FromIndex), recordOf(ToIndex), Min, Max, Found);
}

namespace {

// The points of one run of a line, gathered column by column.
class TColumnPolyline {
 public:
  void Add(QPoint Point) {
    // Points in the same pixel column only update the extremes and the last value, so a dense
    // series draws at most four points per column.
    if (Open && Point.x() == X) {
      Low = std::min(Low, Point.y());
      High = std::max(High, Point.y());
      Last = Point.y();
      return;
    }
    closeColumn();
    Open = true;
    X = Point.x();
    First = Low = High = Last = Point.y();
  }
  // Draws the run and starts a new one. A wide pen is the one-pixel line
  // swept over the pen's square, which fills the same pixels as a stroke
  // with square ends at a fraction of a general stroke's cost.
  void Flush(qxui::Canvas& Canvas) {
    closeColumn();
    // A pen width of 0 is treated as 1.
    const int32_t width = std::max(Canvas.pen.width, 1);
    if (width == 1 || Points.size() < 2) {
      Canvas.Polyline(Points);
    } else {
      const qxui::Pen wide = Canvas.pen;
      Canvas.pen.width = 1;
      std::vector<QPoint> shifted(Points.size());
      // Example: width 3 → offsets -1..1 in each direction, 9 polylines; width 2 → -1..0, 4
      // polylines.
      for (int32_t dy = -width / 2; dy < width - width / 2; ++dy)
        for (int32_t dx = -width / 2; dx < width - width / 2; ++dx) {
          std::transform(Points.begin(), Points.end(), shifted.begin(), [&](QPoint p) { return p + QPoint(dx, dy); });
          Canvas.Polyline(shifted);
        }
      // The wide pen is restored for the caller's later drawing.
      Canvas.pen = wide;
    }
    Points.clear();
  }

 private:
  void closeColumn() {
    if (!Open) return;
    // From the first value through both extremes to the last: the column's
    // whole span, in an order that never runs back over itself needlessly.
    if (Last < First) std::swap(Low, High);
    for (int32_t y : {First, Low, High, Last})
      if (Points.empty() || Points.back() != QPoint(X, y)) Points.emplace_back(X, y);
    Open = false;
  }

  std::vector<QPoint> Points;
  bool Open = false;
  int32_t X = 0, First = 0, Low = 0, High = 0, Last = 0;
};

}  // namespace

void DrawValueLine(qxui::Canvas& Canvas, Iqx2ValueEnum& Series, Iqx2ValuePosMapper& Values, Iqx2DatePosMapper& Dates) {
  int32_t count = 0;
  Series.Get_Count(&count);
  TColumnPolyline run;
  for (int32_t i = 0; i < count; ++i) {
    VARIANT_BOOL valid = VARIANT_FALSE;
    float value = 0;
    // An invalid or unreadable slot ends the run, leaving a gap in the line.
    if (FAILED(Series.Get_Valid(i, &valid)) || valid == VARIANT_FALSE || FAILED(Series.Get_Item(i, &value))) {
      run.Flush(Canvas);
      continue;
    }
    int32_t x = 0, y = 0;
    // x comes from the slot's position on the date axis, y from the value's position on the price
    // axis.
    Dates.GetPos(i, &x);
    Values.GetPos(value, &y);
    run.Add({x, y});
  }
  // Draws the last run, which no invalid slot closed.
  run.Flush(Canvas);
}
