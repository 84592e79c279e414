// Test doubles of the magic cube's suites: the user's settings (the shared
// stand-ins), and the services object with its stock table and date server.
#pragma once

#include "plugins/prism/un_MagicCubeBoards.h"
#include "plugins/prism/un_MagicCubeDrawItem.h"
#include "plugins/prism/un_MarkedBoards.h"
#include "plugins/tools/un_qx2DateServer.h"
#include "qx2base/interfaces/qxhost50PlainInterface.h"
#include "qx2base/objects/un_DispatchedObject.h"
#include "tests/fakes/service_fakes.h"
#include "tests/fakes/settings_fakes.h"

#include <QStandardItem>
#include <cmath>
#include <cstring>
#include <functional>

namespace prism_test {

using qxfake::SettingsFactory;
using qxfake::SettingsStandIn;

// The services object: a stock table and date servers over fixed dates.
class ToolsStandIn final : public TDispatchedObject<ToolsStandIn, Iqx2tools> {
 public:
  static constexpr qxcom::InterfaceEntry<ToolsStandIn> interfaceTable[] = {
      qxcom::interfaceEntry<ToolsStandIn, Iqx2tools>(IID_Iqx2tools)};
  // Read on each CreateDateServer call, so a test fills it before the code under test asks for a
  // server.
  std::vector<int32_t> Dates;
  qxcom::ComPtr<qxpublic_test::FakeStockTable> Stocks{new qxpublic_test::FakeStockTable};
  // Keeps the server made last so a test can inspect it; each CreateDateServer call replaces it.
  qxcom::ComPtr<Tqx2DateServer> LastServer;

  // Both refreshes report success and change nothing.
  HRESULT RefreshTradeDates(VARIANT_BOOL) override { return S_OK; }
  HRESULT RefreshStockTable(VARIANT_BOOL) override { return S_OK; }
  HRESULT CreateStkIDs(IStkIDs** Result) override {
    *Result = qxcom::ComPtr<IStkIDs>(Stocks.get()).detach();
    return S_OK;
  }
  HRESULT CreateDateServer(Iqx2DateServer** Result) override {
    // A new server is built over the current Dates on every call; servers handed out earlier stay
    // with their callers.
    LastServer = qxcom::ComPtr<Tqx2DateServer>(new Tqx2DateServer(Dates));
    *Result = qxcom::ComPtr<Iqx2DateServer>(LastServer.get()).detach();
    return S_OK;
  }
  // Only the older stock-table interface is served.
  HRESULT CreateStkIDs2(Iqx2StkIDs**) override { return E_NOTIMPL; }
};

// Fund holdings as rows of (stock, shares, float shares); OnPrepare, when
// set, runs inside Prepare (on the thread of the load that asks).
class FundHoldings final : public qxcom::RefCounted<FundHoldings, Iqx2FundStockEnum> {
 public:
  static constexpr qxcom::InterfaceEntry<FundHoldings> interfaceTable[] = {
      qxcom::interfaceEntry<FundHoldings, Iqx2FundStockEnum>(IID_Iqx2FundStockEnum)};
  struct Row {
    int32_t Stock;
    float Shares, Float;
  };
  // Read by the Get_*At getters; the count is its size.
  std::vector<Row> Rows;
  // Each Prepare call appends its quarter in call order, repeats included, so a test can check
  // which quarters were asked and how often.
  std::vector<int32_t> Prepared;
  std::function<void()> OnPrepare;

