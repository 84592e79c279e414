/*
 * Draws the money-flow view and provides the stock dialog's money-flow column. LoadData fills each
 * board's per-date flows and the Loaded list. ComputeBoardValues then copies each loaded board's
 * range-end flow into the board and orders Loaded by it. Paint reads only this stored state:
 * TSectorMFDrawList splits boards into sorted inflow and outflow wedges, PieRadii sizes each pie
 * pair from their totals, and drawRowCharts lines up eight-date bars with the grid's visible rows.
 */
#include "plugins/prism/un_SectorMF.h"

#include "platform/ui/canvas.h"
#include "platform/ui/rounding.h"
#include "qxPublic/dlg_BoardStock.h"
#include "plugins/prism/un_SectorMFCompotition.h"
#include "qx2base/interfaces/IndicatorPackRecords.h"
#include "qx2base/routines/un_Linear.h"
#include "qx2base/routines/un_qx1Compatible.h"

#include <QPainter>
#include <QTableView>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr qxui::TColor kRise = qxui::RGB(255, 128, 0);
constexpr qxui::TColor kFall = qxui::RGB(0, 128, 192);
// Number of dates in the small pies, bars and candles: the range end and the seven before it, at
// index End + i − 7 for i = 0..7.
constexpr int kSmallPies = 8;

struct TRange {
  int32_t Start = 0, End = -1;
};

// True only for a non-empty server whose range end is not before its start. A missing, failing or
// empty server leaves Range as given.
bool rangeOf(Iqx2DateServer* Server, TRange& Range) {
  VARIANT_BOOL empty = VARIANT_TRUE;
  if (!Server || FAILED(Server->Get_IsEmpty(&empty)) || empty) return false;
  qxcom::check(Server->Get_RangeStart(&Range.Start));
  qxcom::check(Server->Get_RangeEnd(&Range.End));
  return Range.End >= Range.Start;
}

void frame(qxui::Canvas& Canvas, const QRect& Rect) {
  Canvas.pen = {qxui::clTeal, 1, qxui::PenStyle::Solid, qxui::PenMode::Copy};
  Canvas.brush.style = qxui::BrushStyle::Clear;
  Canvas.Rectangle(Rect);
}

// The angle counts counter-clockwise from the right, and y is negated because screen y grows
// downward. Angle π/2 with radius 10 gives the point 10 pixels above Centre.
QPoint onCircle(QPoint Centre, int Radius, double Angle) {
  return Centre + QPoint(int(qxui::Round(Radius * std::cos(Angle))), -int(qxui::Round(Radius * std::sin(Angle))));
}

}  // namespace

// ---- draw list and radii ----

void TSectorMFDrawList::Add(TFinanceBoardData* Board, double Value) {
  // A zero flow belongs to neither pie. Each value goes in before the first larger one, so the
  // chain stays ascending and an equal value lands after those already there.
  if (Value == 0) return;
  std::vector<TItem>& chain = Value > 0 ? Inflow : Outflow;
  const double magnitude = std::fabs(Value);
  (Value > 0 ? InflowTotal : OutflowTotal) += magnitude;
  const auto larger =
      std::find_if(chain.begin(), chain.end(), [&](const TItem& item) { return item.Value > magnitude; });
  chain.insert(larger, {Board, magnitude});
}

void TSectorMFDrawList::Clear() {
  Inflow.clear();
  Outflow.clear();
  InflowTotal = OutflowTotal = 0;
}

// Each radius is Room/(other/own + 1) = Room·own/(In + Out), so the two pies share Room in
// proportion to their totals before rounding and clamping. Room 100 with inflow 30 and outflow 10
// gives radii 75 and 25.
TPieRadii PieRadii(double Room, int Largest, double InflowTotal, double OutflowTotal) {
  if (InflowTotal <= 0 && OutflowTotal <= 0) return {};
  if (OutflowTotal <= 0) return {Largest, 0};
  if (InflowTotal <= 0) return {0, Largest};
  const auto radius = [&](double Ratio) { return std::clamp(int(qxui::Round(Room / (Ratio + 1))), 1, Largest); };
  return {radius(OutflowTotal / InflowTotal), radius(InflowTotal / OutflowTotal)};
}

// ---- the stocks' money-flow column ----

void SetupMoneyFlowColumn(TdlgBoardStock& Dialog) {
  Dialog.Stocks().SetValueCaption(QStringLiteral("MF[万元]"));
  Dialog.List()->setColumnHidden(colDAR, false);
}

