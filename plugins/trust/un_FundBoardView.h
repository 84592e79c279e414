#pragma once

// The tiles of the fund net-value board on a silver, vertically scrolling
// surface: one cell per fund of kind 2, a shared time axis the keys zoom and
// move, and the shared current date the mouse moves. The frame hands it the
// loaded funds, dates and index; the net values fill the cells afterwards.

#include "plugins/trust/un_FundItem.h"

#include <QScrollArea>
#include <memory>
#include <vector>

class QLabel;

class TFundBoardView final : public QScrollArea, public TFundBoardHost {
 public:
  explicit TFundBoardView(QWidget* Parent = nullptr);
  ~TFundBoardView() override;

  // A cell for every fund of kind 2, each with one invalid slot per date of
  // Dates, in code order, in place of the cells shown before; the index may
  // be null. The view becomes a client of Dates. Shows "没有可以显示的数据"
  // when there is no such fund.
  void ShowFunds(Iqx2FundEnum* Funds, Iqx2DateServer* Dates, IQuoteEnum* Index);
  // The notice "没有可以显示的数据" in place of the cells.
  void ShowNoData();
  const std::vector<TFundItem*>& Items() const { return Items_; }
  // Sorts by code, or by name; lays out.
  void SortItems(bool ByCode);

  // The date server's notices.
  void DoRangeCountChanged();
  void DoRangeMoved();
  void DoCurrentDateChanged();

  // TFundBoardHost
  Iqx2DateServer* DateServer() const override { return Dates.get(); }
  Iqx2DatePosMapper* DateMapper() const override { return DateMapper_.get(); }
  Iqx2ValuePosMapper* IndexMapper() const override { return IndexMapper_.get(); }
  IQuoteEnum* IndexQuote() const override { return Index.get(); }
  float IndexLow() const override { return IndexLow_; }
  float IndexHigh() const override { return IndexHigh_; }
  Iqx2FundEnum* FundEnum() const override { return Funds.get(); }
  TFundItem* HotItem() const override { return Hot; }
  void SetHotItem(TFundItem* Item) override { Hot = Item; }
  TFundItem* SelectedItem() const override { return Selected; }
  void SelectItem(TFundItem* Item) override;
  QFont TitleFont() const override { return CellFont; }
  QFont LabelFont() const override { return CellFont; }
  bool IsKlineVisible() const override { return KlineVisible; }
  bool IsValueVisible() const override { return ValueVisible; }
  void FocusBoard() override { setFocus(); }

  void SetKlineVisible(bool Visible);
  void SetValueVisible(bool Visible);
  QLabel* Notice() const { return Panel1; }

 protected:
  void keyPressEvent(QKeyEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  // One line per wheel step.
  void wheelEvent(QWheelEvent* Event) override;
  void scrollContentsBy(int Dx, int Dy) override;

 private:
  class DateClient;
  void layoutItems();

  qxcom::ComPtr<Iqx2DateClient> Client;

  QWidget* Content;
  QLabel* Panel1;
  QFont CellFont;
  std::vector<TFundItem*> Items_;
  qxcom::ComPtr<Iqx2FundEnum> Funds;
  qxcom::ComPtr<Iqx2DateServer> Dates;
  qxcom::ComPtr<IQuoteEnum> Index;
  qxcom::ComPtr<Iqx2DatePosMapper> DateMapper_;
  qxcom::ComPtr<Iqx2ValuePosMapper> IndexMapper_;
  float IndexLow_ = 0;
  float IndexHigh_ = 0;
  TFundItem* Hot = nullptr;
  TFundItem* Selected = nullptr;
  bool KlineVisible = true;
  bool ValueVisible = true;
};
