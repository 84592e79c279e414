/*
 * Implements the capture area. A capture state combines up to three range filters: a box on the
 * map over BPR and SST values, and rank ranges from the space and time panels. Helpers turn
 * dragged rectangles into those ranges, and a sortable list shows the captured spots. Setting or
 * clearing a range invalidates the affected views, then RefreshCapture checks every spot with data
 * again, marks the captured ones, reloads the list model from the captured list and asks the host
 * to rebuild its draw order. The list's current row sets the host's current spot, and its rows
 * feed the candlestick window, the stock menu, board saving, a text file and the clipboard.
 */
#include "plugins/pulse/un_AliveSpotCapture.h"

#include "platform/ui/dialogs.h"
#include "platform/ui/rounding.h"
#include "qxPublic/dlg_BoardStock.h"
#include "plugins/pulse/un_AliveSpotView.h"
#include "qxPublic/un_StockUI.h"
#include "qxPublic/un_qx2PluginMain.h"

#include <QAbstractTableModel>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QSaveFile>
#include <QSortFilterProxyModel>
#include <QStringEncoder>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString kCaption = QStringLiteral("活点地图");

// Columns of the stock list, in display order.
enum TColumn : int {
  // The values double as column indices into kColumns and both models, so this order must match
  // kColumns.
  ccIndex,
  ccCode,
  ccName,
  ccMAR,
  ccBPR,
  ccSST,
  ccLastMAR,
  ccSortBPR,
  ccSortSST,
  ccStockID
};

struct TColumnSpec {
  const char16_t* Caption;
  int Width;  // 0: the default
  Qt::Alignment Alignment;
};

constexpr Qt::Alignment kRight = Qt::AlignRight | Qt::AlignVCenter;
constexpr Qt::Alignment kLeft = Qt::AlignLeft | Qt::AlignVCenter;
// Entries with width 0 keep the view's default width; the ID column is hidden in the constructor.
const TColumnSpec kColumns[] = {
    {u"序号", 33, Qt::AlignCenter}, {u"代码", 51, kLeft}, {u"名称", 63, kLeft},    {u"MAR", 49, kRight},
    {u"BPR(格)", 53, kRight},       {u"SST", 44, kRight}, {u"MAR[1]", 59, kRight}, {u"BPR[4](格)", 0, kRight},
    {u"SST[4]", 0, kRight},         {u"ID", 0, kLeft}};
constexpr int kColumnCount = int(std::size(kColumns));

}  // namespace

// The captured spots, one row each; the sort role holds the raw values.
class TCapturedStockModel final : public QAbstractTableModel {
 public:
  using QAbstractTableModel::QAbstractTableModel;

  // The pointer list is copied, so later changes to the captured list show only after the next
  // Reset; a null source empties the model.
  void Reset(const TAliveSpots::TList* Source) {
    beginResetModel();
    Rows = Source ? *Source : TAliveSpots::TList{};
    endResetModel();
  }
  // Row is a model row, not a proxy row; callers map through SpotOfRow.
  TAliveSpotEx* Spot(int Row) const { return Rows[std::size_t(Row)]; }