  HRESULT Prepare(int32_t Quarter) override {
    // The hook runs before the quarter is recorded, so a hook that blocks holds the load with
    // Prepared not yet showing it.
    if (OnPrepare) OnPrepare();
    return Prepared.push_back(Quarter), S_OK;
  }
  HRESULT Get_Count(int32_t* Result) override { return *Result = int32_t(Rows.size()), S_OK; }
  // Rows.at throws std::out_of_range for a bad index instead of returning a failure code.
  HRESULT Get_StockIDAt(int32_t I, int32_t* Result) override { return *Result = Rows.at(I).Stock, S_OK; }
  HRESULT Get_SharesAt(int32_t I, float* Result) override { return *Result = Rows.at(I).Shares, S_OK; }
  // Value7 answers the row's float shares.
  HRESULT Get_Value7At(int32_t I, float* Result) override { return *Result = Rows.at(I).Float, S_OK; }
  // The remaining queries fail, so only the stock, shares and float columns can be read.
  HRESULT Get_FundIDAt(int32_t, int32_t*) override { return E_NOTIMPL; }
  HRESULT Get_ValueAt(int32_t, float*) override { return E_NOTIMPL; }
  HRESULT Get_RatioAt(int32_t, float*) override { return E_NOTIMPL; }
  HRESULT Get_DateAt(int32_t, int32_t*) override { return E_NOTIMPL; }
  HRESULT FindFund(int32_t, VARIANT*) override { return E_NOTIMPL; }
  HRESULT FindStock(int32_t, VARIANT*) override { return E_NOTIMPL; }
  HRESULT FindHolding(int32_t, int32_t, int32_t*) override { return E_NOTIMPL; }
  HRESULT Get_QuarterList(VARIANT*) override { return E_NOTIMPL; }
};

// A cube as its views see it: board records, a trade-date server, the
// chosen board and what the views asked of it.
class CubeStandIn final : public TMagicCubeViewHost {
 public:
  int BoardCount() const override { return int(Records.size()); }
  // Index goes through at(), so an index outside Records throws.
  TFinanceBoardData* Boards(int Index) const override { return Records.at(std::size_t(Index)).get(); }
  bool IsChosen(const TFinanceBoardData* Board) const override { return Board == Chosen; }
  Iqx2DateServer* DateServer() const override { return Server.get(); }
  QWidget* CubePanel() const override { return nullptr; }
  qxui::Canvas* CubeCanvas() const override { return nullptr; }
  QFont NoDateFont() const override { return {}; }
  // Checked means the board's node is checked, as IsNodeChecked reads it.
  bool IsBoardChecked(const TFinanceBoardData* Board) const override { return IsNodeChecked(Board->Node); }
  QStandardItem* SystemPackNode() const override { return Pack; }
  void SetGridRowCount(int Rows) override { GridRows = Rows; }
  void SortBoards(bool) override { ++Sorts; }
  void AttachStockPanel(TdlgBoardStock&) override {}
  QWidget* FrameWidget() const override { return Page; }
  bool IsLoading() const override { return false; }
  void FinishLoad() override {}
  // The current date is the end of the server's range; it is 0 when there is no server or the call
  // fails.
  int32_t CurrentDate() const override {
    int32_t date = 0;
    return Server && SUCCEEDED(Server->Get_RangeEndDate(&date)) ? date : 0;
  }
  void UpdateStatus() override {}
  // Hands out Quotes, null unless a test set it; ReturnQuoteEnum ignores what comes back.
  qxcom::ComPtr<IQuoteEnum2> BorrowQuoteEnum() override { return Quotes; }
  void ReturnQuoteEnum(IQuoteEnum2*) override {}
  bool IsRelative() const override { return Relative; }
  // At most one board is chosen; ChosenBoards ignores its index and returns that board or null.
  int ChosenCount() const override { return Chosen ? 1 : 0; }
  TFinanceBoardData* ChosenBoards(int) const override { return const_cast<TFinanceBoardData*>(Chosen); }
  IStkIDs* Stocks() const override { return StockTable.get(); }
  const TMarkedBoards& MarkedBoards() const override { return Marks; }
  // Records the offered boards and stock; the caption is dropped and no popup shows.
  void PopupBoardChoice(const std::vector<TFinanceBoardData*>& Choice, int32_t StockID, const QString&) override {
    Offered = Choice;
    OfferedStock = StockID;
  }
  void PBROEOptionsChanged() override { ++OptionChanges; }
  // Out-of-range indexes give an empty array: with two entries in Composite, index 2 or -1 answers
  // empty.
  QByteArray IndexValuesAt(int Index) const override {
    return Index >= 0 && Index < int(Composite.size()) ? Composite[std::size_t(Index)] : QByteArray();
  }
  int GridWidth() const override { return 159; }
  // Answers GridRows_, set by tests; SetGridRowCount writes GridRows, a different field.
  std::vector<std::pair<int, int>> VisibleGridRows() const override { return GridRows_; }
  Iqx2IndexCache* IndicatorCache() const override { return Indicators.get(); }
  void PressViewButton(int Index) override { Pressed.push_back(Index); }
  std::vector<QByteArray> Composite;
  std::vector<std::pair<int, int>> GridRows_;
  qxcom::ComPtr<Iqx2IndexCache> Indicators;
  std::vector<int> Pressed;
  qxcom::ComPtr<IQuoteEnum2> Quotes;
  qxcom::ComPtr<IStkIDs> StockTable;
  TMarkedBoards Marks{nullptr};
  std::vector<TFinanceBoardData*> Offered;
  int32_t OfferedStock = -1;
  int OptionChanges = 0;
  bool Relative = false;

