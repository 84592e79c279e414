// The K-line window's input: the tool bar and its commands, the keys, the
// wheel, the mouse over the four panes (cross lines, the indicator value
// label, the report quarter under the mouse, the user drawings) and the
// indicator panes' popup menu.

#include "plugins/chart/frm_KLine.h"

#include "plugins/chart/dlg_AttributeEditor.h"
#include "qx2base/interfaces/QuoteRecords.h"

#include "platform/ui/toolbar.h"
#include "qx2base/frames/un_QueryToolControlHelper.h"
#include "qx2base/routines/un_MatchInitial.h"
#include "qxPublic/un_CommonQueryToolProcessor.h"

#include <QActionGroup>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QMenu>
#include <QThread>
#include <QWheelEvent>
#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Image indices that the tool-bar buttons below pass for their pictures.
constexpr int32_t kOptionsImage = 40;
constexpr int32_t kNoToolImage = 35;
constexpr int32_t kLineImage = 36;
constexpr unsigned long kBrowsePauseMs = 100;

// Names compared with TIndexItem::GetName by MakeDefaultIndexPanes. If no pane has one of these
// names, that swap is skipped and the order stays as it was.
const QString kMoneyFlowPane = QStringLiteral("资金流量 VKN_MF");
const QString kIndexCandlePane = QStringLiteral("上证指数 1A0001");

// A drop-down button whose entries are one checkable group; the button shows
// the chosen entry's caption.
struct TChoiceEntry {
  // UTF-8 text. It is the entry's menu text and its tooltip, and it becomes the button's caption
  // when the caption follows the choice.
  const char* Caption;
  std::function<void()> Chosen;
};

// The menu is owned by Owner and the action group by the menu, so its entries check one another
// out. DownIndex only sets the first check mark and does not run that entry's Chosen. An index
// outside the entries leaves none checked. The button keeps Caption until an entry is chosen.
void addChoiceMenu(qxui::ToolBar& Bar, QWidget& Owner, const QString& Caption, std::vector<TChoiceEntry> Entries,
                   int32_t DownIndex, bool CaptionFollowsChoice) {
  auto* menu = new QMenu(&Owner);
  auto* group = new QActionGroup(menu);
  QAction* button = Bar.addDropDownButton(Caption, {}, -1, menu, {}, qxui::ItemShows::Caption);
  for (size_t i = 0; i < Entries.size(); ++i) {
    const QString text = QString::fromUtf8(Entries[i].Caption);
    QAction* entry = menu->addAction(text);
    entry->setToolTip(text);
    entry->setCheckable(true);
    entry->setChecked(int32_t(i) == DownIndex);
    group->addAction(entry);
    // The text and Chosen are copied into the lambda, so Entries may go away after the call. Tying
    // the connection to the menu ends it together with the menu. Chosen runs before the caption
    // changes.
    QObject::connect(entry, &QAction::triggered, menu,
                     [button, text, chosen = Entries[i].Chosen, CaptionFollowsChoice] {
                       chosen();
                       if (CaptionFollowsChoice) button->setText(text);
                     });
  }
}

// Cross[0] is the horizontal line and Cross[1] the vertical one, matching the Vertical index of
// the *CrossLayer accessors. Lines start from the pane's top (0).
void placeCross(qxcom::ComPtr<Iqx2DrawLayer> (&Cross)[2], QPoint P, int32_t Left, int32_t Width, int32_t Height) {
  PlaceCrossLines(*Cross[0], *Cross[1], P, Left, 0, Width, Height);
}

int32_t buttonOf(Qt::MouseButton Button) {
  // Every button other than left and right reaches the drawings as the middle button.
  return Button == Qt::LeftButton ? mbqxLeft : Button == Qt::RightButton ? mbqxRight : mbqxMiddle;
}

}  // namespace

// Worked example with High 10, Open 9, Close 9.5, Low 8 and Value 9.3: the distances are 0.7, 0.3,
// 0.2 and 1.3, so the result is 9.5. The comparison is strict, so on a tie the earlier price wins.
// With Value 9.25, Open and Close are both 0.25 away and Open is returned.
float SnapToDayPrice(float Value, float High, float Open, float Close, float Low) {
  if (Value > High) return High;
  if (Value < Low) return Low;
  float nearest = High;
  for (float price : {Open, Close, Low})
    if (std::fabs(price - Value) < std::fabs(nearest - Value)) nearest = price;
  return nearest;
}

