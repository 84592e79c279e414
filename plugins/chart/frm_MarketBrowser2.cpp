/*
 * Shows a grid of stocks with their quote values for one browse date and reloads them whenever the
 * date or the stock list changes. A date server picks the date; TMBDateClient passes its range
 * moves back to the window, and the toolbar, the date box and the query tool all act by moving
 * that server. ReloadData packs the stocks, dates and quote objects into a TLoad, LoadQuoteData
 * fills it on a worker task, and LoadDone turns it into model rows on the main thread if it is
 * still the current task. Stocks, Items and the model's rows share one index per stock, which
 * ShowList and ReloadData set up and LoadDone depends on. The sort proxy, row filter, column
 * layout and caption mode sit on top of the model and are saved to the user settings when the
 * window closes.
 */
#include "plugins/chart/frm_MarketBrowser2.h"

#include "platform/ui/dialogs.h"
#include "platform/ui/frozen_table.h"
#include "platform/ui/messages.h"
#include "plugins/chart/dlg_GridCustomize.h"
#include "plugins/chart/un_MBLayout.h"
#include "qx2base/frames/un_QueryToolControlHelper.h"
#include "qx2base/interfaces/IndicatorPackRecords.h"
#include "qx2base/objects/un_DispatchedObject.h"
#include "qx2base/routines/un_MatchInitial.h"
#include "qx2base/routines/un_qxPublic.h"
#include "qxPublic/un_CommonQueryToolProcessor.h"
#include "qxPublic/un_StockUI.h"
#include "qxPublic/un_StoreDates.h"
#include "qxPublic/un_qx2PluginMain.h"
#include "qxPublic/un_qxPublicTemp.h"

#include <QAction>
#include <QBuffer>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QStringEncoder>
#include <QUrl>
#include <QVBoxLayout>
#include <chrono>
#include <climits>
#include <cstdio>
#include <stdexcept>
#include <unordered_map>

using mb::TMBColumn;

namespace {
// Every row has this height in pixels, because both views' vertical headers use it with the Fixed
// resize mode.
constexpr int kRowHeight = 24;
// Column widths are capped at this value both in the default layout and after a stored layout is
// restored.
constexpr int kMaxColumnWidth = 200;
constexpr qxui::TColor kProgressColor = 0xFF8080;
constexpr int kLoadWaitMs = 10000;  // how long a replaced or closing load is waited for
// OpenKline passes this as the date when BrowseDate gives 0.
constexpr int32_t kLatestDate = 99999999;
// The settings section holds the grid layout, including the filter, under kLayoutKey and the
// caption mode as an integer under kCaptionModeKey.
const QString kSettingsSection = QStringLiteral("MarketBrowser");
const QString kLayoutKey = QStringLiteral("Viewer");
const QString kCaptionModeKey = QStringLiteral("ColumnName");

// The quote module's objects of the loads, as the host hands them out (on
// the main thread only); the first load gives them their caches.
mb::TMBQuoteObjects LookUpQuoteObjects() {
  // Each call looks the services up again; ReloadData calls this only while QuoteObjectsWired is
  // false.
  return {PluginService<IQuoteEnum2>(IID_IQuoteEnum2), PluginService<Iqx2CacheFactory>(IID_Iqx2CacheFactory),
          PluginService<Iqx2IndexCache>(IID_Iqx2IndexCache), PluginService<Iqx2IndexCache>(IID_Iqx2IndexCache),
          PluginService<Iqx2IndexFactory2>(IID_Iqx2IndexFactory2)};
}

// Rows take stocks of the kinds 0x01 and 0x07.
bool takesRow(int32_t stockID) {
  // The mask keeps bits 31–28 and 23–16 of the ID. So 0x00070123 gives 0x00070000 and is taken,
  // while 0x10010000 keeps its top nibble and is dropped.
  const uint32_t kind = static_cast<uint32_t>(stockID) & 0xF0FF0000u;
  return kind == 0x00010000u || kind == 0x00070000u;
}

// Wraps the BSTR with qxcom::WideString::attach and converts its UTF-16 text. The callers pass
// strings fresh from COM getters and do not free them themselves.
QString text(BSTR value) { return QString::fromStdU16String(qxcom::WideString::attach(value).toUtf16()); }

// Packs a date as a yyyymmdd integer, year*10000 + month*100 + day; ShowBrowseDate and Get_Title
// split it back with /10000, /100%100 and %100.
int32_t dateOf(const QDate& date) { return date.year() * 10000 + date.month() * 100 + date.day(); }

// The window as the date server's client: a moved range reloads it.
class TMBDateClient final : public TDispatchedObject<TMBDateClient, Iqx2DateClient> {
 public:
  // Only Iqx2DateClient is exposed.
  static constexpr qxcom::InterfaceEntry<TMBDateClient> interfaceTable[] = {
      qxcom::interfaceEntry<TMBDateClient, Iqx2DateClient>(IID_Iqx2DateClient)};

  // Detach clears the pointer in DoDestroy, so notifications that arrive after the window is gone
  // do nothing.
  explicit TMBDateClient(TfrmMB2* window) : Window(window) {}
  void Detach() { Window = nullptr; }

  // Hands out a new reference (ComPtr copy then detach), or null when detached or without a
  // server; the call always reports S_OK.
  HRESULT Get_DateServer(Iqx2DateServer** Result) override {
    *Result = Window && Window->DateServer() ? qxcom::ComPtr<Iqx2DateServer>(Window->DateServer()).detach() : nullptr;
    return S_OK;
  }
  // Of the server's notifications, only DoRangeMoved acts; the others are accepted and ignored.
  HRESULT Set_DateServer(Iqx2DateServer*) override { return S_OK; }
  HRESULT DoRangeCountChanged() override { return S_OK; }
  HRESULT DoRangeMoved() override {
    return safeCall([&] {
      // A moved range means a new range end, that is a new browse date, so the data is loaded
      // again.
      if (Window) Window->ReloadData();
    });
  }
  HRESULT DoDatesReset() override { return S_OK; }
  HRESULT DoCurrentDateChanged() override { return S_OK; }

 private:
  // Not owned; the window outlives this pointer only until Detach.
  TfrmMB2* Window;
};
}  // namespace

// ---- creation and settings ----

