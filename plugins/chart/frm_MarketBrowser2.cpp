#include "plugins/chart/frm_MarketBrowser2.h"

#include "platform/ui/frozen_table.h"
#include "plugins/chart/dlg_GridCustomize.h"
#include "plugins/chart/un_MBLayout.h"
#include "qx2base/routines/un_qxPublic.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QProgressBar>
#include <QVBoxLayout>
#include <unordered_map>

using mb::TMBColumn;

namespace {
constexpr int kRowHeight = 24;
constexpr int kMaxColumnWidth = 200;
constexpr qxui::TColor kProgressColor = 0xFF8080;
constexpr auto kProgressEvent = static_cast<QEvent::Type>(QEvent::User + WM_MB_LOAD_PROGRESS);

class TMBProgressEvent final : public QEvent {
 public:
  explicit TMBProgressEvent(int percent) : QEvent(kProgressEvent), Percent(percent) {}
  int Percent;
};

// Rows take stocks of the kinds 0x01 and 0x07.
bool takesRow(int32_t stockID) {
  const uint32_t kind = static_cast<uint32_t>(stockID) & 0xF0FF0000u;
  return kind == 0x00010000u || kind == 0x00070000u;
}
}  // namespace

void TfrmMB2::DoCreate() {
  FrameCaption = u"行情浏览"_qs;
  BuildGrid();
  BuildToolBar();
}

void TfrmMB2::BuildGrid() {
  Model_ = new mb::TMBGridModel(this);
  Proxy_ = new mb::TMBSortProxy(this);
  Proxy_->setSourceModel(Model_);
  Grid_ = new qxui::FrozenTableView(this);
  Grid_->setModel(Proxy_);
  Grid_->setFrozenColumnCount(mb::kMBInfoColumnCount);
  for (QTableView* view : {static_cast<QTableView*>(Grid_), Grid_->frozenView()}) {
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setSortingEnabled(false);
    view->verticalHeader()->setDefaultSectionSize(kRowHeight);
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->horizontalHeader()->setSectionsClickable(true);
    connect(view->horizontalHeader(), &QHeaderView::sectionClicked, this, &TfrmMB2::HeaderClicked);
    view->viewport()->installEventFilter(this);
  }
  Grid_->verticalHeader()->hide();
  ApplyDefaultLayout();
  DefaultLayout_ = mb::SaveGridLayout(*Grid_);
  FrameLayout()->addWidget(Grid_);
}

void TfrmMB2::ApplyDefaultLayout() {
  for (const mb::TMBColumnInfo& info : mb::MBColumns()) {
    const int section = static_cast<int>(info.Column);
    // A caption wider than the form's width widens its column.
    const int width = std::max(info.DefaultWidth, Grid_->horizontalHeader()->sectionSizeHint(section));
    Grid_->setColumnWidth(section, std::min(width, kMaxColumnWidth));
    Grid_->setColumnHidden(section, info.HiddenAtStart);
  }
}

void TfrmMB2::BuildToolBar() {
  if (!CreateFrameToolBar()) return;
  SetToolBarCaption(u"行情浏览"_qs);
  qxui::ToolBar* bar = ToolBar();
  DateBox = bar->addDateEdit(u"浏览日期"_qs, 100);
  DateBox->setReadOnly(true);
  bar->beginGroup();
  LockButton = bar->addCheckButton(
      u"锁定排序"_qs, {}, -1, 0, true, [](bool) {}, qxui::ItemShows::Caption);
  CaptionBox = bar->addCombo(u"指标名称"_qs, 120);
  CaptionBox->addItems({u"只显示中文名称"_qs, u"只显示英文名称"_qs, u"显示中、英文名称"_qs});
  connect(CaptionBox, &QComboBox::activated, this,
          [this](int index) { SetCaptionMode(static_cast<mb::TMBCaptionMode>(index)); });
  bar->beginGroup();
  Progress = bar->addProgress(u"读取进度"_qs, 120, kProgressColor, 100);
  Progress->installEventFilter(this);  // a click cancels the running load
  bar->beginGroup();
  bar->addButton(
      u"表格选项"_qs, {}, -1, [this] { ShowGridOptions(); }, qxui::ItemShows::Caption);
}

void TfrmMB2::SetSource(std::unique_ptr<mb::TMBLoader> loader, std::vector<int32_t> tradeDates,
                        const std::vector<TMBStock>& stocks) {
  CancelLoad();
  Loader = std::move(loader);
  TradeDates = std::move(tradeDates);
  StockTable = stocks;
  ShowList({}, StockTable);
}

void TfrmMB2::SetStocks(const QString& title, const std::vector<int32_t>& stockIDs) {
  std::unordered_map<int32_t, const TMBStock*> known;
  for (const TMBStock& stock : StockTable) known.emplace(stock.StockID, &stock);
  std::vector<TMBStock> list;
  for (int32_t id : stockIDs)
    if (const auto found = known.find(id); found != known.end()) list.push_back(*found->second);
  ShowList(title, list);
  Proxy_->Unlock();
  ReloadData();
}