  // A board node under Parent with a record.
  QStandardItem* addBoard(QStandardItem* Parent, const QString& Name) {
    // New board nodes start unchecked.
    auto* node = new QStandardItem(Name);
    node->setData(Qt::Unchecked, Qt::CheckStateRole);
    // Parent takes ownership of the node, as QStandardItem::appendRow does; the record refers to
    // it.
    Parent->appendRow(node);
    Records.push_back(std::make_unique<TFinanceBoardData>(this, nullptr, node, Name));
    return node;
  }

  // A board with a cumulative return per date (at byte 49 of its day
  // records); NaN: no record that day.
  TFinanceBoardData* add(const QString& Name, const std::vector<float>& Returns) {
    // A board made this way has no tree node; the records it gets each stand for one date, in
    // order.
    Records.push_back(std::make_unique<TFinanceBoardData>(this, nullptr, nullptr, Name));
    // A NaN return becomes an empty record for that date.
    for (float value : Returns) Records.back()->Values.push_back(std::isnan(value) ? QByteArray() : dayRecord(value));
    return Records.back().get();
  }
  // The record is 53 zero bytes with the float's bits at bytes 49 to 52, low byte first: 1.0f,
  // bits 0x3F800000, gives 00 00 80 3F there.
  static QByteArray dayRecord(float Return) {
    QByteArray bytes(53, '\0');
    uint32_t bits = 0;
    std::memcpy(&bits, &Return, sizeof bits);
    for (int i = 0; i < 4; ++i) bytes[49 + i] = char((bits >> (8 * i)) & 0xFF);
    return bytes;
  }

  // Starts with a date server built without dates; tests may replace it.
  qxcom::ComPtr<Tqx2DateServer> Server{new Tqx2DateServer};
  const TFinanceBoardData* Chosen = nullptr;
  std::vector<std::unique_ptr<TFinanceBoardData>> Records;
  QStandardItem* Pack = nullptr;
  QWidget* Page = nullptr;
  // Stays -1 until SetGridRowCount is called, so a test can tell "never set" from zero rows.
  int GridRows = -1;
  // Counts SortBoards calls; the ascending flag is ignored.
  int Sorts = 0;
};

// The index calculation dialog: counts its runs and answers as told; At runs
// when it is shown.
class CalculateDialog final : public qxcom::RefCounted<CalculateDialog, Iqx2SimpleIndexCalculateDialog> {
 public:
  // Lists the single interface this dialog answers to, Iqx2SimpleIndexCalculateDialog.
  static constexpr qxcom::InterfaceEntry<CalculateDialog> interfaceTable[] = {
      qxcom::interfaceEntry<CalculateDialog, Iqx2SimpleIndexCalculateDialog>(IID_Iqx2SimpleIndexCalculateDialog)};

  int Executed = 0;
  bool Answer = false;
  std::function<void()> At;

  // The count rises before At runs, so At already sees this run counted; the result is Answer,
  // whatever At did.
  bool Execute() override {
    ++Executed;
    if (At) At();
    return Answer;
  }
  void SetAutoStart(bool) override {}
  // Auto-start always reads true, and setting it has no effect.
  bool GetAutoStart() override { return true; }
};

}  // namespace prism_test