void TfrmMB2::DoCreate() {
  // The order matters: ReadSettings restores a layout onto Grid_, RegisterColumnQuery attaches
  // Grid_ to the query controls, and OpenStockTable fills the model through ShowList.
  FrameCaption = u"行情浏览"_qs;
  BuildGrid();
  ReadSettings();
  RegisterColumnQuery();
  OpenStockTable();
}

void TfrmMB2::RegisterColumnQuery() {
  // The processor's items are filled later, in DoInitialize.
  ColumnQuery_ = qxcom::ComPtr<TSimpleTextQueryToolProcessor>(new TSimpleTextQueryToolProcessor);
  ColumnQuery_->Caption = u"数据列";
  QueryTool = PluginService<Iqx2StandardQueryTool>(IID_Iqx2StandardQueryTool);
  // Without the standard query tool the processor is never registered; DoDestroy removes it under
  // the same condition.
  if (QueryTool) QueryTool->AddProcessor(ColumnQuery_.get(), INT_MAX);
  QueryControls = new Tqx2QueryToolControls(this);
  QueryControls->SetStandardQueryTool(QueryTool.get());
  QueryControls->Add(Grid_);
  // When a query finishes, QueryToolChosen reads back what was picked.
  QueryControls->OnQueryDone = [this](QObject*) { QueryToolChosen(); };
}

void TfrmMB2::BuildGrid() {
  // The data model feeds the sort/filter proxy, and the frozen table shows the proxy, so all grid
  // row numbers are proxy rows.
  Model_ = new mb::TMBGridModel(this);
  Proxy_ = new mb::TMBSortProxy(this);
  Proxy_->setSourceModel(Model_);
  Grid_ = new qxui::FrozenTableView(this);
  Grid_->setModel(Proxy_);
  Grid_->setFrozenColumnCount(mb::kMBInfoColumnCount);
  // The main view and the frozen view get the same settings and connections, so clicks,
  // double-clicks, menus and keys work the same in both parts.
  for (QTableView* view : {static_cast<QTableView*>(Grid_), Grid_->frozenView()}) {
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // View sorting is off; header clicks go to HeaderClicked, which sorts through Proxy_.
    view->setSortingEnabled(false);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    view->verticalHeader()->setDefaultSectionSize(kRowHeight);
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->horizontalHeader()->setSectionsClickable(true);
    connect(view->horizontalHeader(), &QHeaderView::sectionClicked, this, &TfrmMB2::HeaderClicked);
    // OpenKline treats the clicked row as a row of Proxy_.
    connect(view, &QTableView::doubleClicked, this, [this](const QModelIndex& index) { OpenKline(index.row()); });
    connect(view, &QWidget::customContextMenuRequested, this,
            [this, view](const QPoint& pos) { ShowPopupMenu(view->viewport()->mapToGlobal(pos)); });
    // The viewport gets the mouse releases that unlock the sort, and the view gets the key presses
    // that eventFilter forwards.
    view->viewport()->installEventFilter(this);
    view->installEventFilter(this);
  }
  Grid_->verticalHeader()->hide();
  // The default layout is captured right after it is applied. It serves as the fallback for an
  // unreadable stored layout and as the reset target in the grid options dialog.
  ApplyDefaultLayout();
  DefaultLayout_ = mb::SaveGridLayout(*Grid_);
  FrameLayout()->addWidget(Grid_);
}

void TfrmMB2::ApplyDefaultLayout() {
  for (const mb::TMBColumnInfo& info : mb::MBColumns()) {
    const int section = static_cast<int>(info.Column);
    // A caption wider than the form's width widens its column.
    const int width = std::max(info.DefaultWidth, Grid_->horizontalHeader()->sectionSizeHint(section));
    // For example, a default width of 60 with a caption hint of 90 gives 90, and a hint of 250 is
    // capped to 200.
    Grid_->setColumnWidth(section, std::min(width, kMaxColumnWidth));
    Grid_->setColumnHidden(section, info.HiddenAtStart);
  }
}

void TfrmMB2::ReadSettings() {
  if (const auto factory = PluginService<Iqx2UserInfoFactory>(IID_Iqx2UserInfoFactory))
    Settings = factory->GetUserInfo(kSettingsSection);
  // Without settings the grid keeps the default layout, and nothing is saved in DoDestroy either.
  if (!Settings) {
    if (PluginMain) PluginMain->Log("IqxUserInfo 组件无法创建");
    return;
  }
  QByteArray layout;
  QBuffer buffer(&layout);
  // The buffer is opened for writing so that ReadStream can fill layout with the stored bytes; no
  // bytes means nothing was stored.
  buffer.open(QIODevice::WriteOnly);
  Settings->ReadStream(kLayoutKey, &buffer);
  if (layout.isEmpty()) return;
  // A stored filter comes back switched off.
  if (!mb::RestoreGridLayout(*Grid_, layout, &Filter)) mb::RestoreGridLayout(*Grid_, DefaultLayout_);
  // A stored layout may hold wider columns than the cap, so every column is clamped again.
  for (int section = 0; section < mb::kMBColumnCount; ++section)
    if (Grid_->columnWidth(section) > kMaxColumnWidth) Grid_->setColumnWidth(section, kMaxColumnWidth);
}

void TfrmMB2::OpenStockTable() {
  const auto tools = PluginService<Iqx2tools>(IID_Iqx2tools);
  // Without the tools service the window cannot list stocks or dates; the exception stops DoCreate
  // after the message is shown.
  if (!tools) {
    const QString message = u"内部错误：找不到Utils组件"_qs;
    if (PluginMain) PluginMain->ShowMessage(message.toStdU16String());
    throw std::runtime_error(message.toStdString());
  }
  // The trade dates and the stock table are refreshed before the IDs and the date server are
  // created from them.
  qxcom::check(tools->RefreshTradeDates(VARIANT_FALSE));
  qxcom::check(tools->RefreshStockTable(VARIANT_FALSE));
  qxcom::ComPtr<IStkIDs> table;
  qxcom::check(tools->CreateStkIDs(table.put()));
  int32_t count = 0;
  qxcom::check(table->Get_Count(&count));
  // StockTable keeps every stock the table lists; the row kinds are filtered only later, in
  // ShowList.
  StockTable.reserve(static_cast<std::size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    TMBStock stock{};
    BSTR code = nullptr, name = nullptr;
    qxcom::check(table->Get_StockID(i, &stock.StockID));
    qxcom::check(table->Get_StockCode(i, &code));
    stock.Code = text(code);
    qxcom::check(table->Get_StockName(i, &name));
    stock.Name = text(name);
    StockTable.push_back(std::move(stock));
  }
  // At this point DateServer_ does not exist yet, so this first list starts no load.
  ShowList({}, StockTable);
  qxcom::check(tools->CreateDateServer(DateServer_.put()));
  // With a page size of 1, the range end is the single browse date, and MoveRange(INT_MAX) places
  // it on the last date.
  qxcom::check(DateServer_->Set_PageSize(1));
  qxcom::check(DateServer_->MoveRange(INT_MAX));
  DateClient = qxcom::ComPtr<Iqx2DateClient>(new TMBDateClient(this));
  // From here on every range move reaches ReloadData through the client.
  qxcom::check(DateServer_->AddDateClient(DateClient.get()));
}

