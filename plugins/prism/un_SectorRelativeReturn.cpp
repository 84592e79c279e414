/*
 * Draws the "收益分析" view, which plots the return each shown board earned from every date of the
 * page up to the page's last date. LoadData reads each board's cumulative level per date into
 * Values. RankBoards ranks the boards per date by how much they gained from that date to the end.
 * ComputeBoardValues gives the board grid the gain from the current date to the end. Paint draws
 * each curve relative to the current date, with red triangles on the days where a chosen board
 * ranked in the top six. A draggable handle and the mouse wheel move the date server's cursor, and
 * Zoom changes its page size.
 */
#include "plugins/prism/un_SectorRelativeReturn.h"

#include "platform/ui/canvas.h"
#include "platform/ui/rounding.h"
#include "qxPublic/dlg_BoardStock.h"
#include "plugins/prism/un_TopStocks.h"
#include "qx2base/interfaces/IndicatorPackRecords.h"

#include <QTableView>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Boards still in the default colour count as uncoloured: Paint draws their curves thin and first,
// and gives them no inner line when drawn thick.
constexpr qxui::TColor kGrey = kDefaultBoardColor;

}  // namespace

// The cumulative level used for every return here is the record's equal-weight index level, so a
// return is the difference between two of these levels.
bool CumulativeReturnOf(const QByteArray& Record, float& Value) {
  return RecordFloatAt(Record, TCompositeIndexRecord::EqualWeightLevel, Value);
}

// Fails without a date server, when asking whether it is empty fails, or when it reports no dates;
// Range is filled only on success.
bool TSectorRelativeReturnDrawItem::range(TRange& Range) const {
  Iqx2DateServer* server = Frame->DateServer();
  VARIANT_BOOL empty = VARIANT_TRUE;
  if (!server || FAILED(server->Get_IsEmpty(&empty)) || empty) return false;
  qxcom::check(server->Get_RangeStart(&Range.Start));
  qxcom::check(server->Get_RangeEnd(&Range.End));
  qxcom::check(server->Get_CurrentIndex(&Range.Current));
  qxcom::check(server->Get_CurrentPos(&Range.Pos));
  qxcom::check(server->Get_PageSize(&Range.Page));
  qxcom::check(server->Get_RangeCount(&Range.Count));
  return true;
}

QString TSectorRelativeReturnDrawItem::Title() const {
  TRange r;
  // The days from the current position to the page's last date; with Count 51 and Pos 10 the title
  // reads "40日…".
  const int days = range(r) ? r.Count - r.Pos - 1 : 0;
  return QString::number(days) + QStringLiteral("日收益分析——板块");
}

void TSectorRelativeReturnDrawItem::LoadData() {
  TRange r;
  const bool dates = range(r);
  int32_t count = 0;
  if (Iqx2DateServer* server = Frame->DateServer()) server->Get_DateCount(&count);
  for (int i = 0; i < Frame->BoardCount(); ++i) {
    TFinanceBoardData& board = *Frame->Boards(i);
    TSectorRelativeReturn& data = *DataOf(board);
    // Values is indexed by absolute date index j, so it is sized to the server's whole date count
    // rather than to the page.
    data.Values.assign(std::size_t(std::max(count, 0)), 0.0f);
    data.Loaded = dates;
    for (int32_t j = r.Start; dates && j <= r.End; ++j) {
      float value = 0;
      // One missing record leaves the board unloaded for the whole page, so it is left out of
      // ranking and draws as a flat zero line.
      if (!CumulativeReturnOf(board.ValuesAt(j), value)) {
        data.Loaded = false;
        break;
      }
      data.Values[std::size_t(j)] = value;
    }
  }
  RankBoards();
}