int32_t QuarterSlotAt(int32_t X, int32_t Width) {
  // X may equal Width, so the right edge column still counts as inside the pane.
  if (X < 0 || X > Width) return -1;
  if (Width <= 1) return 0;
  // Width 801: X 401 gives 8*400/800 = 4. X 0 gives -8/800, which truncates to 0. X 801 gives 8,
  // which is clamped to the last quarter.
  return std::clamp(int32_t(8 * (X - 1) / (Width - 1)), 0, kReportQuarterCount - 1);
}

// ---- paint box events ----

void TKlinePaintBox::mousePressEvent(QMouseEvent* Event) {
  // Presses and releases share one callback; the handler tells them apart by the event type.
  if (OnMouseButton) OnMouseButton(*Event);
}

void TKlinePaintBox::mouseReleaseEvent(QMouseEvent* Event) {
  if (OnMouseButton) OnMouseButton(*Event);
}

void TKlinePaintBox::contextMenuEvent(QContextMenuEvent* Event) {
  // Without a handler the event is not accepted, so it goes on to the parent. With one it is
  // accepted and stops here.
  if (!OnContextMenu) return;
  OnContextMenu(Event->pos());
  Event->accept();
}

// ---- tool bar and commands ----

void TfrmKLine::buildToolBar() {
  // A second call adds no duplicate buttons, because a tool bar already exists. A failed creation
  // leaves the window without one.
  if (ToolBar() || !CreateFrameToolBar()) return;
  SetToolBarCaption(QStringLiteral("图线分析"));
  qxui::ToolBar& bar = *ToolBar();
  // Price adjustment choices. The second entry starts checked, and the button's caption follows
  // the chosen entry.
  addChoiceMenu(bar, *this, QStringLiteral("复权"),
                {{"不复权", [this] { KlineDrawer->SetKlineDRMode(kdmNone); }},
                 {"复权", [this] { KlineDrawer->SetKlineDRMode(kdmLastDay); }},
                 {"倒复权", [this] { KlineDrawer->SetKlineDRMode(kdmFirstDay); }}},
                1, true);
  addChoiceMenu(bar, *this, QStringLiteral("对数坐标"),
                {{"普通坐标", [this] { KlineDrawer->SetLogarithmicCoor(false); }},
                 {"对数坐标", [this] { KlineDrawer->SetLogarithmicCoor(true); }}},
                1, true);
  // Coordinate lines go through ExecuteCommand. The caption stays "坐标线" whatever is chosen.
  addChoiceMenu(bar, *this, QStringLiteral("坐标线"),
                {{"没有坐标线", [this] { ExecuteCommand(kcmNoCoordinateLine); }},
                 {"等比价格线", [this] { ExecuteCommand(kcmGrowthLines); }},
                 {"黄金分割线", [this] { ExecuteCommand(kcmGoldenSection); }}},
                1, false);
  bar.beginGroup();
  // Only stores the flag, which is read back through ImmediateUpdate().
  bar.addCheckButton(
      QStringLiteral("即时更新"), {}, -1, 0, false, [this](bool down) { ImmediateUpdate_ = down; },
      qxui::ItemShows::Caption);
  bar.addCheckButton(
      QStringLiteral("显示停牌日"), {}, -1, 0, false, [this](bool down) { suspendedDaysToggled(down); },
      qxui::ItemShows::Caption);
  bar.beginGroup();
  bar.addButton(
      QStringLiteral("添加指标窗"), {}, -1, [this] { AddIndexPane(); }, qxui::ItemShows::Caption);
  bar.addButton(
      QStringLiteral("减少指标窗"), {}, -1, [this] { RemoveIndexPane(); }, qxui::ItemShows::Caption);
  bar.beginGroup();
  bar.addButton(QStringLiteral("工具选项"), QStringLiteral("绘图工具选项"), kOptionsImage,
                [this] { ExecuteCommand(kcmDrawingToolOptions); });
  // Both drawing-tool check buttons share group 1, so pressing one releases the other.
  constexpr int kToolGroup = 1;
  bar.addCheckButton(QStringLiteral("不选择"), QStringLiteral("不选择任何绘图工具"), kNoToolImage, kToolGroup, false,
                     [this](bool down) {
                       // Only the press acts. The release caused by the other button of the group
                       // arrives with false and is ignored.
                       if (down) ExecuteCommand(kcmNoDrawingTool);
                     });
  bar.addCheckButton(QStringLiteral("直线"), QStringLiteral("直线"), kLineImage, kToolGroup, true, [this](bool down) {
    if (down) ExecuteCommand(kcmLineTool);
  });
}

