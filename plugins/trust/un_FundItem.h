#pragma once

// One tile of the fund net-value board: the fund's code and name, its net
// values over the board's visible dates as a yellow line with a value axis,
// the net value of the current date, and the reference index's daily candles
// behind the line on a common scale. The board owns the cells and the shared
// time axis; the mouse over a cell moves the board's current date.

#include "qx2base/interfaces/VKNCOMInterface_TLB.h"
#include "qx2base/interfaces/qxhost50_TLB.h"
#include "qx2base/objects/un_DispatchedObject.h"
#include "qx2base/routines/un_qxPublic.h"

#include <QFont>
#include <QWidget>
#include <vector>

class TFundItem;

// What a cell reads of its board.
class TFundBoardHost {
 public:
  static constexpr int32_t ItemWidth = 240;
  static constexpr int32_t ItemHeight = 160;
  static constexpr int32_t ValueAxisWidth = 30;

  virtual Iqx2DateServer* DateServer() const = 0;
  virtual Iqx2DatePosMapper* DateMapper() const = 0;
  virtual Iqx2ValuePosMapper* IndexMapper() const = 0;
  virtual IQuoteEnum* IndexQuote() const = 0;
  virtual float IndexLow() const = 0;
  virtual float IndexHigh() const = 0;
  virtual Iqx2FundEnum* FundEnum() const = 0;
  virtual TFundItem* HotItem() const = 0;
  virtual void SetHotItem(TFundItem* Item) = 0;
  virtual TFundItem* SelectedItem() const = 0;
  virtual void SelectItem(TFundItem* Item) = 0;
  virtual QFont TitleFont() const = 0;
  virtual QFont LabelFont() const = 0;
  virtual bool IsKlineVisible() const = 0;
  virtual bool IsValueVisible() const = 0;
  // Gives the board the keyboard focus.
  virtual void FocusBoard() = 0;

 protected:
  ~TFundBoardHost() = default;
};

class TFundItem final : public QWidget {
 public:
  // NetValues has one slot per date of the board's date server.
  TFundItem(TFundBoardHost& Board, QWidget* Parent, int32_t FundID, int32_t FundIndex,
            qxcom::ComPtr<Iqx2ValueEnum> NetValues);
  ~TFundItem() override;

  int32_t FundID() const { return FundID_; }
  int32_t FundIndex() const { return FundIndex_; }
  Iqx2ValueEnum* NetValues() const { return NetValues_.get(); }
  // The list the net-value load filled, with the same slots, replaces the
  // cell's; the cell is repainted.
  void SetNetValues(qxcom::ComPtr<Iqx2ValueEnum> Values);
  QString Code() const;
  QString Name() const;

  // The net-value and index scales over the visible dates.
  void UpdateScales();
  Iqx2ValuePosMapper* NetValueMapper() const { return NetValueMapper_.get(); }
  Iqx2ValuePosMapper* IndexValueMapper() const { return IndexValueMapper_.get(); }

  // The labels of the value axis, from the top: their height and text; none
  // while the visible dates hold no net value.
  struct TAxisLabel {
    int32_t Y;
    QString Text;
  };
  std::vector<TAxisLabel> AxisLabels() const;

  // The hover labels; empty rectangles when none.
  QRect DateRect() const { return DateRect_; }
  QRect ValueRect() const { return ValueRect_; }
  // The current date was changed: the hot cell's date label shows it.
  void ShowCurrentDate();
  // Repaints and forgets the hover labels.
  void ClearHoverLabels();
  // Repaints the corner with the net value of the current date.
  void RepaintCurrentValue();

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;

 private:
  class IndexBars;

  QString fundText(HRESULT (Iqx2FundEnum::*Getter)(int32_t, BSTR*)) const;
  void paintIndexCandles(class QPainter& Painter);
  void paintValueAxis(class QPainter& Painter);
  void paintNetValueLine(class QPainter& Painter);

  TFundBoardHost& Board;
  int32_t FundID_;
  int32_t FundIndex_;
  qxcom::ComPtr<Iqx2ValueEnum> NetValues_;
  qxcom::ComPtr<Iqx2ValuePosMapper> NetValueMapper_;
  qxcom::ComPtr<Iqx2ValuePosMapper> IndexValueMapper_;
  QRect DateRect_;
  QString DateText;
  QRect ValueRect_;
  QString ValueText;
};