void TSectorRelativeReturnDrawItem::RankBoards() {
  TRange r;
  const bool dates = range(r);
  std::vector<TSectorRelativeReturn*> ranked;
  for (TFinanceBoardData* board : BoardList) {
    TSectorRelativeReturn& data = *DataOf(*board);
    data.Ranks.assign(std::size_t(std::max(r.Count, 0)), 0);
    board->RedTriangleCount = 0;
    // Only boards whose Values reach the page's last date are ranked; the others keep all-zero
    // Ranks and no triangles.
    if (data.Loaded && int32_t(data.Values.size()) > r.End) ranked.push_back(&data);
  }
  if (!dates || r.Count <= 0) return;
  // The last date is excluded because the gain from it to itself is always zero.
  for (int32_t i = r.Start; i < r.End; ++i) {
    for (TSectorRelativeReturn* data : ranked)
      data->RelativeReturn = data->Values[std::size_t(r.End)] - data->Values[std::size_t(i)];
    // Descending gain; the stable sort keeps BoardList order among ties, so tied boards still take
    // distinct consecutive ranks.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto* a, const auto* b) { return a->RelativeReturn > b->RelativeReturn; });
    // Ranks are stored by page position (i - Start), 1 for the largest gain.
    for (std::size_t p = 0; p < ranked.size(); ++p) ranked[p]->Ranks[std::size_t(i - r.Start)] = int32_t(p + 1);
  }
  for (TFinanceBoardData* board : BoardList) {
    TSectorRelativeReturn& data = *DataOf(*board);
    // The last page position is forced to no rank so it never yields a triangle.
    data.Ranks[std::size_t(r.End - r.Start)] = 0;
    board->RedTriangleCount = uint32_t(
        std::count_if(data.Ranks.begin(), data.Ranks.end(), [](int32_t rank) { return rank >= 1 && rank <= 6; }));
  }
}

void TSectorRelativeReturnDrawItem::ComputeBoardValues() {
  // While loading, the previous values are left untouched.
  if (Frame->IsLoading()) return;
  for (int i = 0; i < Frame->BoardCount(); ++i) {
    TFinanceBoardData& board = *Frame->Boards(i);
    // All frame boards are reset, not only the shown ones, so a board without a record at either
    // end shows no value.
    board.HasValue = false;
    board.Value = 0;
    board.Rank = 0;
  }
  TRange r;
  if (!range(r)) return;
  for (int i = 0; i < Frame->BoardCount(); ++i) {
    TFinanceBoardData& board = *Frame->Boards(i);
    float now = 0, end = 0;
    if (!CumulativeReturnOf(board.ValuesAt(r.Current), now) || !CumulativeReturnOf(board.ValuesAt(r.End), end))
      continue;
    // The gain from the current date to the page's last date, worked in double precision.
    board.Value = double(end) - double(now);
    board.HasValue = true;
  }
}

void TSectorRelativeReturnDrawItem::Activate() {
  TMagicCubeDrawItem::Activate();
  RankBoards();
  CurrentDateChanged();
}

void TSectorRelativeReturnDrawItem::DataChanged() {
  TMagicCubeDrawItem::DataChanged();
  // LoadData ranks on its own; the later RankBoards and CurrentDateChanged then refresh the ranks,
  // grid values, sort order and panel.
  LoadData();
  ComputeBoardValues();
  RankBoards();
  CurrentDateChanged();
}

void TSectorRelativeReturnDrawItem::RebuildBoards() {
  TMagicCubeDrawItem::RebuildBoards();
  RankBoards();
  // Re-ranking first lets the sort see the new triangle counts of the rebuilt board list.
  Frame->SortBoards(false);
}

void TSectorRelativeReturnDrawItem::CurrentDateChanged() {
  TMagicCubeDrawItem::CurrentDateChanged();
  ComputeBoardValues();
  Frame->SortBoards(false);
  if (QWidget* panel = Frame->CubePanel()) panel->update();
  Frame->UpdateStatus();
}

void TSectorRelativeReturnDrawItem::SetupStockColumns(TdlgBoardStock& Dialog) {
  Dialog.Stocks().SetValueCaption(QStringLiteral("累计收益"));
  // Makes the colDAR column visible for this view.
  Dialog.List()->setColumnHidden(colDAR, false);
}