void TfrmKLine::ExecuteCommand(int32_t Code) {
  // Examples: 0x7F000003 has top byte 0x7F and passes. 0xFF000001 also passes the filter (its low
  // seven bits are set) but matches no case below. 0x01000001 returns here.
  if (((uint32_t(Code) >> 24) & 0x7F) != 0x7F) return;
  switch (Code) {
    case kcmNoCoordinateLine:
      KlineDrawer->SetKlineCoordinateLine(kclNone);
      break;
    case kcmGrowthLines:
      KlineDrawer->SetKlineCoordinateLine(kclGrowth);
      break;
    case kcmGoldenSection:
      KlineDrawer->SetKlineCoordinateLine(kclGoldenSection);
      break;
    case kcmNoDrawingTool:
      Drawings->SetCurrentPainter(nullptr);
      break;
    case kcmDrawingToolOptions:
      showToolOptions();
      break;
    case kcmLineTool:
    case kcmSecondTool:
      // kcmLineTool selects painter 0 and kcmSecondTool painter 1. A painter number at or beyond
      // PainterCount leaves the current painter unchanged.
      if (const int32_t tool = Code - kcmLineTool; tool < Drawings->PainterCount())
        Drawings->SetCurrentPainter(Drawings->GetPainter(tool).get());
      break;
    default:
      break;
  }
}

void TfrmKLine::showToolOptions() {
  // With no current painter, or a painter without attributes, nothing is shown.
  const qxcom::ComPtr<Iqx2UIPainter> tool = Drawings->GetCurrentPainter();
  const qxcom::ComPtr<Iqx2AttributeManager> attributes = tool ? tool->GetAttributes() : nullptr;
  if (!attributes) return;
  // The editor is made on first use as a child of the window and then reused. Each call moves it
  // to the mouse and gives it the current painter's attributes.
  if (!AttributeEditor) AttributeEditor = new TdlgAttributeEditor(this);
  AttributeEditor->move(QCursor::pos());
  AttributeEditor->SetAttributes(attributes.get());
  AttributeEditor->show();
}

void TfrmKLine::suspendedDaysToggled(bool Down) {
  ShowSuspendedDays_ = Down;
  // The date server is rebuilt only when one exists and quotes are loaded. Otherwise only the flag
  // changes here.
  if (Dates && KlineDrawer->Get_QuoteEnum()) buildDateServer();
}

void TfrmKLine::AddIndexPane() {
  // Never more than all panes. The layout is redone even when the count stays the same.
  if (Layout.VisibleIndexCount < int32_t(IndexPanes.size())) ++Layout.VisibleIndexCount;
  layoutIndexPanes();
}

void TfrmKLine::RemoveIndexPane() {
  // At least one pane always stays shown.
  if (Layout.VisibleIndexCount > 1) --Layout.VisibleIndexCount;
  layoutIndexPanes();
}

// ---- keys and wheel ----

void TfrmKLine::keyPressEvent(QKeyEvent* Event) {
  // A key that types a character runs both tables, as the two events of one
  // key press do.
  const bool down = keyDown(*Event);
  // Both handlers run whatever the other returned. The base class gets the key only when neither
  // used it.
  const bool typed = keyChar(KeyPressCharOf(*Event));
  if (down || typed)
    Event->accept();
  else
    TfrmQXBase::keyPressEvent(Event);
}