bool TfrmMB2::DoInitialize(Iqxshell*) {
  BuildToolBar();
  // The stored value is clamped to 0..2, the three entries of the caption combo.
  SetCaptionMode(Settings ? static_cast<mb::TMBCaptionMode>(std::clamp(Settings->ReadInteger(kCaptionModeKey), 0, 2))
                          : mb::TMBCaptionMode::Chinese);
  VARIANT_BOOL empty = VARIANT_TRUE;
  if (DateServer_) DateServer_->Get_IsEmpty(&empty);
  if (!empty) {
    // A move to the given date loads that date.
    const int32_t latest = BrowseDate();
    if (GivenDate > 0) qxcom::check(DateServer_->MoveRangeToDate(GivenDate));
    // If the move changed the date, the date client has already reloaded; this call covers the
    // case where no move happened, so one load runs either way.
    if (BrowseDate() == latest) ReloadData();
  }
  // The message appears when there are no trade dates or no stocks at all.
  if ((empty || StockTable.empty()) && PluginMain)
    PluginMain->ShowMessage(u"您还没有接收行情数据，请先接收数据，接收完成后再打开行情浏览", 15);
  ColumnQuery_->ClearItems();
  for (const mb::TMBQueryItem& entry : mb::MBQueryItems()) {
    TSimpleTextItem* item = ColumnQuery_->AddItem(entry.Text);
    // Data holds the column number, which QueryToolChosen casts back to TMBColumn. Each item
    // matches its name, its pinyin code and, if present, its key.
    item->Data = reinterpret_cast<void*>(static_cast<intptr_t>(entry.Column));
    item->AddMatchText(entry.Name);
    item->AddMatchText(GetPYCode(std::u16string_view(entry.Name)));
    if (entry.Key) item->AddMatchText(entry.Key);
  }
  return true;
}

bool TfrmMB2::QueryClose(Iqxshell*) {
  // The close waits for a running load, so no worker still uses the window's load when it goes;
  // closing is always allowed.
  CancelAndWaitForLoad();
  return true;
}

void TfrmMB2::DoDestroy() {
  // The load is cancelled without waiting here; QueryClose has normally waited already.
  CancelLoad();
  if (Settings) {
    // The filter is saved together with the layout; ReadSettings brings it back switched off.
    const QByteArray layout = mb::SaveGridLayout(*Grid_, &Filter);
    Settings->WriteBuffer(kLayoutKey, layout.constData(), static_cast<int32_t>(layout.size()));
    Settings->WriteInteger(kCaptionModeKey, static_cast<int32_t>(Model_->CaptionMode()));
    Settings.reset();
  }
  if (QueryTool) QueryTool->RemoveProcessor(ColumnQuery_.get());
  // The client is removed from the server first and then detached, so a notification already in
  // flight finds no window.
  if (DateServer_ && DateClient) DateServer_->RemoveDateClient(DateClient.get());
  if (DateClient) static_cast<TMBDateClient*>(DateClient.get())->Detach();
  TfrmQXBase::DoDestroy();
}

// ---- toolbar ----

void TfrmMB2::BuildToolBar() {
  // Without a toolbar, DateBox, LockButton, CaptionBox and Progress stay null; each method that
  // uses them checks for that first.
  if (!CreateFrameToolBar()) return;
  SetToolBarCaption(u"行情浏览"_qs);
  qxui::ToolBar* bar = ToolBar();
  // Moving the range by one date reloads through the date client; no reload is called here.
  const auto moveRange = [this](int32_t offset) {
    if (DateServer_) DateServer_->MoveRange(offset);
  };
  bar->addButton(u"前一天"_qs, {}, 10, [moveRange] { moveRange(-1); });
  DateBox = bar->addDateEdit(u"浏览日期"_qs, 100);
  DateBox->setCalendarPopup(true);
  connect(DateBox, &QDateEdit::dateChanged, this, &TfrmMB2::DateBoxChanged);
  bar->addButton(u"后一天"_qs, {}, 11, [moveRange] { moveRange(1); });
  bar->beginGroup();
  // Only LockSortOrder reads this button's state.
  LockButton = bar->addCheckButton(
      u"锁定排序"_qs, {}, -1, 0, true, [](bool) {}, qxui::ItemShows::Caption);
  CaptionBox = bar->addCombo(u"指标名称"_qs, 120);
  CaptionBox->addItems({u"只显示中文名称"_qs, u"只显示英文名称"_qs, u"显示中、英文名称"_qs});
  // The combo index maps straight to TMBCaptionMode, in the order the items were added.
  connect(CaptionBox, &QComboBox::activated, this,
          [this](int index) { SetCaptionMode(static_cast<mb::TMBCaptionMode>(index)); });
  bar->beginGroup();
  bar->addButton(
      u"所有股票"_qs, {}, -1, [this] { ShowAllStocks(); }, qxui::ItemShows::Caption);
  bar->addButton(
      u"选择板块"_qs, {}, -1, [this] { ChooseBoard(); }, qxui::ItemShows::Caption);
  auto* saveMenu = new QMenu(this);
  qxui::addMenuItem(saveMenu, u"青霄板块"_qs, -1, [this] { SaveSelectionAsBoard(); });
  qxui::addMenuItem(saveMenu, u"文本文件"_qs, -1, [this] { SaveSelectionToFile(); });
  qxui::addMenuItem(saveMenu, u"剪贴板"_qs, -1, [this] { CopySelection(); });
  // A plain click on the drop-down button does the same as its first menu item.
  bar->addDropDownButton(u"保存板块"_qs, u"选中的股票保存为板块"_qs, 13, saveMenu, [this] { SaveSelectionAsBoard(); });
  bar->beginGroup();
  Progress = bar->addProgress(u"读取进度"_qs, 120, kProgressColor, 100);
  Progress->installEventFilter(this);  // a click cancels the running load
  bar->beginGroup();
  bar->addButton(
      u"表格选项"_qs, {}, -1, [this] { ShowGridOptions(); }, qxui::ItemShows::Caption);
  bar->beginGroup();
  bar->addButton(
      u"指标计算"_qs, {}, -1, [this] { CalculateIndexes(); }, qxui::ItemShows::Caption);
  bar->beginGroup();
  bar->addButton(
      u"过滤器"_qs, {}, -1, [this] { ShowFilterDialog(); }, qxui::ItemShows::Caption);
  bar->addButton(
      u"清空过滤器历史"_qs, {}, -1, [this] { History.Clear(); }, qxui::ItemShows::Caption);
}