void FillMoneyFlowColumn(TMagicCubeViewHost& Frame, TdlgBoardStock& Dialog) {
  Frame.FinishLoad();
  Iqx2IndexCache* cache = Frame.IndicatorCache();
  const qxcom::WideString pack(kCommonPackName.Utf16);
  const int32_t date = Frame.CurrentDate();
  const auto& rows = Dialog.Stocks().GetRows();
  for (std::size_t row = 0; row < rows.size(); ++row) {
    int32_t length = 0;
    const void* values = nullptr;
    std::optional<double> flow;
    // A stock gets a flow only when the cache returns a record for it on the frame's current date
    // that is long enough to hold the float at the MoneyFlow offset; otherwise its row is set
    // empty.
    if (cache && SUCCEEDED(cache->GetValues(rows[row].StockID, date, pack.get(), &length, &values)) && values &&
        length >= int32_t(TCommonIndexRecord::MoneyFlow + sizeof(float)))
      flow = RecordFloat(static_cast<const uint8_t*>(values), TCommonIndexRecord::MoneyFlow);
    Dialog.Stocks().SetValue(int(row), flow);
  }
}

// ---- the view ----

QString TSectorMFDrawItem::FormatValue(double Value) const { return MoneyFlowText(Value, Frame->IsRelative()); }

void TSectorMFDrawItem::LoadData() {
  TRange r;
  const bool dates = rangeOf(Frame->DateServer(), r);
  int32_t count = 0;
  if (Iqx2DateServer* server = Frame->DateServer()) qxcom::check(server->Get_DateCount(&count));
  const bool relative = Frame->IsRelative();
  Loaded.clear();
  for (int i = 0; i < Frame->BoardCount(); ++i) {
    TFinanceBoardData& board = *Frame->Boards(i);
    TSectorMFData& data = *DataOf(board);
    // Every board's Values get one zero per server date, so index j is the server's date index;
    // only the range's dates are filled below.
    data.Values.assign(std::size_t(std::max(count, 0)), 0.0f);
    data.Loaded = dates;
    // A board counts as loaded only when every range date yields both fields MoneyFlowOf needs;
    // the first gap ends the loop. Without a date range no board loads.
    for (int32_t j = r.Start; dates && j <= r.End && j < count; ++j) {
      if (!MoneyFlowOf(board.ValuesAt(j), relative, data.Values[std::size_t(j)])) {
        data.Loaded = false;
        break;
      }
    }
    if (data.Loaded) Loaded.push_back(&board);
  }
}

void TSectorMFDrawItem::ComputeBoardValues() {
  for (int i = 0; i < Frame->BoardCount(); ++i) {
    TFinanceBoardData& board = *Frame->Boards(i);
    // Every frame board is reset, loaded or not, so a board without data shows no value.
    board.HasValue = false;
    board.Value = 0;
    board.RedTriangleCount = 0;
    board.Rank = 0;
  }
  TRange r;
  if (!rangeOf(Frame->DateServer(), r)) return;
  for (TFinanceBoardData* board : Loaded) {
    TSectorMFData& data = *DataOf(*board);
    // If the range end lies beyond the stored dates, the board stays without a value and keeps its
    // previous CurrentValue.
    if (r.End >= int32_t(data.Values.size())) continue;
    data.CurrentValue = data.Values[std::size_t(r.End)];
    board->Value = data.CurrentValue;
    board->HasValue = true;
  }
  // Largest current value first; the stable sort keeps the frame's board order among equal values.
  std::stable_sort(Loaded.begin(), Loaded.end(), [this](TFinanceBoardData* a, TFinanceBoardData* b) {
    return DataOf(*a)->CurrentValue > DataOf(*b)->CurrentValue;
  });
}

void TSectorMFDrawItem::DataChanged() {
  TMagicCubeDrawItem::DataChanged();
  // LoadData must come first, because ComputeBoardValues reads the Values and the Loaded list it
  // rebuilds. The frame then sorts on the board values just set.
  LoadData();
  ComputeBoardValues();
  Frame->SortBoards(false);
}

void TSectorMFDrawItem::Activate() {
  TMagicCubeDrawItem::Activate();
  DataChanged();
}

void TSectorMFDrawItem::GridScrolled() {
  if (QWidget* panel = Frame->CubePanel()) panel->update();
}

void TSectorMFDrawItem::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TMagicCubeDrawItem::MouseDown(Button, Shift, X, Y);
  if (Button == TMouseButton::mbRight) GridScrolled();
}