  int rowCount(const QModelIndex& Parent) const override { return Parent.isValid() ? 0 : int(Rows.size()); }
  int columnCount(const QModelIndex& Parent) const override { return Parent.isValid() ? 0 : kColumnCount; }
  QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override {
    if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole || Section < 0 || Section >= kColumnCount) return {};
    return QString::fromUtf16(kColumns[Section].Caption);
  }
  // Alignment and the raw sort value are answered for every column. Display text is formatted: a
  // Mar of 0.1234 shows as 12.34, and BPR values get one decimal. The index column is left blank
  // here for the proxy to fill.
  QVariant data(const QModelIndex& Index, int Role) const override {
    if (!Index.isValid()) return {};
    const TAliveSpotEx& s = *Rows[std::size_t(Index.row())];
    if (Role == Qt::TextAlignmentRole) return int(kColumns[Index.column()].Alignment);
    if (Role == Qt::UserRole) return RawValue(s, Index.column());
    if (Role != Qt::DisplayRole) return {};
    switch (Index.column()) {
      case ccCode:
        return s.Code;
      case ccName:
        return s.Name;
      case ccMAR:
        return QString::number(s.Mar * 100, 'f', 2);
      case ccBPR:
        return QString::number(s.Bpr, 'f', 1);
      case ccSST:
        return QString::number(s.Sst);
      case ccLastMAR:
        return QString::number(s.Mar1 * 100, 'f', 2);
      case ccSortBPR:
        return QString::number(s.Bpr4, 'f', 1);
      case ccSortSST:
        return QString::number(s.Sst4);
      default:
        return {};
    }
  }

 private:
  // Numbers stay numbers for sorting, so 9.5 sorts before 10.0 instead of being compared as text;
  // the index column has no raw value.
  static QVariant RawValue(const TAliveSpotEx& s, int Column) {
    switch (Column) {
      case ccCode:
        return s.Code;
      case ccName:
        return s.Name;
      case ccMAR:
        return s.Mar;
      case ccBPR:
        return s.Bpr;
      case ccSST:
        return s.Sst;
      case ccLastMAR:
        return s.Mar1;
      case ccSortBPR:
        return s.Bpr4;
      case ccSortSST:
        return s.Sst4;
      case ccStockID:
        return s.StockID;
      default:
        return {};
    }
  }

  TAliveSpots::TList Rows;
};

// Sorts by the raw values; the first column counts the rows as shown and
// does not sort.
class TCapturedStockProxy final : public QSortFilterProxyModel {
 public:
  using QSortFilterProxyModel::QSortFilterProxyModel;

  // Numbers come from the proxy row, so after any sort the first column still reads 1, 2, 3 from
  // the top.
  QVariant data(const QModelIndex& Index, int Role) const override {
    if (Index.isValid() && Index.column() == ccIndex && Role == Qt::DisplayRole) return Index.row() + 1;
    return QSortFilterProxyModel::data(Index, Role);
  }
  // A click on the index header is ignored and the current order is kept.
  void sort(int Column, Qt::SortOrder Order) override {
    if (Column != ccIndex) QSortFilterProxyModel::sort(Column, Order);
  }
};

// ---- the capture state ----

bool TAliveSpotCaptureState::Set(int Kind, const std::array<double, 4>& Values) {
  // A capture that was cleared and is dragged again with the same ranges
  // must still be applied: only an active one with equal ranges is kept.
  const bool wasActive = Active(Kind);
  // Each kind owns bit 1 << Kind; a kind outside the three handled ones still sets its bit but
  // returns false.
  Bits |= uint8_t(1u << Kind);
  switch (Kind) {
    case ckMap: {
      const std::array<double, 4> now{BprLow, BprHigh, SstLow, SstHigh};
      if (wasActive && now == Values) return false;
      // The map's values are, in order, BPR low, BPR high, SST low and SST high, as MapCaptureOf
      // builds them.
      BprLow = Values[0], BprHigh = Values[1], SstLow = Values[2], SstHigh = Values[3];
      return true;
    }
    case ckSpace:
    case ckTime: {
      // Rank ranges arrive as doubles and are rounded to whole ranks, using only the first two
      // values: 3.6 and 10.2 store ranks 4 to 10.
      const int32_t low = int32_t(qxui::Round(Values[0])), high = int32_t(qxui::Round(Values[1]));
      int32_t& storedLow = Kind == ckSpace ? SpaceRankLow : TimeRankLow;
      int32_t& storedHigh = Kind == ckSpace ? SpaceRankHigh : TimeRankHigh;
      if (wasActive && storedLow == low && storedHigh == high) return false;
      storedLow = low, storedHigh = high;
      return true;
    }
    default:
      return false;
  }
}