void TSectorRelativeReturnDrawItem::FillStockColumns(TdlgBoardStock& Dialog, TFinanceBoardData& Board) {
  // Loading is finished first so the board's stock data can be read below.
  Frame->FinishLoad();
  TTopStockSDR& data = *Board.GetData<TTopStockSDR>(QStringLiteral("TTopStockSDR"));
  data.Load();
  if (!data.HasValues) return;
  for (std::size_t i = 0; i < data.StockIDs.size(); ++i) {
    const int row = Dialog.Stocks().FindRow(data.StockIDs[i]);
    // Stocks that have no row in the dialog are skipped.
    if (row >= 0) Dialog.Stocks().SetValue(row, data.Values[i]);
  }
}

void TSectorRelativeReturnDrawItem::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  TMagicCubeDrawItem::MouseMove(Shift, X, Y);
  Iqx2DateServer* server = Frame->DateServer();
  if ((Shift & ssLeft) && Hover) {
    // The date mapper works in half-day units, so the rounded value is halved into a day position:
    // x mapping to 13.4 rounds to 13, which gives cursor 6.
    if (server) qxcom::check(server->Set_Cursor(int32_t(qxui::Round(DateMapper.LineRValue(X))) / 2));
    return;
  }
  // When not dragging, only a change in whether the pointer is over the handle triggers a repaint,
  // and only of the handle grown by one pixel.
  const bool over = Handle.contains(X, Y);
  if (over == Hover) return;
  Hover = over;
  if (QWidget* panel = Frame->CubePanel()) panel->update(Handle.adjusted(-1, -1, 1, 1));
}

void TSectorRelativeReturnDrawItem::wheel(TShiftState Shift, int32_t WheelDelta) {
  // With any modifier key held, the base class handles the wheel.
  if (Shift != 0) {
    TMagicCubeDrawItem::MouseWheel(WheelDelta);
    return;
  }
  TRange r;
  if (!range(r)) return;
  int32_t cursor = 0;
  qxcom::check(Frame->DateServer()->Get_Cursor(&cursor));
  // One position per 120-unit notch, moving back for a positive delta and clamped to the page:
  // cursor 10 with delta 240 becomes 8. A delta below 120 does not move it.
  qxcom::check(Frame->DateServer()->Set_Cursor(std::clamp(cursor - WheelDelta / 120, 0, r.Page - 1)));
}

int32_t TSectorRelativeReturnDrawItem::ZoomedPageSize(int32_t PageSize, bool Out) {
  // Out grows the page by 10% and in shrinks it by 10%, truncated: 8 in gives 7, and 10 out gives
  // 11.
  int32_t page = int32_t(std::trunc(PageSize * (Out ? 1.1 : 0.9)));
  // When truncation leaves the size unchanged it still moves one step, e.g. 9 out gives 9.9,
  // truncated to 9, then 10.
  if (page == PageSize) page += Out ? 1 : -1;
  // Never below 5 dates, so zooming in from 5 stays at 5.
  return std::max(page, 5);
}

bool TSectorRelativeReturnDrawItem::Zoom(bool Out) {
  Iqx2DateServer* server = Frame->DateServer();
  if (!server) return true;
  int32_t page = 0;
  qxcom::check(server->Get_PageSize(&page));
  qxcom::check(server->Set_PageSize(ZoomedPageSize(page, Out)));
  return true;
}

// ---- painting ----