void TfrmMB2::ShowFilterDialog() {
  // The dialog starts from the current filter and history and shows names in the grid's caption
  // mode.
  mb::TdlgMBFilter dialog(this, Filter, History, Model_->CaptionMode());
  if (dialog.exec() == QDialog::Accepted) SetGridFilter(dialog.Result());
}

void TfrmMB2::SetGridFilter(const mb::TMBFilter& filter) {
  // The filter is kept even when inactive, so it is saved with the layout in DoDestroy.
  Filter = filter;
  if (Filter.Active) {
    History.Add(Filter);
    // The predicate holds its own copy of the filter, so later changes to Filter do not reach it
    // until this is called again.
    Proxy_->SetRowFilter([filter](const mb::TMBRow& row) { return filter.Accepts(row); });
  } else {
    Proxy_->SetRowFilter({});
  }
}

void TfrmMB2::DateBoxChanged() {
  // DateBoxGuard drops the dateChanged signals that ShowBrowseDate causes itself.
  if (DateBoxGuard || !DateBox->date().isValid() || !DateServer_) return;
  VARIANT_BOOL empty = VARIANT_TRUE;
  DateServer_->Get_IsEmpty(&empty);
  if (empty) return;
  const int32_t before = BrowseDate();
  if (dateOf(DateBox->date()) != before) DateServer_->MoveRangeToDate(dateOf(DateBox->date()));
  // If the move left the range end where it was, no reload follows, so the box is set back to the
  // shown date here.
  if (BrowseDate() == before) ShowBrowseDate();
}

void TfrmMB2::ShowBrowseDate() {
  const int32_t date = BrowseDate();
  // 0 means there is no browse date, and then the box keeps what it shows.
  if (!DateBox || date == 0) return;
  DateBoxGuard = true;
  DateBox->setDate(QDate(date / 10000, date / 100 % 100, date % 100));
  DateBoxGuard = false;
}

// ---- stock lists ----

void TfrmMB2::SetStocks(const QString& title, const std::vector<int32_t>& stockIDs) {
  // The given order of the IDs is kept. IDs missing from StockTable are dropped, and a repeated ID
  // gives a repeated row.
  AllStocks = false;
  std::unordered_map<int32_t, const TMBStock*> known;
  // The pointers into StockTable stay valid because the table is not changed while they are in
  // use.
  for (const TMBStock& stock : StockTable) known.emplace(stock.StockID, &stock);
  std::vector<TMBStock> list;
  for (int32_t id : stockIDs)
    if (const auto found = known.find(id); found != known.end()) list.push_back(*found->second);
  ShowList(title, std::move(list));
  ReloadData();
}

void TfrmMB2::ShowAllStocks() {
  AllStocks = true;
  ShowList({}, StockTable);
  ReloadData();
}

void TfrmMB2::ShowList(const QString& title, std::vector<TMBStock> stocks) {
  // Asked for before the wait: a list asked for while it waits replaces this
  // one, and the rows shown are the last list's.
  AskedList = {title, std::move(stocks)};
  // A running load is stopped before Stocks and Items change under it.
  CancelAndWaitForLoad();
  ListTitle = AskedList.Title;
  // The sort lock is released because the old fixed order does not fit a new list.
  Proxy_->Unlock();
  Stocks.clear();
  Items.Clear();
  std::vector<mb::TMBRow> rows;
  for (const TMBStock& stock : AskedList.Stocks) {
    if (!takesRow(stock.StockID)) continue;
    // Each stock's item and row take its position in Stocks, and LoadDone later matches them by
    // that index.
    const mb::TMBDataItem* item = Items.Add(stock.StockID, static_cast<int32_t>(Stocks.size()));
    Stocks.push_back(stock);
    rows.push_back({stock.StockID, stock.Code, stock.Name, item});
  }
  Model_->SetRows(std::move(rows));
  DoUpdateSelf();
}

void TfrmMB2::ChooseBoard() {
  const auto picker = PluginService<Iqx2BrowseForBoard>(IID_Iqx2BrowseForBoard);
  // Without the tools service the picker gets a null user-data table.
  const auto tools = PluginService<Iqx2tools>(IID_Iqx2tools);
  if (!picker) return;
  qxcom::ComPtr<IStkIDs> table;
  if (tools) tools->CreateStkIDs(table.put());
  picker->Set_UserData(table.get());
  picker->Set_RecursionVisible(VARIANT_TRUE);
  picker->Set_Recursion(VARIANT_TRUE);
  VARIANT_BOOL ok = VARIANT_FALSE;
  // A failed or cancelled picker leaves the list unchanged.
  if (FAILED(picker->Execute(&ok)) || !ok) return;
  qxcom::ComPtr<ISector> sector;
  VARIANT_BOOL recursion = VARIANT_FALSE;
  BSTR name = nullptr;
  if (FAILED(picker->Get_Sector(sector.put())) || !sector) return;
  picker->Get_Recursion(&recursion);
  picker->Get_SectorName(&name);
  TStkIDArray stocks;
  // The recursion choice read back from the picker decides whether the stocks of sub-sectors are
  // included.
  GetSectorStocks(sector.get(), &stocks, recursion != VARIANT_FALSE);
  SetStocks(text(name), stocks);
}

// ---- the load ----