bool TfrmKLine::keyDown(QKeyEvent& Event) {
  // Without a date server no key is used here. Ctrl+A, Ctrl+D and Ctrl+W still work through
  // keyChar.
  if (!Dates) return false;
  const TKlineVirtualKey key = VirtualKeyOf(Event);
  const Qt::KeyboardModifiers modifiers = Event.modifiers();
  switch (key) {
    case vkEscape:
      Drawings->ClearItems();
      return true;
    case vkDelete:
      Drawings->DeleteSelected();
      return true;
    case vkSpace:
      // Space sets the page size back to 100.
      Dates->Set_PageSize(100);
      return true;
    case vkPageUp:
    case vkPageDown:
      // With Ctrl the browse jumps to the first or the last stock instead of the next one.
      browseStock(key == vkPageDown, modifiers & Qt::ControlModifier);
      QThread::msleep(kBrowsePauseMs);  // a held key browses at a readable pace
      return true;
    case vkF7:
    case vkF8:
      // F7 moves the first pane to the end of all panes; F8 reverses the shown panes.
      rotateIndexPanes(key == vkF8);
      return true;
    default:
      // All other keys move or zoom the date range. A false return passes the key on to the base
      // class.
      return MoveOrZoomByKey(*Dates, key, modifiers, HundredthOfPage);
  }
}

bool TfrmKLine::keyChar(QChar Char) {
  switch (Char.unicode()) {
    // Control characters come from Ctrl plus a letter. They are handled before the zoom characters
    // and need no date server.
    case 1:  // Ctrl+A
      AddIndexPane();
      return true;
    case 4:  // Ctrl+D
      RemoveIndexPane();
      return true;
    case 23:  // Ctrl+W
      setWhiteBackground();
      return true;
    default:
      return Dates && ZoomByChar(*Dates, Char);
  }
}

void TfrmKLine::browseStock(bool Forward, bool ToEnd) {
  // A browse list is in use when BrowsePosition is not negative. Example: 5 ids at position 4,
  // moving forward, gives 5, which is past the last one, so nothing happens. Jumping to the end
  // while already there also does nothing.
  if (BrowsePosition >= 0) {
    const int32_t last = int32_t(BrowseList.size()) - 1;
    const int32_t next = ToEnd ? (Forward ? last : 0) : BrowsePosition + (Forward ? 1 : -1);
    if (next >= 0 && next <= last && next != BrowsePosition) SelectStockID(BrowseList[size_t(next)]);
    return;
  }
  int32_t count = 0;
  if (Stocks) Stocks->Get_Count(&count);
  if (count == 0) return;
  // Without a browse list the stock table is walked by index. With CurrentIndex -1, moving forward
  // shows stock 0 and moving backward shows nothing.
  const int32_t next = ToEnd ? (Forward ? count - 1 : 0) : CurrentIndex + (Forward ? 1 : -1);
  if (next >= 0 && next < count) SelectStock(next);
}

// Example with panes A B C D and 2 shown. F7 gives B C D A, showing B C, so a hidden pane can come
// into view. F8 gives B A C D, touching only the shown ones.
void TfrmKLine::rotateIndexPanes(bool Reverse) {
  if (IndexPanes.empty()) return;
  if (Reverse) {
    const int32_t shown = std::min(Layout.VisibleIndexCount, int32_t(IndexPanes.size()));
    std::reverse(IndexPanes.begin(), IndexPanes.begin() + shown);
  } else {
    std::rotate(IndexPanes.begin(), IndexPanes.begin() + 1, IndexPanes.end());
  }
  layoutIndexPanes();
}

void TfrmKLine::setWhiteBackground() {
  // Makes the background white on all four panes at once. Nothing here turns it back.
  for (TKlinePaintBox* pane : {pntKline, pntIndex, pntCostDistribute, pntNone}) PaintOnWhite(pane->Layers());
}

void TfrmKLine::wheelEvent(QWheelEvent* Event) {
  // Without a date server the event is not accepted and goes on to the parent.
  if (!Dates) return;
  Wheel.Turn(*Dates, Event->angleDelta().y(), Event->modifiers());
  Event->accept();
}

// ---- mouse ----

void TfrmKLine::buildCrossLayers() {
  // Under the value label on the indicator canvas, on top of the cost pane,
  // and between the quarter pane and its value labels.
  const auto crossesOn = [](TKlinePaintBox& Pane, qxcom::ComPtr<Iqx2DrawLayer>(&Cross)[2], int32_t At) {
    // Each pane gets two layers at At and At+1, the horizontal one first. Both start hidden until
    // the mouse shows them.
    for (int k = 0; k < 2; ++k) {
      const qxcom::ComPtr<Iqx2DrawLayerEvent> painter(new TCrossLayerEvent);
      Cross[k] = Pane.Layers().NewLayer(At + k, painter.get());
      Cross[k]->Set_LayerVisible(false);
    }
  };
  crossesOn(*pntIndex, IndexCross, IndexValueLayer()->Get_LayerIndex());
  // The value label stays hidden until trackIndexPanes finds the mouse over a shown pane.
  IndexValueLayer()->Set_LayerVisible(false);
  crossesOn(*pntCostDistribute, CostCross, pntCostDistribute->Layers().GetLayerCount());
  crossesOn(*pntNone, WirCross, 1);
}