bool TAliveSpotCaptureState::Holds(const TAliveSpotEx& Spot) const {
  // Every active filter must pass, and with none active nothing is held. A map bound whose low is
  // not below its high sets no limit on that axis: BPR 2 to 2 admits every BPR.
  bool c = Any();
  if (c && Active(ckMap)) {
    if (BprLow < BprHigh) c = BprLow <= Spot.Bpr && Spot.Bpr <= BprHigh;
    if (c && SstLow < SstHigh) c = SstLow <= Spot.Sst && Spot.Sst <= SstHigh;
  }
  // Ranks come from the last Resort, which is why RefreshCapture asks for a sorted list before
  // calling this.
  if (c && Active(ckSpace)) c = SpaceRankLow <= Spot.RankSpace && Spot.RankSpace <= SpaceRankHigh;
  if (c && Active(ckTime)) c = TimeRankLow <= Spot.RankTime && Spot.RankTime <= TimeRankHigh;
  return c;
}

std::optional<std::array<double, 4>> MapCaptureOf(const TRect& R, Iqx2ValuePosMapper& Bpr, Iqx2ValuePosMapper& Sst) {
  // An empty or inverted rectangle yields nothing. Otherwise the bottom edge gives the low BPR
  // value, the top edge the high one, and the left and right edges the SST bounds.
  if (R.Right <= R.Left || R.Bottom <= R.Top) return std::nullopt;
  return std::array<double, 4>{MapperValue(Bpr, R.Bottom), MapperValue(Bpr, R.Top), MapperValue(Sst, R.Left),
                               MapperValue(Sst, R.Right)};
}

std::optional<std::array<int32_t, 2>> SpaceCaptureOf(const TRect& R, Iqx2ValuePosMapper& Rank, int32_t N) {
  // The top edge gives the higher rank a, clamped to N−1, and the bottom edge gives b, clamped to
  // 0. With N 100, 120.4 and 30.6 give ranks 31 to 99. A result needs b < a, so a one-rank or
  // flipped drag gives nothing, and so does N 0.
  const int64_t a = std::min<int64_t>(qxui::Round(MapperValue(Rank, R.Top)), N - 1);
  const int64_t b = std::max<int64_t>(qxui::Round(MapperValue(Rank, R.Bottom)), 0);
  if (b < a && a < N) return std::array<int32_t, 2>{int32_t(b), int32_t(a)};
  return std::nullopt;
}

std::optional<std::array<int32_t, 2>> TimeCaptureOf(const TRect& R, const TRect& Plot, int32_t N) {
  // A zero-width plot yields nothing and avoids a division by zero.
  const int32_t w = Plot.Right - Plot.Left;
  if (w <= 0) return std::nullopt;
  // Pixels map linearly, with Plot.Left at rank 0 and Plot.Right at rank N: a plot 0–200 wide with
  // N 50 and a drag from 40 to 120 gives ranks 10 to 30.
  const int64_t a = std::max<int64_t>(qxui::Round(double(R.Left - Plot.Left) / w * N), 0);
  const int64_t d = std::min<int64_t>(qxui::Round(double(R.Right - Plot.Left) / w * N), N - 1);
  if (a < d && d < N) return std::array<int32_t, 2>{int32_t(a), int32_t(d)};
  return std::nullopt;
}

// ---- the stock list ----

void TCapturedStockList::keyPressEvent(QKeyEvent* Event) {
  // Enter opens the candlestick window and Ctrl+W whitens the views; without a handler, the key
  // goes to the tree view's own handling.
  if ((Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter) && OnEnter) {
    OnEnter();
    return;
  }
  if (Event->key() == Qt::Key_W && (Event->modifiers() & Qt::ControlModifier) && OnCtrlW) {
    OnCtrlW();
    return;
  }
  QTreeView::keyPressEvent(Event);
}