int32_t TfrmMB2::BrowseDate() const {
  // The range end date is the browse date. 0 means none, whether from a missing server, an empty
  // one or a failed call, and callers treat 0 that way.
  if (!DateServer_) return 0;
  VARIANT_BOOL empty = VARIANT_TRUE;
  int32_t date = 0;
  if (FAILED(DateServer_->Get_IsEmpty(&empty)) || empty || FAILED(DateServer_->Get_RangeEndDate(&date))) return 0;
  return date;
}

int32_t TfrmMB2::BrowseDateFor(int32_t date) const {
  int32_t count = 0, found = 0;
  if (!DateServer_ || FAILED(DateServer_->Get_DateCount(&count))) return 0;
  // Scans the dates from the last one backwards and stops at the first date not after the given
  // one. With dates 20, 30 and 40, a date of 35 gives 30. A date of 0 gives 40, a date of 5 ends
  // the scan on 20, and no dates at all gives 0.
  for (int32_t i = count - 1; i >= 0; --i) {
    qxcom::check(DateServer_->Get_Dates(i, &found));
    if (date <= 0 || found <= date) break;
  }
  return found;
}

void TfrmMB2::CancelLoad() {
  // Only asks the host to cancel; LoadDone later sees the cancelled task and drops its result.
  if (CurrentTask && PluginMain) PluginMain->CancelTask(CurrentTask.get());
}

// A load no worker has started ends at once; one a worker runs that does not
// end within the wait is given up. A load started during the wait goes the
// same way.
void TfrmMB2::CancelAndWaitForLoad() { CancelUILoad(CurrentTask, {}, kLoadWaitMs); }

void TfrmMB2::LockSortOrder() {
  // The order is fixed only when the lock button is checked, rows from an earlier load have been
  // shown and the proxy has sort keys, so ShowRows can keep every stock in place.
  if (LockButton && LockButton->isChecked() && LoadedOnce && !Proxy_->SortKeys().empty()) Proxy_->LockOrder();
}

// Everything the worker needs and returns, moved in and out, so the worker does not touch the
// window's own members.
struct TfrmMB2::TLoad {
  mb::TMBQuoteObjects Objects;
  bool Wire;  // the objects get their caches first
  std::vector<int32_t> Dates;
  // The range end as the date server reports it.
  int32_t BrowseIndex;
  // A fresh collection indexed like Stocks, which the worker fills with values.
  mb::TMBDataCollection Items;
  bool Missing;
  // Lines gathered on the worker; LoadDone writes them out only for a load that succeeded.
  std::vector<std::string> Report;
};

void TfrmMB2::ReloadData() {
  ShowBrowseDate();
  CancelAndWaitForLoad();
  // Old values are cleared at once, so the grid shows no stale numbers for the new date while
  // loading.
  Items.ClearAll();
  LockSortOrder();
  Model_->ItemsChanged();
  const int32_t browseDate = BrowseDate();
  // With no browse date there is nothing to load, and the grid stays empty.
  if (browseDate == 0) {
    DoUpdateSelf();
    return;
  }
  VARIANT allDates{};
  int32_t end = 0;
  std::vector<int32_t> dates;
  qxcom::check(DateServer_->Get_DateArray(&allDates));
  VarArrayToList(allDates, dates);
  // The dates have been copied into the vector, so the array is freed here.
  VariantClear(&allDates);
  qxcom::check(DateServer_->Get_RangeEnd(&end));

  if (!QuoteObjectsWired) {
    QuoteObjects = LookUpQuoteObjects();
    // Taken before the load opens the new cache: what it reads is at least this.
    std::vector<int32_t> shown;
    for (const TMBStock& stock : Stocks) shown.push_back(stock.StockID);
    ObjectsProgress = TIndicatorProgress::Now(
        {{kCommonPackName.Utf16, shown}, {kMagicPackName.Utf16, shown}, {kCostDistributionPackName.Utf16, shown}});
  }
  // Wire is true only while the objects are not yet wired. QuoteObjectsWired turns true only in
  // LoadDone after a success, so a failed or cancelled first load wires them again next time.
  TLoad load{QuoteObjects, !QuoteObjectsWired, std::move(dates), end, {}, false, {}};
  for (std::size_t i = 0; i < Stocks.size(); ++i) load.Items.Add(Stocks[i].StockID, static_cast<int32_t>(i));

  if (Progress) Progress->setFormat(u"读取行情"_qs);
  SetProgress(0);
  Grid_->setCursor(Qt::WaitCursor);
  // The worker runs LoadQuoteData and the main thread then runs LoadDone with the filled load.
  CurrentTask = NewUILoad<TLoad>(
      this, std::move(load),
      [](TLoad& load, Tqx2baseTask& task) { LoadQuoteData(static_cast<Tqx2UITask&>(task), load); },
      [this](TLoad&& load, Tqx2baseTask& task) { LoadDone(task, std::move(load)); });
  SubmitUITask(*CurrentTask);
  DoUpdateSelf();
}

void TfrmMB2::LoadQuoteData(Tqx2UITask& task, TLoad& load) {
  const auto start = std::chrono::steady_clock::now();
  // Runs on the worker thread; the caches are attached here, off the main thread, on the first
  // load.
  if (load.Wire) mb::WireQuoteObjects(load.Objects);
  mb::TMBLoader loader(load.Objects);
  mb::TMBLoadHooks hooks;
  hooks.Progress = [&task](int percent) {
    // The task's address travels as lParam so that event() can drop progress from a replaced task.
    task.PostToOwner(WM_MB_LOAD_PROGRESS, percent, reinterpret_cast<intptr_t>(static_cast<Tqx2baseTask*>(&task)));
  };
  hooks.Cancelled = [&task] { return task.GetIsCanceled(); };
  hooks.Report = [&load](const std::string& line) { load.Report.push_back(line); };
  // A load that returns false, for example after a cancel, leaves Missing false and writes no
  // timing line.
  if (!loader.Load(load.Items, load.Dates, load.BrowseIndex, hooks)) return;
  load.Missing = loader.ValuesMissing();
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  // snprintf cuts a longer line to the 120-byte buffer.
  char line[120];
  std::snprintf(line, sizeof line, "读取本日数据，耗时：%d, 记录数：%d\r\n", static_cast<int>(ms),
                static_cast<int>(load.Items.Count()));
  hooks.Report(line);
}

