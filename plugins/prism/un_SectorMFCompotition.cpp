/*
 * Draws one board's money-flow ranking over a 51-date page and supplies the flow reading and
 * formatting that the money-flow views share. RankBoards ranks every board in BoardList by flow on
 * each range date and stores the ranks per board. ComputeBoardValues sets each board's range-end
 * flow. DataChanged runs the hover update, ranking, values, frame sort and repaint in that order.
 * Paint sets DateMapper and Mapped, which HoverAt needs to turn a cursor x into a date.
 */
#include "plugins/prism/un_SectorMFCompotition.h"

#include "platform/ui/canvas.h"
#include "platform/ui/rounding.h"
#include "plugins/prism/un_SectorMF.h"
#include "plugins/prism/un_SectorRelativeReturn.h"
#include "qx2base/interfaces/IndicatorPackRecords.h"
#include "qxPublic/un_qxPublicTemp.h"

#include <QCursor>
#include <QStandardItem>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace {

constexpr qxui::TColor kGreen = qxui::RGB(0, 227, 0);
constexpr qxui::TColor kBand = qxui::RGB(134, 134, 255);
constexpr qxui::TColor kHover = qxui::RGB(165, 165, 209);
constexpr qxui::TColor kOrange = qxui::RGB(255, 128, 0);
constexpr qxui::TColor kOutflow = qxui::RGB(0, 128, 192);

struct TRange {
  int32_t Start = 0, End = -1, Page = 1, Count = 0;
};

bool rangeOf(Iqx2DateServer* Server, TRange& Range) {
  VARIANT_BOOL empty = VARIANT_TRUE;
  if (!Server || FAILED(Server->Get_IsEmpty(&empty)) || empty) return false;
  qxcom::check(Server->Get_RangeStart(&Range.Start));
  qxcom::check(Server->Get_RangeEnd(&Range.End));
  qxcom::check(Server->Get_PageSize(&Range.Page));
  qxcom::check(Server->Get_RangeCount(&Range.Count));
  // True only when the range holds dates; Page and Count also come from the server.
  return Range.Count > 0;
}

void circle(qxui::Canvas& Canvas, int X, int Y, qxui::TColor Colour) {
  Canvas.pen = {Colour, 1, qxui::PenStyle::Solid, qxui::PenMode::Copy};
  Canvas.brush = {Colour, qxui::BrushStyle::Solid};
  // Draws a filled 13-pixel circle centred on (X, Y), then clears the brush so later outlines stay
  // unfilled.
  Canvas.Ellipse(QRect(X - 6, Y - 6, 13, 13));
  Canvas.brush.style = qxui::BrushStyle::Clear;
}

void line(qxui::Canvas& Canvas, qxui::TColor Colour, int X0, int Y0, int X1, int Y1) {
  Canvas.pen = {Colour, 1, qxui::PenStyle::Solid, qxui::PenMode::Copy};
  Canvas.MoveTo(X0, Y0);
  Canvas.LineTo(X1, Y1);
}

}  // namespace

bool MoneyFlowOf(const QByteArray& Record, bool Relative, float& Value) {
  float flow = 0, size = 0;
  if (!RecordFloatAt(Record, TCompositeIndexRecord::MoneyFlowSum, flow) ||
      !RecordFloatAt(Record, TCompositeIndexRecord::ContinuingCapital, size))
    return false;
  // Relative flow is a percent of ContinuingCapital, or 0 when that is not positive; flow 500 with
  // capital 20000 gives 2.5. Returns false only when a field is missing.
  Value = !Relative ? flow : size > 0 ? flow * 100 / size : 0.0f;
  return true;
}

QString MoneyFlowText(double Value, bool Relative) {
  // Negative values recurse on the magnitude behind a minus, so relative −1.23456 gives -1.235.
  if (Value < 0) return QStringLiteral("-") + MoneyFlowText(-Value, Relative);
  if (Relative && Value <= 10000) return QString::number(Value, 'f', 3);
  return QString::fromStdU16String(FormatWithUnits(Relative ? 0 : 1, Relative ? 3 : 2, Value));
}

void TSectorMFCompotitionDrawItem::SetupStockColumns(TdlgBoardStock& Dialog) { SetupMoneyFlowColumn(Dialog); }

void TSectorMFCompotitionDrawItem::FillStockColumns(TdlgBoardStock& Dialog, TFinanceBoardData&) {
  FillMoneyFlowColumn(*Frame, Dialog);
}

