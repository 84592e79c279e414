/*
 * Runs the keyboard query tool's stock and date processors, and the standard tool that holds both.
 * Each stock Query asks Stocks for the current table, rebuilds the upper-cased candidates only
 * when the table object differs, scores every candidate and keeps pointers into Candidates as
 * Results. The date processor turns digit runs and the words for today and yesterday into yyyymmdd
 * numbers, no later than the Today it took from the clock when it was made. The standard tool
 * registers both processors with its tool and answers which kind of answer was chosen, reading the
 * chosen index back from that processor.
 */
#include "plugins/tools/un_QueryProcessors.h"

#include <algorithm>
#include <string_view>

namespace {

// Only ASCII letters change, so Chinese names and digits are kept as they are; lowering below
// works the same way.
std::u16string ToUpperAscii(std::u16string_view Text) {
  std::u16string upper(Text);
  for (char16_t& c : upper)
    if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
  return upper;
}

std::u16string ToLowerAscii(std::u16string_view Text) {
  std::u16string lower(Text);
  for (char16_t& c : lower)
    if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
  return lower;
}

// Empty when the text has no blank.
std::u16string WithoutBlanks(const std::u16string& Text) {
  // An empty copy never matches in StartsWith or Contains, so a name without blanks adds no second
  // match.
  if (Text.find(u' ') == std::u16string::npos) return {};
  std::u16string packed = Text;
  std::erase(packed, u' ');
  return packed;
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// A non-empty text at the start of another.
bool StartsWith(std::u16string_view Text, std::u16string_view Part) { return !Part.empty() && Text.starts_with(Part); }

// An empty part never counts as found, so Score gives 0 to an empty text; Query deals with empty
// text itself.
bool Contains(std::u16string_view Text, std::u16string_view Part) {
  return !Part.empty() && Text.find(Part) != std::u16string_view::npos;
}

// A null BSTR gives an empty text, since SysStringLen returns 0 for it.
std::u16string TextOf(BSTR Text) { return std::u16string(Text ? Text : u"", SysStringLen(Text)); }

HRESULT AnswerText(const std::u16string& Text, BSTR* Result) {
  if (!Result) return E_POINTER;
  *Result = qxcom::WideString(Text).detach();
  return S_OK;
}

// Packs the date as yyyymmdd in one integer, so comparing numbers orders them like dates.
int32_t DateNumber(const QDate& Date) { return Date.year() * 10000 + Date.month() * 100 + Date.day(); }

[[noreturn]] void BadIndex(int32_t Index) {
  throw qxcom::OleError(E_INVALIDARG, u"查询结果的序号超出范围：" + qxcom::utf8ToUtf16(std::to_string(Index)));
}

// Results is replaced only when the new list differs; Changed may be null.
template <class List, class Result>
HRESULT AnswerChanged(List&& Found, List& Results, Result* Changed) {
  const bool changed = Found != Results;
  if (changed) Results = std::move(Found);
  if (Changed) *Changed = changed ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

}  // namespace

// ---- stocks ----

Tqx2StockQueryProcessor::Tqx2StockQueryProcessor(TStockTable Stocks) : Stocks(std::move(Stocks)) {}

// Tables are compared by pointer, so a null table twice in a row keeps its answers, and a null
// table gives no candidates.
bool Tqx2StockQueryProcessor::Follow(std::shared_ptr<const TInternalStockEnum> Table) {
  if (Table == ReadFrom) return false;
  std::vector<TStockQueryItem> read;
  const int32_t count = Table ? Table->Count() : 0;
  read.reserve(static_cast<std::size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    const TStockEntry& entry = Table->At(i);
    TStockQueryItem item{};
    item.StockID = entry.StockID;
    item.Market = entry.Market;
    item.Code = ToUpperAscii(entry.Code);
    item.Name = ToUpperAscii(entry.Name);
    item.Spell = ToUpperAscii(entry.Spell);
    item.ReversedCode = std::u16string(item.Code.rbegin(), item.Code.rend());
    item.NameNoBlank = WithoutBlanks(item.Name);
    item.SpellNoBlank = WithoutBlanks(item.Spell);
    read.push_back(std::move(item));
  }
  // Results point into Candidates, so they must be cleared before Candidates is replaced, or they
  // would dangle.
  const bool dropped = !Results.empty();
  Results.clear();
  Candidates = std::move(read);
  ReadFrom = std::move(Table);
  return dropped;
}

// The first matching tier wins; Text must already be upper-cased. For Code "600519" and text "519"
// there is no prefix, but the reversed code "915006" starts with "915", so the score is 998.
int Tqx2StockQueryProcessor::Score(const TStockQueryItem& Item, const std::u16string& Text) {
  if (StartsWith(Item.Code, Text) || StartsWith(Item.Name, Text) || StartsWith(Item.Spell, Text)) return 999;
  if (StartsWith(Item.ReversedCode, std::u16string(Text.rbegin(), Text.rend()))) return 998;
  if (StartsWith(Item.NameNoBlank, Text) || StartsWith(Item.SpellNoBlank, Text)) return 997;
  for (const std::u16string* field : {&Item.Code, &Item.Name, &Item.NameNoBlank, &Item.Spell, &Item.SpellNoBlank})
    if (Contains(*field, Text)) return 996;
  return 0;
}

HRESULT Tqx2StockQueryProcessor::Query(BSTR Text, VARIANT_BOOL* Changed) {
  return safeCall([&] {
    // Follow runs first, so no scored pointer refers to entries of an older table.
    const bool dropped = Follow(Stocks ? Stocks() : nullptr);
    const std::u16string text = ToUpperAscii(TextOf(Text));
    std::vector<std::pair<int, const TStockQueryItem*>> scored;
    for (const TStockQueryItem& item : Candidates) {
      // An empty text lists every candidate at 999 when IgnoreEmptyText is set, and none
      // otherwise.
      const int score = text.empty() ? (IgnoreEmptyText ? 999 : 0) : Score(item, text);
      if (score > 0) scored.emplace_back(score, &item);
    }
    // Codes are upper-cased already; equal scores and codes keep table order.
    std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) {
      // Higher scores come first, and codes ascend within a score.
      return a.first != b.first ? a.first > b.first : a.second->Code < b.second->Code;
    });
    std::vector<const TStockQueryItem*> found;
    found.reserve(scored.size());
    for (const auto& [score, item] : scored) found.push_back(item);
    AnswerChanged(std::move(found), Results, Changed);
    // A new table counts as a change even when both the old and the new answers are empty, because
    // Follow already cleared Results.
    if (dropped && Changed) *Changed = VARIANT_TRUE;
  });
}

