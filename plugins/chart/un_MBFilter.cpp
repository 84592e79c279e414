/*
 * Implements the grid filter: conditions test rows, are written to and read from a stream, and are
 * edited in the 过滤器 dialog. Accepts requires every condition to hold. Conditions on 代码 and 名称
 * compare strings, and all others parse the typed number and compare it with MBColumnValue. The
 * dialog keeps TConditionRow widgets in a vertical layout that ends in a stretch, and Finish
 * collects the visible rows with a nonblank value into Ended, which Result returns.
 * TMBFilterHistory keeps recent filters newest first, each once.
 */
#include "plugins/chart/un_MBFilter.h"

#include <QComboBox>
#include <QDataStream>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

namespace mb {

namespace {

// Upper bound on the condition count read from a stream, so a corrupt count is rejected before any
// loop runs.
constexpr quint32 kMaxConditions = 64;

// Indexed by TMBFilterOp. The operator combo box relies on the same order, because its item index
// is cast straight to the enum.
constexpr std::array<const char16_t*, static_cast<std::size_t>(TMBFilterOp::Count)> kOpTexts = {
    u"=", u"<>", u">", u">=", u"<", u"<=", u"包含"};

// A number as typed: "12.5", "-3", "1.2万", "3亿".
std::optional<double> parseNumber(QString text) {
  // The text is trimmed both before and after a trailing 万 or 亿 is removed, so "3 亿" parses.
  // "1.2万" gives 1.2 × 10000 = 12000, and text that is not a number reads empty, which makes the
  // condition fail.
  text = text.trimmed();
  double scale = 1;
  if (text.endsWith(u'万')) {
    scale = 1e4;
    text.chop(1);
  } else if (text.endsWith(u'亿')) {
    scale = 1e8;
    text.chop(1);
  }
  bool ok = false;
  const double value = text.trimmed().toDouble(&ok);
  return ok ? std::optional<double>(value * scale) : std::nullopt;
}

template <class T>
bool holds(const T& cell, const T& wanted, TMBFilterOp op) {
  switch (op) {
    case TMBFilterOp::Equal:
      return cell == wanted;
    case TMBFilterOp::NotEqual:
      return cell != wanted;
    case TMBFilterOp::Greater:
      return cell > wanted;
    case TMBFilterOp::GreaterOrEqual:
      return cell >= wanted;
    case TMBFilterOp::Less:
      return cell < wanted;
    case TMBFilterOp::LessOrEqual:
      return cell <= wanted;
    default:
      return false;
  }
}

bool conditionHolds(const TMBFilterCondition& c, const TMBRow& row) {
  // 代码 and 名称 compare as strings: Contains is a case-insensitive substring test, and the other
  // operators use QString ordering, so as text "600" > "1000".
  if (c.Column == TMBColumn::Code || c.Column == TMBColumn::Name) {
    const QString& cell = c.Column == TMBColumn::Code ? row.Code : row.Name;
    return c.Op == TMBFilterOp::Contains ? cell.contains(c.Value.trimmed(), Qt::CaseInsensitive)
                                         : holds(cell, c.Value.trimmed(), c.Op);
  }
  const std::optional<double> wanted = parseNumber(c.Value);
  // A missing item, an empty cell or an unparsable value fails every operator, NotEqual included,
  // and Contains never holds on a number.
  const std::optional<double> cell = row.Item ? MBColumnValue(*row.Item, c.Column) : std::nullopt;
  if (!wanted || !cell) return false;
  if (c.Op == TMBFilterOp::Contains) return false;
  return holds(*cell, *wanted, c.Op);
}

// One condition of the dialog: column, operator, value and a remove button.
class TConditionRow final : public QWidget {
 public:
  TConditionRow(TMBCaptionMode mode, const TMBFilterCondition& condition) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    Column = new QComboBox(this);
    for (const TMBColumnInfo& info : MBColumns())
      if (IsMBFilterColumn(info.Column)) Column->addItem(MBColumnCaption(info.Column, mode), int(info.Column));
    // findData gives −1 when the condition's column is not in the list, and max(0, …) then picks
    // the first column.
    Column->setCurrentIndex(std::max(0, Column->findData(int(condition.Column))));
    Op = new QComboBox(this);
    for (const char16_t* text : kOpTexts) Op->addItem(QString::fromUtf16(text));
    Op->setCurrentIndex(int(condition.Op));
    Value = new QLineEdit(condition.Value, this);
    auto* remove = new QToolButton(this);
    remove->setText(u"删除"_qs);
    // The row is hidden at once and deleted later, so ConditionRows, which skips hidden rows,
    // stops counting it before the deletion runs.
    connect(remove, &QToolButton::clicked, this, [this] {
      hide();
      deleteLater();
    });
    layout->addWidget(Column, 2);
    layout->addWidget(Op, 1);
    layout->addWidget(Value, 2);
    layout->addWidget(remove);
  }
  TMBFilterCondition Condition() const {
    // The column comes from the item data stored when the box was filled. The operator is the
    // combo index, which is valid only while kOpTexts keeps TMBFilterOp's order.
    return {static_cast<TMBColumn>(Column->currentData().toInt()), static_cast<TMBFilterOp>(Op->currentIndex()),
            Value->text()};
  }