void TSectorMFCompotitionDrawItem::RankBoards() {
  TRange r;
  const bool dates = rangeOf(Frame->DateServer(), r);
  for (TFinanceBoardData* board : BoardList) {
    // Ranks get one zero per range date, zero meaning unranked, and triangle counts are cleared,
    // even without a range.
    DataOf(*board)->Ranks.assign(std::size_t(dates ? r.Count : 0), 0);
    board->RedTriangleCount = 0;
  }
  if (!dates) return;
  const bool relative = Frame->IsRelative();
  struct TEntry {
    TFinanceBoardData* Board;
    float Flow;
  };
  std::vector<TEntry> ranked;
  for (int32_t i = r.Start; i <= r.End; ++i) {
    ranked.clear();
    for (TFinanceBoardData* board : BoardList) {
      float flow = 0;
      if (MoneyFlowOf(board->ValuesAt(i), relative, flow)) ranked.push_back({board, flow});
    }
    // Ranks run from 1 for the largest flow. Equal flows keep BoardList order, and a board without
    // a record on a date stays at 0.
    std::stable_sort(ranked.begin(), ranked.end(), [](const TEntry& a, const TEntry& b) { return a.Flow > b.Flow; });
    for (std::size_t p = 0; p < ranked.size(); ++p)
      DataOf(*ranked[p].Board)->Ranks[std::size_t(i - r.Start)] = int32_t(p + 1);
  }
  for (TFinanceBoardData* board : BoardList) {
    const auto& ranks = DataOf(*board)->Ranks;
    board->RedTriangleCount =
        uint32_t(std::count_if(ranks.begin(), ranks.end(), [](int32_t rank) { return rank >= 1 && rank <= 6; }));
  }
}

void TSectorMFCompotitionDrawItem::ComputeBoardValues() {
  TRange r;
  const bool dates = rangeOf(Frame->DateServer(), r);
  for (int i = 0; i < Frame->BoardCount(); ++i) {
    TFinanceBoardData& board = *Frame->Boards(i);
    board.HasValue = false;
    board.Value = 0;
    board.Rank = 0;
    float flow = 0;
    // Every frame board is reset, and it gets a value only when its range-end record has both
    // fields.
    if (dates && MoneyFlowOf(board.ValuesAt(r.End), Frame->IsRelative(), flow)) {
      board.Value = flow;
      board.HasValue = true;
    }
  }
}

void TSectorMFCompotitionDrawItem::Activate() {
  TMagicCubeDrawItem::Activate();
  Iqx2DateServer* server = Frame->DateServer();
  int32_t page = 0;
  if (server) qxcom::check(server->Get_PageSize(&page));
  // The view needs a page of 51 dates; when the page already has that size, the data is processed
  // at once.
  if (page == 51)
    DataChanged();
  else if (server)
    qxcom::check(server->Set_PageSize(51));  // the frame reloads and reports the new data
}

void TSectorMFCompotitionDrawItem::DataChanged() {
  TMagicCubeDrawItem::DataChanged();
  // The hover goes first because it depends on the new range's date count.
  updateHover();
  RankBoards();
  ComputeBoardValues();
  Frame->SortBoards(false);
  if (QWidget* panel = Frame->CubePanel()) panel->update();
  Frame->UpdateStatus();
}

void TSectorMFCompotitionDrawItem::RebuildBoards() {
  TMagicCubeDrawItem::RebuildBoards();
  // Ranks are relative to BoardList, so a rebuilt list needs new ranks before the frame re-sorts.
  RankBoards();
  Frame->SortBoards(false);
}

void TSectorMFCompotitionDrawItem::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  TMagicCubeDrawItem::MouseMove(Shift, X, Y);
  if (!updateHover()) return;
  if (QWidget* panel = Frame->CubePanel()) panel->update();
}

int32_t TSectorMFCompotitionDrawItem::HoverAt(int X) const {
  TRange r;
  if (!Mapped || !rangeOf(Frame->DateServer(), r)) return -1;
  // DateMapper spans 0..2·Page with two units per date, and date i is centred at 2i + 1. The
  // mapped value minus 1, halved and rounded, gives the date, so 5.2 gives 2. Before the first
  // Paint, Mapped is false and no date is hovered.
  const int32_t position = int32_t(qxui::Round((DateMapper.LineRValue(X) - 1) / 2));
  return position >= 0 && position < r.Count ? position : -1;
}

