/*
 * Builds the holdings grid's rows and serves them through a table model and a sorting proxy.
 * MakeStockRow turns a stock's quarterly sums into optional cell values. The model derives text,
 * alignment and colours from these values and exposes raw sort keys on Qt::UserRole, which the
 * proxy's lessThan compares. The proxy adds row numbers and the tint, both taken from view rows,
 * so they follow any sort. SetRows replaces all rows in a single model reset.
 */
#include "plugins/trust/un_FundStockGrid.h"

#include "platform/ui/color.h"
#include "qxPublic/un_qxPublicTemp.h"

#include <array>

namespace {

// Indexed by TFundStockColumn, so the captions must stay in the enum's order.
const std::array<const char16_t*, fscColumnCount> kCaptions = {
    u"序号",           u"代码",        u"名称",         u"持股家数",
    u"增减持",         u"持股数量",    u"季末持股金额", u"上季度持股数量",
    u"上季度持股金额", u"持股比例[%]", u"持股比例变化", u"季末流通盘",
    u"季末流通市值",   u"ID"};

// Zero and negative sums become empty cells, which sort last.
std::optional<double> positive(double Value) { return Value > 0 ? std::optional<double>(Value) : std::nullopt; }

// The number, code, name and direction columns have no numeric value and fall to the default.
std::optional<double> valueOf(const TFundStockRow& Row, int Column) {
  switch (Column) {
    case fscFundCount:
      return Row.FundCount ? std::optional<double>(*Row.FundCount) : std::nullopt;
    case fscHoldAmount:
      return Row.HoldAmount;
    case fscHoldMoney:
      return Row.HoldMoney;
    case fscLastAmount:
      return Row.LastAmount;
    case fscLastMoney:
      return Row.LastMoney;
    case fscHoldPercent:
      return Row.HoldPercent;
    case fscPercentChanged:
      return Row.PercentChanged;
    case fscStockTQ:
      return Row.StockTQ;
    case fscCapital:
      return Row.Capital;
    case fscStockID:
      return Row.StockID;
    default:
      return std::nullopt;
  }
}

// An empty direction text becomes a null key, so it sorts last like an empty number.
QVariant sortValue(const TFundStockRow& Row, int Column) {
  switch (Column) {
    case fscCode:
      return Row.Code;
    case fscName:
      return Row.Name;
    case fscRise:
      return Row.Rise.isEmpty() ? QVariant() : QVariant(Row.Rise);
    default: {
      const auto value = valueOf(Row, Column);
      return value ? QVariant(*value) : QVariant();
    }
  }
}

}  // namespace

TFundStockRow MakeStockRow(int32_t StockID, const QString& Code, const QString& Name, const TFundStockInfo* Current,
                           const TFundStockInfo* Previous) {
  TFundStockRow row;
  row.StockID = StockID;
  row.Code = Code;
  row.Name = Name;
  if (Current) {
    row.FundCount = Current->FundCount;
    // Share counts are multiplied by 10000 before the positive check.
    row.HoldAmount = positive(double(Current->HoldShares) * 10000);
    row.HoldMoney = positive(Current->HoldValue);
    // Without a quote date the held share, tradable shares and capital stay empty. Capital is
    // Price * FloatShares * 10000: for example, 12.5 * 3000 * 10000 = 375,000,000.
    if (Current->QuoteDate > 0) {
      if (const auto percent = Current->HoldPercent()) row.HoldPercent = *percent;
      row.StockTQ = double(Current->FloatShares) * 10000;
      row.Capital = double(Current->Price) * Current->FloatShares * 10000;
    }
  }
  if (Previous) {
    row.LastAmount = positive(double(Previous->HoldShares) * 10000);
    row.LastMoney = positive(Previous->HoldValue);
  }
  // Called even when either sum is null; the direction text is stored as given.
  const THoldingChange change = HoldingChange(Current, Previous);
  row.Rise = QString::fromUtf16(change.Direction);
  if (change.Change) row.PercentChanged = *change.Change;
  return row;
}

QString FundNumberText(double Value) { return QString::fromStdU16String(FormatWithUnits(0, 0, Value)); }