bool TSectorMFDrawItem::KeyDown(int QtKey, Qt::KeyboardModifiers Modifiers) {
  if (QtKey != Qt::Key_Return && QtKey != Qt::Key_Enter) return TMagicCubeDrawItem::KeyDown(QtKey, Modifiers);
  // Return or Enter presses the frame's view button 3 and is consumed; other keys go to the base
  // class.
  Frame->PressViewButton(3);
  return true;
}

// ---- painting ----

void TSectorMFDrawItem::drawPie(qxui::Canvas& Canvas, QPoint Centre, int Radius, qxui::TColor Outline,
                                const std::vector<TSectorMFDrawList::TItem>& Items, double Total) {
  if (Total == 0 || Radius <= 0) return;
  QPainter& painter = Canvas.painter();
  const QRect box(Centre - QPoint(Radius, Radius), QSize(2 * Radius, 2 * Radius));
  // Wedges start at 12 o'clock and run counter-clockwise, each spanning its share of 2π; a value
  // of 25 in a total of 100 spans π/2.
  double angle = std::numbers::pi / 2;
  for (const auto& item : Items) {
    const double span = item.Value * 2 * std::numbers::pi / Total;
    const bool chosen = item.Board->IsChosen();
    // A chosen board is blue with a yellow edge. Otherwise the board ranked 1 is red, and the rest
    // keep their own colour.
    const qxui::TColor fill = chosen ? qxui::clBlue : item.Board->Rank == 1 ? qxui::clRed : item.Board->Color;
    const QPoint from = onCircle(Centre, Radius, angle), to = onCircle(Centre, Radius, angle + span);
    // A wedge whose two ends round to one pixel and whose span is at most 0.01 radians is drawn as
    // a single radius line instead.
    if (from == to && span <= 0.01) {
      painter.setPen(qxui::toQColor(fill));
      painter.drawLine(Centre, from);
    } else {
      painter.setPen(qxui::toQColor(chosen ? qxui::clYellow : qxui::clTeal));
      painter.setBrush(qxui::toQColor(fill));
      // Qt takes pie angles in sixteenths of a degree, counter-clockwise positive, so π/2 becomes
      // 1440.
      painter.drawPie(box, int(qxui::Round(angle * 180 / std::numbers::pi * 16)),
                      int(qxui::Round(span * 180 / std::numbers::pi * 16)));
    }
    angle += span;
  }
  painter.setPen(qxui::toQColor(Outline));
  painter.setBrush(Qt::NoBrush);
  painter.drawEllipse(box);
}

void TSectorMFDrawItem::drawPies(qxui::Canvas& Canvas, const QRect& Middle, const TSectorMFDrawList& List) {
  const int s = std::max(10, std::min(Middle.width(), Middle.height()) - 20);
  const QRect square(Middle.center() - QPoint(s / 2, s / 2), QSize(s, s));
  // The inflow pie touches the square's top-left corner and the outflow pie its bottom-right
  // corner, with both centres on the diagonal. Radii summing to k leave a gap of g =
  // max(round(s/100), 2) pixels between the pies, since √2·(s − k) − k = g. For s = 300, g = 3 and
  // k ≈ 174.5.
  const double k = (s - std::sqrt(0.5) * std::max(int(qxui::Round(s / 100.0)), 2)) / (std::sqrt(0.5) + 1);
  const TPieRadii radii = PieRadii(k, int(qxui::Round(2.0 * s / 5)), List.InflowTotal, List.OutflowTotal);
  drawPie(Canvas, square.topLeft() + QPoint(radii.Inflow, radii.Inflow), radii.Inflow, qxui::clRed, List.Inflow,
          List.InflowTotal);
  const QPoint corner(square.left() + s, square.top() + s);
  drawPie(Canvas, corner - QPoint(radii.Outflow, radii.Outflow), radii.Outflow, qxui::clBlue, List.Outflow,
          List.OutflowTotal);
}

void TSectorMFDrawItem::drawSmallPies(qxui::Canvas& Canvas, const QRect& Top, const QRect& Bottom,
                                      const TSectorMFDrawList& List) {
  const QRect in = Top.adjusted(4, 4, -4, -4), out = Bottom.adjusted(4, 4, -4, -4);
  // Room and Largest are both half the inset width, so a lone flow side fills its cell's width and
  // two sides split it by their totals.
  const int h = in.width() / 2;
  const TPieRadii radii = PieRadii(h, h, List.InflowTotal, List.OutflowTotal);
  drawPie(Canvas, in.center(), radii.Inflow, qxui::clRed, List.Inflow, List.InflowTotal);
  drawPie(Canvas, out.center(), radii.Outflow, qxui::clBlue, List.Outflow, List.OutflowTotal);
}

