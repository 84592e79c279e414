// The stock and date processors of the keyboard query tool, and the standard
// tool that shows both: stocks, indexes and funds found by code, name or
// pinyin initials; dates made of the words "today" and "yesterday" (in pinyin,
// English or Chinese) or of the numbers typed.
#pragma once

#include "plugins/tools/un_QueryTool.h"
#include "plugins/tools/un_StockTable.h"
#include "qx2base/interfaces/qxhost50_TLB.h"
#include "qx2base/objects/un_DispatchedObject.h"

#include <QDate>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// One entry of the stock table as the query compares it (ASCII letters upper-cased).
struct TStockQueryItem {
  int32_t StockID;
  int32_t Market;
  std::u16string Code;
  std::u16string Name;
  std::u16string ReversedCode;
  std::u16string NameNoBlank;  // empty when Name has no blank
  std::u16string Spell;
  std::u16string SpellNoBlank;  // empty when Spell has no blank
};

class Tqx2StockQueryProcessor final : public TDispatchedObject<Tqx2StockQueryProcessor, Iqx2StockQueryProcessor> {
 public:
  static constexpr qxcom::InterfaceEntry<Tqx2StockQueryProcessor> interfaceTable[] = {
      qxcom::interfaceEntry<Tqx2StockQueryProcessor, Iqx2StockQueryProcessor>(IID_Iqx2StockQueryProcessor),
      qxcom::interfaceEntry<Tqx2StockQueryProcessor, Iqx2StockQueryProcessor>(IID_IvknQueryProcessor)};

  // The stock table as it is now (a download reloads it); none when there is
  // none.
  using TStockTable = std::function<std::shared_ptr<const TInternalStockEnum>()>;

  // Each query searches the table Stocks gives at that moment; its entries
  // are read again only when it is another table than the one read last.
  explicit Tqx2StockQueryProcessor(TStockTable Stocks);

  // 999 prefix of code, name or initials; 998 suffix of the code; 997 prefix
  // of the blank-less name or initials; 996 anywhere; 0 not found.
  static int Score(const TStockQueryItem& Item, const std::u16string& Text);

  HRESULT Query(BSTR Text, VARIANT_BOOL* Changed) override;
  HRESULT GetCount(int32_t* Result) override;
  // Code, four blanks, name.
  HRESULT GetItemText(int32_t Index, BSTR* Result) override;
  HRESULT GetCaption(BSTR* Result) override;
  HRESULT GetItemStockID(int32_t Index, int32_t* Result) override;
  HRESULT Get_IgnoreEmptyText(VARIANT_BOOL* Result) override;
  HRESULT Set_IgnoreEmptyText(VARIANT_BOOL Value) override;

 private:
  // E_INVALIDARG outside 0 .. count - 1.
  const TStockQueryItem& Result(int32_t Index) const;
  // Reads the table's entries when it is not the one read last; the answers
  // of the last query go with the entries they came from. True when answers
  // were dropped.
  bool Follow(std::shared_ptr<const TInternalStockEnum> Table);

  const TStockTable Stocks;
  // The table the candidates were read from, held so that a new table is
  // never taken for it.
  std::shared_ptr<const TInternalStockEnum> ReadFrom;
  std::vector<TStockQueryItem> Candidates;
  std::vector<const TStockQueryItem*> Results;
  bool IgnoreEmptyText = false;
};

class Tqx2DateQueryProcessor final : public TDispatchedObject<Tqx2DateQueryProcessor, Iqx2DateQueryProcessor> {
 public:
  static constexpr qxcom::InterfaceEntry<Tqx2DateQueryProcessor> interfaceTable[] = {
      qxcom::interfaceEntry<Tqx2DateQueryProcessor, Iqx2DateQueryProcessor>(IID_Iqx2DateQueryProcessor),
      qxcom::interfaceEntry<Tqx2DateQueryProcessor, Iqx2DateQueryProcessor>(IID_IvknQueryProcessor)};

  using TClock = std::function<QDate()>;
  // Today is the clock's date now; "yesterday" asks the clock at each query.
  explicit Tqx2DateQueryProcessor(TClock Clock = &QDate::currentDate);

  // The dates the text stands for, in the order found (yyyymmdd); throws
  // when a digit run does not fit 32 bits.
  std::vector<int32_t> DatesOf(const std::u16string& Text) const;

  HRESULT Query(BSTR Text, VARIANT_BOOL* Changed) override;
  HRESULT GetCount(int32_t* Result) override;
  // "%4d年%2d月%2d日", with "，今天" for today.
  HRESULT GetItemText(int32_t Index, BSTR* Result) override;
  HRESULT GetCaption(BSTR* Result) override;
  HRESULT GetItemDate(int32_t Index, int32_t* Result) override;

 private:
  void ParseNumbers(const std::u16string& Text, std::vector<int32_t>& Dates) const;
  void AddDate(int64_t Year, int64_t Month, int64_t Day, std::vector<int32_t>& Dates) const;
  int32_t Result(int32_t Index) const;

  TClock Clock;
  QDate Today;
  std::vector<int32_t> Results;
};

// A query tool with a stock processor first and a date processor after it.
class Tqx2StandardQueryTool final : public TQueryToolBase<Tqx2StandardQueryTool, Iqx2StandardQueryTool> {
 public:
  static constexpr qxcom::InterfaceEntry<Tqx2StandardQueryTool> interfaceTable[] = {
      qxcom::interfaceEntry<Tqx2StandardQueryTool, Iqx2StandardQueryTool>(IID_Iqx2StandardQueryTool),
      qxcom::interfaceEntry<Tqx2StandardQueryTool, Iqx2StandardQueryTool>(IID_IvknQueryTool)};

  Tqx2StandardQueryTool(Tqx2StockQueryProcessor::TStockTable Stocks,
                        Tqx2DateQueryProcessor::TClock Clock = &QDate::currentDate);

  HRESULT Get_IsDateSelected(VARIANT_BOOL* Result) override;
  HRESULT Get_IsStockSelected(VARIANT_BOOL* Result) override;
  // -1 when the other kind of answer, or none, was chosen.
  HRESULT Get_SelectedDate(int32_t* Result) override;
  HRESULT Get_SelectedStockID(int32_t* Result) override;

 private:
  bool Chose(IvknQueryProcessor* Processor) { return Tool().SelectedProcessor() == Processor; }

  const qxcom::ComPtr<Tqx2StockQueryProcessor> StockProcessor;
  const qxcom::ComPtr<Tqx2DateQueryProcessor> DateProcessor;
};