bool TSectorMFCompotitionDrawItem::updateHover() {
  QWidget* panel = Frame->CubePanel();
  // Without a panel no date is hovered; the return value tells whether Hovered changed.
  const int32_t position = panel ? HoverAt(panel->mapFromGlobal(QCursor::pos()).x()) : -1;
  if (position == Hovered) return false;
  Hovered = position;
  return true;
}

TFinanceBoardData* TSectorMFCompotitionDrawItem::shownBoard() const {
  // Shows the first chosen frame board, otherwise the first board of BoardList.
  for (int i = 0; i < Frame->BoardCount(); ++i)
    if (Frame->Boards(i)->IsChosen()) return Frame->Boards(i);
  return BoardList.empty() ? nullptr : BoardList.front();
}

void TSectorMFCompotitionDrawItem::Paint(qxui::Canvas& Canvas, const QRect& Rect) {
  TRange r;
  if (!rangeOf(Frame->DateServer(), r)) return DrawMessage(Canvas, Rect, QStringLiteral("没有行情数据。"));
  TFinanceBoardData* board = shownBoard();
  if (!board) return DrawMessage(Canvas, Rect, QStringLiteral("没有选择显示板块。"));
  if (Frame->IsLoading()) return DrawMessage(Canvas, Rect, QStringLiteral("正在加载数据，请稍侯..."));
  TSectorMFCompotitionData& data = *DataOf(*board);
  // Ranks sized for another date count are redone once; if they still do not match, only a wait
  // message is shown.
  if (int32_t(data.Ranks.size()) != r.Count) RankBoards();
  if (int32_t(data.Ranks.size()) != r.Count) return DrawMessage(Canvas, Rect, QStringLiteral("请稍侯..."));

  const int left = Rect.left(), top = Rect.top(), right = Rect.left() + Rect.width(),
            bottom = Rect.top() + Rect.height();
  DateMapper.SetRate(0, 2.0 * r.Page, left + 10, right - 30);
  Mapped = true;
  // w is the pixel width of one date, which is two mapper units.
  const int w = DateMapper.LineValueInt(3) - DateMapper.LineValueInt(1);
  const TDayChart chart{DateMapper, left, top, right, bottom, r.Page, w};
  chart.drawRulers(Canvas);

  const int h = Canvas.TextHeight(QStringLiteral("0"));
  const int x0 = left + 10, x1 = right - 30;
  const int gridTop = top + h + 2 * w + 4, spanD = bottom - top - 4 * w - 2 * h - 16;
  // Thirty rank rows fill three fifths of spanD from gridTop, and rank r sits between rankY(r − 1)
  // and rankY(r). With spanD 500, each row is 10 pixels.
  const auto rankY = [&](int rank) { return gridTop + qxui::MulDiv(rank, 3 * spanD / 5, 30); };
  const int lowBottom = bottom - 2 * w - h - 4, lowTop = lowBottom - 2 * spanD / 5;

  // The rank grid with its numbers, day boundaries, the band of the first
  // five and the hovered column.
  for (int rank = 0; rank <= 30; ++rank) line(Canvas, kGreen, x0, rankY(rank), x1, rankY(rank));
  Canvas.fontColor = kGreen;
  for (int rank : {1, 5, 10, 15, 20, 25, 30}) {
    QRect cell(x1 + 1, rankY(rank - 1), right - x1 - 1, rankY(rank) - rankY(rank - 1));
    Canvas.DrawText(QString::number(rank), cell, qxui::DT_CENTER | qxui::DT_VCENTER | qxui::DT_SINGLELINE);
  }
  // Date boundaries fall on the even mapper units.
  for (int k = 0; k <= r.Page; ++k) line(Canvas, kGreen, chart.dayX(2 * k), rankY(0), chart.dayX(2 * k), rankY(30));
  Canvas.pen = {qxui::clBlack, 1, qxui::PenStyle::Solid, qxui::PenMode::Copy};
  Canvas.brush = {kBand, qxui::BrushStyle::Solid};
  Canvas.Rectangle(QRect(QPoint(x0, rankY(5)), QPoint(x1, rankY(6))));
  if (Hovered >= 0) {
    int from = chart.dayX(2 * Hovered), to = chart.dayX(2 * Hovered + 2);
    // The hover fill loses one pixel per side when wider than 3, so the boundary lines stay
    // visible.
    if (to - from > 3) ++from, --to;
    Canvas.brush = {kHover, qxui::BrushStyle::Solid};
    Canvas.FillRect(QRect(QPoint(from, rankY(0)), QPoint(to, rankY(30))));
  }

  // The board's rank per date as circles from red (first) to yellow (30th),
  // and the largest flow of the range.
  const bool relative = Frame->IsRelative();
  double largest = 0;
  for (int32_t i = 0; i < r.Count; ++i) {
    const int32_t rank = data.Ranks[std::size_t(i)];
    if (rank >= 1 && rank <= 30)
      circle(Canvas, chart.dayX(2 * i + 1), (rankY(rank) + rankY(rank - 1)) / 2,
             qxui::RGB(255, uint8_t(qxui::Round((255.0 * rank - 255) / 29)), 0));
    float flow = 0;
    // largest is the greatest |flow| over the range, used for the hover text's unit and the bar
    // scale.
    if (MoneyFlowOf(board->ValuesAt(r.Start + i), relative, flow)) largest = std::max(largest, std::fabs(double(flow)));
  }

  // The lower area: the board's name, the hovered day's figures, the rank
  // curve and the flow bars.
  Canvas.pen = {kGreen, 1, qxui::PenStyle::Solid, qxui::PenMode::Copy};
  Canvas.brush.style = qxui::BrushStyle::Clear;
  Canvas.Rectangle(QRect(QPoint(x0 - 1, lowTop - 1), QPoint(x1 + 1, lowBottom + 1)));
  Canvas.font.setBold(true);
  Canvas.fontColor = qxui::clTeal;
  // The node's text is preferred to the board's name when the board has a node.
  const QString name = board->Node ? board->Node->text() : board->Name;
  const int nameHeight = Canvas.TextHeight(name);
  Canvas.TextOut(x0 + 2, lowTop, name);
  const int nameRight = x0 + 2 + Canvas.TextWidth(name);
  Canvas.font.setBold(false);
  if (Hovered >= 0) {
    QString text = QStringLiteral("排名：") + QString::number(data.Ranks[std::size_t(Hovered)]) +
                   QStringLiteral(" / ") + QString::number(BoardList.size());
    float flow = 0, size = 0;
    const QByteArray record = board->ValuesAt(r.Start + Hovered);
    if (RecordFloatAt(record, TCompositeIndexRecord::MoneyFlowSum, flow)) {
      // The unit depends on the range's largest |flow|, not this day's; above 10000, a flow of
      // 25000 shows as 2.50 [亿元].
      const bool yi = largest > 10000;
      text += QStringLiteral("    板块资金流量：") + QString::number(yi ? flow / 10000.0 : double(flow), 'f', 2) +
              (yi ? QStringLiteral(" [亿元]") : QStringLiteral(" [万元]"));
      // The relative figure is added only when the capital is positive.
      if (RecordFloatAt(record, TCompositeIndexRecord::ContinuingCapital, size) && size > 0)
        text += QStringLiteral("    板块资金相对流量：") + QString::number(flow * 100.0 / size, 'f', 3) +
                QStringLiteral("%");
    }
    Canvas.fontColor = qxui::clBlack;
    QRect area(QPoint(nameRight + 20, lowTop), QPoint(x1 - 2, lowTop + nameHeight));
    Canvas.DrawText(text, area, qxui::DT_LEFT | qxui::DT_BOTTOM | qxui::DT_SINGLELINE | qxui::DT_NOPREFIX);
  }
  const int nameLine = lowTop + nameHeight + 2;
  line(Canvas, kGreen, x0, nameLine, x1, nameLine);
  const int middle = (nameLine + lowBottom) / 2;

  // Rank 1 maps to the top of the upper half. The far end is at least 2, so the scale's two ends
  // differ even with a single board.
  ValueMapper.SetRate(1, std::max<double>(BoardList.size(), 2), nameLine + 6, middle - 6);
  std::vector<QPoint> curve;
  for (int32_t i = 0; i < r.Count; ++i)
    if (data.Ranks[std::size_t(i)] > 0)
      curve.emplace_back(chart.dayX(2 * i + 1), ValueMapper.LineValueInt(data.Ranks[std::size_t(i)]));
  Canvas.pen = {kOrange, 1, qxui::PenStyle::Solid, qxui::PenMode::Copy};
  Canvas.Polyline(curve);
  if (Hovered >= 0 && data.Ranks[std::size_t(Hovered)] > 0)
    circle(Canvas, chart.dayX(2 * Hovered + 1), ValueMapper.LineValueInt(data.Ranks[std::size_t(Hovered)]), kHover);

  line(Canvas, kGreen, x0, middle, x1, middle);
  const double scale = largest > 0 ? largest : 1;
  // The flow scale is symmetric with positive flows upward; with no flow at all it spans ±1.
  ValueMapper.SetRate(scale, -scale, middle + 6, lowBottom - 6);
  const int zero = ValueMapper.LineValueInt(0);
  line(Canvas, qxui::clTeal, x0, zero, x1, zero);
  const int halfWidth = std::max((w - 1) / 4, 0);
  for (int32_t i = 0; i < r.Count; ++i) {
    float flow = 0;
    if (!MoneyFlowOf(board->ValuesAt(r.Start + i), relative, flow)) continue;
    const int x = chart.dayX(2 * i + 1), y = ValueMapper.LineValueInt(flow);
    // No bar is drawn when the slot is too narrow or the flow rounds onto the zero line.
    if (halfWidth == 0 || y == zero) continue;
    Canvas.brush = {flow < 0 ? kOutflow : kOrange, qxui::BrushStyle::Solid};
    Canvas.FillRect(QRect(QPoint(x - halfWidth, std::min(y, zero)), QPoint(x + halfWidth, std::max(y, zero))));
    if (i == Hovered) circle(Canvas, x, y, kHover);
  }
  Canvas.brush.style = qxui::BrushStyle::Clear;

  drawLabels(Canvas, left, top, right, Hovered >= 0 ? chart.dayX(2 * Hovered + 1) : 0, h);

  const int triangles = chart.drawTriangles(Canvas, data.Ranks);
  // The count returned by drawTriangles is written at the bottom of the right margin when it is
  // not zero.
  if (triangles > 0) {
    const QFont saved = Canvas.font;
    Canvas.font = Frame->NoDateFont();
    Canvas.fontColor = qxui::clGray;
    QRect margin(QPoint(x1 + 1, top), QPoint(right, bottom - 2));
    Canvas.DrawText(QString::number(triangles), margin, qxui::DT_CENTER | qxui::DT_BOTTOM | qxui::DT_SINGLELINE);
    Canvas.font = saved;
  }
}