void TfrmMB2::ShowList(const QString& title, const std::vector<TMBStock>& stocks) {
  CancelLoad();
  ListTitle = title;
  Stocks.clear();
  Items.Clear();
  for (const TMBStock& stock : stocks) {
    if (!takesRow(stock.StockID)) continue;
    Items.Add(stock.StockID, static_cast<int32_t>(Stocks.size()));
    Stocks.push_back(stock);
  }
  std::vector<mb::TMBRow> rows;
  for (const TMBStock& stock : Stocks) rows.push_back({stock.StockID, stock.Code, stock.Name, nullptr});
  Model_->SetRows(std::move(rows));
  DoUpdateSelf();
}

void TfrmMB2::ReloadData() {
  if (!Loader || TradeDates.empty() || Running) return;
  Items.ClearAll();
  Running = true;
  CancelRequested = false;
  SetProgress(0);
  setCursor(Qt::WaitCursor);
  const int32_t browseIndex = static_cast<int32_t>(TradeDates.size()) - 1;
  mb::TMBLoadHooks hooks;
  hooks.Progress = [this](int percent) { QCoreApplication::postEvent(this, new TMBProgressEvent(percent)); };
  hooks.Cancelled = [this] { return CancelRequested; };
  const bool done = Loader->Load(Items, browseIndex, hooks);
  unsetCursor();
  Running = false;
  SetProgress(0);
  if (!done) return;
  std::vector<mb::TMBRow> rows;
  rows.reserve(Stocks.size());
  for (std::size_t i = 0; i < Stocks.size(); ++i)
    rows.push_back({Stocks[i].StockID, Stocks[i].Code, Stocks[i].Name, Items.Items(i)});
  ShowRows(TradeDates.back(), std::move(rows));
}

bool TfrmMB2::event(QEvent* event) {
  if (event->type() == kProgressEvent) {
    if (Running) SetProgress(static_cast<TMBProgressEvent*>(event)->Percent);
    return true;
  }
  return TfrmQXBase::event(event);
}

void TfrmMB2::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    CancelLoad();
  } else if (event->key() == Qt::Key_F5) {
    ReloadData();
  } else {
    TfrmQXBase::keyPressEvent(event);
  }
}

void TfrmMB2::ShowGridOptions() {
  TdlgGridCustomize dialog(this);
  dialog.SetGridView(Grid_);
  dialog.SetDefaultLayout(DefaultLayout_);
  dialog.exec();
}

void TfrmMB2::SetCaptionMode(mb::TMBCaptionMode mode) {
  Model_->SetCaptionMode(mode);
  if (CaptionBox) CaptionBox->setCurrentIndex(static_cast<int>(mode));
}

void TfrmMB2::SetProgress(int percent) {
  if (Progress) Progress->setValue(percent);
}

void TfrmMB2::ShowRows(int32_t browseDate, std::vector<mb::TMBRow> rows) {
  const bool lock = LockButton && LockButton->isChecked() && !Proxy_->SortKeys().empty();
  if (lock) {
    Proxy_->LockOrder();
    std::unordered_map<int32_t, int> order;
    for (const mb::TMBRow& row : Model_->Rows()) order.emplace(row.StockID, row.FixSortOrder);
    for (mb::TMBRow& row : rows) {
      const auto found = order.find(row.StockID);
      row.FixSortOrder = found == order.end() ? int(order.size()) : found->second;
    }
  }
  BrowseDate_ = browseDate;
  Model_->SetRows(std::move(rows));
  if (DateBox) DateBox->setDate(QDate(browseDate / 10000, browseDate / 100 % 100, browseDate % 100));
  if (!lock && Proxy_->rowCount() > 0) Grid_->setCurrentIndex(Proxy_->index(0, mb::kMBInfoColumnCount));
  DoUpdateSelf();
}

QString TfrmMB2::SelectionText() const {
  QStringList lines;
  for (const QModelIndex& index : Grid_->selectionModel()->selectedRows()) {
    const mb::TMBRow& row = Model_->Rows()[static_cast<std::size_t>(Proxy_->mapToSource(index).row())];
    lines << row.Code + u'\t' + row.Name;
  }
  return lines.join(u"\r\n"_qs);
}

void TfrmMB2::HeaderClicked(int section) {
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  Proxy_->ClickColumn(static_cast<TMBColumn>(section), QGuiApplication::keyboardModifiers());
  if (Proxy_->rowCount() > 0) Grid_->setCurrentIndex(Proxy_->index(0, mb::kMBInfoColumnCount));
  QGuiApplication::restoreOverrideCursor();
}

bool TfrmMB2::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Progress) {
    if (event->type() == QEvent::MouseButtonPress) CancelLoad();
  } else if (event->type() == QEvent::MouseButtonRelease) {
    Proxy_->Unlock();  // a click on the grid releases the sort lock
  }
  return TfrmQXBase::eventFilter(watched, event);
}

QString TfrmMB2::Get_Caption() { return ListTitle.isEmpty() ? FrameCaption : FrameCaption + u"——"_qs + ListTitle; }

QString TfrmMB2::Get_Title() {
  if (BrowseDate_ == 0) return Get_Caption();
  return Get_Caption() + u'[' + QString::fromStdU16String(DateToString(BrowseDate_, true)) + u']';
}