void TDayChart::drawRulers(qxui::Canvas& Canvas) const {
  std::vector<QPoint> top, bottom;
  // Even half-day points sit on the edge and odd ones a day width inward, giving a sawtooth with
  // one tooth per day along the top and the bottom.
  for (int32_t u = 0; u <= 2 * Page; ++u) {
    top.emplace_back(dayX(u), Top + 1 + (u % 2) * DayWidth);
    bottom.emplace_back(dayX(u), Bottom - 1 - (u % 2) * DayWidth);
  }
  Canvas.pen = {qxui::clTeal, 1, qxui::PenStyle::Solid, qxui::PenMode::Copy};
  Canvas.Polyline(top);
  Canvas.Polyline(bottom);

  Canvas.brush.style = qxui::BrushStyle::Clear;
  Canvas.font.setBold(false);
  const int h = Canvas.TextHeight(QStringLiteral("0"));
  const int w = DayWidth;
  for (int u = 0; u <= 10; ++u) {
    // Eleven ticks spread evenly over Page - 1 days, labelled with the days counted back from the
    // last date.
    const int days = qxui::MulDiv(u, Page - 1, 10);
    // 2 * (Page - 1 - days) + 1 is the centre of that day's slot: with Page 51 and days 25 the
    // tick is at half-unit 51, the centre of position 25.
    const int x = dayX(2 * Page - 2 * days - 1);
    Canvas.pen = {qxui::clTeal, 1, qxui::PenStyle::Solid, qxui::PenMode::Copy};
    Canvas.MoveTo(x, Top + w + 1);
    Canvas.LineTo(x, Top + 2 * w + 1);
    Canvas.MoveTo(x, Bottom - w - 1);
    Canvas.LineTo(x, Bottom - 2 * w - 1);
    const QString label = QString::number(days);
    QRect upper(x - 20, Top + 2 * w + 2, 40, h), lower(x - 20, Bottom - 2 * w - 2 - h, 40, h);
    Canvas.fontColor = qxui::clTeal;
    Canvas.DrawText(label, upper, qxui::DT_CENTER | qxui::DT_SINGLELINE | qxui::DT_NOPREFIX);
    Canvas.DrawText(label, lower, qxui::DT_CENTER | qxui::DT_SINGLELINE | qxui::DT_NOPREFIX);
  }
}

int TDayChart::drawTriangles(qxui::Canvas& Canvas, const std::vector<int32_t>& Ranks) const {
  int triangles = 0;
  Canvas.pen = {qxui::clRed, 1, qxui::PenStyle::Solid, qxui::PenMode::Copy};
  Canvas.brush = {qxui::clRed, qxui::BrushStyle::Solid};
  for (int u = 0; u < int(Ranks.size()); ++u) {
    if (Ranks[std::size_t(u)] < 1 || Ranks[std::size_t(u)] > 6) continue;
    // A triangle standing on the bottom edge across the day's whole slot, with its apex one day
    // width up at the slot's centre.
    const QPoint corners[] = {
        {dayX(2 * u), Bottom - 1}, {dayX(2 * u + 1), Bottom - DayWidth - 1}, {dayX(2 * u + 2), Bottom - 1}};
    Canvas.Polygon(corners);
    ++triangles;
  }
  // The brush is left clear so later outlines are drawn unfilled.
  Canvas.brush.style = qxui::BrushStyle::Clear;
  return triangles;
}

void TSectorRelativeReturnDrawItem::drawCurve(qxui::Canvas& Canvas, TSectorRelativeReturn& Data, const TRange& Range) {
  std::vector<QPoint> points;
  for (int32_t d = Range.Start; d <= Range.End; ++d) {
    const double value = Data.Loaded && d < int32_t(Data.Values.size())
                             ? double(Data.Values[std::size_t(d)]) - double(Data.Values[std::size_t(Range.Current)])
                             : 0.0;
    const QPoint p(dayX(2 * (d - Range.Start) + 1), ValueMapper.LineValueInt(value));
    // Consecutive points that land on the same pixel are dropped.
    if (points.empty() || points.back() != p) points.push_back(p);
  }
  Canvas.Polyline(points);
}

