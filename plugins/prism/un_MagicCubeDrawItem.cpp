/*
 * Implements the board record's accessors and the behaviour every view inherits. As the IqxUIHost
 * of its drawing manager, a view maps the host's canvas, client-rect and repaint calls onto the
 * frame's cube panel. Mouse positions pass through the overridable pixel-to-value conversions, and
 * the wheel and keys become date-range moves, cursor steps or Zoom calls. UpdateBoardStocks fills
 * and places the board-stock dialog through the subclass hooks.
 */
#include "plugins/prism/un_MagicCubeDrawItem.h"

#include "platform/ui/canvas.h"
#include "platform/ui/rounding.h"
#include "qxPublic/dlg_BoardStock.h"
#include "plugins/prism/un_qxPaint.h"
#include "qxPublic/un_qx2PluginMain.h"
#include "qxPublic/un_qxPublicTemp.h"

#include <QStandardItem>
#include <QTableView>
#include <QWidget>
#include <climits>
#include <cstring>

// ---- board record ----

TFinanceBoardData::TFinanceBoardData(TMagicCubeViewHost* Frame, qxcom::ComPtr<ISector> Sector, QStandardItem* Node,
                                     QString Name)
    : Frame(Frame), Sector(std::move(Sector)), Node(Node), Name(std::move(Name)) {}

QByteArray TFinanceBoardData::ValuesAt(int Index) const {
  return Index >= 0 && Index < int(Values.size()) ? Values[std::size_t(Index)] : QByteArray();
}

TStkIDArray TFinanceBoardData::StockIDs() const {
  TStkIDArray ids;
  // Without a sector the list is empty. A negative count reserves nothing, and the loop never
  // runs.
  if (!Sector) return ids;
  int32_t count = 0;
  qxcom::check(Sector->Get_StockIDCount(&count));
  ids.reserve(std::size_t(std::max(count, 0)));
  for (int32_t i = 0; i < count; ++i) {
    int32_t id = 0;
    qxcom::check(Sector->Get_StockValue(i, &id));
    ids.push_back(id);
  }
  return ids;
}

// ---- keys ----

TZoomKey ZoomKeyOf(int QtKey) {
  switch (QtKey) {
    // Each pair is one key on a US layout with and without Shift ("-" and "_", "," and "<", "="
    // and "+", "." and ">"), so Shift never flips the direction.
    case Qt::Key_Less:
    case Qt::Key_Underscore:
    case Qt::Key_Minus:
    case Qt::Key_Comma:
      return TZoomKey::Out;
    case Qt::Key_Equal:
    case Qt::Key_Greater:
    case Qt::Key_Plus:
    case Qt::Key_Period:
      return TZoomKey::In;
    default:
      return TZoomKey::None;
  }
}

bool IsExcludedCategory(const QString& Name) {
  static const QString excluded[] = {
      QStringLiteral("基金板块"),   QStringLiteral("概念板块"),   QStringLiteral("指数板块"),
      QStringLiteral("地域板块"),   QStringLiteral("主营板块"),   QStringLiteral("市场板块"),
      QStringLiteral("选股赛板块"), QStringLiteral("指数成份股"), QStringLiteral("区域板块")};
  return std::find(std::begin(excluded), std::end(excluded), Name) != std::end(excluded);
}

// ---- view base ----

TMagicCubeDrawItem::TMagicCubeDrawItem(TMagicCubeViewHost* Frame) : Frame(Frame) {}

TMagicCubeDrawItem::~TMagicCubeDrawItem() {
  // The manager was given this view as its host, so it is closed when the view goes away.
  if (Manager) Manager->Close();
}

HRESULT TMagicCubeDrawItem::QueryInterface(REFIID IID, void** Out) {
  // Only IUnknown and IqxUIHost are answered, both as the IqxUIHost base. No reference is added
  // because counts are not kept.
  if (!Out) return E_POINTER;
  *Out = nullptr;
  if (IID != IID_IUnknown && IID != IID_IqxUIHost) return E_NOINTERFACE;
  *Out = static_cast<IqxUIHost*>(this);
  return S_OK;
}

qxui::Canvas* TMagicCubeDrawItem::GetCanvas() { return Frame->CubeCanvas(); }

TRect TMagicCubeDrawItem::GetClientRect() {
  const QWidget* panel = Frame->CubePanel();
  return panel ? TRect{0, 0, panel->width(), panel->height()} : TRect{0, 0, 0, 0};
}