  QComboBox* Column;
  QComboBox* Op;
  QLineEdit* Value;
};

}  // namespace

// at() throws for an index past the table, such as Count.
const char16_t* MBFilterOpText(TMBFilterOp op) { return kOpTexts.at(static_cast<std::size_t>(op)); }

// Everything except 序号 and Count may be named, so 代码 and 名称 are filter columns too.
bool IsMBFilterColumn(TMBColumn column) { return column != TMBColumn::No && column != TMBColumn::Count; }

// An empty condition list accepts every row.
bool TMBFilter::Accepts(const TMBRow& row) const {
  return std::all_of(Conditions.begin(), Conditions.end(),
                     [&](const TMBFilterCondition& c) { return conditionHolds(c, row); });
}

// Each condition is written as caption, operator text and the raw typed value, and the conditions
// are joined with " 且 ".
QString TMBFilter::Text(TMBCaptionMode mode) const {
  QStringList parts;
  for (const TMBFilterCondition& c : Conditions)
    parts << MBColumnCaption(c.Column, mode) + u' ' + QString::fromUtf16(MBFilterOpText(c.Op)) + u' ' + c.Value;
  return parts.join(u" 且 "_qs);
}

void WriteMBFilter(QDataStream& out, const TMBFilter& filter) {
  // Active is not written, so a filter read back keeps the default Active of false.
  out << quint32(filter.Conditions.size());
  for (const TMBFilterCondition& c : filter.Conditions) out << qint32(c.Column) << qint32(c.Op) << c.Value;
}

bool ReadMBFilter(QDataStream& in, TMBFilter& filter) {
  quint32 count = 0;
  in >> count;
  // Reads into a local filter and assigns it only at the end, so on any failure the caller's
  // filter is left as it was. Each column and operator is range-checked before its cast, and a
  // column that is not a filter column also fails.
  if (in.status() != QDataStream::Ok || count > kMaxConditions) return false;
  TMBFilter read;
  for (quint32 i = 0; i < count; ++i) {
    qint32 column = -1, op = -1;
    QString value;
    in >> column >> op >> value;
    if (in.status() != QDataStream::Ok || column < 0 || column >= kMBColumnCount ||
        !IsMBFilterColumn(static_cast<TMBColumn>(column)) || op < 0 || op >= int(TMBFilterOp::Count))
      return false;
    read.Conditions.push_back({static_cast<TMBColumn>(column), static_cast<TMBFilterOp>(op), value});
  }
  filter = std::move(read);
  return true;
}

void TMBFilterHistory::Add(const TMBFilter& filter) {
  if (filter.Conditions.empty()) return;
  // Filters with equal conditions count as duplicates whatever their Active flag. The old copy is
  // removed, the new one goes to the front, and the list is then cut to kMaxCount.
  std::erase_if(Items, [&](const TMBFilter& known) { return known.Conditions == filter.Conditions; });
  Items.insert(Items.begin(), filter);
  if (Items.size() > kMaxCount) Items.resize(kMaxCount);
}