void TSectorMFDrawItem::drawComposite(qxui::Canvas& Canvas, const QRect& Band, int Left, int Right, int Gap,
                                      int32_t RangeEnd) {
  struct TDay {
    float Open, Close, High, Low;
  };
  std::vector<TDay> days;
  // If any of the eight composite-index days lacks one of the four prices, nothing is drawn, not
  // even the frame.
  for (int32_t i = 0; i < kSmallPies; ++i) {
    const QByteArray record = Frame->IndexValuesAt(RangeEnd + i - 7);
    TDay day{};
    if (!RecordFloatAt(record, TCompositeIndexRecord::Open, day.Open) ||
        !RecordFloatAt(record, TCompositeIndexRecord::Close, day.Close) ||
        !RecordFloatAt(record, TCompositeIndexRecord::High, day.High) ||
        !RecordFloatAt(record, TCompositeIndexRecord::Low, day.Low))
      return;
    days.push_back(day);
  }
  frame(Canvas, Band);
  const QRect inner = Band.adjusted(4, 2, -4, -2);
  double low = days[0].Low, high = days[0].High;
  for (const TDay& day : days) low = std::min<double>(low, day.Low), high = std::max<double>(high, day.High);
  TLinear values, dates;
  // Prices map from the lowest low at the bottom to the highest high at the top. Day i takes the
  // slot between mapped i and i + 1, less Gap on each side.
  values.SetRate(low, high, inner.bottom(), inner.top());
  dates.SetRate(0, kSmallPies, Left, Right);
  for (int i = 0; i < kSmallPies; ++i) {
    const TDay& day = days[std::size_t(i)];
    const int x0 = dates.LineValueInt(i) + Gap, x1 = dates.LineValueInt(i + 1) - Gap;
    const qxui::TColor colour = day.Close > day.Open ? kRise : kFall;
    Canvas.pen = {colour, 1, qxui::PenStyle::Solid, qxui::PenMode::Copy};
    const int centre = (x0 + x1) / 2;
    Canvas.MoveTo(centre, values.LineValueInt(day.High));
    Canvas.LineTo(centre, values.LineValueInt(day.Low) + 1);
    const int top = values.LineValueInt(std::max(day.Open, day.Close)),
              bottom = values.LineValueInt(std::min(day.Open, day.Close));
    Canvas.brush = {colour, qxui::BrushStyle::Solid};
    Canvas.FillRect(QRect(QPoint(x0, top), QPoint(x1, std::max(bottom, top + 1))));
  }
}

void TSectorMFDrawItem::drawRowCharts(qxui::Canvas& Canvas, const QRect& Column, int Bottom, int32_t RangeEnd) {
  const int left = Column.left() + 2, right = Column.left() + Column.width() - 2;
  int32_t space = 0;
  // CalcKlineWidth gives the spacing for eight bars in the column's width; half of it, at least 1,
  // is trimmed from each side of every slot.
  CalcKlineWidth(Column.width(), kSmallPies, space);
  const int gap = std::max(space / 2, 1);
  TLinear dates;
  dates.SetRate(0, kSmallPies, left, right);
  const std::vector<std::pair<int, int>> rows = Frame->VisibleGridRows();
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const auto [row, top] = rows[k];
    // The last visible row entry gets no board bars: its band, reaching down to Bottom, holds the
    // composite-index candles.
    if (k + 1 == rows.size()) {
      drawComposite(Canvas, QRect(QPoint(Column.left(), top), QPoint(Column.right(), Bottom)), left, right, gap,
                    RangeEnd);
      break;
    }
    const int next = rows[k + 1].second;
    const QRect band(QPoint(Column.left(), top), QPoint(Column.right(), next));
    frame(Canvas, band);
    const QRect inner = band.adjusted(2, 2, -2, -2);
    const int middle = inner.center().y(), half = inner.height() / 2;
    Canvas.pen = {qxui::clSilver, 1, qxui::PenStyle::Solid, qxui::PenMode::Copy};
    Canvas.MoveTo(inner.left(), middle);
    Canvas.LineTo(inner.right(), middle);
    if (row < 0 || row >= BoardCount()) continue;
    const TSectorMFData& data = *DataOf(*Board(row));
    const auto valueAt = [&](int i) -> std::optional<float> {
      const int32_t index = RangeEnd + i - 7;
      if (index < 0 || index >= int32_t(data.Values.size())) return std::nullopt;
      return data.Values[std::size_t(index)];
    };
    double largest = 0;
    for (int i = 0; i < kSmallPies; ++i)
      if (const auto v = valueAt(i)) largest = std::max(largest, std::fabs(double(*v)));
    // With no non-zero value among the eight dates there are no bars, which also keeps the divisor
    // below above zero.
    if (!(largest > 0)) continue;
    for (int i = 0; i < kSmallPies; ++i) {
      const auto v = valueAt(i);
      if (!v) continue;
      // The date with the largest |flow| fills half the inner height. With half 20 and largest
      // 400, a flow of −100 draws a bar 5 pixels below the centre line; every bar is at least 1
      // pixel.
      const int height = std::max(int(qxui::Round(half * std::fabs(*v) / largest)), 1);
      const int x0 = dates.LineValueInt(i) + gap, x1 = dates.LineValueInt(i + 1) - gap;
      Canvas.brush = {*v >= 0 ? kRise : kFall, qxui::BrushStyle::Solid};
      Canvas.FillRect(*v >= 0 ? QRect(QPoint(x0, middle - height), QPoint(x1, middle))
                              : QRect(QPoint(x0, middle), QPoint(x1, middle + height)));
    }
  }
}