void TMagicCubeDrawItem::InvalidateRect(const TRect& R) {
  // TRect holds right and bottom edges while QRect takes width and height, so {10, 20, 50, 60}
  // becomes QRect(10, 20, 40, 40).
  if (QWidget* panel = Frame->CubePanel()) panel->update(QRect(R.Left, R.Top, R.Right - R.Left, R.Bottom - R.Top));
}

void TMagicCubeDrawItem::Update() {
  if (QWidget* panel = Frame->CubePanel()) panel->repaint();
}

int32_t TMagicCubeDrawItem::ValueToPixelX(double X) { return int32_t(qxui::Round(X)); }
int32_t TMagicCubeDrawItem::ValueToPixelY(double Y) { return int32_t(qxui::Round(Y)); }

void TMagicCubeDrawItem::ShowBoardStocks(TdlgBoardStock& Dialog, TFinanceBoardData& Board) {
  Dialog.ShowBoard(Board.Name, Board.StockIDs());
}

qxcom::ComPtr<IqxUIManager> TMagicCubeDrawItem::CreateUIManager() {
  const qxcom::ComPtr<TqxUIManagerFactory> factory(new TqxUIManagerFactory);
  return factory->CreateManager(this);
}

void TMagicCubeDrawItem::SetupStockColumns(TdlgBoardStock& Dialog) { Dialog.List()->setColumnHidden(colDAR, true); }

void TMagicCubeDrawItem::UpdateBoardStocks(TdlgBoardStock& Dialog, TFinanceBoardData& Board, bool Activate) {
  // The dialog is emptied (an empty id list) and its columns set before the hooks fill it. It is
  // sorted and attached to the stock panel only once full, and then the first row is focused if
  // there is one.
  Dialog.OnFocusedStockChanged = nullptr;
  Dialog.ShowBoard(Board.Name, {});
  SetupStockColumns(Dialog);
  ShowBoardStocks(Dialog, Board);
  FillStockColumns(Dialog, Board);
  Dialog.Stocks().SortByValue();
  Frame->AttachStockPanel(Dialog);
  if (Dialog.Stocks().rowCount() > 0) Dialog.List()->setCurrentIndex(Dialog.Stocks().index(0, colCode));
  if (!Dialog.isVisible()) {
    if (const QWidget* frame = Frame->FrameWidget()) {
      // Only a hidden dialog is placed, with its frame ending 20 pixels left of and 60 above the
      // page's bottom-right corner. For example, corner (1000, 800) and a 300 by 200 frame give
      // (680, 540).
      const QPoint corner = frame->mapToGlobal(QPoint(frame->width(), frame->height()));
      Dialog.move(corner - QPoint(20 + Dialog.frameGeometry().width(), 60 + Dialog.frameGeometry().height()));
    }
    Dialog.show();
  }
  if (Activate) Dialog.activateWindow();
}

void TMagicCubeDrawItem::Deactivate() {
  if (Manager) Manager->HidePalette();
}

void TMagicCubeDrawItem::DoDateReset() {
  if (PluginMain) PluginMain->Log(std::string(ClassName()) + " 没有实现 DoDateReset");
}

void TMagicCubeDrawItem::SelectionChanged() {
  if (QWidget* panel = Frame->CubePanel()) panel->update();
}

void TMagicCubeDrawItem::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  // The first mouse event makes the manager. Positions go through PixelToValueX/Y, which leave
  // them unchanged in this base.
  if (HasUIManager()) Manager->MouseDown(Button, Shift, PixelToValueX(X), PixelToValueY(Y));
}

void TMagicCubeDrawItem::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (HasUIManager()) Manager->MouseUp(Button, Shift, PixelToValueX(X), PixelToValueY(Y));
}

void TMagicCubeDrawItem::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  if (HasUIManager()) Manager->MouseMove(Shift, PixelToValueX(X), PixelToValueY(Y));
}

void TMagicCubeDrawItem::moveRange(int32_t Offset) {
  if (Iqx2DateServer* server = Frame->DateServer()) qxcom::check(server->MoveRange(Offset));
}

// One notch is 120. A delta of -240 moves the range by +2, and a delta smaller than 120 truncates
// to a move of 0.
void TMagicCubeDrawItem::MouseWheel(int32_t WheelDelta) { moveRange(-(WheelDelta / 120)); }