void TfrmKLine::connectPaneInput() {
  for (TKlinePaintBox* pane : {pntKline, pntIndex, pntCostDistribute, pntNone}) {
    // Every pane's moves go through mouseMoved, and each move updates the cross lines of all panes
    // on the shared date axis.
    pane->OnMouseMoved = [this, pane](QPoint point) { mouseMoved(*pane, point); };
    pane->OnMouseLeft = [this] { mouseLeft(); };
  }
  // Only the chart takes buttons (drawings, markers), and only the indicator area has the popup
  // menu.
  pntKline->OnMouseButton = [this](QMouseEvent& event) { chartMouseButton(event); };
  pntIndex->OnContextMenu = [this](QPoint point) { PopupIndexMenu(point); };

  pmIndex = new QMenu(this);
  mnAdd = pmIndex->addMenu(QStringLiteral("添加"));
  mnChange = pmIndex->addMenu(QStringLiteral("更改"));
  pmIndex->addSeparator();
  mnHide = pmIndex->addAction(QStringLiteral("隐藏(&H)"), this, [this] {
    // Hides shown pane HideTag by moving it to the end of all panes and showing one fewer.
    // Example: A B C D with 3 shown, hide B, gives A C D B with 2 shown (A C). At least one pane
    // stays shown.
    if (HideTag < 0 || HideTag >= Layout.VisibleIndexCount || Layout.VisibleIndexCount < 2) return;
    --Layout.VisibleIndexCount;
    std::rotate(IndexPanes.begin() + HideTag, IndexPanes.begin() + HideTag + 1, IndexPanes.end());
    // Reset, so the entry does nothing until the next popup sets a pane again.
    HideTag = -1;
    layoutIndexPanes();
  });
  pmIndex->addAction(QStringLiteral("恢复默认"), this, [this] { MakeDefaultIndexPanes(); });
}

Iqx2DrawLayer* TfrmKLine::IndexValueLayer() const { return IndexValueItem->GetAttachedDrawLayer().get(); }

void TfrmKLine::mouseMoved(TKlinePaintBox& Pane, QPoint Point) {
  // Points are turned into window coordinates so that one position drives all panes. Each pane
  // maps the point back to its own coordinates, and a point outside a pane hides that pane's
  // lines.
  const QPoint point = Pane.mapTo(this, Point);
  if (point == LastMouse) return;
  LastMouse = point;
  if (!Dates) return;

  const QPoint chart = pntKline->mapFrom(this, point);
  int32_t cursor = 0, cursorAfter = 0;
  // The date cursor is read before and after the drawer takes the mouse. The cost pane is
  // repainted here only when the cursor stayed put and the mouse is strictly inside the chart's
  // height.
  Dates->Get_Cursor(&cursor);
  Data.LastMousePoint = chart;
  KlineDrawer->SetMousePosition(chart);
  Dates->Get_Cursor(&cursorAfter);
  if (cursor == cursorAfter && chart.y() > 0 && chart.y() < pntKline->height()) CostItem->DoUpdateLayer();

  const QPoint cost = pntCostDistribute->mapFrom(this, point);
  placeCross(CostCross, cost, 0, pntCostDistribute->width(), pntCostDistribute->height());

  trackIndexPanes(pntIndex->mapFrom(this, point));

  const QPoint quarter = pntNone->mapFrom(this, point);
  placeCross(WirCross, quarter, 0, pntNone->width(), pntNone->height());
  // Only X decides the quarter, so it is -1 only when the mouse is left or right of the quarter
  // pane.
  SetSelectedQuarter(QuarterSlotAt(quarter.x(), pntNone->width()));

  // Move events carry no modifiers through OnMouseMoved, so the current keyboard state is read
  // instead.
  trackDrawings(chart, QApplication::keyboardModifiers());
}