void TSectorMFCompotitionDrawItem::drawLabels(qxui::Canvas& Canvas, int Left, int Top, int Right, int X, int Height) {
  Canvas.fontColor = qxui::clWhite;
  // HoverLabel is cleared on every paint, so an earlier hover cannot push the end label down.
  HoverLabel = QRect();
  if (Hovered >= 0) {
    int32_t start = 0, date = 0;
    qxcom::check(Frame->DateServer()->Get_RangeStart(&start));
    qxcom::check(Frame->DateServer()->Get_Dates(start + Hovered, &date));
    const QString text = QString::fromStdU16String(DateToString(date, true));
    const int width = Canvas.TextWidth(text) + 4;
    // The hover date's label is centred on X but kept inside Left..Right.
    HoverLabel = QRect(std::clamp(X - width / 2, Left, Right - width), Top + 2, width, Height + 2);
    Canvas.brush = {qxui::clRed, qxui::BrushStyle::Solid};
    Canvas.FillRect(HoverLabel);
    Canvas.TextOut(HoverLabel.left() + 2, HoverLabel.top() + 1, text);
  }
  const QString end = QString::fromStdU16String(DateToString(Frame->CurrentDate(), true));
  const int endWidth = Canvas.TextWidth(end) + 4;
  EndLabel = QRect(Right - 1 - endWidth, Top + 2, endWidth, Height + 2);
  // The current-date label moves down one label height when it would overlap the hover label.
  if (EndLabel.intersects(HoverLabel)) EndLabel.translate(0, Height + 2);
  Canvas.brush = {qxui::clBlue, qxui::BrushStyle::Solid};
  Canvas.FillRect(EndLabel);
  Canvas.TextOut(EndLabel.left() + 2, EndLabel.top() + 1, end);
  Canvas.brush.style = qxui::BrushStyle::Clear;
}
