// The finance pack: per stock and trade date, the valuation figures of the
// day's close against the latest quarterly statements in the finance cache.
#include <optional>
#include <utility>

#include "quote/vantix/index/FinanceFigures.h"
#include "quote/vantix/index/PackRegistry.h"
#include "quote/vantix/index/PackSupport.h"
#include "qx2base/interfaces/IndicatorPackRecords.h"

namespace VKN::Vantix::Index {

namespace {

using IO::DayQuote;
using IO::IIndexCache;
using IO::StockEntry;

constexpr const char* kSource = "index\\Finance";

// Quarters the day form looks back over for each statement.
constexpr int kIncomeQuarters = 8;
constexpr int kBalanceQuarters = 4;
// The range form looks for both statements at one quarter above this
// distance (in codes) from the date's quarter: eight quarters.
constexpr std::int32_t kRangeSpan = 20;

bool isFinanceKind(std::int32_t stockId) {
  const std::uint32_t kind = securityKind(stockId);
  return kind == 0x010000 || kind == 0x070000 || kind == 0x0A0000;
}

// The two statement tables of the finance cache.
class Statements {
 public:
  // None when there is no finance cache or it lacks a table.
  static std::optional<Statements> of(IIndexCache* cache) {
    if (!cache) return std::nullopt;
    const IO::IndexInfo* income = cache->get_IndexInfo(kIncomeStatementPackName.Utf8);
    const IO::IndexInfo* balance = cache->get_IndexInfo(kBalanceSheetPackName.Utf8);
    if (!income || !balance) return std::nullopt;
    return Statements(*cache, income->id, balance->id);
  }

  std::optional<IncomeStatement> income(std::int32_t stockId, std::int32_t quarter) const {
    std::uint32_t length = 0;
    const std::uint8_t* bytes = value(stockId, quarter, incomeId_, &length);
    return IncomeStatement::parse(bytes, length);
  }
  std::optional<BalanceSheet> balance(std::int32_t stockId, std::int32_t quarter) const {
    std::uint32_t length = 0;
    const std::uint8_t* bytes = value(stockId, quarter, balanceId_, &length);
    return BalanceSheet::parse(bytes, length);
  }

 private:
  Statements(IIndexCache& cache, std::int32_t incomeId, std::int32_t balanceId)
      : cache_(&cache), incomeId_(incomeId), balanceId_(balanceId) {}

  const std::uint8_t* value(std::int32_t stockId, std::int32_t quarter, std::int32_t indexId,
                            std::uint32_t* length) const {
    return cache_->get_QuarterValue(static_cast<std::uint32_t>(stockId), static_cast<std::uint32_t>(quarter),
                                    static_cast<std::uint32_t>(indexId), length);
  }