void TSectorMFDrawItem::Paint(qxui::Canvas& Canvas, const QRect& Rect) {
  TRange r;
  // The messages take priority in this order: no dates, no boards to show, still loading.
  if (!rangeOf(Frame->DateServer(), r)) return DrawMessage(Canvas, Rect, QStringLiteral("没有行情数据。"));
  if (BoardList.empty()) return DrawMessage(Canvas, Rect, QStringLiteral("没有选择显示板块。"));
  if (Frame->IsLoading()) return DrawMessage(Canvas, Rect, QStringLiteral("正在加载数据，请稍侯..."));

  const int right = Rect.left() + Rect.width(), bottom = Rect.top() + Rect.height();
  const QRect column(QPoint(right - Frame->GridWidth(), Rect.top()), QPoint(right, bottom));
  const QRect main(Rect.topLeft(), QPoint(column.left(), bottom));
  frame(Canvas, column);
  frame(Canvas, main);
  // The top and bottom strips are each an eighth of the main width tall and split into eight
  // cells. With left 0 and width 800, cell i starts at 100·i.
  const int w = main.width(), strip = int(qxui::Round(w / 8.0));
  const auto dayX = [&](int i) { return int(qxui::Round((main.left() * (8.0 - i) + i * (main.left() + w)) / 8)); };
  const QRect middle(QPoint(main.left(), main.top() + strip), QPoint(main.left() + w, bottom - strip));
  frame(Canvas, middle);

  TSectorMFDrawList list;
  // The large pies hold only loaded boards that are also in BoardList, each at its range-end
  // value.
  for (TFinanceBoardData* board : Loaded)
    if (std::find(BoardList.begin(), BoardList.end(), board) != BoardList.end())
      list.Add(board, DataOf(*board)->CurrentValue);
  drawPies(Canvas, middle, list);

  for (int i = 0; i < kSmallPies; ++i) {
    const QRect top(QPoint(dayX(i), main.top()), QPoint(dayX(i + 1), main.top() + strip));
    const QRect low(QPoint(dayX(i), bottom - strip), QPoint(dayX(i + 1), bottom));
    frame(Canvas, top);
    frame(Canvas, low);
    const int32_t index = r.End + i - 7;
    if (index < 0) continue;
    list.Clear();
    // Each small pie pair is rebuilt from every loaded board's value on that date.
    for (TFinanceBoardData* board : Loaded) {
      const auto& values = DataOf(*board)->Values;
      if (index < int32_t(values.size())) list.Add(board, values[std::size_t(index)]);
    }
    drawSmallPies(Canvas, top, low, list);
  }

  const QFont saved = Canvas.font;
  Canvas.font.setBold(true);
  Canvas.font.setPointSize(14);
  Canvas.fontColor = qxui::clTeal;
  Canvas.brush.style = qxui::BrushStyle::Clear;
  QRect labels = middle.adjusted(4, 4, -4, -4);
  // Each caption sits in the corner left free by its pie: the inflow pie is top left with its
  // caption top right, and the outflow pie is bottom right with its caption bottom left.
  Canvas.DrawText(QStringLiteral("资金流入"), labels, qxui::DT_RIGHT | qxui::DT_TOP | qxui::DT_SINGLELINE);
  Canvas.DrawText(QStringLiteral("资金流出"), labels, qxui::DT_LEFT | qxui::DT_BOTTOM | qxui::DT_SINGLELINE);
  Canvas.font = saved;

  drawRowCharts(Canvas, column, bottom, r.End);
}