void TfrmMB2::LoadDone(Tqx2baseTask& task, TLoad&& load) {
  // A task other than CurrentTask was replaced by a newer load, and its result is dropped.
  if (&task != static_cast<Tqx2baseTask*>(CurrentTask.get())) return;  // a replaced load
  CurrentTask.reset();
  Grid_->unsetCursor();
  if (Progress) Progress->setFormat(u"读取进度"_qs);
  SetProgress(0);
  // A cancelled load leaves the grid empty, as ReloadData cleared it.
  if (task.GetIsCanceled()) return;
  if (task.GetTaskState() == Tqx2CustomTask::tsFailed) {
    if (PluginMain) PluginMain->WriteStdOut(task.GetErrorMessage() + "\r\n");
    if (PluginMain) PluginMain->ShowMessage(u"读取行情数据出现意外错误。", 15);
    return;
  }
  QuoteObjectsWired = true;
  for (const std::string& line : load.Report)
    if (PluginMain) PluginMain->WriteStdOut(line);
  // The rows take the load's items before the window lets go of the old ones.
  std::vector<mb::TMBRow> rows;
  rows.reserve(Stocks.size());
  for (std::size_t i = 0; i < Stocks.size(); ++i)
    rows.push_back({Stocks[i].StockID, Stocks[i].Code, Stocks[i].Name, load.Items.Items(i)});
  ShowRows(BrowseDate(), std::move(rows));
  Items = std::move(load.Items);
  // MissingState moves from 0 to 1 once, when values are first missing. OfferCalculation acts on
  // 1, and every offer sets it to 2.
  if (load.Missing && MissingState == 0) MissingState = 1;
  OfferCalculation();
}

void TfrmMB2::OfferCalculation() {
  // A pending count above 0 from the factory leads to the full calculation dialog.
  Iqx2IndexFactory2* factory = QuoteObjectsWired ? QuoteObjects.IndexFactory.get() : nullptr;
  int32_t pending = 0;
  if (factory) factory->Get_State(&pending);
  const auto full = factory && pending > 0 ? PluginService<Iqx2IndexCalculateDialog>(IID_Iqx2IndexCalculateDialog)
                                           : qxcom::ComPtr<Iqx2IndexCalculateDialog>();
  if (full) {
    const int32_t date = BrowseDate();
    // The full dialog is not offered again for a date whose calculation was accepted; declining it
    // leaves the date open to another offer.
    if (date == LastDialogDate) return;
    MissingState = 2;
    full->Set_IndexFactory(factory);
    VARIANT_BOOL ok = VARIANT_FALSE;
    if (SUCCEEDED(full->Execute(&ok)) && ok) {
      LastDialogDate = date;
      // An accepted calculation changes the stored values, so the same date is loaded again.
      ReloadData();
    }
  } else if (MissingState == 1) {
    MissingState = 2;
    CalculateIndexes();
  }
}

void TfrmMB2::StoreMayHaveChanged() {
  // Nothing is checked while a load runs, since the load may still be reading the store.
  if (!DateServer_ || CurrentTask) return;
  const TStoreDates read = TStoreDates::Of(*DateServer_), now = TStoreDates::Now();
  const auto tools = PluginService<Iqx2tools>(IID_Iqx2tools);
  if (!tools || !now.Replaces(read)) {
    // If the store dates are unchanged, only moved indicator progress calls for new quote objects.
    if (!QuoteObjectsWired || !ObjectsProgress.Moved()) return;
    QuoteObjectsWired = false;  // their indicator cache knows the progress records it opened with
    ReloadData();
    return;
  }
  const int32_t date = BrowseDate();
  const bool newest = date == read.Last;
  // The old server drops its clients, so it can no longer call ReloadData.
  DateServer_->RemoveAllClients();
  qxcom::ComPtr<Iqx2DateServer> server;
  qxcom::check(tools->CreateDateServer(server.put()));
  qxcom::check(server->Set_PageSize(1));
  // The new server goes to the newest date if the old one showed the last date, otherwise to the
  // same date. The client is added only afterwards, so this move triggers no reload.
  qxcom::check(newest ? server->MoveRange(INT_MAX) : server->MoveRangeToDate(date));
  qxcom::check(server->AddDateClient(DateClient.get()));
  DateServer_ = std::move(server);
  QuoteObjectsWired = false;  // their quote cache knows the store as it was
  // The download showed the calculation dialog: the simple one is not
  // offered again. Its calculation reaches the download's last day, so
  // neither is the full one for that day; an earlier day keeps the full
  // dialog's offer as it was (that calculation brings the cost distribution
  // of its last day only).
  MissingState = 2;
  if (newest) LastDialogDate = BrowseDate();
  // A single reload at the end uses the new server and new quote objects.
  ReloadData();
}

void TfrmMB2::CalculateIndexes() {
  const auto dialog = PluginService<Iqx2SimpleIndexCalculateDialog>(IID_Iqx2SimpleIndexCalculateDialog);
  if (!dialog) {
    if (PluginMain) PluginMain->ShowMessage(u"创建指标计算对话框出现错误");
    return;
  }
  // The simple dialog's Execute result decides whether the values changed and must be loaded
  // again.
  if (dialog->Execute()) ReloadData();
}

bool TfrmMB2::event(QEvent* event) {
  if (qxui::WindowMessageEvent* message = qxui::windowMessage(event); message && message->msg == WM_MB_LOAD_PROGRESS) {
    // Progress is applied only when lParam matches the current task's address. Messages from
    // replaced tasks are still swallowed by the return below.
    if (message->lParam != 0 && CurrentTask &&
        reinterpret_cast<intptr_t>(static_cast<Tqx2baseTask*>(CurrentTask.get())) == message->lParam)
      SetProgress(static_cast<int>(message->wParam));
    return true;
  }
  return TfrmQXBase::event(event);
}

void TfrmMB2::SetProgress(int percent) {
  if (Progress) Progress->setValue(percent);
}

// ---- showing the rows ----