void TCapturedStockList::mouseDoubleClickEvent(QMouseEvent* Event) {
  QTreeView::mouseDoubleClickEvent(Event);
  // The base handler runs first; a double click on empty space below the rows opens nothing.
  if (indexAt(Event->position().toPoint()).isValid() && OnEnter) OnEnter();
}

void TCapturedStockList::contextMenuEvent(QContextMenuEvent* Event) {
  // The event is accepted even without a handler, so it does not reach the parent.
  if (OnContextMenu) OnContextMenu(Event->globalPos());
  Event->accept();
}

// ---- the capture area ----

TAliveSpotCaptureArea::TAliveSpotCaptureArea(TAliveSpotViewHost& Host, QWidget* Parent) : QWidget(Parent), Host(Host) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  RzLabel1 = new QLabel(QStringLiteral(" 股票捕获区："), this);
  RzLabel1->setToolTip(QStringLiteral("显示您已经选择的股票"));
  layout->addWidget(RzLabel1);
  lstCapturedStocks = new TCapturedStockList(this);
  Model = new TCapturedStockModel(this);
  Proxy = new TCapturedStockProxy(this);
  Proxy->setSourceModel(Model);
  // Sorting uses the raw values of Qt::UserRole, not the formatted text.
  Proxy->setSortRole(Qt::UserRole);
  lstCapturedStocks->setModel(Proxy);
  lstCapturedStocks->setRootIsDecorated(false);
  lstCapturedStocks->setUniformRowHeights(true);
  lstCapturedStocks->setAllColumnsShowFocus(true);
  lstCapturedStocks->setSelectionMode(QAbstractItemView::ExtendedSelection);
  lstCapturedStocks->setSelectionBehavior(QAbstractItemView::SelectRows);
  lstCapturedStocks->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lstCapturedStocks->header()->setSectionsMovable(false);
  for (int column = 0; column < kColumnCount; ++column)
    if (kColumns[column].Width > 0) lstCapturedStocks->setColumnWidth(column, kColumns[column].Width);
  lstCapturedStocks->setColumnHidden(ccStockID, true);
  lstCapturedStocks->setSortingEnabled(true);
  // The list starts in descending MAR order.
  lstCapturedStocks->sortByColumn(ccMAR, Qt::DescendingOrder);
  layout->addWidget(lstCapturedStocks, 1);

  // Moving the current row makes its spot the host's current spot.
  connect(lstCapturedStocks->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& Current) {
            if (Current.isValid()) this->Host.SetCurrentSpot(SpotOfRow(Current.row()));
          });
  // After each re-sort, the list scrolls back to its first row.
  connect(Proxy, &QAbstractItemModel::layoutChanged, this, [this] {
    if (Proxy->rowCount() > 0) lstCapturedStocks->scrollTo(Proxy->index(0, 0));
  });
  lstCapturedStocks->OnEnter = [this] { OpenInKlineWindow(); };
  lstCapturedStocks->OnCtrlW = [this] { this->Host.WhitenViews(); };
  lstCapturedStocks->OnContextMenu = [this](QPoint GlobalPos) { ShowStockMenu(GlobalPos); };
}

TAliveSpotCaptureArea::~TAliveSpotCaptureArea() = default;

TAliveSpotEx* TAliveSpotCaptureArea::SpotOfRow(int Row) const {
  // Rows here are proxy rows; mapToSource turns them into model rows, so after a sort proxy row 0
  // may be model row 5.
  return Model->Spot(Proxy->mapToSource(Proxy->index(Row, 0)).row());
}

void TAliveSpotCaptureArea::SetCaptureRange(int Kind, const std::array<double, 4>& Values) {
  // An active range that is unchanged does nothing. Otherwise the map always repaints, plus the
  // panel whose range changed.
  if (!State_.Set(Kind, Values)) return;
  Host.InvalidateViews(ivMap | (Kind == ckSpace ? ivSpace : 0) | (Kind == ckTime ? ivTime : 0));
  RefreshCapture();
}