bool TMagicCubeDrawItem::KeyDown(int QtKey, Qt::KeyboardModifiers Modifiers) {
  Iqx2DateServer* server = Frame->DateServer();
  // Only Shift, Ctrl and Alt count, so keypad and other modifier flags do not change the step.
  const Qt::KeyboardModifiers held = Modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
  switch (QtKey) {
    case Qt::Key_Escape:
      if (Manager) Manager->ClearItems();
      if (QWidget* panel = Frame->CubePanel()) panel->update();
      return true;
    case Qt::Key_PageUp:
      moveRange(-1);
      return true;
    case Qt::Key_PageDown:
      moveRange(1);
      return true;
    case Qt::Key_Left:
    case Qt::Key_Right: {
      if (!server) return true;
      const int32_t direction = QtKey == Qt::Key_Left ? -1 : 1;
      int32_t page = 0;
      qxcom::check(server->Get_PageSize(&page));
      int32_t step = 0;
      // With a page size of 50, Ctrl moves the range by 1, Shift by 5 and Ctrl+Shift by 50. No
      // modifier, Alt, or Shift with a page under 10 gives step 0, and the cursor moves by one
      // instead.
      if (held == Qt::ControlModifier)
        step = 1;
      else if (held == Qt::ShiftModifier)
        step = page / 10;
      else if (held == (Qt::ShiftModifier | Qt::ControlModifier))
        step = page;
      if (step >= 1) {
        moveRange(direction * step);
      } else {
        int32_t cursor = 0;
        qxcom::check(server->Get_Cursor(&cursor));
        qxcom::check(server->Set_Cursor(cursor + direction));
      }
      return true;
    }
    default:
      break;
  }
  const TZoomKey zoom = ZoomKeyOf(QtKey);
  // Any other key is used only when it is a zoom key and the view's Zoom accepts it.
  return zoom != TZoomKey::None && Zoom(zoom == TZoomKey::Out);
}

QString TMagicCubeDrawItem::FormatValue(double Value) const {
  // A negative value is formatted by its size after a "-", and a value above 10000 is formatted in
  // units of 10000. Otherwise 250 shows "250.0", 12.5 shows "12.50" and exactly 10000 shows
  // "10000.0".
  if (Value < 0) return QStringLiteral("-") + QString::fromStdU16String(FormatWithUnits(0, 0, -Value));
  if (Value > 10000) return QString::fromStdU16String(FormatWithUnits(1, 0, Value / 10000));
  return QString::number(Value, 'f', Value > 100 ? 1 : 2);
}

void TMagicCubeDrawItem::PickBoards() {
  BoardList.clear();
  const QStandardItem* pack = Frame->SystemPackNode();
  if (!pack) return;
  for (int i = 0; i < Frame->BoardCount(); ++i) {
    TFinanceBoardData* board = Frame->Boards(i);
    // The board's node at level 1 under the pack (itself at level 1).
    const QStandardItem* category = board->Node;
    while (category && category->parent() && category->parent() != pack) category = category->parent();
    // A board outside the pack climbs to a root and is skipped. A board directly under the pack is
    // judged by its own name.
    if (!category || category->parent() != pack) continue;
    if (!IsExcludedCategory(category->text())) BoardList.push_back(board);
  }
}

void TMagicCubeDrawItem::RebuildBoards() {
  BoardList.clear();
  for (int i = 0; i < Frame->BoardCount(); ++i)
    if (Frame->IsBoardChecked(Frame->Boards(i))) BoardList.push_back(Frame->Boards(i));
  Frame->SetGridRowCount(BoardCount());
  Frame->SortBoards(false);
}

bool TMagicCubeDrawItem::HasUIManager() {
  // A failed creation leaves Manager null, and creation is tried again on the next call.
  if (!Manager) Manager = CreateUIManager();
  return static_cast<bool>(Manager);
}

void TMagicCubeDrawItem::DrawMessage(qxui::Canvas& Canvas, const QRect& Rect, const QString& Text) const {
  const QFont saved = Canvas.font;
  Canvas.font = Frame->NoDateFont();
  QRect area = Rect;
  Canvas.DrawText(Text, area, qxui::DT_CENTER | qxui::DT_VCENTER | qxui::DT_SINGLELINE | qxui::DT_NOPREFIX);
  Canvas.font = saved;
}

float RecordFloat(const uint8_t* Record, int Offset) {
  uint32_t bits = 0;
  // The byte at Offset is the lowest whatever the host's byte order, so bytes 00 00 80 3F give
  // bits 0x3F800000, read as 1.0f. memcpy reinterprets the bits without aliasing the integer as a
  // float.
  for (int i = 3; i >= 0; --i) bits = (bits << 8) | Record[Offset + i];
  float value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

bool RecordFloatAt(const QByteArray& Record, int Offset, float& Value) {
  if (Offset < 0 || Record.size() < Offset + 4) return false;
  Value = RecordFloat(reinterpret_cast<const uint8_t*>(Record.constData()), Offset);
  return true;
}