void TfrmMB2::ShowRows(int32_t browseDate, std::vector<mb::TMBRow> rows) {
  LockSortOrder();
  // With a locked sort, each stock keeps the FixSortOrder it had. A stock that was not shown gets
  // the count of known rows, so if three known rows hold 0, 1 and 2, every new stock gets 3 and
  // sorts after them.
  if (Proxy_->SortLocked()) {
    std::unordered_map<int32_t, int> order;
    for (const mb::TMBRow& row : Model_->Rows()) order.emplace(row.StockID, row.FixSortOrder);
    for (mb::TMBRow& row : rows) {
      const auto found = order.find(row.StockID);
      row.FixSortOrder = found == order.end() ? int(order.size()) : found->second;
    }
  }
  // Get_Title falls back to ShownDate when BrowseDate later gives 0.
  ShownDate = browseDate;
  LoadedOnce = true;
  Model_->SetRows(std::move(rows));
  // Without a lock, the selection moves to the first row's first data column, so the view starts
  // at the top.
  if (!Proxy_->SortLocked() && Proxy_->rowCount() > 0) Grid_->setCurrentIndex(Proxy_->index(0, mb::kMBInfoColumnCount));
  DoUpdateSelf();
}

void TfrmMB2::SetCaptionMode(mb::TMBCaptionMode mode) {
  Model_->SetCaptionMode(mode);
  // activated fires only on user choices, so setting the index here does not call back into
  // SetCaptionMode.
  if (CaptionBox) CaptionBox->setCurrentIndex(static_cast<int>(mode));
}

void TfrmMB2::ShowGridOptions() {
  TdlgGridCustomize dialog(this);
  // The dialog changes Grid_ directly and can reset it to the layout captured in BuildGrid.
  dialog.SetGridView(Grid_);
  dialog.SetDefaultLayout(DefaultLayout_);
  dialog.exec();
}

void TfrmMB2::HeaderClicked(int section) {
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  // The logical section number is the column number. The keyboard modifiers are passed to the
  // proxy together with the column.
  Proxy_->ClickColumn(static_cast<TMBColumn>(section), QGuiApplication::keyboardModifiers());
  if (Proxy_->rowCount() > 0) Grid_->setCurrentIndex(Proxy_->index(0, mb::kMBInfoColumnCount));
  QGuiApplication::restoreOverrideCursor();
}

// ---- selected stocks ----

QString TfrmMB2::SelectionText() const {
  // Each selected proxy row is mapped to its model row and gives one line of code, tab and name,
  // joined with CRLF. No selection gives an empty string, which callers take as nothing selected.
  QStringList lines;
  for (const QModelIndex& index : Grid_->selectionModel()->selectedRows()) {
    const mb::TMBRow& row = Model_->Rows()[static_cast<std::size_t>(Proxy_->mapToSource(index).row())];
    lines << row.Code + u'\t' + row.Name;
  }
  return lines.join(u"\r\n"_qs);
}

std::vector<int32_t> TfrmMB2::SelectedStocks() const {
  std::vector<int32_t> stocks;
  // Uses the same proxy-to-model mapping as SelectionText.
  for (const QModelIndex& index : Grid_->selectionModel()->selectedRows())
    stocks.push_back(Model_->Rows()[static_cast<std::size_t>(Proxy_->mapToSource(index).row())].StockID);
  return stocks;
}

void TfrmMB2::CopySelection() {
  const QString lines = SelectionText();
  if (lines.isEmpty()) {
    qxui::messageBox(this, u"请先选择需要保存的股票"_qs, FrameCaption, qxui::MB_ICONINFORMATION);
    return;
  }
  QGuiApplication::clipboard()->setText(lines);
  qxui::messageBox(this, u"成功！选择的板块已经复制到剪贴板。"_qs, FrameCaption, qxui::MB_ICONINFORMATION);
}

void TfrmMB2::SaveSelectionToFile() {
  const QString lines = SelectionText();
  if (lines.isEmpty()) {
    qxui::messageBox(this, u"请先选择需要保存的股票"_qs, FrameCaption, qxui::MB_ICONINFORMATION);
    return;
  }
  QFileDialog dialog(this);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilters(qxui::toQtFilters(u"文本文件(*.txt)|*.txt"_qs));
  // A name typed without an extension gets .txt.
  dialog.setDefaultSuffix(u"txt"_qs);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const QString fileName = dialog.selectedFiles().first();
  if (!WriteBoardFile(fileName, lines)) {
    qxui::messageBox(this, u"保存文件失败："_qs + fileName, FrameCaption, qxui::MB_ICONERROR);
    return;
  }
  const QString question = u"保存文件成功："_qs + fileName + u"\r\n\r\n您需要打开刚保存的文件吗？"_qs;
  if (qxui::messageBox(this, question, FrameCaption, qxui::MB_YESNO | qxui::MB_ICONQUESTION) == qxui::IDYES)
    QDesktopServices::openUrl(QUrl::fromLocalFile(fileName));
}

bool TfrmMB2::WriteBoardFile(const QString& fileName, const QString& text) {
  // The file is written in GB18030 and truncated first. It fails if the open, the full write or
  // the flush fails.
  QStringEncoder gbk("GB18030");
  const QByteArray bytes = gbk.encode(text);
  QFile file(fileName);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size() && file.flush();
}

void TfrmMB2::SaveSelectionAsBoard() {
  // The service is looked up once and kept, so every later call passes its IDs to the same dialog
  // object.
  if (!BoardDialog) BoardDialog = PluginService<Iqx2CreateNewBoard>(IID_Iqx2CreateNewBoard);
  if (!BoardDialog) return;
  const std::vector<int32_t> stocks = SelectedStocks();
  VARIANT ids{};
  // The IDs travel as a VT_I4 SAFEARRAY, freed again right after the call. An empty selection
  // still opens the dialog.
  ids.vt = VT_ARRAY | VT_I4;
  ids.parray = qxcom::makeIntArray(stocks);
  BoardDialog->AddStockIDs(ids);
  VariantClear(&ids);
  BoardDialog->Show();
}

// ---- opening other windows ----

void TfrmMB2::OpenKline(int viewRow) {
  if (viewRow < 0 || viewRow >= Proxy_->rowCount()) return;
  const auto factory = PluginService<Iqx2KlineFrameFactory>(IID_Iqx2KlineFrameFactory);
  if (!factory) return;
  const auto stockAt = [this](int row) {
    return Model_->Rows()[static_cast<std::size_t>(Proxy_->mapToSource(Proxy_->index(row, 0)).row())].StockID;
  };
  // Every shown stock with a nonzero ID is handed to the factory in the grid's current order
  // before the frame opens on the chosen row's stock.
  for (int row = 0; row < Proxy_->rowCount(); ++row)
    if (const int32_t id = stockAt(row)) factory->AddStock(id);
  const int32_t date = BrowseDate();
  qxcom::ComPtr<IqxFrame> frame;
  // The browse date is passed, or kLatestDate when there is none.
  factory->CreateFrame(date == 0 ? kLatestDate : date, stockAt(viewRow), frame.put());
}