// Out of a pane, also into the next one (whose first move shows them
// again): no cross lines, no value labels, no mouse price in the cost pane,
// no quarter. The date cursor stays.
void TfrmKLine::mouseLeft() {
  const QPoint away(-1, -1);
  // Resetting LastMouse lets the next move be handled even at the same point.
  LastMouse = away;
  KlineDrawer->SetCrossPosition(away);
  Data.LastMousePoint = away;
  CostItem->DoUpdateLayer();
  placeCross(CostCross, away, 0, pntCostDistribute->width(), pntCostDistribute->height());
  trackIndexPanes(away);
  placeCross(WirCross, away, 0, pntNone->width(), pntNone->height());
  SetSelectedQuarter(-1);
}

int32_t TfrmKLine::IndexPaneAt(int32_t Y) const {
  const int32_t shown = std::min(Layout.VisibleIndexCount, int32_t(IndexPanes.size()));
  for (int32_t i = 0; i < shown; ++i) {
    const Tqx2Bounds b = IndexPanes[size_t(i)]->PaneLayer().Get_Bounds();
    // Y is in indicator-area coordinates. Only shown panes count, the top row is inside and the
    // bottom row is not.
    if (Y >= b.Top && Y < b.Top + b.Height) return i;
  }
  return -1;
}

void TfrmKLine::trackIndexPanes(QPoint P) {
  TKlineDrawConfig2& config = KlineDrawer->Config();
  const int32_t shown = std::min(Layout.VisibleIndexCount, int32_t(IndexPanes.size()));
  bool found = false;
  for (int32_t i = 0; i < shown && !found; ++i) {
    TIndexItem& pane = *IndexPanes[size_t(i)];
    const Tqx2Bounds b = pane.PaneLayer().Get_Bounds();
    // Rows within TopDateHeight + 2 of a pane's top, or within 2 of its bottom, show no label. The
    // first shown pane that matches wins.
    if (P.y() < b.Top + config.TopDateHeight() + 2 || P.y() > b.Top + b.Height - 2) continue;
    found = true;
    Data.IndexValueText = pane.GetValueTextAt(P.y() - b.Top);
    const QFontMetrics metrics = KlineDrawer->Metrics(config.HotFont().Font);
    const int32_t w = metrics.horizontalAdvance(Data.IndexValueText), h = metrics.height();
    // Right of it the plot; a text wider than the axis column starts at the
    // window's edge rather than lose its first characters there.
    IndexValueLayer()->Set_Bounds(QX2Bounds(std::max(0, config.KlineLeft() - w - 1), P.y() - h / 2, w, h));
    IndexValueItem->DoUpdateLayer();
  }
  IndexValueLayer()->Set_LayerVisible(found);
  // The horizontal line starts at KlineLeft, so it leaves the axis column free.
  placeCross(IndexCross, P, config.KlineLeft(), pntIndex->width(), pntIndex->height());
}

bool TfrmKLine::drawingReady() const {
  // The flag starts true, so without a date server drawing is never ready.
  VARIANT_BOOL empty = VARIANT_TRUE;
  if (Dates) Dates->Get_IsEmpty(&empty);
  return empty == VARIANT_FALSE && KlineDrawer && Drawings;
}

void TfrmKLine::trackDrawings(QPoint Point, Qt::KeyboardModifiers Modifiers) {
  if (!drawingReady()) return;
  // While the manager is busy, moves go to the drawing in progress as snapped values. Otherwise
  // the topmost item under the mouse only changes the cursor.
  if (Drawings->IsBusy()) {
    RPointF value;
    if (SnapPoint(Point, value, Modifiers))
      Drawings->MouseMove(int32_t(ShiftStateOf(Modifiers, QApplication::mouseButtons())), value.X, value.Y);
    return;
  }
  bool over = false;
  for (int32_t i = Drawings->ItemCount() - 1; i >= 0 && !over; --i) over = Drawings->GetItem(i)->HitTest(Point);
  if (over)
    pntKline->setCursor(Qt::PointingHandCursor);
  else
    pntKline->unsetCursor();
}