const TStockQueryItem& Tqx2StockQueryProcessor::Result(int32_t Index) const {
  // Throws E_INVALIDARG for an index outside 0 .. count - 1.
  if (Index < 0 || Index >= static_cast<int32_t>(Results.size())) BadIndex(Index);
  return *Results[Index];
}

HRESULT Tqx2StockQueryProcessor::GetCount(int32_t* Result) {
  if (!Result) return E_POINTER;
  *Result = static_cast<int32_t>(Results.size());
  return S_OK;
}

HRESULT Tqx2StockQueryProcessor::GetItemText(int32_t Index, BSTR* Result) {
  return safeCall([&] {
    const TStockQueryItem& item = this->Result(Index);
    AnswerText(item.Code + u"    " + item.Name, Result);
  });
}

HRESULT Tqx2StockQueryProcessor::GetCaption(BSTR* Result) { return AnswerText(u"股票、指数", Result); }

HRESULT Tqx2StockQueryProcessor::GetItemStockID(int32_t Index, int32_t* Result) {
  // The pointer is checked outside safeCall; only the index check can throw.
  if (!Result) return E_POINTER;
  return safeCall([&] { *Result = this->Result(Index).StockID; });
}

HRESULT Tqx2StockQueryProcessor::Get_IgnoreEmptyText(VARIANT_BOOL* Result) {
  if (!Result) return E_POINTER;
  *Result = IgnoreEmptyText ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT Tqx2StockQueryProcessor::Set_IgnoreEmptyText(VARIANT_BOOL Value) {
  IgnoreEmptyText = Value != VARIANT_FALSE;
  return S_OK;
}

// ---- dates ----

Tqx2DateQueryProcessor::Tqx2DateQueryProcessor(TClock Clock) : Clock(std::move(Clock)), Today(this->Clock()) {}

// Years 0–9 become 2000–2009 and 96–99 become 1996–1999; any year up to 1995, any date after Today
// and any date already listed are dropped.
void Tqx2DateQueryProcessor::AddDate(int64_t Year, int64_t Month, int64_t Day, std::vector<int32_t>& Dates) const {
  if (Year < 10)
    Year += 2000;
  else if (Year >= 96 && Year <= 99)
    Year += 1900;
  // The 65535 bounds keep the values inside int before QDate is built.
  if (Year <= 1995 || Year > 65535 || Month > 65535 || Day > 65535) return;
  const QDate date(static_cast<int>(Year), static_cast<int>(Month), static_cast<int>(Day));
  if (!date.isValid() || date > Today) return;
  const int32_t number = DateNumber(date);
  if (std::find(Dates.begin(), Dates.end(), number) == Dates.end()) Dates.push_back(number);
}

// Every way of cutting the digit runs into up to three numbers.
void Tqx2DateQueryProcessor::ParseNumbers(const std::u16string& Text, std::vector<int32_t>& Dates) const {
  // Each run of digits becomes one number; every other character only separates runs.
  std::vector<int64_t> numbers;
  for (size_t at = 0; at < Text.size();) {
    if (!IsDigit(Text[at])) {
      ++at;
      continue;
    }
    int64_t value = 0;
    const size_t start = at;
    for (; at < Text.size() && IsDigit(Text[at]); ++at) {
      value = value * 10 + (Text[at] - u'0');
      if (value > INT32_MAX)
        throw qxcom::OleError(E_FAIL, u"“" + Text.substr(start, at + 1 - start) + u"…”不是有效的整数");
    }
    numbers.push_back(value);
  }
  const int64_t year = Today.year(), month = Today.month();
  switch (numbers.size()) {
    case 1:
      // A number below 10000001 is a day of this month; a larger one is read as yyyymmdd, so
      // 20010305 gives year 2001, month 3, day 5.
      if (numbers[0] < 10000001)
        AddDate(year, month, numbers[0], Dates);
      else
        AddDate(numbers[0] / 10000, numbers[0] / 100 % 100, numbers[0] % 100, Dates);
      break;
    case 2:
      AddDate(year, numbers[0], numbers[1], Dates);
      break;
    case 3:
      // Splitting three numbers would make four, which yields nothing, so the search stops here.
      return AddDate(numbers[0], numbers[1], numbers[2], Dates);
    default:
      return;
  }
  // Each split between two adjacent digits is tried again. For "315", day 315 fails, "3 15" gives
  // month 3 day 15, and "31 5" fails. The same cut can be reached by more than one path; AddDate
  // keeps each date once.
  for (size_t at = 1; at < Text.size(); ++at)
    if (IsDigit(Text[at - 1]) && IsDigit(Text[at])) ParseNumbers(Text.substr(0, at) + u' ' + Text.substr(at), Dates);
}

std::vector<int32_t> Tqx2DateQueryProcessor::DatesOf(const std::u16string& Text) const {
  // Lower-cased so that the keywords match typing in any case.
  const std::u16string text = ToLowerAscii(Text);
  std::vector<int32_t> dates;
  ParseNumbers(text, dates);
  const auto addOnce = [&dates](int32_t date) {
    if (std::find(dates.begin(), dates.end(), date) == dates.end()) dates.push_back(date);
  };
  // The typed text must be a prefix of a keyword, so "to" or "y" already match; an empty text
  // matches none.
  if (StartsWith(u"jintian", text) || StartsWith(u"today", text) || StartsWith(u"今天", text))
    addOnce(DateNumber(Today));
  if (StartsWith(u"zuotian", text) || StartsWith(u"yesterday", text) || StartsWith(u"昨天", text))
    addOnce(DateNumber(Clock().addDays(-1)));
  return dates;
}

HRESULT Tqx2DateQueryProcessor::Query(BSTR Text, VARIANT_BOOL* Changed) {
  return safeCall([&] { AnswerChanged(DatesOf(TextOf(Text)), Results, Changed); });
}

int32_t Tqx2DateQueryProcessor::Result(int32_t Index) const {
  if (Index < 0 || Index >= static_cast<int32_t>(Results.size())) BadIndex(Index);
  return Results[Index];
}

HRESULT Tqx2DateQueryProcessor::GetCount(int32_t* Result) {
  if (!Result) return E_POINTER;
  *Result = static_cast<int32_t>(Results.size());
  return S_OK;
}

HRESULT Tqx2DateQueryProcessor::GetItemText(int32_t Index, BSTR* Result) {
  return safeCall([&] {
    const int32_t date = this->Result(Index);
    // The %2d widths pad single-digit months and days with a blank.
    QString text = QString::asprintf("%4d年%2d月%2d日", date / 10000, date / 100 % 100, date % 100);
    if (date == DateNumber(Today)) text += u"，今天";
    AnswerText(text.toStdU16String(), Result);
  });
}

HRESULT Tqx2DateQueryProcessor::GetCaption(BSTR* Result) { return AnswerText(u"切换日期", Result); }

HRESULT Tqx2DateQueryProcessor::GetItemDate(int32_t Index, int32_t* Result) {
  if (!Result) return E_POINTER;
  return safeCall([&] { *Result = this->Result(Index); });
}

// ---- the standard tool ----

Tqx2StandardQueryTool::Tqx2StandardQueryTool(Tqx2StockQueryProcessor::TStockTable Stocks,
                                             Tqx2DateQueryProcessor::TClock Clock)
    : StockProcessor(new Tqx2StockQueryProcessor(std::move(Stocks))),
      DateProcessor(new Tqx2DateQueryProcessor(std::move(Clock))) {
  // Order 0 puts the stock processor first and order 1 puts the date processor after it.
  Tool().AddProcessor(StockProcessor.get(), 0);
  Tool().AddProcessor(DateProcessor.get(), 1);
}

HRESULT Tqx2StandardQueryTool::Get_IsDateSelected(VARIANT_BOOL* Result) {
  if (!Result) return E_POINTER;
  *Result = Chose(DateProcessor.get()) ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT Tqx2StandardQueryTool::Get_IsStockSelected(VARIANT_BOOL* Result) {
  if (!Result) return E_POINTER;
  *Result = Chose(StockProcessor.get()) ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT Tqx2StandardQueryTool::Get_SelectedDate(int32_t* Result) {
  if (!Result) return E_POINTER;
  *Result = -1;
  if (!Chose(DateProcessor.get())) return S_OK;
  // The tool's selected index is checked again by the processor, which fails for one out of range.
  return DateProcessor->GetItemDate(Tool().SelectedIndex(), Result);
}

HRESULT Tqx2StandardQueryTool::Get_SelectedStockID(int32_t* Result) {
  if (!Result) return E_POINTER;
  *Result = -1;
  if (!Chose(StockProcessor.get())) return S_OK;
  return StockProcessor->GetItemStockID(Tool().SelectedIndex(), Result);
}