void TfrmMB2::ShowPopupMenu(const QPoint& globalPos) {
  const std::vector<int32_t> stocks = SelectedStocks();
  if (stocks.empty()) return;
  TStockPopupUI popup(stocks);
  const QModelIndex focused = Grid_->currentIndex();
  if (focused.isValid()) {
    const int32_t id = Model_->Rows()[static_cast<std::size_t>(Proxy_->mapToSource(focused).row())].StockID;
    // The menu's current stock is set only when the focused row is among the selected ones.
    if (std::find(stocks.begin(), stocks.end(), id) != stocks.end()) popup.CurrentStock = id;
  }
  // With no browse date, INT_MAX is passed instead of 0.
  popup.BrowseDate = BrowseDate() == 0 ? INT_MAX : BrowseDate();
  QMenu menu(this);
  popup.AddMenuItems(&menu, nullptr, 15);
  menu.exec(globalPos);
}

// ---- the keyboard query tool ----

void TfrmMB2::QueryToolChosen() {
  // Three kinds of results are handled in turn: a stock focuses its row, an item of ColumnQuery_
  // brings its column forward, and a date moves the server, which then reloads through the date
  // client.
  Iqx2StandardQueryTool* tool = QueryControls->StandardTool();
  if (!tool) return;
  VARIANT_BOOL chosen = VARIANT_FALSE;
  int32_t value = 0;
  if (SUCCEEDED(tool->Get_IsStockSelected(&chosen)) && chosen) {
    if (SUCCEEDED(tool->Get_SelectedStockID(&value))) FocusStock(value);
    return;
  }
  qxcom::ComPtr<IvknQueryProcessor> processor;
  if (SUCCEEDED(tool->Get_SelectedProcessor(processor.put())) && processor.get() == ColumnQuery_.get()) {
    if (SUCCEEDED(tool->Get_SelectedIndex(&value)))
      if (const TSimpleTextItem* item = ColumnQuery_->GetResult(value))
        ShowColumnFirst(static_cast<TMBColumn>(reinterpret_cast<intptr_t>(item->Data)));
    return;
  }
  if (SUCCEEDED(tool->Get_IsDateSelected(&chosen)) && chosen && DateServer_ &&
      SUCCEEDED(tool->Get_SelectedDate(&value)))
    DateServer_->MoveRangeToDate(value);
}

void TfrmMB2::FocusStock(int32_t stockID) {
  // Searches the proxy rows, so a stock that the filter hides or the list lacks is not found, and
  // nothing changes.
  for (int row = 0; row < Proxy_->rowCount(); ++row) {
    const QModelIndex index = Proxy_->index(row, mb::kMBInfoColumnCount);
    if (Model_->Rows()[static_cast<std::size_t>(Proxy_->mapToSource(index).row())].StockID != stockID) continue;
    auto flags = QItemSelectionModel::Select | QItemSelectionModel::Rows;
    // Holding Ctrl adds the row to the selection; without Ctrl the row replaces it.
    if (!(QGuiApplication::keyboardModifiers() & Qt::ControlModifier)) flags |= QItemSelectionModel::Clear;
    Grid_->selectionModel()->setCurrentIndex(index, flags);
    static_cast<QTableView*>(Grid_)->scrollTo(index);
    return;
  }
}

void TfrmMB2::ShowColumnFirst(TMBColumn column) {
  const int section = static_cast<int>(column);
  Grid_->setColumnHidden(section, false);
  QHeaderView* header = Grid_->horizontalHeader();
  // The column is shown again and placed right after the frozen info columns, whatever its visual
  // position was before.
  header->moveSection(header->visualIndex(section), mb::kMBInfoColumnCount);
  const int row = Grid_->currentIndex().isValid() ? Grid_->currentIndex().row() : 0;
  if (Proxy_->rowCount() == 0) return;
  const QModelIndex index = Proxy_->index(row, section);
  // NoUpdate moves only the current cell and leaves the selection as it is.
  Grid_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
  static_cast<QTableView*>(Grid_)->scrollTo(index);
}

// ---- input ----

void TfrmMB2::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    // Cancels without waiting; LoadDone then drops the result.
    CancelLoad();
  } else if (event->key() == Qt::Key_F5) {
    // F5 is ignored while a load is running.
    if (!Loading()) ReloadData();
  } else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    if (Grid_->currentIndex().isValid()) OpenKline(Grid_->currentIndex().row());
  } else {
    TfrmQXBase::keyPressEvent(event);
  }
}

bool TfrmMB2::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Progress) {
    // A press on the progress bar cancels the load and still reaches the base class.
    if (event->type() == QEvent::MouseButtonPress) CancelLoad();
  } else if (event->type() == QEvent::MouseButtonRelease) {
    // Applies to every other watched object, that is the grid views and their viewports.
    Proxy_->Unlock();  // a click on the grid releases the sort lock
  } else if (event->type() == QEvent::KeyPress) {
    // The grid's keys: Esc, F5 and Enter go to the window.
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Escape || key == Qt::Key_F5 || key == Qt::Key_Return || key == Qt::Key_Enter) {
      // These keys are consumed here, so the table does not act on Enter or Esc itself.
      keyPressEvent(static_cast<QKeyEvent*>(event));
      return true;
    }
  }
  return TfrmQXBase::eventFilter(watched, event);
}

// Only a list from SetStocks has a title; ShowAllStocks and the first list pass an empty one.
QString TfrmMB2::Get_Caption() { return ListTitle.isEmpty() ? FrameCaption : FrameCaption + u"——"_qs + ListTitle; }

QString TfrmMB2::Get_Title() {
  // Falls back to the last shown date when there is no browse date now, for example after the
  // server empties.
  const int32_t date = BrowseDate() ? BrowseDate() : ShownDate;
  if (date == 0) return Get_Caption();
  const QDate shown(date / 10000, date / 100 % 100, date % 100);
  return Get_Caption() + u'[' + shown.toString(u"yyyy-MM-dd"_qs) + u']';
}