void TfrmKLine::chartMouseButton(QMouseEvent& Event) {
  const bool release = Event.type() == QEvent::MouseButtonRelease;
  // A left click focuses the chart and clicks the marker even when drawing is not ready.
  if (release && Event.button() == Qt::LeftButton) {  // the click
    pntKline->setFocus();
    KlineDrawer->ClickMarker();
  }
  if (!drawingReady()) return;
  const QPoint point = Event.position().toPoint();
  const int32_t button = buttonOf(Event.button());
  const int32_t shift = int32_t(ShiftStateOf(Event.modifiers(), Event.buttons()));
  RPointF value;
  if (!release) {
    if (SnapPoint(point, value, Event.modifiers())) Drawings->MouseDown(button, shift, value.X, value.Y);
    return;
  }
  qxcom::ComPtr<Iqx2UIItem> finished;
  if (Drawings->IsBusy()) {
    // The item being drawn is kept before MouseUp, so the release that finishes it does not also
    // select or remove it.
    finished = Drawings->GetCurrentPainter()->GetCurrentItem();
    if (SnapPoint(point, value, Event.modifiers())) Drawings->MouseUp(button, shift, value.X, value.Y);
  }
  // A tool that still needs more clicks stays busy, and the release ends here.
  if (Drawings->IsBusy()) return;
  // Only the topmost item under the point reacts: a right click removes it and a left click
  // toggles its selection. A middle click stops the search without changing anything.
  for (int32_t i = Drawings->ItemCount() - 1; i >= 0; --i) {
    const qxcom::ComPtr<Iqx2UIItem> item = Drawings->GetItem(i);
    if (item == finished || !item->HitTest(point)) continue;
    if (Event.button() == Qt::RightButton)
      Drawings->RemoveItem(item.get());
    else if (Event.button() == Qt::LeftButton)
      Drawings->SetItemSelected(item.get(), !Drawings->IsSelected(item.get()));
    break;
  }
}

bool TfrmKLine::SnapPoint(QPoint Point, RPointF& Value, Qt::KeyboardModifiers Modifiers) {
  // When the point maps to no value, false is returned and no drawing event is sent.
  if (!UIHost().PointToValue(Point, Value)) return false;
  if (!(Modifiers & Qt::ControlModifier) || (Modifiers & Qt::ShiftModifier)) return true;
  int32_t index = -1;
  // Value.X is a date. A date with no day on the axis, or a day with no quote record, is returned
  // unsnapped.
  Dates->IndexOfDate(int32_t(Value.X), &index);
  const int32_t record = index >= 0 ? KlineDrawer->GetQuoteIndex(index) : -1;
  if (record < 0) return true;
  const TDayQuoteFields day = ReadDayQuote(Data.Quotes->Get_ItemAt(record));
  const auto shown = [&](float raw) { return KlineDrawer->AdjustedPrice(raw, record); };
  const TKlineDRMode mode = KlineDrawer->GetDRMode();
  // Value.Y is a first-day adjusted price. It is moved to the shown adjustment, snapped to that
  // day's adjusted prices, and moved back to the first-day basis.
  const float q = KlineDrawer->TransferValue(kdmFirstDay, mode, index, float(Value.Y));
  const float snapped = SnapToDayPrice(q, shown(day.High), shown(day.Open), shown(day.Close), shown(day.Low));
  Value.Y = KlineDrawer->TransferValue(mode, kdmFirstDay, index, snapped);
  return true;
}

// ---- keyboard query tool ----

void TfrmKLine::buildIndexQuery() {
  IndexQuery = qxcom::ComPtr<TSimpleTextQueryToolProcessor>(new TSimpleTextQueryToolProcessor);
  IndexQuery->Caption = u"指标窗";
  IndexQuery->SetCommandPrefix(u"ZB");
  // Items are made from the panes present at this call. Data keeps the pane itself, so a result
  // still finds its pane after the panes are reordered.
  for (const auto& pane : IndexPanes) {
    const std::u16string name = pane->GetName().toStdU16String();
    TSimpleTextItem* item = IndexQuery->AddItem(name);
    item->AddMatchText(name);
    item->AddMatchText(GetPYCode(std::u16string_view(name)));
    item->Data = pane.get();
  }
  // Without a query tool the processor is not offered, but the controls are still made, with a
  // null tool.
  if (Services.QueryTool) Services.QueryTool->AddProcessor(IndexQuery.get(), INT_MAX);
  QueryControls = new Tqx2QueryToolControls(this);
  QueryControls->SetStandardQueryTool(Services.QueryTool.get());
  QueryControls->Add(this);
  QueryControls->OnQueryDone = [this](QObject*) { OnQueryToolResult(); };
}