void TSectorRelativeReturnDrawItem::Paint(qxui::Canvas& Canvas, const QRect& Rect) {
  TRange r;
  if (!range(r)) return DrawMessage(Canvas, Rect, QStringLiteral("没有行情数据。"));
  if (BoardList.empty()) return DrawMessage(Canvas, Rect, QStringLiteral("没有选择显示板块。"));
  if (Frame->IsLoading()) return DrawMessage(Canvas, Rect, QStringLiteral("正在加载数据，请稍侯..."));
  const int left = Rect.left(), top = Rect.top(), right = Rect.left() + Rect.width(),
            bottom = Rect.top() + Rect.height();
  // Spans 0 to 2 * Page half-day units inside a 10-pixel margin, so day position p has its centre
  // at half-unit 2p + 1.
  DateMapper.SetRate(0, 2.0 * r.Page, left + 10, right - 10);
  // The pixel width of one day.
  const int w = dayX(3) - dayX(1);
  const TDayChart chart{DateMapper, left, top, right, bottom, r.Page, w};
  chart.drawRulers(Canvas);
  const int h = Canvas.TextHeight(QStringLiteral("0"));
  const int cw = Canvas.TextWidth(QStringLiteral("0"));

  // At least 1.4 on each side, so a flat page still shows the ±1 lines.
  double spread = 1.4;
  for (TFinanceBoardData* board : BoardList) {
    TSectorRelativeReturn& data = *DataOf(*board);
    if (!data.Loaded) continue;
    for (int32_t d = r.Start; d <= r.End; ++d)
      spread = std::max(spread, std::fabs(double(data.Values[std::size_t(r.Current)]) - data.Values[std::size_t(d)]));
  }
  // Positive gains at the top; the margins keep the curves clear of the rulers' teeth and labels.
  ValueMapper.SetRate(spread, -spread, top + h + 2 * w + 4, bottom - 2 * w - h - 4);

  const auto valueLine = [&](double value, qxui::PenStyle style) {
    const int y = ValueMapper.LineValueInt(value);
    Canvas.pen = {qxui::clTeal, 1, style, qxui::PenMode::Copy};
    Canvas.MoveTo(left, y);
    Canvas.LineTo(right, y);
    return y;
  };
  const auto lineLabel = [&](int k, int y) {
    const QString text = QString::number(k) + QStringLiteral(".0");
    Canvas.TextOut(left + 2, y - h, text);
    Canvas.TextOut(right - 2 - Canvas.TextWidth(text), y - h, text);
  };
  const int zero = valueLine(0, qxui::PenStyle::Dot);
  lineLabel(0, zero);
  for (int sign : {-1, 1}) {
    int last = zero;
    // Whole-unit lines outward from zero, skipping any within two text heights of the last drawn
    // one: a spread of 1.4 draws only ±1.
    for (int k = 1; k <= int(spread); ++k) {
      const int y = ValueMapper.LineValueInt(sign * k);
      if (std::abs(y - last) <= 2 * h) continue;
      valueLine(sign * k, qxui::PenStyle::Dot);
      lineLabel(sign * k, y);
      last = y;
    }
  }
  const int xCur = dayX(2 * r.Pos + 1);
  Canvas.pen = {qxui::clTeal, 1, qxui::PenStyle::DashDot, qxui::PenMode::Copy};
  Canvas.MoveTo(xCur, ValueMapper.LineValueInt(spread));
  Canvas.LineTo(xCur, ValueMapper.LineValueInt(-spread));
  // The zero line is redrawn dash-dot over its dotted form.
  valueLine(0, qxui::PenStyle::DashDot);

  // Curves: the grey boards thin first, the coloured ones over them, then the
  // top board in red and the chosen ones in blue.
  TFinanceBoardData* topBoard = nullptr;
  std::vector<TFinanceBoardData*> chosen;
  // Boards are walked from the end of the list, so those near the front are drawn last and end up
  // on top.
  for (auto it = BoardList.rbegin(); it != BoardList.rend(); ++it) {
    TSectorRelativeReturn& data = *DataOf(**it);
    if (!data.Loaded) continue;
    // The board ranked first at the current position gets the red curve.
    if (r.Pos < int32_t(data.Ranks.size()) && data.Ranks[std::size_t(r.Pos)] == 1) topBoard = *it;
    if ((*it)->IsChosen()) chosen.push_back(*it);
    if ((*it)->Color == kGrey) {
      Canvas.pen = {kGrey, 1, qxui::PenStyle::Solid, qxui::PenMode::Copy};
      drawCurve(Canvas, data, r);
    }
  }
  // Coloured boards are drawn whether or not they loaded; an unloaded one shows as a flat zero
  // line.
  for (auto it = BoardList.rbegin(); it != BoardList.rend(); ++it) {
    if ((*it)->Color == kGrey) continue;
    Canvas.pen = {(*it)->Color, 2, qxui::PenStyle::Solid, qxui::PenMode::Copy};
    drawCurve(Canvas, *DataOf(**it), r);
  }
  // A 4-pixel outline in the highlight colour, with the board's own colour drawn inside unless it
  // is grey.
  const auto thick = [&](TFinanceBoardData* board, qxui::TColor colour) {
    Canvas.pen = {colour, 4, qxui::PenStyle::Solid, qxui::PenMode::Copy};
    drawCurve(Canvas, *DataOf(*board), r);
    if (board->Color == kGrey) return;
    Canvas.pen = {board->Color, 1, qxui::PenStyle::Solid, qxui::PenMode::Copy};
    drawCurve(Canvas, *DataOf(*board), r);
  };
  if (topBoard) thick(topBoard, qxui::clRed);
  for (TFinanceBoardData* board : chosen) thick(board, qxui::clBlue);

  if (!chosen.empty()) {
    // The reversed walk makes the front of chosen the last chosen board in list order.
    const TSectorRelativeReturn& data = *DataOf(*chosen.front());
    const int triangles = chart.drawTriangles(Canvas, data.Ranks);
    if (triangles > 0) {
      const QFont saved = Canvas.font;
      Canvas.font = Frame->NoDateFont();
      Canvas.fontColor = qxui::clGray;
      // The count is drawn at the bottom right, just above the bottom ruler's labels.
      QRect area(left, top, right - 2 * cw - 10 - left, bottom - 2 * w - h - 4 - top);
      Canvas.DrawText(QString::number(triangles), area, qxui::DT_RIGHT | qxui::DT_BOTTOM | qxui::DT_SINGLELINE);
      Canvas.font = saved;
    }
  }

  // The drag handle sits on the current date's line at mid height and is tested against by
  // MouseMove.
  Handle = QRect(xCur - cw, (top + bottom) / 2 - h, 2 * cw, 2 * h);
  Canvas.pen = {Hover ? qxui::clHighlight : qxui::clTeal, 1, qxui::PenStyle::Solid, qxui::PenMode::Copy};
  Canvas.brush = {Hover ? qxui::clHighlight : qxui::clWhite, qxui::BrushStyle::Solid};
  Canvas.Ellipse(Handle);
  Canvas.brush.style = qxui::BrushStyle::Clear;
  Canvas.fontColor = Hover ? qxui::clWhite : qxui::clTeal;
  QRect handleText = Handle;
  Canvas.DrawText(QStringLiteral("0"), handleText, qxui::DT_CENTER | qxui::DT_VCENTER | qxui::DT_SINGLELINE);

  int32_t current = 0;
  Frame->DateServer()->Get_CurrentDate(&current);
  // The date labels are drawn only when the server reports a current date.
  if (current > 0) {
    const QString text = QString::fromStdU16String(DateToString(current, true));
    const int width = Canvas.TextWidth(text) + 4;
    // The red label is centred on the current date but kept inside the panel.
    const int x = std::clamp(xCur - width / 2, left, right - width);
    Canvas.brush = {qxui::clRed, qxui::BrushStyle::Solid};
    Canvas.fontColor = qxui::clWhite;
    const QRect red(x, top + 2, width, h + 2);
    Canvas.FillRect(red);
    Canvas.TextOut(x + 2, top + 3, text);
    const QString end = QString::fromStdU16String(DateToString(Frame->CurrentDate(), true));
    const int endWidth = Canvas.TextWidth(end) + 4;
    QRect blue(right - 1 - endWidth, top + 2, endWidth, h + 2);
    // The blue label for the frame's date drops one line when it would overlap the red one.
    if (blue.intersects(red)) blue.translate(0, h + 2);
    Canvas.brush = {qxui::clBlue, qxui::BrushStyle::Solid};
    Canvas.FillRect(blue);
    Canvas.TextOut(blue.left() + 2, blue.top() + 1, end);
    Canvas.brush.style = qxui::BrushStyle::Clear;
  }
}
