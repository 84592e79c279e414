/*
 * Builds the custom index-calculation dialog on TIndexCalcDialogBase: a tree of checkable rows
 * (all stocks, then each calculation pack's sector tree), pack checkboxes, and start and end date
 * choices. The constructor loads the stock lists, then an engine with fresh caches and its packs.
 * Start has Request turn the checked rows, packs and dates into CalculateRange calls on the
 * engine, then hands the engine to the base class's run. Each row keeps its kind and value in two
 * item data roles, which Request reads back.
 */
#include "plugins/shell/dlg_AdvanceIndexCalculator.h"

#include "platform/ui/dialogs.h"

#include <QDate>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <map>

namespace {

// Roles above Qt::UserRole leave the display text and check state alone; kKindRole holds rkStock,
// rkSector or rkOther.
constexpr int kKindRole = Qt::UserRole + 1;
constexpr int kValueRole = Qt::UserRole + 2;  // the stock's index, or the board's number

const char16_t* const kPackItemTexts[] = {u"[&1]常用指标", u"[&2]活点地图", u"[&3]筹码分布", u"[&4]板块指标",
                                          u"[&5]大盘指标"};

// Gives year*10000 + month*100 + day, so later days compare larger, as the trade dates and
// LastTradeDate are compared.
int32_t DateNumber(const QDate& Date) { return Date.year() * 10000 + Date.month() * 100 + Date.day(); }

// Whether a trade date of the list lies in First .. Last.
bool HasTradeDateBetween(Iqx2DateServer& Dates, int32_t First, int32_t Last) {
  // A linear scan that stops at the first date in range; an empty date list gives false.
  int32_t count = 0;
  qxcom::check(Dates.Get_DateCount(&count));
  for (int32_t i = 0; i < count; ++i) {
    int32_t date = 0;
    qxcom::check(Dates.Get_Dates(i, &date));
    if (date >= First && date <= Last) return true;
  }
  return false;
}

QTreeWidgetItem* NewRow(const QString& Text, int Kind, qint64 Value) {
  auto* row = new QTreeWidgetItem(QStringList{Text});
  // With ItemIsAutoTristate a parent's check follows its children, so unchecking "所有股票" clears
  // every stock row; every row starts checked.
  row->setFlags(row->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
  row->setCheckState(0, Qt::Checked);
  row->setData(0, kKindRole, Kind);
  row->setData(0, kValueRole, Value);
  return row;
}

// A date choice: automatic (recommended) or a picked date.
QGroupBox* DateGroup(QWidget* Parent, const QString& Title, QRadioButton* Auto, QRadioButton* Custom, QDateEdit* Date) {
  auto* group = new QGroupBox(Title, Parent);
  auto* layout = new QVBoxLayout(group);
  layout->addWidget(Auto);
  auto* row = new QHBoxLayout;
  row->addWidget(Custom);
  row->addWidget(Date, 1);
  layout->addLayout(row);
  Auto->setChecked(true);
  Date->setCalendarPopup(true);
  Date->setDisplayFormat(u"yyyy-MM-dd"_qs);
  Date->setDate(QDate::currentDate());
  // The picker is enabled only while the custom radio button is on.
  Date->setEnabled(false);
  QObject::connect(Custom, &QRadioButton::toggled, Date, &QDateEdit::setEnabled);
  return group;
}

}  // namespace

TdlgAdvanceIndexCalculator::TdlgAdvanceIndexCalculator(IIndexCalcSite& Site, const TCalcEngineMaker& EngineMaker,
                                                       QWidget* Parent)
    : TIndexCalcDialogBase(Site, Parent),
      Rows(new QTreeWidget(this)),
      AutoStartDate(new QRadioButton(u"[&a]自动判断 （推荐）"_qs, this)),
      CustomStartDate(new QRadioButton(u"[&c]自定义开始日期"_qs, this)),
      StartDate(new QDateEdit(this)),
      AutoEndDate(new QRadioButton(u"[&u]自动判断 （推荐）"_qs, this)),
      CustomEndDate(new QRadioButton(u"[&e]自定义结束日期"_qs, this)),
      EndDate(new QDateEdit(this)),
      CloseButton(new QPushButton(u"关闭"_qs, this)) {
  this->EngineMaker = EngineMaker;
  setWindowTitle(u"自定义指标计算"_qs);

  auto* treeLabel = new QLabel(u"选择参与计算的股票"_qs, this);
  Rows->setHeaderHidden(true);
  auto* packs = new QGroupBox(u" 选择指标类型 "_qs, this);
  auto* packGrid = new QGridLayout(packs);
  // kPackItemTexts must have an entry for each box; boxes past std::size(kStockPacks) start
  // checked.
  for (size_t i = 0; i < PackItems.size(); ++i) {
    PackItems[i] = new QCheckBox(QString::fromUtf16(kPackItemTexts[i]), packs);
    PackItems[i]->setChecked(i < std::size(kStockPacks) ? kStockPacks[i].Checked : true);
    packGrid->addWidget(PackItems[i], static_cast<int>(i / 2), static_cast<int>(i % 2));
  }
  auto* choices = new QVBoxLayout;
  choices->addWidget(packs);
  choices->addWidget(DateGroup(this, u" 开始日期 "_qs, AutoStartDate, CustomStartDate, StartDate));
  choices->addWidget(DateGroup(this, u" 结束日期 "_qs, AutoEndDate, CustomEndDate, EndDate));
  choices->addStretch(1);
  auto* tree = new QVBoxLayout;
  tree->addWidget(treeLabel);
  tree->addWidget(Rows, 1);
  auto* columns = new QHBoxLayout;
  columns->addLayout(tree, 1);
  columns->addLayout(choices);
  Body->addLayout(columns);
  ButtonRow->addWidget(CloseButton);
  resize(620, 460);

  connect(StartButton, &QPushButton::clicked, this, [this] { Start(); });
  connect(CloseButton, &QPushButton::clicked, this, [this] { reject(); });

  // The stock list when the services plug-in answers; the caches and the packs
  // or the component error.
  try {
    // If Make throws EQXCompError the lists stay empty and the dialog still opens; Request then
    // returns false when it finds no last trade date or no stocks.
    Lists.Make(Site);
  } catch (const EQXCompError&) {}
  AddStockRows();
  // The engine's caches are reset before the packs load; the pack rows come after the stock rows,
  // so "所有股票" stays the first top-level row and is made current.
  Engine = this->EngineMaker(nullptr);
  Engine->PrepareNewCaches();
  AddPackRows(Engine->LoadPacks());
  if (Rows->topLevelItemCount() > 0) Rows->setCurrentItem(Rows->topLevelItem(0));
}

void TdlgAdvanceIndexCalculator::AddStockRows() {
  QTreeWidgetItem* all = NewRow(u"所有股票"_qs, rkOther, 0);
  const int32_t count = Lists.StockCount();
  QList<QTreeWidgetItem*> stocks;
  stocks.reserve(count);
  for (int32_t i = 0; i < count; ++i) {
    QString code, name;
    Lists.Describe(Lists.StockIDAt(i), code, name);
    // The value stored is the list position i, not the stock id; Request maps it back through
    // StockIDAt.
    stocks << NewRow(code + u' ' + name, rkStock, i);
  }
  all->addChildren(stocks);
  Rows->addTopLevelItem(all);
}

void TdlgAdvanceIndexCalculator::AddPackRows(const std::vector<TCalcPack>& Packs) {
  for (const TCalcPack& pack : Packs) {
    QTreeWidgetItem* root = NewRow(pack.Name, rkOther, 0);
    Rows->addTopLevelItem(root);
    if (!pack.Root) continue;
    std::vector<QTreeWidgetItem*> parents{root};
    WalkSectors(*pack.Root, [&](ISector& Sector, int Depth, bool Calculable) {
      // parents[d] takes depth-d sectors: depth 0 goes under the pack root, depth 1 under the last
      // depth-0 row, and going back to a lower depth drops the deeper entries.
      parents.resize(static_cast<size_t>(Depth) + 1);
      QTreeWidgetItem* row =
          NewRow(SectorNameOf(Sector), Calculable ? rkSector : rkOther, Calculable ? SectorIndexOf(Sector) : 0);
      parents.back()->addChild(row);
      parents.push_back(row);
    });
  }
}

bool TdlgAdvanceIndexCalculator::Request() {
  const int32_t lastDate = Lists.LastTradeDate();
  // With no trade date, no stocks or no rows, nothing is requested and no message is shown.
  if (lastDate == 0 || Lists.StockCount() == 0 || Rows->topLevelItemCount() == 0) return false;
  if (std::none_of(PackItems.begin(), PackItems.end(), [](QCheckBox* item) { return item->isChecked(); })) {
    ShowMessage(u"请先选择需要计算的指标"_qs, qxui::MB_OK | qxui::MB_ICONINFORMATION);
    return false;
  }
  // An automatic start is 0 and an automatic end is the last trade date, so the order check below
  // applies only when both dates are picked.
  const int32_t start = CustomStartDate->isChecked() ? DateNumber(StartDate->date()) : 0;
  const int32_t end = CustomEndDate->isChecked() ? DateNumber(EndDate->date()) : lastDate;
  if (CustomStartDate->isChecked() && CustomEndDate->isChecked() && end < start) {
    ShowMessage(u"您设置的开始日期大于结束日期，请重新设置。"_qs, qxui::MB_OK | qxui::MB_ICONINFORMATION);
    return false;
  }
  // A range without a trade day would calculate nothing and still end as a success.
  if (!HasTradeDateBetween(*Lists.Dates, start, end)) {
    ShowMessage(u"您设置的日期范围内没有交易日，请重新设置。"_qs, qxui::MB_OK | qxui::MB_ICONINFORMATION);
    return false;
  }
  // Picking either date sets force for every request.
  const bool force = CustomStartDate->isChecked() || CustomEndDate->isChecked();
  Engine->Clear();
  // Only rows in the Checked state are visited, so partly checked parents are skipped; rkOther
  // rows add nothing themselves.
  for (QTreeWidgetItemIterator it(Rows, QTreeWidgetItemIterator::Checked); *it; ++it) {
    const QTreeWidgetItem& row = **it;
    const int kind = row.data(0, kKindRole).toInt();
    if (kind == rkStock) {
      const int32_t id = Lists.StockIDAt(row.data(0, kValueRole).toInt());
      for (size_t pack = 0; pack < std::size(kStockPacks); ++pack)
        if (PackItems[pack]->isChecked()) Engine->CalculateRange(kStockPacks[pack].Name, id, end, start, force);
    } else if (kind == rkSector && PackItems[3]->isChecked()) {
      Engine->CalculateRange(kSectorCommonPackName.Utf8, row.data(0, kValueRole).toInt(), end, start, force);
    }
  }
  if (PackItems[4]->isChecked())
    Engine->CalculateRange(kIndexCommonPackName.Utf8, kSystemCompositeStockID, end, start, force);
  return true;
}

void TdlgAdvanceIndexCalculator::Start() {
  // A click during a run is ignored.
  if (Running()) return;
  try {
    if (!Request()) return;
  } catch (const std::exception& e) {
    ShowMessage(u"计算指标出现错误："_qs + QString::fromUtf8(e.what()), qxui::MB_OK | qxui::MB_ICONINFORMATION);
    return;
  }
  // The lambda captures a copy of Engine rather than this, so the run does not reach the engine
  // through the dialog.
  StartRun([engine = Engine](IProgressEvent* Sink) { RunRequests(*engine, Sink, 0, 5); });
}