void TfrmKLine::OnQueryToolResult() {
  Iqx2StandardQueryTool* tool = Services.QueryTool.get();
  if (!tool) return;
  VARIANT_BOOL chosen = VARIANT_FALSE;
  int32_t value = 0;
  // A chosen stock comes first. An indicator pane counts only when no date was chosen. A date is
  // handled last.
  if (SUCCEEDED(tool->Get_IsStockSelected(&chosen)) && chosen != VARIANT_FALSE) {
    if (SUCCEEDED(tool->Get_SelectedStockID(&value))) SelectStockID(value);
    return;
  }
  VARIANT_BOOL dated = VARIANT_FALSE;
  tool->Get_IsDateSelected(&dated);
  qxcom::ComPtr<IvknQueryProcessor> processor;
  if (dated == VARIANT_FALSE && SUCCEEDED(tool->Get_SelectedProcessor(processor.put())) &&
      processor.get() == static_cast<IvknQueryProcessor*>(IndexQuery.get())) {
    int32_t results = 0;
    IndexQuery->GetCount(&results);
    // A result index outside the processor's results gives no item, so no pane is found and
    // nothing changes.
    const TSimpleTextItem* item = SUCCEEDED(tool->Get_SelectedIndex(&value)) && value >= 0 && value < results
                                      ? IndexQuery->GetResult(value)
                                      : nullptr;
    const auto found = std::find_if(IndexPanes.begin(), IndexPanes.end(),
                                    [&](const auto& pane) { return item && pane.get() == item->Data; });
    if (found == IndexPanes.end()) return;
    // Brings the chosen pane to the front and keeps the others in order: A B C D, choose C, gives
    // C A B D.
    std::rotate(IndexPanes.begin(), found, found + 1);
    layoutIndexPanes();
    return;
  }
  if (dated != VARIANT_FALSE && Dates && SUCCEEDED(tool->Get_SelectedDate(&value))) Dates->MoveRangeToDate(value);
}

// ---- indicator popup ----

void TfrmKLine::PopupIndexMenu(QPoint Point) {
  // The pane under the click, or -1. Hide needs such a pane and at least two shown.
  HideTag = IndexPaneAt(Point.y());
  const int32_t shown = std::min(Layout.VisibleIndexCount, int32_t(IndexPanes.size()));
  mnHide->setEnabled(HideTag >= 0 && shown > 1);
  mnChange->clear();
  mnAdd->clear();
  const int32_t hit = HideTag;
  // Both submenus list the hidden panes. Change swaps the clicked pane with one of them, so A B |
  // C D with B clicked and C chosen gives A C | B D. Add swaps the chosen pane into the first
  // hidden place and shows one more, so choosing D gives A B D | C.
  for (int32_t i = shown; i < int32_t(IndexPanes.size()); ++i) {
    const QString name = IndexPanes[size_t(i)]->GetName();
    mnChange->addAction(name, this, [this, hit, i] {
      std::swap(IndexPanes[size_t(hit)], IndexPanes[size_t(i)]);
      layoutIndexPanes();
    });
    mnAdd->addAction(name, this, [this, i] {
      std::swap(IndexPanes[size_t(Layout.VisibleIndexCount)], IndexPanes[size_t(i)]);
      ++Layout.VisibleIndexCount;
      layoutIndexPanes();
    });
  }
  const bool hidden = shown < int32_t(IndexPanes.size());
  // With nothing hidden both submenus are disabled. Change also needs a pane under the click.
  mnAdd->menuAction()->setEnabled(hidden);
  mnChange->menuAction()->setEnabled(hidden && hit >= 0);
  pmIndex->popup(pntIndex->mapToGlobal(Point));
}

void TfrmKLine::MakeDefaultIndexPanes() {
  Layout.VisibleIndexCount = std::min(2, int32_t(IndexPanes.size()));
  const auto bringTo = [this](const QString& Name, size_t Position) {
    const auto found =
        std::find_if(IndexPanes.begin(), IndexPanes.end(), [&](const auto& pane) { return pane->GetName() == Name; });
    if (found != IndexPanes.end() && Position < IndexPanes.size()) std::swap(*found, IndexPanes[Position]);
  };
  bringTo(kMoneyFlowPane, 1);
  bringTo(kIndexCandlePane, 0);
  layoutIndexPanes();
}