TdlgMBFilter::TdlgMBFilter(QWidget* owner, const TMBFilter& filter, const TMBFilterHistory& history,
                           TMBCaptionMode mode)
    : QDialog(owner), Mode(mode), RecentFilters(history.Filters()), Ended(filter) {
  setWindowTitle(u"过滤器"_qs);
  resize(520, 300);
  auto* layout = new QVBoxLayout(this);

  auto* recentLine = new QHBoxLayout;
  recentLine->addWidget(new QLabel(u"最近使用："_qs));
  Recent = new QComboBox(this);
  // Item 0 is blank, so recent filter i sits at index i + 1, and choosing the blank item loads
  // nothing.
  Recent->addItem({});
  for (const TMBFilter& known : RecentFilters) Recent->addItem(known.Text(mode));
  connect(Recent, &QComboBox::activated, this, [this](int index) {
    if (index > 0) LoadConditions(RecentFilters[static_cast<std::size_t>(index - 1)]);
  });
  recentLine->addWidget(Recent, 1);
  layout->addLayout(recentLine);

  auto* rowsHost = new QWidget;
  Rows = new QVBoxLayout(rowsHost);
  // The stretch stays last, and AddCondition inserts rows above it so they stay packed at the top.
  Rows->addStretch();
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setWidget(rowsHost);
  layout->addWidget(scroll, 1);

  auto* buttons = new QHBoxLayout;
  auto* add = new QPushButton(u"添加条件"_qs);
  connect(add, &QPushButton::clicked, this, [this] { AddCondition({}); });
  buttons->addWidget(add);
  buttons->addStretch();
  for (auto [caption, active] : {std::pair{u"确定", true}, std::pair{u"取消过滤", false}}) {
    auto* button = new QPushButton(QString::fromUtf16(caption));
    // 确定 finishes with active set to true, and 取消过滤 with it set to false.
    connect(button, &QPushButton::clicked, this, [this, active = active] { Finish(active); });
    buttons->addWidget(button);
  }
  auto* cancel = new QPushButton(u"取消"_qs);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);

  LoadConditions(filter);
}

std::vector<QWidget*> TdlgMBFilter::ConditionRows() const {
  std::vector<QWidget*> rows;
  for (int i = 0; i < Rows->count(); ++i)
    if (auto* row = dynamic_cast<TConditionRow*>(Rows->itemAt(i)->widget()); row && !row->isHidden())
      rows.push_back(row);
  return rows;
}

void TdlgMBFilter::LoadConditions(const TMBFilter& filter) {
  // The current rows are cleared before loading, and an empty filter still leaves one blank row to
  // type into.
  for (QWidget* row : ConditionRows()) delete row;
  for (const TMBFilterCondition& condition : filter.Conditions) AddCondition(condition);
  if (filter.Conditions.empty()) AddCondition({});
}

void TdlgMBFilter::AddCondition(const TMBFilterCondition& condition) {
  Rows->insertWidget(Rows->count() - 1, new TConditionRow(Mode, condition));
}

int TdlgMBFilter::ConditionCount() const { return int(ConditionRows().size()); }

// Rows with a blank value are dropped, and ConditionRows yields only TConditionRow widgets, so the
// static_cast holds. The result is active only when 确定 was pressed and at least one condition
// remains.
void TdlgMBFilter::Finish(bool active) {
  TMBFilter result;
  for (QWidget* widget : ConditionRows()) {
    const auto* row = static_cast<TConditionRow*>(widget);
    if (!row->Value->text().trimmed().isEmpty()) result.Conditions.push_back(row->Condition());
  }
  result.Active = active && !result.Conditions.empty();
  Ended = std::move(result);
  accept();
}

TMBFilter TdlgMBFilter::Result() const { return Ended; }

}  // namespace mb