void TFundStockModel::SetRows(std::vector<TFundStockRow> Rows, bool QuarterComplete) {
  beginResetModel();
  Rows_ = std::move(Rows);
  QuarterComplete_ = QuarterComplete;
  endResetModel();
}

int TFundStockModel::rowCount(const QModelIndex& Parent) const { return Parent.isValid() ? 0 : int(Rows_.size()); }

int TFundStockModel::columnCount(const QModelIndex& Parent) const { return Parent.isValid() ? 0 : fscColumnCount; }

QVariant TFundStockModel::data(const QModelIndex& Index, int Role) const {
  // The row check keeps an index that is out of range from reading past Rows_.
  if (!Index.isValid() || size_t(Index.row()) >= Rows_.size()) return {};
  const TFundStockRow& row = Rows_[size_t(Index.row())];
  const int column = Index.column();
  switch (Role) {
    case Qt::UserRole:
      return sortValue(row, column);
    case Qt::DisplayRole:
      if (column == fscCode) return row.Code;
      if (column == fscName) return row.Name;
      if (column == fscRise) return row.Rise;
      // The text is blanked while the quarter is incomplete, but the UserRole sort key is still
      // given.
      if (column == fscPercentChanged && !QuarterComplete_) return {};
      // Fund counts and stock IDs show as plain numbers, without FundNumberText's units.
      if (column == fscFundCount || column == fscStockID) return sortValue(row, column);
      if (const auto value = valueOf(row, column)) return FundNumberText(*value);
      return {};
    case Qt::TextAlignmentRole:
      if (column == fscNo || column == fscRise) return int(Qt::AlignCenter);
      if (column == fscCode || column == fscName) return int(Qt::AlignLeft | Qt::AlignVCenter);
      return int(Qt::AlignRight | Qt::AlignVCenter);
    case Qt::ForegroundRole:
      if (column == fscRise && row.Rise == u"增") return qxui::toQColor(qxui::clRed);
      if (column == fscRise && row.Rise == u"减") return qxui::toQColor(qxui::clGreen);
      if (column == fscPercentChanged && row.PercentChanged)
        return qxui::toQColor(*row.PercentChanged >= 0 ? qxui::clRed : qxui::clGreen);
      return {};
    case Qt::BackgroundRole:
      if (column == fscPercentChanged && !QuarterComplete_) return qxui::toQColor(qxui::clSilver);
      return {};
    default:
      return {};
  }
}

QVariant TFundStockModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
  // Only horizontal display headers have text; row headers stay empty.
  if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole || Section < 0 || Section >= fscColumnCount) return {};
  return QString::fromUtf16(kCaptions[size_t(Section)]);
}

QVariant TFundStockSort::data(const QModelIndex& Index, int Role) const {
  // Numbered from the proxy row, so the numbers stay 1..n whatever the sort.
  if (Role == Qt::DisplayRole && Index.column() == fscNo) return Index.row() + 1;
  if (Role == Qt::BackgroundRole) {
    const QVariant own = QSortFilterProxyModel::data(Index, Role);
    // A background the model sets, such as the silver change column, takes precedence. Proxy rows
    // 0, 2, 4… take the tint.
    if (own.isValid() || Index.row() % 2 != 0) return own;
    return qxui::toQColor(qxui::ColorToRGB(qxui::clInfoBk));
  }
  return QSortFilterProxyModel::data(Index, Role);
}

bool TFundStockSort::lessThan(const QModelIndex& Left, const QModelIndex& Right) const {
  const QVariant a = sourceModel()->data(Left, Qt::UserRole), b = sourceModel()->data(Right, Qt::UserRole);
  const auto presence = [](const QVariant& v) { return v.isValid() ? std::optional<int>(0) : std::nullopt; };
  // The proxy reverses lessThan's answers in descending order, so the order is passed on to keep
  // empty keys last both ways.
  if (!a.isValid() || !b.isValid())
    return CompareEmptyLast(presence(a), presence(b), sortOrder() == Qt::DescendingOrder) < 0;
  return QVariant::compare(a, b) == QPartialOrdering::Less;
}
