// The developer's test window "测试窗口": times reading one stock's indicator
// values, times a walk over every stock's daily quotes, and opens the index
// calculation dialog. Modeless; a new one each time, freed when it closes.
#pragma once

#include "plugins/shell/un_IndexCalculation.h"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <functional>

class TdlgIndexCalculator;

class TdlgTest final : public QDialog {
 public:
  explicit TdlgTest(IIndexCalcSite& Site, QWidget* Parent = nullptr);

  // Messages go through this; by default a message box where the program's
  // boxes open (over this window unless one that stays on top shows).
  std::function<void(const QString& Text, unsigned Flags)> ShowMessage;
  // Given each calculation dialog before it shows.
  std::function<void(TdlgIndexCalculator&)> PrepareCalculator;

  QComboBox* const StockBox;
  QComboBox* const PackBox;
  QLabel* const ResultLine;
  QProgressBar* const Progress;
  QPushButton* const ReadButton;
  QPushButton* const WalkButton;
  QPushButton* const CalculateButton;
  QPushButton* const SecondCalculateButton;  // does nothing

  void ReadValues();
  void WalkQuotes();
  void ShowCalculator();

 private:
  // The chosen or typed stock; false when none matches.
  bool ChosenStock(int32_t& StockID);

  IIndexCalcSite& Site;
  qxcom::ComPtr<Iqx2StkIDs> Stocks;
};

// A new test window over the plug-in object, shown modeless.
void ShowTestDialog(QWidget* Parent);
