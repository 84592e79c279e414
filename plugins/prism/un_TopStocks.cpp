/*
 * Ranks a board's stocks by a log-scaled return between two dates and feeds that ranking into the
 * board-stock dialog of a view derived from the sector return view. TTopStockSDR::Load takes the
 * server's current date as the start and the range's end date as the end, then compute reads one
 * daily quote per stock at each date and sorts the stocks by StockReturnOf. The draw item changes
 * only the title, the page size it needs before activating, and the dialog's value column and
 * highlights.
 */
#include "plugins/prism/un_TopStocks.h"

#include "platform/ui/messages.h"
#include "qxPublic/dlg_BoardStock.h"
#include "qxPublic/un_qxPublicTemp.h"

#include <QTableView>
#include <algorithm>
#include <cmath>
#include <numeric>

// Example: close 10 with factor 1 at P and close 11 with factor 1 at Q give ln(1.1)/ln(1.1) = 1.
// The negated comparisons also reject NaN products.
std::optional<double> StockReturnOf(const uint8_t* P, const uint8_t* Q) {
  if (!P || !Q) return std::nullopt;
  const double start = double(RecordFloat(P, 13)) * RecordFloat(P, 42);
  const double end = double(RecordFloat(Q, 13)) * RecordFloat(Q, 42);
  if (!(start > 0) || !(end > 0)) return std::nullopt;
  return std::log(end / start) / LnOf1_1;
}

void TTopStockSDR::Load() {
  Iqx2DateServer* server = Frame->DateServer();
  int32_t count = 0, current = 0, end = 0;
  if (!server || FAILED(server->Get_RangeCount(&count)) || count < 1) return;
  qxcom::check(server->Get_CurrentDate(&current));
  // Nothing is recomputed when the frame's current date equals the stored end and the server's
  // current date equals the stored start.
  if (Frame->CurrentDate() == EndDate && current == StartDate) return;
  qxcom::check(server->Get_RangeEndDate(&end));
  EndDate = end;
  StartDate = current;
  StockIDs = Board->StockIDs();
  Values.assign(StockIDs.size(), std::nullopt);
  HasValues = true;
  compute();
}

void TTopStockSDR::compute() {
  const qxcom::ComPtr<IQuoteEnum2> quotes = Frame->BorrowQuoteEnum();
  struct Returned {
    int32_t ID;
    std::optional<double> Return;
  };
  std::vector<Returned> stocks;
  try {
    for (int32_t id : StockIDs) {
      const auto* p = quotes ? reinterpret_cast<const uint8_t*>(quotes->ReadQuote(id, StartDate, 1, 1)) : nullptr;
      // The 58-byte start record is copied before the end date is read, so the return uses this
      // copy rather than the pointer from the first read.
      std::vector<uint8_t> start(p ? p : nullptr, p ? p + 58 : nullptr);
      const auto* q = quotes ? reinterpret_cast<const uint8_t*>(quotes->ReadQuote(id, EndDate, 1, 1)) : nullptr;
      stocks.push_back({id, StockReturnOf(start.empty() ? nullptr : start.data(), q)});
    }
  } catch (...) {
    // The borrowed enumerator is handed back on both the throwing and the normal path.
    if (quotes) Frame->ReturnQuoteEnum(quotes.get());
    throw;
  }
  if (quotes) Frame->ReturnQuoteEnum(quotes.get());
  // Stocks without a return go last (they take no leading rank).
  std::stable_sort(stocks.begin(), stocks.end(), [](const Returned& a, const Returned& b) {
    if (a.Return.has_value() != b.Return.has_value()) return a.Return.has_value();
    return a.Return && *a.Return > *b.Return;
  });
  for (std::size_t i = 0; i < stocks.size(); ++i) {
    StockIDs[i] = stocks[i].ID;
    Values[i] = stocks[i].Return;
  }
}

QString TTopSDARDrawItem2::Title() const {
  QString title = TSectorRelativeReturnDrawItem::Title();
  title.replace(QStringLiteral("——板块"), QStringLiteral("——龙头"));
  return title;
}

void TTopSDARDrawItem2::Activate() {
  Iqx2DateServer* server = Frame->DateServer();
  int32_t page = 0;
  // A missing server or a failed read skips the resize and activates the base view directly.
  if (server && SUCCEEDED(server->Get_PageSize(&page)) && page != 51) {
    qxcom::check(server->Set_PageSize(51));  // the frame reloads on the server's notice
    return;
  }
  TSectorRelativeReturnDrawItem::Activate();
}

void TTopSDARDrawItem2::SetupStockColumns(TdlgBoardStock& Dialog) {
  Dialog.Stocks().SetValueCaption(QStringLiteral("强势指数"));
  Dialog.List()->setColumnHidden(colDAR, false);
}

void TTopSDARDrawItem2::FillStockColumns(TdlgBoardStock& Dialog, TFinanceBoardData& Board) {
  TTopStockStrongIndex& data = *Board.GetData<TTopStockStrongIndex>(QStringLiteral("Top4StockStrongIndex"));
  data.Load();
  // Positions below 4, the four highest ranks, are highlighted. Stocks the dialog has no row for
  // are skipped.
  for (int position = int(data.StockIDs.size()) - 1; position >= 0; --position) {
    const int row = Dialog.Stocks().FindRow(data.StockIDs[std::size_t(position)]);
    if (row < 0) continue;
    Dialog.Stocks().SetHighLight(row, position < 4);
    Dialog.Stocks().SetValue(row, data.Values[std::size_t(position)]);
  }
}