  IIndexCache* cache_;
  std::int32_t incomeId_, balanceId_;
};

// The first quarter from `from` back, over at most `count` valid codes, at
// which `find` finds a statement.
template <class Find>
auto latestStatement(std::int32_t from, int count, Find find) -> std::pair<std::int32_t, decltype(find(from))> {
  std::int32_t quarter = from;
  for (int n = 0; n < count && IO::isQuarterCode(static_cast<std::uint32_t>(quarter)); ++n) {
    if (auto statement = find(quarter)) return {quarter, statement};
    quarter = previousQuarter(quarter);
  }
  return {0, std::nullopt};
}

// Figures from the statements found at `quarter`, with the annual
// statement of the year before unless they are annual themselves.
void applyFoundStatements(FinanceValue& value, const Statements& statements, std::int32_t stockId, std::int32_t quarter,
                          float close, const IncomeStatement& income, const BalanceSheet& balance) {
  std::optional<IncomeStatement> annual;
  if (quarter % 10 != 4) annual = statements.income(stockId, annualQuarterOf(quarter));
  applyFinanceFigures(value, close, income, balance, annual ? &*annual : nullptr);
}

// Day form: each statement is the latest one found on its own.
FinanceValue dayValue(IIndexCache* financeCache, std::int32_t stockId, std::int32_t date, float close) {
  FinanceValue value;
  value.tag = IO::kIndexValueTag;
  const std::optional<Statements> statements = Statements::of(financeCache);
  if (!statements) return value;
  value.status = kFinanceNoStatements;
  const std::int32_t current = quarterOfDate(date);
  const auto [incomeQuarter, income] =
      latestStatement(current, kIncomeQuarters, [&](std::int32_t q) { return statements->income(stockId, q); });
  const auto [balanceQuarter, balance] =
      latestStatement(current, kBalanceQuarters, [&](std::int32_t q) { return statements->balance(stockId, q); });
  if (!income || !balance) return value;
  value.status = incomeQuarter == current && balanceQuarter == current ? kFinanceCurrent : kFinanceOlder;
  applyFoundStatements(value, *statements, stockId, incomeQuarter, close, *income, *balance);
  return value;
}

// Range form: both statements of one quarter.
FinanceValue rangeValue(IIndexCache* financeCache, std::int32_t stockId, std::int32_t date, float close) {
  FinanceValue value;
  const std::optional<Statements> statements = Statements::of(financeCache);
  if (!statements) return value;
  value.status = kFinanceNoStatements;
  const std::int32_t current = quarterOfDate(date);
  for (std::int32_t quarter = current; quarter > current - kRangeSpan; quarter = previousQuarter(quarter)) {
    const std::optional<IncomeStatement> income = statements->income(stockId, quarter);
    if (!income) continue;
    const std::optional<BalanceSheet> balance = statements->balance(stockId, quarter);
    if (!balance) continue;
    value.status = quarter == current ? kFinanceCurrent : kFinanceOlder;
    applyFoundStatements(value, *statements, stockId, quarter, close, *income, *balance);
    break;
  }
  return value;
}

void putFinance(IIndexCache& cache, std::int32_t stockId, std::int32_t date, std::int32_t indexId,
                const FinanceValue& value, std::uint8_t* out) {
  value.store(out);
  cache.put_Value(static_cast<std::uint32_t>(stockId), static_cast<std::uint32_t>(date),
                  static_cast<std::uint32_t>(indexId), out, FinanceValue::kSize);
}

// The day form computes trading days only; the range form computes a
// suspended day and an upgrade marker as well.
bool isComputedInDay(std::uint8_t state) {
  return state == IO::kDayNormal || state == IO::kDayFirstRecord || state == IO::kDayFirstAfterSuspend;
}
bool isComputedInRange(std::uint8_t state) {
  return isComputedInDay(state) || state == IO::kDaySuspended || state == IO::kDayUpgradeMarker;
}

std::int32_t financeDay(DayContext& context) {
  if (!context.stock || !isFinanceKind(context.stock->id)) return 0;
  const StockEntry& stock = *context.stock;
  if (!context.quote) raiseLackQuote(kSource, context.indexInfo->name, stock, context.date);
  const std::uint8_t state = context.quote->state;
  const std::int32_t indexId = context.indexInfo->id;
  if (isComputedInDay(state)) {
    const FinanceValue value = dayValue(context.financeCache, stock.id, context.date, context.quote->close);
    putFinance(*context.indexCache, stock.id, context.date, indexId, value, context.output);
  } else {
    advanceLatest(*context.indexCache, stock.id, indexId, context.date);
  }
  return 0;
}

void financeRangeDay(RangeContext& context, IO::IQuoteCache&, std::int32_t stockId, std::int32_t date,
                     const DayQuote& day, std::uint8_t* output) {
  const FinanceValue value = rangeValue(context.financeCache, stockId, date, day.close);
  putFinance(*context.indexCache, stockId, date, context.indexInfo->id, value, output);
}

std::int32_t financeSource(RangeContext& context) {
  computeTargetDays(context, isFinanceKind, isComputedInRange, financeRangeDay);
  return 0;
}

std::int32_t financeSources(RangeContext& context, std::vector<std::int32_t>& sources, std::uint32_t& outputSize) {
  listTargetAlone(context, isFinanceKind, FinanceValue::kSize, sources, outputSize);
  return 0;
}

}  // namespace

PackEntry financePack() {
  PackEntry entry;
  entry.name = kFinancePackName.Utf8;
  entry.handlers.calculateDay = financeDay;
  entry.handlers.calculateSource = financeSource;
  entry.handlers.listSources = financeSources;
  return entry;
}

}  // namespace VKN::Vantix::Index