void TAliveSpotCaptureArea::ClearCapture(uint8_t Bits) {
  // Clearing always refreshes, even when none of the given bits was active.
  State_.Clear(Bits);
  Host.InvalidateViews(ivMap | (Bits & (1u << ckSpace) ? ivSpace : 0) | (Bits & (1u << ckTime) ? ivTime : 0));
  RefreshCapture();
}

void TAliveSpotCaptureArea::RefreshCapture() {
  TAliveSpots& spots = Host.Spots();
  spots.SortedList(skBpr4);  // the ranks follow the data list
  // Each spot with data is captured exactly when the state holds it, and SetCaptured keeps the
  // captured list in step.
  for (TAliveSpotEx* spot : spots.Data()) spots.SetCaptured(*spot, State_.Holds(*spot));
  const bool any = State_.Any();
  // With no active filter the list empties and the host hides the area.
  Model->Reset(any ? &spots.CapturedSpots() : nullptr);
  Host.ShowCaptureArea(any);
  const int rows = Proxy->rowCount();
  if (rows > 0) {
    const QModelIndex first = Proxy->index(0, 0);
    // Making the first row current and selected fires currentChanged, which makes its spot the
    // host's current spot.
    lstCapturedStocks->selectionModel()->setCurrentIndex(
        first, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    lstCapturedStocks->scrollTo(first);
  }
  RzLabel1->setText(QStringLiteral("股票捕获区：(%1)").arg(rows));
  // The draw order is rebuilt last, after the captured flags and the current spot are settled.
  Host.RebuildDrawOrder();
}

void TAliveSpotCaptureArea::FocusSpot(const TAliveSpotEx* Spot) {
  // Captured pointers are unique, so at most one row matches. NoUpdate moves the current row
  // without changing the selection.
  for (int row = 0; row < Proxy->rowCount(); ++row) {
    if (SpotOfRow(row) != Spot) continue;
    const QModelIndex index = Proxy->index(row, 0);
    lstCapturedStocks->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    lstCapturedStocks->scrollTo(index);
  }
}

std::vector<TAliveSpotEx*> TAliveSpotCaptureArea::ChosenSpots() const {
  QModelIndexList selected = lstCapturedStocks->selectionModel()->selectedRows();
  std::vector<TAliveSpotEx*> chosen;
  // Two or more selected rows give those rows in shown order. A single selected row, or none,
  // gives every row, so one highlighted row does not limit saving or copying.
  if (selected.size() > 1) {
    std::sort(selected.begin(), selected.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    for (const QModelIndex& index : selected) chosen.push_back(SpotOfRow(index.row()));
  } else {
    for (int row = 0; row < Proxy->rowCount(); ++row) chosen.push_back(SpotOfRow(row));
  }
  return chosen;
}

QString TAliveSpotCaptureArea::ChosenText() const {
  QStringList lines;
  // One line per spot, with code and name separated by a tab, joined by CR LF with no final break;
  // the text is empty when the list is.
  for (const TAliveSpotEx* spot : ChosenSpots()) lines << spot->Code + u'\t' + spot->Name;
  return lines.join(QStringLiteral("\r\n"));
}

void TAliveSpotCaptureArea::OpenInKlineWindow() {
  const QModelIndex focused = lstCapturedStocks->currentIndex();
  if (!focused.isValid() || !PluginMain) return;
  const auto factory = PluginMain->QueryService<Iqx2KlineFrameFactory>(IID_Iqx2KlineFrameFactory);
  if (!factory) return;
  // Every listed row goes to the factory in shown order, then the window opens on the focused
  // row's stock at the viewed date.
  for (int row = 0; row < Proxy->rowCount(); ++row) factory->AddStock(SpotOfRow(row)->StockID);
  qxcom::ComPtr<IqxFrame> frame;
  factory->CreateFrame(Host.ViewedDate(), SpotOfRow(focused.row())->StockID, frame.put());
}

void TAliveSpotCaptureArea::ShowStockMenu(QPoint GlobalPos) {
  TStkIDArray ids;
  for (const TAliveSpotEx* spot : ChosenSpots()) ids.push_back(spot->StockID);
  TStockPopupUI popup(ids);
  // The menu covers the chosen spots; the focused stock is marked current only when it is among
  // them.
  if (const QModelIndex focused = lstCapturedStocks->currentIndex(); focused.isValid()) {
    const int32_t id = SpotOfRow(focused.row())->StockID;
    if (std::find(ids.begin(), ids.end(), id) != ids.end()) popup.CurrentStock = id;
  }
  QMenu menu(this);
  popup.AddMenuItems(&menu, nullptr, 15);
  menu.exec(GlobalPos);
}

void TAliveSpotCaptureArea::Inform(const QString& Text) {
  qxui::messageBox(this, Text, kCaption, qxui::MB_OK | qxui::MB_ICONINFORMATION);
}

void TAliveSpotCaptureArea::SaveAsBoard() {
  // The board service is looked up once and kept; without it the command does nothing and shows no
  // message.
  if (!NewBoard && PluginMain) NewBoard = PluginMain->QueryService<Iqx2CreateNewBoard>(IID_Iqx2CreateNewBoard);
  if (!NewBoard) return;
  const std::vector<TAliveSpotEx*> chosen = ChosenSpots();
  if (chosen.empty()) {
    Inform(QStringLiteral(" 捕获区没有股票可以保存。"));
    return;
  }
  TStkIDArray ids;
  for (const TAliveSpotEx* spot : chosen) ids.push_back(spot->StockID);
  AddStocksToBoard(*NewBoard, ids);
  NewBoard->Show();
}

void TAliveSpotCaptureArea::SaveTextFile() {
  const QString text = ChosenText();
  if (text.isEmpty()) {
    Inform(QStringLiteral("请先选择需要保存的股票"));
    return;
  }
  QFileDialog dialog(this);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilters(qxui::toQtFilters(QStringLiteral("文本文件(*.txt)|*.txt")));
  dialog.setDefaultSuffix(QStringLiteral("txt"));
  // Cancelling, or confirming with no file, ends without a message.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const QString fileName = dialog.selectedFiles().first();
  // The stock names in the system's code page, no byte-order mark, no final
  // line break; the old file stays whole until the new one is complete.
  QStringEncoder gbk("GB18030");
  const QByteArray bytes = gbk.encode(text);
  QSaveFile file(fileName);
  // A failed open, a short write or a failed commit each report the file name and the error; an
  // uncommitted QSaveFile leaves the old file as it was.
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
    qxui::messageBox(this, QStringLiteral("保存文件失败：") + fileName + QStringLiteral("\r\n") + file.errorString(),
                     kCaption, qxui::MB_OK | qxui::MB_ICONERROR);
    return;
  }
  const QString question =
      QStringLiteral("保存文件成功：") + fileName + QStringLiteral("\r\n\r\n您需要打开刚保存的文件吗？");
  if (qxui::messageBox(this, question, kCaption, qxui::MB_YESNO | qxui::MB_ICONQUESTION) == qxui::IDYES)
    QDesktopServices::openUrl(QUrl::fromLocalFile(fileName));
}

void TAliveSpotCaptureArea::CopyToClipboard() {
  const QString text = ChosenText();
  // The same chosen text as the file save; an empty list gives a hint instead of touching the
  // clipboard.
  if (text.isEmpty()) {
    Inform(QStringLiteral("请先选择需要保存的股票"));
    return;
  }
  QGuiApplication::clipboard()->setText(text);
  Inform(QStringLiteral("成功！选择的板块已经复制到剪贴板。"));
}
